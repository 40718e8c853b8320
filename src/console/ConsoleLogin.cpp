// The console's session handlers: login, logout, the password change (both through the password gate),
// what a session is, and its event streams.
#include "console/Console.h"
#include "console/JsonBody.h"

namespace vk {
namespace {

constexpr const char* kNoAccountHint =
    "No console account exists yet: add one on the server with "
    "veltrask-headless --console-user NAME --role admin";

}  // namespace

void Console::Login(ApiCall& call) {
    const auto body = JsonBody(call.request);
    const auto user = StringMember(body, "user");
    const auto password = StringMember(body, "password");
    if (!user || !password)
        return call.Reply(http::ErrorResponse(400, "a login is {\"user\":..., \"password\":...}"));
    const std::string& client = call.client;
    switch (gate_.Admit(client)) {
        case PasswordGate::Admission::Throttled:
            return call.Reply(
                http::ErrorResponse(429, "too many failed logins from this address: try again in a minute"));
        case PasswordGate::Admission::Busy:
            return call.Reply(http::ErrorResponse(503, "too many logins at once: try again in a moment"));
        case PasswordGate::Admission::Admitted:
            break;
    }
    const auto accounts = accounts_.Read();
    const auto it = accounts.find(*user);
    const bool known = it != accounts.end() && IsValidAccountName(*user);
    const bool anyAccount = !accounts.empty();
    const std::string refused =
        "console: " + std::to_string(LoginAttemptLimit::kFailures) + " failed logins from " + client +
        " within a minute; its logins are refused until it has tried none for a minute";
    gate_.Check(
        client, known ? std::optional(it->second.hash) : std::nullopt, *password, refused,
        [this, responder = call.responder, client, user = *user, known, anyAccount](bool ok) {
            if (ok && known) {
                const auto current = accounts_.Read();
                const auto account = current.find(user);
                if (account != current.end()) {
                    const Session& s = sessions_.Open(user, tasks_.NowMs());
                    backend_.Audit({"console_login", user, client});
                    http::Response r = JsonAnswer(200, {{"user", user},
                                                        {"role", std::string(NameOf(account->second.role))},
                                                        {"csrf", s.csrf}});
                    r.With("Set-Cookie", std::string(kCookie) + "=" + s.token + guard_.CookieAttributes());
                    r.authenticated = true;
                    responder->Respond(r);
                    return;
                }
            }
            backend_.Audit({"console_login_failed", "", client});
            nlohmann::json answer = {{"error", "wrong user name or password"}};
            if (!anyAccount) answer["hint"] = kNoAccountHint;
            responder->Respond(JsonAnswer(401, answer));
        });
}

void Console::Logout(ApiCall& call) {
    const std::string token = call.session->token;
    sessions_.End(token);
    streams_.EndWhere([&token](const std::string& t) { return t == token; });
    call.Reply(JsonAnswer(200, nlohmann::json::object())
                   .With("Set-Cookie", std::string(kCookie) + "=; Max-Age=0" + guard_.CookieAttributes()));
}

void Console::SessionInfo(ApiCall& call) {
    call.Reply(JsonAnswer(200, {{"user", call.session->user},
                                {"role", std::string(NameOf(call.role))},
                                {"csrf", call.session->csrf}}));
}

void Console::Events(ApiCall& call) {
    streams_.Open(call.request, call.session->token, call.role, call.responder);
    if (streams_.Count() > 0) tasks_.Enable(heartbeat_);
}

void Console::ChangePassword(ApiCall& call) {
    const auto body = JsonBody(call.request);
    const auto oldPassword = StringMember(body, "old");
    const auto newPassword = StringMember(body, "new");
    if (!oldPassword || !newPassword)
        return call.Reply(http::ErrorResponse(400, "a password change is {\"old\":..., \"new\":...}"));
    if (newPassword->size() < kMinPasswordLength || newPassword->size() > 1024)
        return call.Reply(JsonAnswer(422, {{"errors", {{"new", "a password has 12 to 1024 characters"}}}}));
    const std::string& client = call.client;
    switch (gate_.Admit(client)) {
        case PasswordGate::Admission::Throttled:
            return call.Reply(http::ErrorResponse(
                429, "too many failed password checks from this address: try again in a minute"));
        case PasswordGate::Admission::Busy:
            return call.Reply(
                http::ErrorResponse(503, "too many password checks at once: try again in a moment"));
        case PasswordGate::Admission::Admitted:
            break;
    }
    const auto accounts = accounts_.Read();
    const auto it = accounts.find(call.session->user);
    if (it == accounts.end()) return call.Reply(http::ErrorResponse(401, "log in first"));
    const std::string refused = "console: " + std::to_string(LoginAttemptLimit::kFailures) +
                                " failed password checks from " + client + " within a minute";
    const std::string user = call.session->user;
    const std::string token = call.session->token;
    gate_.Check(client, it->second.hash, *oldPassword, refused,
                [this, responder = call.responder, user, token, newPassword = *newPassword](bool ok) {
                    if (!ok) {
                        responder->Respond(
                            JsonAnswer(403, {{"errors", {{"old", "this is not the current password"}}}}));
                        return;
                    }
                    std::weak_ptr<bool> alive = alive_;
                    gate_.Hasher().Hash(newPassword, [this, alive, responder, user,
                                                      token](const std::optional<std::string>& hash) {
                        if (alive.expired()) return;
                        auto current = accounts_.Read();
                        const auto account = current.find(user);
                        if (!hash || account == current.end()) {
                            responder->Respond(http::ErrorResponse(500, "the password could not be changed"));
                            return;
                        }
                        account->second.hash = *hash;
                        try {
                            accounts_.Write(current);
                        } catch (const std::exception& e) {
                            backend_.Report(std::string("console: ") + e.what());
                            responder->Respond(http::ErrorResponse(500, "the password could not be saved"));
                            return;
                        }
                        // The other sessions of the account end with its old password.
                        sessions_.EndUser(user, token);
                        responder->Respond(JsonAnswer(200, nlohmann::json::object()));
                    });
                });
}

}  // namespace vk
