// The bans in force, held in memory so that judging a player list costs no disk access, and the decision
// each player list brings: who is warned and kicked with which ban. The set is filled from the registry
// (and filled again when another process changed it); a registry that cannot be read leaves the set last
// read in force. No clock of its own: the caller hands in the task table's time (milliseconds) and the wall
// clock (Unix seconds).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bans/Ban.h"
#include "core/Events.h"

namespace vk {

class BanList {
  public:
    // The set as read from the registry (stored bans, each with its id) replaces the one held; a held ban
    // that ran out and is not among them stays until TakeExpired reports it.
    void Replace(std::vector<Ban> bans, std::int64_t nowUnix);
    // A ban issued (or re-read) in this process; it replaces a held ban of the same id.
    void Add(Ban ban);
    // The held ban of that id lifted; false when none is held.
    bool Lift(std::int64_t id, const BanIssuer& by, std::int64_t nowUnix);

    // The ban in force now against a player of that profile or key hash; none for an empty or unbannable
    // profile and the AI players' key hash.
    const Ban* ActiveFor(std::string_view profile, std::string_view keyHash, std::int64_t nowUnix) const;
    const Ban* ActiveForProfile(std::string_view profile, std::int64_t nowUnix) const;
    std::size_t ActiveCount(std::int64_t nowUnix) const;
    // The bans whose end has passed, each handed out once, in order of their end; they leave the set.
    std::vector<Ban> TakeExpired(std::int64_t nowUnix);

  private:
    // The bans by profile and by key hash, made again whenever the set changes (lifting changes no key).
    void Index();
    std::map<std::int64_t, Ban> bans_;  // by id
    std::multimap<std::string, std::int64_t, std::less<>> byProfile_, byKey_;
    std::int64_t nextLocalId_ = -1;  // for bans not stored yet (id 0)
};

// One banned player sent away: the chat warning with the ban's text, then the kick with it; in rehearsal
// nothing is sent and the action is a would_kick.
struct BanAction {
    std::string playerId;
    std::string name;
    std::string profile;
    Ban ban;
    bool rehearsal = false;
    bool operator==(const BanAction&) const = default;
};

// The action as the headless tool's enforcement line tells it: "kicked player ID (NAME): banned until ...:
// REASON", or in rehearsal "would kick player ID (NAME): banned ...".
std::string BanActionText(const BanAction& action);

struct BanVerdict {
    // The players to send away now, in list order.
    std::vector<BanAction> actions;
    // Every row of a banned player, acted on now or not: the ban alone judges it this poll, the vehicle and
    // commander rules send nothing for it.
    std::vector<std::size_t> bannedRows;
};

class BanJudge {
  public:
    // A banned player still listed after his ban kick (the server lets him go some seconds later) is kicked
    // again only when still listed this long after it.
    static constexpr std::int64_t kRekickMs = 10000;

    // Whether an exemption spares the player (name, profile). It spares him only from the bans the
    // escalation issued, never from an operator's.
    using ExemptCheck = std::function<bool(std::string_view name, std::string_view profile)>;

    // One poll's player list against the bans in force. nowMs: the task table's clock (the re-kick rule);
    // nowUnix: the wall clock (the bans' ends).
    BanVerdict OnPlayerList(const ev::PlayerListReceived& list, const BanList& bans, std::int64_t nowMs,
                            std::int64_t nowUnix, bool rehearsal, const ExemptCheck& exempt = {});
    // The action's kick did not reach the game server: the player is kicked at his next list.
    void NotSent(std::string_view playerId);
    // A new connection: no player has been kicked on it.
    void OnConnectionOpened() { kicked_.clear(); }

  private:
    struct Kicked {
        std::string profile;
        std::int64_t banId = 0;
        std::int64_t atMs = 0;
        bool rehearsal = false;
    };
    // The banned players of the latest list and their last ban kick, by player id.
    std::map<std::string, Kicked, std::less<>> kicked_;
};

}  // namespace vk
