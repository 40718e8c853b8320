// The task table's clock in production: one Qt timer per task. Qt delivers a timer's tick once when the
// event loop is free and never queues missed ticks.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <functional>

#include "core/TaskTable.h"

namespace vk {

class QtTimers : public QObject, public TimerPort {
    Q_OBJECT
  public:
    explicit QtTimers(QObject* parent = nullptr);
    void SetTickHandler(std::function<void(Task)> onTick) override { onTick_ = std::move(onTick); }
    void Start(Task task, int intervalMs) override;
    void Stop(Task task) override;
    std::int64_t NowMs() const override { return elapsed_.elapsed(); }

  private:
    std::array<QTimer*, kTaskCount> timers_{};
    std::function<void(Task)> onTick_;
    QElapsedTimer elapsed_;
};

}  // namespace vk
