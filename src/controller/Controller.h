// The main controller: owns the run state (settings, task table, line buffers, status line) and one object
// per subsystem, declares the tasks and binds them to their bodies, routes the events the subsystems raise
// (switching the other subsystems' tasks where the run's phase changes) and hands every event to its
// observers, and runs every tick, notification, button and remote command through the general error
// report. It talks to the world only through the ports handed to it.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "autokick/Enforcer.h"
#include "controller/OperatorView.h"
#include "controller/Reconnection.h"
#include "controller/Tasks.h"
#include "core/Events.h"
#include "core/Notices.h"
#include "core/TaskTable.h"
#include "core/Text.h"
#include "localisation/WindowLanguages.h"
#include "rcon/RconLink.h"
#include "rcon/RconSocket.h"
#include "rcon/ServerMonitor.h"
#include "remote/RemoteAdmin.h"
#include "remote/RemoteAdminServer.h"
#include "settings/Settings.h"
#include "settings/SettingsRules.h"
#include "settings/SettingsStore.h"
#include "stats/FileWriter.h"
#include "stats/ProcessLauncher.h"
#include "stats/RoundStats.h"
#include "web/AvailabilityCheck.h"
#include "web/Deployment.h"
#include "web/WebClient.h"

namespace vk {

// The ports of the world around the tool, the same for every front end.
struct ServicePorts {
    TimerPort& timers;
    RconSocket& rcon;
    WebClient& availabilityWeb;
    SettingsStore& store;
    ProfileFile& profile;
    // The round statistics: the working directory, the start of the FTP helper, the notification's own
    // HTTP client.
    FileWriter& files;
    ProcessLauncher& launcher;
    WebClient& statsWeb;
    // The remote-administration listener.
    RemoteAdminServer& remoteServer;
    // The deployment file (the web service's address, the FTP account), read at start and by a reload.
    ProfileFile& deployment;
};

// Every port of the controller: the world's, and the front end's own view and language dialog.
struct ControllerPorts {
    ServicePorts services;
    OperatorView& view;
    LanguageFileDialog& languageDialog;
};

struct ControllerOptions {
    // The program that uploads the stats file.
    std::string ftpHelper = "veltrask-ftp";
    // An unattended tool (no windows) reconnects by itself after a loss it did not ask for.
    bool reconnect = false;
    // The folder that holds the language files.
    std::filesystem::path languageFolder = std::filesystem::path(kLanguageFolder);
};

class Controller : private Notices, private EventSink, private RconEvents, private RemoteOperations {
  public:
    Controller(ControllerPorts ports, ControllerOptions options = {});
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Start-up: tasks in their start states, language, settings, automatic connection.
    void StartUp();

    // Every event goes to the view first, then to each observer added here, in the order added.
    void AddObserver(EventObserver& observer) { observers_.push_back(&observer); }

    // Runs one handler: an error that escapes it goes to the general error report, the rest of the handler
    // is skipped and every task keeps its state.
    void RunHandler(const std::function<void()>& handler);
    // A general error report from outside any handler (a warning of the start-up, say).
    void ReportError(const std::string& text) { Report(text); }

    // The operations of the buttons, the menu and the remote commands (each a handler body: errors escape
    // to RunHandler).
    void AvailabilityCheck() override;
    void Connect();
    void Disconnect() override;
    void ChooseLanguage() { languages_.ChooseLanguage(); }
    // The settings command: the change is checked against the rules, applied, saved when asked, and raised
    // as SettingsChanged naming the members that changed and who asked. A refused change changes nothing.
    SettingsChangeResult ChangeSettings(const SettingsChange& change) override;
    // Reads the settings store and the deployment file again and puts them in force through the settings
    // command, all or nothing: a file at fault is reported once, naming it and the place, and the settings
    // in force stay. The members of the connection take effect at the next connection; the web service's
    // address and the FTP account at their next use.
    void ReloadSettings();
    // An operator's own command line (a message, a warning or a kick from the browser console): sent like
    // the enforcement's, and raised as his action once the game server has it.
    SendResult SendOperatorCommand(std::string_view command, ev::OperatorAction action) {
        const SendResult result = link_.SendCommand(command);
        if (result == SendResult::Sent) Raise(std::move(action));
        return result;
    }
    // An operator's action that sends nothing itself (a console login, a connection asked for).
    void RecordOperatorAction(ev::OperatorAction action) { Raise(std::move(action)); }

    // State, for the front ends.
    Settings& LiveSettings() { return settings_; }
    const std::string& StatusText() const override { return status_; }
    const ServerInfo& Info() const { return monitor_.Info(); }
    // The web service's address in force.
    const std::string& ServiceSite() const { return deployment_.serviceSite; }
    bool RunFlag() const override { return TaskEnabled(Task::Poller); }
    bool TaskEnabled(Task task) const { return tasks_.IsEnabled(IdOf(task)); }
    bool TaskDormant(Task task) const { return tasks_.IsDormant(IdOf(task)); }

    // The state and subsystems, for tests that drive one of them inside a whole controller.
    TaskTable& Tasks() { return tasks_; }
    LineBuffer& ReceiveBuffer() { return receive_; }
    LineBuffer& LineQueue() { return queue_; }
    RconLink& Link() { return link_; }
    ServerMonitor& Monitor() { return monitor_; }
    Enforcer& Enforcement() { return enforcer_; }
    RoundStats& Stats() { return stats_; }
    RemoteAdmin& Remote() { return remote_; }
    Reconnection& Reconnecting() { return reconnection_; }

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

}  // namespace vk
