// The journal's records of the bans: a ban added, lifted or ended, a banned player's kick and its rehearsal,
// each with the profile, the player's name when known, the reason, the end and who issued (or lifted) it.
// Texts are converted to UTF-8 here, as for every record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bans/Ban.h"
#include "journal/JournalRecord.h"

namespace vk {

enum class BanEvent { Added, Lifted, Expired, Kick, WouldKick };

// "ban_added", "ban_lifted", "ban_expired", "ban_kick", "would_kick".
std::string_view NameOf(BanEvent event);

// The record without its time and server. name: the player's name (Windows-1252), empty when he is not
// known; playerId: the id a kick addressed.
JournalRecord BanRecordOf(BanEvent event, const Ban& ban, std::string_view name = {},
                          std::string_view playerId = {});
// The record's line at that wall-clock time (milliseconds since 1970), as the journal writes it and the
// webhook posts it.
std::string BanJournalLine(BanEvent event, const Ban& ban, std::int64_t unixMs, std::string_view name = {},
                           std::string_view playerId = {});

}  // namespace vk
