#include "controller/Controller.h"

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "autokick/Enforcer.h"
#include "controller/Reconnection.h"
#include "core/Errors.h"
#include "core/Notices.h"
#include "core/Text.h"
#include "rcon/RconLink.h"
#include "rcon/ServerMonitor.h"
#include "remote/RemoteAdmin.h"
#include "stats/RoundStats.h"
#include "web/AvailabilityCheck.h"

namespace vk {

class Controller::Core : private Notices, private EventSink, private RconEvents, private RemoteOperations {
  public:
    Core(ControllerPorts ports, ControllerOptions options);
    ~Core() override;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // The commands and the view the front ends reach through Controller (see Controller.h).
    void StartUp();
    void AddObserver(EventObserver& observer) { observers_.push_back(&observer); }
    void RunHandler(const std::function<void()>& handler);
    void ReportError(const std::string& text) { Report(text); }
    void AvailabilityCheck() override;
    void Connect();
    void Disconnect() override;
    void ChooseLanguage() { languages_.ChooseLanguage(); }
    SettingsChangeResult ChangeSettings(const SettingsChange& change) override;
    void ReloadSettings();
    SendResult SendOperatorCommand(std::string_view command, ev::OperatorAction action) {
        const SendResult result = link_.SendCommand(command);
        if (result == SendResult::Sent) Raise(std::move(action));
        return result;
    }
    SendResult SendOperatorOrder(const OperatorOrder& order, ev::OperatorAction action) {
        return enforcer_.ForOperator(order, std::move(action));
    }
    void RecordOperatorAction(ev::OperatorAction action) { Raise(std::move(action)); }
    void ForceShadow(bool on) { enforcer_.ForceShadow(on); }

    const Settings& LiveSettings() const { return settings_; }
    const std::string& StatusText() const override { return status_; }
    const ServerInfo& Info() const { return monitor_.Info(); }
    const std::string& ServiceSite() const { return deployment_.serviceSite; }
    bool RunFlag() const override { return TaskEnabled(Task::Poller); }
    bool TaskEnabled(Task task) const { return tasks_.IsEnabled(IdOf(task)); }
    bool TaskDormant(Task task) const { return tasks_.IsDormant(IdOf(task)); }

  private:
    // Notices.
    void SetStatus(const std::string& text) override;
    void ShowMessage(const std::string& text) override {
        Raise(ev::MessageShown{text});
        ports_.view.ShowMessage(text);
    }
    void ReportLater(const std::string& text) override { laterReports_.push_back(text); }
    // EventSink: the event is routed at once, then handed to the observers in the order events happened.
    void Raise(Event event) override;
    void Route(const Event& event);
    void Dispatch();
    // The general error report: an event, then the view's box.
    void Report(const std::string& text);

    // The availability check, with a failure counted as a lost connection.
    void RunAvailabilityCheck();
    // RconEvents: each notification runs as a handler.
    void OnRconConnected() override;
    void OnRconChunk(std::string_view chunk) override;
    void OnRconClosed() override;
    void OnRconError(const SocketError& error) override;

    void DeclareTasks();
    void BindTasks();
    TaskHandle Handle(Task task) { return TaskHandle(tasks_, IdOf(task)); }
    void Enable(Task task) { tasks_.Enable(IdOf(task)); }
    void Disable(Task task) { tasks_.Disable(IdOf(task)); }
    // The vehicle scan sleeps while a search would find nothing; anything it depends on wakes it.
    void WakeScan() { tasks_.SetDormant(IdOf(Task::VehicleScan), false); }
    void VehicleScanTick();
    void Bind(Task task, std::function<void()> body);
    void ApplyMainWindowLanguage();
    void ApplySettingsLanguage();

    ControllerPorts ports_;
    Deployment deployment_;
    Settings settings_;
    TaskTable tasks_;
    std::string status_;
    int handlerDepth_ = 0;
    std::vector<std::string> laterReports_;
    // The run's two line buffers: what the game server sent since the last poll, and every received line
    // on its way to the commander rule.
    LineBuffer receive_{kReceiveBufferLimit};
    LineBuffer queue_;

    // The event stream.
    std::vector<EventObserver*> observers_;
    std::deque<Event> pending_;
    int routingDepth_ = 0;
    bool dispatching_ = false;

    WindowLanguages languages_;
    RconLink link_;
    ServerMonitor monitor_;
    Announcer announcer_;
    Enforcer enforcer_;
    RoundStats stats_;
    vk::AvailabilityCheck availability_;
    RemoteAdmin remote_;
    Reconnection reconnection_;
};

Controller::Core::Core(ControllerPorts ports, ControllerOptions options)
    : ports_(ports),
      deployment_(ReadDeployment(ports.services.deployment)),
      tasks_(ports.services.timers),
      languages_(
          ports.services.profile, ports.languageDialog, options.languageFolder,
          [this] { ApplyMainWindowLanguage(); }, [this] { ApplySettingsLanguage(); }),
      link_(ports.services.rcon, {Handle(Task::SeedWatch), Handle(Task::ReplyWatch)}, receive_, queue_,
            settings_, languages_.Main(), *this, *this),
      monitor_(receive_, link_, languages_.Main(), *this, {[this](std::string_view state) {
                   stats_.OnServerState(state);
                   WakeScan();
               }}),
      announcer_(link_, *this, deployment_.serviceSite),
      enforcer_(settings_, monitor_.Info(), receive_, queue_, Handle(Task::QueueConsumer), link_, *this,
                *this),
      stats_(receive_, monitor_.Info(), Handle(Task::StatsNotifyDelay),
             {ports.services.files, ports.services.launcher, ports.services.statsWeb}, deployment_,
             std::move(options.ftpHelper), *this, [this](const std::function<void()>& h) { RunHandler(h); }),
      // The check's answer is a handler of its own; when it fails, the connection counts as lost.
      availability_(
          ports.services.availabilityWeb, Handle(Task::ConnectDelay), settings_, languages_.Main(), *this,
          *this, deployment_.serviceSite, [this] { Connect(); },
          [this](const std::function<void()>& answer) {
              RunHandler([&] {
                  try {
                      answer();
                  } catch (...) {
                      reconnection_.OnLost();
                      throw;
                  }
              });
          }),
      remote_(
          ports.services.remoteServer, settings_, *this, *this,
          [this](const std::function<void()>& h) { RunHandler(h); },
          [this] { return ports_.services.timers.NowMs(); }),
      reconnection_(Handle(Task::Reconnect), settings_.auto_, *this, [this] { availability_.Run(); }) {
    DeclareTasks();
    reconnection_.SetActive(options.reconnect);
    BindTasks();
    ports_.services.rcon.SetEvents(this);
}

Controller::Core::~Core() {
    ports_.services.rcon.SetEvents(nullptr);
}

void Controller::Core::DeclareTasks() {
    for (const TaskDeclaration& d : kTaskDeclarations) {
        [[maybe_unused]] const TaskId id = tasks_.Declare({d.name, d.intervalMs, d.startsEnabled});
        // Each task's id is its number in the declarations.
        if (id != IdOf(d.task)) throw Failure("task table declared out of order");
    }
}

// How every tick becomes actions.
void Controller::Core::BindTasks() {
    Bind(Task::SeedWatch, [this] {
        link_.LoginStep();
        link_.WatchDeadlines();
    });
    Bind(Task::ReplyWatch, [this] {
        link_.LoginResultChecks();
        monitor_.ServerInfoCheck();
        link_.WatchDeadlines();
    });
    Bind(Task::Poller, [this] { monitor_.PollerTick(); });
    Bind(Task::VehicleScan, [this] { VehicleScanTick(); });
    Bind(Task::Announcer, [this] { announcer_.AnnouncerTick(); });
    Bind(Task::StatsNotifyDelay, [this] { stats_.StatsNotifyTick(); });
    Bind(Task::ConnectDelay, [this] { availability_.ConnectDelayTick(); });
    Bind(Task::QueueConsumer, [this] {
        // The lines of a poll's list wait until the list is whole and its server information applied.
        if (monitor_.ListUnderWay()) {
            tasks_.SetDormant(IdOf(Task::QueueConsumer), true);
            return;
        }
        enforcer_.QueueConsumerTick();
    });
    Bind(Task::WatchRemoteListener, [this] {
        remote_.WatchRemoteListener();
        // With activate clear and the listener closed, ticks would do nothing until the settings change, and
        // each change wakes the watch.
        if (!settings_.activate && !ports_.services.remoteServer.IsOpen())
            tasks_.SetDormant(IdOf(Task::WatchRemoteListener), true);
    });
    Bind(Task::Reconnect, [this] { reconnection_.Tick(); });
    Bind(Task::AdvertRefresh, [this] { ports_.view.NavigateAdvert(AdvertAddress(deployment_.serviceSite)); });
}

void Controller::Core::Bind(Task task, std::function<void()> body) {
    tasks_.SetBody(IdOf(task), [this, body = std::move(body)] { RunHandler(body); });
}

void Controller::Core::VehicleScanTick() {
    // The rows of a poll's list wait until the list is whole and its server information applied; the chunk
    // that completes it wakes the scan.
    if (monitor_.ListUnderWay()) {
        tasks_.SetDormant(IdOf(Task::VehicleScan), true);
        return;
    }
    stats_.StatsStep();
    enforcer_.VehicleScan();
    // The result of a tick depends only on the receive buffer, the game mode, the settings and the stats
    // state: once a search has found nothing and no capture is running, further ticks would do nothing
    // until one of them changes, and each change wakes the scan.
    if (stats_.State() != kStats && enforcer_.Settled()) tasks_.SetDormant(IdOf(Task::VehicleScan), true);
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

// How a notification of the connection becomes actions.

void Controller::Core::OnRconConnected() {
    RunHandler([&] { link_.HandleConnected(); });
}

void Controller::Core::OnRconChunk(std::string_view chunk) {
    RunHandler([&] {
        link_.ReceiveChunk(chunk);
        monitor_.ReceiveReplies(chunk);
        // New lines for the commander rule and for the scan.
        tasks_.SetDormant(IdOf(Task::QueueConsumer), false);
        WakeScan();
    });
}

void Controller::Core::OnRconClosed() {
    RunHandler([&] { link_.HandleConnectionClosed(); });
}

void Controller::Core::OnRconError(const SocketError& error) {
    RunHandler([&] { link_.HandleConnectionError(error); });
}

// How an event changes the run's phase: the tasks of the other subsystems switch here.
void Controller::Core::Route(const Event& event) {
    if (std::holds_alternative<ev::LoggedIn>(event)) {
        reconnection_.OnLoggedIn();
        Enable(Task::Poller);
        Enable(Task::Announcer);
    } else if (std::holds_alternative<ev::ClosedByServer>(event)) {
        Disable(Task::Poller);
        reconnection_.OnLost();
    } else if (std::holds_alternative<ev::Closed>(event)) {
        Disable(Task::Poller);
    } else if (std::holds_alternative<ev::ConnectionFailed>(event)) {
        reconnection_.OnLost();
    } else if (std::holds_alternative<ev::Opened>(event)) {
        monitor_.ResetReplies();
        enforcer_.OnConnectionOpened();
    } else if (const auto* info = std::get_if<ev::ServerInfoApplied>(&event)) {
        enforcer_.OnServerInfo(*info, ports_.services.timers.NowMs());
    } else if (const auto* list = std::get_if<ev::PlayerListReceived>(&event)) {
        enforcer_.OnPlayerList(*list, ports_.services.timers.NowMs());
    } else if (std::holds_alternative<ev::SettingsChanged>(event)) {
        // The policy the scan searches by may have changed, and remote administration may be wanted.
        WakeScan();
        tasks_.SetDormant(IdOf(Task::WatchRemoteListener), false);
        Raise(PolicyOf(settings_));
    } else if (std::holds_alternative<ev::PolicyInForce>(event)) {
        // The rule set that acts under the new policy.
        enforcer_.OnPolicyInForce();
    }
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

void Controller::StartUp() {
    core_->StartUp();
}
void Controller::AddObserver(EventObserver& observer) {
    core_->AddObserver(observer);
}
void Controller::RunHandler(const std::function<void()>& handler) {
    core_->RunHandler(handler);
}
void Controller::ReportError(const std::string& text) {
    core_->ReportError(text);
}
void Controller::AvailabilityCheck() {
    core_->AvailabilityCheck();
}
void Controller::Connect() {
    core_->Connect();
}
void Controller::Disconnect() {
    core_->Disconnect();
}
void Controller::ChooseLanguage() {
    core_->ChooseLanguage();
}
SettingsChangeResult Controller::ChangeSettings(const SettingsChange& change) {
    return core_->ChangeSettings(change);
}
void Controller::ReloadSettings() {
    core_->ReloadSettings();
}
void Controller::ForceShadow(bool on) {
    core_->ForceShadow(on);
}
SendResult Controller::SendOperatorCommand(std::string_view command, ev::OperatorAction action) {
    return core_->SendOperatorCommand(command, std::move(action));
}
SendResult Controller::SendOperatorOrder(const OperatorOrder& order, ev::OperatorAction action) {
    return core_->SendOperatorOrder(order, std::move(action));
}
void Controller::RecordOperatorAction(ev::OperatorAction action) {
    core_->RecordOperatorAction(std::move(action));
}
const Settings& Controller::LiveSettings() const {
    return core_->LiveSettings();
}
const std::string& Controller::StatusText() const {
    return core_->StatusText();
}
const ServerInfo& Controller::Info() const {
    return core_->Info();
}
const std::string& Controller::ServiceSite() const {
    return core_->ServiceSite();
}
bool Controller::RunFlag() const {
    return core_->RunFlag();
}
bool Controller::TaskEnabled(Task task) const {
    return core_->TaskEnabled(task);
}
bool Controller::TaskDormant(Task task) const {
    return core_->TaskDormant(task);
}

}  // namespace vk
