// The browser console's request handling on a virtual clock, with a fake backend and a fake hasher that
// answers when the test says: Host and Origin, sessions and their ends, roles, the CSRF token, the login
// throttle (without hashing), the API's answers, and the event streams' bookkeeping.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>

#include "console/Console.h"
#include "console/SecondFactor.h"
#include "support/FakeConsoleBackend.h"
#include "support/StateEvents.h"
#include "support/TempFolder.h"
#include "support/VirtualClock.h"

namespace vk {
namespace {

// Hashes and checks recorded, answered when the test calls Finish (or at once with autoFinish).
class FakeHasher : public PasswordHasher {
  public:
    void Hash(std::string password, std::function<void(std::optional<std::string>)> done) override {
        ++hashes;
        // The password and the callback are captured by value, because the entry may run long
        // after this call has returned. The fake hash is "hash:" plus the password, the same form
        // the accounts in Rig are written with.
        pending.push_back([password, done] { done("hash:" + password); });
        if (autoFinish) Finish();
    }
    void Verify(std::string hash, std::string password, std::function<void(bool)> done) override {
        ++verifies;
        pending.push_back([hash, password, done] { done(hash == "hash:" + password); });
        if (autoFinish) Finish();
    }
    // Runs the waiting answers in the order they were asked for. The loop looks at the queue again
    // after each one, so a check started by an answer is finished too.
    void Finish() {
        while (!pending.empty()) {
            // Taken off the queue before it runs: with autoFinish an answer that starts another
            // check enters Finish again, and must not find this entry still waiting.
            auto next = std::move(pending.front());
            pending.pop_front();
            next();
        }
    }
    // Both counters go up when a check is started, not when it is answered, so a test can count
    // checks that are still running.
    int hashes = 0;
    int verifies = 0;
    bool autoFinish = true;
    std::deque<std::function<void()>> pending;
};

// Fills in only the method and the target. Path and query stay empty until Rig::Send splits the
// target, so a request built here has to go through Send.
http::Request Req(std::string method, std::string target) {
    http::Request r;
    r.method = std::move(method);
    r.target = std::move(target);
    return r;
}

// Knows one page, under "/index.html". A test that gets 200 for "/" therefore also shows that the
// console maps the root to that name.
class Pages : public StaticFiles {
  public:
    std::optional<StaticFile> Find(std::string_view path) const override {
        if (path == "/index.html") return StaticFile{"text/html; charset=utf-8", "<!DOCTYPE html>"};
        return std::nullopt;
    }
};

// Records what the console answers; a stream's pieces and whether it was closed.
class Recorder : public ConsoleResponder {
  public:
    void Respond(const http::Response& r) override { responses.push_back(r); }
    void OpenStream(const http::Response& head) override {
        streamHead = head;
        streaming = true;
    }
    void Send(const std::string& bytes) override {
        sent.push_back(bytes);
        // A client that reads takes each piece at once, so its backlog stays where it is. With
        // reading false every piece adds one, which is what the console sees through Backlog().
        if (!reading) ++backlog;
    }
    std::size_t Backlog() const override { return backlog; }
    // A test can set closed itself to play a client that went away; the console then finds the
    // stream no longer open.
    bool IsOpen() const override { return !closed; }
    void Close() override { closed = true; }

    // Looks at the last response only and compares the name exactly, case included. There must be
    // a response already; a header that is not there gives an empty string.
    std::string Header(const std::string& name) const {
        for (const auto& [k, v] : responses.back().headers)
            if (k == name) return v;
        return {};
    }
    // Throws when the last body is not JSON, which fails the test that asked.
    nlohmann::json Body() const { return nlohmann::json::parse(responses.back().body); }
    std::string AllSent() const {
        std::string all;
        for (const auto& s : sent)
            all += s;
        return all;
    }

    std::vector<http::Response> responses;
    std::optional<http::Response> streamHead;
    std::vector<std::string> sent;
    bool streaming = false;
    bool closed = false;
    bool reading = true;  // false: the client reads nothing, so what is sent piles up
    std::size_t backlog = 0;
};

// A console on fakes, with one account for each role. The console is given references to the
// backend, the hasher, the clock and the pages, so it is declared after them and destroyed before
// them. The setup's callbacks hold this, so a Rig has to stay where it was built.
struct Rig {
    test::TempFolder folder;
    test::VirtualClock clock;
    test::FakeConsoleBackend backend;
    FakeHasher hasher;
    Pages pages;
    AccountFile accounts{folder.Path() / "console-users.json"};
    std::unique_ptr<Console> console;
    int randomCount = 0;
    const std::int64_t wallStart = std::time(nullptr);

    explicit Rig(std::optional<PublicUrl> publicUrl = std::nullopt,
                 std::optional<Role> require2fa = std::nullopt) {
        // The hashes are in FakeHasher's form; in any other form no password would match. The
        // names and passwords are repeated in the tests below.
        accounts.Write({{"ada", {Role::Admin, "hash:correct horse battery"}},
                        {"mo", {Role::Moderator, "hash:moderator password"}},
                        {"vi", {Role::Viewer, "hash:viewer password 1"}}});
        Console::Setup setup{ConsoleListen{"127.0.0.1", 8143}, publicUrl, accounts.Path(),
                             [this](std::size_t n) {
                                 // Stands in for n random bytes as 2n hex digits: 2n - 4 times
                                 // 'a', then four digits of a counter. For n = 16 the first value
                                 // is 28 letters and "1001". Values differ as long as the counter
                                 // keeps to four digits, and n must be at least 2 or the length
                                 // would wrap.
                                 return std::string(n * 2 - 4, 'a') + std::to_string(1000 + ++randomCount);
                             },
                             // The wall clock goes with the virtual one, from the real time of the start
                             // (the account file's times are real).
                             [this] { return wallStart + clock.NowMs() / 1000; }, require2fa};
        console = std::make_unique<Console>(backend, hasher, clock, pages, std::move(setup));
    }

    // Plays the server in front of the console: completes the request, hands it over and returns
    // the recorder. The recorder may still be empty, as when a password check waits in the hasher;
    // it fills later through the shared pointer.
    std::shared_ptr<Recorder> Send(http::Request r, const std::string& peer = "127.0.0.1") {
        // Only when the test gave no Host of its own, so the tests of foreign hosts and of the
        // public URL can set theirs.
        if (!r.Header("host")) r.headers.emplace_back("host", "127.0.0.1:8143");
        const auto q = r.target.find('?');
        r.path = r.target.substr(0, q);
        // Without a '?' q is npos, and q + 1 would wrap to 0 and make the whole target the query;
        // hence the test. The path needs none, since substr(0, npos) is the whole target.
        r.query = q == std::string::npos ? "" : r.target.substr(q + 1);
        auto rec = std::make_shared<Recorder>();
        console->Handle(r, http::Client{peer}, rec);
        return rec;
    }

    // What a browser holds after logging in. The cookie alone is enough to read; a change needs
    // the token of the same session as well.
    struct Login {
        std::string cookie;  // "veltrask_session=..."
        std::string csrf;
    };
    std::shared_ptr<Recorder> TryLogin(const std::string& user, const std::string& password,
                                       const std::string& peer = "127.0.0.1",
                                       std::vector<std::pair<std::string, std::string>> headers = {}) {
        nlohmann::json body = {{"user", user}, {"password", password}};
        return TryLoginWith(body, peer, std::move(headers));
    }
    // A login with any body; a check that waits its turn (the account's slow-down) is answered as the
    // virtual clock reaches it, when the hasher answers by itself.
    std::shared_ptr<Recorder> TryLoginWith(const nlohmann::json& body, const std::string& peer = "127.0.0.1",
                                           std::vector<std::pair<std::string, std::string>> headers = {}) {
        http::Request r = Req("POST", "/api/login");
        r.headers = std::move(headers);
        r.body = body.dump();
        auto rec = Send(r, peer);
        // Stops at the first answer, so a login that is answered at once does not move the clock.
        // One that waits does move it, by kTurnMs a turn and at most 610 turns. With autoFinish
        // off the loop is skipped and the login stays open for the test to finish.
        for (int i = 0; i < 610 && rec->responses.empty() && hasher.autoFinish; ++i)
            clock.Advance(Console::kTurnMs);
        return rec;
    }
    // The value of a Set-Cookie header of the last answer that sets the named cookie: "name=value".
    static std::string SetCookie(const Recorder& rec, const std::string& name) {
        // Cuts off the attributes behind the first ';'. If the cookie was not set, the header is
        // empty and so is the result, which the tests use to show that no cookie came.
        const std::string header = SetCookieHeader(rec, name);
        return header.substr(0, header.find(';'));
    }
    // A device cookie of the account, as a browser holds it after logging in: "veltrask_device_NAME=...".
    std::string DeviceCookie(const std::string& user, const std::string& password) {
        // The device cookie is taken from the answer to GET /api/session after the login, so a
        // second request is needed to get it.
        const Login who = LogIn(user, password);
        return SetCookie(*Call(who, "GET", "/api/session"), "veltrask_device_" + user);
    }
    // The whole Set-Cookie header of that cookie.
    static std::string SetCookieHeader(const Recorder& rec, const std::string& name) {
        // The '=' belongs to the comparison: without it a cookie whose name merely begins with the
        // wanted one would match.
        for (const auto& [k, v] : rec.responses.back().headers)
            if (k == "Set-Cookie" && v.starts_with(name + "=")) return v;
        return {};
    }
    Login LogIn(const std::string& user, const std::string& password) {
        auto rec = TryLogin(user, password);
        // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_EQ(rec->responses.size(), 1u);
        EXPECT_EQ(rec->responses.back().status, 200);
        const std::string setCookie = SetCookieHeader(*rec, "veltrask_session");
        return {setCookie.substr(0, setCookie.find(';')), rec->Body()["csrf"]};
    }
    // A request of a logged-in browser. A null body means no body at all, which differs from an
    // empty object; withCsrf false leaves the token out, for the tests in which a change must be
    // refused for that reason.
    std::shared_ptr<Recorder> Call(const Login& who, std::string method, std::string target,
                                   const nlohmann::json& body = nullptr, bool withCsrf = true,
                                   std::vector<std::pair<std::string, std::string>> headers = {}) {
        http::Request r = Req(std::move(method), std::move(target));
        r.headers = std::move(headers);
        r.headers.emplace_back("cookie", who.cookie);
        if (withCsrf) r.headers.emplace_back("x-veltrask-csrf", who.csrf);
        if (!body.is_null()) r.body = body.dump();
        return Send(r);
    }
    int Status(const Login& who, std::string method, std::string target,
               const nlohmann::json& body = nullptr) {
        auto rec = Call(who, std::move(method), std::move(target), body);
        // 0 stands for no answer yet, so comparing with a real status fails instead of reading an
        // empty list.
        return rec->responses.empty() ? 0 : rec->responses.back().status;
    }
};

TEST(ConsoleLogin, GivesASessionCookieAndTheCsrfTokenAndJournalsIt) {
    Rig rig;
    auto rec = rig.TryLogin("ada", "correct horse battery", "127.0.0.1");
    ASSERT_EQ(rec->responses.size(), 1u);
    EXPECT_EQ(rec->responses[0].status, 200);
    const std::string cookie = Rig::SetCookieHeader(*rec, "veltrask_session");
    EXPECT_TRUE(cookie.starts_with("veltrask_session=")) << cookie;
    // The attributes are checked as one string, so their order counts here too. Secure is missing
    // because no https public URL is set, and a browser would not send a Secure cookie back over
    // plain http.
    EXPECT_NE(cookie.find("; HttpOnly; SameSite=Strict; Path=/"), std::string::npos) << cookie;
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << cookie;
    EXPECT_EQ(rec->Body()["user"], "ada");
    EXPECT_EQ(rec->Body()["role"], "admin");
    EXPECT_FALSE(rec->Body()["csrf"].get<std::string>().empty());
    EXPECT_EQ(rec->Header("Cache-Control"), "no-store");
    ASSERT_EQ(rig.backend.audits.size(), 1u);
    EXPECT_EQ(rig.backend.audits[0].event, "console_login");
    EXPECT_EQ(rig.backend.audits[0].by, "ada");
}

TEST(ConsoleLogin, AnHttpsPublicUrlMakesTheCookieSecure) {
    Rig rig(ParsePublicUrl("https://admin.example.org"));
    auto rec = rig.TryLogin("ada", "correct horse battery", "127.0.0.1", {{"host", "admin.example.org"}});
    ASSERT_EQ(rec->responses.back().status, 200);
    EXPECT_NE(Rig::SetCookieHeader(*rec, "veltrask_session").find("; Secure"), std::string::npos);
    // Built by hand because LogIn sends the default Host, and this test goes through the public
    // name all the way. The device cookie comes with the session request and needs the same
    // attribute.
    const Rig::Login ada{Rig::SetCookie(*rec, "veltrask_session"), rec->Body()["csrf"]};
    auto session = rig.Call(ada, "GET", "/api/session", nullptr, false, {{"host", "admin.example.org"}});
    EXPECT_NE(Rig::SetCookieHeader(*session, "veltrask_device_ada").find("; Secure"), std::string::npos);
}

// Were the name looked up first and refused without a hash, the quicker answer would tell which
// names exist. So both the answers and the work have to be equal: one hash or check for each
// attempt.
TEST(ConsoleLogin, AnUnknownNameAndAWrongPasswordAnswerAlikeAndBothCostAHash) {
    Rig rig;
    auto unknown = rig.TryLogin("nobody", "whatever password");
    auto wrong = rig.TryLogin("ada", "wrong password!!");
    EXPECT_EQ(unknown->responses.back().status, 401);
    EXPECT_EQ(wrong->responses.back().status, 401);
    EXPECT_EQ(unknown->responses.back().body, wrong->responses.back().body);
    // The sum is compared, so it does not matter whether the unknown name is put through Hash or
    // Verify.
    EXPECT_EQ(rig.hasher.hashes + rig.hasher.verifies, 2);
    // Failed logins are recorded once per episode and account, when the episode is over.
    EXPECT_TRUE(rig.backend.audits.empty());
    // The quiet time ends the episodes, and a further kEpisodeMs lets the console notice it and
    // write them down.
    rig.clock.Advance(FailedLoginEpisodes::kQuietMs + Console::kEpisodeMs);
    ASSERT_EQ(rig.backend.episodes.size(), 2u);
    for (const auto& e : rig.backend.episodes) {
        EXPECT_EQ(e.count, 1u);
        EXPECT_EQ(e.addresses, std::vector<std::string>{"127.0.0.1"});
        EXPECT_GE(e.firstMs / 1000, rig.wallStart) << "on the wall clock";
    }
    // The two episodes may come in either order, so the account is looked for in both.
    EXPECT_TRUE(rig.backend.episodes[0].account == LoginBucket("ada") ||
                rig.backend.episodes[1].account == LoginBucket("ada"));
}

TEST(ConsoleLogin, WithNoAccountTheAnswerSaysHowToAddOne) {
    Rig rig;
    // Emptied after the console was built: the login has to see the file as it is now, not as it
    // was at the start.
    rig.accounts.Write({});
    auto rec = rig.TryLogin("ada", "correct horse battery");
    EXPECT_EQ(rec->responses.back().status, 401);
    EXPECT_NE(rec->Body()["hint"].get<std::string>().find("--console-user NAME --role admin"),
              std::string::npos);
}

// The trace: five wrong passwords, then tries 30 s later, 59 s after that, and 60 s after that.
// Only the last is let in, which shows that a refused try starts the quiet minute anew. At the
// second one 89 s have passed since the last failure, and it is still refused.
TEST(ConsoleLogin, FiveFailuresInAMinuteAreRefusedWithoutHashingUntilAQuietMinute) {
    Rig rig;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rig.TryLogin("ada", "wrong", "203.0.113.7")->responses.back().status, 401);
    EXPECT_EQ(rig.hasher.verifies, 5);
    ASSERT_EQ(rig.backend.reports.size(), 1u);
    EXPECT_NE(rig.backend.reports[0].find("203.0.113.7"), std::string::npos);
    EXPECT_EQ(rig.backend.reports[0].find("wrong"), std::string::npos) << "no password in a report";
    // Even the right password is refused now, and costs no hash.
    rig.clock.Advance(30000);
    EXPECT_EQ(rig.TryLogin("ada", "correct horse battery", "203.0.113.7")->responses.back().status, 429);
    rig.clock.Advance(59000);
    EXPECT_EQ(rig.TryLogin("ada", "correct horse battery", "203.0.113.7")->responses.back().status, 429);
    // Still the five checks of the five failures: the refusals since then were made before any
    // hashing.
    EXPECT_EQ(rig.hasher.verifies, 5);
    EXPECT_EQ(rig.hasher.hashes, 0);
    // Another address is not held up.
    EXPECT_EQ(rig.TryLogin("ada", "correct horse battery", "198.51.100.2")->responses.back().status, 200);
    // A minute without attempts ends the episode; one report for it.
    rig.clock.Advance(60000);
    EXPECT_EQ(rig.TryLogin("ada", "correct horse battery", "203.0.113.7")->responses.back().status, 200);
    EXPECT_EQ(rig.backend.reports.size(), 1u);
}

TEST(ConsoleLogin, OneCheckAtATimePerAddressAndAShareOfTheChecksKeptForKnownBrowsers) {
    Rig rig;
    const std::string device = rig.DeviceCookie("ada", "correct horse battery");
    ASSERT_FALSE(device.empty());
    // The login that fetched the device cookie cost a check of its own, which must not count
    // below.
    rig.hasher.verifies = 0;
    rig.hasher.autoFinish = false;
    auto first = rig.TryLogin("ada", "wrong one");
    auto second = rig.TryLogin("ada", "wrong two");
    EXPECT_TRUE(first->responses.empty());
    EXPECT_EQ(second->responses.back().status, 429);
    EXPECT_EQ(rig.hasher.verifies, 1);
    // Strangers from many addresses take at most five of the eight checks at once.
    std::vector<std::shared_ptr<Recorder>> others;
    // others.size() is read before the push, so the addresses end in 0 to 4 and the
    // one-per-address rule cannot be what refuses the last. Of the five names the first four fill
    // the strangers' share and "nobody3" is the one too many.
    for (const char* name : {"mo", "vi", "nobody", "nobody2", "nobody3"})
        others.push_back(rig.TryLogin(name, "wrong", "198.51.100." + std::to_string(others.size())));
    EXPECT_EQ(others.back()->responses.back().status, 503);
    EXPECT_EQ(rig.hasher.verifies + rig.hasher.hashes, 5);
    // The admin's browser still gets a check, from the same address as a stranger's running one.
    auto known = rig.TryLogin("ada", "correct horse battery", "127.0.0.1", {{"cookie", device}});
    EXPECT_EQ(rig.hasher.verifies + rig.hasher.hashes, 6);
    // Answers everything in the order it was asked: first the wrong password from above, and the
    // known browser last.
    rig.hasher.Finish();
    EXPECT_EQ(first->responses.back().status, 401);
    EXPECT_EQ(known->responses.back().status, 200);
    const Rig::Login again{Rig::SetCookie(*known, "veltrask_session"), known->Body()["csrf"]};
    // An empty result means no Set-Cookie for that name: a browser that showed its device cookie
    // at login is not given another.
    EXPECT_EQ(Rig::SetCookie(*rig.Call(again, "GET", "/api/session"), "veltrask_device_ada"), "")
        << "it has its cookie already";
}

TEST(ConsoleLogin, TheForwardedAddressCountsOnlyFromALoopbackPeerBehindThePublicUrl) {
    // Without public_url nobody stands between: the header is the client's own words.
    {
        Rig rig;
        // Each failure claims another address. If the header counted, there would be one failure
        // for each of five addresses and no refusal; the 429 shows that all five were held against
        // 127.0.0.1.
        for (int i = 0; i < 5; ++i)
            rig.TryLogin("ada", "wrong", "127.0.0.1",
                         {{"x-forwarded-for", "198.51.100." + std::to_string(i)}});
        EXPECT_EQ(
            rig.TryLogin("ada", "correct horse battery", "127.0.0.1", {{"x-forwarded-for", "192.0.2.99"}})
                ->responses.back()
                .status,
            429);
    }
    {
        Rig rig(ParsePublicUrl("https://admin.example.org"));
        const std::vector<std::pair<std::string, std::string>> proxied = {
            {"host", "admin.example.org"}, {"x-forwarded-for", "10.9.9.9, 203.0.113.7"}};
        for (int i = 0; i < 5; ++i)
            rig.TryLogin("ada", "wrong", "127.0.0.1", proxied);
        ASSERT_EQ(rig.backend.reports.size(), 1u);
        EXPECT_NE(rig.backend.reports[0].find("203.0.113.7"), std::string::npos) << rig.backend.reports[0];
        // A last entry that is not an address is not taken: the proxy's peer address counts instead.
        for (const std::string& forged : {std::string("<script>alert(1)</script>"), std::string(60000, '1')})
            rig.TryLogin("nobody", "wrong", "127.0.0.1",
                         {{"host", "admin.example.org"}, {"x-forwarded-for", "203.0.113.7, " + forged}});
        rig.clock.Advance(FailedLoginEpisodes::kQuietMs + Console::kEpisodeMs);
        ASSERT_EQ(rig.backend.episodes.size(), 2u);
        for (const auto& e : rig.backend.episodes)
            EXPECT_EQ(e.addresses, std::vector<std::string>{e.account ? "203.0.113.7" : "127.0.0.1"});
        EXPECT_EQ(rig.TryLogin("ada", "correct horse battery", "127.0.0.1",
                               {{"host", "admin.example.org"}, {"x-forwarded-for", "198.51.100.4"}})
                      ->responses.back()
                      .status,
                  200);
    }
}

// An empty origin in a row means that no Origin header is sent, as with a plain page load. Both
// headers have to fit, and each alone can refuse the request.
TEST(ConsoleRequests, HostAndOriginMustBeTheConsolesOwn) {
    Rig rig(ParsePublicUrl("https://admin.example.org"));
    struct Case {
        std::string host, origin;
        int status;
    };
    // The port is part of the comparison: 8144 and 8443 are refused, while :443 equals no port for
    // an https URL. The last row has the right name and the wrong scheme. "null" is what browsers
    // send for an opaque origin, and it is not treated like a missing header.
    const std::vector<Case> cases{
        {"127.0.0.1:8143", "", 200},
        {"localhost:8143", "", 200},
        {"admin.example.org", "https://admin.example.org", 200},
        {"admin.example.org:443", "https://admin.example.org:443", 200},
        {"evil.example.com", "", 403},  // a rebound name
        {"127.0.0.1:8144", "", 403},
        {"admin.example.org:8443", "", 403},
        {"127.0.0.1:8143", "http://evil.example.com", 403},
        {"127.0.0.1:8143", "null", 403},
        {"127.0.0.1:8143", "http://127.0.0.1:8143", 200},
        {"admin.example.org", "http://admin.example.org", 403},
    };
    for (const auto& c : cases) {
        http::Request r = Req("GET", "/");
        r.headers = {{"host", c.host}};
        if (!c.origin.empty()) r.headers.emplace_back("origin", c.origin);
        EXPECT_EQ(rig.Send(r)->responses.back().status, c.status) << c.host << " " << c.origin;
    }
    // A login from a foreign page is refused before any hash.
    auto rec =
        rig.TryLogin("ada", "correct horse battery", "127.0.0.1", {{"origin", "https://evil.example.com"}});
    EXPECT_EQ(rec->responses.back().status, 403);
    // No check was started, so a foreign page cannot make the console spend hashing time.
    EXPECT_EQ(rig.hasher.verifies, 0);
}

TEST(ConsoleRequests, PagesCarryTheSecurityHeaders) {
    Rig rig;
    auto rec = rig.Send(Req("GET", "/"));
    ASSERT_EQ(rec->responses.back().status, 200);
    EXPECT_EQ(rec->Header("Content-Security-Policy"),
              "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    EXPECT_EQ(rec->Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(rig.Send(Req("GET", "/missing.js"))->responses.back().status, 404);
    EXPECT_EQ(rig.Send(Req("POST", "/"))->responses.back().status, 405);
}

// Each row is sent by the viewer, the moderator, the admin and a forged session, in that order,
// against one backend. The rows therefore build on each other: the two POSTs to /api/exempt that
// succeed leave something for the two DELETEs after them.
TEST(ConsoleRequests, RolesCsrfAndSessionsDecideEveryApiRequest) {
    Rig rig;
    rig.backend.SetConnected(true);
    rig.backend.SetPlayers({{{"id", "7"}, {"name", "Sabre"}}});
    const auto admin = rig.LogIn("ada", "correct horse battery");
    const auto mod = rig.LogIn("mo", "moderator password");
    const auto viewer = rig.LogIn("vi", "viewer password 1");
    // Neither cookie nor token was ever given out. The answer must be 401 on each route and not
    // 403, since nobody is logged in.
    const Rig::Login nobody{"veltrask_session=forged", "x"};
    struct Case {
        std::string method, target;
        nlohmann::json body;
        int viewer, moderator, admin;
    };
    const std::vector<Case> cases{
        {"GET", "/api/state", nullptr, 200, 200, 200},
        {"GET", "/api/policy", nullptr, 200, 200, 200},
        {"GET", "/api/journal?limit=5", nullptr, 200, 200, 200},
        {"POST", "/api/message", {{"text", "hello"}}, 403, 200, 200},
        {"POST", "/api/players/7/message", {{"text", "hello"}}, 403, 200, 200},
        {"POST", "/api/players/7/warn", nlohmann::json::object(), 403, 200, 200},
        {"POST", "/api/players/7/kick", {{"reason", ""}}, 403, 200, 200},
        {"POST", "/api/exempt", {{"entry", "81230000"}}, 403, 200, 200},
        {"DELETE", "/api/exempt", {{"entry", "81230000"}}, 403, 200, 200},  // added twice above
        {"PUT", "/api/policy", {{"tank", 1}}, 403, 403, 200},
        {"POST", "/api/connection", {{"action", "connect"}}, 403, 403, 200},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rig.Status(viewer, c.method, c.target, c.body), c.viewer) << c.method << " " << c.target;
        EXPECT_EQ(rig.Status(mod, c.method, c.target, c.body), c.moderator) << c.method << " " << c.target;
        EXPECT_EQ(rig.Status(admin, c.method, c.target, c.body), c.admin) << c.method << " " << c.target;
        EXPECT_EQ(rig.Status(nobody, c.method, c.target, c.body), 401) << c.method << " " << c.target;
    }
    // A state-changing request without the session's token (or with another session's) is refused and
    // reaches nothing.
    const auto calls = rig.backend.calls.size();
    EXPECT_EQ(
        rig.Call(admin, "POST", "/api/players/7/kick", {{"reason", "x"}}, false)->responses.back().status,
        403);
    // A real token, but that of another session: it is not enough that the console issued it.
    Rig::Login mixed{admin.cookie, mod.csrf};
    EXPECT_EQ(rig.Status(mixed, "PUT", "/api/policy", {{"tank", 0}}), 403);
    EXPECT_EQ(rig.backend.calls.size(), calls);
    // Every action names its account.
    for (const auto& call : rig.backend.calls)
        EXPECT_TRUE(call.by == "ada" || call.by == "mo") << call.what;
}

// Every row of the route table: each role below its least is refused (no session: 401; a lesser role:
// 403), and a state-changing route without the session's CSRF token is refused even for an admin; none of
// these reaches the backend.
TEST(ConsoleRoutes, TheTableRefusesEveryRoleBelowItsLeastAndEveryChangeWithoutTheToken) {
    Rig rig;
    rig.backend.SetConnected(true);
    rig.backend.SetPlayers({{{"id", "7"}, {"name", "Sabre"}}});
    // The tests below compare keys with <, so Least has to be declared from the smallest right to
    // the greatest.
    const std::map<Least, Rig::Login> logins{{Least::Viewer, rig.LogIn("vi", "viewer password 1")},
                                             {Least::Moderator, rig.LogIn("mo", "moderator password")},
                                             {Least::Admin, rig.LogIn("ada", "correct horse battery")}};
    const Rig::Login nobody{"veltrask_session=forged", "x"};
    const auto calls = rig.backend.calls.size();
    int walked = 0;
    for (const Route& route : rig.console->Routes().Rows()) {
        std::string path = route.pattern;
        // Puts "7" in the place of each {...}, so that a pattern such as "/x/{id}/y" becomes
        // "/x/7/y". It runs until no brace is left and relies on each one being closed.
        for (std::size_t open; (open = path.find('{')) != std::string::npos;)
            path.replace(open, path.find('}') - open + 1, "7");
        const std::string what = route.method + " " + path;
        // Open routes have no session to compare a token with, so they must not ask for one. The
        // other checks do not apply to them.
        if (route.least == Least::None) {
            EXPECT_FALSE(route.csrf) << what;
            continue;
        }
        ++walked;
        EXPECT_EQ(rig.Status(nobody, route.method, path, nlohmann::json::object()), 401) << what;
        for (const auto& [least, login] : logins) {
            // Only roles below the row's least are tried: for a Moderator route that is the
            // viewer, for a Viewer route nobody. The allowed roles are left out because their
            // requests would reach the backend.
            if (least >= route.least) continue;
            EXPECT_EQ(rig.Status(login, route.method, path, nlohmann::json::object()), 403) << what;
        }
        const bool changes = route.method != "GET" && route.method != "HEAD";
        EXPECT_EQ(route.csrf, changes) << what << ": every change and only a change needs the token";
        if (route.csrf) {
            // The admin sends it, so the role cannot be the reason for the 403; only the missing
            // token is left.
            auto refused =
                rig.Call(logins.at(Least::Admin), route.method, path, nlohmann::json::object(), false);
            ASSERT_FALSE(refused->responses.empty()) << what;
            EXPECT_EQ(refused->responses.back().status, 403) << what;
        }
    }
    // Keeps the test from passing with an empty or nearly empty table, in which the loop would
    // have nothing to check.
    EXPECT_GT(walked, 10);
    EXPECT_EQ(rig.backend.calls.size(), calls);
}

// All of these are sent without a session. The 404 and the 405 must therefore come before the
// login is asked for, and the dot segments must be refused as they stand, also as %2e, and not
// resolved to a path that exists.
TEST(ConsoleRoutes, DotSegmentsAndUnknownPathsAreNotFoundAndAWrongMethodSaysWhatIsAllowed) {
    Rig rig;
    for (const char* target : {"/.", "/..", "/./index.html", "/api/..", "/api/%2e%2e/state", "/api/exempt/..",
                               "/api/players/./kick", "/api/nothing", "/a/b"}) {
        auto rec = rig.Send(Req("GET", target));
        ASSERT_EQ(rec->responses.size(), 1u) << target;
        EXPECT_EQ(rec->responses.back().status, 404) << target;
        EXPECT_EQ(rec->Header("X-Content-Type-Options"), "nosniff") << target;
    }
    auto wrong = rig.Send(Req("DELETE", "/api/policy"));
    EXPECT_EQ(wrong->responses.back().status, 405);
    EXPECT_EQ(wrong->Header("Allow"), "GET, PUT");
}

// Without a connection the answer is 409, even for a player who is not there; only with one is the
// id looked up and 8 found missing (404).
TEST(ConsoleRequests, ActionsAnswerNotConnectedAndNoSuchPlayer) {
    Rig rig;
    const auto mod = rig.LogIn("mo", "moderator password");
    EXPECT_EQ(rig.Status(mod, "POST", "/api/players/7/warn", nlohmann::json::object()), 409);
    EXPECT_EQ(rig.Status(mod, "POST", "/api/message", {{"text", "hi"}}), 409);
    rig.backend.SetConnected(true);
    rig.backend.SetPlayers({{{"id", "7"}, {"name", "Sabre"}}});
    EXPECT_EQ(rig.Status(mod, "POST", "/api/players/8/kick", {{"reason", "x"}}), 404);
    EXPECT_EQ(rig.Status(mod, "POST", "/api/players/7/kick", nlohmann::json::object()), 200);
    EXPECT_EQ(rig.backend.calls.back().b, "") << "an empty reason is the policy's text, chosen by the tool";
    EXPECT_EQ(rig.Status(mod, "POST", "/api/players/7/message", {{"text", 5}}), 400);
    // This is sent as a JSON string: it parses, but it is no object, so it is a bad request like
    // the text that is a number above.
    EXPECT_EQ(rig.Status(mod, "POST", "/api/players/7/message", "not an object"), 400);
}

// Each refused change also holds a good field, tank 1. Afterwards tank is still 0, so the check
// covers all fields before the first is applied.
TEST(ConsoleRequests, APolicyChangeIsAllOrNothingAndNeverShowsTheWebhookSecrets) {
    Rig rig;
    const auto admin = rig.LogIn("ada", "correct horse battery");
    auto refused = rig.Call(admin, "PUT", "/api/policy", {{"tank", 1}, {"strikes", 9999}, {"rcon", "x"}});
    EXPECT_EQ(refused->responses.back().status, 422);
    EXPECT_TRUE(refused->Body()["errors"].contains("rcon")) << refused->responses.back().body;
    auto refused2 = rig.Call(admin, "PUT", "/api/policy", {{"tank", 1}, {"strikes", 9999}});
    EXPECT_EQ(refused2->responses.back().status, 422);
    EXPECT_EQ(refused2->Body()["errors"]["strikes"], "out of range");
    EXPECT_EQ(rig.backend.Policy()["tank"], 0) << "nothing changed";
    auto done =
        rig.Call(admin, "PUT", "/api/policy",
                 {{"tank", 1}, {"webhook_url", "https://hooks.example/abc"}, {"webhook_secret", "s3cret"}});
    ASSERT_EQ(done->responses.back().status, 200);
    EXPECT_EQ(done->Body()["tank"], 1);
    // The flag says that a URL is set without giving it. The loop below looks for the URL and the
    // secret in the raw bodies, so they would be found under any key.
    EXPECT_EQ(done->Body()["webhook_url_set"], true);
    for (const auto* target : {"/api/policy", "/api/state"}) {
        const std::string body = rig.Call(admin, "GET", target)->responses.back().body;
        EXPECT_EQ(body.find("hooks.example"), std::string::npos) << target;
        EXPECT_EQ(body.find("s3cret"), std::string::npos) << target;
    }
}

// Record i gets seq i + 1 and the name P(i). With before=8 and limit=3 the page is 7, 6, 5: before
// excludes its own number, and seq 7 is P6.
TEST(ConsoleRequests, TheJournalPagesNewestFirstWithSeq) {
    Rig rig;
    for (int i = 0; i < 10; ++i)
        rig.backend.Record({{"event", "warn"}, {"name", "P" + std::to_string(i)}});
    const auto viewer = rig.LogIn("vi", "viewer password 1");  // journals console_login: seq 11
    auto page = rig.Call(viewer, "GET", "/api/journal?limit=3&before=8")->Body()["records"];
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[0]["seq"], 7);
    EXPECT_EQ(page[2]["seq"], 5);
    EXPECT_EQ(page[0]["name"], "P6");
    EXPECT_EQ(rig.Call(viewer, "GET", "/api/journal")->Body()["records"][0]["seq"], 11);
    EXPECT_EQ(rig.Call(viewer, "GET", "/api/journal?limit=x")->responses.back().status, 400);
}

TEST(ConsoleSessions, EndAfterIdleTimeAfterTwelveHoursAtLogoutAndWithTheirAccount) {
    Rig rig;
    auto viewer = rig.LogIn("vi", "viewer password 1");
    // One second short of the limit the session still lives, and that request starts its idle time
    // again. The full kIdleMs that follows without one then ends it.
    rig.clock.Advance(SessionTable::kIdleMs - 1000);
    EXPECT_EQ(rig.Status(viewer, "GET", "/api/state"), 200);
    rig.clock.Advance(SessionTable::kIdleMs);
    EXPECT_EQ(rig.Status(viewer, "GET", "/api/state"), 401);

    viewer = rig.LogIn("vi", "viewer password 1");
    // A step is 1799 s, kept short so that the session is never idle too long. After 24 steps
    // 43176 s have passed, just under the 43200 s of 12 h; the 25th (i = 24) is past them and has
    // to get 401.
    for (int i = 0; i < 25; ++i) {  // busy for 12.5 h
        rig.clock.Advance(30 * 60 * 1000 - 1000);
        if (rig.Status(viewer, "GET", "/api/state") == 401) {
            EXPECT_GE(i, 23);
            break;
        }
        ASSERT_LT(i, 24) << "a session outlived 12 h";
    }

    auto admin = rig.LogIn("ada", "correct horse battery");
    EXPECT_EQ(rig.Status(admin, "POST", "/api/logout", nlohmann::json::object()), 200);
    EXPECT_EQ(rig.Status(admin, "GET", "/api/state"), 401);

    auto mod = rig.LogIn("mo", "moderator password");
    auto accounts = rig.accounts.Read();
    accounts.erase("mo");
    rig.accounts.Write(accounts);
    EXPECT_EQ(rig.Status(mod, "GET", "/api/state"), 401) << "a removed account's session ends at once";
    // The same name, role and hash as before. The session must have been ended for good at the
    // last request, not merely refused while the account was missing.
    accounts["mo"] = {Role::Moderator, "hash:moderator password"};
    rig.accounts.Write(accounts);
    EXPECT_EQ(rig.Status(mod, "GET", "/api/state"), 401) << "and does not come back with the account";
}

// The account file is read again whenever it was replaced, even by one of the same size and time (a copy
// put back, a restore): a removed account's session ends.
TEST(ConsoleSessions, AReplacedAccountFileCountsEvenWithTheSameSizeAndTime) {
    // The old time is set before the login, so the console has read the file with it. Giving the
    // new file the same time then leaves neither size nor time to tell the two apart.
    Rig rig;
    const auto old = std::filesystem::last_write_time(rig.accounts.Path()) - std::chrono::hours(1);
    std::filesystem::last_write_time(rig.accounts.Path(), old);
    const auto viewer = rig.LogIn("vi", "viewer password 1");
    EXPECT_EQ(rig.Status(viewer, "GET", "/api/state"), 200);
    EXPECT_EQ(rig.Status(viewer, "GET", "/api/state"), 200);
    // "vi" becomes "vj": a file of the same size, given the same time.
    auto accounts = rig.accounts.Read();
    // Two letters for two letters keep the length of the JSON. The ASSERT on the size below guards
    // this: if the sizes differed, the test would prove nothing.
    accounts["vj"] = accounts["vi"];
    accounts.erase("vi");
    const auto size = std::filesystem::file_size(rig.accounts.Path());
    rig.accounts.Write(accounts);
    std::filesystem::last_write_time(rig.accounts.Path(), old);
    ASSERT_EQ(std::filesystem::file_size(rig.accounts.Path()), size);
    EXPECT_EQ(rig.Status(viewer, "GET", "/api/state"), 401);
}

// One session runs through both changes. As an admin it may at once do what a moderator may not;
// after the demotion it gets 401 and not 403, because it is gone and not just limited.
TEST(ConsoleSessions, ARoleChangedInTheFileCountsAtOnceAndADemotionEndsTheSession) {
    Rig rig;
    auto mod = rig.LogIn("mo", "moderator password");
    rig.backend.SetConnected(true);
    EXPECT_EQ(rig.Status(mod, "POST", "/api/message", {{"text", "hi"}}), 200);
    auto accounts = rig.accounts.Read();
    accounts["mo"].role = Role::Admin;
    rig.accounts.Write(accounts);
    EXPECT_EQ(rig.Status(mod, "PUT", "/api/policy", {{"strikes", 3}}), 200) << "promoted at once";
    accounts["mo"].role = Role::Viewer;
    rig.accounts.Write(accounts);
    EXPECT_EQ(rig.Status(mod, "POST", "/api/message", {{"text", "hi"}}), 401) << "demoted: the session ended";
}

// The refusals are told apart: 422 for a new password that is too short, although the old one is
// right, and 403 for a wrong old one. Neither may change the hash or end a session.
TEST(ConsoleSessions, APasswordChangeChecksTheOldOneAndEndsTheOtherSessions) {
    Rig rig;
    auto here = rig.LogIn("mo", "moderator password");
    auto there = rig.LogIn("mo", "moderator password");
    EXPECT_EQ(rig.Status(here, "POST", "/api/password", {{"old", "moderator password"}, {"new", "short"}}),
              422);
    EXPECT_EQ(
        rig.Status(here, "POST", "/api/password", {{"old", "not it at all"}, {"new", "a new long password"}}),
        403);
    EXPECT_EQ(rig.Status(here, "POST", "/api/password",
                         {{"old", "moderator password"}, {"new", "a new long password"}}),
              200);
    EXPECT_EQ(rig.accounts.Read()["mo"].hash, "hash:a new long password");
    // The session that made the change goes on; the other one of the same account ends without
    // having sent anything.
    EXPECT_EQ(rig.Status(here, "GET", "/api/state"), 200);
    EXPECT_EQ(rig.Status(there, "GET", "/api/state"), 401);
    EXPECT_EQ(rig.TryLogin("mo", "a new long password")->responses.back().status, 200);
}

// Opens the event stream as a browser does, with the cookie and no CSRF token, since it is a GET.
// Whether it worked is seen in streaming; a refusal is in responses. The extra headers carry an
// Origin or the id of the last event seen.
std::shared_ptr<Recorder> OpenStream(Rig& rig, const Rig::Login& who,
                                     std::vector<std::pair<std::string, std::string>> extra = {}) {
    http::Request r = Req("GET", "/api/events");
    r.headers = {{"cookie", who.cookie}};
    for (auto& h : extra)
        r.headers.push_back(h);
    return rig.Send(r);
}

TEST(ConsoleStreams, JournalRecordsGoOutWithTheirSeqAndAMissedStretchIsResent) {
    Rig rig;
    const auto viewer = rig.LogIn("vi", "viewer password 1");  // seq 1: console_login
    auto stream = OpenStream(rig, viewer);
    ASSERT_TRUE(stream->streaming);
    ASSERT_TRUE(stream->responses.empty());
    EXPECT_NE(stream->AllSent().find("event: state\ndata: {"), std::string::npos);
    rig.backend.Record({{"event", "warn"}, {"name", "<img src=x>"}});
    // The exact frame: the id line is what a browser sends back as Last-Event-ID, and the empty
    // line ends the event. The name goes out as plain JSON text, so showing it as text is the
    // page's part.
    EXPECT_NE(
        stream->AllSent().find("id: 2\ndata: {\"event\":\"warn\",\"name\":\"<img src=x>\",\"seq\":2}\n\n"),
        std::string::npos)
        << stream->AllSent();
    rig.backend.Record({{"event", "kick"}});
    rig.backend.Record({{"event", "round_end"}});
    // A client that saw seq 2 comes back: it gets 3 and 4, in order, and nothing before.
    auto again = OpenStream(rig, viewer, {{"last-event-id", "2"}});
    const std::string sent = again->AllSent();
    const auto three = sent.find("id: 3\n");
    const auto four = sent.find("id: 4\n");
    EXPECT_NE(three, std::string::npos);
    EXPECT_NE(four, std::string::npos);
    EXPECT_LT(three, four);
    EXPECT_EQ(sent.find("id: 2\n"), std::string::npos);
}

TEST(ConsoleStreams, NeedASessionAndTheConsolesOrigin) {
    Rig rig;
    auto nobody = OpenStream(rig, {"veltrask_session=forged", ""});
    EXPECT_FALSE(nobody->streaming);
    EXPECT_EQ(nobody->responses.back().status, 401);
    const auto viewer = rig.LogIn("vi", "viewer password 1");
    auto foreign = OpenStream(rig, viewer, {{"origin", "http://evil.example.com"}});
    EXPECT_FALSE(foreign->streaming);
    EXPECT_EQ(foreign->responses.back().status, 403);
}

// Four streams a session and sixteen in all; when all are taken, an admin's stream takes the place of a
// viewer's oldest (a moderator's does not), and a closed one frees its place.
TEST(ConsoleStreams, FourASessionSixteenInAllAndAnAdminTakesAViewersOldest) {
    Rig rig;
    std::vector<Rig::Login> viewers;
    for (int i = 0; i < 4; ++i)
        viewers.push_back(rig.LogIn("vi", "viewer password 1"));
    std::vector<std::shared_ptr<Recorder>> streams;
    for (int i = 0; i < 4; ++i) {
        streams.push_back(OpenStream(rig, viewers[0]));
        ASSERT_TRUE(streams.back()->streaming) << i;
    }
    // Refused with twelve places still free, so this is the session's own limit and not the total.
    auto fifth = OpenStream(rig, viewers[0]);
    EXPECT_FALSE(fifth->streaming);
    EXPECT_EQ(fifth->responses.back().status, 503);
    for (int v = 1; v < 4; ++v)
        for (int i = 0; i < 4; ++i) {
            streams.push_back(OpenStream(rig, viewers[v]));
            ASSERT_TRUE(streams.back()->streaming) << v << " " << i;
        }
    EXPECT_EQ(rig.console->StreamCount(), 16u);
    auto moderator = OpenStream(rig, rig.LogIn("mo", "moderator password"));
    EXPECT_FALSE(moderator->streaming);
    EXPECT_EQ(moderator->responses.back().status, 503);

    const auto admin = rig.LogIn("ada", "correct horse battery");
    EXPECT_TRUE(OpenStream(rig, admin)->streaming);
    // The place is taken over, not added: the oldest stream is closed and the count stays at 16.
    EXPECT_TRUE(streams[0]->closed) << "the viewers' oldest made room";
    EXPECT_FALSE(streams[1]->closed);
    EXPECT_EQ(rig.console->StreamCount(), 16u);

    // Entries 4 to 7 belong to viewers[1], so this frees one of its four. The console has to
    // notice from IsOpen() that the stream is gone; the next one then fits both limits, and the
    // one after it does not.
    streams[5]->closed = true;
    EXPECT_TRUE(OpenStream(rig, viewers[1])->streaming);
    EXPECT_FALSE(OpenStream(rig, viewers[1])->streaming) << "its session has four again";
}

nlohmann::json Player(const std::string& id, const std::string& vehicle, int ping = 40) {
    return {{"id", id}, {"name", "Player " + id}, {"vehicle", vehicle}, {"ping", ping}};
}

TEST(ConsoleStreams, StateEventsAtMostOnceASecondCommentsEveryFiveSeconds) {
    Rig rig;
    const auto viewer = rig.LogIn("vi", "viewer password 1");
    auto stream = OpenStream(rig, viewer);
    const auto states = [&] { return test::StateEventsIn(stream->sent).size(); };
    int ping = 0;
    // The ping differs each time, so each call is a real change of what the console shows.
    const auto move = [&] { rig.backend.SetPlayers({Player("3", "", ++ping)}); };
    const auto opening = states();
    // Puts the opening event a second back, so that the first of the ten changes goes out at once
    // and the other nine have to wait.
    rig.clock.Advance(1000);
    for (int i = 0; i < 10; ++i)
        move();  // ten changes at once
    EXPECT_EQ(states(), opening + 1);
    rig.clock.Advance(999);
    // Comes at 999 ms and joins the nine that wait. One millisecond later they go out as a single
    // event: eleven changes, two events.
    move();
    EXPECT_EQ(states(), opening + 1);
    rig.clock.Advance(1);  // the pending change goes out a second after the last event
    EXPECT_EQ(states(), opening + 2);
    EXPECT_NE(stream->sent.back().find("\"seq\":12"), std::string::npos) << stream->sent.back();
    rig.clock.Advance(3000);
    EXPECT_EQ(states(), opening + 2) << "no change, no event";
    // Reports a change while the shown state stays the same, so the comparison has to be made on
    // the content and not on the notice.
    rig.backend.Moved();
    rig.clock.Advance(1000);
    EXPECT_EQ(states(), opening + 2) << "a move of nothing the console shows is no event";
    int comments = 0;
    for (const auto& s : stream->sent)
        if (s == ": keep-alive\n\n") ++comments;
    // By now 6 s have passed since the opening, so only the comment of 5 s is there. Ten more
    // seconds bring those of 10 s and 15 s.
    EXPECT_EQ(comments, 1);  // at 5 s
    rig.clock.Advance(10000);
    comments = 0;
    for (const auto& s : stream->sent)
        if (s == ": keep-alive\n\n") ++comments;
    EXPECT_EQ(comments, 3);
}

// A stream opens with the whole state; its later state events carry only what moved, each following the
// one before (its "since" is that one's "seq"), so that a client applying them holds the console's state.
// Streams opened while changes wait, changes merged within a second, a move undone before it went out,
// players coming and going: every client ends with the state, and a change of one row carries that row.
TEST(ConsoleStreams, LaterStateEventsCarryOnlyWhatMovedAndRebuildTheState) {
    Rig rig;
    const auto viewer = rig.LogIn("vi", "viewer password 1");
    rig.backend.SetConnected(true);
    rig.backend.SetPlayers({Player("3", ""), Player("9", "")});
    std::vector<std::shared_ptr<Recorder>> streams{OpenStream(rig, viewer)};
    const auto lastEvent = [&] { return test::StateEventsIn(streams[0]->sent).back(); };
    // Once the changes have gone out, every client holds the state.
    const auto everyClientHolds = [&](const char* when) {
        nlohmann::json expected = rig.backend.State();
        for (std::size_t i = 0; i < streams.size(); ++i) {
            std::string error;
            nlohmann::json held = test::StateFromEvents(test::StateEventsIn(streams[i]->sent), error);
            EXPECT_EQ(error, "") << when << ", stream " << i;
            EXPECT_EQ(held["seq"], rig.backend.StateSeq()) << when << ", stream " << i;
            held.erase("seq");
            EXPECT_EQ(held, expected) << when << ", stream " << i;
        }
    };

    // More than a second after the opening, so the change goes out at once and can be read without
    // moving the clock.
    rig.clock.Advance(2000);
    rig.backend.SetPlayers({Player("3", ""), Player("9", "us_tank")});
    const nlohmann::json one = lastEvent();
    // The row comes whole, with the name and ping that did not change, so a client can replace it
    // by its id without merging fields.
    EXPECT_EQ(one["players"]["changed"], nlohmann::json::array({Player("9", "us_tank")})) << one.dump();
    for (const char* unmoved : {"connection", "server", "policy"})
        EXPECT_FALSE(one.contains(unmoved)) << unmoved << " in " << one.dump();
    EXPECT_FALSE(one["players"].contains("order")) << "the same players in the same order";
    everyClientHolds("one row moved");

    // Within the second: a row moves, a player leaves and one comes, a row moves, a second stream opens
    // while all that waits, and the row moves back.
    rig.clock.Advance(200);
    rig.backend.SetPlayers({Player("3", "", 80), Player("9", "us_tank")});
    rig.backend.SetPlayers({Player("9", "us_tank"), Player("5", "")});
    rig.backend.SetPlayers({Player("9", "ch_tank"), Player("5", "")});
    // Opened between the two moves of row 9. If its opening state already shows "ch_tank", the
    // next event has to bring the row back, although for the first stream it ends where it began.
    streams.push_back(OpenStream(rig, viewer));
    rig.backend.SetPlayers({Player("9", "us_tank"), Player("5", "")});
    // 200 + 800 ms make the full second since the last event, so everything above goes out as one.
    // Its "since" must be that event's seq, or a client would think it had missed something.
    rig.clock.Advance(800);
    const nlohmann::json merged = lastEvent();
    EXPECT_EQ(merged["since"], one["seq"]);
    EXPECT_EQ(merged["players"]["order"], nlohmann::json::array({"9", "5"})) << merged.dump();
    everyClientHolds("changes merged within a second");

    // A third stream opens with nothing waiting; a player comes back; then the connection ends.
    streams.push_back(OpenStream(rig, viewer));
    rig.clock.Advance(5000);
    rig.backend.SetPlayers({Player("9", "us_tank"), Player("3", "", 60), Player("5", "")});
    everyClientHolds("a player back");
    rig.clock.Advance(5000);
    // Two changes in a row: the first may go out at once, but the emptied list has to wait its
    // second, hence the step before the check.
    rig.backend.SetConnected(false);
    rig.backend.SetPlayers(nlohmann::json::array());
    rig.clock.Advance(1000);
    everyClientHolds("disconnected");
}

TEST(ConsoleStreams, AClientTooFarBehindIsDroppedOthersGoOn) {
    Rig rig;
    const auto viewer = rig.LogIn("vi", "viewer password 1");
    auto slow = OpenStream(rig, viewer);
    auto quick = OpenStream(rig, viewer);
    slow->reading = false;
    slow->backlog = 0;
    // The clock stands still, so no comments or state events add to the backlog and it is exactly
    // the number of records. At 1000 the client is kept; the next record makes 1001 and drops it.
    for (int i = 0; i < 1000; ++i)
        rig.backend.Record({{"event", "warn"}});
    EXPECT_FALSE(slow->closed) << "1,000 behind is still kept";
    rig.backend.Record({{"event", "warn"}});
    EXPECT_TRUE(slow->closed);
    EXPECT_FALSE(quick->closed);
    // The login took seq 1, so the 1001 records end at 1002. The quick client got the very record
    // at which the slow one was dropped.
    EXPECT_NE(quick->sent.back().find("\"seq\":1002"), std::string::npos);
}

TEST(ConsoleStreams, EndWithTheirSession) {
    Rig rig;
    const auto mod = rig.LogIn("mo", "moderator password");
    const auto viewer = rig.LogIn("vi", "viewer password 1");
    auto modStream = OpenStream(rig, mod);
    auto viewerStream = OpenStream(rig, viewer);
    EXPECT_EQ(rig.Status(mod, "POST", "/api/logout", nlohmann::json::object()), 200);
    // The logout closes the stream itself, without the clock moving. The viewer's end below comes
    // from the file, and no request of that session tells the console, so it is found at the next
    // heartbeat.
    EXPECT_TRUE(modStream->closed);
    auto accounts = rig.accounts.Read();
    accounts.erase("vi");
    rig.accounts.Write(accounts);
    rig.clock.Advance(Console::kHeartbeatMs);
    EXPECT_TRUE(viewerStream->closed);
}

// The second factor through the console: enrolment, the login that asks for the code, a code taken once,
// a recovery code, the same answer for every wrong password, and turning it off.
TEST(ConsoleSecondFactor, EnrolThenLogInWithPasswordAndCodeEachCodeOnce) {
    Rig rig;
    auto ada = rig.LogIn("ada", "correct horse battery");
    auto begun = rig.Call(ada, "POST", "/api/account/2fa");
    ASSERT_EQ(begun->responses.back().status, 200);
    const auto enrolment = begun->Body();
    EXPECT_TRUE(enrolment["uri"].get<std::string>().starts_with("otpauth://totp/Veltrask:ada?secret="));
    EXPECT_TRUE(enrolment["qr_svg"].get<std::string>().starts_with("<svg"));
    EXPECT_EQ(rig.Call(ada, "GET", "/api/session")->Body()["second_factor"], false)
        << "not on before its code";
    const auto secret = Base32Decode(enrolment["secret"].get<std::string>()).value();
    // Codes are reckoned for the console's wall clock, which follows the virtual one. With the
    // real time they would stop fitting once the test moves the clock.
    const auto codeAt = [&](std::int64_t unixSeconds) { return TotpCode(secret, TotpStep(unixSeconds)); };
    const std::int64_t now = rig.wallStart + rig.clock.NowMs() / 1000;
    // 300 s are ten steps of 30 s ahead, too far to pass for a clock that is slightly off. The
    // refusal must leave the enrolment open, since the right code is accepted next.
    EXPECT_EQ(rig.Call(ada, "POST", "/api/account/2fa/confirm", {{"code", codeAt(now + 300)}})
                  ->responses.back()
                  .status,
              422);
    auto confirmed = rig.Call(ada, "POST", "/api/account/2fa/confirm", {{"code", codeAt(now)}});
    ASSERT_EQ(confirmed->responses.back().status, 200);
    const auto recovery = confirmed->Body()["recovery_codes"].get<std::vector<std::string>>();
    EXPECT_EQ(recovery.size(), kRecoveryCodeCount);
    EXPECT_EQ(rig.Call(ada, "GET", "/api/session")->Body()["second_factor"], true);
    EXPECT_EQ(rig.backend.audits.back().event, "console_2fa_on");
    EXPECT_EQ(rig.accounts.Read().at("ada").totp.secret, enrolment["secret"]) << "kept in the account file";

    // The password first: wrong for ada (second factor), wrong for mo (none), an unknown name: one answer.
    const auto wrongAda = rig.TryLogin("ada", "wrong password!!");
    const auto wrongMo = rig.TryLogin("mo", "wrong password!!");
    const auto unknown = rig.TryLogin("nobody", "wrong password!!");
    // The bodies are compared as well as the status: if ada's differed, it would tell that the
    // account has a second factor, or that it exists.
    for (const auto& rec : {wrongAda, wrongMo, unknown}) {
        EXPECT_EQ(rec->responses.back().status, 401);
        EXPECT_EQ(rec->responses.back().body, unknown->responses.back().body);
    }
    // The right password asks for the code and opens no session.
    auto asked = rig.TryLogin("ada", "correct horse battery");
    EXPECT_EQ(asked->responses.back().status, 401);
    // The whole body is compared, so nothing else, such as a token, comes before the code has been
    // given.
    EXPECT_EQ(asked->Body(), (nlohmann::json{{"second_factor", "totp"}}));
    EXPECT_TRUE(Rig::SetCookie(*asked, "veltrask_session").empty());
    // With the code of the next step (the one of this step was taken by the confirmation): a session.
    rig.clock.Advance(30000);
    const std::int64_t later = rig.wallStart + rig.clock.NowMs() / 1000;
    const nlohmann::json withCode = {
        {"user", "ada"}, {"password", "correct horse battery"}, {"code", codeAt(later)}};
    auto in = rig.TryLoginWith(withCode);
    ASSERT_EQ(in->responses.back().status, 200);
    EXPECT_FALSE(Rig::SetCookie(*in, "veltrask_session").empty());
    // The clock has not moved, so the code would still be right; it is refused only because it was
    // used. The answer asks for a code again, as the password is correct.
    auto replay = rig.TryLoginWith(withCode);
    EXPECT_EQ(replay->responses.back().status, 401) << "the same code again in its step";
    EXPECT_EQ(replay->Body()["second_factor"], "totp");
    // The fifth code is used first: the recovery codes may be taken in any order.
    auto byRecovery =
        rig.TryLoginWith({{"user", "ada"}, {"password", "correct horse battery"}, {"code", recovery[4]}});
    EXPECT_EQ(byRecovery->responses.back().status, 200);
    EXPECT_EQ(rig.backend.audits.back().event, "console_login");
    EXPECT_EQ(
        rig.TryLoginWith({{"user", "ada"}, {"password", "correct horse battery"}, {"code", recovery[4]}})
            ->responses.back()
            .status,
        401)
        << "a recovery code serves once";

    // Off with the password and a code.
    EXPECT_EQ(
        rig.Call(ada, "DELETE", "/api/account/2fa", {{"password", "wrong password!!"}, {"code", recovery[0]}})
            ->responses.back()
            .status,
        403);
    EXPECT_EQ(rig.Call(ada, "DELETE", "/api/account/2fa",
                       {{"password", "correct horse battery"}, {"code", recovery[0]}})
                  ->responses.back()
                  .status,
              200);
    EXPECT_EQ(rig.backend.audits.back().event, "console_2fa_off");
    EXPECT_EQ(rig.TryLogin("ada", "correct horse battery")->responses.back().status, 200);
}

// With the rule set to Moderator, the login still succeeds, because enrolling needs a session. The
// answer says what is missing, and the field is absent for the viewer, to whom the rule does not
// apply.
TEST(ConsoleSecondFactor, Require2faLeavesAnUnenrolledAccountOnlyItsEnrolment) {
    Rig rig(std::nullopt, Role::Moderator);
    auto rec = rig.TryLogin("mo", "moderator password");
    ASSERT_EQ(rec->responses.back().status, 200);
    EXPECT_EQ(rec->Body()["enrol_required"], true);
    const Rig::Login mo{Rig::SetCookie(*rec, "veltrask_session"), rec->Body()["csrf"]};
    EXPECT_EQ(rig.TryLogin("vi", "viewer password 1")->Body().count("enrol_required"), 0u)
        << "below the rule";
    rig.backend.SetConnected(true);
    // The last row is more than a check: it begins the enrolment whose pending secret is read from
    // the account file below. It has to stay in the table and succeed.
    const struct {
        const char* method;
        const char* target;
        int status;
    } cases[] = {{"GET", "/api/state", 403},       {"POST", "/api/message", 403},
                 {"GET", "/api/sessions", 403},    {"GET", "/api/audit", 403},
                 {"GET", "/api/session", 200},     {"GET", "/", 200},
                 {"POST", "/api/account/2fa", 200}};
    for (const auto& c : cases) {
        auto answer = rig.Call(mo, c.method, c.target, {{"text", "hi"}});
        EXPECT_EQ(answer->responses.back().status, c.status) << c.method << " " << c.target;
        if (c.status == 403) {
            EXPECT_EQ(answer->Body()["error"], "second factor required");
        }
    }
    EXPECT_TRUE(rig.backend.calls.empty()) << "nothing reached the tool";
    const auto secret = Base32Decode(rig.accounts.Read().at("mo").totp.pendingSecret).value();
    const std::int64_t now = rig.wallStart + rig.clock.NowMs() / 1000;
    ASSERT_EQ(rig.Call(mo, "POST", "/api/account/2fa/confirm", {{"code", TotpCode(secret, TotpStep(now))}})
                  ->responses.back()
                  .status,
              200);
    // The same session as before, without a new login: confirming the code lifts the limit at
    // once.
    EXPECT_EQ(rig.Status(mo, "GET", "/api/state"), 200) << "enrolled: the whole console";
}

// The lists run from the newest session to the oldest, and the indexes below depend on it: for mo,
// 0 is third, 1 is second and 2 is first; in the admin's list 0 is the admin's own.
TEST(ConsoleSessionsList, OwnSessionsOrAllForAnAdminEndOneOrTheOthersTakesEffectAtOnce) {
    Rig rig;
    auto first = rig.LogIn("mo", "moderator password");
    auto second = rig.LogIn("mo", "moderator password");
    auto third = rig.LogIn("mo", "moderator password");
    auto admin = rig.LogIn("ada", "correct horse battery");
    auto own = rig.Call(second, "GET", "/api/sessions")->Body()["sessions"];
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(own[1]["current"], true);
    for (const auto& row : own)
        EXPECT_EQ(first.cookie.find(row["id"].get<std::string>()), std::string::npos) << "an id is no token";
    EXPECT_EQ(rig.Call(admin, "GET", "/api/sessions")->Body()["sessions"].size(), 4u);
    const std::string adminId = rig.Call(admin, "GET", "/api/sessions")->Body()["sessions"][0]["id"];
    // 404 rather than 403: the answer does not tell a moderator that a session with this id
    // exists.
    EXPECT_EQ(rig.Status(first, "DELETE", "/api/sessions/" + adminId), 404) << "not his to end";
    EXPECT_EQ(rig.Status(first, "DELETE", "/api/sessions/" + own[2]["id"].get<std::string>()), 200);
    EXPECT_EQ(rig.Status(first, "GET", "/api/state"), 401) << "the ended session, at its next request";
    // Without others=1 the request is refused instead of being read as "end all", which would
    // include the session that asks.
    EXPECT_EQ(rig.Status(second, "DELETE", "/api/sessions"), 400);
    EXPECT_EQ(rig.Status(second, "DELETE", "/api/sessions?others=1"), 200);
    EXPECT_EQ(rig.Status(third, "GET", "/api/state"), 401);
    EXPECT_EQ(rig.Status(second, "GET", "/api/state"), 200);
    // Only one of mo's sessions is left by now, so the first row is the one that asks.
    const std::string secondId = rig.Call(second, "GET", "/api/sessions")->Body()["sessions"][0]["id"];
    EXPECT_EQ(rig.Status(admin, "DELETE", "/api/sessions/" + secondId), 200) << "an admin ends anyone's";
    EXPECT_EQ(rig.Status(second, "GET", "/api/state"), 401);
}

TEST(ConsoleSessionsList, ASecondFactorResetOnTheTerminalEndsTheSessionsAndIsJournalled) {
    Rig rig;
    auto ada = rig.LogIn("ada", "correct horse battery");
    auto begun = rig.Call(ada, "POST", "/api/account/2fa")->Body();
    const auto secret = Base32Decode(begun["secret"].get<std::string>()).value();
    const std::int64_t now = rig.wallStart + rig.clock.NowMs() / 1000;
    ASSERT_EQ(
        rig.Status(ada, "POST", "/api/account/2fa/confirm", {{"code", TotpCode(secret, TotpStep(now))}}),
        200);
    // What --console-user ada --reset-2fa does to the file.
    rig.accounts.Update([](auto& accounts) {
        ClearSecondFactor(accounts.at("ada"));
        ++accounts.at("ada").sessionEpoch;
        return true;
    });
    // This request has to come before the look at the audit: the clock does not move, so it is
    // here that the console meets the changed file, ends the session and records the reset.
    EXPECT_EQ(rig.Status(ada, "GET", "/api/state"), 401);
    EXPECT_EQ(rig.backend.audits.back().event, "console_2fa_reset");
    EXPECT_EQ(rig.backend.audits.back().by, "ada");
    EXPECT_EQ(rig.TryLogin("ada", "correct horse battery")->responses.back().status, 200)
        << "the password alone";
}

TEST(ConsoleSessionsList, APasswordSetFromTheTerminalEndsTheAccountsSessions) {
    Rig rig;
    auto mo = rig.LogIn("mo", "moderator password");
    auto ada = rig.LogIn("ada", "correct horse battery");
    // The hash stays as it was, so the old password still works in the last line. That shows the
    // epoch alone ended the session, and only for mo: ada's goes on.
    rig.accounts.Update([](auto& accounts) {
        ++accounts.at("mo").sessionEpoch;  // what the account command does with a new password
        return true;
    });
    EXPECT_EQ(rig.Status(mo, "GET", "/api/state"), 401);
    EXPECT_EQ(rig.Status(ada, "GET", "/api/state"), 200);
    EXPECT_EQ(rig.TryLogin("mo", "moderator password")->responses.back().status, 200) << "a new login holds";
}

TEST(ConsoleAuditApi, RecordsByAccountAndTheCsv) {
    Rig rig;
    auto ada = rig.LogIn("ada", "correct horse battery");
    auto mo = rig.LogIn("mo", "moderator password");
    rig.backend.SetConnected(true);
    EXPECT_EQ(rig.Status(mo, "POST", "/api/message", {{"text", "=cmd"}}), 200);
    auto records = rig.Call(ada, "GET", "/api/audit?by=mo")->Body()["records"];
    // Without this an empty answer would pass the loop below. Both accounts have records by now,
    // since each login leaves one, so the filter has something to keep out.
    ASSERT_FALSE(records.empty());
    for (const auto& r : records)
        EXPECT_EQ(r["by"], "mo");
    EXPECT_EQ(rig.Status(ada, "GET", "/api/audit?limit=0"), 400);
    auto csv = rig.Call(ada, "GET", "/api/audit.csv?by=ada");
    EXPECT_EQ(csv->Header("Content-Type"), "text/csv; charset=utf-8");
    // Event and account stand in neighbouring columns, in this order; the test fixes that much of
    // the layout.
    EXPECT_NE(csv->responses.back().body.find("console_login,ada"), std::string::npos)
        << csv->responses.back().body;
}

}  // namespace
}  // namespace vk
