// The bans between the registry's rows (UTF-8, milliseconds) and the bans' own values (Windows-1252, Unix
// seconds).
#pragma once

#include <vector>

#include "bans/Ban.h"
#include "registry/RegistryStore.h"

namespace vk {

Ban BanOfRow(const reg::BanRow& row);
reg::BanRow RowOfBan(const Ban& ban);
// The row of a ban issued at nowMs: its start and end to the millisecond of the issue.
reg::BanRow RowOfIssuedBan(const Ban& ban, std::int64_t nowMs);
std::vector<Ban> BansOfRows(const std::vector<reg::BanRow>& rows);

}  // namespace vk
