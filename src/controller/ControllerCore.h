// The controller's inside: the run's state, one object per subsystem, and the members the wiring binds
// (Wiring.cpp). Private to the controller's folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "autokick/Enforcer.h"
#include "controller/Controller.h"
#include "controller/Reconnection.h"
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
    void RaiseFromObserver(Event event) { Raise(std::move(event)); }
    void ForceShadow(bool on) { enforcer_.ForceShadow(on); }
    BanList& Bans() { return enforcer_.Bans(); }
    void SetBanClock(std::function<std::int64_t()> unixSeconds) {
        enforcer_.SetWallClock(std::move(unixSeconds));
    }
    void CheckBansAtEachPoll(Controller::BansCheck check) { bansCheck_ = std::move(check); }

    const Settings& LiveSettings() const { return settings_; }
    const std::string& StatusText() const override { return status_; }
    const std::string& ServiceSite() const { return deployment_.serviceSite; }
    bool RunFlag() const override { return tasks_.IsEnabled(IdOf(Task::Poller)); }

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

    // The wiring (Wiring.cpp): the tasks and their bodies, the routes of the events, and where what a
    // subsystem hands on goes.
    struct TaskBody {
        Task task;
        void (Core::*body)();
    };
    struct RouteEdge {
        std::size_t event;  // the number of its type in Event
        // The member that hands it to a subsystem, after the tasks are switched: off, on, woken.
        void (Core::*to)(const Event&);
        std::vector<Task> off = {}, on = {}, wake = {};
    };
    static const TaskBody kTaskBodies[];
    static const std::vector<RouteEdge> kRoutes;
    void DeclareTasks();
    void BindTasks();
    std::int64_t NowMs() const { return ports_.services.timers.NowMs(); }
    // A member of the controller as a subsystem's output.
    template <auto Member>
    auto To() {
        return [this](auto&&... args) { return (this->*Member)(std::forward<decltype(args)>(args)...); };
    }
    // Task bodies.
    void SeedWatchTick();
    void ReplyWatchTick();
    void PollerTick();
    void AnnouncerTick() { announcer_.AnnouncerTick(); }
    void StatsNotifyTick() { stats_.StatsNotifyTick(); }
    void ConnectDelayTick() { availability_.ConnectDelayTick(); }
    void QueueConsumerTick();
    void AdvertRefreshTick();
    void WatchRemoteListenerTick();
    void ReconnectTick() { reconnection_.Tick(); }
    // What the routes do beyond switching tasks.
    void ReconnectionBack(const Event&) { reconnection_.OnLoggedIn(); }
    void ReconnectionLost(const Event&) { reconnection_.OnLost(); }
    void FreshConnection(const Event&);
    void EnforcerInfo(const Event& event);
    void EnforcerList(const Event& event);
    // The bans' check of the poll numbered asked has answered.
    void BansChecked(std::uint64_t asked);
    // The list that waited for the bans' check, judged now (dropped when the poll stopped meanwhile).
    void ReleaseHeldList();
    void PolicyChanged(const Event&);
    void EnforcerPolicy(const Event&);
    // The subsystems' outputs.
    void ServerStateRead(std::string_view stateCode);
    void RunCheckAnswer(const std::function<void()>& answer);
    void ReconnectAttempt(const Event&) { availability_.Run(); }
    void CheckSaysConnect() { Connect(); }
    TaskHandle Handle(Task task) { return TaskHandle(tasks_, IdOf(task)); }
    void Enable(Task task) { tasks_.Enable(IdOf(task)); }
    void Disable(Task task) { tasks_.Disable(IdOf(task)); }
    // The vehicle scan sleeps while a search would find nothing; anything it depends on wakes it.
    void WakeScan() { tasks_.SetDormant(IdOf(Task::VehicleScan), false); }
    void VehicleScanTick();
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
    // The receive buffer has more than one writer, on purpose: the link appends what arrives, clears it
    // for a new connection and takes out the login's lines; the monitor clears it at each poll; the scan
    // and the round statistics each take out the line they acted on, so that no line is acted on twice.
    // Taking a line out is how a rule says "done with this one", and the next reader must not see it: one
    // buffer read in order is the protocol, which is why the scan tracks the buffer's Generation().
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

    // The bans' check asked at each poll, the polls that asked and the last one answered, and the poll's
    // list while it waits for the answer.
    Controller::BansCheck bansCheck_;
    std::uint64_t bansAsked_ = 0, bansAnswered_ = 0;
    std::shared_ptr<QuietAnswer> bansQuiet_;  // the latest check's, when it is done without a word
    static constexpr std::int64_t kBansWaitMs = 200;
    std::int64_t heldAtMs_ = 0;
    std::optional<ev::PlayerListReceived> heldList_;
};

}  // namespace vk
