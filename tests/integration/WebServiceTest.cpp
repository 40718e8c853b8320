// The reference web service veltrask-web as an operator runs it, over real HTTP on loopback with an HTTP
// client of its own (not the tool's): the exact replies of every request, and the round notifications kept
// in memory and in their file and listed on "/notifications.html", across a restart too. First the pure
// parts: the notification lines of the file and the page.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Notifications.h"
#include "WebhookSink.h"
#include "harness/Process.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using web::Notification;

// Both are already lowercase, the form in which the service lists and stores a digest, so the
// tests can compare them directly with what comes back. Capitals are spelled out where a test
// needs them.
constexpr char kDigestA[] = "0123456789abcdef0123456789abcdef";
constexpr char kDigestB[] = "fedcba9876543210fedcba9876543210";

// ---- The pure parts ----

TEST(ServerDigest, OnlyThirtyTwoHexDigits) {
    // Each refused text breaks one rule: a digit too few, a digit too many, a letter just past f,
    // a space inside the right length, or nothing at all.
    const struct {
        const char* text;
        bool digest;
    } cases[] = {
        {kDigestA, true},
        {"0123456789ABCDEF0123456789ABCDEF", true},
        {"0123456789abcdef0123456789abcde", false},    // 31
        {"0123456789abcdef0123456789abcdef0", false},  // 33
        {"0123456789abcdef0123456789abcdeg", false},
        {"0123456789abcdef 123456789abcdef", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(web::IsServerDigest(c.text), c.digest) << c.text;
}

TEST(NotificationLines, WrittenAndReadBack) {
    // The times are seconds since 1970 in UTC. The first is the zero point itself, and the last
    // falls on the leap day of 2000, a century year that does have one.
    const struct {
        Notification notification;
        const char* line;
    } cases[] = {
        {{0, kDigestA}, "1970-01-01T00:00:00Z 0123456789abcdef0123456789abcdef"},
        {{1700000000, kDigestB}, "2023-11-14T22:13:20Z fedcba9876543210fedcba9876543210"},
        {{951782400, kDigestA}, "2000-02-29T00:00:00Z 0123456789abcdef0123456789abcdef"},
    };
    // Each row is checked in both directions, so the writer and the reader can't drift apart
    // together unnoticed: the literal line pins the format for both.
    for (const auto& c : cases) {
        EXPECT_EQ(web::NotificationLine(c.notification), c.line);
        EXPECT_EQ(web::ParseNotificationLine(c.line), c.notification) << c.line;
    }
    // A digest in capitals is read in lowercase.
    EXPECT_EQ(web::ParseNotificationLine("2023-11-14T22:13:20Z FEDCBA9876543210FEDCBA9876543210"),
              (Notification{1700000000, kDigestB}));
}

// Several of these lines have the full 53 characters of a good one (20 for the time, a space, 32
// digits), so a length check alone would let them pass. Two spaces with 31 digits is such a case.
// The date must exist as well: 2023 had no 29 February.
TEST(NotificationLines, OtherShapesAreRefused) {
    for (const char* line : {
             "",
             "2023-11-14T22:13:20Z",
             "2023-11-14T22:13:20Z ",
             "2023-11-14T22:13:20Z 0123456789abcdef0123456789abcde",
             "2023-11-14T22:13:20Z 0123456789abcdef0123456789abcdeX",
             "2023-11-14T22:13:20Z  0123456789abcdef0123456789abcde",
             "2023-11-14T22:13:20Z 0123456789abcdef0123456789abcdef ",
             "2023-11-14 22:13:20Z 0123456789abcdef0123456789abcdef",
             "2023-11-14T22:13:20+ 0123456789abcdef0123456789abcdef",
             "2023-02-29T00:00:00Z 0123456789abcdef0123456789abcdef",
             "2023-13-01T00:00:00Z 0123456789abcdef0123456789abcdef",
             "2023-11-14T24:00:00Z 0123456789abcdef0123456789abcdef",
             "2023-11-14T22:60:00Z 0123456789abcdef0123456789abcdef",
             "2023-11-14T22:13:20Z\t0123456789abcdef0123456789abcdef",
         }) {
        // The quotes around the line make an empty text or a trailing space visible in the failure
        // message.
        EXPECT_FALSE(web::ParseNotificationLine(line).has_value()) << '"' << line << '"';
    }
}

TEST(NotificationPage, ListsTimeAndDigestInTheOrderGiven) {
    EXPECT_EQ(web::NotificationPage({}),
              "<!DOCTYPE html>\n"
              "<html><head><meta charset=\"utf-8\"><title>Round notifications</title></head>\n"
              "<body><h1>Round notifications</h1>\n"
              "<p>No round notification yet.</p>\n"
              "</body></html>\n");
    // The page function doesn't sort: the entry 60 seconds later stands first because it was
    // passed first. Putting the newest on top is up to the caller.
    EXPECT_EQ(web::NotificationPage({{1700000060, kDigestB}, {1700000000, kDigestA}}),
              "<!DOCTYPE html>\n"
              "<html><head><meta charset=\"utf-8\"><title>Round notifications</title></head>\n"
              "<body><h1>Round notifications</h1>\n"
              "<table>\n"
              "<tr><th>Time (UTC)</th><th>Server digest</th></tr>\n"
              "<tr><td>2023-11-14T22:14:20Z</td><td>fedcba9876543210fedcba9876543210</td></tr>\n"
              "<tr><td>2023-11-14T22:13:20Z</td><td>0123456789abcdef0123456789abcdef</td></tr>\n"
              "</table>\n"
              "</body></html>\n");
}

// ---- The service over HTTP ----

// A TCP socket listening on a free loopback port, or (closed) a port where nothing listens any more.
class LoopbackPort {
  public:
    // Binding to port 0 lets the system choose a free port, and getsockname then reads the choice
    // back into the same address structure. Both kinds of port go through this, so a closed one is
    // a real number that was free a moment before.
    explicit LoopbackPort(bool listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        if (listening) {
            // Nobody calls accept. The system completes a connection by itself while the backlog
            // has room, which is enough for a probe that only connects.
            EXPECT_EQ(::listen(fd_, 4), 0);
        } else {
            ::close(fd_);
            // Marks the descriptor as given up, so that the destructor doesn't close the number
            // again after the system may have handed it to something else.
            fd_ = -1;
        }
    }
    ~LoopbackPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The object owns its descriptor; a copy would close it a second time.
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;
    int Port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// One veltrask-web on a free loopback port, with its request log and its error output in the folder.
class Service {
  public:
    // The order of steps matters: the process must run before its port can be read, and the client
    // needs that port. When the constructor returns, the service has announced its port and
    // requests can be sent.
    Service(const test::TempFolder& folder, const std::vector<std::string>& extraArgs = {}) {
        // The counter is shared by all instances in the test process, so two services in one
        // folder would write to different files, such as web1.log and web2.log.
        static int counter = 0;
        const std::string tag = "web" + std::to_string(++counter);
        stderr_ = folder.Path() / (tag + ".err");
        std::vector<std::string> args{VELTRASK_WEB_PATH, "--port", "0", "--log",
                                      (folder.Path() / (tag + ".log")).string()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        process_ = std::make_unique<itest::ChildProcess>(
            itest::ChildProcess::Options{args, {}, folder.Path(), stderr_});
        port_ = itest::ReadListeningPort(*process_);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        // Bounds the wait for a reply to 10 seconds, so a service that hangs gives an empty result
        // instead of blocking the test run.
        client_->set_read_timeout(10, 0);
    }

    int Port() const { return port_; }
    // The result is empty when no reply came, whereas an error status such as 404 is still a
    // reply. Callers therefore assert the result before they look into it.
    httplib::Result Get(const std::string& target) { return client_->Get(target); }
    httplib::Result Post(const std::string& target, const httplib::Headers& headers,
                         const std::string& body) {
        return client_->Post(target, headers, body, "application/json");
    }
    itest::ChildProcess& Process() { return *process_; }
    // The file is read anew at each call, so the text is whatever the process has written up to
    // then.
    std::string Errors() const {
        std::ifstream in(stderr_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

  private:
    std::filesystem::path stderr_;
    // Members are destroyed in reverse order, so the client declared below goes first and drops
    // its connection before the process object is destroyed.
    std::unique_ptr<itest::ChildProcess> process_;
    std::unique_ptr<httplib::Client> client_;
    int port_ = -1;
};

// Line ends are removed and an empty line counts as an entry, but the newline that ends the last
// line adds none. A file that can't be opened gives an empty list.
std::vector<std::string> FileLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The rows of the notifications page, in the order shown.
std::vector<Notification> PageRows(const std::string& page) {
    // The heading row uses th cells and so doesn't match. Each cell's text runs up to the next
    // tag.
    static const std::regex row("<tr><td>([^<]*)</td><td>([^<]*)</td></tr>");
    std::vector<Notification> rows;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it) {
        // The two cells joined by a space have the shape of a line in the notifications file, so
        // the same parser reads both. A row it refuses fails the test and is left out of the
        // result.
        const auto parsed = web::ParseNotificationLine((*it)[1].str() + ' ' + (*it)[2].str());
        EXPECT_TRUE(parsed.has_value()) << (*it)[0].str();
        if (parsed) rows.push_back(*parsed);
    }
    return rows;
}

TEST(WebServiceReplies, EveryRequestGetsItsExactStatusAndBody) {
    // The folder is declared before the service and so outlives it, with the log and error files
    // the service writes there.
    test::TempFolder folder("web-replies");
    LoopbackPort gameServer(true);
    const LoopbackPort closed(false);
    Service service(folder);
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    // A missing or malformed parameter is answered with 400, but a ping whose target can't be
    // reached, even port 0 or an impossible host name, is a valid question with the answer
    // OFFLINE. An empty type means that the header isn't checked.
    const struct {
        std::string target;
        int status;
        std::string body;
        std::string type;
    } cases[] = {
        {"/ping.php?ip=127.0.0.1&port=" + std::to_string(gameServer.Port()), 200, "ONLINE", "text/plain"},
        {"/ping.php?ip=127.0.0.1&port=" + std::to_string(closed.Port()), 200, "OFFLINE", "text/plain"},
        {"/ping.php?ip=127.0.0.1&port=0", 200, "OFFLINE", "text/plain"},
        {"/ping.php?ip=no%20such%20host&port=80", 200, "OFFLINE", "text/plain"},
        {"/ping.php", 400, "expected ip=IP&port=PORT", "text/plain"},
        {"/ping.php?port=1", 400, "expected ip=IP&port=PORT", "text/plain"},
        {std::string("/stats.php?svr=") + kDigestA, 200, "OK", "text/plain"},
        {"/stats.php?svr=" + upper, 200, "OK", "text/plain"},
        {"/stats.php", 400, "expected svr=HEX", "text/plain"},
        {"/stats.php?svr=", 400, "expected svr=HEX", "text/plain"},
        {"/stats.php?svr=0123", 400, "expected svr=HEX", "text/plain"},
        {"/stats.php?svr=0123456789abcdef0123456789abcdeg", 400, "expected svr=HEX", "text/plain"},
        {"/pub.html", 200,
         "<!DOCTYPE html>\n"
         "<html><head><meta charset=\"utf-8\"><title>Veltrask BF2142</title></head>\n"
         "<body><h1>Veltrask BF2142</h1>\n"
         "<p>Round statistics and server administration for BF2142.</p></body></html>\n",
         "text/html; charset=utf-8"},
        {"/index.html", 404, "", ""},
        {"/stats.php.bak", 404, "", ""},
    };
    for (const auto& c : cases) {
        const auto reply = service.Get(c.target);
        ASSERT_TRUE(reply) << c.target << ": " << httplib::to_string(reply.error());
        EXPECT_EQ(reply->status, c.status) << c.target;
        EXPECT_EQ(reply->body, c.body) << c.target;
        if (!c.type.empty()) {
            EXPECT_EQ(reply->get_header_value("Content-Type"), c.type) << c.target;
        }
    }
    EXPECT_EQ(service.Process().Stop(SIGTERM), 0);
}

TEST(WebServiceNotifications, ListedNewestFirstWithTheirTimeAndKeptInTheFile) {
    test::TempFolder folder("web-notes");
    const std::filesystem::path file = folder.Path() / "notifications.log";
    Service service(folder, {"--notifications", file.string()});

    // Asked before any notification, so the page must exist and say so even while the file has
    // nothing in it.
    const auto empty = service.Get("/notifications.html");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 200);
    EXPECT_EQ(empty->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(empty->body, web::NotificationPage({}));

    // The service runs on the same machine and clock, so every time it records must lie between
    // this reading and the one after the loop.
    const std::time_t before = std::time(nullptr);
    // Four requests but three rows: the text that is no digest gets a reply, which is all that is
    // asserted here, yet isn't listed. The repeated digest is listed twice, since equal digests
    // are separate notifications.
    for (const std::string svr : {kDigestA, "FEDCBA9876543210FEDCBA9876543210", "not-a-digest", kDigestA}) {
        ASSERT_TRUE(service.Get("/stats.php?svr=" + svr)) << svr;
    }
    const std::time_t after = std::time(nullptr);

    const auto page = service.Get("/notifications.html");
    ASSERT_TRUE(page);
    const std::vector<Notification> rows = PageRows(page->body);
    ASSERT_EQ(rows.size(), 3u) << page->body;
    const std::vector<std::string> newestFirst{kDigestA, kDigestB, kDigestA};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].digest, newestFirst[i]) << i;
        EXPECT_GE(rows[i].time, before) << i;
        EXPECT_LE(rows[i].time, after) << i;
        if (i > 0) {
            // Equal times are allowed because the times count whole seconds and the requests
            // usually fall within one.
            EXPECT_LE(rows[i].time, rows[i - 1].time) << i;
        }
    }
    // Building the whole page again from the parsed rows also catches content that the row pattern
    // would skip.
    EXPECT_EQ(page->body, web::NotificationPage(rows));

    // The file holds the same notifications, oldest first, one line each.
    const std::vector<std::string> lines = FileLines(file);
    // The service is still running here, so its lines must reach the file as notifications come in
    // and not only at the end.
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], web::NotificationLine(rows[rows.size() - 1 - i])) << i;
    EXPECT_EQ(service.Process().Stop(SIGTERM), 0);
}

TEST(WebServiceNotifications, WithoutAFileTheyAreKeptInMemory) {
    test::TempFolder folder("web-memory");
    Service service(folder);
    ASSERT_TRUE(service.Get(std::string("/stats.php?svr=") + kDigestB));
    const auto page = service.Get("/notifications.html");
    ASSERT_TRUE(page);
    const std::vector<Notification> rows = PageRows(page->body);
    ASSERT_EQ(rows.size(), 1u) << page->body;
    EXPECT_EQ(rows[0].digest, kDigestB);
    // Only the request log was written in the folder besides the error output.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.ends_with(".log") || name.ends_with(".err")) << name;
        if (name.ends_with(".log")) {
            // Two requests were made, one notification and one page, and each is one line of the
            // request log.
            EXPECT_EQ(FileLines(entry.path()).size(), 2u) << name;
        }
    }
    EXPECT_EQ(service.Process().Stop(SIGTERM), 0);
}

TEST(WebServiceNotifications, AnEarlierRunsFileIsListedAfterARestartUpToTheLatestFifty) {
    test::TempFolder folder("web-restart");
    const std::filesystem::path file = folder.Path() / "notifications.log";
    // Sixty notifications a minute apart, and two lines that are not notifications among them.
    std::vector<Notification> earlier;
    {
        std::ofstream out(file);
        for (int i = 0; i < 60; ++i) {
            // Room for 32 digits and the closing zero. The number is padded on the left, so 20
            // becomes thirty zeros followed by 14, a valid digest that is different for each
            // entry.
            char digest[33];
            std::snprintf(digest, sizeof digest, "%032x", i);
            earlier.push_back({1700000000 + 60 * i, digest});
            out << web::NotificationLine(earlier.back()) << '\n';
            if (i == 20) out << "a line written by hand\n";
            if (i == 40) out << '\n';
        }
    }
    Service service(folder, {"--notifications", file.string()});
    // The constructor has already read the port, so the old file must have been loaded, and its
    // odd lines counted, before the service announced itself. The empty line counts as one of the
    // two.
    EXPECT_NE(service.Errors().find("2 lines of " + file.string() + " are not notifications"),
              std::string::npos)
        << service.Errors();

    auto page = service.Get("/notifications.html");
    ASSERT_TRUE(page);
    std::vector<Notification> rows = PageRows(page->body);
    ASSERT_EQ(rows.size(), web::NotificationBook::kKept);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], earlier[earlier.size() - 1 - i]) << i;

    // A new notification comes first and pushes the oldest listed one out; the file grows by its line.
    ASSERT_TRUE(service.Get(std::string("/stats.php?svr=") + kDigestB));
    page = service.Get("/notifications.html");
    ASSERT_TRUE(page);
    rows = PageRows(page->body);
    ASSERT_EQ(rows.size(), web::NotificationBook::kKept);
    EXPECT_EQ(rows.front().digest, kDigestB);
    // With fifty kept of sixty, the last row was entry 10 before the new notification; now it is
    // 60 - 50 + 1, entry 11.
    EXPECT_EQ(rows.back(), earlier[earlier.size() - web::NotificationBook::kKept + 1]);
    const std::vector<std::string> lines = FileLines(file);
    // Sixty notifications, the two odd lines and the new one. The limit applies to the list only:
    // the file keeps its older lines and even those that couldn't be read.
    ASSERT_EQ(lines.size(), 63u);
    EXPECT_EQ(lines.back(), web::NotificationLine(rows.front()));
    EXPECT_EQ(service.Process().Stop(SIGTERM), 0);
}

TEST(WebServiceNotifications, AFileThatCannotBeOpenedStopsTheStart) {
    test::TempFolder folder("web-nofile");
    const std::string file = (folder.Path() / "no-such-folder" / "notifications.log").string();
    // Started directly and not through Service, whose constructor reads a listening port that this
    // process doesn't announce.
    itest::ChildProcess process({{VELTRASK_WEB_PATH, "--port", "0", "--notifications", file},
                                 {},
                                 folder.Path(),
                                 folder.Path() / "err.txt"});
    EXPECT_EQ(process.Wait(10s), 1);
    EXPECT_NE(folder.Read("err.txt").find(file), std::string::npos) << folder.Read("err.txt");
    EXPECT_FALSE(process.ReadLine(1s).has_value());  // never said it listens
}

TEST(WebhookSignature, TheHmacOfTheKnownVectorAndTheHeaderChecks) {
    // HMAC-SHA256 test case 2 of RFC 4231.
    EXPECT_EQ(web::HmacSha256Hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    const std::string body = R"({"timestamp":1,"events":[]})";
    const std::string good = "sha256=" + web::HmacSha256Hex("k", body);
    EXPECT_TRUE(web::SignatureMatches("k", body, good));
    std::string upper = good;
    // Skips the seven characters of "sha256=", so only the hex digits turn to capitals. Their case
    // doesn't matter in a signature.
    std::transform(upper.begin() + 7, upper.end(), upper.begin() + 7,
                   [](unsigned char c) { return std::toupper(c); });
    EXPECT_TRUE(web::SignatureMatches("k", body, upper));
    // In turn: no header, digits without the prefix, the right digits under another algorithm's
    // name, one digit short, and a well-formed signature made with another key.
    for (const std::string& bad :
         {std::string(), good.substr(7), "sha1=" + good.substr(7), good.substr(0, good.size() - 1),
          "sha256=" + web::HmacSha256Hex("other", body)}) {
        EXPECT_FALSE(web::SignatureMatches("k", body, bad)) << bad;
    }
    // The signature covers the exact bytes: an added space spoils it although the JSON would mean
    // the same.
    EXPECT_FALSE(web::SignatureMatches("k", body + " ", good));
}

TEST(WebServiceWebhook, SignedPostsAreListedOnceAndABadSignatureIsRefused) {
    test::TempFolder folder("web-hook");
    // The file ends in a newline, but the posts below are signed without it and accepted, so the
    // line end isn't part of the key.
    folder.Write("webhook.secret", "s3cret\n");
    Service service(folder, {"--webhook-secret-file", (folder.Path() / "webhook.secret").string()});
    const std::string body =
        R"({"timestamp":1700000000,"events":[{"event":"warn","name":"J\u00f6rg <b>","seq":1},{"event":"kick","seq":2}]})";
    const auto signedWith = [&](const std::string& key, const std::string& text) {
        return httplib::Headers{{"X-Veltrask-Signature", "sha256=" + web::HmacSha256Hex(key, text)}};
    };
    const auto bad = service.Post("/webhook", signedWith("wrong", body), body);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 401);
    const auto unsigned_ = service.Post("/webhook", {}, body);
    ASSERT_TRUE(unsigned_);
    EXPECT_EQ(unsigned_->status, 401);
    auto page = service.Get("/notifications.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, web::NotificationPage({})) << "a refused post was listed";

    for (int i = 0; i < 2; ++i) {  // the second time as a retried post repeats it
        const auto ok = service.Post("/webhook", signedWith("s3cret", body), body);
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->status, 200);
    }
    page = service.Get("/notifications.html");
    ASSERT_TRUE(page);
    // Within one post the later event stands first, as with notifications. Each event is listed
    // once although the post was accepted twice.
    EXPECT_EQ(page->body,
              web::NotificationPage({}, {R"({"event":"kick","seq":2})",
                                         "{\"event\":\"warn\",\"name\":\"J\xC3\xB6rg <b>\",\"seq\":1}"}));
    // The comparison above builds its expected page with the same function and would hold even
    // without escaping; this literal text proves that markup in a name is escaped.
    EXPECT_NE(page->body.find("J\xC3\xB6rg &lt;b&gt;"), std::string::npos);
    // Correctly signed, so the refusal is about the content: an array isn't the expected object,
    // which gives 400 and not 401.
    const auto junk = service.Post("/webhook", signedWith("s3cret", "[1]"), "[1]");
    ASSERT_TRUE(junk);
    EXPECT_EQ(junk->status, 400);
    EXPECT_EQ(service.Process().Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace vk
