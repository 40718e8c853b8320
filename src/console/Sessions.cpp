/*
 * Keeps logins in a map keyed by token. Open adds an entry, and requests reach it again through
 * Find, which also moves its idle clock. Expiry is judged lazily: Find, both Purge forms and List
 * erase what has run out, so TokenOf and ListJson, built on List, see live sessions alone.
 * Pointers and references handed out point into the map and last until their entry is erased.
 */
#include "console/Sessions.h"

#include <algorithm>

namespace vk {

bool AccountHolds(const Session& session, const std::map<std::string, Account>& accounts) {
    const auto it = accounts.find(session.user);
    // With a login at epoch 3, an account raised to 4 fails the test (4 <= 3); a promotion keeps
    // the session.
    return it != accounts.end() && it->second.role >= session.origin.role &&
           it->second.sessionEpoch <= session.origin.epoch;
}

const Session& SessionTable::Open(const std::string& user, std::int64_t nowMs, SessionOrigin origin) {
    Session s;
    // The token is the map's key: a duplicate would overwrite another login's session.
    do {
        s.token = random_(32);
    } while (sessions_.count(s.token));
    s.csrf = random_(32);
    s.id = random_(16);
    s.serial = ++serial_;
    if (origin.browser.size() > kMaxBrowserLength) origin.browser.resize(kMaxBrowserLength);
    s.origin = std::move(origin);
    s.user = user;
    s.createdMs = nowMs;
    s.lastSeenMs = nowMs;
    // The key is copied from s.token before the move assignment empties s.
    return sessions_[s.token] = std::move(s);
}

bool SessionTable::Expired(const Session& s, std::int64_t nowMs) const {
    // Both limits are inclusive: a session idle for exactly 1,800,000 ms has expired.
    return nowMs - s.lastSeenMs >= kIdleMs || nowMs - s.createdMs >= kMaxMs;
}

Session* SessionTable::Find(const std::string& token, std::int64_t nowMs, bool touch) {
    const auto it = sessions_.find(token);
    if (it == sessions_.end()) return nullptr;
    if (Expired(it->second, nowMs)) {
        sessions_.erase(it);
        return nullptr;
    }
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

void SessionTable::Purge(std::int64_t nowMs, const std::map<std::string, Account>& accounts) {
    std::erase_if(sessions_, [&](const auto& entry) {
        return Expired(entry.second, nowMs) || !AccountHolds(entry.second, accounts);
    });
}

std::vector<const Session*> SessionTable::List(const std::string* user, std::int64_t nowMs) {
    std::erase_if(sessions_, [&](const auto& entry) { return Expired(entry.second, nowMs); });
    std::vector<const Session*> list;
    for (const auto& [token, s] : sessions_)
        if (user == nullptr || s.user == *user) list.push_back(&s);
    // The map runs in token order; serials are unique, so logins within one millisecond still
    // sort.
    std::sort(list.begin(), list.end(),
              [](const Session* a, const Session* b) { return a->serial > b->serial; });
    return list;
}

std::string SessionTable::TokenOf(const std::string& id, std::int64_t nowMs) {
    for (const Session* s : List(nullptr, nowMs))
        if (!id.empty() && s->id == id) return s->token;
    return {};
}

nlohmann::json SessionTable::ListJson(const std::string* user, const std::string& current, std::int64_t nowMs,
                                      std::int64_t unixNowMs) {
    nlohmann::json rows = nlohmann::json::array();
    for (const Session* s : List(user, nowMs)) {
        // Ages come from the nowMs clock and are taken off the wall clock: created at 20,000 with
        // nowMs 50,000 gives unixNowMs - 30,000.
        rows.push_back({{"id", s->id},
                        {"user", s->user},
                        {"started", unixNowMs - (nowMs - s->createdMs)},
                        {"last_active", unixNowMs - (nowMs - s->lastSeenMs)},
                        {"address", s->origin.address},
                        {"browser", s->origin.browser},
                        {"current", s->token == current}});
    }
    return {{"sessions", rows}};
}

}  // namespace vk
