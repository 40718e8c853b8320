/*
 * Turns command arguments into the text of one RCON command, and a command text into the bytes of
 * one line. The three commands that carry free text go through Enclose, which leaves room for the
 * marker byte that FrameCommand later puts in front. The login answer hashes the seed that SeedOf
 * gets out of the server's greeting. Nothing here keeps state or sends.
 */
#include "rcon/Wire.h"

#include "core/Text.h"
#include "rcon/Md5.h"

namespace vk::wire {
namespace {

constexpr long kCutFrom = 17;
constexpr long kCutLength = 100;

// head + text + tail as one command, text made safe inside the quote and cut to fit one line.
std::string Enclose(std::string_view head, std::string_view text, char quote, std::string_view tail,
                    bool* shortened, std::string* sent) {
    // Characters are dropped before the length is measured, so they use up no room and do not
    // count as shortening.
    std::string safe;
    safe.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\x02' || c == '\x04' || c == quote) continue;
        safe.push_back(c);
    }
    // The framed line is 0x02, the command, then the line end.
    const std::size_t fixed = 1 + head.size() + tail.size();
    // For sayAll the head has 19 bytes and the tail 1, so fixed is 21 and the text may have 107
    // bytes: 1 + 19 + 107 + 1 = 128. A head that fills the line alone gives 0, where a plain
    // subtraction would wrap round.
    const std::size_t room = fixed < kMaxLineBytes ? kMaxLineBytes - fixed : 0;
    const bool cut = safe.size() > room;
    if (cut) safe.resize(room);
    if (shortened != nullptr) *shortened = cut;
    if (sent != nullptr) *sent = safe;
    std::string command(head);
    command.append(safe).append(tail);
    return command;
}

}  // namespace

std::string FrameCommand(std::string_view commandText) {
    std::string line;
    line.reserve(commandText.size() + 2);
    line.push_back('\x02');
    line.append(commandText);
    line.push_back('\x0A');
    return line;
}

std::string LoginCommand(std::string_view seed, std::string_view password) {
    // Seed first, then password: the digest depends on this order.
    std::string material(seed);
    material.append(password);
    return "login " + Md5Hex(material);
}

std::string SetAdminNameCommand() {
    return " bf2cc setadminname Veltrask";
}

std::string ServerInfoRequest() {
    return " bf2cc si";
}

std::string PlayerListRequest() {
    return " bf2cc pl";
}

std::string SayAllCommand(std::string_view text, bool* shortened, std::string* sent) {
    return Enclose(" exec game.sayAll \"", text, '"', "\"", shortened, sent);
}

std::string PlayerChatCommand(std::string_view playerId, std::string_view text, bool* shortened,
                              std::string* sent) {
    // The literal is split before the 3 because a hex escape takes every hex digit that follows
    // it. The colour mark belongs to the head, so it counts against the room but is missing from
    // what sent receives.
    return Enclose(" bf2cc sendplayerchat " + std::string(playerId) + " '\xA7" + "3", text, '\'', "'",
                   shortened, sent);
}

std::string KickCommand(std::string_view playerId, std::string_view reason, bool* shortened,
                        std::string* sent) {
    return Enclose("  kick  " + std::string(playerId) + " '", reason, '\'', "'", shortened, sent);
}

std::string SeedOf(std::string_view lineWithoutMarker) {
    return CutText(lineWithoutMarker, kCutFrom, kCutLength);
}

}  // namespace vk::wire
