// The game-server simulator veltrask-sim as a real process on loopback, driven through a plain socket: the
// greeting and login challenge, the reply framing, the scenario's server information, player rows and
// steps, the console commands, closing on bad input, the request log and a clean stop on signals.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness/Services.h"
#include "rcon/Md5.h"

namespace vk {
namespace {

// The bound applies to one ReadUntil call as a whole, so a test with several reads may take
// several times as long before it fails.
constexpr int kWaitMs = 5000;  // the bound of every wait on the simulator

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait without end". The rest is cut to
// whole milliseconds, so the last fraction of one already counts as no time left.
int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Keeps empty parts, so n separators give n + 1 parts: "a,,b" split at ',' gives "a", "" and "b".
// A text that ends with the separator yields an empty last part, which PlayerRows relies on.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// One simulator, started by the harness on a free loopback port, playing the given scenario (JSON text)
// and logging to a file in a folder of its own.
class Simulator {
  public:
    // The text must be valid JSON: parse throws on a syntax error, which fails the test before a
    // simulator is started.
    explicit Simulator(const std::string& scenarioJson)
        : sim_(folder_, nlohmann::json::parse(scenarioJson)) {}

    int Port() const { return sim_.Port(); }
    // Sends the signal and waits (bounded) for the process to end; its exit status (0: a clean end).
    int StopWith(int signalNumber) { return sim_.Stop(signalNumber); }
    std::vector<std::string> LogLines() const { return sim_.LogLines(); }

  private:
    // Must stay declared before sim_. Members are built in this order and sim_ is given the
    // folder; they are destroyed in reverse, so the simulator goes before its folder does.
    test::TempFolder folder_{"sim-test"};
    itest::Simulator sim_;
};

// A plain TCP client of the simulator.
class Client {
  public:
    // A failed connect is recorded with ADD_FAILURE, since the ASSERT macros return from the
    // function and cannot be used in a constructor. The test therefore goes on with an unconnected
    // client.
    explicit Client(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot connect to port " << port;
        }
    }
    ~Client() { Close(); }

    // May be called twice: fd_ becomes -1 after the first call, so the destructor does not close a
    // descriptor number that has since been given to something else.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // MSG_NOSIGNAL turns a write to a connection closed by the peer into an error return; without
    // it SIGPIPE could end the whole test program. A partial send counts as a failure and is not
    // continued. The assertion leaves just this function, so the calling test runs on.
    void Send(std::string_view bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // Reads until done(received) holds, the peer closes or the time is up; returns everything received since
    // the last call that it consumed.
    std::string ReadUntil(const std::function<bool(const std::string&)>& done) {
        // Fixed once for the whole call, so data that trickles in does not extend the wait.
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!done(buffer_) && !closed_ && MsLeft(deadline) > 0) {
            pollfd p{fd_, POLLIN, 0};
            // Zero is a timeout and a negative value an error. Both leave closed_ as it was, which
            // lets WaitForClose tell "still open" from "closed".
            if (::poll(&p, 1, MsLeft(deadline)) <= 0) break;
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            // Zero is an orderly close, a negative value an error such as a connection reset; the
            // tests treat both as closed by the peer.
            if (n <= 0) {
                closed_ = true;
                break;
            }
            // Counts the pieces in which data arrived, so that a test can tell a split reply from
            // one that came whole.
            ++reads_;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        // Hands over the whole buffer, including bytes that came in after the ones that satisfied
        // done, and leaves it empty. Nothing is carried over to the next call, so two replies
        // received together are returned together.
        return std::exchange(buffer_, std::string());
    }

    // Reads up to and including the count-th end-of-reply byte.
    std::string ReadReplies(int count = 1) {
        // Works for replies to requests marked with 0x02. An interactive reply carries no 0x04, so
        // waiting for one here would use up the full time; ReadLine serves those.
        return ReadUntil(
            [count](const std::string& b) { return std::count(b.begin(), b.end(), '\x04') >= count; });
    }
    std::string ReadLine() {
        return ReadUntil([](const std::string& b) { return b.find('\n') != std::string::npos; });
    }
    // True when the peer closed within the time bound; what arrived before is appended to `rest`.
    bool WaitForClose(std::string* rest = nullptr) {
        // The condition never holds, so reading goes on until the peer closes or the time is up. A
        // connection that stays open costs the full wait, and what was received is appended to
        // rest in that case too.
        const std::string got = ReadUntil([](const std::string&) { return false; });
        if (rest) *rest += got;
        return closed_;
    }

    // The greeting ends with an empty line, so the two line feeds are looked for at the end of the
    // buffer and not anywhere in it.
    std::string ReadGreeting() {
        return ReadUntil(
            [](const std::string& b) { return b.size() >= 2 && b.compare(b.size() - 2, 2, "\n\n") == 0; });
    }
    // Takes the 16 characters after the marker. A greeting without the marker gives an empty seed,
    // so the login that follows is refused and the test fails there instead of throwing here.
    static std::string SeedOf(const std::string& greeting) {
        const std::string marker = "### Digest seed: ";
        const auto at = greeting.find(marker);
        return at == std::string::npos ? "" : greeting.substr(at + marker.size(), 16);
    }

    // Reads the greeting, logs in non-interactively; the login reply.
    std::string Login(const std::string& password) {
        // Has to be the first read on the connection, because the digest needs the seed from the
        // greeting. The digest covers the seed directly followed by the password, for example
        // "AbCdEfGhIjKlMnOp" + "secret".
        const std::string seed = SeedOf(ReadGreeting());
        Send("\x02login " + Md5Hex(seed + password) + "\n");
        return ReadReplies();
    }

    // A non-interactive request; its reply with the end-of-reply byte checked and removed.
    std::string Request(const std::string& line) {
        Send("\x02" + line + "\n");
        std::string reply = ReadReplies();
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // If the byte is missing, the failure is noted and the reply is returned as it came.
        EXPECT_TRUE(!reply.empty() && reply.back() == '\x04')
            << "no end-of-reply byte after '" << line << "'";
        // A second 0x04 would mean that another message was read along with this reply, and the
        // caller would compare the wrong text.
        EXPECT_EQ(std::count(reply.begin(), reply.end(), '\x04'), 1) << "reply to '" << line << "'";
        if (!reply.empty() && reply.back() == '\x04') reply.pop_back();
        return reply;
    }

    int Reads() const { return reads_; }
    bool Closed() const { return closed_; }

  private:
    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
    int reads_ = 0;
};

const char* const kScenario = R"({
  "password": "secret",
  "seed": "AbCdEfGhIjKlMnOp",
  "server": {"name": "Veltrask Sim Test", "game_mode": "gpm_ti", "map": "minsk"},
  "players": [
    {"id": 3, "name": "Alpha", "team": 1, "commander": true, "vehicle": "as_tank", "vehicle_type": 0},
    {"id": 12, "name": "J\u00f6rg", "team": 2, "kit": "Recon"},
    {"id": 20, "name": "Bot20", "team": 2, "ai": true}
  ],
  "steps": [
    {},
    {"server": {"state": 2},
     "players": [{"id": 3, "name": "Alpha", "team": 1, "alive": false, "vehicle": "MultiPlayerFreeCamera"}]}
  ]
})";

// Splits a reply into rows at carriage returns and each row into columns at tabs. Since rows end
// with the carriage return, "3\tAlpha\r" splits into "3\tAlpha" and an empty part; the empty part
// is checked and dropped, which leaves one row of two columns.
std::vector<std::vector<std::string>> PlayerRows(const std::string& reply) {
    std::vector<std::vector<std::string>> rows;
    if (reply.empty()) return rows;
    auto lines = Split(reply, '\r');
    EXPECT_EQ(lines.back(), "") << "rows must end with a carriage return";
    lines.pop_back();
    for (const auto& line : lines)
        rows.push_back(Split(line, '\t'));
    return rows;
}

TEST(SimulatorTest, GreetsAndAcceptsTheDigestOfSeedAndPassword) {
    Simulator sim(kScenario);
    Client client(sim.Port());
    EXPECT_EQ(client.ReadGreeting(),
              "### Battlefield 2142 ModManager Rcon v8.5.\n### Digest seed: AbCdEfGhIjKlMnOp\n\n");
    // The digest is built from the scenario's seed and not from the one read in the greeting, so
    // the login succeeds only if the seed that was configured is also the one used for checking.
    client.Send("\x02login " + Md5Hex("AbCdEfGhIjKlMnOpsecret") + "\n");
    EXPECT_EQ(client.ReadReplies(), "Authentication successful, rcon ready.\n\x04");
    EXPECT_FALSE(client.Closed());
}

TEST(SimulatorTest, EachConnectionGetsItsOwnRandomSeed) {
    // The scenario names no seed, unlike kScenario, so the simulator has to make one for each
    // connection.
    Simulator sim(R"({"password": "pw"})");
    Client first(sim.Port());
    Client second(sim.Port());
    const std::string seed1 = Client::SeedOf(first.ReadGreeting());
    const std::string seed2 = Client::SeedOf(second.ReadGreeting());
    for (const auto& seed : {seed1, seed2}) {
        ASSERT_EQ(seed.size(), 16u);
        for (char c : seed)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << seed;
    }
    EXPECT_NE(seed1, seed2);
    // The second connection's digest does not open the first one; each opens its own.
    second.Send("login " + Md5Hex(seed2 + "pw") + "\n");
    // These logins are sent without the 0x02 mark, so their replies end at the line feed and must
    // be read with ReadLine.
    EXPECT_EQ(second.ReadLine(), "Authentication successful, rcon ready.\n");
    first.Send("login " + Md5Hex(seed2 + "pw") + "\n");
    EXPECT_EQ(first.ReadLine(), "Authentication failed.\n");
    EXPECT_TRUE(first.WaitForClose());
}

// One login that must be refused. The reply is compared with everything received between the
// greeting and the close.
struct RefusedLogin {
    const char* name;
    const char* password;  // the server's
    std::string line;      // what the client sends after the greeting
    std::string reply;
};

// GoogleTest finds this overload through the namespace of RefusedLogin, so it has to stay in the
// same one. Without it, failure messages would show the object as raw bytes.
void PrintTo(const RefusedLogin& c, std::ostream* os) {
    *os << c.name;
}

class SimulatorLoginTest : public ::testing::TestWithParam<RefusedLogin> {};

TEST_P(SimulatorLoginTest, RefusesAndCloses) {
    const RefusedLogin& c = GetParam();
    // The password is pasted into the JSON text without escaping, so a case must not use a quote
    // or a backslash in it.
    Simulator sim(std::string(R"({"seed": "AbCdEfGhIjKlMnOp", "password": ")") + c.password + "\"}");
    Client client(sim.Port());
    client.ReadGreeting();
    client.Send(c.line);
    std::string received;
    // Waiting for the close first makes the comparison below cover the complete output, so text
    // sent after the refusal would also fail the test.
    EXPECT_TRUE(client.WaitForClose(&received));
    EXPECT_EQ(received, c.reply);
}

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a plain char can hold.
std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The cases vary one thing each. WrongPassword differs from the right password just in the case of
// its first letter, and UppercaseDigest has the right digest in the wrong case. Interactive lacks
// the 0x02 mark, so its expected reply lacks the 0x04. The names become parts of the test names,
// so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorLoginTest,
    ::testing::Values(RefusedLogin{"WrongPassword", "secret",
                                   "\x02login " + Md5Hex("AbCdEfGhIjKlMnOpSecret") + "\n",
                                   "Authentication failed.\n\x04"},
                      RefusedLogin{"Interactive", "secret", "login " + Md5Hex("AbCdEfGhIjKlMnOpwrong") + "\n",
                                   "Authentication failed.\n"},
                      RefusedLogin{"DigestWithoutSeed", "secret", "\x02login " + Md5Hex("secret") + "\n",
                                   "Authentication failed.\n\x04"},
                      RefusedLogin{"UppercaseDigest", "secret",
                                   "\x02login " + Upper(Md5Hex("AbCdEfGhIjKlMnOpsecret")) + "\n",
                                   "Authentication failed.\n\x04"},
                      RefusedLogin{"EmptyPasswordOnServer", "",
                                   "\x02login " + Md5Hex("AbCdEfGhIjKlMnOp") + "\n",
                                   "Authentication failed.\n\x04"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SimulatorTest, CommandBeforeLoginGetsAnErrorLineAndTheConnectionCloses) {
    Simulator sim(kScenario);
    Client client(sim.Port());
    client.ReadGreeting();
    // The literal is split because a hex escape runs on over all hex digits that follow: in one
    // piece, the "bf2cc" would be read as part of the escape. "\x02login" needs no split, as 'l'
    // is not a hex digit.
    client.Send(
        "\x02"
        "bf2cc si\n");
    std::string received;
    EXPECT_TRUE(client.WaitForClose(&received));
    // Needed before the substr below: with fewer than two bytes, size() - 2 would wrap around and
    // substr would throw.
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received.substr(received.size() - 2), "\n\x04");
    // The server information contains "mods/bf2142", so this text would show up if the command had
    // been answered.
    EXPECT_EQ(received.find("bf2142"), std::string::npos) << "no server information before login";
}

TEST(SimulatorTest, ServerInformationLine) {
    Simulator sim(kScenario);
    Client client(sim.Port());
    ASSERT_EQ(client.Login("secret"), "Authentication successful, rcon ready.\n\x04");
    const std::string reply = client.Request("bf2cc si");
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.back(), '\n');
    EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 1);
    // The line feed is cut off first; otherwise it would stay attached to the last of the 30
    // columns.
    const auto fields = Split(reply.substr(0, reply.size() - 1), '\t');
    ASSERT_EQ(fields.size(), 30u);
    EXPECT_EQ(fields[0], "7.2");
    EXPECT_EQ(fields[1], "1");
    EXPECT_EQ(fields[3], "3") << "connected players follow the player list";
    EXPECT_EQ(fields[5], "minsk");
    EXPECT_EQ(fields[7], "Veltrask Sim Test");
    EXPECT_EQ(fields[19], "-1");
    EXPECT_EQ(fields[20], "gpm_ti");
    EXPECT_EQ(fields[21], "mods/bf2142");
    EXPECT_EQ(fields[26], "1");
    EXPECT_EQ(fields[27], "2");
}

TEST(SimulatorTest, PlayerRowsAreCompleteAndRealistic) {
    Simulator sim(kScenario);
    Client client(sim.Port());
    ASSERT_EQ(client.Login("secret"), "Authentication successful, rcon ready.\n\x04");
    const std::string reply = client.Request("bf2cc pl");
    EXPECT_EQ(reply.find('\n'), std::string::npos);
    const auto rows = PlayerRows(reply);
    ASSERT_EQ(rows.size(), 3u);
    std::string rowText;
    for (const auto& row : rows) {
        // Fatal, because the checks below read fixed columns up to 42 and would run past the end
        // of a shorter row.
        ASSERT_EQ(row.size(), 46u);
        std::size_t widened = 0;
        for (std::size_t i = 0; i < row.size(); ++i) {
            EXPECT_FALSE(row[i].empty()) << "player " << row[0] << " column " << i;
            // Adds 11 for each separator to the length of the columns. With 46 columns that is 45
            // * 11 = 495, so the columns themselves must hold more than 105 characters to pass the
            // limit of 600.
            widened += row[i].size() + (i > 0 ? 11 : 0);
        }
        EXPECT_GT(widened, 600u) << "player " << row[0];
    }
    EXPECT_EQ(rows[0][0], "3");
    EXPECT_EQ(rows[0][1], "Alpha");
    EXPECT_EQ(rows[0][16], "1") << "commander";
    EXPECT_EQ(rows[0][33], "0");
    EXPECT_EQ(rows[0][38], "as_tank");
    // The scenario's U+00F6 must arrive as the single byte 0xF6, not as the two bytes it has in
    // UTF-8.
    EXPECT_EQ(rows[1][1], "J\xf6rg") << "names go out in Windows-1252";
    EXPECT_EQ(rows[1][2], "2");
    EXPECT_EQ(rows[1][16], "0");
    EXPECT_EQ(rows[1][34], "Recon");
    EXPECT_EQ(rows[1][7], "0");
    EXPECT_EQ(rows[1][42].size(), 32u);
    EXPECT_EQ(rows[2][7], "1");
    EXPECT_EQ(rows[2][42], "Bot - No Hash");
    EXPECT_EQ(Split(rows[2][40], ',').size(), 3u) << "position x,y,z";
}

TEST(SimulatorTest, StepsFollowTheServerInformationRequests) {
    Simulator sim(kScenario);
    Client client(sim.Port());
    ASSERT_EQ(client.Login("secret"), "Authentication successful, rcon ready.\n\x04");
    // Each call sends a "bf2cc si" and so moves the scenario on by one step. An extra or reordered
    // call would shift all the checks after it; the player list requests between them do not
    // advance it.
    const auto state = [&] { return Split(client.Request("bf2cc si"), '\t').at(1); };

    // The first request plays the empty step, so the base data still holds: state 1 and three
    // players.
    EXPECT_EQ(state(), "1");
    EXPECT_EQ(PlayerRows(client.Request("bf2cc pl")).size(), 3u);

    EXPECT_EQ(state(), "2");
    const auto rows = PlayerRows(client.Request("bf2cc pl"));
    // A step's player list replaces the earlier one and is not merged with it, so one row is left
    // of three.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][38], "MultiPlayerFreeCamera");
    EXPECT_EQ(rows[0][34], "none") << "the dead carry no kit";
    EXPECT_EQ(rows[0][8], "0");

    // The last step stays in force.
    EXPECT_EQ(state(), "2");
    EXPECT_EQ(PlayerRows(client.Request("bf2cc pl")).size(), 1u);
}

struct CommandCase {
    const char* name;
    std::string request;  // sent with the non-interactive mark
    std::string reply;    // without the end-of-reply byte
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class SimulatorCommandTest : public ::testing::TestWithParam<CommandCase> {};

// Starts a fresh simulator for each case, so the player kicked in one case is still there for the
// others.
TEST_P(SimulatorCommandTest, Replies) {
    Simulator sim(kScenario);
    Client client(sim.Port());
    ASSERT_EQ(client.Login("secret"), "Authentication successful, rcon ready.\n\x04");
    EXPECT_EQ(client.Request(GetParam().request), GetParam().reply);
}

// Player 12 is in the scenario and 99 is not, which selects between the success and the error
// reply. KickWithRepeatedBlanks has leading and doubled blanks and a quoted reason, yet must still
// find the command and the id 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorCommandTest,
    ::testing::Values(
        CommandCase{"SetAdminName", "bf2cc setadminname Veltrask", "Admin name set to Veltrask\n"},
        CommandCase{"ChatToPlayer", "bf2cc sendplayerchat 12 hello there", "Chat sent to player 12\n"},
        CommandCase{"ChatToMissingPlayer", "bf2cc sendplayerchat 99 hello", "Error: player 99 not found\n"},
        CommandCase{"KickWithRepeatedBlanks", "  kick  12 'bad language'", "Player 12 kicked\n"},
        CommandCase{"SayAllPrintsNothing", "exec game.sayAll \"Welcome\"", ""},
        CommandCase{"EmptyRequest", "", ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SimulatorTest, UnknownCommandGetsAnErrorLineAndKeepsTheConnection) {
    Simulator sim(kScenario);
    Client client(sim.Port());
    ASSERT_EQ(client.Login("secret"), "Authentication successful, rcon ready.\n\x04");
    const std::string reply = client.Request("bf2cc frobnicate");
    EXPECT_FALSE(reply.empty());
    EXPECT_EQ(reply.back(), '\n');
    // A second request that is answered normally proves that the connection survived the error.
    EXPECT_EQ(client.Request("bf2cc setadminname A"), "Admin name set to A\n");
}

TEST(SimulatorTest, InteractiveRepliesCarryNoEndOfReplyByte) {
    Simulator sim(kScenario);
    Client client(sim.Port());
    ASSERT_EQ(client.Login("secret"), "Authentication successful, rcon ready.\n\x04");
    // An interactive request, then a non-interactive one: the stream holds exactly one 0x04, at the end.
    client.Send("bf2cc setadminname X\n");
    client.Send("exec game.sayAll \"hi\"\n");
    // The marked request comes last so that its 0x04 ends the read. A stray 0x04 after one of the
    // two interactive commands would appear in the compared text or cut it short.
    client.Send(
        "\x02"
        "bf2cc sendplayerchat 3 hi\n");
    EXPECT_EQ(client.ReadReplies(), "Admin name set to X\nChat sent to player 3\n\x04");
}

TEST(SimulatorTest, KickedPlayerLeavesTheList) {
    Simulator sim(kScenario);
    Client client(sim.Port());
    ASSERT_EQ(client.Login("secret"), "Authentication successful, rcon ready.\n\x04");
    EXPECT_EQ(client.Request("kick 12 reason"), "Player 12 kicked\n");
    const auto rows = PlayerRows(client.Request("bf2cc pl"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "3");
    EXPECT_EQ(rows[1][0], "20");
    // The kick must take the player out of the simulator's own list, so a chat to the same id now
    // fails as well.
    EXPECT_EQ(client.Request("bf2cc sendplayerchat 12 hi"), "Error: player 12 not found\n");
}

TEST(SimulatorTest, MoreThan128BytesLeftWithoutLineEndAfterAReadCloseTheConnection) {
    Simulator sim(kScenario);
    Client client(sim.Port());
    ASSERT_EQ(client.Login("secret"), "Authentication successful, rcon ready.\n\x04");
    // A long line that arrives whole in one read is taken.
    EXPECT_EQ(client.Request("bf2cc setadminname " + std::string(300, 'n')),
              "Admin name set to " + std::string(300, 'n') + "\n");
    // 128 bytes left over without a line end are kept for the next read.
    const std::string partial =
        "\x02"
        "bf2cc setadminname " +
        std::string(108, 'p');
    // The mark is 1 byte, "bf2cc setadminname " is 19 and the name 108, together 128: exactly the
    // largest remainder that is kept. If the name or the command changes, this check shows that
    // the boundary is no longer met.
    ASSERT_EQ(partial.size(), 128u);
    // The line feed goes out in a send of its own, so the 128 bytes can reach the simulator
    // without it.
    client.Send(partial);
    client.Send("\n");
    EXPECT_EQ(client.ReadReplies(), "Admin name set to " + std::string(108, 'p') + "\n\x04");
    // One byte over the limit and without a line end.
    client.Send(std::string(129, 'x'));
    std::string received;
    EXPECT_TRUE(client.WaitForClose(&received));
    EXPECT_EQ(received, "");
}

TEST(SimulatorTest, ALineCutByAReadBoundaryClosesTheConnection) {
    Simulator sim(kScenario);
    Client client(sim.Port());
    ASSERT_EQ(client.Login("secret"), "Authentication successful, rcon ready.\n\x04");
    // One write: 875 bytes of short lines, then a line of 420 bytes. The first read of 1024 bytes ends 149
    // bytes into the long line: more than 128 bytes are left without a line end.
    std::string burst;
    // A short line is 10 bytes, so the loop stops at 880, the first multiple of 10 that is not
    // below 874.
    while (burst.size() < 1024 - 150)
        burst +=
            "\x02"
            "bf2cc si\n";
    // Cuts the 880 bytes back to 874, which leaves the last short line as its first 4 bytes; the
    // line feed added next ends it and makes 875. The long line then has 1024 - 875 = 149 bytes in
    // the first read.
    burst.resize(1024 - 150, 'y');
    burst += "\n";
    burst +=
        "\x02"
        "bf2cc setadminname " +
        std::string(400, 'n') + "\n";
    client.Send(burst);
    std::string received;
    EXPECT_TRUE(client.WaitForClose(&received));
    // Read while the simulator is still running, so the test needs the line to be in the log file
    // by the time the client sees the close.
    const auto lines = sim.LogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("bytes left without line end after a read") != std::string::npos;
    }));
}

TEST(SimulatorTest, SplitRepliesArriveInSeveralReads) {
    std::string scenario = kScenario;
    // The last '}' closes the outermost object, so the text becomes one more top-level member
    // after "steps"; it starts with a comma for that reason.
    scenario.insert(scenario.rfind('}'), R"(, "reply_split": {"chunk_bytes": 100, "gap_ms": 40})");
    Simulator sim(scenario);
    Client client(sim.Port());
    ASSERT_EQ(client.Login("secret"), "Authentication successful, rcon ready.\n\x04");
    const int readsBefore = client.Reads();
    const auto rows = PlayerRows(client.Request("bf2cc pl"));
    // Reads made during the login are subtracted. Three rows of 46 filled columns take at least 3
    // * 92 = 276 bytes, which is three chunks of 100 or more; asking for just two reads leaves
    // room for chunks that arrive together.
    EXPECT_GE(client.Reads() - readsBefore, 2);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows)
        EXPECT_EQ(row.size(), 46u);
}

TEST(SimulatorTest, MonitorPushArrivesBetweenReplies) {
    std::string scenario = kScenario;
    scenario.insert(scenario.rfind('}'),
                    R"(, "monitor_push": {"text": "Player Alpha joined\n", "every_replies": 2})");
    Simulator sim(scenario);
    Client client(sim.Port());
    ASSERT_EQ(client.Login("secret"), "Authentication successful, rcon ready.\n\x04");
    client.Send(
        "\x02"
        "bf2cc setadminname A\n");
    EXPECT_EQ(client.ReadReplies(), "Admin name set to A\n\x04");
    client.Send(
        "\x02"
        "bf2cc setadminname B\n");
    // The push has its own 0x04, so two must be awaited. Its place after B shows how replies are
    // counted: the login reply does not count, A is the first and B the second.
    EXPECT_EQ(client.ReadReplies(2), "Admin name set to B\n\x04Player Alpha joined\n\x04");
}

TEST(SimulatorTest, LogShowsEveryReceivedLineByteForByte) {
    Simulator sim(kScenario);
    {
        // The inner block closes this connection before the next one opens, which keeps the
        // numbers [1] and [2] in the log predictable.
        Client client(sim.Port());
        ASSERT_EQ(client.Login("secret"), "Authentication successful, rcon ready.\n\x04");
        // The literal is split before the 1 because that is a hex digit and would be taken into
        // the \xa7 escape.
        client.Request(
            "exec game.sayAll \"caf\xe9 \\ \xa7"
            "1\"");
    }
    {
        Client refused(sim.Port());
        refused.ReadGreeting();
        refused.Send("login 0\r\n");
        EXPECT_TRUE(refused.WaitForClose());
    }
    // The simulator is stopped before the log is read, so that the log is complete and its last
    // line can be checked.
    ASSERT_EQ(sim.StopWith(SIGTERM), 0);

    const auto lines = sim.LogLines();
    std::ostringstream all;
    for (const auto& line : lines)
        all << line << '\n';
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("[1] recv \\x02login " + Md5Hex("AbCdEfGhIjKlMnOpsecret") + "\\x0a")) << all.str();
    // Bytes outside printable ASCII are logged as \x and two hex digits, and a backslash is
    // doubled, so a logged backslash cannot be mistaken for an escape.
    EXPECT_TRUE(has("[1] recv \\x02exec game.sayAll \"caf\\xe9 \\\\ \\xa71\"\\x0a")) << all.str();
    EXPECT_TRUE(has("[2] recv login 0\\x0d\\x0a")) << all.str();
    EXPECT_TRUE(has("[2] disconnected")) << all.str();
    // Compares just the start of the line, because the client's port after the colon differs from
    // run to run.
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.rfind("[1] connected from 127.0.0.1:", 0) == 0; }),
        1)
        << all.str();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[*] stopped");
}

class SimulatorStopTest : public ::testing::TestWithParam<int> {};

TEST_P(SimulatorStopTest, EndsCleanlyWithAConnectionOpen) {
    Simulator sim(kScenario);
    Client client(sim.Port());
    client.ReadGreeting();
    // The client is still connected here, so the simulator has to end with status 0 without
    // waiting for it to leave.
    EXPECT_EQ(sim.StopWith(GetParam()), 0);
    EXPECT_TRUE(client.WaitForClose());
}

INSTANTIATE_TEST_SUITE_P(Signals, SimulatorStopTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& test) {
                             // Without this function the tests would be named by their index and
                             // not by the signal.
                             return std::string(test.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
}  // namespace vk
