// The main controller: owns all run state (buffers, server information, trigger holders, status line,
// settings, task table) and carries out every operation that a tick, a notification, a button or a remote
// command starts. It talks to the world only through the ports handed to its constructor.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/OperatorView.h"
#include "core/TaskTable.h"
#include "core/Text.h"
#include "core/TriggerHolder.h"
#include "localisation/Language.h"
#include "rcon/RconSocket.h"
#include "rcon/ServerInfo.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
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
};

class Controller : public RconEvents {
  public:
    Controller(ControllerPorts ports, Deployment deployment);
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Start-up: tasks in their start states, language, settings, automatic connection.
    void StartUp();

    // Runs one handler: an error that escapes it goes to the general error report, the rest of the handler
    // is skipped and every task keeps its state.
    void RunHandler(const std::function<void()>& handler);

    // Operations (each is a handler body: errors escape to RunHandler).
    void AvailabilityCheck();
    void Connect();
    void Disconnect();
    void SendCommand(std::string_view commandText);
    void SetStatus(const std::string& text);
    void ChooseLanguage();
    // The save button of the settings window and the remote save: writes the live record to the store.
    // A failure escapes (naming the value at fault), so the caller's remaining steps are skipped.
    void SaveSettings();
    void LoadLanguage(TriggerHolder& windowLanguage, const std::string& path);

    // Task bodies.
    void LoginStep();
    void ReplyWatchTick();
    void PollerTick();
    void VehicleScanTick();
    void AnnouncerTick();
    void ConnectDelayTick();
    void QueueConsumerTick();
    void AdvertRefreshTick();

    // Notifications of the RCON connection (each runs as a handler).
    void OnRconConnected() override;
    void OnRconChunk(std::string_view chunk) override;
    void OnRconClosed() override;
    void OnRconError(const SocketError& error) override;

    // Handed-over operations.
    void ApplyServerInfo();
    void KickAction();
    void WarnAndKick(std::string playerId);
    void CommanderRule();
    void EvaluateAvailabilityReply();

    // State, for the front ends and for tests.
    Settings& LiveSettings() { return settings_; }
    const std::string& StatusText() const { return status_; }
    const ServerInfo& Info() const { return info_; }
    TaskTable& Tasks() { return tasks_; }
    LineBuffer& ReceiveBuffer() { return receive_; }
    LineBuffer& LineQueue() { return queue_; }
    const std::string& StatsState() const { return statsState_; }
    const std::vector<std::string>& StatsBuffer() const { return statsBuffer_; }
    bool RunFlag() const { return tasks_.IsEnabled(Task::Poller); }

  private:
    void ApplyMainWindowLanguage();
    void ApplySettingsLanguage();
    void LoginResultChecks();
    void ServerInfoCheck();
    void HandleConnectionClosed();
    [[noreturn]] void HandleConnectionError(const SocketError& error);
    void ReceiveChunk(std::string_view chunk);
    std::string Entry(std::size_t index) const { return mainTable_.Entry(index); }
    void BindTask(Task task, void (Controller::*body)());

    ControllerPorts ports_;
    Deployment deployment_;
    Settings settings_;
    TaskTable tasks_;
    LineBuffer receive_{kReceiveBufferLimit};
    LineBuffer queue_;
    ServerInfo info_;
    std::string status_;
    std::string statsState_ = "nostats";
    std::vector<std::string> statsBuffer_;

    TriggerHolder infoLine_;
    TriggerHolder kickRequest_;
    TriggerHolder commanderLine_;
    TriggerHolder availabilityReply_;
    TriggerHolder mainLanguage_;
    TriggerHolder settingsLanguage_;
    LanguageTable mainTable_;
    LanguageTable settingsTable_;
};

}  // namespace vk
