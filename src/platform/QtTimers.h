// The task table's clock in production: one Qt timer per task, made when the task first starts. Qt delivers
// a timer's tick once when the event loop is free and never queues missed ticks.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

#include "core/TaskTable.h"

namespace vk {

class QtTimers : public QObject, public TimerPort {
    Q_OBJECT
  public:
    explicit QtTimers(QObject* parent = nullptr);
    void SetTickHandler(std::function<void(TaskId)> onTick) override { onTick_ = std::move(onTick); }
    void Start(TaskId task, int intervalMs) override;
    void Stop(TaskId task) override;
    std::int64_t NowMs() const override { return elapsed_.elapsed(); }

  private:
    QTimer& TimerOf(TaskId task);

    std::vector<QTimer*> timers_;
    std::function<void(TaskId)> onTick_;
    QElapsedTimer elapsed_;
};

}  // namespace vk
