// A thread with an event loop of its own for an HTTP listener and its handler, so that nothing a client
// sends ever holds up the controller's thread: what is made on it is made and destroyed there (RunHere),
// and work reaches it, or the thread that made it, as posted calls.
#pragma once

#include <QObject>
#include <QThread>
#include <functional>

namespace vk {

class QtWorkerThread {
  public:
    explicit QtWorkerThread(const char* name);
    // Quits its loop and waits for it; whatever was made on it must have been destroyed there before.
    ~QtWorkerThread();
    QtWorkerThread(const QtWorkerThread&) = delete;
    QtWorkerThread& operator=(const QtWorkerThread&) = delete;

    // Runs work on the thread and waits for it; what it throws is thrown here.
    void RunHere(const std::function<void()>& work);
    // Posts work to the thread's loop (dropped once the thread is gone).
    std::function<void(std::function<void()>)> Poster() const;

  private:
    QThread thread_;
    QObject* context_;  // lives on thread_
};

// Posts work to the loop of the thread that context lives on.
std::function<void(std::function<void()>)> PosterTo(QObject* context);

}  // namespace vk
