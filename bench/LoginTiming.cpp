// How long the console takes to refuse a login, by case: a name without an account, a wrong password for an
// account without a second factor, and a wrong password for one with it. The console runs on a virtual
// clock with the real Argon2id hashing done in place (no thread), so each figure is the whole path of one
// login from the request to its answer; the clock moves 16 minutes between rounds, so that no throttle
// holds a check back. Prints the median and the spread per case; nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/Console.h"
#include "console/SecondFactor.h"
#include "support/FakeConsoleBackend.h"
#include "support/TempFolder.h"
#include "support/VirtualClock.h"

namespace {

using namespace vk;

// The production hashing, answered at once on the caller's thread.
class InPlaceHasher : public PasswordHasher {
  public:
    void Hash(std::string password, std::function<void(std::optional<std::string>)> done) override {
        done(HashPassword(password));
    }
    void Verify(std::string hash, std::string password, std::function<void(bool)> done) override {
        done(VerifyPassword(hash, password));
    }
};

class NoPages : public StaticFiles {
  public:
    std::optional<StaticFile> Find(std::string_view) const override { return std::nullopt; }
};

class Answer : public http::Responder {
  public:
    void Respond(const http::Response& r) override { status = r.status; }
    void OpenStream(const http::Response&) override {}
    void Send(const std::string&) override {}
    std::size_t Backlog() const override { return 0; }
    bool IsOpen() const override { return true; }
    void Close() override {}
    int status = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    test::TempFolder folder("bench-login");
    test::VirtualClock clock;
    test::FakeConsoleBackend backend;
    InPlaceHasher hasher;
    NoPages pages;
    AccountFile accounts(folder.Path() / "console-users.json");
    Account plain(Role::Admin, *HashPassword("correct horse battery"));
    Account guarded(Role::Admin, *HashPassword("correct horse battery"));
    BeginEnrolment(guarded, "guarded", "Veltrask", RandomHex);
    guarded.totp.on = true;
    guarded.totp.secret = guarded.totp.pendingSecret;
    guarded.totp.pendingSecret.clear();
    accounts.Write({{"plain", plain}, {"guarded", guarded}});
    const std::int64_t wallStart = 1'800'000'000;
    Console console(backend, hasher, clock, pages,
                    Console::Setup{ConsoleListen{"127.0.0.1", 8143}, std::nullopt, accounts.Path(), RandomHex,
                                   [&] { return wallStart + clock.NowMs() / 1000; }, std::nullopt});

    const struct {
        const char* name;
        const char* user;
    } cases[] = {{"unknown user", "nobody"}, {"wrong password", "plain"}, {"wrong password, 2FA", "guarded"}};
    constexpr int kRounds = 31;
    std::vector<std::vector<double>> ms(std::size(cases));
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            http::Request r;
            r.method = "POST";
            r.target = r.path = "/api/login";
            r.headers = {{"host", "127.0.0.1:8143"}};
            r.body = nlohmann::json{{"user", cases[c].user}, {"password", "not the password"}}.dump();
            auto answer = std::make_shared<Answer>();
            const auto start = std::chrono::steady_clock::now();
            console.Handle(r, http::Client{"127.0.0." + std::to_string(1 + round)}, answer);
            const auto end = std::chrono::steady_clock::now();
            if (answer->status != 401)
                std::printf("round %d %s: answered %d\n", round, cases[c].name, answer->status);
            ms[c].push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        clock.Advance(16 * 60 * 1000);
    }
    const double base = Median(ms[0]);
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const auto [lo, hi] = std::minmax_element(ms[c].begin(), ms[c].end());
        std::printf("%-20s median %7.2f ms (min %.2f, max %.2f), %+.1f %% of the unknown user's\n",
                    cases[c].name, Median(ms[c]), *lo, *hi, 100.0 * (Median(ms[c]) - base) / base);
    }
    return 0;
}
