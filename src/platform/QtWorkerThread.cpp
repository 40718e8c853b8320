/*
 * Runs a thread whose event loop executes the work sent to context_, an object living there:
 * Poster queues and returns, RunHere blocks until the work has run.
 */
#include "platform/QtWorkerThread.h"

#include <exception>

namespace vk {

std::function<void(std::function<void()>)> PosterTo(QObject* context) {
    return [context](std::function<void()> work) {
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
    };
}

QtWorkerThread::QtWorkerThread(const char* name) : context_(new QObject) {
    thread_.setObjectName(name);
    context_->moveToThread(&thread_);
    thread_.start();
}

QtWorkerThread::~QtWorkerThread() {
    thread_.quit();
    thread_.wait();
    // Only after wait, since no event can be running on context_ once its thread has ended.
    delete context_;
}

// Must not be called on thread_ itself, where the blocking call would deadlock.
void QtWorkerThread::RunHere(const std::function<void()>& work) {
    std::exception_ptr failed;
    QMetaObject::invokeMethod(
        context_,
        [&] {
            try {
                work();
            } catch (...) {
                failed = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failed) std::rethrow_exception(failed);
}

std::function<void(std::function<void()>)> QtWorkerThread::Poster() const {
    return PosterTo(context_);
}

}  // namespace vk
