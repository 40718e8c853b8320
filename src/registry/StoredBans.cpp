/*
 * Copies a ban field by field in either direction, an absent key hash or time staying absent, and
 * keeps whole seconds only, except in a row made for a newly issued ban.
 */
#include "registry/StoredBans.h"

#include "core/Cp1252.h"

namespace vk {
namespace {

std::optional<std::int64_t> Seconds(const std::optional<std::int64_t>& ms) {
    if (!ms) return std::nullopt;
    // Integer division drops the remainder: 1999 ms becomes 1 s, which Millis turns back into 1000
    // ms.
    return *ms / 1000;
}
std::optional<std::int64_t> Millis(const std::optional<std::int64_t>& seconds) {
    if (!seconds) return std::nullopt;
    return *seconds * 1000;
}

}  // namespace

Ban BanOfRow(const reg::BanRow& row) {
    Ban ban;
    ban.id = row.id;
    ban.profile = Utf8ToCp1252(row.profile);
    if (row.keyHash) ban.keyHash = Utf8ToCp1252(*row.keyHash);
    ban.reason = Utf8ToCp1252(row.reason);
    ban.by = Utf8ToCp1252(row.by);
    ban.since = row.sinceMs / 1000;
    ban.until = Seconds(row.untilMs);
    ban.lifted = Seconds(row.liftedMs);
    ban.liftedBy = Utf8ToCp1252(row.liftedBy);
    return ban;
}

reg::BanRow RowOfBan(const Ban& ban) {
    reg::BanRow row;
    row.id = ban.id;
    row.profile = Cp1252ToUtf8(ban.profile);
    if (ban.keyHash) row.keyHash = Cp1252ToUtf8(*ban.keyHash);
    row.reason = Cp1252ToUtf8(ban.reason);
    row.by = Cp1252ToUtf8(ban.by);
    row.sinceMs = ban.since * 1000;
    row.untilMs = Millis(ban.until);
    row.liftedMs = Millis(ban.lifted);
    row.liftedBy = Cp1252ToUtf8(ban.liftedBy);
    return row;
}

reg::BanRow RowOfIssuedBan(const Ban& ban, std::int64_t nowMs) {
    reg::BanRow row = RowOfBan(ban);
    row.sinceMs = nowMs;
    // The end moves with the start, so the ban keeps its length: since 100, until 160 and nowMs
    // 100750 give 100750 + 60 * 1000 = 160750, replacing RowOfBan's 160000. With no end, untilMs
    // stays empty.
    if (ban.until) row.untilMs = nowMs + (*ban.until - ban.since) * 1000;
    return row;
}

std::vector<Ban> BansOfRows(const std::vector<reg::BanRow>& rows) {
    std::vector<Ban> bans;
    bans.reserve(rows.size());
    for (const reg::BanRow& row : rows)
        bans.push_back(BanOfRow(row));
    return bans;
}

}  // namespace vk
