#include "support/PlayerRows.h"

#include <stdexcept>
#include <utility>

namespace vk::test {
namespace {

std::string JoinTabs(const auto& parts) {
    std::string text;
    bool first = true;
    for (const std::string& part : parts) {
        if (!first) text += '\t';
        text += part;
        first = false;
    }
    return text;
}

}  // namespace

PlayerRow::PlayerRow(std::string id, std::string name) {
    columns_ = {
        std::move(id),                       // 0 player index
        std::move(name),                     // 1 name
        "2",                                 // 2 team
        "48",                                // 3 ping
        "1",                                 // 4 connected
        "1",                                 // 5 valid
        "1",                                 // 6 remote
        "0",                                 // 7 AI
        "1",                                 // 8 alive
        "0",                                 // 9 man down
        "81234567",                          // 10 profile id
        "0",                                 // 11 flag holder
        "0",                                 // 12 suicide
        "0",                                 // 13 time to spawn
        "1",                                 // 14 squad
        "0",                                 // 15 squad leader
        "0",                                 // 16 commander
        "3",                                 // 17 spawn group
        "192.0.2.17",                        // 18 address
        "0",                                 // 19 assists
        "2",                                 // 20 revives
        "0",                                 // 21 team damage
        "0",                                 // 22 control points captured
        "1",                                 // 23 control points defended
        "0",                                 // 24 control points neutralised
        "0",                                 // 25 control points assisted
        "0",                                 // 26 control points neutralise assists
        "0",                                 // 27 driver special ability points
        "0",                                 // 28 driver assists
        "0",                                 // 29 passenger assists
        "0",                                 // 30 suicides
        "7",                                 // 31 kills
        "0",                                 // 32 team kills
        "-1",                                // 33 vehicle type
        "Assault",                           // 34 kit
        "1718000123",                        // 35 connected at
        "4",                                 // 36 deaths
        "21",                                // 37 score
        "Soldier",                           // 38 vehicle name
        "12",                                // 39 rank
        "412.5,88.0,-301.25",                // 40 position
        "0",                                 // 41 idle time
        "4f2a9c01d3b5e7f8a9c0b1d2e3f4a5b6",  // 42 key hash
        "0",                                 // 43 punishments
        "0",                                 // 44 punishments pending
        "0",                                 // 45 forgiven
    };
}

PlayerRow& PlayerRow::Column(std::size_t index, std::string value) {
    columns_.at(index) = std::move(value);
    return *this;
}

PlayerRow& PlayerRow::Minimal() {
    for (std::size_t i = 0; i < kColumns; ++i) {
        if (i != kId && i != kName && i != kCommander && i != kVehicle) columns_[i].assign(1, '0');
    }
    return *this;
}

std::string PlayerRow::Text() const {
    return JoinTabs(columns_);
}

std::string PlayerListReply(const std::vector<PlayerRow>& rows) {
    std::string reply;
    for (const PlayerRow& row : rows)
        reply += row.Text() + "\r";
    return reply + "\x04";
}

ServerInfoRow::ServerInfoRow()
    : fields_{
          "7.2",                   // 0 extension version
          "1",                     // 1 state
          "64",                    // 2 max players
          "20",                    // 3 connected players
          "2",                     // 4 joining players
          "Minsk",                 // 5 map
          "Sidi Power Plant",      // 6 next map
          "Veltrask Test Server",  // 7 server name
          "EU",                    // 8 team 1 name
          "0",                     // 9 team 1 ticket state
          "300",                   // 10 team 1 start tickets
          "250",                   // 11 team 1 tickets
          "0",                     // 12
          "PAC",                   // 13 team 2 name
          "0",                     // 14 team 2 ticket state
          "300",                   // 15 team 2 start tickets
          "180",                   // 16 team 2 tickets
          "0",                     // 17
          "612",                   // 18 elapsed round time
          "1188",                  // 19 time left
          "gpm_cq",                // 20 game mode
          "mods/bf2142",           // 21 mod folder
          "48",                    // 22 world size
          "1800",                  // 23 time limit
          "1",                     // 24 autobalance
          "0",                     // 25 ranked
          "32",                    // 26 players per team 1
          "32",                    // 27 players per team 2
          "1718000456",            // 28 wall time
          "2",                     // 29 reserved slots
      } {}

ServerInfoRow& ServerInfoRow::Field(std::size_t index, std::string value) {
    fields_.at(index) = std::move(value);
    return *this;
}

ServerInfoRow& ServerInfoRow::Truncate(std::size_t count) {
    if (count > fields_.size()) throw std::out_of_range("ServerInfoRow::Truncate");
    fields_.resize(count);
    return *this;
}

std::string ServerInfoRow::Text() const {
    return JoinTabs(fields_);
}

}  // namespace vk::test
