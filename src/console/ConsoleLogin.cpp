// The console's session handlers: login, logout, the password change (both through the password gate),
// what a session is, and its event streams.
#include "console/Console.h"
#include "console/JsonBody.h"
#include "console/SecondFactor.h"

namespace vk {
namespace {

// Login adds this to its refusal while there are no accounts at all, when no password could
// succeed.
constexpr const char* kNoAccountHint =
    "No console account exists yet: add one on the server with "
    "veltrask-headless --console-user NAME --role admin";

}  // namespace

// The common path of Login and ChangePassword to a password check. admission_ decides first, then
// gate_ for the client's address; the check itself waits for the ticket's start time. done runs
// only when a check was made, and it has to finish the ticket with FinishCheck; the refusals on
// the way are answered here.
void Console::ThroughGate(ApiCall& call, GateCall g,
                          std::function<void(bool, LoginAdmission::Ticket&)> done) {
    std::map<std::string, std::string> cookies;
    const auto cookieHeader = call.request.Header("cookie");
    // Only the device cookie named for this bucket is handed on. Without a bucket, as for an
    // unknown name, none is.
    if (g.bucket && cookieHeader) {
        const std::string name = DeviceCookies::CookieName(*g.bucket);
        if (auto value = http::CookieValue(*cookieHeader, name)) cookies[name] = *value;
    }
    const std::int64_t now = tasks_.NowMs();
    const auto admitted = admission_.Admit(g.bucket, call.client, cookies, g.fromSession, now, WallSeconds());
    if (!admitted.queued) {
        // Rounded up, so that a client obeying the header does not come back too early: 1500 ms
        // gives 2 seconds.
        const std::int64_t seconds = (admitted.retryAfterMs + 999) / 1000;
        return call.Reply(http::ErrorResponse(429, "too many failed logins with this name: try again later")
                              .With("Retry-After", std::to_string(seconds)));
    }
    // Shared, because the delayed task and the check's callback both need this ticket after the
    // function has returned.
    auto ticket = std::make_shared<LoginAdmission::Ticket>(admitted.ticket);
    if (gate_.Admit(call.client, ticket->spared) == PasswordGate::Admission::Throttled) {
        // No password will be checked for this ticket, so it is handed back before answering.
        admission_.Dropped(*ticket);
        return call.Reply(http::ErrorResponse(
            429, "too many failed password checks from this address: try again in a minute"));
    }
    // The responder and the client are copied out of call, which is a reference and may be gone by
    // the time the turn comes.
    AtTurn(ticket->startMs, [this, responder = call.responder, client = call.client, g = std::move(g), ticket,
                             done = std::move(done)] {
        // A client that hung up while it waited costs no password check.
        if (!responder->IsOpen()) return admission_.Dropped(*ticket);
        if (!admission_.Start(*ticket))
            return responder->Respond(
                http::ErrorResponse(503, "too many password checks at once: try again in a moment"));
        gate_.Check(client, g.hash, g.password, g.refusedReport,
                    [ticket, done](bool ok) { done(ok, *ticket); });
    });
}

// Ends a successful login: opens the session, records it in the audit, and answers with the
// session token in a cookie and the csrf value in the body. knownBrowser says whether the login
// was spared by a device cookie, in which case no new one is due.
void Console::OpenSession(const std::shared_ptr<http::Responder>& responder, const http::Request& request,
                          const std::string& user, const std::string& client, const LoginDecision& decision,
                          bool knownBrowser) {
    const auto browser = request.Header("user-agent");
    const bool enrolOnly = decision.step == LoginStep::EnrolOnlySession;
    // Role and epoch come from the decision taken after the password check, not from the accounts
    // Login read before the wait. enrolOnly is kept in the session too, so SessionInfo can repeat
    // it later.
    const Session& s = sessions_.Open(
        user, tasks_.NowMs(), {client, browser.value_or(""), decision.role, decision.epoch, enrolOnly});
    backend_.Audit({"console_login", user, client});
    nlohmann::json body = {{"user", user}, {"role", std::string(NameOf(decision.role))}, {"csrf", s.csrf}};
    if (enrolOnly) body["enrol_required"] = true;
    http::Response r = JsonAnswer(200, body);
    r.With("Set-Cookie", std::string(kCookie) + "=" + s.token + guard_.CookieAttributes());
    // A browser that has logged in is known from now on: its logins to this account skip its slow-down.
    // Its device cookie comes with the session's first look at itself, so that the login's answer sets
    // one cookie only.
    sessions_.Find(s.token, tasks_.NowMs(), false)->deviceCookieDue = !knownBrowser;
    r.authenticated = true;
    responder->Respond(r);
}

// Checks the password through the gate and then lets DecideAfterPassword choose between a session,
// a request for the code and a refusal. An unknown name takes the same path without a hash or a
// bucket, and gets the same answer as a wrong password.
void Console::Login(ApiCall& call) {
    const auto body = JsonBody(call.request);
    const auto user = StringMember(body, "user");
    const auto password = StringMember(body, "password");
    const auto code = StringMember(body, "code");
    if (!user || !password)
        return call.Reply(http::ErrorResponse(400, "a login is {\"user\":..., \"password\":...}"));
    const auto accounts = accounts_.Read();
    const auto it = accounts.find(*user);
    // An entry whose name is not a valid account name counts as unknown. It therefore gets no
    // bucket, from which ThroughGate builds a cookie name.
    const bool known = it != accounts.end() && IsValidAccountName(*user);
    const bool anyAccount = !accounts.empty();
    const std::string& client = call.client;
    // The hash is copied out of accounts, a local that is gone when the check runs.
    GateCall g{known ? LoginBucket(*user) : std::nullopt,
               known ? std::optional(it->second.hash) : std::nullopt, *password, false,
               "console: " + std::to_string(LoginAttemptLimit::kFailures) + " failed logins from " + client +
                   " within a minute; its logins are refused until it has tried none for a minute"};
    // The password is checked first, always: a wrong one answers alike for every account, with a second
    // factor or without, and for a name that has none.
    ThroughGate(call, std::move(g),
                [this, responder = call.responder, request = call.request, client, user = *user, code, known,
                 anyAccount](bool ok, LoginAdmission::Ticket& ticket) {
                    // Each way through this callback finishes the ticket exactly once, before the
                    // answer is sent.
                    if (ok && known) {
                        // Gets the account file itself rather than the accounts read at the start,
                        // since the login may have waited and the account may have changed
                        // meanwhile.
                        const auto d = DecideAfterPassword(AccountFile(setup_.accountFile), user, code,
                                                           WallSeconds(), setup_.require2fa);
                        // The password was right and the code is still to come, so this ends as
                        // CodeWanted and not as a failure. The client then sends the whole login
                        // again, user and password included, with the code.
                        if (d.step == LoginStep::CodeWanted) {
                            FinishCheck(ticket, LoginAdmission::End::CodeWanted);
                            return responder->Respond(JsonAnswer(401, {{"second_factor", "totp"}}));
                        }
                        if (d.step == LoginStep::Session || d.step == LoginStep::EnrolOnlySession) {
                            FinishCheck(ticket, LoginAdmission::End::Passed);
                            // The use of a recovery code is recorded before the console_login
                            // entry that OpenSession writes.
                            if (d.verdict == CodeVerdict::RecoveryCodeUsed)
                                backend_.Audit({"console_2fa_recovery_used", user, client});
                            return OpenSession(responder, request, user, client, d, ticket.spared);
                        }
                        // Without a code, the remaining decisions fall through to the general
                        // refusal below.
                        if (code) {
                            // A right password with a wrong, spent or replayed code: a failure of the
                            // account.
                            FinishCheck(ticket, LoginAdmission::End::Failed);
                            return responder->Respond(JsonAnswer(
                                401, {{"error", "wrong or already used code"}, {"second_factor", "totp"}}));
                        }
                    }
                    FinishCheck(ticket, LoginAdmission::End::Failed);
                    nlohmann::json answer = {{"error", "wrong user name or password"}};
                    if (!anyAccount) answer["hint"] = kNoAccountHint;
                    responder->Respond(JsonAnswer(401, answer));
                });
}

void Console::Logout(ApiCall& call) {
    // Copied, because the token is still needed to find the streams after the session has ended.
    const std::string token = call.session->token;
    sessions_.End(token);
    // Matches by token, so the same user's streams in other sessions stay open.
    streams_.EndWhere([&token](const std::string& t) { return t == token; });
    // Max-Age=0 makes the browser drop the cookie. The attributes are the same as at login,
    // because a browser replaces a cookie only when name, path and domain agree.
    call.Reply(JsonAnswer(200, nlohmann::json::object())
                   .With("Set-Cookie", std::string(kCookie) + "=; Max-Age=0" + guard_.CookieAttributes()));
}

// Tells the page who is logged in, and delivers the device cookie that OpenSession left due. The
// second factor is looked up in the accounts as they are now; a user no longer among them shows as
// having none.
void Console::SessionInfo(ApiCall& call) {
    const auto accounts = accounts_.Read();
    const auto it = accounts.find(call.session->user);
    nlohmann::json body = {{"user", call.session->user},
                           {"role", std::string(NameOf(call.role))},
                           {"csrf", call.session->csrf},
                           {"second_factor", it != accounts.end() && it->second.totp.on}};
    if (call.session->origin.enrolOnly) body["enrol_required"] = true;
    http::Response r = JsonAnswer(200, body);
    if (call.session->deviceCookieDue) {
        // Cleared as the cookie goes out, so that later calls in this session do not issue
        // another.
        call.session->deviceCookieDue = false;
        // Without a public_url the cookie goes out without Secure, as the console is then reached
        // over plain http.
        const bool secure = setup_.publicUrl && setup_.publicUrl->scheme == "https";
        r.With("Set-Cookie",
               admission_.IssueCookie(call.session->user, WallSeconds(), secure, setup_.random));
    }
    call.Reply(r);
}

void Console::Events(ApiCall& call) {
    streams_.Open(call.request, call.session->token, call.role, call.responder);
    // Open may have refused the stream, and Count drops the closed ones, so the heartbeat is not
    // switched on when nobody is listening.
    if (streams_.Count() > 0) tasks_.Enable(heartbeat_);
}

// Runs in two waits: the old password is checked through the gate, then the new one is hashed. The
// account file is changed after both, and the user's other sessions are ended last.
void Console::ChangePassword(ApiCall& call) {
    const auto body = JsonBody(call.request);
    const auto oldPassword = StringMember(body, "old");
    const auto newPassword = StringMember(body, "new");
    if (!oldPassword || !newPassword)
        return call.Reply(http::ErrorResponse(400, "a password change is {\"old\":..., \"new\":...}"));
    // Tested before the gate, so an unusable new password takes no ticket and no check.
    if (newPassword->size() < kMinPasswordLength || newPassword->size() > 1024)
        return call.Reply(JsonAnswer(422, {{"errors", {{"new", "a password has 12 to 1024 characters"}}}}));
    const auto accounts = accounts_.Read();
    const auto it = accounts.find(call.session->user);
    // The account can have been removed while its session was still open.
    if (it == accounts.end()) return call.Reply(http::ErrorResponse(401, "log in first"));
    const std::string& client = call.client;
    const std::string user = call.session->user;
    const std::string token = call.session->token;
    // A stolen session is no way round the account's slow-down: the check counts as a stranger's.
    GateCall g{user, it->second.hash, *oldPassword, false,
               "console: " + std::to_string(LoginAttemptLimit::kFailures) + " failed password checks from " +
                   client + " within a minute"};
    ThroughGate(
        call, std::move(g),
        [this, responder = call.responder, user, token, newPassword = *newPassword](
            bool ok, LoginAdmission::Ticket& ticket) {
            // The ticket records the old password's result alone; a later failure to hash or save
            // does not count against the account.
            FinishCheck(ticket, ok ? LoginAdmission::End::Passed : LoginAdmission::End::Failed);
            if (!ok) {
                responder->Respond(
                    JsonAnswer(403, {{"errors", {{"old", "this is not the current password"}}}}));
                return;
            }
            // The hash comes back later, when the console may be gone. alive_ goes with it, so the
            // expired() test has to stand before anything that uses this.
            std::weak_ptr<bool> alive = alive_;
            gate_.Hasher().Hash(
                newPassword, [this, alive, responder, user, token](const std::optional<std::string>& hash) {
                    if (alive.expired()) return;
                    bool found = false;
                    try {
                        // The account is looked up again in the file's current contents, as it may
                        // have been removed during the hashing. Only its hash is replaced, so
                        // other changes made meanwhile are kept. The lambda returns whether it
                        // changed anything.
                        AccountFile(setup_.accountFile).Update([&](std::map<std::string, Account>& current) {
                            const auto account = current.find(user);
                            found = hash && account != current.end();
                            if (found) account->second.hash = *hash;
                            return found;
                        });
                    } catch (const std::exception& e) {
                        backend_.Report(std::string("console: ") + e.what());
                        responder->Respond(http::ErrorResponse(500, "the password could not be saved"));
                        return;
                    }
                    // Covers both a hash that could not be made and an account that has
                    // disappeared.
                    if (!found) {
                        responder->Respond(http::ErrorResponse(500, "the password could not be changed"));
                        return;
                    }
                    // The other sessions of the account end with its old password.
                    sessions_.EndUser(user, token);
                    responder->Respond(JsonAnswer(200, nlohmann::json::object()));
                });
        });
}

}  // namespace vk
