/*
 * Walks each listed player through strikes, warnings and a kick while the policy forbids what his
 * row shows. Server information supplies the round start and player count, from which the grace
 * and the player gate decide whether a list may lead to sanctions. State is kept by player id
 * between lists, and is dropped when the player leaves the list, the connection is reopened or the
 * rules are out of force.
 */
#include "autokick/Ladder.h"

#include <algorithm>
#include <bit>

#include "autokick/Exemptions.h"
#include "autokick/VehicleSearch.h"
#include "core/Integer.h"
#include "rcon/Wire.h"

namespace vk {
namespace {

// Server state codes of the server-information line.
constexpr std::string_view kPlaying = "1";
constexpr std::string_view kPreGame = "3";

std::string LadderSuffix(int step, int of) {
    return of > 1 ? " (" + std::to_string(step) + "/" + std::to_string(of) + ")" : std::string();
}

}  // namespace

bool GraduatedOptions(const Settings& s) {
    // warn_interval and autokick are not looked at, so changing those alone does not bring the
    // ladder into force.
    return s.shadow != 0 || !s.exempt.empty() || s.strikes != 1 || s.warnings != 1 || s.round_grace != 0 ||
           s.min_players != 0;
}

Ladder::Ladder(const Settings& settings, const ServerInfo& info, Sanctions& sanctions, EventSink& events)
    : settings_(settings), info_(info), sanctions_(sanctions), events_(events) {}

void Ladder::OnConnectionOpened() {
    players_.clear();
    // The first server information of a connection is no observed change: no grace starts from it.
    infoKnown_ = false;
    // -1 means unknown; with a minimum set, the gate stays shut until server information brings a
    // sufficient count.
    playerCount_ = -1;
    gateOpen_ = false;
}

void Ladder::OnServerInfo(const ev::ServerInfoApplied& info, std::int64_t nowMs) {
    // A round starts when the state turns to playing or the map changes, compared with the
    // previous server information.
    const bool roundStarts =
        infoKnown_ && ((info.state == kPlaying && state_ != kPlaying) || info.map != map_);
    if (roundStarts) {
        roundStartMs_ = nowMs;
        exemptReported_.clear();
    }
    infoKnown_ = true;
    state_ = info.state;
    map_ = info.map;
    const auto count = ParseInteger(info.players);
    // A count that is not plain digits is treated as unknown.
    playerCount_ = count && DigitsOnly(info.players) ? *count : -1;
}

bool Ladder::GateOpen() {
    const int minimum = settings_.min_players;
    if (minimum <= 0) {
        // With a minimum of 10 the gate opens at 10 players, stays open at 8 and closes at 7, so a
        // count hovering near the minimum does not toggle it.
        gateOpen_ = true;
    } else if (!gateOpen_) {
        gateOpen_ = playerCount_ >= minimum;
    } else if (playerCount_ < minimum - 2) {
        // Once acting, the rules go on until the count falls clearly below the minimum.
        gateOpen_ = false;
    }
    return gateOpen_;
}

bool Ladder::GraceHolds(std::int64_t nowMs) const {
    if (settings_.round_grace <= 0) return false;
    if (state_ == kPreGame) return true;
    // With no round start observed there is no timed grace. A grace of 30 covers the 30000 ms
    // after the start, the end itself excluded.
    return roundStartMs_ && nowMs < *roundStartMs_ + std::int64_t{settings_.round_grace} * 1000;
}

std::optional<ev::Offence> Ladder::OffenceOf(const ev::PlayerListReceived& list, std::size_t r,
                                             const PollPolicy& policy, std::uint32_t wanted) const {
    if (!policy.mode) return std::nullopt;
    // The first forbidden vehicle in scan order, else the commander post.
    std::optional<VehicleCategory> category;
    std::string_view vehicle;
    const std::uint32_t names = NamesIn(list.rows[r], wanted);
    if (names != 0) {
        // The lowest set bit is the earliest name in the scan: names 0b1100 gives k = 2.
        const std::size_t k = static_cast<std::size_t>(std::countr_zero(names));
        vehicle = ScanNames()[k].text;
        category = ScanNames()[k].category;
    }
    if (!category && policy.commander && ParseInteger(list.Column(r, wire::player::Commander)) == 1) {
        category = VehicleCategory::Commandant;
    }
    if (!category) return std::nullopt;
    ev::Offence offence;
    offence.playerId = std::string(list.Column(r, wire::player::Id));
    offence.name = std::string(list.Column(r, wire::player::Name));
    offence.profile = std::string(list.Column(r, wire::player::Profile));
    offence.category = std::string(BaseName(*category));
    offence.vehicle = std::string(vehicle);
    offence.mode = info_.gameMode;
    offence.map = info_.map;
    return offence;
}

void Ladder::OnPlayerList(const ev::PlayerListReceived& list, std::int64_t nowMs) {
    if (!inForce_) {
        players_.clear();
        return;
    }
    // GateOpen comes first because it updates the remembered gate state on each list judged;
    // GraceHolds changes nothing.
    const bool acting = GateOpen() && !GraceHolds(nowMs);
    // The mode in force and the names of the categories it forbids.
    const PollPolicy policy = PolicyOfPoll(settings_, info_);
    const std::uint32_t wanted = NamesOf(policy.forbidden);
    std::set<std::string> listed;
    for (std::size_t r = 0; r < list.rows.size(); ++r) {
        const std::string id(list.Column(r, wire::player::Id));
        if (!DigitsOnly(id)) continue;
        listed.insert(id);
        const std::string name(list.Column(r, wire::player::Name));
        PlayerState& player = players_[id];
        // Another name under the same id counts as another player, so strikes, warnings and the
        // kicked mark start afresh.
        if (player.name != name) player = PlayerState{name};

        const std::optional<ev::Offence> offence = OffenceOf(list, r, policy, wanted);
        // A row without an offence breaks the run of strikes and restarts the ladder, but the
        // kicked mark survives until he leaves the list.
        if (!offence) {
            player.strikes = 0;
            player.warned = 0;
            player.exempt = false;
            continue;
        }
        const bool exempt = AnyExemptionMatches(settings_.exempt, offence->name, offence->profile);
        player.exempt = exempt;
        if (exempt) {
            // insert reports whether the pair is new, so an exempt player is announced once until
            // the next round start clears the set.
            if (exemptReported_.insert(id + "\t" + name).second) events_.Raise(ev::ExemptSighted{*offence});
            continue;
        }
        // During grace or with the gate shut, earlier progress is wiped, so sanctions start from
        // the first strike afterwards.
        if (!acting) {
            player.strikes = 0;
            player.warned = 0;
            continue;
        }
        // Taken before the strike is counted, so a failed send undoes the strike as well and the
        // next list can retry the same step.
        const PlayerState before = player;
        // Capped at the threshold: with strikes = 3, two offending lists in a row only count, and
        // the third and later ones reach the ladder.
        player.strikes = std::min(player.strikes + 1, settings_.strikes);
        if (player.strikes < settings_.strikes) continue;
        // What could not reach the game server leaves the player as he was.
        if (!LadderStep(player, *offence, nowMs)) player = before;
    }
    // Leaving the list also drops the kicked mark, so a player who comes back begins a new ladder.
    std::erase_if(players_, [&](const auto& entry) { return listed.count(entry.first) == 0; });
    // Where every listed player stands now, for whoever shows it.
    ev::PlayersJudged judged;
    judged.rehearsal = Shadow();
    for (const auto& [id, player] : players_)
        judged.players.push_back(
            {id,
             {player.strikes, player.warned, std::max(settings_.warnings, 1), player.exempt, player.kicked}});
    events_.Raise(std::move(judged));
}

bool Ladder::LadderStep(PlayerState& player, const ev::Offence& offence, std::int64_t nowMs) {
    const int of = std::max(settings_.warnings, 1);
    const std::int64_t interval = std::int64_t{settings_.warn_interval} * 1000;
    const bool shadow = Shadow();
    Sanction sanction;
    sanction.offence = offence;
    sanction.reason = settings_.annonce.str();
    sanction.of = of;
    // After the kick no further warnings go out.
    if (player.kicked) {
        // The server kicks a few seconds after the command: only the kick is repeated, and not in rehearsal.
        if (shadow || nowMs - player.lastKickMs < interval) return true;
        sanction.kick = true;
        sanction.step = of;
        if (!sanctions_.KickAgain(sanction)) return false;
        player.lastKickMs = nowMs;
        return true;
    }
    // The first warning has no wait; later ones are spaced by warn_interval seconds.
    if (player.warned > 0 && nowMs - player.lastWarnMs < interval) return true;
    // With warnings = 3 the steps are 1, 2, 3 and the kick joins step 3. If no kick results there,
    // as with autokick off, step 3 is repeated after each interval.
    sanction.step = std::min(player.warned + 1, of);
    sanction.kick = sanction.step == of && settings_.autokick;
    sanction.warning = settings_.annonce.str() + LadderSuffix(sanction.step, of);
    bool kicked = sanction.kick;
    // Rehearsal advances the same state as real sending, so the following lists go through the
    // ladder as they would live.
    if (shadow) {
        sanctions_.Rehearse(sanction);
    } else {
        const Sanctions::Outcome outcome = sanctions_.WarnThenKick(sanction, Counting::WarningFirst);
        // A warning that went out is kept even if its kick did not; the last step then comes again
        // after the interval.
        if (!outcome.warned) return false;
        kicked = outcome.kicked;
    }
    player.warned = sanction.step;
    player.lastWarnMs = nowMs;
    if (!kicked) return true;
    player.kicked = true;
    player.lastKickMs = nowMs;
    return true;
}

}  // namespace vk
