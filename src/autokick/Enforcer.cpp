#include "autokick/Enforcer.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Integer.h"
#include "rcon/Wire.h"

namespace vk {
namespace {

constexpr std::string_view kCommanderSeparator = "###########";
constexpr std::size_t kCommanderMinLength = 600;
// Server state codes of the server-information line.
constexpr std::string_view kPlaying = "1";
constexpr std::string_view kPreGame = "3";

bool DigitsOnly(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Letters of Windows-1252 in lower case: ASCII, the accented capitals 0xC0-0xDE (not 0xD7), and the four
// capitals of 0x80-0x9F.
unsigned char FoldCase(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
    switch (c) {
        case 0x8A:
            return 0x9A;
        case 0x8C:
            return 0x9C;
        case 0x8E:
            return 0x9E;
        case 0x9F:
            return 0xFF;
        default:
            return c;
    }
}

bool WildcardMatch(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::optional<std::size_t> star;
    std::size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starText = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || FoldCase(static_cast<unsigned char>(pattern[p])) ==
                                             FoldCase(static_cast<unsigned char>(text[t])))) {
            ++p;
            ++t;
        } else if (star) {
            p = *star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The vehicle names in scan order (every name of the first scanned category, then the next category's):
// bit k of a line's mark stands for the k-th. Each with the place of its first '_', where a pass over a line
// meets it.
struct ScanName {
    std::string_view text;
    std::size_t anchor;
    VehicleCategory category;
    std::size_t scanIndex;  // of the category in ScanCategories
};

const std::vector<ScanName>& ScanNames() {
    static const std::vector<ScanName> names = [] {
        std::vector<ScanName> all;
        for (std::size_t i = 0; i < ScanCategories().size(); ++i) {
            for (std::string_view name : VehicleNames(ScanCategories()[i]))
                all.push_back({name, name.find('_'), ScanCategories()[i], i});
        }
        // One bit of a 32-bit mark per name.
        if (all.size() > 32) throw std::logic_error("too many vehicle names for a line mark");
        return all;
    }();
    return names;
}

// Which of the wanted scan names the line holds anywhere (case-sensitive, as FindLine matches): one pass
// over the line from '_' to '_' instead of a search for each name.
std::uint32_t NamesIn(std::string_view line, std::uint32_t wanted) {
    const std::vector<ScanName>& names = ScanNames();
    std::uint32_t found = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if ((wanted >> k & 1u) != 0 && names[k].anchor == std::string_view::npos &&
            line.find(names[k].text) != std::string_view::npos)
            found |= 1u << k;
    }
    for (std::size_t at = line.find('_'); at != std::string_view::npos; at = line.find('_', at + 1)) {
        for (std::size_t k = 0; k < names.size(); ++k) {
            const ScanName& name = names[k];
            if ((wanted >> k & 1u) == 0 || (found >> k & 1u) != 0 || name.anchor == std::string_view::npos ||
                at < name.anchor)
                continue;
            if (line.substr(at - name.anchor, name.text.size()) == name.text) found |= 1u << k;
        }
    }
    return found;
}

// The names of the given categories (bit i: the i-th scanned category) as a mark.
std::uint32_t NamesOf(std::uint32_t categories) {
    const std::vector<ScanName>& names = ScanNames();
    std::uint32_t mark = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if ((categories >> names[k].scanIndex & 1u) != 0) mark |= 1u << k;
    }
    return mark;
}

std::string LadderSuffix(int step, int of) {
    return of > 1 ? " (" + std::to_string(step) + "/" + std::to_string(of) + ")" : std::string();
}

}  // namespace

bool ExemptionMatches(std::string_view entry, std::string_view name, std::string_view profile) {
    if (entry.empty()) return false;
    if (DigitsOnly(entry)) return entry == profile;
    return WildcardMatch(entry, name);
}

Enforcer::Enforcer(const Settings& settings, const ServerInfo& info, LineBuffer& receive, LineBuffer& queue,
                   TaskHandle queueConsumer, CommandSink& commands, Notices& notices, EventSink& events)
    : settings_(settings),
      info_(info),
      receive_(receive),
      queue_(queue),
      queueConsumer_(queueConsumer),
      commands_(commands),
      notices_(notices),
      events_(events) {
    kickRequest_.Bind([this] { KickAction(); });
    commanderLine_.Bind([this] { CommanderRule(); });
}

Enforcer::Policy Enforcer::CurrentPolicy() const {
    Policy policy;
    policy.graduated = Graduated();
    policy.mode = RuleMode(info_.gameMode, settings_);
    if (!policy.mode) return policy;
    const auto& categories = ScanCategories();
    for (std::size_t i = 0; i < categories.size(); ++i) {
        if (IsForbidden(settings_, *policy.mode, categories[i])) policy.forbidden |= 1u << i;
    }
    return policy;
}

void Enforcer::VehicleScan() {
    const UnsentReport unsent(*this);
    const Policy policy = CurrentPolicy();
    if (idleGeneration_ == receive_.Generation() && idlePolicy_ == policy) return;
    idleGeneration_.reset();
    bool found = false;
    // Under the graduated rules the player lists decide; the buffer is left to the stats step.
    if (policy.mode && !policy.graduated) {
        // The names of the forbidden categories, then which of them each line holds: every name below is
        // looked up in these marks, with the answer a search of the buffer for it would give.
        const std::uint32_t wanted = NamesOf(policy.forbidden);
        MarkLines(wanted);
        const std::vector<ScanName>& names = ScanNames();
        for (std::size_t k = 0; k < names.size(); ++k) {
            const std::uint32_t bit = 1u << k;
            if ((wanted & bit) == 0) continue;
            // Something other than this scan changed the buffer: its marks are made again.
            if (marksGeneration_ != receive_.Generation()) MarkLines(wanted);
            const auto first = std::find_if(lineNames_.begin(), lineNames_.end(),
                                            [bit](std::uint32_t m) { return m & bit; });
            // The first line holding the name; line 0 counts as none, as FindLine answers.
            const std::size_t index =
                first == lineNames_.end() ? 0 : static_cast<std::size_t>(first - lineNames_.begin());
            if (index == 0) continue;
            found = true;
            const std::string line = receive_.LineAt(index);
            const std::vector<std::string> fields = SplitFields(line, "\t", true);
            NoteOffence(FieldAt(fields, wire::player::Name), FieldAt(fields, wire::player::Profile),
                        names[k].category, names[k].text);
            kickRequest_.Assign(ReplaceAll(line, "\t", "####"));
            const bool marksHold = marksGeneration_ == receive_.Generation();
            receive_.DeleteLine(index);
            if (marksHold) {
                lineNames_.erase(lineNames_.begin() + static_cast<std::ptrdiff_t>(index));
                marksGeneration_ = receive_.Generation();
            }
        }
    }
    // A search that found nothing left the buffer as it was: the same search would find nothing again.
    if (found) return;
    idleGeneration_ = receive_.Generation();
    idlePolicy_ = policy;
}

void Enforcer::MarkLines(std::uint32_t wanted) {
    lineNames_.resize(receive_.Count());
    for (std::size_t i = 0; i < lineNames_.size(); ++i)
        lineNames_[i] = NamesIn(receive_.WholeLine(i), wanted);
    marksGeneration_ = receive_.Generation();
}

bool Enforcer::Settled() const {
    return idleGeneration_ == receive_.Generation() && idlePolicy_ == CurrentPolicy();
}

void Enforcer::KickAction() {
    const std::vector<std::string> fields = SplitFields(kickRequest_.Text(), "####");
    const std::string id = FieldAt(fields, wire::player::Id);
    // Byte order against "0": an empty id and any id whose first byte is below the digit 0 stop here.
    if (id.empty() || static_cast<unsigned char>(id[0]) < static_cast<unsigned char>('0')) return;
    WarnAndKick(id);
}

void Enforcer::WarnAndKick(std::string playerId) {
    std::erase_if(playerId, [](char c) { return c == '\r' || c == '\n' || c == '\''; });
    // The id goes into a command line: only a plain number may address a player.
    if (!DigitsOnly(playerId)) return;
    const UnsentReport unsent(*this);
    const std::string& message = settings_.annonce.str();
    const bool kick = settings_.autokick;
    ev::Offence offence = std::move(offence_);
    offence_ = {};
    offence.playerId = playerId;
    offence.mode = info_.gameMode;
    offence.map = info_.map;
    const Outcome sent = WarnThenKick(offence, message, kick);
    // Only what was written to the game server is a warning or a kick.
    if (sent.warning == SendResult::Sent)
        events_.Raise(ev::Warned{offence, kick && sent.kick == SendResult::Sent});
    if (kick && sent.kick == SendResult::Sent) events_.Raise(ev::Kicked{offence});
}

Enforcer::Outcome Enforcer::WarnThenKick(const ev::Offence& offence, const std::string& warning, bool kick) {
    Outcome sent;
    sent.warning = SendWarning(offence.playerId, warning);
    if (kick) sent.kick = commands_.SendCommand(wire::KickCommand(offence.playerId, settings_.annonce.str()));
    NoteUnsent(offence, sent.warning, sent.kick);
    return sent;
}

SendResult Enforcer::SendWarning(const std::string& playerId, const std::string& text) {
    bool shortened = false;
    const SendResult result = commands_.SendCommand(wire::PlayerChatCommand(playerId, text, &shortened));
    if (shortened && reportedShortening_ != text) {
        reportedShortening_ = text;
        notices_.ReportLater(
            "The warning message is too long for one command line of the game server; it is "
            "sent shortened");
    }
    return result;
}

void Enforcer::NoteUnsent(const ev::Offence& offence, SendResult warning, SendResult kick) {
    const bool warningLost = warning != SendResult::Sent;
    const bool kickLost = kick != SendResult::Sent;
    if (!warningLost && !kickLost) return;
    const std::string what = warningLost && kickLost ? "warning and kick for "
                             : warningLost           ? "warning for "
                                                     : "kick of ";
    if (unsent_.empty()) unsentReason_ = std::string(WhyNotSent(warningLost ? warning : kick));
    unsent_.push_back(what + "player " + offence.playerId + " (" + offence.name + ")");
}

// One report per scan, however many commands it could not send.
Enforcer::UnsentReport::~UnsentReport() {
    if (--enforcer_.scanDepth_ > 0 || enforcer_.unsent_.empty()) return;
    std::string text;
    for (const std::string& item : enforcer_.unsent_)
        text += (text.empty() ? "" : ", ") + item;
    enforcer_.unsent_.clear();
    enforcer_.notices_.ReportLater(text + " not sent: " + enforcer_.unsentReason_);
}

void Enforcer::QueueConsumerTick() {
    const UnsentReport unsent(*this);
    // Every waiting line, in order, then the empty text of the queue run dry, as one line per tick would
    // hand them over: the same commands in the same order, only sooner. A line leaves the queue before the
    // rule sees it, so an error (or a modal box) in the rule never hands it over twice; the lines after a
    // failing one wait for the next tick.
    while (!queue_.Empty()) {
        const std::string line = queue_.LineAt(0);
        queue_.DeleteLine(0);
        commanderLine_.Assign(ReplaceAll(line, "\t", kCommanderSeparator));
    }
    commanderLine_.Assign("");
    // Nothing left to hand over: sleep until a chunk arrives.
    queueConsumer_.SetDormant(true);
}

void Enforcer::CommanderRule() {
    if (Graduated()) return;
    const std::string& line = commanderLine_.Text();
    if (line.size() <= kCommanderMinLength) return;
    // The fields are cut into the storage of the previous line: nothing is copied but what a kick needs.
    commanderCut_.Cut(line, kCommanderSeparator);
    const std::string_view id = commanderCut_.Of(line, wire::player::Id);
    if (!DigitsOnly(id)) return;
    const auto mode = RuleMode(info_.gameMode, settings_);
    if (!mode || !IsForbidden(settings_, *mode, VehicleCategory::Commandant)) return;
    if (ToDecimalInteger(commanderCut_.Of(line, wire::player::Commander)) != 1) return;
    NoteOffence(commanderCut_.Of(line, wire::player::Name), commanderCut_.Of(line, wire::player::Profile),
                VehicleCategory::Commandant, {});
    WarnAndKick(std::string(id));
}

void Enforcer::NoteOffence(std::string_view name, std::string_view profile, VehicleCategory category,
                           std::string_view vehicle) {
    offence_ = {};
    offence_.name = std::string(name);
    offence_.profile = std::string(profile);
    offence_.category = std::string(BaseName(category));
    offence_.vehicle = std::string(vehicle);
}

// The graduated rules.

bool Enforcer::Graduated() const {
    return Shadow() || !settings_.exempt.empty() || settings_.strikes != 1 || settings_.warnings != 1 ||
           settings_.round_grace != 0 || settings_.min_players != 0;
}

void Enforcer::OnConnectionOpened() {
    players_.clear();
    // The first server information of a connection is no observed change: no grace starts from it.
    infoKnown_ = false;
    playerCount_ = -1;
    gateOpen_ = false;
}

void Enforcer::OnServerInfo(const ev::ServerInfoApplied& info, std::int64_t nowMs) {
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
    playerCount_ = count && DigitsOnly(info.players) ? *count : -1;
}

bool Enforcer::GateOpen() {
    const int minimum = settings_.min_players;
    if (minimum <= 0) {
        gateOpen_ = true;
    } else if (!gateOpen_) {
        gateOpen_ = playerCount_ >= minimum;
    } else if (playerCount_ < minimum - 2) {
        // Once acting, the rules go on until the count falls clearly below the minimum.
        gateOpen_ = false;
    }
    return gateOpen_;
}

bool Enforcer::GraceHolds(std::int64_t nowMs) const {
    if (settings_.round_grace <= 0) return false;
    if (state_ == kPreGame) return true;
    return roundStartMs_ && nowMs < *roundStartMs_ + std::int64_t{settings_.round_grace} * 1000;
}

void Enforcer::OnPlayerList(const ev::PlayerListReceived& list, std::int64_t nowMs) {
    const UnsentReport unsent(*this);
    if (!Graduated()) {
        players_.clear();
        return;
    }
    const bool acting = GateOpen() && !GraceHolds(nowMs);
    const auto mode = RuleMode(info_.gameMode, settings_);
    // The names of the categories the mode forbids.
    const std::uint32_t wanted = NamesOf(CurrentPolicy().forbidden);
    std::set<std::string> listed;
    for (std::size_t r = 0; r < list.rows.size(); ++r) {
        const std::string id(list.Column(r, wire::player::Id));
        if (!DigitsOnly(id)) continue;
        listed.insert(id);
        const std::string name(list.Column(r, wire::player::Name));
        PlayerState& player = players_[id];
        if (player.name != name) player = PlayerState{name};

        // Where the policy forbids him: the first forbidden vehicle in scan order, else the commander post.
        std::optional<VehicleCategory> category;
        std::string_view vehicle;
        if (mode) {
            const std::uint32_t names = NamesIn(list.rows[r], wanted);
            if (names != 0) {
                const std::size_t k = static_cast<std::size_t>(std::countr_zero(names));
                vehicle = ScanNames()[k].text;
                category = ScanNames()[k].category;
            }
            if (!category && IsForbidden(settings_, *mode, VehicleCategory::Commandant) &&
                ParseInteger(list.Column(r, wire::player::Commander)) == 1) {
                category = VehicleCategory::Commandant;
            }
        }
        if (!category) {
            player.strikes = 0;
            player.warned = 0;
            player.exempt = false;
            continue;
        }
        ev::Offence offence;
        offence.playerId = id;
        offence.name = name;
        offence.profile = std::string(list.Column(r, wire::player::Profile));
        offence.category = std::string(BaseName(*category));
        offence.vehicle = std::string(vehicle);
        offence.mode = info_.gameMode;
        offence.map = info_.map;

        const bool exempt = std::any_of(settings_.exempt.begin(), settings_.exempt.end(), [&](const auto& e) {
            return ExemptionMatches(e, offence.name, offence.profile);
        });
        player.exempt = exempt;
        if (exempt) {
            if (exemptReported_.insert(id + "\t" + name).second) events_.Raise(ev::ExemptSighted{offence});
            continue;
        }
        if (!acting) {
            player.strikes = 0;
            player.warned = 0;
            continue;
        }
        const PlayerState before = player;
        player.strikes = std::min(player.strikes + 1, settings_.strikes);
        if (player.strikes < settings_.strikes) continue;
        // What could not reach the game server leaves the player as he was.
        if (!LadderStep(player, offence, nowMs)) player = before;
    }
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

bool Enforcer::LadderStep(PlayerState& player, const ev::Offence& offence, std::int64_t nowMs) {
    const int of = std::max(settings_.warnings, 1);
    const std::int64_t interval = std::int64_t{settings_.warn_interval} * 1000;
    const bool shadow = Shadow();
    if (player.kicked) {
        // The server kicks a few seconds after the command: only the kick is repeated, and not in rehearsal.
        if (shadow || nowMs - player.lastKickMs < interval) return true;
        const SendResult kicked =
            commands_.SendCommand(wire::KickCommand(offence.playerId, settings_.annonce.str()));
        if (kicked != SendResult::Sent) {
            NoteUnsent(offence, SendResult::Sent, kicked);
            return false;
        }
        player.lastKickMs = nowMs;
        events_.Raise(ev::Kicked{offence, of, of});
        return true;
    }
    if (player.warned > 0 && nowMs - player.lastWarnMs < interval) return true;
    const int step = std::min(player.warned + 1, of);
    bool kick = step == of && settings_.autokick;
    if (shadow) {
        events_.Raise(ev::WouldWarn{offence, kick, step, of});
    } else {
        const Outcome sent = WarnThenKick(offence, settings_.annonce.str() + LadderSuffix(step, of), kick);
        if (sent.warning != SendResult::Sent) return false;
        kick = kick && sent.kick == SendResult::Sent;
        events_.Raise(ev::Warned{offence, kick, step, of});
    }
    player.warned = step;
    player.lastWarnMs = nowMs;
    if (!kick) return true;
    player.kicked = true;
    player.lastKickMs = nowMs;
    if (shadow) {
        events_.Raise(ev::WouldKick{offence, step, of});
    } else {
        events_.Raise(ev::Kicked{offence, step, of});
    }
    return true;
}

}  // namespace vk
