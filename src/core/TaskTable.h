// The fixed table of timed tasks. The program's phase is the set of enabled tasks. The clock that drives
// the ticks is handed in: Qt timers in production, a virtual clock in tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace vk {

enum class Task {
    SeedWatch,
    ReplyWatch,
    Poller,
    VehicleScan,
    Announcer,
    StatsNotifyDelay,
    ConnectDelay,
    QueueConsumer,
    AdvertRefresh,
    WatchRemoteListener,
    // Beyond the ten tasks of the windows: the unattended tool's next connection attempt after a loss.
    Reconnect,
};
constexpr int kTaskCount = 11;

struct TaskSpec {
    Task task;
    std::string_view name;
    int intervalMs;
    bool startsEnabled;
};

const std::array<TaskSpec, kTaskCount>& TaskSpecs();
const TaskSpec& SpecOf(Task task);

// A source of periodic ticks, one timer per task. Start begins ticking with the first tick one interval
// later; Stop ends the ticks. Ticks never queue: a tick that falls due while a handler runs is delivered
// once, when the loop is free.
class TimerPort {
  public:
    virtual ~TimerPort() = default;
    virtual void SetTickHandler(std::function<void(Task)> onTick) = 0;
    virtual void Start(Task task, int intervalMs) = 0;
    virtual void Stop(Task task) = 0;
    // Milliseconds on a monotonic clock (its origin is the port's own), for whatever measures time
    // between two events: time-outs, intervals, how long ago something happened.
    virtual std::int64_t NowMs() const = 0;
};

class TaskTable {
  public:
    explicit TaskTable(TimerPort& timers);
    TaskTable(const TaskTable&) = delete;
    TaskTable& operator=(const TaskTable&) = delete;

    // The body a tick runs. Bodies are wrapped by the caller (the general error report).
    void SetBody(Task task, std::function<void()> body);
    // Puts every task in its start state.
    void Start();

    // Enabling a stopped task starts a fresh period; enabling an enabled one changes nothing.
    void Enable(Task task);
    // Stops the ticks; a tick already being handled runs to its end.
    void Disable(Task task);
    bool IsEnabled(Task task) const { return state_[Index(task)].enabled; }
    // Changes the interval of a task from its next start on.
    void SetInterval(Task task, int intervalMs) { state_[Index(task)].intervalMs = intervalMs; }

    // A task whose tick has nothing to do may be made dormant: its timer stops while it stays enabled, so
    // an idle tool costs nothing. Waking it brings its next tick within a millisecond (its work is waiting),
    // then its own period again. What the program does is unchanged.
    void SetDormant(Task task, bool dormant);
    bool IsDormant(Task task) const { return state_[Index(task)].dormant; }

    // Delivered by the timer port.
    void Tick(Task task);

  private:
    struct State {
        bool enabled = false;
        bool dormant = false;
        bool running = false;
        int intervalMs = 0;  // 0: the task's own interval
        bool woken = false;  // running on the short first period after a wake
        std::function<void()> body;
    };
    static std::size_t Index(Task task) { return static_cast<std::size_t>(task); }
    void Sync(Task task, bool waking = false);
    int IntervalOf(Task task) const;

    TimerPort& timers_;
    std::array<State, kTaskCount> state_{};
};

}  // namespace vk
