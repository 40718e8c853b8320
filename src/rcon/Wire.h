// The RCON wire format in one place: the framing of a command line, every command the tool sends, the
// texts it looks for in the server's replies, and the fields of the server-information line and the
// columns of the player list it reads.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vk::wire {

// One command line: the byte 0x02 (a non-interactive request), the command text and the byte 0x0A.
std::string FrameCommand(std::string_view commandText);

// The game server reads command lines in pieces of 1024 bytes and closes the connection when more than
// 128 bytes are left without a line end, so no line the tool sends is longer than this before its line
// end (the 0x02 included).
constexpr std::size_t kMaxLineBytes = 128;

// The commands. A text placed inside a command loses every CR, LF, 0x02, 0x04 and the quote that
// delimits it, so it cannot end the command or start another, and is cut short where the whole line would
// pass kMaxLineBytes; shortened, when given, tells whether it was cut, and sent receives the text as it
// stands in the command.
std::string LoginCommand(std::string_view seed, std::string_view password);
std::string SetAdminNameCommand();
std::string ServerInfoRequest();
std::string PlayerListRequest();
std::string SayAllCommand(std::string_view text, bool* shortened = nullptr, std::string* sent = nullptr);
std::string PlayerChatCommand(std::string_view playerId, std::string_view text, bool* shortened = nullptr,
                              std::string* sent = nullptr);
std::string KickCommand(std::string_view playerId, std::string_view reason, bool* shortened = nullptr,
                        std::string* sent = nullptr);

// Texts of the server's replies.
constexpr std::string_view kSeedMarker = "### Digest seed: ";
constexpr std::string_view kLoginFailed = "Authentication failed";
constexpr std::string_view kLoginOk = "Authentication successful, rcon ready.";
// The server-information line is the one holding this text and a game mode ("gpm_...").
constexpr std::string_view kServerInfoMarker = "bf2142";
constexpr std::string_view kGameModePrefix = "gpm_";
// The five game modes as the server-information line names them, in the tool's order: conquest, titan,
// co-operative, assault lines, solo.
inline constexpr std::array<std::string_view, 5> kGameModes{"gpm_cq", "gpm_ti", "gpm_coop", "gpm_sl",
                                                            "gpm_sp"};
// Every player watching through the free camera, as at the end of a round, shows this vehicle name.
constexpr std::string_view kFreeCameraName = "MultiPlayerFreeCamera";

// The seed of a seed line whose marker has been removed: up to 100 characters from the 17th on are cut
// away, which leaves the 16 letters of the seed.
std::string SeedOf(std::string_view lineWithoutMarker);

// Fields of the server-information line.
namespace info {
constexpr std::size_t State = 1, MaxPlayers = 2, ConnectedPlayers = 3, JoiningPlayers = 4, Map = 5;
constexpr std::size_t ServerName = 7, Team1Name = 8, Team1Tickets = 11, Team2Name = 13, Team2Tickets = 16;
constexpr std::size_t GameMode = 20, ModFolder = 21, WorldSize = 22, Autobalance = 24, Ranked = 25;
// The state code of a round that has ended.
constexpr std::string_view kRoundOver = "2";
}  // namespace info

// Columns of a player-list row.
namespace player {
constexpr std::size_t Id = 0, Name = 1, Team = 2, Ping = 3, Ai = 7, Profile = 10, Commander = 16, Kit = 34,
                      Score = 37, Vehicle = 38, KeyHash = 42;
// The key hash of an AI player.
constexpr std::string_view kBotKeyHash = "Bot - No Hash";
}  // namespace player

}  // namespace vk::wire
