/*
 * Keeps the live sessions in a map keyed by token, with the current time passed in by the caller.
 * An expired session stays in the map, and in Count, until Find meets it or Purge runs.
 */
#include "console/Sessions.h"

namespace vk {

const Session& SessionTable::Open(const std::string& user, std::int64_t nowMs) {
    Session s;
    do {
        s.token = random_(32);
    } while (sessions_.count(s.token));
    s.csrf = random_(32);
    s.user = user;
    s.createdMs = nowMs;
    s.lastSeenMs = nowMs;
    // std::move is only a cast, so s.token is still whole when it is copied as the key. The
    // returned reference holds until that session is erased.
    return sessions_[s.token] = std::move(s);
}

bool SessionTable::Expired(const Session& s, std::int64_t nowMs) const {
    return nowMs - s.lastSeenMs >= kIdleMs || nowMs - s.createdMs >= kMaxMs;
}

Session* SessionTable::Find(const std::string& token, std::int64_t nowMs, bool touch) {
    const auto it = sessions_.find(token);
    if (it == sessions_.end()) return nullptr;
    if (Expired(it->second, nowMs)) {
        sessions_.erase(it);
        return nullptr;
    }
    // Activity extends only the idle limit; kMaxMs still counts from createdMs.
    if (touch) it->second.lastSeenMs = nowMs;
    return &it->second;
}

void SessionTable::EndUser(const std::string& user, const std::string& keep) {
    std::erase_if(sessions_,
                  [&](const auto& entry) { return entry.second.user == user && entry.first != keep; });
}

void SessionTable::Purge(std::int64_t nowMs, const std::function<bool(const std::string&)>& stillExists) {
    std::erase_if(sessions_, [&](const auto& entry) {
        return Expired(entry.second, nowMs) || !stillExists(entry.second.user);
    });
}

}  // namespace vk
