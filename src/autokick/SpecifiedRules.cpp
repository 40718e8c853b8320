#include "autokick/SpecifiedRules.h"

#include <algorithm>
#include <utility>

#include "autokick/VehicleSearch.h"
#include "core/Integer.h"
#include "rcon/Wire.h"

namespace vk {
namespace {

constexpr std::string_view kCommanderSeparator = "###########";
constexpr std::size_t kCommanderMinLength = 600;

}  // namespace

SpecifiedRules::SpecifiedRules(const Settings& settings, const ServerInfo& info, LineBuffer& receive,
                               LineBuffer& queue, TaskHandle queueConsumer, Sanctions& sanctions)
    : settings_(settings),
      info_(info),
      receive_(receive),
      queue_(queue),
      queueConsumer_(queueConsumer),
      sanctions_(sanctions) {
    kickRequest_.Bind([this] { KickAction(); });
    commanderLine_.Bind([this] { CommanderRule(); });
}

void SpecifiedRules::SetInForce(bool inForce) {
    // What the last search found depended on whether the rules acted: the next one searches afresh.
    if (inForce != inForce_) idleGeneration_.reset();
    inForce_ = inForce;
}

void SpecifiedRules::VehicleScan() {
    const Sanctions::Scan scan(sanctions_);
    const PollPolicy policy = PolicyOfPoll(settings_, info_);
    if (idleGeneration_ == receive_.Generation() && idlePolicy_ == policy) return;
    idleGeneration_.reset();
    bool found = false;
    // Out of force the player lists decide; the buffer is left to the stats step.
    if (policy.mode && inForce_) {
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
            std::size_t index = 0;
            std::string line;
            std::vector<std::string> fields;
            for (;;) {
                const auto first = std::find_if(lineNames_.begin(), lineNames_.end(),
                                                [bit](std::uint32_t m) { return m & bit; });
                // The first line holding the name; line 0 counts as none, as FindLine answers.
                index = first == lineNames_.end() ? 0 : static_cast<std::size_t>(first - lineNames_.begin());
                if (index == 0) break;
                line = receive_.LineAt(index);
                fields = SplitFields(line, "\t", true);
                if (!spared_ ||
                    !spared_(FieldAt(fields, wire::player::Profile), FieldAt(fields, wire::player::KeyHash)))
                    break;
                // A spared line stays for the stats; the search goes on past it.
                lineNames_[index] &= ~bit;
            }
            if (index == 0) continue;
            found = true;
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

void SpecifiedRules::MarkLines(std::uint32_t wanted) {
    lineNames_.resize(receive_.Count());
    for (std::size_t i = 0; i < lineNames_.size(); ++i)
        lineNames_[i] = NamesIn(receive_.WholeLine(i), wanted);
    marksGeneration_ = receive_.Generation();
}

bool SpecifiedRules::Settled() const {
    return idleGeneration_ == receive_.Generation() && idlePolicy_ == PolicyOfPoll(settings_, info_);
}

void SpecifiedRules::KickAction() {
    const std::vector<std::string> fields = SplitFields(kickRequest_.Text(), "####");
    const std::string id = FieldAt(fields, wire::player::Id);
    // Byte order against "0": an empty id and any id whose first byte is below the digit 0 stop here.
    if (id.empty() || static_cast<unsigned char>(id[0]) < static_cast<unsigned char>('0')) return;
    WarnAndKick(id);
}

void SpecifiedRules::WarnAndKick(std::string playerId) {
    std::erase_if(playerId, [](char c) { return c == '\r' || c == '\n' || c == '\''; });
    // The id goes into a command line: only a plain number may address a player.
    if (!DigitsOnly(playerId)) return;
    const Sanctions::Scan scan(sanctions_);
    Sanction sanction;
    sanction.offence = std::exchange(offence_, {});
    sanction.offence.playerId = playerId;
    sanction.offence.mode = info_.gameMode;
    sanction.offence.map = info_.map;
    sanction.warning = settings_.annonce.str();
    sanction.kick = settings_.autokick;
    sanction.reason = settings_.annonce.str();
    sanctions_.WarnThenKick(sanction, Counting::EachCommand);
}

void SpecifiedRules::QueueConsumerTick() {
    const Sanctions::Scan scan(sanctions_);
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

void SpecifiedRules::CommanderRule() {
    if (!inForce_) return;
    const std::string& line = commanderLine_.Text();
    if (line.size() <= kCommanderMinLength) return;
    // The fields are cut into the storage of the previous line: nothing is copied but what a kick needs.
    commanderCut_.Cut(line, kCommanderSeparator);
    const std::string_view id = commanderCut_.Of(line, wire::player::Id);
    if (!DigitsOnly(id)) return;
    if (spared_ &&
        spared_(commanderCut_.Of(line, wire::player::Profile), commanderCut_.Of(line, wire::player::KeyHash)))
        return;
    const PollPolicy policy = PolicyOfPoll(settings_, info_);
    if (!policy.mode || !policy.commander) return;
    if (ToDecimalInteger(commanderCut_.Of(line, wire::player::Commander)) != 1) return;
    NoteOffence(commanderCut_.Of(line, wire::player::Name), commanderCut_.Of(line, wire::player::Profile),
                VehicleCategory::Commandant, {});
    WarnAndKick(std::string(id));
}

void SpecifiedRules::NoteOffence(std::string_view name, std::string_view profile, VehicleCategory category,
                                 std::string_view vehicle) {
    offence_ = {};
    offence_.name = std::string(name);
    offence_.profile = std::string(profile);
    offence_.category = std::string(BaseName(category));
    offence_.vehicle = std::string(vehicle);
}

}  // namespace vk
