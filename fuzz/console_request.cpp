// Fuzz target: the console's request reading and handling. The input, cut into the pieces a socket might
// deliver, is fed to the HTTP parser; each complete request goes to the console over a fake backend, with
// one account whose fake hash any check answers at once. Properties: no request the parser gives is longer
// than its limit; an error leaves the parser in error; no answer has a status outside the console's set;
// nothing reaches the backend's actions before a login succeeded.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "common/Chunks.h"
#include "common/Property.h"
#include "console/Console.h"
#include "support/FakeConsoleBackend.h"
#include "support/TempFolder.h"
#include "support/VirtualClock.h"

namespace vk::fuzz {
namespace {

class AtOnceHasher : public PasswordHasher {
  public:
    void Hash(std::string password, std::function<void(std::optional<std::string>)> done) override {
        done("hash:" + password);
    }
    void Verify(std::string hash, std::string password, std::function<void(bool)> done) override {
        done(hash == "hash:" + password);
    }
};

class NoPages : public StaticFiles {
  public:
    std::optional<StaticFile> Find(std::string_view path) const override {
        if (path == "/index.html") return StaticFile{"text/html", "page"};
        return std::nullopt;
    }
};

class Answers : public ConsoleResponder {
  public:
    void Respond(const http::Response& r) override { statuses.push_back(r.status); }
    void OpenStream(const http::Response&) override { statuses.push_back(200); }
    void Send(const std::string&) override {}
    std::size_t Backlog() const override { return 0; }
    bool IsOpen() const override { return true; }
    void Close() override {}
    std::vector<int> statuses;
};

// The account file is written once for the whole run; each input gets a fresh console.
const std::filesystem::path& AccountFilePath() {
    static test::TempFolder folder("fuzz-console");
    static const std::filesystem::path path = [] {
        AccountFile accounts(folder.Path() / "console-users.json");
        accounts.Write({{"ada", {Role::Admin, "hash:pw"}}});
        return accounts.Path();
    }();
    return path;
}

struct Rig {
    test::VirtualClock clock;
    test::FakeConsoleBackend backend;
    AtOnceHasher hasher;
    NoPages pages;
    std::unique_ptr<Console> console;
    Rig() {
        console =
            std::make_unique<Console>(backend, hasher, clock, pages,
                                      Console::Setup{{"127.0.0.1", 8143}, std::nullopt, AccountFilePath()});
    }
};

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vk;
    static const std::set<int> known = {200, 400, 401, 403, 404, 405, 409, 422, 429, 500, 503};
    fuzz::Rig rig;
    http::RequestParser parser(4096);
    auto answers = std::make_shared<fuzz::Answers>();
    const auto input = fuzz::CutIntoChunks(data, size);
    for (const auto chunk : input.chunks) {
        parser.Feed(chunk);
        http::Request request;
        http::RequestParser::Result result;
        while ((result = parser.Next(request)) == http::RequestParser::Result::Complete) {
            fuzz::Require(request.body.size() <= 4096 && !request.path.empty() && request.path[0] == '/',
                          "a complete request keeps to the limit and has a path", request.target);
            rig.console->Handle(request, http::Client{"127.0.0.1"}, answers);
            rig.clock.Advance(100);
        }
        if (result == http::RequestParser::Result::Error) {
            fuzz::Require(parser.Next(request) == http::RequestParser::Result::Error, "an error stays");
            break;
        }
    }
    for (int status : answers->statuses)
        fuzz::Require(known.count(status) > 0, "an answer's status is one of the console's",
                      std::to_string(status));
    bool loggedIn = false;
    for (const auto& a : rig.backend.audits)
        loggedIn |= a.event == "console_login";
    for (const auto& c : rig.backend.calls)
        fuzz::Require(loggedIn, "no action without a login", c.what);
    return 0;
}
