// The controller's wiring, declared once: which task runs which body, which events go to which subsystem
// and what each connection phase switches on and off, and where what a subsystem hands on goes. Reading
// the three tables below shows how a tick, a reply or a button turns into actions; the members they name
// follow them.
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <variant>
#include <vector>

#include "controller/ControllerCore.h"
#include "core/Errors.h"

namespace vk {

namespace {

template <typename E, typename... Ts>
constexpr std::size_t IndexIn(const std::variant<Ts...>*) {
    constexpr bool same[] = {std::is_same_v<E, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
        if (same[i]) return i;
    }
    return sizeof...(Ts);
}
// The number of an event's type in Event.
template <typename E>
constexpr std::size_t Of = IndexIn<E>(static_cast<const Event*>(nullptr));

}  // namespace

// clang-format off
// Which task runs which body (every body runs as a handler of its own).
const Controller::Core::TaskBody Controller::Core::kTaskBodies[] = {
    {Task::SeedWatch,           &Core::SeedWatchTick},            // link: login step, deadlines
    {Task::ReplyWatch,          &Core::ReplyWatchTick},           // link: login result; monitor: server info
    {Task::Poller,              &Core::PollerTick},               // monitor: the poll's two requests
    {Task::VehicleScan,         &Core::VehicleScanTick},          // round stats, then the enforcer's scan
    {Task::Announcer,           &Core::AnnouncerTick},            // announcer
    {Task::StatsNotifyDelay,    &Core::StatsNotifyTick},          // round stats: the notification
    {Task::ConnectDelay,        &Core::ConnectDelayTick},         // availability check: its connect
    {Task::QueueConsumer,       &Core::QueueConsumerTick},        // enforcer: the commander rule
    {Task::AdvertRefresh,       &Core::AdvertRefreshTick},        // view: the advertising pane
    {Task::WatchRemoteListener, &Core::WatchRemoteListenerTick},  // remote administration
    {Task::Reconnect,           &Core::ReconnectTick},            // reconnection
};

// Which events go to which subsystem, and what each connection phase switches on and off.
const std::vector<Controller::Core::RouteEdge> Controller::Core::kRoutes = {
    // event                     goes to                  off             on                  woken
    {Of<ev::LoggedIn>,           &Core::ReconnectionBack, {},             {Task::Poller, Task::Announcer}},
    {Of<ev::ClosedByServer>,     &Core::ReconnectionLost, {Task::Poller}},
    {Of<ev::Closed>,             nullptr,                 {Task::Poller}},
    {Of<ev::ConnectionFailed>,   &Core::ReconnectionLost},
    {Of<ev::Opened>,             &Core::FreshConnection},   // monitor, enforcer
    {Of<ev::ServerInfoApplied>,  &Core::EnforcerInfo},      // enforcer
    {Of<ev::PlayerListReceived>, &Core::EnforcerList},      // enforcer
    // The policy the scan searches by may have changed, and remote administration may be wanted.
    {Of<ev::SettingsChanged>,    &Core::PolicyChanged,    {},             {},
                                                          {Task::VehicleScan, Task::WatchRemoteListener}},
    {Of<ev::PolicyInForce>,      &Core::EnforcerPolicy},    // enforcer: the rule set that acts under it
    {Of<ev::Reconnecting>,       &Core::ReconnectAttempt},  // availability check
};
// clang-format on

// Where what a subsystem hands on goes (handed over by the constructor below):
//   languages      a window's language applied  -> its captions (the main window's: then the idle status)
//   monitor        a server state read          -> round stats follow it; the scan wakes
//   round stats    the upload's answers         -> each a handler of its own
//   availability   the check says connect       -> Connect
//   availability   the check's answer           -> a handler of its own; a failure counts as a loss
//   remote admin   each message                 -> a handler of its own, on the task table's clock
Controller::Core::Core(ControllerPorts ports, ControllerOptions options)
    : ports_(ports),
      deployment_(ReadDeployment(ports.services.deployment)),
      tasks_(ports.services.timers),
      languages_(ports.services.profile, ports.languageDialog, options.languageFolder,
                 To<&Core::ApplyMainWindowLanguage>(), To<&Core::ApplySettingsLanguage>()),
      link_(ports.services.rcon, {Handle(Task::SeedWatch), Handle(Task::ReplyWatch)}, receive_, queue_,
            settings_, languages_.Main(), *this, *this),
      monitor_(receive_, link_, languages_.Main(), *this, {To<&Core::ServerStateRead>()}),
      announcer_(link_, *this, deployment_.serviceSite),
      enforcer_(settings_, monitor_.Info(), receive_, queue_, Handle(Task::QueueConsumer), link_, *this,
                *this),
      stats_(receive_, monitor_.Info(), Handle(Task::StatsNotifyDelay),
             {ports.services.files, ports.services.launcher, ports.services.statsWeb}, deployment_,
             std::move(options.ftpHelper), *this, To<&Core::RunHandler>()),
      availability_(ports.services.availabilityWeb, Handle(Task::ConnectDelay), settings_, languages_.Main(),
                    *this, *this, deployment_.serviceSite, To<&Core::CheckSaysConnect>(),
                    To<&Core::RunCheckAnswer>()),
      remote_(ports.services.remoteServer, settings_, *this, *this, To<&Core::RunHandler>(),
              To<&Core::NowMs>()),
      reconnection_(Handle(Task::Reconnect), settings_.auto_, *this) {
    DeclareTasks();
    reconnection_.SetActive(options.reconnect);
    BindTasks();
    ports_.services.rcon.SetEvents(this);
}

void Controller::Core::DeclareTasks() {
    for (const TaskDeclaration& d : kTaskDeclarations) {
        [[maybe_unused]] const TaskId id = tasks_.Declare({d.name, d.intervalMs, d.startsEnabled});
        // Each task's id is its number in the declarations.
        if (id != IdOf(d.task)) throw Failure("task table declared out of order");
    }
}

void Controller::Core::BindTasks() {
    static_assert(std::size(kTaskBodies) == kTaskDeclarations.size(), "a body for every task");
    for (const TaskBody& b : kTaskBodies)
        tasks_.SetBody(IdOf(b.task), [this, body = b.body] { RunHandler([&] { (this->*body)(); }); });
}

// The event is routed where it is raised, before any observer sees it.
void Controller::Core::Route(const Event& event) {
    for (const RouteEdge& route : kRoutes) {
        if (route.event != event.index()) continue;
        for (Task task : route.off)
            Disable(task);
        for (Task task : route.on)
            Enable(task);
        for (Task task : route.wake)
            tasks_.SetDormant(IdOf(task), false);
        if (route.to) (this->*route.to)(event);
    }
}

// How a notification of the connection becomes actions: each runs as a handler.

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

// The task bodies.

void Controller::Core::SeedWatchTick() {
    link_.LoginStep();
    link_.WatchDeadlines();
}

void Controller::Core::ReplyWatchTick() {
    link_.LoginResultChecks();
    monitor_.ServerInfoCheck();
    link_.WatchDeadlines();
}

void Controller::Core::PollerTick() {
    // A list whose bans' check never answered is judged with the set last read, no later than this, and
    // the vehicle scan reads its rows before the poll clears them.
    if (heldList_) {
        ReleaseHeldList();
        VehicleScanTick();
    }
    monitor_.PollerTick();
    if (!bansCheck_) return;
    // Asked once the requests are out: whatever was stored before them is in the answer.
    const std::uint64_t asked = ++bansAsked_;
    bansQuiet_ = std::make_shared<QuietAnswer>();
    bansCheck_(bansQuiet_, [this, asked] { RunHandler([&] { BansChecked(asked); }); });
}

void Controller::Core::BansChecked(std::uint64_t asked) {
    if (asked > bansAnswered_) bansAnswered_ = asked;
    if (bansAnswered_ == bansAsked_) ReleaseHeldList();
}

void Controller::Core::ReleaseHeldList() {
    if (!heldList_) return;
    const ev::PlayerListReceived list = std::move(*heldList_);
    heldList_.reset();
    // The connection ended meanwhile: its list is judged no more.
    if (!tasks_.IsEnabled(IdOf(Task::Poller))) return;
    enforcer_.OnPlayerList(list, NowMs());
    // The vehicle scan and the commander rule waited for it too.
    tasks_.SetDormant(IdOf(Task::QueueConsumer), false);
    WakeScan();
}

void Controller::Core::VehicleScanTick() {
    // A list whose bans' check is late (a registry busy or stalled) waits no longer than kBansWaitMs: it is
    // judged with the set last read, and a ban the check would have brought acts on the next list.
    if (heldList_ && NowMs() - heldAtMs_ >= kBansWaitMs) ReleaseHeldList();
    // The rows of a poll's list wait until the list is whole, its server information applied and the bans
    // of its poll known; the chunk that completes it, or the bans' answer, wakes the scan. A held list keeps
    // it ticking, to bound that wait.
    if (monitor_.ListUnderWay() || heldList_) {
        tasks_.SetDormant(IdOf(Task::VehicleScan), !heldList_);
        return;
    }
    stats_.StatsStep();
    enforcer_.VehicleScan();
    // The result of a tick depends only on the receive buffer, the game mode, the settings and the stats
    // state: once a search has found nothing and no capture is running, further ticks would do nothing
    // until one of them changes, and each change wakes the scan.
    if (stats_.State() != kStats && enforcer_.Settled()) tasks_.SetDormant(IdOf(Task::VehicleScan), true);
}

void Controller::Core::QueueConsumerTick() {
    // The lines of a poll's list wait until the list is whole, its server information applied and the bans
    // of its poll known.
    if (monitor_.ListUnderWay() || heldList_) {
        tasks_.SetDormant(IdOf(Task::QueueConsumer), true);
        return;
    }
    enforcer_.QueueConsumerTick();
}

void Controller::Core::AdvertRefreshTick() {
    ports_.view.NavigateAdvert(AdvertAddress(deployment_.serviceSite));
}

void Controller::Core::WatchRemoteListenerTick() {
    remote_.WatchRemoteListener();
    // With activate clear and the listener closed, ticks would do nothing until the settings change, and
    // each change wakes the watch.
    if (!settings_.activate && !ports_.services.remoteServer.IsOpen())
        tasks_.SetDormant(IdOf(Task::WatchRemoteListener), true);
}

// What the routes hand to the subsystems.

void Controller::Core::FreshConnection(const Event&) {
    monitor_.ResetReplies();
    // A list of the previous connection waits no more, and neither does the next poll's.
    heldList_.reset();
    bansAnswered_ = bansAsked_;
    bansQuiet_.reset();
    enforcer_.OnConnectionOpened();
}

void Controller::Core::EnforcerInfo(const Event& event) {
    enforcer_.OnServerInfo(std::get<ev::ServerInfoApplied>(event), NowMs());
}

void Controller::Core::EnforcerList(const Event& event) {
    const auto& list = std::get<ev::PlayerListReceived>(event);
    // The bans' check of its poll has not answered yet: the list waits for it, unless it is done and found
    // the set unchanged.
    if (bansAnswered_ != bansAsked_) {
        if (!bansQuiet_ || !bansQuiet_->Awaited()) {
            heldList_ = list;
            heldAtMs_ = NowMs();
            WakeScan();
            return;
        }
        bansAnswered_ = bansAsked_;
    }
    enforcer_.OnPlayerList(list, NowMs());
}

void Controller::Core::EnforcerPolicy(const Event&) {
    enforcer_.OnPolicyInForce();
}

void Controller::Core::PolicyChanged(const Event&) {
    Raise(PolicyOf(settings_));
}

// The subsystems' outputs.

void Controller::Core::ServerStateRead(std::string_view stateCode) {
    stats_.OnServerState(stateCode);
    WakeScan();
}

void Controller::Core::RunCheckAnswer(const std::function<void()>& answer) {
    RunHandler([&] {
        try {
            answer();
        } catch (...) {
            reconnection_.OnLost();
            throw;
        }
    });
}

}  // namespace vk
