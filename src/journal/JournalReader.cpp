/*
 * Reads journal text backwards from its last line end, so the newest records come first and the
 * walk can stop once enough are gathered. ReadLatestEntries and ReadJournalPage both go through
 * ReadNewestFirst, which passes one output vector along from the live file to the older ones.
 * ParseJournalText uses the same collector without a limit and reverses the result.
 */
#include "journal/JournalReader.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace vk {
namespace {

using Wanted = std::function<bool(const JournalRecord&)>;

// The entries of text that are wanted, newest first, until count are gathered.
void CollectNewestFirst(std::string_view text, std::size_t count, std::vector<JournalRecord>& out,
                        const Wanted& wanted = nullptr) {
    // Only whole lines: whatever follows the last line end was cut short.
    std::size_t end = text.rfind('\n');
    if (end == std::string_view::npos) return;
    while (out.size() < count) {
        // When the text begins with a line end, end reaches 0 and end - 1 would wrap round and
        // search the whole text again.
        const std::size_t start = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
        if (auto record = ParseJournalLine(text.substr(from, end - from));
            record && (!wanted || wanted(*record)))
            out.push_back(std::move(*record));
        if (from == 0) break;
        end = start;
    }
}

}  // namespace

std::vector<JournalRecord> ParseJournalText(std::string_view text) {
    std::vector<JournalRecord> out;
    // The cast gives the largest size_t, which means no limit.
    CollectNewestFirst(text, static_cast<std::size_t>(-1), out);
    return {out.rbegin(), out.rend()};
}

namespace {

std::vector<JournalRecord> ReadNewestFirst(const std::filesystem::path& path, std::size_t count,
                                           const Wanted& wanted) {
    std::vector<JournalRecord> out;
    // The 5 has to match JournalFile::kKeptFiles, or the oldest files are not read. A missing
    // number is skipped and does not end the walk.
    for (int n = 0; n <= 5 && out.size() < count; ++n) {
        const std::filesystem::path file =
            n == 0 ? path : std::filesystem::path(path.string() + "." + std::to_string(n));
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CollectNewestFirst(text, count, out, wanted);
    }
    return out;
}

}  // namespace

std::vector<JournalRecord> ReadLatestEntries(const std::filesystem::path& path, std::size_t count) {
    return ReadNewestFirst(path, count, nullptr);
}

std::vector<JournalRecord> ReadJournalPage(const std::filesystem::path& path, std::size_t count,
                                           std::optional<std::int64_t> before) {
    // The comparison is strict, so the lowest seq of one page serves as before for the next: with
    // records 1 to 5 and a count of 2, the pages are 5, 4 and then, before 4, 3, 2.
    return ReadNewestFirst(
        path, count, [before](const JournalRecord& r) { return r.seq && (!before || *r.seq < *before); });
}

}  // namespace vk
