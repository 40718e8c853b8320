#include "controller/Controller.h"

#include <exception>

#include "core/Errors.h"

namespace vk {

Controller::Controller(ControllerPorts ports, Deployment deployment, ControllerOptions options)
    : ports_(ports),
      deployment_(std::move(deployment)),
      tasks_(ports.timers),
      languages_(
          ports.profile, ports.languageDialog, options.languageFolder, [this] { ApplyMainWindowLanguage(); },
          [this] { ApplySettingsLanguage(); }),
      link_(ports.rcon, tasks_, settings_, languages_.Main(), *this, *this),
      monitor_(link_.ReceiveBuffer(), link_, languages_.Main(),
               {[this](std::string_view state) {
                    stats_.OnServerState(state);
                    WakeScan();
                },
                [this](const PanelTexts& panel) { ports_.view.ShowPanel(panel); }}),
      announcer_(link_, *this, deployment_.serviceSite),
      enforcer_(settings_, monitor_.Info(), link_.ReceiveBuffer(), link_.LineQueue(), tasks_, link_, *this,
                *this),
      stats_(link_.ReceiveBuffer(), monitor_.Info(), tasks_, {ports.files, ports.launcher, ports.statsWeb},
             deployment_, std::move(options.ftpHelper)),
      availability_(ports.availabilityWeb, tasks_, settings_, languages_.Main(), *this,
                    deployment_.serviceSite, [this] { link_.Connect(); }),
      remote_(
          ports.remoteServer, settings_, *this, [this](const std::function<void()>& h) { RunHandler(h); },
          [this] { return ports_.timers.NowMs(); }),
      reconnection_(
          tasks_, settings_.auto_,
          [this](const std::string& line) { ports_.view.Journal("connection", line); },
          [this] { availability_.Run(); }) {
    reconnection_.SetActive(options.reconnect);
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
    Bind(Task::VehicleScan, [this] { VehicleScanTick(); });
    Bind(Task::Announcer, [this] { announcer_.AnnouncerTick(); });
    Bind(Task::StatsNotifyDelay, [this] { stats_.StatsNotifyTick(); });
    Bind(Task::ConnectDelay, [this] { availability_.ConnectDelayTick(); });
    Bind(Task::QueueConsumer, [this] { enforcer_.QueueConsumerTick(); });
    Bind(Task::WatchRemoteListener, [this] { remote_.WatchRemoteListener(); });
    Bind(Task::Reconnect, [this] { reconnection_.Tick(); });
    Bind(Task::AdvertRefresh, [this] { ports_.view.NavigateAdvert(AdvertAddress(deployment_.serviceSite)); });
}

void Controller::Bind(Task task, std::function<void()> body) {
    tasks_.SetBody(task, [this, body = std::move(body)] { RunHandler(body); });
}

void Controller::VehicleScanTick() {
    stats_.StatsStep();
    enforcer_.VehicleScan();
    // The result of a tick depends only on the receive buffer, the game mode, the settings and the stats
    // state: once a search has found nothing and no capture is running, further ticks would do nothing
    // until one of them changes, and each change wakes the scan.
    if (stats_.State() != kStats && enforcer_.Settled()) tasks_.SetDormant(Task::VehicleScan, true);
}

void Controller::RunHandler(const std::function<void()>& handler) {
    ++handlerDepth_;
    try {
        handler();
    } catch (const std::exception& e) {
        ports_.view.ShowErrorReport(e.what());
    } catch (...) {
        ports_.view.ShowErrorReport("Unknown error");
    }
    --handlerDepth_;
    // Reports held back until no handler is in progress.
    while (handlerDepth_ == 0 && !laterReports_.empty()) {
        const std::string text = laterReports_.front();
        laterReports_.erase(laterReports_.begin());
        ports_.view.ShowErrorReport(text);
    }
}

void Controller::AvailabilityCheck() {
    reconnection_.OnStarted();
    RunAvailabilityCheck();
}

void Controller::RunAvailabilityCheck() {
    try {
        availability_.Run();
    } catch (...) {
        reconnection_.OnLost();
        throw;
    }
}

void Controller::Disconnect() {
    reconnection_.OnStopped();
    link_.Disconnect();
}

void Controller::OnLinkEvent(LinkEvent event, const std::string& detail) {
    switch (event) {
        case LinkEvent::Opening:
            ports_.view.Journal("connection", "opening " + detail);
            break;
        case LinkEvent::Opened:
            ports_.view.Journal("connection", "opened " + detail);
            break;
        case LinkEvent::LoggedIn:
            ports_.view.Journal("connection", "logged in to " + detail);
            reconnection_.OnLoggedIn();
            break;
        case LinkEvent::LoginRefused:
            ports_.view.Journal("connection", "login refused by " + detail);
            break;
        case LinkEvent::ClosedByServer:
            ports_.view.Journal("connection", "closed by the server");
            reconnection_.OnLost();
            break;
        case LinkEvent::ClosedOnRequest:
            ports_.view.Journal("connection", "closed");
            break;
        case LinkEvent::Failed:
            ports_.view.Journal("connection", "failed: " + detail);
            reconnection_.OnLost();
            break;
    }
}

void Controller::OnWarned(const EnforcementRecord& r) {
    ports_.view.Journal("enforcement", "warned player " + r.playerId + " (" + r.playerName + ") for " +
                                           r.reason + " in " + r.gameMode +
                                           (r.kicked ? ", kicked" : ", not kicked"));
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
        const auto failure = LoadSettings(settings_, ports_.store);
        WakeScan();
        if (failure) throw Failure(failure->message);
        if (settings_.auto_) AvailabilityCheck();
    });
}

void Controller::SaveSettings() {
    if (auto failure = vk::SaveSettings(settings_, ports_.store)) throw Failure(failure->message);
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

void Controller::OnRconConnected() {
    RunHandler([&] { link_.HandleConnected(); });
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
