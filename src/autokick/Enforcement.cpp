// Enforcement of the vehicle policy: the vehicle scan over the receive buffer, the kick action with its
// warning and kick commands, and the commander rule fed line by line from the line queue.
#include <string>

#include "autokick/ForbiddenTable.h"
#include "core/Controller.h"
#include "core/Integer.h"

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

void Controller::VehicleScanTick() {
    const auto mode = RuleMode(info_.gameMode, settings_);
    if (!mode) return;
    for (VehicleCategory category : ScanCategories()) {
        if (!IsForbidden(settings_, *mode, category)) continue;
        for (std::string_view name : VehicleNames(category)) {
            const std::size_t index = receive_.FindLine(name);
            if (index == 0) continue;
            kickRequest_.Assign(ReplaceAll(receive_.LineAt(index), "\t", "####"));
            receive_.DeleteLine(index);
        }
    }
}

void Controller::KickAction() {
    const std::vector<std::string> fields = SplitFields(kickRequest_.Text(), "####");
    const std::string id = FieldAt(fields, 0);
    // Byte order against "0": an empty id and any id whose first byte is below the digit 0 stop here.
    if (id.empty() || static_cast<unsigned char>(id[0]) < static_cast<unsigned char>('0')) return;
    WarnAndKick(id);
}

void Controller::WarnAndKick(std::string playerId) {
    std::erase_if(playerId, [](char c) { return c == '\r' || c == '\n' || c == '\''; });
    // The id goes into a command line: only a plain number may address a player.
    if (!DigitsOnly(playerId)) return;
    SendCommand(" bf2cc sendplayerchat " + playerId +
                " '\xA7"
                "3" +
                settings_.annonce.str() + "'");
    if (settings_.autokick) SendCommand("  kick  " + playerId + " '" + settings_.annonce.str() + "'");
}

void Controller::QueueConsumerTick() {
    commanderLine_.Assign(ReplaceAll(queue_.LineAt(0), "\t", kCommanderSeparator));
    queue_.DeleteLine(0);
    // Nothing left to hand over and nothing new to assign: sleep until a chunk arrives.
    if (queue_.Empty() && commanderLine_.Text().empty()) tasks_.SetDormant(Task::QueueConsumer, true);
}

void Controller::CommanderRule() {
    const std::string& line = commanderLine_.Text();
    const std::vector<std::string> fields = SplitFields(line, kCommanderSeparator);
    if (line.size() <= kCommanderMinLength) return;
    const std::string id = FieldAt(fields, 0);
    if (!DigitsOnly(id)) return;
    const auto mode = RuleMode(info_.gameMode, settings_);
    if (!mode || !IsForbidden(settings_, *mode, VehicleCategory::Commandant)) return;
    if (ToDecimalInteger(FieldAt(fields, 16)) != 1) return;
    WarnAndKick(id);
}

}  // namespace vk
