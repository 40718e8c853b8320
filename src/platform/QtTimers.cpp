/*
 * Maps task ids to Qt timers made on demand and forwards each tick to the handler.
 */
#include "platform/QtTimers.h"

namespace vk {

QtTimers::QtTimers(QObject* parent) : QObject(parent) {
    elapsed_.start();
}

QTimer& QtTimers::TimerOf(TaskId task) {
    // The id is the index, so asking first for task 3 creates timers 0 to 3.
    while (timers_.size() <= task) {
        auto* timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        const TaskId id = timers_.size();
        connect(timer, &QTimer::timeout, this, [this, id] {
            if (onTick_) onTick_(id);
        });
        timers_.push_back(timer);
    }
    return *timers_[task];
}

void QtTimers::Start(TaskId task, int intervalMs) {
    TimerOf(task).start(intervalMs);
}

void QtTimers::Stop(TaskId task) {
    TimerOf(task).stop();
}

}  // namespace vk
