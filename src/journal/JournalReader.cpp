#include "journal/JournalReader.h"

#include <fstream>
#include <iterator>
#include <string>

namespace vk {
namespace {

// The entries of text, newest first, until count are gathered.
void CollectNewestFirst(std::string_view text, std::size_t count, std::vector<JournalRecord>& out) {
    // Only whole lines: whatever follows the last line end was cut short.
    std::size_t end = text.rfind('\n');
    if (end == std::string_view::npos) return;
    while (out.size() < count) {
        const std::size_t start = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
        if (auto record = ParseJournalLine(text.substr(from, end - from))) out.push_back(std::move(*record));
        if (from == 0) break;
        end = start;
    }
}

}  // namespace

std::vector<JournalRecord> ParseJournalText(std::string_view text) {
    std::vector<JournalRecord> out;
    CollectNewestFirst(text, static_cast<std::size_t>(-1), out);
    return {out.rbegin(), out.rend()};
}

std::vector<JournalRecord> ReadLatestEntries(const std::filesystem::path& path, std::size_t count) {
    std::vector<JournalRecord> out;
    for (int n = 0; n <= 5 && out.size() < count; ++n) {
        const std::filesystem::path file =
            n == 0 ? path : std::filesystem::path(path.string() + "." + std::to_string(n));
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CollectNewestFirst(text, count, out);
    }
    return out;
}

}  // namespace vk
