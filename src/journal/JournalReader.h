// Reads the journal back: the latest entries, newest first, from the file and the ones renamed aside.
// A line that is not a whole JSON object (the last line cut short by a crash, say) is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "journal/JournalRecord.h"

namespace vk {

// Every whole entry of a journal's text, in the order written. A last line without its line end is cut
// and skipped.
std::vector<JournalRecord> ParseJournalText(std::string_view text);

// At most count entries, newest first: from path, then path.1, path.2 ... while more are wanted.
std::vector<JournalRecord> ReadLatestEntries(const std::filesystem::path& path, std::size_t count);

// A page of the numbered journal, newest first: at most count entries whose seq is below before (all when
// none is given), from path and the files renamed aside. Entries without a seq are left out.
std::vector<JournalRecord> ReadJournalPage(const std::filesystem::path& path, std::size_t count,
                                           std::optional<std::int64_t> before);

}  // namespace vk
