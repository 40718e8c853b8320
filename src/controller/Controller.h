// The main controller: owns the run state (settings, task table, line buffers, status line) and one object
// per subsystem, declares the tasks and binds them to their bodies, routes the events the subsystems raise
// (switching the other subsystems' tasks where the run's phase changes) and hands every event to its
// observers, and runs every tick, notification, button and remote command through the general error
// report. It talks to the world only through the ports handed to it. The front ends give it commands and
// read a small view of its state; its subsystems stay inside.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "autokick/Sanctions.h"
#include "bans/BanList.h"
#include "controller/OperatorView.h"
#include "controller/Tasks.h"
#include "core/Events.h"
#include "core/QuietAnswer.h"
#include "core/ServerInfo.h"
#include "core/TaskTable.h"
#include "localisation/LanguageFileDialog.h"
#include "localisation/WindowLanguages.h"
#include "rcon/CommandSink.h"
#include "rcon/RconSocket.h"
#include "remote/RemoteAdminServer.h"
#include "settings/Settings.h"
#include "settings/SettingsRules.h"
#include "settings/SettingsStore.h"
#include "stats/FileWriter.h"
#include "stats/ProcessLauncher.h"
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

class Controller {
  public:
    Controller(ControllerPorts ports, ControllerOptions options = {});
    ~Controller();

    // Start-up: tasks in their start states, language, settings, automatic connection.
    void StartUp();
    // Every event goes to each observer added here, in the order added, then to the view.
    void AddObserver(EventObserver& observer);
    // A general error report from outside any handler (a warning of the start-up, say).
    void ReportError(const std::string& text);

    // The commands of the buttons, the menu, the remote commands and the console. Each runs in its own
    // handler scope: an error that escapes it goes to the general error report, the rest of the command is
    // skipped and every task keeps its state. A caller never wraps one.
    void AvailabilityCheck();
    void Connect();
    void Disconnect();
    void ChooseLanguage();
    // The settings command: the change is checked against the rules, applied, saved when asked, and raised
    // as SettingsChanged naming the members that changed and who asked. A refused change changes nothing.
    SettingsChangeResult ChangeSettings(const SettingsChange& change);
    // Reads the settings store and the deployment file again and puts them in force through the settings
    // command, all or nothing: a file at fault is reported once, naming it and the place, and the settings
    // in force stay. The members of the connection take effect at the next connection; the web service's
    // address and the FTP account at their next use.
    void ReloadSettings();
    // Rehearsal for the whole run, whatever the settings say (the headless tool's --shadow).
    void ForceShadow(bool on);
    // The bans in force, checked against every player list before the vehicle rules (whoever keeps the bans
    // fills them), and the wall clock by which they end (by default the system's), in Unix seconds.
    BanList& Bans();
    void SetBanClock(std::function<std::int64_t()> unixSeconds);
    // Whoever keeps the bans is asked at each poll, right after its requests went out, whether they changed
    // (off the event loop). When they did, it calls answered on the event loop once the set in force is up
    // to date; when they did not, it says quiet.Done() and calls answered only if that returns true (the
    // list already waits), so that an unchanged set costs the event loop no wake-up. The poll's player list
    // waits for the answer before it is judged (no longer than 200 ms: a registry that is slow to answer
    // never holds the enforcement up), so a ban stored before the poll acts on that poll's list.
    using BansCheck = std::function<void(std::shared_ptr<QuietAnswer> quiet, std::function<void()> answered)>;
    void CheckBansAtEachPoll(BansCheck check);
    // An operator's own command line (a message to everyone from the browser console): sent like the
    // enforcement's, and raised as his action once the game server has it.
    SendResult SendOperatorCommand(std::string_view command, ev::OperatorAction action);
    // An operator's own message, warning or kick for one player: sent by the enforcement's sanctioning
    // step, and raised as his action once the game server has it.
    SendResult SendOperatorOrder(const OperatorOrder& order, ev::OperatorAction action);
    // An operator's action that sends nothing itself (a console login, a connection asked for).
    void RecordOperatorAction(ev::OperatorAction action);
    // An event of an observer that runs beside the controller (the registry's watched player), handed to
    // every observer in its turn like the controller's own.
    void RaiseFromObserver(Event event);

    // What the front ends read of the controller itself: the settings in force (the record a settings
    // window edits) and the web service's address in force. Everything else an operator looks at is the
    // live state, built from the event stream.
    const Settings& LiveSettings() const;
    const std::string& ServiceSite() const;

    // The controller's inside (controller/ControllerCore.h, private to its folder).
    class Core;

  private:
    template <typename Result, typename Body>
    Result Command(Body&& body, Result failed);
    template <typename Body>
    void Command(Body&& body);

    std::unique_ptr<Core> core_;
};

}  // namespace vk
