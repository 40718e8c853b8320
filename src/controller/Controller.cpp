#include "controller/Controller.h"

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "controller/ControllerCore.h"
#include "core/Errors.h"

namespace vk {

Controller::Core::~Core() {
    ports_.services.rcon.SetEvents(nullptr);
}

// How a button or a remote command becomes actions.

void Controller::Core::AvailabilityCheck() {
    reconnection_.OnStarted();
    RunAvailabilityCheck();
}

void Controller::Core::RunAvailabilityCheck() {
    availability_.Run();
}

void Controller::Core::Connect() {
    // A connection on its way to a login, or logged in to the same server, is left alone.
    if (link_.ConnectChangesNothing()) return;
    // The scan runs from the first Connect on, even when the checks below refuse to open anything.
    Enable(Task::VehicleScan);
    WakeScan();
    link_.Connect();
}

void Controller::Core::Disconnect() {
    reconnection_.OnStopped();
    // A check still waiting for its answer connects nothing: "#CMD:START#CMD:STOP" ends disconnected.
    availability_.Cancel();
    Disable(Task::VehicleScan);
    link_.Disconnect();
    Disable(Task::Announcer);
}

void Controller::Core::Raise(Event event) {
    pending_.push_back(std::move(event));
    ++routingDepth_;
    try {
        Route(pending_.back());
    } catch (...) {
        --routingDepth_;
        throw;
    }
    --routingDepth_;
    if (routingDepth_ == 0) Dispatch();
}

// Every observer sees every event, in the order they happened; an event raised while the observers are
// being handed another waits for its turn.
void Controller::Core::Dispatch() {
    if (dispatching_) return;
    dispatching_ = true;
    std::vector<std::string> boxes;
    while (!pending_.empty()) {
        const Event event = std::move(pending_.front());
        pending_.pop_front();
        // The view last: what it shows may read an observer (the live state) that has seen the event.
        for (EventObserver* observer : observers_)
            observer->OnEvent(event);
        ports_.view.OnEvent(event);
        if (const auto* report = std::get_if<ev::ErrorReported>(&event)) boxes.push_back(report->text);
    }
    dispatching_ = false;
    // The boxes open once every observer has seen the reports.
    for (const std::string& text : boxes)
        ports_.view.ShowErrorReport(text);
}

void Controller::Core::Report(const std::string& text) {
    Raise(ev::ErrorReported{text});
}

void Controller::Core::RunHandler(const std::function<void()>& handler) {
    ++handlerDepth_;
    try {
        handler();
    } catch (const AlreadyReported&) {
        // The rest of the handler is skipped all the same.
    } catch (const std::exception& e) {
        Report(e.what());
    } catch (...) {
        Report("Unknown error");
    }
    --handlerDepth_;
    // Reports held back until no handler is in progress.
    while (handlerDepth_ == 0 && !laterReports_.empty()) {
        const std::string text = laterReports_.front();
        laterReports_.erase(laterReports_.begin());
        Report(text);
    }
}

void Controller::Core::StartUp() {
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
        std::vector<SettingsFailure> optionalFailures;
        const auto failure = LoadSettings(settings_, ports_.services.store, &optionalFailures);
        WakeScan();
        Raise(PolicyOf(settings_));
        if (failure) throw Failure(failure->message);
        // An optional member at fault keeps its default: reported, and the start-up goes on.
        for (const SettingsFailure& f : optionalFailures)
            ReportLater(f.message);
        if (settings_.auto_) AvailabilityCheck();
    });
}

SettingsChangeResult Controller::Core::ChangeSettings(const SettingsChange& change) {
    SettingsChangeResult result = ApplySettingsChange(settings_, ports_.services.store, change);
    if (!result.changed.empty()) Raise(ev::SettingsChanged{result.changed, change.by});
    return result;
}

void Controller::Core::ReloadSettings() {
    const auto refuse = [](const std::string& why) {
        throw Failure("Settings not reloaded: " + why + "; the settings in force stay");
    };
    SettingsStore& store = ports_.services.store;
    // A fresh record from the file alone: taken whole, or not at all.
    Settings fresh;
    const std::vector<std::string> problems = ReadWholeStore(store, fresh);
    if (!problems.empty()) {
        std::string all;
        for (const std::string& problem : problems)
            all += (all.empty() ? "" : "; ") + problem;
        refuse(all);
    }

    const Deployment deployment = ReadDeployment(ports_.services.deployment);
    SettingsChange change = ChangeBetween(settings_, fresh, "reload");
    const SettingsChangeResult result = ChangeSettings(change);
    if (!result.refused.empty()) refuse(store.Describe() + ": " + result.refused.front().second);

    ev::SettingsReloaded reloaded;
    reloaded.members = result.changed;
    reloaded.deployment = DifferingEntries(deployment_, deployment);
    // The web service's address and the FTP account are read where they are used: from now on.
    deployment_ = deployment;
    const bool open = ports_.services.rcon.GetState() != RconSocket::State::Closed;
    for (const std::string& name : result.changed) {
        if (open && (name == "server" || name == "port" || name == "rcon")) reloaded.atNextConnection = true;
    }
    Raise(std::move(reloaded));
}

void Controller::Core::SetStatus(const std::string& text) {
    status_ = text;
    Raise(ev::StatusChanged{status_});
}

void Controller::Core::ApplyMainWindowLanguage() {
    ports_.view.ApplyMainWindowCaptions(languages_.Main());
    SetStatus(languages_.Main().Entry(lang::Idle));
}

void Controller::Core::ApplySettingsLanguage() {
    ports_.view.ApplySettingsCaptions(languages_.SettingsTable());
}

// The front ends' side.

Controller::Controller(ControllerPorts ports, ControllerOptions options)
    : core_(std::make_unique<Core>(ports, std::move(options))) {}

Controller::~Controller() = default;

// Each command runs in its own handler scope: an error that escapes it is reported, the rest of it is
// skipped, and every task keeps its state. A command that returns a value gives `failed` when it is cut
// short.
template <typename Result, typename Body>
Result Controller::Command(Body&& body, Result failed) {
    Result result = std::move(failed);
    core_->RunHandler([&] { result = body(); });
    return result;
}

template <typename Body>
void Controller::Command(Body&& body) {
    core_->RunHandler(body);
}

void Controller::StartUp() {
    core_->StartUp();
}
void Controller::AddObserver(EventObserver& observer) {
    core_->AddObserver(observer);
}
void Controller::ReportError(const std::string& text) {
    core_->ReportError(text);
}
void Controller::AvailabilityCheck() {
    Command([this] { core_->AvailabilityCheck(); });
}
void Controller::Connect() {
    Command([this] { core_->Connect(); });
}
void Controller::Disconnect() {
    Command([this] { core_->Disconnect(); });
}
void Controller::ChooseLanguage() {
    Command([this] { core_->ChooseLanguage(); });
}
SettingsChangeResult Controller::ChangeSettings(const SettingsChange& change) {
    return Command([&] { return core_->ChangeSettings(change); }, SettingsChangeResult{});
}
void Controller::ReloadSettings() {
    Command([this] { core_->ReloadSettings(); });
}
void Controller::ForceShadow(bool on) {
    Command([this, on] { core_->ForceShadow(on); });
}
BanList& Controller::Bans() {
    return core_->Bans();
}
void Controller::SetBanClock(std::function<std::int64_t()> unixSeconds) {
    core_->SetBanClock(std::move(unixSeconds));
}
void Controller::CheckBansAtEachPoll(BansCheck check) {
    core_->CheckBansAtEachPoll(std::move(check));
}
SendResult Controller::SendOperatorCommand(std::string_view command, ev::OperatorAction action) {
    return Command([&] { return core_->SendOperatorCommand(command, std::move(action)); },
                   SendResult::NotConnected);
}
SendResult Controller::SendOperatorOrder(const OperatorOrder& order, ev::OperatorAction action) {
    return Command([&] { return core_->SendOperatorOrder(order, std::move(action)); },
                   SendResult::NotConnected);
}
void Controller::RecordOperatorAction(ev::OperatorAction action) {
    Command([&] { core_->RecordOperatorAction(std::move(action)); });
}
void Controller::RaiseFromObserver(Event event) {
    Command([&] { core_->RaiseFromObserver(std::move(event)); });
}
const Settings& Controller::LiveSettings() const {
    return core_->LiveSettings();
}
const std::string& Controller::ServiceSite() const {
    return core_->ServiceSite();
}

}  // namespace vk
