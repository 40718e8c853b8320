/*
 * Builds the journal record of a ban event, its texts converted from Windows-1252 to UTF-8, and on
 * request the finished JSON line with its time.
 */
#include "journal/BanRecords.h"

#include "core/Cp1252.h"

namespace vk {

std::string_view NameOf(BanEvent event) {
    switch (event) {
        case BanEvent::Added:
            return "ban_added";
        case BanEvent::Lifted:
            return "ban_lifted";
        case BanEvent::Expired:
            return "ban_expired";
        case BanEvent::Kick:
            return "ban_kick";
        case BanEvent::WouldKick:
            return "would_kick";
    }
    return "ban_added";
}

JournalRecord BanRecordOf(BanEvent event, const Ban& ban, std::string_view name, std::string_view playerId) {
    JournalRecord r;
    r.event = std::string(NameOf(event));
    r.player = Cp1252ToUtf8(playerId);
    r.name = Cp1252ToUtf8(name);
    r.profile = Cp1252ToUtf8(ban.profile);
    r.reason = Cp1252ToUtf8(ban.reason);
    // The ban's end is in seconds and IsoTimeOf takes milliseconds: 86400 becomes
    // 1970-01-02T00:00:00.000Z. A ban without an end is written as "permanent", so a ban's record
    // carries an until either way.
    r.until = ban.until ? IsoTimeOf(*ban.until * 1000) : "permanent";
    r.by = Cp1252ToUtf8(event == BanEvent::Lifted ? ban.liftedBy : ban.by);
    return r;
}

std::string BanJournalLine(BanEvent event, const Ban& ban, std::int64_t unixMs, std::string_view name,
                           std::string_view playerId) {
    JournalRecord r = BanRecordOf(event, ban, name, playerId);
    r.time = IsoTimeOf(unixMs);
    return ToJsonLine(r);
}

}  // namespace vk
