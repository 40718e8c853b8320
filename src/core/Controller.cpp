/*
 * Wires the timed tasks, the trigger holders and the connection's notifications to the
 * controller's methods, and carries out the start-up, language and settings work. The constructor
 * binds the bodies before StartUp starts the tasks, and a bound tick passes through RunHandler, so
 * an exception ends in an error report instead of reaching the timer. Loading a language only
 * assigns text to a holder; the callback bound in the constructor rebuilds the table and applies
 * the captions.
 */
#include "core/Controller.h"

#include <exception>

#include "core/Errors.h"

namespace vk {

Controller::Controller(ControllerPorts ports, Deployment deployment)
    : ports_(ports), deployment_(std::move(deployment)), tasks_(ports.timers) {
    BindTask(Task::SeedWatch, &Controller::LoginStep);
    BindTask(Task::ReplyWatch, &Controller::ReplyWatchTick);
    BindTask(Task::Poller, &Controller::PollerTick);
    BindTask(Task::VehicleScan, &Controller::VehicleScanTick);
    BindTask(Task::Announcer, &Controller::AnnouncerTick);
    BindTask(Task::ConnectDelay, &Controller::ConnectDelayTick);
    BindTask(Task::QueueConsumer, &Controller::QueueConsumerTick);
    BindTask(Task::AdvertRefresh, &Controller::AdvertRefreshTick);

    infoLine_.Bind([this] { ApplyServerInfo(); });
    kickRequest_.Bind([this] { KickAction(); });
    commanderLine_.Bind([this] { CommanderRule(); });
    availabilityReply_.Bind([this] { EvaluateAvailabilityReply(); });
    mainLanguage_.Bind([this] {
        // The table is replaced first, because the idle status text is then read from it.
        mainTable_ = LanguageTable(mainLanguage_.Text());
        ApplyMainWindowLanguage();
    });
    settingsLanguage_.Bind([this] {
        settingsTable_ = LanguageTable(settingsLanguage_.Text());
        ApplySettingsLanguage();
    });
    // Registered last, so the holders have their callbacks before a notification can arrive.
    ports_.rcon.SetEvents(this);
}

Controller::~Controller() {
    ports_.rcon.SetEvents(nullptr);
}

void Controller::BindTask(Task task, void (Controller::*body)()) {
    // The method pointer is captured by value because the stored closure outlives this call.
    tasks_.SetBody(task, [this, body] { RunHandler([this, body] { (this->*body)(); }); });
}

void Controller::RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ports_.view.ShowErrorReport(e.what());
    } catch (...) {
        ports_.view.ShowErrorReport("Unknown error");
    }
}

void Controller::StartUp() {
    // The main window: its tasks exist from now on; the language, then the first advertising page.
    tasks_.Start();
    const std::string languagePath = LanguagePath(RecordedLanguageName(ports_.profile)).string();
    // The two windows have separate handlers, so an error in this one still lets the settings be
    // loaded by the next.
    RunHandler([&] {
        LoadLanguage(mainLanguage_, languagePath);
        ports_.view.NavigateAdvert(AdvertAddress(deployment_.serviceSite));
    });
    // The settings window: its language, the settings, and the automatic connection.
    RunHandler([&] {
        LoadLanguage(settingsLanguage_, languagePath);
        // A failed load becomes an exception, which also skips the automatic connection below.
        if (auto failure = LoadSettings(settings_, ports_.store)) throw Failure(failure->message);
        if (settings_.auto_) AvailabilityCheck();
    });
}

void Controller::SetStatus(const std::string& text) {
    status_ = text;
    ports_.view.ShowStatus(status_);
}

void Controller::LoadLanguage(TriggerHolder& windowLanguage, const std::string& path) {
    windowLanguage.Assign(ReadLanguageFile(path));
}

void Controller::ApplyMainWindowLanguage() {
    ports_.view.ApplyMainWindowCaptions(mainTable_);
    SetStatus(Entry(lang::Idle));
}

void Controller::ApplySettingsLanguage() {
    ports_.view.ApplySettingsCaptions(settingsTable_);
}

void Controller::ChooseLanguage() {
    const std::string path = ports_.languageDialog.Run();
    if (path.empty()) return;
    LoadLanguage(mainLanguage_, path);
    LoadLanguage(settingsLanguage_, path);
    // Recorded last: if either load throws, the earlier choice stays on record.
    RecordLanguageChoice(ports_.profile, path);
}

void Controller::SaveSettings() {
    // The vk:: is needed because the member of the same name hides the free function.
    if (auto failure = vk::SaveSettings(settings_, ports_.store)) throw Failure(failure->message);
}

void Controller::AdvertRefreshTick() {
    ports_.view.NavigateAdvert(AdvertAddress(deployment_.serviceSite));
}

}  // namespace vk
