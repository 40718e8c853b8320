// The main controller: owns the run state (settings, task table, status line) and one object per
// subsystem, binds the ten tasks to their bodies, and runs every tick, notification, button and remote
// command through the general error report. It talks to the world only through the ports handed to it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "autokick/Enforcer.h"
#include "controller/OperatorView.h"
#include "controller/Reconnection.h"
#include "core/Notices.h"
#include "core/TaskTable.h"
#include "localisation/WindowLanguages.h"
#include "rcon/RconLink.h"
#include "rcon/RconSocket.h"
#include "rcon/ServerMonitor.h"
#include "remote/RemoteAdmin.h"
#include "remote/RemoteAdminServer.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "stats/FileWriter.h"
#include "stats/ProcessLauncher.h"
#include "stats/RoundStats.h"
#include "web/AvailabilityCheck.h"
#include "web/Deployment.h"
#include "web/WebClient.h"

namespace vk {

struct ControllerPorts {
    TimerPort& timers;
    OperatorView& view;
    RconSocket& rcon;
    WebClient& availabilityWeb;
    SettingsStore& store;
    ProfileFile& profile;
    LanguageFileDialog& languageDialog;
    // The round statistics: the working directory, the start of the FTP helper, the notification's own
    // HTTP client.
    FileWriter& files;
    ProcessLauncher& launcher;
    WebClient& statsWeb;
    // The remote-administration listener.
    RemoteAdminServer& remoteServer;
};

struct ControllerOptions {
    // The program that uploads the stats file.
    std::string ftpHelper = "veltrask-ftp";
    // An unattended tool (no windows) reconnects by itself after a loss it did not ask for.
    bool reconnect = false;
    // The folder of the language files.
    std::filesystem::path languageFolder = "lang";
};

class Controller : private Notices,
                   private RconEvents,
                   private RemoteOperations,
                   private LinkObserver,
                   private EnforcementObserver {
  public:
    Controller(ControllerPorts ports, Deployment deployment, ControllerOptions options = {});
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Start-up: tasks in their start states, language, settings, automatic connection.
    void StartUp();

    // Runs one handler: an error that escapes it goes to the general error report, the rest of the handler
    // is skipped and every task keeps its state.
    void RunHandler(const std::function<void()>& handler);

    // The operations of the buttons, the menu and the remote commands (each a handler body: errors escape
    // to RunHandler).
    void AvailabilityCheck() override;
    void Connect() { link_.Connect(); }
    void Disconnect() override;
    void ChooseLanguage() { languages_.ChooseLanguage(); }
    // Writes the live settings to the store; throws Failure naming the value at fault.
    void SaveSettings() override;

    // State, for the front ends.
    Settings& LiveSettings() { return settings_; }
    const std::string& StatusText() const override { return status_; }
    const ServerInfo& Info() const { return monitor_.Info(); }
    bool RunFlag() const override { return tasks_.IsEnabled(Task::Poller); }

    // The subsystems, for tests that drive one of them inside a whole controller.
    TaskTable& Tasks() { return tasks_; }
    RconLink& Link() { return link_; }
    ServerMonitor& Monitor() { return monitor_; }
    Enforcer& Enforcement() { return enforcer_; }
    RoundStats& Stats() { return stats_; }
    RemoteAdmin& Remote() { return remote_; }
    Reconnection& Reconnecting() { return reconnection_; }

  private:
    // Notices.
    void SetStatus(const std::string& text) override;
    void ShowMessage(const std::string& text) override { ports_.view.ShowMessage(text); }
    void ReportLater(const std::string& text) override { laterReports_.push_back(text); }
    // LinkObserver and EnforcementObserver: the journal, and the reconnection.
    void OnLinkEvent(LinkEvent event, const std::string& detail) override;
    void OnWarned(const EnforcementRecord& record) override;
    // The availability check, with a failure counted as a lost connection.
    void RunAvailabilityCheck();
    // RemoteOperations: a remote save shows in an open settings window.
    void SettingsChanged() override { ports_.view.SettingsChanged(); }
    // RconEvents: each notification runs as a handler.
    void OnRconConnected() override;
    void OnRconChunk(std::string_view chunk) override;
    void OnRconClosed() override;
    void OnRconError(const SocketError& error) override;

    void BindTasks();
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
