/*
 * Sends chat warnings and kicks through one command sink and, outside rehearsal, raises an event
 * only once the sink has answered Sent. The send helpers build a command line and return the
 * result; their callers turn results into events and pass failures to NoteUnsent. Those failures
 * pile up in unsent_ until the outermost Scan ends and its destructor reports them in one notice.
 * A caller therefore holds a Scan around its sends; without one, the failures wait for the next
 * Scan to end.
 */
#include "autokick/Sanctions.h"

#include <utility>

#include "rcon/Wire.h"

namespace vk {

Sanctions::Sanctions(CommandSink& commands, Notices& notices, EventSink& events)
    : commands_(commands), notices_(notices), events_(events) {}

Sanctions::Outcome Sanctions::WarnThenKick(const Sanction& sanction, Counting counting) {
    const ev::Offence& offence = sanction.offence;
    const SendResult warning = SendWarning(offence.playerId, sanction.warning);
    // A kick nobody asked for stands as Sent so that NoteUnsent does not list it as lost; this is
    // why sanction.kick is tested again before the kick counts.
    const SendResult kick = sanction.kick ? SendKick(offence.playerId, sanction.reason) : SendResult::Sent;
    NoteUnsent(offence, warning, kick);
    // Only what was written to the game server is a warning or a kick.
    Outcome outcome;
    outcome.warned = warning == SendResult::Sent;
    outcome.kicked = sanction.kick && kick == SendResult::Sent;
    // The kick command has been tried by now in either mode; only the counting differs. With the
    // warning lost and the kick sent, EachCommand raises Kicked alone, while WarningFirst raises
    // nothing and returns false for both.
    if (counting == Counting::WarningFirst && !outcome.warned) outcome.kicked = false;
    if (outcome.warned) events_.Raise(ev::Warned{offence, outcome.kicked, sanction.step, sanction.of});
    if (outcome.kicked) events_.Raise(ev::Kicked{offence, sanction.step, sanction.of});
    return outcome;
}

bool Sanctions::KickAgain(const Sanction& sanction) {
    const SendResult kick = SendKick(sanction.offence.playerId, sanction.reason);
    // No warning was tried, so Sent stands in its place and only a lost kick is noted.
    NoteUnsent(sanction.offence, SendResult::Sent, kick);
    if (kick != SendResult::Sent) return false;
    events_.Raise(ev::Kicked{sanction.offence, sanction.step, sanction.of});
    return true;
}

void Sanctions::Rehearse(const Sanction& sanction) {
    events_.Raise(ev::WouldWarn{sanction.offence, sanction.kick, sanction.step, sanction.of});
    if (sanction.kick) events_.Raise(ev::WouldKick{sanction.offence, sanction.step, sanction.of});
}

bool Sanctions::SendBan(const Sanction& sanction, ev::BanKicked event) {
    if (event.rehearsal) {
        events_.Raise(std::move(event));
        return true;
    }
    const std::string& id = sanction.offence.playerId;
    // The ban's text is cut to fit as it must be: no report of its shortening.
    const SendResult warning = commands_.SendCommand(wire::PlayerChatCommand(id, sanction.warning));
    const SendResult kick = SendKick(id, sanction.reason);
    NoteUnsent(sanction.offence, warning, kick);
    // The kick alone decides: a lost warning is noted and the event still goes out, but a lost
    // kick returns false without an event even if the warning arrived.
    if (kick != SendResult::Sent) return false;
    events_.Raise(std::move(event));
    return true;
}

SendResult Sanctions::ForOperator(const OperatorOrder& order, ev::OperatorAction action) {
    // The action records the text as it stands in the command line, and whether it was cut to fit.
    const std::string command =
        order.kind == OperatorOrder::Kind::Kick
            ? wire::KickCommand(order.playerId, order.text, &action.shortened, &action.text)
            : wire::PlayerChatCommand(order.playerId, order.text, &action.shortened, &action.text);
    const SendResult result = commands_.SendCommand(command);
    if (result == SendResult::Sent) events_.Raise(std::move(action));
    return result;
}

SendResult Sanctions::SendWarning(const std::string& playerId, const std::string& text) {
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

SendResult Sanctions::SendKick(const std::string& playerId, const std::string& reason) {
    return commands_.SendCommand(wire::KickCommand(playerId, reason));
}

void Sanctions::NoteUnsent(const ev::Offence& offence, SendResult warning, SendResult kick) {
    const bool warningLost = warning != SendResult::Sent;
    const bool kickLost = kick != SendResult::Sent;
    if (!warningLost && !kickLost) return;
    const std::string what = warningLost && kickLost ? "warning and kick for "
                             : warningLost           ? "warning for "
                                                     : "kick of ";
    // Set only for the first entry of a report, from the warning when both were lost; later
    // failures are listed under this first reason.
    if (unsent_.empty()) unsentReason_ = std::string(WhyNotSent(warningLost ? warning : kick));
    unsent_.push_back(what + "player " + offence.playerId + " (" + offence.name + ")");
}

// One report per scan, however many commands it could not send.
Sanctions::Scan::~Scan() {
    // Scans nest: VehicleScan holds one while WarnAndKick opens another, so the depth goes 1, 2,
    // 1, 0 and only the step to 0 reports.
    if (--sanctions_.scanDepth_ > 0 || sanctions_.unsent_.empty()) return;
    std::string text;
    for (const std::string& item : sanctions_.unsent_)
        text += (text.empty() ? "" : ", ") + item;
    sanctions_.unsent_.clear();
    sanctions_.notices_.ReportLater(text + " not sent: " + sanctions_.unsentReason_);
}

}  // namespace vk
