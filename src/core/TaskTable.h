// The table of timed tasks: a mechanism that knows no task by name. Whoever binds a task declares it here
// with its name, interval and start state, and gets its id; the program's phase is the set of enabled tasks.
// The clock that drives the ticks is handed in: Qt timers in production, a virtual clock in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vk {

// A declared task, numbered from 0 in the order of declaration.
using TaskId = std::size_t;

// A source of periodic ticks, one timer per task. Start begins ticking with the first tick one interval
// later; Stop ends the ticks. Ticks never queue: a tick that falls due while a handler runs is delivered
// once, when the loop is free.
class TimerPort {
  public:
    virtual ~TimerPort() = default;
    virtual void SetTickHandler(std::function<void(TaskId)> onTick) = 0;
    virtual void Start(TaskId task, int intervalMs) = 0;
    virtual void Stop(TaskId task) = 0;
    // Milliseconds on a monotonic clock (its origin is the port's own), for whatever measures time
    // between two events: time-outs, intervals, how long ago something happened.
    virtual std::int64_t NowMs() const = 0;
};

struct TaskSpec {
    std::string name;
    int intervalMs = 0;
    bool startsEnabled = false;
};

class TaskTable {
  public:
    explicit TaskTable(TimerPort& timers);
    TaskTable(const TaskTable&) = delete;
    TaskTable& operator=(const TaskTable&) = delete;

    // Declares a task, stopped; Start puts it in its start state.
    TaskId Declare(TaskSpec spec);
    std::size_t Count() const { return state_.size(); }
    const TaskSpec& SpecOf(TaskId task) const { return state_.at(task).spec; }

    // The body a tick runs. Bodies are wrapped by the caller (the general error report).
    void SetBody(TaskId task, std::function<void()> body);
    // Puts every task in its start state.
    void Start();

    // Enabling a stopped task starts a fresh period; enabling an enabled one changes nothing.
    void Enable(TaskId task);
    // Stops the ticks; a tick already being handled runs to its end.
    void Disable(TaskId task);
    bool IsEnabled(TaskId task) const { return state_.at(task).enabled; }
    // Changes the interval of a task from its next start on.
    void SetInterval(TaskId task, int intervalMs) { state_.at(task).intervalMs = intervalMs; }

    // A task whose tick has nothing to do may be made dormant: its timer stops while it stays enabled, so
    // an idle tool costs nothing. Waking it brings its next tick within a millisecond (its work is waiting),
    // then its own period again. What the program does is unchanged.
    void SetDormant(TaskId task, bool dormant);
    bool IsDormant(TaskId task) const { return state_.at(task).dormant; }

    std::int64_t NowMs() const { return timers_.NowMs(); }

    // Delivered by the timer port.
    void Tick(TaskId task);

  private:
    struct State {
        TaskSpec spec;
        bool enabled = false;
        bool dormant = false;
        bool running = false;
        int intervalMs = 0;  // 0: the task's own interval
        bool woken = false;  // running on the short first period after a wake
        std::function<void()> body;
    };
    void Sync(TaskId task, bool waking = false);
    int IntervalOf(TaskId task) const;

    TimerPort& timers_;
    std::vector<State> state_;
};

// One task of the table, as the subsystem that owns it sees it: it can switch its own task and no other.
class TaskHandle {
  public:
    TaskHandle(TaskTable& table, TaskId id) : table_(&table), id_(id) {}
    void Enable() { table_->Enable(id_); }
    void Disable() { table_->Disable(id_); }
    bool IsEnabled() const { return table_->IsEnabled(id_); }
    void SetDormant(bool dormant) { table_->SetDormant(id_, dormant); }
    bool IsDormant() const { return table_->IsDormant(id_); }
    void SetInterval(int intervalMs) { table_->SetInterval(id_, intervalMs); }
    std::int64_t NowMs() const { return table_->NowMs(); }
    TaskId Id() const { return id_; }

  private:
    TaskTable* table_;
    TaskId id_;
};

}  // namespace vk
