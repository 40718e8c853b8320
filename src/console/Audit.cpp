/*
 * Picks the operator actions out of the journal and hands them on as filtered pages or as CSV.
 * FromQuery turns a query into a filter, ReadAudit pulls chunks of the journal through a callback
 * and puts each entry to AuditMatches, and AuditCsv writes entries out. All field access goes
 * through Member, which gives text, so a missing field and an empty one count the same throughout.
 */
#include "console/Audit.h"

#include <algorithm>
#include <charconv>

#include "console/Http.h"
#include "core/Text.h"

namespace vk {
namespace {

std::string Member(const nlohmann::json& record, const char* key) {
    if (!record.contains(key)) return {};
    const auto& v = record[key];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    if (v.is_array()) {
        std::string joined;
        // Items that are not strings are skipped: ["ann", 3, "bob"] gives "ann bob".
        for (const auto& item : v)
            if (item.is_string()) joined += (joined.empty() ? "" : " ") + item.get<std::string>();
        return joined;
    }
    return {};
}

std::optional<std::int64_t> WholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end must be checked too: "12x"
    // parses as 12 but leaves end on the x. A number too large for 64 bits is refused through ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// The prefix goes in before the quoting, so that it ends up inside the quotes: =1,2 becomes '=1,2
// and then, for its comma, "'=1,2".
std::string Cell(std::string text) {
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                          text[0] == '\t' || text[0] == '\r'))
        text.insert(0, "'");
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    return "\"" + ReplaceAll(text, "\"", "\"\"") + "\"";
}

}  // namespace

std::optional<AuditFilter> AuditFilter::FromQuery(std::string_view query, std::string* error) {
    AuditFilter f;
    f.by = http::QueryValue(query, "by").value_or("");
    f.player = http::QueryValue(query, "player").value_or("");
    f.action = http::QueryValue(query, "action").value_or("");
    if (const auto before = http::QueryValue(query, "before"); before && !before->empty()) {
        f.before = WholeNumber(*before);
        if (!f.before) {
            if (error) *error = "before is a record's seq";
            return std::nullopt;
        }
    }
    if (const auto limit = http::QueryValue(query, "limit"); limit && !limit->empty()) {
        const auto n = WholeNumber(*limit);
        // Compared while still signed, before the cast to size_t. The lower bound matters to
        // ReadAudit, which compares the count with limit only after adding a record and so would
        // never stop at 0.
        if (!n || *n < 1 || *n > static_cast<std::int64_t>(kMaxLimit)) {
            if (error) *error = "limit is 1 to " + std::to_string(kMaxLimit);
            return std::nullopt;
        }
        f.limit = static_cast<std::size_t>(*n);
    }
    return f;
}

bool IsAuditRecord(const nlohmann::json& record) {
    return record.is_object() &&
           (!Member(record, "by").empty() || Member(record, "event").starts_with("console_"));
}

bool AuditMatches(const AuditFilter& filter, const nlohmann::json& record) {
    if (!IsAuditRecord(record)) return false;
    if (!filter.by.empty() && Member(record, "by") != filter.by) return false;
    if (!filter.action.empty() && Member(record, "event") != filter.action) return false;
    // Either match is enough: "ann" passes a record whose id is another but whose name is Joanna.
    if (!filter.player.empty() && Member(record, "player") != filter.player &&
        !ContainsNoCase(Member(record, "name"), filter.player))
        return false;
    return true;
}

AuditPage ReadAudit(
    const AuditFilter& filter,
    const std::function<std::vector<JournalEntry>(std::size_t, std::optional<std::int64_t>)>& journal) {
    constexpr std::size_t kPage = 500;
    AuditPage page;
    std::optional<std::int64_t> before = filter.before;
    std::size_t scanned = 0;
    while (scanned < AuditPage::kMaxScanned) {
        // With these constants a read takes at most 40 chunks of 500.
        const std::size_t asked = std::min(kPage, AuditPage::kMaxScanned - scanned);
        const auto chunk = journal(asked, before);
        for (const auto& entry : chunk) {
            ++scanned;
            // Moves on for entries that do not match as well, or the next chunk would read them
            // again.
            before = entry.seq;
            if (!AuditMatches(filter, entry.record)) continue;
            page.records.push_back(entry);
            if (page.records.size() == filter.limit) {
                // before excludes its own seq, so the last record kept is the right cursor: with a
                // limit of 2 and matches at 90 and 70, the next page starts below 70.
                page.next = entry.seq;
                return page;
            }
        }
        // A shorter page than asked: the journal's first record has been read.
        if (chunk.size() < asked) return page;
    }
    // The scan limit was reached. The page may hold few records or none, yet next is set, so the
    // caller can go on from here.
    page.next = before;
    return page;
}

std::string AuditCsv(const std::vector<JournalEntry>& records) {
    std::string csv = "seq,time,event,by,address,player,name,text,members,count\r\n";
    for (const auto& entry : records) {
        const auto& r = entry.record;
        std::string address = Member(r, "address");
        // A record may carry one address or a list; the list is used only when the single one is
        // missing or empty, and comes out joined by spaces.
        if (address.empty()) address = Member(r, "addresses");
        const std::string cells[] = {std::to_string(entry.seq), Member(r, "time"), Member(r, "event"),
                                     Member(r, "by"),           address,           Member(r, "player"),
                                     Member(r, "name"),         Member(r, "text"), Member(r, "members"),
                                     Member(r, "count")};
        bool first = true;
        for (const auto& c : cells) {
            if (!first) csv += ',';
            csv += Cell(c);
            first = false;
        }
        csv += "\r\n";
    }
    return csv;
}

}  // namespace vk
