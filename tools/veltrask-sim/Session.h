// One RCON connection of the simulated game server: the greeting with its digest seed, the login challenge,
// the framing of request lines and replies, and the console commands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Scenario.h"

namespace vk::sim {

// The server reads what the client sent this many bytes at a time and carries out every complete line
// of what it holds; more than kMaxPendingBytes left without a line end then closes the connection. So a
// long line that arrives whole in one read is taken, and the same line cut by a read boundary is not.
constexpr std::size_t kReadBytes = 1024;
constexpr std::size_t kMaxPendingBytes = 128;

constexpr char kNonInteractiveMark = '\x02';
constexpr char kEndOfReply = '\x04';

// What the connection has to do after receiving bytes, in order.
struct Action {
    enum class Kind {
        Received,  // a request line arrived (bytes: the line as received, line end included)
        Note,      // something worth logging (bytes: the text)
        Reply,     // send bytes as the reply to the request
        Push,      // send bytes unsolicited (status monitoring)
        Close,     // close the connection after what is queued is sent (bytes: the reason)
    };
    Kind kind;
    std::string bytes;
};

class Session {
  public:
    Session(GameState& game, const Scenario& scenario, std::string seed);

    // The greeting, in the three pieces the server writes separately.
    std::vector<std::string> Greeting() const;
    // One read of at most kReadBytes bytes.
    std::vector<Action> Receive(std::string_view bytes);

    const std::string& Seed() const { return seed_; }
    bool LoggedIn() const { return loggedIn_; }
    bool Closing() const { return closing_; }
    // The unsolicited status text, framed as the server sends it.
    std::string MonitorPush() const { return monitorText_ + kEndOfReply; }

  private:
    void HandleLine(std::string_view line, std::vector<Action>& actions);
    // The reply text of an authenticated command.
    std::string Command(std::string_view line, std::vector<Action>& actions);
    bool CheckLogin(const std::vector<std::string_view>& tokens) const;

    GameState& game_;
    std::string password_;
    std::string seed_;
    std::string monitorText_;
    int pushEveryReplies_ = 0;
    int replies_ = 0;
    std::string pending_;
    bool loggedIn_ = false;
    bool closing_ = false;
};

// Sixteen random letters a-z, A-Z.
std::string RandomSeed();
// The bytes with everything outside printable ASCII shown as \xNN (lowercase hex) and the backslash as \\.
std::string VisibleBytes(std::string_view bytes);

}  // namespace vk::sim
