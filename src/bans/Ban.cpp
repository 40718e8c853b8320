/*
 * Holds the rules and texts of bans as functions that keep no state and take the current time from
 * the caller. A request goes through CheckBanRequest and, without faults, on to IssueBan; a lift
 * goes through CheckLift and then LiftBan. IssueBan and LiftBan check nothing themselves, so that
 * order matters. BanCommandText chains BanText and SafeBanText to word a command line.
 */
#include "bans/Ban.h"

#include <chrono>
#include <cstdio>

#include "rcon/Wire.h"
#include "settings/BanTemplates.h"

namespace vk {

// The end is exclusive: with until at 6400 a ban is active at 6399 and over at 6400, the same
// second from which BanList::TakeExpired takes it.
bool Ban::ActiveAt(std::int64_t unixSeconds) const {
    return !lifted && (!until || unixSeconds < *until);
}

bool IsBannableProfile(std::string_view profile) {
    // Tested as text and never converted, so a long id cannot overflow: "007" passes, "000" and
    // the empty text fail.
    if (profile.empty() || profile.find_first_not_of("0123456789") != std::string_view::npos) return false;
    return profile.find_first_not_of('0') != std::string_view::npos;
}

std::vector<BanFault> CheckBanRequest(const BanRequest& request, const BanIssuer& issuer,
                                      const Settings& settings) {
    std::vector<BanFault> faults;
    if (!IsBannableProfile(request.profile)) {
        faults.push_back({"profile", "the profile id must be decimal digits and not 0"});
    } else if (request.aiPlayer) {
        faults.push_back({"profile", "an AI player cannot be banned"});
    }
    // An out-of-range duration gets this one fault and skips the moderator's limit. No minutes
    // means permanent and passes here, so the moderator branch has to refuse it itself.
    if (request.minutes && (*request.minutes < 1 || *request.minutes > kMaxBanMinutes)) {
        faults.push_back({"minutes", "the duration must be from 1 minute to " +
                                         std::to_string(kMaxBanMinutes) +
                                         " minutes (10 years), or permanent"});
    } else if (issuer.role == BanRole::Moderator) {
        if (!request.minutes) {
            faults.push_back({"minutes", "a moderator cannot issue a permanent ban"});
        } else if (*request.minutes > settings.moderator_ban_minutes) {
            faults.push_back({"minutes", "a moderator's ban lasts at most " +
                                             std::to_string(settings.moderator_ban_minutes) + " minutes"});
        }
    }
    if (auto fault = CheckBanReason(request.reason)) faults.push_back({"reason", *fault});
    if (request.keyHash && (request.keyHash->empty() || *request.keyHash == wire::player::kBotKeyHash ||
                            request.keyHash->find_first_of("\t\r\n") != std::string::npos))
        faults.push_back({"key_hash", "no key hash of a human player to ban"});
    // Put in front so that the missing right is the first fault listed; the others still follow.
    if (issuer.role == BanRole::Viewer) faults.insert(faults.begin(), {"role", "a viewer cannot issue bans"});
    return faults;
}

Ban IssueBan(const BanRequest& request, const BanIssuer& issuer, std::int64_t nowUnix) {
    Ban ban;
    ban.profile = request.profile;
    ban.keyHash = request.keyHash;
    ban.reason = request.reason;
    ban.by = issuer.name;
    ban.since = nowUnix;
    // Widened before the product, so the sum is done in 64 bits: 90 minutes from 1000 gives 1000 +
    // 5400 = 6400.
    if (request.minutes) ban.until = nowUnix + std::int64_t{*request.minutes} * 60;
    return ban;
}

LiftVerdict CheckLift(const Ban& ban, const BanIssuer& issuer, std::int64_t nowUnix) {
    if (issuer.role == BanRole::Viewer) return LiftVerdict::Forbidden;
    // The right to lift is judged before the ban's state, so a moderator asking about another's
    // expired ban gets Forbidden, not Ended.
    if (issuer.role == BanRole::Moderator && ban.by != issuer.name) return LiftVerdict::Forbidden;
    if (!ban.ActiveAt(nowUnix)) return LiftVerdict::Ended;
    return LiftVerdict::Allowed;
}

Ban LiftBan(Ban ban, const BanIssuer& issuer, std::int64_t nowUnix) {
    ban.lifted = nowUnix;
    ban.liftedBy = issuer.name;
    return ban;
}

std::string UtcMinuteText(std::int64_t unixSeconds) {
    using namespace std::chrono;
    const sys_seconds at{seconds{unixSeconds}};
    // floor rounds towards the past, so the time of day is not negative even before 1970: -60
    // gives 1969-12-31 23:59. Leftover seconds are dropped, so 119 gives 00:01.
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{at - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
    return text;
}

std::string BanText(const Ban& ban) {
    if (ban.Permanent()) return "Banned: " + ban.reason;
    return "Banned until " + UtcMinuteText(*ban.until) + " UTC: " + ban.reason;
}

std::string SafeBanText(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (char c : text) {
        // Characters are dropped, not replaced: "it's #1" becomes "its 1". The cast keeps bytes
        // from 0x80 up from turning negative where char is signed.
        if (c == '\'' || c == '#' || IsBanControlCharacter(static_cast<unsigned char>(c))) continue;
        safe.push_back(c);
    }
    return safe;
}

std::string BanCommandText(const Ban& ban) {
    return SafeBanText(BanText(ban));
}

Ban BanOf(const ev::BanKicked& kicked) {
    // id, since and keyHash stay at their defaults, so the result serves for wording but does not
    // equal the stored ban.
    Ban ban;
    ban.profile = kicked.offence.profile;
    ban.reason = kicked.reason;
    ban.by = kicked.by;
    ban.until = kicked.until;
    return ban;
}

bool IsAiRow(const ev::PlayerListReceived& list, std::size_t row) {
    return list.Column(row, wire::player::Ai) == "1" ||
           list.Column(row, wire::player::KeyHash) == wire::player::kBotKeyHash;
}

}  // namespace vk
