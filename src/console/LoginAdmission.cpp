/*
 * Decides when a password check may run and what its end counts. A ticket goes from Waiting
 * through Running to Done: Admit sets its start time, Start takes a place for it, and Finished or
 * Dropped gives back what it holds. An admitted ticket that is not spared holds an under-way count
 * in the slow-down from Admit on, so it must reach one of these ends, or later checks of the
 * account go on waiting behind it.
 */
#include "console/LoginAdmission.h"

namespace vk {

LoginAdmission::Admission LoginAdmission::Admit(const LoginBucket& bucket, const std::string& client,
                                                const std::map<std::string, std::string>& requestCookies,
                                                bool fromSession, std::int64_t nowMs,
                                                std::int64_t unixSeconds) {
    Admission a;
    a.ticket.bucket = bucket;
    a.ticket.client = client;
    if (bucket) {
        const auto cookie = requestCookies.find(DeviceCookies::CookieName(*bucket));
        if (cookie != requestCookies.end() && cookies_.Spares(*bucket, cookie->second, unixSeconds, nowMs))
            a.ticket.cookie = cookie->second;
    }
    a.ticket.spared = fromSession || !a.ticket.cookie.empty();
    if (a.ticket.spared) {
        a.queued = true;
        a.ticket.startMs = nowMs;
        return a;
    }
    const auto turn = slowdown_.Admit(bucket, nowMs);
    a.queued = turn.admitted;
    a.ticket.startMs = turn.startMs;
    // A refused ticket was not counted as under way, so it must not go on to Start or Dropped:
    // they could take back another check's count.
    if (!turn.admitted) a.retryAfterMs = turn.startMs - nowMs;
    return a;
}

bool LoginAdmission::Start(Ticket& ticket) {
    if (ticket.state != Ticket::State::Waiting) return ticket.state == Ticket::State::Running;
    if (shares_.Take(ticket.spared)) {
        ticket.state = Ticket::State::Running;
        return true;
    }
    // The state is still Waiting here, so Dropped takes back the under-way count without giving
    // back a place.
    Dropped(ticket);
    return false;
}

void LoginAdmission::Finished(Ticket& ticket, End end, std::int64_t nowMs) {
    if (ticket.state != Ticket::State::Running) return;
    ticket.state = Ticket::State::Done;
    shares_.Give(ticket.spared);
    if (end == End::CodeWanted) {
        // Abandoned lowers the under-way count but keeps the earlier failures, which a pass would
        // clear.
        if (!ticket.spared) slowdown_.Abandoned(ticket.bucket);
        return;
    }
    const bool failed = end == End::Failed;
    if (ticket.spared) {
        // A failure from a session without a cookie counts only in the episode below.
        if (failed && !ticket.cookie.empty()) cookies_.Failed(ticket.cookie, nowMs);
    } else {
        slowdown_.Finished(ticket.bucket, failed, nowMs);
    }
    if (failed) episodes_.Failed(ticket.bucket, ticket.client, nowMs);
}

void LoginAdmission::Dropped(Ticket& ticket) {
    if (ticket.state == Ticket::State::Done) return;
    if (ticket.state == Ticket::State::Running) shares_.Give(ticket.spared);
    ticket.state = Ticket::State::Done;
    if (!ticket.spared) slowdown_.Abandoned(ticket.bucket);
}

std::string LoginAdmission::IssueCookie(const std::string& account, std::int64_t unixSeconds, bool secure,
                                        const std::function<std::string(std::size_t)>& random) const {
    return DeviceCookies::SetCookieHeader(account, cookies_.Issue(account, unixSeconds, random), secure);
}

std::vector<FailedLoginEpisode> LoginAdmission::EndedEpisodes(std::int64_t nowMs) {
    slowdown_.Forget(nowMs);
    cookies_.Forget(nowMs);
    return episodes_.Ended(nowMs);
}

}  // namespace vk
