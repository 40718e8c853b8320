// The handlers of an account's own: its second factor (enrolment, confirmation, removal), its sessions
// (an admin sees and ends everyone's), and the audit view of the journal with its CSV download.
#include "console/Audit.h"
#include "console/Console.h"
#include "console/JsonBody.h"
#include "console/SecondFactor.h"

namespace vk {

// The enrolment is made on the entry inside Update and carried out through the local optional. An
// account that the file no longer has leaves it empty, and that turns into the 401.
void Console::BeginTwoFactor(ApiCall& call) {
    const std::string user = call.session->user;
    std::optional<Enrolment> enrolment;
    AccountFile(setup_.accountFile).Update([&](std::map<std::string, Account>& accounts) {
        const auto it = accounts.find(user);
        if (it == accounts.end()) return false;
        enrolment = BeginEnrolment(it->second, user, kIssuer, setup_.random);
        return true;
    });
    if (!enrolment) return call.Reply(http::ErrorResponse(401, "log in first"));
    // The secret is shown here once; it is not on until its first code confirms it.
    call.Reply(JsonAnswer(
        200, {{"secret", enrolment->secret}, {"uri", enrolment->uri}, {"qr_svg", enrolment->qrSvg}}));
}

// Runs after BeginTwoFactor, whose secret the code must match. The session's mark, the audit
// record and the recovery codes follow only once ConfirmEnrolment has accepted the code.
void Console::ConfirmTwoFactor(ApiCall& call) {
    const auto code = StringMember(JsonBody(call.request), "code");
    if (!code) return call.Reply(http::ErrorResponse(400, "a confirmation is {\"code\":...}"));
    const std::string user = call.session->user;
    // Stays empty both for a missing account and for a refused code, so the two cases share the
    // 422 below.
    std::optional<std::vector<std::string>> recovery;
    AccountFile(setup_.accountFile).Update([&](std::map<std::string, Account>& accounts) {
        const auto it = accounts.find(user);
        if (it == accounts.end()) return false;
        recovery = ConfirmEnrolment(it->second, *code, WallSeconds(), setup_.random);
        // True only when the code was accepted, so a wrong code is reported to Update as no
        // change.
        return recovery.has_value();
    });
    if (!recovery)
        return call.Reply(
            JsonAnswer(422, {{"errors", {{"code", "not a current code of the secret shown"}}}}));
    // Lifts the mark from the session in use, so that the caller need not log in again after
    // confirming.
    call.session->origin.enrolOnly = false;
    backend_.Audit({"console_2fa_on", user, call.client});
    call.Reply(JsonAnswer(200, {{"recovery_codes", *recovery}}));
}

// Takes both proofs in turn: the password goes through the gate, and only if it is right does the
// callback try the code and clear the factor. The answer is given from the callback, except for
// the early refusals here and those that ThroughGate gives itself.
void Console::RemoveTwoFactor(ApiCall& call) {
    const auto body = JsonBody(call.request);
    const auto password = StringMember(body, "password");
    const auto code = StringMember(body, "code");
    if (!password || !code)
        return call.Reply(
            http::ErrorResponse(400, "turning the second factor off is {\"password\":..., \"code\":...}"));
    const auto accounts = accounts_.Read();
    const auto it = accounts.find(call.session->user);
    if (it == accounts.end()) return call.Reply(http::ErrorResponse(401, "log in first"));
    const std::string user = call.session->user;
    GateCall g{user, it->second.hash, *password, false,
               "console: " + std::to_string(LoginAttemptLimit::kFailures) + " failed password checks from " +
                   call.client + " within a minute"};
    // The check may wait for its turn and run after this handler has returned, so the callback
    // holds its own copies of the responder, user, code and client instead of a reference to the
    // call.
    ThroughGate(call, std::move(g),
                [this, responder = call.responder, user, code = *code, client = call.client](
                    bool ok, LoginAdmission::Ticket& ticket) {
                    bool off = false;
                    if (ok) {
                        AccountFile(setup_.accountFile).Update([&](std::map<std::string, Account>& current) {
                            // The account is looked up anew, because the hash above came from the
                            // cache and the file may have changed while the check waited.
                            const auto account = current.find(user);
                            if (account == current.end() ||
                                TakeCode(account->second, code, WallSeconds()) == CodeVerdict::Refused)
                                return false;
                            ClearSecondFactor(account->second);
                            off = true;
                            return true;
                        });
                    }
                    // A right password with a refused code ends as Failed too, so guesses at the
                    // code count like guesses at the password.
                    FinishCheck(ticket, off ? LoginAdmission::End::Passed : LoginAdmission::End::Failed);
                    // One answer for a wrong password, a refused code and a vanished account: it
                    // does not tell the caller which proof failed.
                    if (!off)
                        return responder->Respond(JsonAnswer(
                            403, {{"errors", {{"code", "the password or the code is not right"}}}}));
                    backend_.Audit({"console_2fa_off", user, client});
                    responder->Respond(JsonAnswer(200, {{"second_factor", false}}));
                });
}

void Console::SessionList(ApiCall& call) {
    // A null pointer stands for no restriction to one account, which only an admin gets.
    const std::string* whose = call.role == Role::Admin ? nullptr : &call.session->user;
    call.Reply(JsonAnswer(
        200, sessions_.ListJson(whose, call.session->token, tasks_.NowMs(), WallSeconds() * 1000)));
}

// The client names a session by its public id; the token behind it is looked up here and never
// appears in the answer. An unknown id gives an empty token and ends in the same 404 as another
// account's session.
void Console::EndSession(ApiCall& call) {
    const std::int64_t now = tasks_.NowMs();
    const std::string token = sessions_.TokenOf(call.params["id"], now);
    const Session* target = token.empty() ? nullptr : sessions_.Find(token, now, false);
    // Another account's session is none of a non-admin's business: it is not there for him.
    if (!target || (target->user != call.session->user && call.role != Role::Admin))
        return call.Reply(http::ErrorResponse(404, "no such session"));
    // The target is not used past this point, since its session is ended here. The token is a
    // copy, so it can still pick out the streams to close.
    sessions_.End(token);
    streams_.EndWhere([&token](const std::string& t) { return t == token; });
    call.Reply(JsonAnswer(200, nlohmann::json::object()));
}

void Console::EndOtherSessions(ApiCall& call) {
    // A missing parameter compares unequal to "1" as well, so a bare request without an id ends
    // nothing.
    if (http::QueryValue(call.request.query, "others") != "1")
        return call.Reply(
            http::ErrorResponse(400, "end one session by its id, or all others with ?others=1"));
    const std::string user = call.session->user;
    const std::string keep = call.session->token;
    sessions_.EndUser(user, keep);
    const std::int64_t now = tasks_.NowMs();
    // Must come after EndUser: a stream is closed when its token no longer finds a session, and
    // before that call the ended ones would still be found. The test does not look at the user, so
    // a stream of another account whose session is gone closes too.
    streams_.EndWhere([&](const std::string& t) { return t != keep && !sessions_.Find(t, now, false); });
    call.Reply(JsonAnswer(200, nlohmann::json::object()));
}

namespace {

// The audit page of the request's filter, read from the journal; none after answering 400 for a filter
// that is not one.
std::optional<AuditPage> AuditOf(ApiCall& call, ConsoleBackend& backend) {
    std::string error;
    const auto filter = AuditFilter::FromQuery(call.request.query, &error);
    if (!filter) {
        call.Reply(http::ErrorResponse(400, error));
        return std::nullopt;
    }
    // ReadAudit gets the journal as a function of limit and before, so it decides itself which
    // stretches to read.
    return ReadAudit(*filter, [&backend](std::size_t limit, std::optional<std::int64_t> before) {
        return backend.Journal(limit, before);
    });
}

}  // namespace

void Console::AuditRecords(ApiCall& call) {
    const auto page = AuditOf(call, backend_);
    // AuditOf has already sent the 400, so nothing more may be answered here.
    if (!page) return;
    nlohmann::json records = nlohmann::json::array();
    for (const auto& entry : page->records)
        records.push_back(ShownEntry(entry));
    nlohmann::json body = {{"records", records}};
    // The member is left out when there is no next value, rather than sent as null.
    if (page->next) body["next"] = *page->next;
    call.Reply(JsonAnswer(200, body));
}

// Takes the same filter as AuditRecords through AuditOf, so a query that works for the one works
// for the other.
void Console::AuditCsvFile(ApiCall& call) {
    const auto page = AuditOf(call, backend_);
    if (!page) return;
    http::Response r;
    r.body = AuditCsv(page->records);
    r.With("Content-Type", "text/csv; charset=utf-8")
        .With("Content-Disposition", "attachment; filename=\"veltrask-audit.csv\"");
    call.Reply(http::WithSecurityHeaders(r));
}

}  // namespace vk
