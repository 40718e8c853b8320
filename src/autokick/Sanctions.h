// The one sanctioning step: every warning and kick the tool sends to a player goes through here, whichever
// rule set decided on it, and so does an operator's own message, warning or kick from the console. It builds
// the command lines, sends them, raises what reached the game server (Warned, Kicked; WouldWarn, WouldKick
// in rehearsal, where nothing is sent; OperatorAction for an operator's command) and gathers the commands the
// connection dropped into one error report per scan.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Events.h"
#include "core/Notices.h"
#include "rcon/CommandSink.h"

namespace vk {

// What a rule set asks for: a chat warning to the offending player and, when asked, his kick.
struct Sanction {
    ev::Offence offence;  // its playerId addresses the commands: digits only
    std::string warning;  // the warning's text
    bool kick = false;
    std::string reason;  // the kick's reason
    // The place of the warning on the player's ladder, of its length (1 of 1 without a ladder).
    int step = 1;
    int of = 1;
};

// Which of the commands sent count as a warning or a kick.
enum class Counting {
    // Each command that reached the game server is its event.
    EachCommand,
    // Nothing counts unless the warning reached the game server: a kick without it is no event either.
    WarningFirst,
};

// An operator's own command for one player.
struct OperatorOrder {
    enum class Kind { Message, Warning, Kick };
    Kind kind = Kind::Message;
    std::string playerId;
    std::string text;  // the message, the warning or the kick's reason
};

class Sanctions {
  public:
    Sanctions(CommandSink& commands, Notices& notices, EventSink& events);

    struct Outcome {
        bool warned = false;  // the warning counts
        bool kicked = false;  // the kick counts
    };
    // The chat warning, then, when asked, the kick. A warning too long for one command line goes out
    // shortened; the operator is told once per warning text.
    Outcome WarnThenKick(const Sanction& sanction, Counting counting);
    // The kick alone, repeated after the step that kicked: true when it reached the game server.
    bool KickAgain(const Sanction& sanction);
    // Rehearsal: what would have gone out, raised as WouldWarn and, with the kick, WouldKick.
    void Rehearse(const Sanction& sanction);
    // A banned player's chat warning and kick, the ban's text in both: the event once the kick reached the
    // game server (true), and in rehearsal at once with nothing sent.
    bool SendBan(const Sanction& sanction, ev::BanKicked event);
    // An operator's own command: raised as his action once the game server has it. What became of it goes
    // back to him, not into a scan's report.
    SendResult ForOperator(const OperatorOrder& order, ev::OperatorAction action);

    // Held for the length of one scan (the vehicle scan, a commander-rule tick, a player list, or a warning
    // given alone): at the end of the outermost, the commands it could not send become one error report.
    class Scan {
      public:
        explicit Scan(Sanctions& sanctions) : sanctions_(sanctions) { ++sanctions_.scanDepth_; }
        ~Scan();
        Scan(const Scan&) = delete;
        Scan& operator=(const Scan&) = delete;

      private:
        Sanctions& sanctions_;
    };

  private:
    SendResult SendWarning(const std::string& playerId, const std::string& text);
    SendResult SendKick(const std::string& playerId, const std::string& reason);
    // Notes the commands of one offence that the connection dropped.
    void NoteUnsent(const ev::Offence& offence, SendResult warning, SendResult kick);

    CommandSink& commands_;
    Notices& notices_;
    EventSink& events_;
    // The warning text whose shortening has been reported.
    std::optional<std::string> reportedShortening_;
    // The commands of the scan in progress that could not be sent, and why the first of them was not.
    std::vector<std::string> unsent_;
    std::string unsentReason_;
    int scanDepth_ = 0;
};

}  // namespace vk
