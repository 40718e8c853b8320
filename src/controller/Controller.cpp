#include "controller/Controller.h"

#include <exception>

#include "core/Errors.h"

namespace vk {

Controller::Controller(ControllerPorts ports, Deployment deployment, std::string ftpHelper,
                       std::filesystem::path languageFolder)
    : ports_(ports),
      deployment_(std::move(deployment)),
      tasks_(ports.timers),
      languages_(
          ports.profile, ports.languageDialog, std::move(languageFolder),
          [this] { ApplyMainWindowLanguage(); }, [this] { ApplySettingsLanguage(); }),
      link_(ports.rcon, tasks_, settings_, languages_.Main(), *this),
      monitor_(link_.ReceiveBuffer(), link_, languages_.Main(),
               {[this](std::string_view state) { stats_.OnServerState(state); },
                [this](const PanelTexts& panel) { ports_.view.ShowPanel(panel); }}),
      announcer_(link_, deployment_.serviceSite),
      enforcer_(settings_, monitor_.Info(), link_.ReceiveBuffer(), link_.LineQueue(), tasks_, link_),
      stats_(link_.ReceiveBuffer(), monitor_.Info(), tasks_, {ports.files, ports.launcher, ports.statsWeb},
             deployment_, std::move(ftpHelper)),
      availability_(ports.availabilityWeb, tasks_, settings_, languages_.Main(), *this,
                    deployment_.serviceSite, [this] { link_.Connect(); }) {
    BindTasks();
    ports_.rcon.SetEvents(this);
}

Controller::~Controller() {
    ports_.rcon.SetEvents(nullptr);
}

// How every tick becomes actions.
void Controller::BindTasks() {
    Bind(Task::SeedWatch, [this] { link_.LoginStep(); });
    Bind(Task::ReplyWatch, [this] {
        link_.LoginResultChecks();
        monitor_.ServerInfoCheck();
    });
    Bind(Task::Poller, [this] { monitor_.PollerTick(); });
    Bind(Task::VehicleScan, [this] {
        stats_.StatsStep();
        enforcer_.VehicleScan();
    });
    Bind(Task::Announcer, [this] { announcer_.AnnouncerTick(); });
    Bind(Task::StatsNotifyDelay, [this] { stats_.StatsNotifyTick(); });
    Bind(Task::ConnectDelay, [this] { availability_.ConnectDelayTick(); });
    Bind(Task::QueueConsumer, [this] { enforcer_.QueueConsumerTick(); });
    Bind(Task::AdvertRefresh, [this] { ports_.view.NavigateAdvert(AdvertAddress(deployment_.serviceSite)); });
}

void Controller::Bind(Task task, std::function<void()> body) {
    tasks_.SetBody(task, [this, body = std::move(body)] { RunHandler(body); });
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
    const auto languagePath = languages_.RecordedPath();
    RunHandler([&] {
        languages_.LoadMain(languagePath);
        ports_.view.NavigateAdvert(AdvertAddress(deployment_.serviceSite));
    });
    // The settings window: its language, the settings, and the automatic connection.
    RunHandler([&] {
        languages_.LoadSettings(languagePath);
        if (auto failure = LoadSettings(settings_, ports_.store)) throw Failure(failure->message);
        if (settings_.auto_) availability_.Run();
    });
}

void Controller::SetStatus(const std::string& text) {
    status_ = text;
    ports_.view.ShowStatus(status_);
}

void Controller::ApplyMainWindowLanguage() {
    ports_.view.ApplyMainWindowCaptions(languages_.Main());
    SetStatus(languages_.Main().Entry(lang::Idle));
}

void Controller::ApplySettingsLanguage() {
    ports_.view.ApplySettingsCaptions(languages_.SettingsTable());
}

void Controller::OnRconChunk(std::string_view chunk) {
    RunHandler([&] { link_.ReceiveChunk(chunk); });
}

void Controller::OnRconClosed() {
    RunHandler([&] { link_.HandleConnectionClosed(); });
}

void Controller::OnRconError(const SocketError& error) {
    RunHandler([&] { link_.HandleConnectionError(error); });
}

}  // namespace vk
