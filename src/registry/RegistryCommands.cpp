/*
 * Runs the registry's command-line jobs: looking up a player, loading offences from journal files
 * and backing up an SQLite registry. RunRegistryCommand has Parse reduce the arguments to one
 * command and its values, finds the registry through the ports, opens its store and hands it to
 * Player, Import or Backup, whose result is the exit code. That code is 0 when done, 1 for a
 * failure or no match and 2 for arguments that cannot be used; results go to out and complaints to
 * err. Journal lines pass through OffenceOf, which needs a usable profile id and a time
 * ParseIsoTime can read, before they reach the store in batches.
 */
#include "registry/RegistryCommands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>

#include "core/Cp1252.h"
#include "journal/JournalRecord.h"
#include "registry/PlayerRegistry.h"
#include "registry/RegistryJson.h"
#include "registry/SqliteRegistryStore.h"

namespace vk {
namespace {

// When error is set the other fields may be half filled, so it is tested first. Without an error,
// values holds exactly one entry for --player and --registry-backup and at least one file for
// --import-journal, which is why the commands read values[0] unchecked.
struct Parsed {
    std::string command;  // --player, --import-journal, --registry-backup
    std::vector<std::string> values;
    std::string registry;
    bool json = false;
    std::optional<std::string> error;
};

// The first error ends the loop and is the one reported. Options may come in any order, but files
// count only after --import-journal: "--import-journal a --registry r b" gives the files a and b.
Parsed Parse(const std::vector<std::string>& args) {
    Parsed p;
    for (std::size_t i = 0; i < args.size() && !p.error; ++i) {
        const std::string& a = args[i];
        const bool takesOne = a == "--player" || a == "--registry-backup" || a == "--registry";
        if (a == "--json") {
            p.json = true;
        } else if (takesOne) {
            // The next argument is taken as the value whatever it looks like, so "--player --json"
            // looks for a player called "--json".
            if (i + 1 >= args.size()) {
                p.error = a + " wants a value";
            } else if (a == "--registry") {
                p.registry = args[++i];
            } else if (!p.command.empty()) {
                p.error = a + " goes alone";
            } else {
                p.command = a;
                p.values.push_back(args[++i]);
            }
        } else if (a == "--import-journal") {
            if (!p.command.empty()) p.error = a + " goes alone";
            p.command = a;
        } else if (p.command == "--import-journal" && !a.starts_with("--")) {
            p.values.push_back(a);
        } else {
            p.error = "unknown option " + a;
        }
    }
    // These checks need the whole command line, since --json may stand before the command it
    // belongs to. Each is skipped once an error is set.
    if (!p.error && p.command.empty()) p.error = "no registry command";
    if (!p.error && p.command == "--import-journal" && p.values.empty())
        p.error = "--import-journal wants files";
    if (!p.error && p.json && p.command != "--player") p.error = "--json goes with --player";
    return p;
}

std::string Shown(const std::string& utf8) {
    return ShowControls(utf8);
}

// Hours are not folded into days and minutes are cut, not rounded: 3725 s gives 3725 / 3600 = 1
// and 62 % 60 = 2, so "1h02m".
std::string Played(std::int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lldh%02lldm", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60));
    return text;
}

void PrintSummary(std::ostream& out, const reg::PlayerSummary& p) {
    out << p.profile << '\t' << Shown(p.name) << "\tlast seen " << IsoTimeOf(p.lastSeenMs) << "\tsessions "
        << p.sessions << "\tplayed " << Played(p.secondsPlayed) << "\twarnings " << p.warnings << "\tkicks "
        << p.kicks << (p.watch ? "\twatched" : "") << (p.trusted ? "\ttrusted" : "") << '\n';
}

void PrintRecord(std::ostream& out, const reg::PlayerRecord& r) {
    PrintSummary(out, r.summary);
    out << "first seen " << IsoTimeOf(r.firstSeenMs) << '\n';
    if (r.flags.watch)
        out << "watched: " << Shown(r.flags.watch->reason) << " (by " << Shown(r.flags.watch->by) << ", "
            << IsoTimeOf(r.flags.watch->timeMs) << ")\n";
    if (r.flags.trusted) out << "trusted\n";
    out << "names:\n";
    for (const auto& n : r.names)
        out << "  " << Shown(n.name) << "\t" << IsoTimeOf(n.firstSeenMs) << " to " << IsoTimeOf(n.lastSeenMs)
            << '\n';
    out << "sessions (latest first):\n";
    // A session without an end is still open and is shown as lasting to "now".
    for (const auto& s : r.sessions)
        out << "  " << IsoTimeOf(s.joinedMs) << " to "
            << (s.leftMs ? IsoTimeOf(*s.leftMs) : std::string("now")) << '\t' << Shown(s.server) << " ("
            << Shown(s.serverName) << ")\t" << Shown(s.map) << ' ' << Shown(s.mode) << "\tteam "
            << Shown(s.team) << "\tas " << Shown(s.name) << '\n';
    out << "offences (latest first):\n";
    for (const auto& o : r.offences)
        out << "  " << IsoTimeOf(o.timeMs) << '\t' << o.action << '\t' << Shown(o.category) << '\t'
            << Shown(o.vehicle) << '\t' << Shown(o.mode) << ' ' << Shown(o.map) << "\tby " << Shown(o.by)
            << '\n';
    out << "notes:\n";
    for (const auto& n : r.notes)
        out << "  #" << n.id << ' ' << IsoTimeOf(n.timeMs) << ' ' << Shown(n.by) << ": " << Shown(n.text)
            << '\n';
}

int Player(const Parsed& p, RegistryStore& store, std::ostream& out, std::ostream& err) {
    const std::string& q = p.values[0];
    // A query that could be a profile id is tried as one first, and an exact hit prints the full
    // record. Digits that match no record go on to the search, as they may be part of a name; "0"
    // is no usable id and goes there directly.
    if (PlayerRegistry::Recorded(q, "", "")) {
        if (const auto record = store.Record(q, std::nullopt)) {
            if (p.json) {
                // The replace handler puts a substitute character where a string is not valid
                // UTF-8; the default handler would throw and the command would print nothing.
                out << RecordJson(*record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                    << '\n';
            } else {
                PrintRecord(out, *record);
            }
            return 0;
        }
    }
    const auto found = store.Search(q, 50);
    if (p.json) {
        nlohmann::ordered_json players = nlohmann::ordered_json::array();
        for (const auto& s : found)
            players.push_back(SummaryJson(s));
        out << nlohmann::ordered_json{{"players", players}}.dump(-1, ' ', false,
                                                                 nlohmann::json::error_handler_t::replace)
            << '\n';
    } else {
        for (const auto& s : found)
            PrintSummary(out, s);
    }
    // With --json an empty result is still a valid document with an empty players list, so only
    // the exit code of 1 tells that nothing matched.
    if (found.empty() && !p.json) err << "no player matches " << Shown(q) << '\n';
    return found.empty() ? 1 : 0;
}

// The offence a journal line records, if it is one of a player the registry keeps.
std::optional<reg::OffenceAdded> OffenceOf(const JournalRecord& r) {
    // The would_ events are kept under their own names, so a record tells actions carried out from
    // those only announced.
    if (r.event != "warn" && r.event != "kick" && r.event != "would_warn" && r.event != "would_kick")
        return std::nullopt;
    if (!PlayerRegistry::Recorded(r.profile, "", "")) return std::nullopt;
    const auto at = ParseIsoTime(r.time);
    if (!at) return std::nullopt;
    // An empty by is recorded as "auto".
    return reg::OffenceAdded{r.profile, r.name,     r.event,
                             r.server,  r.category, r.vehicle,
                             r.mode,    r.map,      r.by.empty() ? "auto" : r.by,
                             *at,       {}};
}

int Import(const Parsed& p, RegistryStore& store, const RegistryCommandPorts& ports, std::ostream& out,
           std::ostream& err) {
    // Every file's size is asked before the first write, so a mistyped name ends the import with
    // the registry unchanged.
    std::uintmax_t totalBytes = 0;
    for (const std::string& file : p.values) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        if (ec) {
            err << "cannot read " << Shown(file) << ": " << ec.message() << '\n';
            return 1;
        }
        totalBytes += size;
    }
    const reg::Totals before = store.Totals();
    const std::int64_t start = ports.nowMs ? ports.nowMs() : 0;
    std::int64_t lastShown = start;
    std::int64_t lines = 0;
    std::uintmax_t bytes = 0;
    std::vector<reg::Write> batch;
    constexpr std::size_t kBatch = 5000;
    // Progress is shown only on a terminal and with a clock, and at most every 200 ms unless
    // forced. The line starts with a carriage return and ends in spaces so that it covers the
    // longer one before it.
    const auto progress = [&](bool force) {
        if (!ports.terminal || !ports.nowMs) return;
        const std::int64_t now = ports.nowMs();
        if (!force && now - lastShown < 200) return;
        lastShown = now;
        const double seconds = static_cast<double>(now - start) / 1000.0;
        const double rate = seconds > 0 ? static_cast<double>(lines) / seconds : 0;
        const double left =
            bytes > 0 ? seconds * static_cast<double>(totalBytes - bytes) / static_cast<double>(bytes) : 0;
        char line[128];
        std::snprintf(line, sizeof line, "\rread %lld records, %.0f/s, %.0f s left   ",
                      static_cast<long long>(lines), rate, left);
        out << line << std::flush;
    };
    for (const std::string& file : p.values) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            err << "cannot read " << Shown(file) << '\n';
            return 1;
        }
        std::string line;
        while (std::getline(in, line)) {
            bytes += line.size() + 1;
            ++lines;
            // A line that does not parse or holds no offence is passed over, yet it counts in the
            // records read.
            if (const auto record = ParseJournalLine(line))
                if (auto offence = OffenceOf(*record)) batch.push_back(std::move(*offence));
            // The batch bounds the memory used and carries over from one file to the next: 12000
            // offences make two writes of 5000 here and one of 2000 after the loop.
            if (batch.size() >= kBatch) {
                store.Apply(batch);
                batch.clear();
            }
            if (lines % 1000 == 0) progress(false);
        }
    }
    if (!batch.empty()) store.Apply(batch);
    progress(true);
    if (ports.terminal) out << '\n';
    const reg::Totals after = store.Totals();
    // The added figures are differences of the store's own totals, not the number of records
    // handed to it.
    out << "imported " << p.values.size() << (p.values.size() == 1 ? " file" : " files") << ": " << lines
        << " records read, " << after.offences - before.offences << " offences and "
        << after.players - before.players << " players added\n";
    return 0;
}

int Backup(const Parsed& p, SqliteRegistryStore& store, const std::filesystem::path& registry,
           std::ostream& out, std::ostream& err) {
    const std::filesystem::path target = p.values[0];
    // A backup goes to a new file of the operator's alone; an existing one is left as it is.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        err << "cannot make " << Shown(target.string()) << ": " << std::strerror(errno)
            << (errno == EEXIST ? " (a backup goes to a new file)" : "") << '\n';
        return 1;
    }
    ::close(fd);
    // The target exists by now as an empty file. A failed backup removes it, or a second try with
    // the same name would be refused as an existing file.
    try {
        store.BackupTo(target);
    } catch (const StoreError& e) {
        std::filesystem::remove(target);
        err << "the backup of " << Shown(registry.string()) << " failed: " << e.what() << '\n';
        return 1;
    }
    const reg::Totals t = store.Totals();
    out << "backed up " << Shown(registry.string()) << " to " << Shown(target.string()) << ": " << t.players
        << " players, " << t.sessions << " sessions, " << t.offences << " offences\n";
    return 0;
}

}  // namespace

// Takes only UTC times ending in "Z"; an offset such as "+02:00" gives none.
// "1970-01-02T00:00:01.5Z" is 86401 s and 500 ms, so 86401500.
std::optional<std::int64_t> ParseIsoTime(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    int used = 0;
    // sscanf needs a terminated string, which a view does not promise. It does not count %n, so
    // six is a full match, and used then tells where the seconds end.
    const std::string t(text);
    if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6)
        return std::nullopt;
    std::string_view rest = text.substr(static_cast<std::size_t>(used));
    if (rest.starts_with(".")) {
        int digits = 0;
        std::size_t i = 1;
        for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
            // Digits past the third are read but dropped, and missing ones are filled with zeros
            // below: ".123456" gives 123 and ".5" gives 500.
            if (digits < 3) {
                ms = ms * 10 + (rest[i] - '0');
                ++digits;
            }
        }
        if (digits == 0) return std::nullopt;
        for (; digits < 3; ++digits)
            ms *= 10;
        rest = rest.substr(i);
    }
    if (rest != "Z") return std::nullopt;
    // Second 60 is let through for leap seconds; timegm turns it into the first second of the next
    // minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC, where mktime would apply the machine's time zone.
    return static_cast<std::int64_t>(timegm(&tm)) * 1000 + ms;
}

int RunRegistryCommand(const std::vector<std::string>& args, const RegistryCommandPorts& ports,
                       std::ostream& out, std::ostream& err) {
    const Parsed p = Parse(args);
    if (p.error) {
        err << "error: " << Shown(*p.error) << " (" << kPlayerCommandUsage << "; " << kImportJournalUsage
            << "; " << kRegistryBackupUsage << ")\n";
        return 2;
    }
    const RegistryEndParse where = ports.registryOf(p.registry);
    // This must come before the cast to SqliteRegistryStore below: on another store that cast
    // throws std::bad_cast, which the StoreError handler does not catch.
    if (p.command == "--registry-backup" && where.end && where.end->postgres) {
        err << "the online backup copies an SQLite file; " << where.end->Describe()
            << " is backed up with pg_dump\n";
        return 1;
    }
    // Only the import makes a registry; the others read one that is there.
    const std::unique_ptr<RegistryStore> store = OpenForCommand(where, p.command == "--import-journal", err);
    if (!store) return 1;
    try {
        if (p.command == "--player") return Player(p, *store, out, err);
        if (p.command == "--import-journal") return Import(p, *store, ports, out, err);
        // An SQLite file's store: the database was refused above.
        return Backup(p, dynamic_cast<SqliteRegistryStore&>(*store), where.end->file, out, err);
    } catch (const StoreError& e) {
        err << CommandFault(*where.end, e) << '\n';
        return 1;
    }
}

}  // namespace vk
