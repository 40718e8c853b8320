// Enforcement of the vehicle policy. Both rule sets take the same steps on the same replies:
//  - the policy: the game mode of the poll whose replies are judged, and the categories it forbids
//    (CurrentPolicy);
//  - the search: which forbidden vehicle names a line holds, found in one pass over the line (NamesIn);
//  - the action: the warning, then the kick when asked (WarnThenKick), and one report of the commands the
//    connection dropped.
// They differ in one place, the decision of whom to act on and when, chosen by Graduated():
//  - default options, the trigger-holder rule: the vehicle scan hands each buffer line that holds a
//    forbidden name to the kick request, the queue consumer hands every received line to the commander
//    rule, and a text that differs from the one its holder holds is acted on at once (KickAction,
//    CommanderRule);
//  - any graduated option set (exemptions, strikes, a warning ladder, round grace, a player gate,
//    rehearsal), the ladder: each poll's player list, through a small state per player (OnPlayerList,
//    LadderStep).
// The first cannot be written as the second without changing what the game server gets: it acts on any
// received line, never on line 0 of the buffer, on one line per name and tick, and not again on a text
// equal to the one before.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "autokick/ForbiddenTable.h"
#include "core/Events.h"
#include "core/Notices.h"
#include "core/ServerInfo.h"
#include "core/TaskTable.h"
#include "core/Text.h"
#include "core/TriggerHolder.h"
#include "rcon/CommandSink.h"
#include "settings/Settings.h"

namespace vk {

class Enforcer {
  public:
    // receive and queue are the controller's line buffers; queueConsumer is the task that feeds the
    // commander rule, which sleeps while the queue is empty.
    Enforcer(const Settings& settings, const ServerInfo& info, LineBuffer& receive, LineBuffer& queue,
             TaskHandle queueConsumer, CommandSink& commands, Notices& notices, EventSink& events);

    // One vehicle search over the receive buffer: every line holding a forbidden vehicle name of the
    // current mode goes to the kick action and leaves the buffer.
    void VehicleScan();
    // True when the latest search found nothing and nothing it depends on has changed since: another
    // search now would find nothing either.
    bool Settled() const;
    // One line of the line queue into the commander rule.
    void QueueConsumerTick();
    // The chat warning and, with autokick set, the kick of one player. A message too long for one command
    // line goes out shortened; the operator is told once per message text. Each command that reaches the
    // game server is an event (Warned, Kicked); one the connection drops is none: the scan that wanted
    // it ends with one error report naming every such command.
    void WarnAndKick(std::string playerId);

    // The graduated rules, fed by the controller: a poll's player list, an applied server information and
    // a new connection. nowMs is the task table's clock.
    void OnPlayerList(const ev::PlayerListReceived& list, std::int64_t nowMs);
    void OnServerInfo(const ev::ServerInfoApplied& info, std::int64_t nowMs);
    void OnConnectionOpened();
    // Rehearsal for the whole run, whatever the settings say (the headless tool's --shadow).
    void ForceShadow(bool on) { forcedShadow_ = on; }
    // True when any graduated option is away from its default: the player lists drive the rules, and the
    // scan and the commander rule send nothing.
    bool Graduated() const;
    bool Shadow() const { return forcedShadow_ || settings_.shadow != 0; }

  private:
    // The inputs a search depends on besides the buffer: the mode in force and its forbidden categories.
    struct Policy {
        std::optional<GameMode> mode;
        std::uint32_t forbidden = 0;
        bool graduated = false;
        bool operator==(const Policy&) const = default;
    };
    // One listed player under the graduated rules.
    struct PlayerState {
        std::string name;
        int strikes = 0;  // consecutive lists showing him where the policy forbids him
        int warned = 0;   // warnings of his current ladder
        std::int64_t lastWarnMs = 0;
        bool kicked = false;  // stays until he leaves the list
        std::int64_t lastKickMs = 0;
        bool exempt = false;  // spared in the latest list
    };
    // Whether the rules act now: the player gate and the round grace.
    bool GateOpen();
    bool GraceHolds(std::int64_t nowMs) const;
    // One step of a player's ladder: a warning, the kick, or nothing before the interval is over. False
    // when its warning or its kick could not be sent: the caller leaves the player as he was.
    bool LadderStep(PlayerState& player, const ev::Offence& offence, std::int64_t nowMs);
    SendResult SendWarning(const std::string& playerId, const std::string& text);
    // The action every rule ends in: the chat warning with the given text, then, when asked, the kick with
    // the message as its reason; a command the connection dropped is noted for the scan's report.
    struct Outcome {
        SendResult warning = SendResult::Sent;
        SendResult kick = SendResult::Sent;  // Sent when no kick was asked for
    };
    Outcome WarnThenKick(const ev::Offence& offence, const std::string& warning, bool kick);
    // Notes the commands of one offence that the connection dropped.
    void NoteUnsent(const ev::Offence& offence, SendResult warning, SendResult kick);
    // Held for the length of one scan (the vehicle scan, a commander-rule tick, a player list, or a
    // warning given alone): at the end of the outermost, the commands it could not send become one error
    // report.
    class UnsentReport {
      public:
        explicit UnsentReport(Enforcer& enforcer) : enforcer_(enforcer) { ++enforcer_.scanDepth_; }
        ~UnsentReport();
        UnsentReport(const UnsentReport&) = delete;
        UnsentReport& operator=(const UnsentReport&) = delete;

      private:
        Enforcer& enforcer_;
    };
    Policy CurrentPolicy() const;
    // Which of the wanted vehicle names each line of the receive buffer holds, one mark per line.
    void MarkLines(std::uint32_t wanted);
    void KickAction();
    void CommanderRule();

    // Who is being warned and why: set by the scan and the commander rule from the player's line.
    void NoteOffence(std::string_view name, std::string_view profile, VehicleCategory category,
                     std::string_view vehicle);

    const Settings& settings_;
    const ServerInfo& info_;
    LineBuffer& receive_;
    LineBuffer& queue_;
    TaskHandle queueConsumer_;
    CommandSink& commands_;
    Notices& notices_;
    EventSink& events_;
    ev::Offence offence_;
    // The message text whose shortening has been reported.
    std::optional<std::string> reportedShortening_;
    // The commands of the scan in progress that could not be sent, and why the first of them was not.
    std::vector<std::string> unsent_;
    std::string unsentReason_;
    int scanDepth_ = 0;
    TriggerHolder kickRequest_;
    TriggerHolder commanderLine_;
    FieldCut commanderCut_;
    // A search that found nothing is not repeated while the buffer and the policy stay the same.
    std::optional<std::uint64_t> idleGeneration_;
    Policy idlePolicy_;
    // The marks of the scan in progress and the buffer generation they describe.
    std::vector<std::uint32_t> lineNames_;
    std::optional<std::uint64_t> marksGeneration_;

    // The graduated rules' state: the listed players by id, the exempt players already reported this round
    // (id and name), the last server information, the player gate.
    bool forcedShadow_ = false;
    std::map<std::string, PlayerState> players_;
    std::set<std::string> exemptReported_;
    bool infoKnown_ = false;
    std::string state_, map_;
    std::optional<std::int64_t> roundStartMs_;
    int playerCount_ = -1;
    bool gateOpen_ = false;
};

// An exemption entry against a player: digits only = the profile id, exactly; anything else = a pattern
// over the whole name with * (any run) and ? (one character), letters compared without case
// (Windows-1252).
bool ExemptionMatches(std::string_view entry, std::string_view name, std::string_view profile);

}  // namespace vk
