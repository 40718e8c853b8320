/*
 * Admits password checks per client address and runs them through the hasher. The caller asks
 * Admit first and calls Check only when admitted; the answer arrives later in finish, which
 * updates the counts before it calls done, so done may start another check.
 */
#include "console/PasswordGate.h"

namespace vk {

PasswordGate::Admission PasswordGate::Admit(const std::string& client, bool spared) {
    if (spared) return Admission::Admitted;
    // One check at a time per address, so that the throttle counts every try before the next one starts.
    const auto under = verifying_.find(client);
    const bool busy = under != verifying_.end() && under->second > 0;
    if (busy || !throttle_.MayTry(client, nowMs_())) return Admission::Throttled;
    return Admission::Admitted;
}

void PasswordGate::Check(const std::string& client, const std::optional<std::string>& hash,
                         const std::string& password, std::string refusedReport,
                         std::function<void(bool)> done) {
    // A count and not a flag, since spared checks of one address may overlap.
    ++verifying_[client];
    std::weak_ptr<bool> alive = alive_;
    auto finish = [this, alive, client, refusedReport = std::move(refusedReport),
                   done = std::move(done)](bool ok) {
        // Tested before any member is touched.
        if (alive.expired()) return;
        if (--verifying_[client] <= 0) verifying_.erase(client);
        if (!ok && throttle_.Failed(client, nowMs_())) report_(refusedReport);
        done(ok);
    };
    if (hash) {
        hasher_.Verify(*hash, password, std::move(finish));
    } else {
        // The hash is thrown away and the answer is false whatever comes back.
        hasher_.Hash(password,
                     [finish = std::move(finish)](const std::optional<std::string>&) { finish(false); });
    }
}

}  // namespace vk
