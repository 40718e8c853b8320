// The request handling of one simulated RCON connection.
#include "Session.h"

#include <random>

#include "rcon/Md5.h"

namespace vk::sim {

namespace {

// Turns the bytes of one connection into an ordered list of actions and leaves the sending,
// logging and closing to the caller. Receive collects bytes until a line is complete, and
// HandleLine then answers a login itself or passes the line to Command once the login has
// succeeded. A refused login, a command before login or too long an unfinished line sets closing_,
// after which Receive ignores further input. The seed, login state and unread bytes belong to one
// session, while the GameState is shared, so a step or kick caused by one connection shows in the
// replies to the others.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Words of a request, any run of blanks separating two.
std::vector<std::string_view> Words(std::string_view line) {
    // The words are views into `line`, so the text behind it has to outlive them.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        // Trailing blanks end the inner loops with i equal to start; the test keeps them from
        // adding an empty word.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The text after the first `count` words, leading blanks dropped.
std::string_view RestAfterWords(std::string_view line, std::size_t count) {
    // Blanks inside the rest are kept: for "bf2cc setadminname  Joe  Doe" and a count of 2 the
    // result is "Joe  Doe". With fewer words than `count`, i stops at the line's size and the
    // result is empty.
    std::size_t i = 0;
    for (std::size_t w = 0; w < count; ++w) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
    }
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    return line.substr(i);
}

// Checks the digits without converting them, so a long id cannot overflow; an empty word and "-1"
// are both refused.
bool IsNumber(std::string_view word) {
    return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// Keeps a reference to `game`, which has to outlive the session. A disabled push is stored as an
// interval of 0, the value HandleLine tests before it divides.
Session::Session(GameState& game, const Scenario& scenario, std::string seed)
    : game_(game),
      password_(scenario.password),
      seed_(std::move(seed)),
      monitorText_(scenario.monitorPush.text),
      pushEveryReplies_(scenario.monitorPush.enabled ? scenario.monitorPush.everyReplies : 0) {}

std::vector<std::string> Session::Greeting() const {
    return {"### Battlefield 2142 ModManager Rcon v8.5.\n", "### Digest seed: " + seed_ + "\n", "\n"};
}

std::vector<Action> Session::Receive(std::string_view bytes) {
    std::vector<Action> actions;
    if (closing_) return actions;
    pending_.append(bytes);
    // One read may carry several lines or part of one: "a\nb" handles "a" and leaves "b" for the
    // next call. Testing closing_ on each turn keeps lines behind a refused login from being
    // carried out.
    while (!closing_) {
        const std::size_t end = pending_.find('\n');
        if (end == std::string::npos) break;
        const std::string raw = pending_.substr(0, end + 1);
        pending_.erase(0, end + 1);
        actions.push_back({Action::Kind::Received, raw});
        HandleLine(std::string_view(raw).substr(0, end), actions);
    }
    // Measured only after the complete lines are taken out: 128 leftover bytes keep the connection
    // open, 129 close it.
    if (!closing_ && pending_.size() > kMaxPendingBytes) {
        actions.push_back({Action::Kind::Received, pending_});
        actions.push_back({Action::Kind::Close,
                           std::to_string(pending_.size()) + " bytes left without line end after a read"});
        closing_ = true;
        pending_.clear();
    }
    return actions;
}

bool Session::CheckLogin(const std::vector<std::string_view>& words) const {
    // With no password set nobody gets in.
    if (password_.empty() || words.size() != 2) return false;
    // The seed comes first in the hashed text, then the password, and the comparison is exact,
    // letter case included.
    return words[1] == Md5Hex(seed_ + password_);
}

void Session::HandleLine(std::string_view line, std::vector<Action>& actions) {
    const bool nonInteractive = !line.empty() && line[0] == kNonInteractiveMark;
    if (nonInteractive) line.remove_prefix(1);
    const auto words = Words(line);
    const auto reply = [&](std::string text) {
        // A marked request gets the end mark even when the command prints nothing, so its client
        // can tell that the reply is over. An unmarked `exec` produces no reply action.
        if (nonInteractive) text += kEndOfReply;
        if (!text.empty()) actions.push_back({Action::Kind::Reply, std::move(text)});
    };

    if (!words.empty() && words[0] == "login") {
        if (CheckLogin(words)) {
            loggedIn_ = true;
            actions.push_back({Action::Kind::Note, "login accepted"});
            reply("Authentication successful, rcon ready.\n");
        } else {
            loggedIn_ = false;
            // The reply has to come before the Close action, because the sender drops whatever is
            // queued behind a close.
            reply("Authentication failed.\n");
            actions.push_back({Action::Kind::Close, "login refused"});
            closing_ = true;
        }
        return;
    }
    if (!loggedIn_) {
        reply("Error: not authenticated, log in first.\n");
        actions.push_back({Action::Kind::Close, "command before login"});
        closing_ = true;
        return;
    }

    const std::string text = Command(line, actions);
    const bool sends = nonInteractive || !text.empty();
    reply(text);
    // Counts only replies to commands after login, and only while pushing is on. With everyReplies
    // at 3, the third and sixth replies are each followed by a push.
    if (sends && pushEveryReplies_ > 0 && ++replies_ % pushEveryReplies_ == 0) {
        actions.push_back({Action::Kind::Push, MonitorPush()});
    }
}

std::string Session::Command(std::string_view line, std::vector<Action>& actions) {
    const auto words = Words(line);
    if (words.empty()) return "";
    // A bare "bf2cc" fails this test and ends at the unknown command error below.
    if (words[0] == "bf2cc" && words.size() >= 2) {
        const std::string_view sub = words[1];
        if (sub == "si") {
            const std::size_t before = game_.StepInForce();
            std::string info = game_.ServerInfoReply();
            // ServerInfoReply moves the step on as a side effect. Comparing the numbers logs a
            // step once and stays quiet when the last step is repeated.
            if (game_.StepInForce() != before) {
                actions.push_back(
                    {Action::Kind::Note, "step " + std::to_string(game_.StepInForce()) + " in force"});
            }
            return info;
        }
        if (sub == "pl") return game_.PlayerListReply();
        if (sub == "setadminname") return "Admin name set to " + std::string(RestAfterWords(line, 2)) + "\n";
        if (sub == "sendplayerchat") {
            if (words.size() < 3) return "Error: sendplayerchat needs a player id and a text\n";
            const std::string id(words[2]);
            if (!game_.HasPlayer(id)) return "Error: player " + id + " not found\n";
            return "Chat sent to player " + id + "\n";
        }
        return "Error: unknown bf2cc command '" + std::string(sub) + "'\n";
    }
    if (words[0] == "kick") {
        if (words.size() < 2 || !IsNumber(words[1])) return "Error: kick needs a player id\n";
        const std::string id(words[1]);
        game_.Kick(id);
        actions.push_back({Action::Kind::Note, "player " + id + " kicked"});
        return "Player " + id + " kicked\n";
    }
    // Console commands run through exec print nothing (game.sayAll among them).
    if (words[0] == "exec" && words.size() >= 2) return "";
    return "Error: unknown command '" + std::string(words[0]) + "'\n";
}

std::string RandomSeed() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Seeded once per thread; later calls on that thread continue the same sequence.
    thread_local std::mt19937 engine{std::random_device{}()};
    // Both bounds are included, so 0 to 51 covers the 52 letters and leaves out the terminating
    // zero.
    std::uniform_int_distribution<std::size_t> pick(0, 51);
    std::string seed;
    for (int i = 0; i < 16; ++i)
        seed += kLetters[pick(engine)];
    return seed;
}

std::string VisibleBytes(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // Where char is signed, a byte such as 0xe9 would be negative and give a negative index
        // into kHex; as unsigned it yields "\xe9".
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7f) {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0x0f];
        }
    }
    return out;
}

}  // namespace vk::sim
