/*
 * Each call queues a job on the pool, computes there and posts the callback to context_, so a
 * caller hears back only while that thread's event loop runs.
 */
#include "platform/QtPasswordHasher.h"

#include <QMetaObject>

namespace vk {

QtPasswordHasher::QtPasswordHasher() {
    // Each check takes tens of megabytes: two at a time at most.
    pool_.setMaxThreadCount(2);
}

QtPasswordHasher::~QtPasswordHasher() {
    // Jobs reach context_ through this, so those still queued must finish too before the members
    // go.
    pool_.waitForDone();
}

void QtPasswordHasher::Hash(std::string password, std::function<void(std::optional<std::string>)> done) {
    pool_.start([this, password = std::move(password), done = std::move(done)]() mutable {
        auto hash = HashPassword(password);
        password.assign(password.size(), '\0');
        // Queued even though done could be called here: it then runs on context_'s thread, not the
        // worker's.
        QMetaObject::invokeMethod(
            &context_, [done = std::move(done), hash = std::move(hash)] { done(hash); },
            Qt::QueuedConnection);
    });
}

void QtPasswordHasher::Verify(std::string hash, std::string password, std::function<void(bool)> done) {
    // The job is mutable so that it can overwrite its own password and move done onward.
    pool_.start(
        [this, hash = std::move(hash), password = std::move(password), done = std::move(done)]() mutable {
            const bool ok = VerifyPassword(hash, password);
            password.assign(password.size(), '\0');
            QMetaObject::invokeMethod(
                &context_, [done = std::move(done), ok] { done(ok); }, Qt::QueuedConnection);
        });
}

}  // namespace vk
