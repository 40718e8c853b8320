// The console's HTTP parser and its address rules: requests fed in pieces, the size limit with the body,
// malformed requests, keep-alive; the loopback-only listening address and public_url; the account file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "console/Accounts.h"
#include "console/ConsoleConfig.h"
#include "console/Http.h"
#include "support/Fakes.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

// The first 80 bytes end after "Cookie: a", inside the head (30 + 22 + 19 bytes for the first
// three lines, then 9 more), so the loop can only be told to wait. The rest arrives in one piece
// holding the end of the POST, its 5-byte body and a whole GET, which shows that Next takes
// exactly one request and keeps the bytes after it.
TEST(ConsoleHttp, ARequestFedInPiecesCompletesWithItsBodyAndThenTheNext) {
    http::RequestParser parser;
    const std::string bytes =
        "POST /api/login?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8143\r\nContent-Length: 5\r\nCookie: "
        "a=b\r\n\r\nhelloGET / "
        "HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
    http::Request r;
    // Next is called after each single byte because a parser that judged a half-read line would
    // report an error here. Only Error is excluded.
    for (char c : bytes.substr(0, 80)) {
        parser.Feed(std::string(1, c));
        ASSERT_NE(parser.Next(r), http::RequestParser::Result::Error);
    }
    parser.Feed(bytes.substr(80));
    ASSERT_EQ(parser.Next(r), http::RequestParser::Result::Complete);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/login");
    EXPECT_EQ(r.query, "x=1");
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.Header("host"), "127.0.0.1:8143");
    // There is no Connection header in the POST, so this is the HTTP/1.1 default. The GET below
    // carries "Connection: close" and turns it off.
    EXPECT_TRUE(r.keepAlive);
    // Nothing is fed between the two calls: the second request has to come from what the first
    // left in the buffer. The third call finds the buffer used up and asks for more.
    ASSERT_EQ(parser.Next(r), http::RequestParser::Result::Complete);
    EXPECT_EQ(r.path, "/");
    EXPECT_FALSE(r.keepAlive);
    EXPECT_EQ(parser.Next(r), http::RequestParser::Result::NeedMore);
}

// One row is one whole input and the status the parser must give for it. A row expecting an error
// needs no complete request: several stop after the head, so the refusal has to come from the head
// alone.
TEST(ConsoleHttp, LimitsAndMalformedRequests) {
    struct Case {
        std::string bytes;
        int status;  // 0: accepted
    };
    const std::string big(64 * 1024, 'x');
    // Sizes are measured against 64 * 1024 = 65536. With Content-Length 65500 the body alone would
    // fit, but its head is 17 + 23 + 2 = 42 bytes and the sum is 65542, hence 413. The 23-digit
    // length fits no 64-bit number and counts as malformed (400), not as too large; two lengths
    // that differ are refused as well.
    const std::vector<Case> cases{
        {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", 0},
        {"GET / HTTP/1.1\r\nHost: h\r\nX-Pad: " + big + "\r\n\r\n", 431},
        {"GET / HTTP/1.1\r\nX-Pad: " + big, 431},  // a head that never ends
        {"POST / HTTP/1.1\r\nContent-Length: 65536\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nContent-Length: 65500\r\n\r\n", 413},  // head and body together
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"GET / HTTP/2.0\r\n\r\n", 505},
        {"GET /a b HTTP/1.1\r\n\r\n", 400},
        {"GET nohost HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nBad Header\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX: a\x01z\r\n\r\n", 400},
        {"G(T / HTTP/1.1\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        // A new parser for each row, so that neither an error nor left-over bytes reach the next
        // one.
        http::RequestParser parser;
        parser.Feed(c.bytes);
        http::Request r;
        const auto result = parser.Next(r);
        if (c.status == 0) {
            EXPECT_EQ(result, http::RequestParser::Result::Complete) << c.bytes.substr(0, 60);
        } else {
            // ASSERT, because the status below means something only after an Error.
            ASSERT_EQ(result, http::RequestParser::Result::Error) << c.bytes.substr(0, 60);
            EXPECT_EQ(parser.ErrorStatus(), c.status) << c.bytes.substr(0, 60);
        }
    }
}

// An absent name gives nullopt, which differs from an empty value. A name has to match whole: the
// cookie "xveltrask_session" ends in the wanted name and still does not count. A bad or cut-off
// escape voids the whole decoding instead of passing through as text.
TEST(ConsoleHttp, QueryCookieAndPercentDecoding) {
    EXPECT_EQ(http::QueryValue("limit=5&before=12", "before"), "12");
    EXPECT_EQ(http::QueryValue("a=x+y%21", "a"), "x y!");
    EXPECT_EQ(http::QueryValue("a=1", "b"), std::nullopt);
    EXPECT_EQ(http::CookieValue("theme=dark; veltrask_session=abc ; x=y", "veltrask_session"), "abc");
    EXPECT_EQ(http::CookieValue("xveltrask_session=abc", "veltrask_session"), std::nullopt);
    EXPECT_EQ(http::PercentDecode("%5BADM%5D%2A"), "[ADM]*");
    EXPECT_EQ(http::PercentDecode("%zz"), std::nullopt);
    EXPECT_EQ(http::PercentDecode("%4"), std::nullopt);
}

TEST(ConsoleConfig, ListensOnLoopbackOnlyAndSaysWhereElseToGo) {
    EXPECT_EQ(ParseConsoleListen("127.0.0.1:8143").HostHeader(), "127.0.0.1:8143");
    EXPECT_EQ(ParseConsoleListen("127.8.9.10:1").host, "127.8.9.10");
    EXPECT_EQ(ParseConsoleListen("[::1]:8143").HostHeader(), "[::1]:8143");
    // Well-formed addresses that are not loopback, the two wildcards among them. Their message has
    // to name both the rule and the way out, so the text of the exception is checked and not only
    // its type.
    for (const char* bad : {"0.0.0.0:8143", "192.0.2.7:8143", "[::]:8143", "[2001:db8::1]:80"}) {
        try {
            ParseConsoleListen(bad);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const std::invalid_argument& e) {
            const std::string why = e.what();
            EXPECT_NE(why.find("loopback"), std::string::npos) << why;
            EXPECT_NE(why.find("reverse proxy"), std::string::npos) << why;
        }
    }
    // Here only the refusal counts. Ports 0 and 70000 are out of range, "::1:80" lacks the
    // brackets that would tell address from port, and "localhost" is a name where a numeric
    // address is wanted.
    for (const char* malformed :
         {"127.0.0.1", "127.0.0.1:0", "127.0.0.1:70000", "localhost:8143", "::1:80", ":80", "127.0.0.1.5:80"})
        EXPECT_THROW(ParseConsoleListen(malformed), std::invalid_argument) << malformed;
}

// Origin() is compared with what a browser sends, so the host is lowered and the trailing slash
// dropped. A path, a user part, another scheme or a port above 65535 is refused.
TEST(ConsoleConfig, PublicUrl) {
    const auto url = ParsePublicUrl("https://Admin.Example.org/");
    EXPECT_EQ(url.scheme, "https");
    EXPECT_EQ(url.host, "admin.example.org");
    EXPECT_EQ(url.Origin(), "https://admin.example.org");
    EXPECT_EQ(ParsePublicUrl("http://[::1]:8080").Origin(), "http://[::1]:8080");
    for (const char* bad :
         {"admin.example.org", "ftp://x", "https://", "https://a/b", "https://a:99999", "https://u@a"})
        EXPECT_THROW(ParsePublicUrl(bad), std::invalid_argument) << bad;
}

TEST(ConsoleConfig, ListenerLimitsFromTheirSections) {
    test::MemoryProfile profile;
    const http::Limits defaults;
    // With an empty profile the values come from the defaults passed in.
    const auto console = ReadListenerLimits(profile, "console", defaults, true);
    EXPECT_EQ(console.maxConnections, 256u);
    EXPECT_EQ(console.requestMs, 10000);
    EXPECT_EQ(console.idleMs, 30000);
    // Keys are "section/key". Times are written in seconds and kept in milliseconds: "5" becomes
    // 5000.
    profile.values = {{"console/max_connections", "64"},
                      {"console/request_seconds", "5"},
                      {"console/idle_seconds", "120"},
                      {"status/request_seconds", "3"},
                      {"status/idle_seconds", "99"}};
    const auto set = ReadListenerLimits(profile, "console", defaults, true);
    EXPECT_EQ(set.maxConnections, 64u);
    EXPECT_EQ(set.requestMs, 5000);
    EXPECT_EQ(set.idleMs, 120000);
    // The last argument decides whether idle_seconds is read. With false the idle time is the
    // request time, so the 99 set above has no effect.
    const auto status = ReadListenerLimits(profile, "status", defaults, false);
    EXPECT_EQ(status.requestMs, 3000);
    EXPECT_EQ(status.idleMs, 3000) << "the status endpoint idles as long as a request may take";
    // Zero, one above 65535, trailing letters and a negative number. The message must name section
    // and key so that the setting can be found.
    for (const char* bad : {"0", "65536", "12x", "-1"}) {
        profile.values = {{"console/max_connections", bad}};
        try {
            ReadListenerLimits(profile, "console", defaults, true);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("[console] max_connections"), std::string::npos) << e.what();
        }
    }
}

// A file that does not exist reads as no accounts, and the first Write also makes the missing
// folder "sub".
TEST(ConsoleAccounts, TheFileIsTheOwnersAloneAndSkipsBrokenEntries) {
    test::TempFolder folder;
    AccountFile file(folder.Path() / "sub" / "console-users.json");
    EXPECT_TRUE(file.Read().empty());
    file.Write({{"ada", {Role::Admin, "$argon2id$x"}}});
    struct stat st {};
    ASSERT_EQ(::stat(file.Path().c_str(), &st), 0);
    // The mask 0777 drops the file type bits that st_mode carries as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.Path().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(file.Read()["ada"].role, Role::Admin);
    // Written past AccountFile, as an editor would. One entry is whole; the others have a space in
    // the name, no hash, and an unknown role. Each is skipped by itself and does not spoil the
    // file.
    folder.Write("sub/console-users.json",
                 R"({"users":{"ok":{"role":"viewer","hash":"h"},"bad name":{"role":"admin","hash":"h"},)"
                 R"("nohash":{"role":"admin"},"norole":{"role":"root","hash":"h"}}})");
    const auto accounts = file.Read();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts.begin()->first, "ok");
    // A file that is no JSON at all is different from a broken entry: Read throws, since an empty
    // result would look like a console without accounts. ReadOrEmpty gives the empty result and
    // puts the reason, with the file's name, in the string.
    folder.Write("sub/console-users.json", "not json");
    EXPECT_THROW(file.Read(), std::runtime_error);
    std::string error;
    EXPECT_TRUE(file.ReadOrEmpty(&error).empty());
    EXPECT_NE(error.find("console-users.json"), std::string::npos);
}

}  // namespace
}  // namespace vk
