// Reading a scenario file and playing it: defaults for every server field and player column, overrides by
// name or index, and the steps that change the state from one status poll to the next.
#include "Scenario.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/Cp1252.h"
#include "core/Errors.h"
#include "rcon/Md5.h"

namespace vk::sim {

namespace {

using nlohmann::json;

// Turns a JSON scenario into checked plain data, then plays that data back as the state of a
// simulated game server. ParseScenario walks the document from top to bottom, and its helpers
// throw Failure with the path of the offending value. Names and decimal indexes are resolved to
// positions in fixed-size arrays, so the code after parsing works with indexes alone. GameState
// copies what it needs from the Scenario, and a server information request moves it on by one
// step. Kicks run beside the steps: a delayed one waits in leaving_ until a later call to Settle
// finds it due. The name table below must stay in index order, because a field's position in it is
// its index on the wire.
constexpr std::array<std::string_view, kServerInfoFieldCount> kServerInfoNames = {
    "version",              // 0
    "state",                // 1
    "max_players",          // 2
    "players",              // 3
    "joining",              // 4
    "map",                  // 5
    "next_map",             // 6
    "name",                 // 7
    "team1_name",           // 8
    "team1_ticket_state",   // 9
    "team1_start_tickets",  // 10
    "team1_tickets",        // 11
    "team1_zero",           // 12
    "team2_name",           // 13
    "team2_ticket_state",   // 14
    "team2_start_tickets",  // 15
    "team2_tickets",        // 16
    "team2_zero",           // 17
    "elapsed",              // 18
    "time_left",            // 19
    "game_mode",            // 20
    "mod",                  // 21
    "world_size",           // 22
    "time_limit",           // 23
    "autobalance",          // 24
    "ranked",               // 25
    "team1_players",        // 26
    "team2_players",        // 27
    "wall_time",            // 28
    "reserved_slots",       // 29
};

// Server fields the state fills in itself unless a scenario sets them.
constexpr std::size_t kConnectedField = 3;
// The two team counts are computed from the player list for each reply, so they follow updates and
// kicks unless a scenario has pinned the field.
constexpr std::size_t kTeam1PlayersField = 26;
constexpr std::size_t kTeam2PlayersField = 27;
// Filled with the current Unix time when a reply is built, unless pinned.
constexpr std::size_t kWallTimeField = 28;

// Pairs a name with an explicit index, because the named columns are not contiguous and position
// in the table cannot stand for the index.
struct NamedColumn {
    std::string_view name;
    std::size_t index;
};

// Columns 19 to 32 and 43 to 45 have no name here and can be set only by index, through the
// "columns" object. The array size is written out, so a new entry needs the 29 raised as well.
constexpr std::array<NamedColumn, 29> kPlayerColumnNames = {{
    {"id", 0},         {"name", 1},           {"team", 2},        {"ping", 3},
    {"connected", 4},  {"valid", 5},          {"remote", 6},      {"ai", 7},
    {"alive", 8},      {"man_down", 9},       {"profile_id", 10}, {"flag_holder", 11},
    {"suicide", 12},   {"time_to_spawn", 13}, {"squad", 14},      {"squad_leader", 15},
    {"commander", 16}, {"spawn_group", 17},   {"address", 18},    {"vehicle_type", 33},
    {"kit", 34},       {"connected_at", 35},  {"deaths", 36},     {"score", 37},
    {"vehicle", 38},   {"rank", 39},          {"position", 40},   {"idle", 41},
    {"key_hash", 42},
}};

// Columns the code itself reads or rewrites. They must agree with the table above and with
// Player::Id() and Player::Team(), which use 0 and 2 directly.
constexpr std::size_t kIdColumn = 0;
constexpr std::size_t kTeamColumn = 2;
constexpr std::size_t kAiColumn = 7;
constexpr std::size_t kAliveColumn = 8;
constexpr std::size_t kVehicleTypeColumn = 33;
constexpr std::size_t kVehicleColumn = 38;

// Accepts a key only when the whole of it is a decimal number below limit. With limit 30, "29"
// gives 29, while "30", "-1", "5x" and the empty key give nullopt; a number too large for size_t
// is reported through ec. Leading zeros pass, so "05" is 5.
std::optional<std::size_t> DecimalIndex(std::string_view key, std::size_t limit) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (ec != std::errc() || end != key.data() + key.size() || key.empty() || value >= limit)
        return std::nullopt;
    return value;
}

// A JSON scalar as the text the server sends: strings converted to Windows-1252, true/false as 1/0.
std::string ScalarText(const json& value, const std::string& where) {
    if (value.is_string()) return Utf8ToCp1252(value.get<std::string>());
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_integer()) return std::to_string(value.get<long long>());
    // Only numbers written with a fraction or exponent get here, and they keep their JSON form:
    // 2.0 is sent as "2.0", not "2".
    if (value.is_number()) return value.dump();
    // Null, arrays and objects end here, so null cannot be used to mean "leave the default".
    throw Failure(where + ": expected a string, number or boolean, got " + value.dump());
}

// Hands back the same reference it was given, so the check can sit inside a loop header or an
// initialiser. The result is valid only as long as the value passed in.
const json& ObjectAt(const json& value, const std::string& where) {
    if (!value.is_object()) throw Failure(where + ": expected an object");
    return value;
}

// Unlike the other objects of a scenario, this one has no exemption for keys starting with an
// underscore: "_note" is an unknown field. Items come in key order, so if a field is given both as
// "5" and as "map", the name comes later and wins.
FieldMap ParseServerInfo(const json& value, const std::string& where) {
    FieldMap fields;
    for (const auto& [key, item] : ObjectAt(value, where).items()) {
        const auto index = ServerInfoFieldIndex(key);
        if (!index) throw Failure(where + ": unknown server field '" + key + "'");
        fields[*index] = ScalarText(item, where + "." + key);
        // The reply joins the fields with tabs and ends the line with a line feed. A tab inside a
        // value would shift the fields after it by one, and a line break would end the line early.
        // An empty value is allowed.
        if (fields[*index].find_first_of("\t\r\n") != std::string::npos) {
            throw Failure(where + "." + key + ": a server field holds no tab or line break");
        }
    }
    return fields;
}

// Named fields and the "columns" object of one player entry, by column index.
FieldMap ParsePlayerFields(const json& value, const std::string& where) {
    FieldMap fields;
    for (const auto& [key, item] : ObjectAt(value, where).items()) {
        if (key == "columns") {
            // Keys in here may be names or indexes, and an underscore key is not skipped. A column
            // given both here and by name outside keeps whichever value comes later in key order.
            for (const auto& [columnKey, columnValue] : ObjectAt(item, where + ".columns").items()) {
                const auto index = PlayerColumnIndex(columnKey);
                if (!index) throw Failure(where + ".columns: unknown player column '" + columnKey + "'");
                fields[*index] = ScalarText(columnValue, where + ".columns." + columnKey);
            }
            continue;
        }
        // Keys starting with an underscore are ignored, which leaves room for notes in the JSON.
        if (!key.empty() && key[0] == '_') continue;
        const auto index = PlayerColumnIndex(key);
        // PlayerColumnIndex would accept "34" as well, so the digit test is what keeps bare
        // indexes inside "columns". An empty key yields no index, so key[0] is not reached for it.
        if (!index || std::isdigit(static_cast<unsigned char>(key[0]))) {
            throw Failure(where + ": unknown player field '" + key + "' (use \"columns\" for indexes)");
        }
        fields[*index] = ScalarText(item, where + "." + key);
    }
    // Checked once both sources are merged, so the rule holds for what is really kept. Rows are
    // joined with tabs and ended by a carriage return, hence the ban on those characters.
    for (const auto& [index, text] : fields) {
        if (text.empty())
            throw Failure(where + ": player column " + std::to_string(index) + " must not be empty");
        if (text.find_first_of("\t\r\n") != std::string::npos) {
            throw Failure(where + ": player column " + std::to_string(index) + " holds a tab or line break");
        }
    }
    return fields;
}

// The number the derived columns are computed from: the id's last six digits, so that the arithmetic on it
// stays within an int for any id.
int IdNumber(const std::string& id) {
    // For id "1234567890" this takes "567890", and for "7" just the one digit. The caller has
    // already made sure that the id is digits only. The largest product below, 999999 * 1117 plus
    // 81230000, is 1198228883 and still fits in an int.
    const std::size_t digits = std::min<std::size_t>(id.size(), 6);
    int value = 0;
    std::from_chars(id.data() + id.size() - digits, id.data() + id.size(), value);
    return value;
}

// A complete, realistic row for the given entry: every column not named by the entry gets a plausible value
// that depends on the player's id, team, bot flag and alive flag.
Player MakePlayer(const FieldMap& given, const std::string& where) {
    // The id is the one column without a default, since the others are derived from it.
    const auto idIt = given.find(kIdColumn);
    if (idIt == given.end()) throw Failure(where + ": a player needs an \"id\"");
    const std::string id = idIt->second;
    // ScalarText also lets through negative and fractional numbers, and their texts "-7" or "1.5"
    // are stopped here. Ids stay text from now on, so "7" and "07" are two different players.
    if (id.find_first_not_of("0123456789") != std::string::npos) {
        throw Failure(where + ": player id '" + id + "' is not a number");
    }
    const int n = IdNumber(id);
    // The entry's own text for a column if there is one, else the fallback.
    const auto value = [&](std::size_t index, std::string fallback) {
        const auto it = given.find(index);
        return it == given.end() ? fallback : it->second;
    };
    // Team, bot flag and alive flag are settled before the row is filled, because several defaults
    // depend on them. Only the exact text "1" counts as set for the two flags; a JSON true has
    // already become "1".
    const std::string team = value(kTeamColumn, "1");
    const bool ai = value(kAiColumn, "0") == "1";
    const bool alive = value(kAliveColumn, "1") == "1";
    const long now = static_cast<long>(std::time(nullptr));

    Player p;
    auto& c = p.columns;
    c[0] = id;
    c[1] = "Player" + id;
    c[2] = team;
    // Stays within 28 to 117; id 7 gives 28 + 119 % 90 = 57. Bots get 0.
    c[3] = ai ? "0" : std::to_string(28 + (n * 17) % 90);
    c[4] = "1";
    c[5] = "1";
    c[6] = ai ? "0" : "1";
    c[7] = ai ? "1" : "0";
    c[8] = alive ? "1" : "0";
    c[9] = "0";
    c[10] = ai ? "0" : std::to_string(81230000 + n * 1117);
    c[11] = "0";
    c[12] = "0";
    c[13] = alive ? "0" : "12";
    // Squads 1 to 6 by the remainder of n: id 7 lands in squad 2. Multiples of six land in squad 1
    // and get the leader flag in the next column.
    c[14] = std::to_string(1 + n % 6);
    c[15] = n % 6 == 0 ? "1" : "0";
    c[16] = "0";
    c[17] = "0";
    // The third part stays within 30 to 79 and the last within 1 to 250, so the address is well
    // formed for any id; id 7 gives 10.20.37.10.
    c[18] =
        ai ? "127.0.0.1" : "10.20." + std::to_string(30 + n % 50) + "." + std::to_string(1 + (n * 37) % 250);
    // Small varied numbers from 0 to 10 for the columns that have no name. Id 7 has (21 + 95) % 11
    // = 6 in column 19.
    for (std::size_t i = 19; i <= 32; ++i)
        c[i] = std::to_string((n * 3 + static_cast<int>(i) * 5) % 11);
    c[kVehicleTypeColumn] = "-1";
    // Chosen by the remainder of n by four, so id 7 is "Support". A dead player has "none".
    c[34] = alive ? (n % 4 == 0   ? "Recon"
                     : n % 4 == 1 ? "Assault"
                     : n % 4 == 2 ? "Engineer"
                                  : "Support")
                  : "none";
    // Counted back from the moment the row is built: id 7 is 600 + 91 = 691 seconds before it. The
    // value is fixed at parsing and does not move while the scenario plays.
    c[35] = std::to_string(now - 600 - n * 13);
    c[36] = std::to_string(n % 9);
    c[37] = std::to_string(5 + (n * 7) % 40);
    // Any team other than "2" gets the EU soldier. ApplyStep uses the same pair of names when a
    // player leaves his vehicle, so change them together.
    c[kVehicleColumn] = team == "2" ? "pac_soldier" : "eu_soldier";
    c[39] = std::to_string(1 + (n * 5) % 40);
    // Three comma-separated coordinates built as text, the decimals being glued on as digits. Id 7
    // gives "771.7,27.5,-697.1".
    c[40] = std::to_string(400 + (n * 53) % 500) + "." + std::to_string(n % 10) + "," +
            std::to_string(20 + n % 30) + ".5," + std::to_string(-200 - (n * 71) % 600) + "." +
            std::to_string((n * 3) % 10);
    c[41] = "0";
    // Derived from the id alone, so the same player keeps the same hash when a later step lists
    // him again.
    c[42] = ai ? "Bot - No Hash" : Md5Hex("veltrask-sim-key-" + id);
    c[43] = "0";
    c[44] = "0";
    c[45] = "0";
    // Must come last: whatever the entry names replaces the default written above. A changed
    // column does not alter defaults beyond those derived from id, team, bot flag and alive flag.
    for (const auto& [index, text] : given)
        c[index] = text;
    return p;
}

// An empty array is valid and gives an empty server. The order of the array is the order of the
// rows in the reply.
std::vector<Player> ParsePlayers(const json& value, const std::string& where) {
    if (!value.is_array()) throw Failure(where + ": expected an array of players");
    std::vector<Player> players;
    std::set<std::string> ids;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string itemWhere = where + "[" + std::to_string(i) + "]";
        Player p = MakePlayer(ParsePlayerFields(value[i], itemWhere), itemWhere);
        // Updates find a player by the first row with his id, while removal drops the rows that
        // match it, so the two agree only when ids are unique within a list.
        if (!ids.insert(p.Id()).second) throw Failure(itemWhere + ": player id " + p.Id() + " is used twice");
        players.push_back(std::move(p));
    }
    return players;
}

// A missing key gives the fallback as it is, but a key that is present with null fails the check.
int IntegerAt(const json& object, const char* key, int fallback, const std::string& where) {
    if (!object.contains(key)) return fallback;
    const json& v = object.at(key);
    // A number an int cannot hold would wrap around to another one, a negative one included.
    if (!v.is_number_integer() || v.get<long long>() < 0 ||
        v.get<long long>() > std::numeric_limits<int>::max()) {
        throw Failure(where + "." + key + ": expected an integer from 0 to " +
                      std::to_string(std::numeric_limits<int>::max()));
    }
    return v.get<int>();
}

// Rejecting unknown keys makes a misspelt setting an error instead of a silently used default.
// Underscore keys are let through as notes.
void CheckKeys(const json& object, std::initializer_list<std::string_view> allowed,
               const std::string& where) {
    for (const auto& [key, item] : object.items()) {
        if (!key.empty() && key[0] == '_') continue;
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
            throw Failure(where + ": unknown key '" + key + "'");
        }
    }
}

}  // namespace

// Names are tried first, then the decimal form: "map" and "5" both give 5, and "30" gives nullopt.
std::optional<std::size_t> ServerInfoFieldIndex(std::string_view key) {
    for (std::size_t i = 0; i < kServerInfoNames.size(); ++i) {
        if (kServerInfoNames[i] == key) return i;
    }
    return DecimalIndex(key, kServerInfoFieldCount);
}

// The decimal form reaches the unnamed columns too: "19" gives 19, although the table has no name
// for it, and "46" is past the end.
std::optional<std::size_t> PlayerColumnIndex(std::string_view key) {
    for (const auto& named : kPlayerColumnNames) {
        if (named.name == key) return named.index;
    }
    return DecimalIndex(key, kPlayerColumnCount);
}

// Builds the whole Scenario or throws; no half-read one reaches the caller. Steps are checked
// against the players present at that point, so a reference to an absent player shows up at
// loading and not in the middle of play.
Scenario ParseScenario(std::string_view jsonText) {
    json root;
    try {
        root = json::parse(jsonText);
    } catch (const json::exception& e) {  // a syntax error, or a number beyond a double
        throw Failure(std::string("scenario is not valid JSON: ") + e.what());
    }
    if (!root.is_object()) throw Failure("scenario: expected a JSON object at the top");
    CheckKeys(
        root,
        {"password", "seed", "server", "players", "steps", "reply_split", "monitor_push", "kick_delay_ms"},
        "scenario");

    Scenario s;
    if (!root.contains("password") || !root["password"].is_string()) {
        throw Failure(
            "scenario: \"password\" (a string, empty for a server nobody can log in to) is required");
    }
    s.password = Utf8ToCp1252(root["password"].get<std::string>());

    // A null seed counts as no seed, and s.seed then stays empty.
    if (root.contains("seed") && !root["seed"].is_null()) {
        if (!root["seed"].is_string()) throw Failure("scenario.seed: expected a string");
        const std::string seed = root["seed"].get<std::string>();
        // Compared with plain ASCII ranges, so the result does not depend on the locale as
        // std::isalpha would.
        const bool letters = std::all_of(seed.begin(), seed.end(), [](char ch) {
            return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        });
        if (seed.size() != 16 || !letters) throw Failure("scenario.seed: expected 16 letters a-z, A-Z");
        s.seed = seed;
    }
    if (root.contains("server")) s.serverInfo = ParseServerInfo(root["server"], "scenario.server");
    if (root.contains("players")) s.players = ParsePlayers(root["players"], "scenario.players");

    // Player ids in force at each step, to reject updates of players who are not there.
    std::set<std::string> idsInForce;
    for (const auto& p : s.players)
        idsInForce.insert(p.Id());
    if (root.contains("steps")) {
        const json& steps = root["steps"];
        if (!steps.is_array()) throw Failure("scenario.steps: expected an array");
        // Goes through a step in the order ApplyStep plays it: new list, updates, vehicle exits,
        // removals. The two orders must match, or idsInForce would no longer describe the list
        // that the step really meets.
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const std::string where = "scenario.steps[" + std::to_string(k) + "]";
            const json& item = ObjectAt(steps[k], where);
            CheckKeys(item, {"server", "players", "update_players", "leave_vehicle", "remove_players"},
                      where);
            Step step;
            if (item.contains("server")) step.serverInfo = ParseServerInfo(item["server"], where + ".server");
            if (item.contains("players")) {
                step.players = ParsePlayers(item["players"], where + ".players");
                // A new list replaces the old one completely, so earlier ids are void. Updates in
                // this same step are checked against the new list.
                idsInForce.clear();
                for (const auto& p : *step.players)
                    idsInForce.insert(p.Id());
            }
            if (item.contains("update_players")) {
                const json& updates = item["update_players"];
                if (!updates.is_array()) throw Failure(where + ".update_players: expected an array");
                for (std::size_t u = 0; u < updates.size(); ++u) {
                    const std::string updateWhere = where + ".update_players[" + std::to_string(u) + "]";
                    // Yields only the columns that were named. No defaults are added, so an update
                    // leaves the player's other columns alone.
                    FieldMap fields = ParsePlayerFields(updates[u], updateWhere);
                    const auto idIt = fields.find(kIdColumn);
                    if (idIt == fields.end())
                        throw Failure(updateWhere + ": an update needs the player's \"id\"");
                    if (!idsInForce.count(idIt->second)) {
                        throw Failure(updateWhere + ": no player " + idIt->second + " in the list in force");
                    }
                    // The members are initialised from left to right, so the id is copied out
                    // before the map that holds it is moved away.
                    PlayerUpdate update{idIt->second, std::move(fields)};
                    // The id has served to find the player; taking it out keeps an update from
                    // writing to the id column.
                    update.columns.erase(kIdColumn);
                    step.playerUpdates.push_back(std::move(update));
                }
            }
            // This fixed order, not the order in the JSON, decides which list is read first. Ids
            // are dropped from idsInForce only after both are read, so a step may let a player
            // leave his vehicle and remove him as well.
            for (const char* key : {"leave_vehicle", "remove_players"}) {
                if (!item.contains(key)) continue;
                const std::string listWhere = where + "." + key;
                const json& ids = item[key];
                if (!ids.is_array()) throw Failure(listWhere + ": expected an array of player ids");
                std::vector<std::string>& target =
                    std::string_view(key) == "leave_vehicle" ? step.leaveVehicle : step.removePlayers;
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    // Ids may be written as numbers or strings: 7 and "7" become the same text.
                    const std::string id = ScalarText(ids[i], listWhere + "[" + std::to_string(i) + "]");
                    if (!idsInForce.count(id))
                        throw Failure(listWhere + ": no player " + id + " in the list in force");
                    target.push_back(id);
                }
            }
            // Later steps can no longer name these players unless a new list brings them back.
            for (const std::string& id : step.removePlayers)
                idsInForce.erase(id);
            s.steps.push_back(std::move(step));
        }
    }

    // Either a plain true or false, or an object with details.
    if (root.contains("reply_split")) {
        const json& split = root["reply_split"];
        if (split.is_boolean()) {
            s.replySplit.enabled = split.get<bool>();
        } else {
            CheckKeys(ObjectAt(split, "scenario.reply_split"), {"chunk_bytes", "gap_ms"},
                      "scenario.reply_split");
            // Giving the object is enough to switch splitting on: {} means chunks of 256 bytes
            // with gaps of 20 ms, the defaults of ReplySplit.
            s.replySplit.enabled = true;
            s.replySplit.chunkBytes = static_cast<std::size_t>(IntegerAt(
                split, "chunk_bytes", static_cast<int>(s.replySplit.chunkBytes), "scenario.reply_split"));
            s.replySplit.gapMs = IntegerAt(split, "gap_ms", s.replySplit.gapMs, "scenario.reply_split");
            // Zero passes IntegerAt but is no usable chunk size. A gap of zero is allowed.
            if (s.replySplit.chunkBytes == 0)
                throw Failure("scenario.reply_split.chunk_bytes: must be at least 1");
        }
    }
    s.kickDelayMs = IntegerAt(root, "kick_delay_ms", 0, "scenario");
    if (s.kickDelayMs < 0) throw Failure("scenario.kick_delay_ms: must not be negative");
    if (root.contains("monitor_push")) {
        const json& push = ObjectAt(root["monitor_push"], "scenario.monitor_push");
        CheckKeys(push, {"text", "every_replies", "interval_ms"}, "scenario.monitor_push");
        if (!push.contains("text") || !push["text"].is_string()) {
            throw Failure("scenario.monitor_push.text: a string is required");
        }
        s.monitorPush.text = Utf8ToCp1252(push["text"].get<std::string>());
        s.monitorPush.everyReplies = IntegerAt(push, "every_replies", 0, "scenario.monitor_push");
        s.monitorPush.intervalMs = IntegerAt(push, "interval_ms", 0, "scenario.monitor_push");
        // Zero means "not set" for both triggers, and with neither of them the text would have no
        // occasion to be sent. Both may be given together.
        if (s.monitorPush.everyReplies == 0 && s.monitorPush.intervalMs == 0) {
            throw Failure("scenario.monitor_push: set every_replies or interval_ms");
        }
        s.monitorPush.enabled = true;
    }
    return s;
}

// Reads the file in one go and puts its path in front of a parsing fault. An empty file opens
// normally and is then reported as invalid JSON.
Scenario LoadScenario(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("cannot read scenario file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return ParseScenario(text.str());
    } catch (const Failure& e) {
        throw Failure(path + ": " + e.what());
    }
}

// A steady clock does not jump when the system time is set, so a kick delay keeps its length. The
// value is useful only for differences, not as a date.
std::int64_t GameState::SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Players and steps are copied, so play does not alter the scenario. No step is applied yet: until
// the first server information request, the player list is the scenario's own.
GameState::GameState(const Scenario& scenario, std::function<std::int64_t()> nowMs)
    : players_(scenario.players),
      steps_(scenario.steps),
      kickDelayMs_(scenario.kickDelayMs),
      nowMs_(std::move(nowMs)) {
    // Defaults in index order; they must line up with kServerInfoNames entry by entry.
    info_ = {
        "7.2",                   // version
        "1",                     // state
        "48",                    // max_players
        "0",                     // players
        "0",                     // joining
        "suez_canal",            // map
        "sidi_power_plant",      // next_map
        "Veltrask Test Server",  // name
        "EU",                    // team1_name
        "0",                     // team1_ticket_state
        "400",                   // team1_start_tickets
        "312",                   // team1_tickets
        "0",                     // team1_zero
        "PAC",                   // team2_name
        "0",                     // team2_ticket_state
        "400",                   // team2_start_tickets
        "287",                   // team2_tickets
        "0",                     // team2_zero
        "754",                   // elapsed
        "-1",                    // time_left
        "gpm_cq",                // game_mode
        "mods/bf2142",           // mod
        "64",                    // world_size
        "0",                     // time_limit
        "1",                     // autobalance
        "0",                     // ranked
        "0",                     // team1_players
        "0",                     // team2_players
        "0",                     // wall_time
        "0",                     // reserved_slots
    };
    // Marking a field as fixed stops ServerInfoReply from replacing it with a computed value.
    // Without the mark, a scenario's "players": 12 would be overwritten by the real size of the
    // list.
    for (const auto& [index, text] : scenario.serverInfo) {
        info_[index] = text;
        fixed_[index] = true;
    }
}

// The order matters: updates must meet the new list, and vehicle exits must see the updated team.
// Server fields set here stay fixed for the rest of the run, since nothing clears the mark.
void GameState::ApplyStep(const Step& step) {
    for (const auto& [index, text] : step.serverInfo) {
        info_[index] = text;
        fixed_[index] = true;
    }
    // Replacing the list does not cancel kicks still waiting in leaving_. A player kicked with a
    // delay of 3000 ms and listed again after 1000 ms still leaves when the 3000 ms are over.
    if (step.players) players_ = *step.players;
    for (const auto& update : step.playerUpdates) {
        // A player kicked since the step was written is no longer there to update.
        const auto it = std::find_if(players_.begin(), players_.end(),
                                     [&](const Player& p) { return p.Id() == update.id; });
        if (it == players_.end()) continue;
        for (const auto& [index, text] : update.columns)
            it->columns[index] = text;
    }
    for (const std::string& id : step.leaveVehicle) {
        for (Player& p : players_) {
            if (p.Id() != id) continue;
            // The team is read after the updates, so a player who changes to team 2 and leaves his
            // vehicle in one step becomes a "pac_soldier".
            p.columns[kVehicleTypeColumn] = "-1";
            p.columns[kVehicleColumn] = p.Team() == "2" ? "pac_soldier" : "eu_soldier";
        }
    }
    // Takes effect at once, whatever the kick delay, and drops a kick still pending for the same
    // player.
    for (const std::string& id : step.removePlayers)
        Remove(id);
}

// The only call that moves the scenario on. With two steps, the first request applies step 0, the
// second step 1, and later ones repeat the last state with fresh counts and time. The state is
// shared, so requests from different connections draw on the same sequence.
std::string GameState::ServerInfoReply() {
    // Due kicks are carried out before the step. The other way round, a player whom the step's
    // list brings back would be taken out again by his old kick.
    Settle();
    if (stepInForce_ < steps_.size()) {
        ApplyStep(steps_[stepInForce_]);
        ++stepInForce_;
    }
    // A copy, so that computed values do not end up in info_, which holds only defaults and values
    // set by the scenario.
    std::array<std::string, kServerInfoFieldCount> fields = info_;
    const auto countTeam = [&](std::string_view team) {
        return std::count_if(players_.begin(), players_.end(),
                             [&](const Player& p) { return p.Team() == team; });
    };
    // Each computed field is decided separately: pinning the total leaves the team counts
    // computed, even if they no longer add up to it.
    if (!fixed_[kConnectedField]) fields[kConnectedField] = std::to_string(players_.size());
    if (!fixed_[kTeam1PlayersField]) fields[kTeam1PlayersField] = std::to_string(countTeam("1"));
    if (!fixed_[kTeam2PlayersField]) fields[kTeam2PlayersField] = std::to_string(countTeam("2"));
    if (!fixed_[kWallTimeField])
        fields[kWallTimeField] = std::to_string(static_cast<long>(std::time(nullptr)));

    std::string line;
    // Thirty fields joined by 29 tabs; an empty field still keeps its place.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += '\t';
        line += fields[i];
    }
    line += '\n';
    return line;
}

// Does not advance the scenario, so a client sees a step's players only after asking for the
// server information. With nobody on the server the text is empty.
std::string GameState::PlayerListReply() {
    Settle();
    std::string text;
    for (const auto& p : players_) {
        for (std::size_t i = 0; i < p.columns.size(); ++i) {
            if (i > 0) text += '\t';
            text += p.columns[i];
        }
        text += '\r';
    }
    return text;
}

// Settles first, so a player whose delay has just run out is no longer reported. That is why a
// plain query cannot be const.
bool GameState::HasPlayer(std::string_view id) {
    Settle();
    return std::any_of(players_.begin(), players_.end(), [&](const Player& p) { return p.Id() == id; });
}

void GameState::Kick(std::string_view id) {
    // Without a delay the player goes immediately and leaving_ is not used. Otherwise only his
    // departure time is noted: kicked at 1000 with a delay of 3000, he is due at 4000, and a
    // second kick at 2000 does not change that. An unknown id is ignored.
    if (kickDelayMs_ == 0) {
        Remove(id);
        return;
    }
    // A kick repeated while he is still there does not keep him longer.
    if (HasPlayer(id)) leaving_.emplace(std::string(id), nowMs_() + kickDelayMs_);
}

void GameState::Remove(std::string_view id) {
    // The remaining players keep their order. An id that is not in the list changes nothing.
    players_.erase(
        std::remove_if(players_.begin(), players_.end(), [&](const Player& p) { return p.Id() == id; }),
        players_.end());
    // Must stay the last use of id: Settle passes a view of the map's own key, and erasing the
    // entry ends the life of that text.
    if (const auto it = leaving_.find(id); it != leaving_.end()) leaving_.erase(it);
}

// Departures are not driven by a timer. They happen when a reply or a player lookup calls this, so
// callers that read players_ need to call it first.
void GameState::Settle() {
    const std::int64_t now = nowMs_();
    for (auto it = leaving_.begin(); it != leaving_.end();) {
        // Fetched before Remove, which erases the entry that it points to. Erasing from a std::map
        // leaves iterators to the other entries valid.
        const auto next = std::next(it);
        // The due moment itself counts: a player due at 4000 is gone when the clock reads 4000.
        if (it->second <= now) Remove(it->first);
        it = next;
    }
}

}  // namespace vk::sim
