// The account side of the console's password gate, put together from the slow-down, the device cookies,
// the share of checks and the failed-login episodes: when a check of an account may run, whether it gets
// a place, and what its end counts. A browser whose device cookie spares it skips the account's
// slow-down and takes its place from the share kept for known browsers; its failures count against its
// cookie instead. Free of Qt; every call takes the time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/DeviceCookie.h"
#include "console/LoginThrottle.h"

namespace vk {

class LoginAdmission {
  public:
    struct Ticket {
        LoginBucket bucket;
        std::string client;
        std::string cookie;  // the sparing device cookie, when the browser is known
        bool spared = false;
        enum class State { Waiting, Running, Done } state = State::Waiting;
        std::int64_t startMs = 0;  // when the check may start
    };
    struct Admission {
        bool queued = false;  // false: 429, come back after retryAfterMs
        Ticket ticket;
        std::int64_t retryAfterMs = 0;
    };

    explicit LoginAdmission(DeviceCookies cookies) : cookies_(std::move(cookies)) {}

    // One more check of bucket (the name when it has an account, none for an unknown name) from client,
    // with the request's cookies (name -> value). fromSession: the check of a logged-in session (a
    // password change), which counts as a known browser.
    Admission Admit(const LoginBucket& bucket, const std::string& client,
                    const std::map<std::string, std::string>& requestCookies, bool fromSession,
                    std::int64_t nowMs, std::int64_t unixSeconds);
    // At the ticket's start: a place for the check, or false (503; the ticket is then done).
    bool Start(Ticket& ticket);
    // How a started check ended: the password (or the code) was wrong; it and the code were right; or the
    // password was right and a code is still wanted (neither a failure nor a success of the account).
    enum class End { Failed, Passed, CodeWanted };
    // The end of a started check; a failure joins its account's episode.
    void Finished(Ticket& ticket, End end, std::int64_t nowMs);
    void Finished(Ticket& ticket, bool failed, std::int64_t nowMs) {
        Finished(ticket, failed ? End::Failed : End::Passed, nowMs);
    }
    // A ticket given up (its client left); nothing for one that is done.
    void Dropped(Ticket& ticket);

    // The Set-Cookie value of a new device cookie for a browser that has just logged in to account.
    std::string IssueCookie(const std::string& account, std::int64_t unixSeconds, bool secure,
                            const std::function<std::string(std::size_t)>& random) const;

    // The failed-login episodes that ended by nowMs (each once); forgets what has aged out.
    std::vector<FailedLoginEpisode> EndedEpisodes(std::int64_t nowMs);
    // Every open episode (at shutdown).
    std::vector<FailedLoginEpisode> EndAllEpisodes() { return episodes_.EndAll(); }
    int ChecksRunning() const { return shares_.InUse(); }
    bool AnyEpisode() const { return episodes_.Any(); }

  private:
    DeviceCookies cookies_;
    AccountSlowdown slowdown_;
    CheckShares shares_;
    FailedLoginEpisodes episodes_;
};

}  // namespace vk
