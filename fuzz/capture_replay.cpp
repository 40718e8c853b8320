// Fuzz target: a capture file of an RCON session, read and replayed through the tool's own controller on
// the virtual clock. Properties: reading a file that exists never throws; every record read is written
// back as a line that reads as the same record; a replay of at most 400 records within two minutes of
// captured time ends, with no more kicks than warnings and with every line of its journal a whole entry
// that reads back, or is refused as a Failure (a capture without a session to play); the summary of a
// replay that ran counts what its journal holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Property.h"
#include "common/Scratch.h"
#include "core/Errors.h"
#include "journal/JournalRecord.h"
#include "replay/Replay.h"
#include "support/Fakes.h"

namespace vk::fuzz {
namespace {

class Lines : public JournalOutput {
  public:
    bool Append(std::string_view line, std::string&) override {
        lines.emplace_back(line);
        return true;
    }
    std::vector<std::string> lines;
};

// The policy replayed: tanks and the commander post forbidden in conquest, warned and kicked.
test::MemoryStore& Policy() {
    static test::MemoryStore store = [] {
        test::MemoryStore s;
        Settings settings;
        settings.server = "10.0.0.5";
        settings.port = "4711";
        settings.annonce = "No tanks";
        settings.conquest = 1;
        settings.tank = 1;
        settings.commandant = 1;
        settings.autokick = 1;
        if (SaveSettings(settings, s)) PropertyViolated("the policy of the replay can be stored");
        return s;
    }();
    return store;
}

const std::filesystem::path& LanguageFolder() {
    static const std::filesystem::path folder = [] {
        const auto file = WriteScratchFile("EN.TXT", test::TestLanguageText());
        return file.parent_path();
    }();
    return folder;
}

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vk;
    using namespace vk::fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto path = WriteScratchFile("session.capture", text);
    std::vector<CaptureRecord> records;
    try {
        records = ReadCapture(path);
    } catch (const std::exception& e) {
        PropertyViolated("a capture file that exists is read without an error", e.what());
    }
    bool playable = records.size() <= 400;
    for (const CaptureRecord& r : records) {
        const std::string line = ToCaptureLine(r);
        const auto again = ParseCaptureLine(line);
        Require(again.has_value() && *again == r, "a record written reads back as itself", line);
        if (r.t < 0 || r.t > 120'000) playable = false;
    }
    if (!playable) return 0;

    Lines out;
    ReplayResult result;
    try {
        result = RunReplay({records, Policy(), LanguageFolder(), {}}, out);
    } catch (const Failure&) {
        // A capture the replay cannot play (no session, or none the tool connected to) is refused with
        // its reason; anything else escaping is a finding.
        for (const std::string& line : out.lines)
            Require(ParseJournalLine(line).has_value(), "every journal line is a whole entry", line);
        return 0;
    }
    Require(result.kicks <= result.warnings, "no kick without its warning", result.summary);
    int warnings = 0, kicks = 0;
    for (const std::string& line : out.lines) {
        const auto entry = ParseJournalLine(line);
        Require(entry.has_value(), "every journal line is a whole entry", line);
        warnings += entry->event == "warn";
        kicks += entry->event == "kick";
    }
    Require(warnings == result.warnings && kicks == result.kicks, "the summary counts the journal's entries",
            result.summary);
    return 0;
}
