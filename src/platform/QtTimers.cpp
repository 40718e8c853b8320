#include "platform/QtTimers.h"

namespace vk {

QtTimers::QtTimers(QObject* parent) : QObject(parent) {
    elapsed_.start();
    for (std::size_t i = 0; i < timers_.size(); ++i) {
        auto* timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        const Task task = static_cast<Task>(i);
        connect(timer, &QTimer::timeout, this, [this, task] {
            if (onTick_) onTick_(task);
        });
        timers_[i] = timer;
    }
}

void QtTimers::Start(Task task, int intervalMs) {
    timers_[static_cast<std::size_t>(task)]->start(intervalMs);
}

void QtTimers::Stop(Task task) {
    timers_[static_cast<std::size_t>(task)]->stop();
}

}  // namespace vk
