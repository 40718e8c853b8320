// Fuzz target: player lines from the server, cut into chunks, go through the vehicle scan, the kick action
// and the commander rule, with every mode switched on and every category forbidden, autokick on. The first
// payload byte picks the game mode in force (one of the five, or one the tool does not know); bytes after
// the last 0x1F, when there is one, are the operator's message. Properties: every command line is
// sendable; only warnings and kicks go out, each addressed to a plain player number taken from the
// server's lines, every kick right after the warning of the same player; no line after the first holds a
// forbidden vehicle name once the scans are done (unless line 0 holds that name, which hides it); an unknown
// mode sends nothing; a scan over an unchanged buffer sends nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "autokick/Enforcer.h"
#include "autokick/ForbiddenTable.h"
#include "common/Chunks.h"
#include "common/CommandLines.h"
#include "common/Property.h"
#include "core/Errors.h"
#include "core/Notices.h"
#include "core/TaskTable.h"
#include "core/Text.h"
#include "settings/Settings.h"

namespace vk::fuzz {
namespace {

class NoTimers : public TimerPort {
  public:
    void SetTickHandler(std::function<void(TaskId)>) override {}
    void Start(TaskId, int) override {}
    void Stop(TaskId) override {}
    std::int64_t NowMs() const override { return 0; }
};

Settings EverythingForbidden(std::string_view message) {
    Settings s;
    s.autokick = true;
    s.conquest = s.ti = s.coop = s.la = s.solo = true;
    for (std::size_t mode = 0; mode < ModePrefixes().size(); ++mode) {
        for (std::size_t category = 0; category < CategoryBaseNames().size(); ++category)
            s.*CategoryFlagMember(mode, category) = true;
    }
    s.annonce = message;
    return s;
}

// The player id of a warning or kick line, or nothing when the line is neither.
std::string_view AddressedId(std::string_view line, std::string_view prefix) {
    if (line.substr(0, prefix.size()) != prefix) return {};
    line.remove_prefix(prefix.size());
    return line.substr(0, line.find(' '));
}

bool Digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// payload is what the server sent, without the single quotes that the kick action removes from an id.
void CheckCommands(const CheckedCommands& commands, const std::string& payload) {
    static constexpr std::string_view kWarning = "\x02 bf2cc sendplayerchat ";
    static constexpr std::string_view kKick = "\x02  kick  ";
    for (std::size_t i = 0; i < commands.lines.size(); ++i) {
        const std::string& line = commands.lines[i];
        const std::string_view warned = AddressedId(line, kWarning);
        const std::string_view kicked = AddressedId(line, kKick);
        Require(!warned.empty() || !kicked.empty(), "only warnings and kicks are sent", line);
        const std::string_view id = warned.empty() ? kicked : warned;
        Require(Digits(id), "a command addresses a plain player number", line);
        Require(payload.find(id) != std::string::npos, "the player number comes from the server", line);
        if (!kicked.empty()) {
            Require(i > 0 && AddressedId(commands.lines[i - 1], kWarning) == kicked,
                    "a kick follows the warning of the same player", line);
        }
    }
}

}  // namespace
}  // namespace vk::fuzz

namespace vk::fuzz {
namespace {

// The operator's notices and the journal of warnings: kept, not shown.
class NoticesKept : public Notices {
  public:
    void SetStatus(const std::string& text) override { status_ = text; }
    const std::string& StatusText() const override { return status_; }
    void ShowMessage(const std::string&) override {}
    void ReportLater(const std::string&) override {}

  private:
    std::string status_;
};

class WarningsKept : public EventSink {
  public:
    void Raise(Event event) override {
        if (const auto* warned = std::get_if<ev::Warned>(&event)) {
            Require(!warned->offence.playerId.empty(), "a warning event names its player");
            Require(!warned->offence.category.empty(), "a warning event names its category");
        }
    }
};

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vk;
    using namespace vk::fuzz;
    ChunkedInput input = CutIntoChunks(data, size);
    if (input.payload.empty()) return 0;
    static constexpr std::array<std::string_view, 6> kModes{"gpm_cq", "gpm_ti", "gpm_coop",
                                                            "gpm_sl", "gpm_sp", "gpm_nv"};
    const std::size_t modeIndex = static_cast<unsigned char>(input.payload[0]) % kModes.size();
    std::string_view message = "No vehicles here!";
    const std::size_t mark = input.payload.rfind('\x1F');
    if (mark != std::string_view::npos) message = input.payload.substr(mark + 1);

    const Settings settings = EverythingForbidden(message);
    ServerInfo info;
    info.gameMode = kModes[modeIndex];
    const auto mode = RuleMode(info.gameMode, settings);
    LineBuffer receive(kReceiveBufferLimit);
    LineBuffer queue;
    NoTimers timers;
    TaskTable tasks(timers);
    CheckedCommands commands;
    NoticesKept notices;
    WarningsKept warnings;
    const TaskHandle queueConsumer(tasks, tasks.Declare({"QueueConsumer", 1, true}));
    Enforcer enforcer(settings, info, receive, queue, queueConsumer, commands, notices, warnings);

    for (std::string_view chunk : input.chunks) {
        receive.AppendChunk(chunk);
        queue.AppendChunk(chunk);
        // Scans until one finds nothing, as the 5 ms task does between two chunks.
        for (std::size_t guard = receive.Count() + 1; guard > 0; --guard) {
            const std::size_t lines = receive.Count();
            enforcer.VehicleScan();
            if (receive.Count() == lines) break;
        }
        const std::size_t sent = commands.lines.size();
        enforcer.VehicleScan();
        Require(commands.lines.size() == sent, "a scan over an unchanged buffer sends nothing");
        // The commander rule takes the queue line by line; a commander column that is no number is an
        // error for the general error report, and the next line goes on.
        // A line whose rule failed stays for one more tick (the rest of the failed tick is skipped).
        for (std::size_t guard = 2 * queue.Count() + 2; guard > 0 && !queue.Empty(); --guard) {
            try {
                enforcer.QueueConsumerTick();
            } catch (const ConversionError&) {
            }
        }
    }
    // Line 0 is never searched, and a name whose first occurrence is on line 0 is not found at all.
    const std::string first = receive.LineAt(0);
    if (mode && first.size() < kLineReadLimit) {
        for (std::size_t i = 1; i < receive.Count(); ++i) {
            const std::string line = receive.LineAt(i);
            if (line.size() >= kLineReadLimit) continue;
            for (VehicleCategory category : ScanCategories()) {
                for (std::string_view name : VehicleNames(category)) {
                    if (first.find(name) != std::string::npos) continue;
                    Require(line.find(name) == std::string::npos,
                            "no line after the first keeps a forbidden vehicle", line);
                }
            }
        }
    }
    if (!mode) Require(commands.lines.empty(), "a mode the tool does not know sends nothing");
    std::string unquoted(input.payload);
    std::erase(unquoted, '\'');
    CheckCommands(commands, unquoted);
    return 0;
}
