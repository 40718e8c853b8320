// A ban: a player's profile sent away from the game server whenever it appears in a player list, until a
// time or for ever, until someone lifts it. Here the value itself, the rules of a request to issue or lift
// one, and its text and command lines. Texts are Windows-1252 bytes; times are Unix seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Events.h"
#include "settings/Settings.h"

namespace vk {

// Who issues an automatic ban.
constexpr std::string_view kAutoIssuer = "auto";

struct Ban {
    std::int64_t id = 0;  // the registry's number; 0 before it is stored
    std::string profile;
    // Also sends away whoever shows this key hash (column 42), whatever his profile.
    std::optional<std::string> keyHash;
    std::string reason;
    std::string by;  // "auto", a console account, or "cli:USER"
    std::int64_t since = 0;
    std::optional<std::int64_t> until;  // none: permanent
    std::optional<std::int64_t> lifted;
    std::string liftedBy;
    bool operator==(const Ban&) const = default;

    bool Permanent() const { return !until.has_value(); }
    // Not lifted, and permanent or before its end.
    bool ActiveAt(std::int64_t unixSeconds) const;
};

enum class BanRole { Viewer, Moderator, Admin };

// Who asks: his role and his name as a ban's `by` holds it.
struct BanIssuer {
    BanRole role = BanRole::Viewer;
    std::string name;
};

struct BanRequest {
    std::string profile;
    std::optional<int> minutes;  // none: permanent
    std::string reason;
    // The key hash to ban as well, when the issuer chose it.
    std::optional<std::string> keyHash;
    // The profile is an AI player's (its row says so, or the registry knows it as one).
    bool aiPlayer = false;
};

// One member of a request at fault and why: "profile", "minutes", "reason" or "key_hash".
struct BanFault {
    std::string member;
    std::string reason;
    bool operator==(const BanFault&) const = default;
};

// A profile a ban may name: decimal digits, not 0.
bool IsBannableProfile(std::string_view profile);

// Every fault of the request for this issuer: a viewer issues none; a moderator at most
// moderator_ban_minutes and never a permanent ban; an admin any. Empty when it may be issued. Whether the
// profile already has an active ban is the store's to answer.
std::vector<BanFault> CheckBanRequest(const BanRequest& request, const BanIssuer& issuer,
                                      const Settings& settings);
// The ban a request makes at that time: its end the issue time plus the minutes, to the second.
Ban IssueBan(const BanRequest& request, const BanIssuer& issuer, std::int64_t nowUnix);

enum class LiftVerdict {
    Allowed,
    Ended,     // already lifted or expired
    Forbidden  // a viewer, or a moderator and another's ban
};
// An admin lifts any ban, a moderator his own.
LiftVerdict CheckLift(const Ban& ban, const BanIssuer& issuer, std::int64_t nowUnix);
Ban LiftBan(Ban ban, const BanIssuer& issuer, std::int64_t nowUnix);

// "Banned until YYYY-MM-DD HH:MM UTC: REASON", or "Banned: REASON" for a permanent ban.
std::string BanText(const Ban& ban);
// The text as it may stand in a command line: without a single quote, "#" or any control character.
std::string SafeBanText(std::string_view text);
// The text of a banned player's chat warning and of his kick, made safe: the sanctioning step puts it in
// both command lines, which cut it to fit.
std::string BanCommandText(const Ban& ban);

// A row of a player list that is an AI player's: column 7 is 1 or its key hash is the bots' one.
bool IsAiRow(const ev::PlayerListReceived& list, std::size_t row);

// The ban a banned player's kick names (its profile, reason, end and issuer).
Ban BanOf(const ev::BanKicked& kicked);

// UTC "YYYY-MM-DD HH:MM" of a Unix time.
std::string UtcMinuteText(std::int64_t unixSeconds);

}  // namespace vk
