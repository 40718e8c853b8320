// The audit view of the journal: who did what to whom. Its records are the operator actions (every record
// with a `by`, and the console's own login records), filtered by account, player and action, newest
// first, a page at a time; and the same as CSV for a download, each cell a spreadsheet could take for a
// formula defused. Free of Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/ConsoleBackend.h"

namespace vk {

struct AuditFilter {
    static constexpr std::size_t kDefaultLimit = 100;
    static constexpr std::size_t kMaxLimit = 1000;

    std::string by;      // only records whose `by` is this account; empty: any
    std::string player;  // only records of this player: his id, or a part of his name in any case
    std::string action;  // only records whose event is this; empty: any
    std::optional<std::int64_t> before;  // only records with a seq below this
    std::size_t limit = kDefaultLimit;

    // The filter of a query (by, player, action, before, limit); none with error set for a value that is
    // not one (a before or limit that is not a whole number, a limit of 0 or above kMaxLimit).
    static std::optional<AuditFilter> FromQuery(std::string_view query, std::string* error);
};

// True when the record is an operator action.
bool IsAuditRecord(const nlohmann::json& record);
// True when the record is one and passes the filter (its before and limit aside).
bool AuditMatches(const AuditFilter& filter, const nlohmann::json& record);

// Reads the journal (journal(limit, before) gives records newest first, as ConsoleBackend::Journal) a page
// at a time from filter.before, and keeps those that match, up to filter.limit; it stops after
// kMaxScanned records, so that a filter nothing matches costs a bounded read. next: the before of the
// next page (none when the journal has been read to its start).
struct AuditPage {
    static constexpr std::size_t kMaxScanned = 20000;
    std::vector<JournalEntry> records;
    std::optional<std::int64_t> next;
};
AuditPage ReadAudit(
    const AuditFilter& filter,
    const std::function<std::vector<JournalEntry>(std::size_t, std::optional<std::int64_t>)>& journal);

// The records as CSV (RFC 4180, CRLF line ends): a header line, then one line per record with seq, time,
// event, by, address, player, name, text and members (joined by spaces). A cell that begins with =, +,
// -, @, a tab or a carriage return is prefixed with ' so that no spreadsheet runs it.
std::string AuditCsv(const std::vector<JournalEntry>& records);

}  // namespace vk
