// The console's password hashing off the event loop: each hash or check runs on a worker thread of its own
// pool, and its result is handed back on the event loop. A result that arrives after the hasher is gone is
// dropped (the destructor waits for the work under way).
#pragma once

#include <QObject>
#include <QThreadPool>

#include "console/Passwords.h"

namespace vk {

class QtPasswordHasher : public PasswordHasher {
  public:
    QtPasswordHasher();
    ~QtPasswordHasher() override;

    void Hash(std::string password, std::function<void(std::optional<std::string>)> done) override;
    void Verify(std::string hash, std::string password, std::function<void(bool)> done) override;

  private:
    QObject context_;  // lives on the event loop's thread; results are delivered to it
    QThreadPool pool_;
};

}  // namespace vk
