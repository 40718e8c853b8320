// Realistic replies of the game server for tests: a player-list row of 46 tab-separated columns and a
// server-information line of 30 fields, each with sensible values that a test overrides where it matters.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace vk::test {

// One row of the " bf2cc pl" reply. Defaults describe a living soldier on foot; no default column holds a
// vehicle name, "bf2142", "gpm_", a "#" or an empty text, so the column numbers stay as they are.
class PlayerRow {
  public:
    static constexpr std::size_t kColumns = 46;
    static constexpr std::size_t kId = 0, kName = 1, kCommander = 16, kVehicle = 38;

    PlayerRow(std::string id, std::string name);

    PlayerRow& Column(std::size_t index, std::string value);
    PlayerRow& Commander(std::string value) { return Column(kCommander, std::move(value)); }
    PlayerRow& Vehicle(std::string value) { return Column(kVehicle, std::move(value)); }
    // Every column other than the id, the name, the commander column and the vehicle name set to "0".
    PlayerRow& Minimal();

    const std::string& At(std::size_t index) const { return columns_.at(index); }
    // The columns joined by tabs, without a line end.
    std::string Text() const;

  private:
    std::array<std::string, kColumns> columns_;
};

// The whole player-list reply as the server writes it: every row followed by CR, then the byte 0x04.
std::string PlayerListReply(const std::vector<PlayerRow>& rows);

// The " bf2cc si" line: 30 tab-separated fields. The mod folder (field 21) carries "bf2142".
class ServerInfoRow {
  public:
    static constexpr std::size_t kFields = 30;
    static constexpr std::size_t kState = 1, kName = 7, kMode = 20;

    ServerInfoRow();

    ServerInfoRow& Field(std::size_t index, std::string value);
    ServerInfoRow& State(std::string value) { return Field(kState, std::move(value)); }
    ServerInfoRow& Name(std::string value) { return Field(kName, std::move(value)); }
    ServerInfoRow& Mode(std::string value) { return Field(kMode, std::move(value)); }
    // Keeps only the first count fields.
    ServerInfoRow& Truncate(std::size_t count);

    const std::string& At(std::size_t index) const { return fields_.at(index); }
    // The fields joined by tabs, without a line end.
    std::string Text() const;
    // The reply as the server writes it: the line, LF, then the byte 0x04.
    std::string Reply() const { return Text() + "\n\x04"; }

  private:
    std::vector<std::string> fields_;
};

}  // namespace vk::test
