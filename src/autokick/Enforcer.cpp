#include "autokick/Enforcer.h"

#include <string>
#include <vector>

#include "core/Integer.h"
#include "rcon/Wire.h"

namespace vk {
namespace {

constexpr std::string_view kCommanderSeparator = "###########";
constexpr std::size_t kCommanderMinLength = 600;

bool DigitsOnly(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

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
    policy.mode = RuleMode(info_.gameMode, settings_);
    if (!policy.mode) return policy;
    const auto& categories = ScanCategories();
    for (std::size_t i = 0; i < categories.size(); ++i) {
        if (IsForbidden(settings_, *policy.mode, categories[i])) policy.forbidden |= 1u << i;
    }
    return policy;
}

void Enforcer::VehicleScan() {
    const Policy policy = CurrentPolicy();
    if (idleGeneration_ == receive_.Generation() && idlePolicy_ == policy) return;
    idleGeneration_.reset();
    bool found = false;
    if (policy.mode) {
        const auto& categories = ScanCategories();
        for (std::size_t i = 0; i < categories.size(); ++i) {
            if ((policy.forbidden & (1u << i)) == 0) continue;
            for (std::string_view name : VehicleNames(categories[i])) {
                const std::size_t index = receive_.FindLine(name);
                if (index == 0) continue;
                found = true;
                const std::string line = receive_.LineAt(index);
                NoteOffence(SplitFields(line, "\t", true), categories[i], name);
                kickRequest_.Assign(ReplaceAll(line, "\t", "####"));
                receive_.DeleteLine(index);
            }
        }
    }
    // A search that found nothing left the buffer as it was: the same search would find nothing again.
    if (found) return;
    idleGeneration_ = receive_.Generation();
    idlePolicy_ = policy;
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
    const std::string& message = settings_.annonce.str();
    bool shortened = false;
    commands_.SendCommand(wire::PlayerChatCommand(playerId, message, &shortened));
    if (settings_.autokick) commands_.SendCommand(wire::KickCommand(playerId, message));
    ev::Offence offence = std::move(offence_);
    offence_ = {};
    offence.playerId = playerId;
    offence.mode = info_.gameMode;
    offence.map = info_.map;
    events_.Raise(ev::Warned{offence, settings_.autokick});
    if (settings_.autokick) events_.Raise(ev::Kicked{std::move(offence)});
    if (shortened && reportedShortening_ != message) {
        reportedShortening_ = message;
        notices_.ReportLater(
            "The warning message is too long for one command line of the game server; it is "
            "sent shortened");
    }
}

void Enforcer::QueueConsumerTick() {
    commanderLine_.Assign(ReplaceAll(queue_.LineAt(0), "\t", kCommanderSeparator));
    queue_.DeleteLine(0);
    // Nothing left to hand over and nothing new to assign: sleep until a chunk arrives.
    if (queue_.Empty() && commanderLine_.Text().empty()) queueConsumer_.SetDormant(true);
}

void Enforcer::CommanderRule() {
    const std::string& line = commanderLine_.Text();
    const std::vector<std::string> fields = SplitFields(line, kCommanderSeparator);
    if (line.size() <= kCommanderMinLength) return;
    const std::string id = FieldAt(fields, wire::player::Id);
    if (!DigitsOnly(id)) return;
    const auto mode = RuleMode(info_.gameMode, settings_);
    if (!mode || !IsForbidden(settings_, *mode, VehicleCategory::Commandant)) return;
    if (ToDecimalInteger(FieldAt(fields, wire::player::Commander)) != 1) return;
    NoteOffence(fields, VehicleCategory::Commandant, {});
    WarnAndKick(id);
}

void Enforcer::NoteOffence(const std::vector<std::string>& fields, VehicleCategory category,
                           std::string_view vehicle) {
    offence_ = {};
    offence_.name = FieldAt(fields, wire::player::Name);
    offence_.profile = FieldAt(fields, wire::player::Profile);
    offence_.category = std::string(BaseName(category));
    offence_.vehicle = std::string(vehicle);
}

}  // namespace vk
