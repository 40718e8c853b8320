/*
 * Runs one ban command from the command line against the shared registry. Parse turns the
 * arguments into a Parsed or a first error, RunBanCommand opens the store, and Issue, Lift or List
 * does the work and returns the exit status. The store decides whether a change took place; only
 * after that is it printed and then written to the journal. Texts inside a Ban are Windows-1252,
 * so they are converted on the way in from the arguments and on the way out to the terminal.
 */
#include "registry/BanCommands.h"

#include <optional>

#include "bans/Ban.h"
#include "core/Cp1252.h"
#include "core/Integer.h"
#include "journal/BanRecords.h"
#include "journal/JournalFile.h"
#include "registry/StoredBans.h"

namespace vk {
namespace {

// The longest key hash a ban takes from the command line (the game's are 32 characters).
constexpr std::size_t kMaxKeyHash = 64;

// The arguments as given, before any conversion. An optional that is empty means the option was
// absent, which is different from an empty value. Once error is set, the other fields may be
// incomplete.
struct Parsed {
    std::string command;  // --ban, --unban, --bans
    std::string profile;
    std::optional<std::string> minutes;
    bool permanent = false;
    std::optional<std::string> reason;
    std::optional<std::string> keyHash;
    std::string registry;
    std::optional<std::filesystem::path> journal;
    std::optional<std::string> error;
};

// Reads options in any order and then checks which of them go together. The first fault stops the
// loop and is the one reported; a repeated option keeps its last value.
Parsed Parse(const std::vector<std::string>& args) {
    Parsed p;
    for (std::size_t i = 0; i < args.size() && !p.error; ++i) {
        const std::string& a = args[i];
        const bool command = a == "--ban" || a == "--unban" || a == "--bans";
        // Two commands in one call are refused: "--ban 5 --bans" ends with "--bans goes alone".
        if (command && !p.command.empty()) {
            p.error = a + " goes alone";
        } else if (a == "--bans") {
            p.command = a;
        } else if (a == "--permanent") {
            p.permanent = true;
        } else if (command || a == "--minutes" || a == "--reason" || a == "--key-hash" || a == "--registry" ||
                   a == "--journal") {
            if (i + 1 >= args.size()) {
                p.error = a + " wants a value";
                break;
            }
            // The next argument is taken whatever it looks like, so "--reason --permanent" gives
            // the reason "--permanent". The reference a still names the option after i has moved
            // on.
            const std::string& value = args[++i];
            if (command) {
                p.command = a;
                p.profile = value;
            } else if (a == "--minutes") {
                p.minutes = value;
            } else if (a == "--reason") {
                p.reason = value;
            } else if (a == "--key-hash") {
                p.keyHash = value;
            } else if (a == "--journal") {
                p.journal = value;
            } else {
                p.registry = value;
            }
        } else {
            p.error = "unknown option " + a;
        }
    }
    if (p.error) return p;
    if (p.command.empty()) {
        p.error = "no ban command";
    } else if (p.command == "--ban") {
        // Equal means both or neither were given: true == true for "--permanent --minutes 5",
        // false == false when both are absent. Just one of the two makes the sides differ.
        if (p.permanent == p.minutes.has_value()) {
            p.error = "--ban wants either --minutes N or --permanent";
        } else if (!p.reason) {
            p.error = "--ban wants --reason TEXT";
        } else if (p.minutes && !ParseInteger(*p.minutes)) {
            // Issue parses the same text again and relies on this check having passed.
            p.error = "--minutes wants a whole number";
        }
    } else if (p.permanent || p.minutes || p.reason) {
        p.error = "--minutes, --permanent and --reason go with --ban";
    } else if (p.keyHash) {
        p.error = "--key-hash goes with --ban";
    }
    return p;
}

std::string Shown(const std::string& cp1252) {
    return ShowControls(Cp1252ToUtf8(cp1252));
}

std::string Terms(const Ban& ban) {
    return ban.until ? "until " + UtcMinuteText(*ban.until) + " UTC" : std::string("permanently");
}

// The ban's addition or lifting in the tool's journal, numbered after its last record. A journal that
// cannot be written is reported; the ban stands all the same.
void Journal(const BanCommandPorts& ports, BanEvent event, const Ban& ban, std::ostream& err) {
    // An empty path means that no journal is kept, which is no error.
    if (ports.journal.empty()) return;
    JournalFile file(ports.journal);
    JournalRecord record = BanRecordOf(event, ban);
    record.time = IsoTimeOf(ports.unixMs());
    std::string error;
    // Numbered under the file's lock, after whatever the running daemon wrote last.
    const auto line = [&record](std::int64_t last) {
        // The new record follows the last one, so after 41 it gets 42. With no numbered record
        // before it, it keeps the number that BanRecordOf gave it.
        if (last > 0) record.seq = last + 1;
        return ToJsonLine(record);
    };
    if (!file.AppendAfterLast(line, error))
        err << "journal " << ports.journal.string() << ": " << error << '\n';
}

// Checks the request, stores the ban, then prints and journals it. Parse must have accepted p as a
// --ban command, because the reason is read without a test. A refusal returns 1 before anything is
// stored.
int Issue(const Parsed& p, const BanCommandPorts& ports, const std::string& by, RegistryStore& store,
          std::ostream& out, std::ostream& err) {
    BanRequest request;
    request.profile = p.profile;
    if (p.minutes) request.minutes = ParseInteger(*p.minutes);
    request.reason = Utf8ToCp1252(*p.reason);
    request.keyHash = p.keyHash;
    const BanIssuer issuer{BanRole::Admin, by};
    // The check runs with default settings, not with those of a running tool.
    std::vector<BanFault> faults = CheckBanRequest(request, issuer, Settings{});
    // A key hash as the player list shows one: letters and digits, nothing that needs quoting.
    if (p.keyHash && faults.empty() &&
        (p.keyHash->size() > kMaxKeyHash ||
         p.keyHash->find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") !=
             std::string::npos))
        faults.push_back({"key_hash", "the key hash must be at most " + std::to_string(kMaxKeyHash) +
                                          " letters and digits"});
    if (!faults.empty()) {
        // All faults found are printed, one line each, so the operator can correct them together.
        for (const BanFault& fault : faults)
            err << "refused: " << fault.member << ": " << fault.reason << '\n';
        return 1;
    }
    // One clock reading serves both the ban, in whole seconds, and its row, in milliseconds: 5999
    // ms gives the ban second 5.
    const std::int64_t nowMs = ports.unixMs();
    const Ban ban = IssueBan(request, issuer, nowMs / 1000);
    const auto stored = store.AddBan(RowOfIssuedBan(ban, nowMs));
    // An empty result means that the store found an active ban on the profile and added none.
    if (!stored) {
        err << "refused: profile " << p.profile << " already has an active ban\n";
        return 1;
    }
    // From here on the ban is read back from the stored row, so the id printed and journalled is
    // the one in the registry.
    const Ban added = BanOfRow(*stored);
    out << "banned " << Shown(added.profile)
        << (added.keyHash ? " and key hash " + Shown(*added.keyHash) : std::string()) << ' ' << Terms(added)
        << ": " << Shown(added.reason) << " (ban " << added.id << ", by " << Shown(added.by) << ")\n";
    Journal(ports, BanEvent::Added, added, err);
    return 0;
}

// Looks through the profile's bans for one still in force and lifts the first it finds. Finding
// none is a refusal with status 1, as is a profile that could not have been banned.
int Lift(const Parsed& p, const BanCommandPorts& ports, const std::string& by, RegistryStore& store,
         std::ostream& out, std::ostream& err) {
    if (!IsBannableProfile(p.profile)) {
        err << "refused: profile: the profile id must be decimal digits and not 0\n";
        return 1;
    }
    const std::int64_t nowMs = ports.unixMs();
    for (const reg::BanRow& row : store.BansOf(p.profile)) {
        // A ban that ends exactly now has already ended: with untilMs 5000 and nowMs 5000 it is
        // skipped. A row without untilMs is permanent and is passed over only when lifted.
        if (row.liftedMs || (row.untilMs && *row.untilMs <= nowMs)) continue;
        const reg::BanLifted lifted = store.LiftBan(row.id, by, nowMs);
        // The registry is shared, so the row may have changed since it was read. Any outcome but
        // Lifted leaves the loop and is reported as no active ban, with nothing journalled.
        if (lifted.outcome != reg::LiftOutcome::Lifted) break;
        const Ban ban = BanOfRow(*lifted.ban);
        out << "lifted ban " << ban.id << " of " << Shown(ban.profile) << " (" << Terms(ban)
            << "): " << Shown(ban.reason) << '\n';
        Journal(ports, BanEvent::Lifted, ban, err);
        return 0;
    }
    err << "refused: profile " << p.profile << " has no active ban\n";
    return 1;
}

int List(const BanCommandPorts& ports, RegistryStore& store, std::ostream& out) {
    const std::vector<reg::BanRow> rows = store.ActiveBans(ports.unixMs());
    for (const reg::BanRow& row : rows) {
        const Ban ban = BanOfRow(row);
        // Fields are separated by tabs. The key hash note is a field of its own and appears only
        // when there is one, so the reason is the sixth or the seventh field; a reader should take
        // the last.
        out << ban.id << '\t' << Shown(ban.profile) << '\t' << Terms(ban) << "\tsince "
            << IsoTimeOf(row.sinceMs) << "\tby " << Shown(ban.by) << (row.keyHash ? "\tkey hash too" : "")
            << '\t' << Shown(ban.reason) << '\n';
    }
    out << rows.size() << (rows.size() == 1 ? " active ban\n" : " active bans\n");
    return 0;
}

}  // namespace

int RunBanCommand(const std::vector<std::string>& args, const BanCommandPorts& ports, std::ostream& out,
                  std::ostream& err) {
    const Parsed p = Parse(args);
    if (p.error) {
        // The error can repeat an argument word for word, so its control characters are made
        // visible before it reaches the terminal.
        err << "error: " << ShowControls(*p.error) << " (" << kBanCommandUsage << "; " << kUnbanCommandUsage
            << "; " << kBansCommandUsage << ")\n";
        return 2;
    }
    // The ports are copied because --journal replaces the path for this call only.
    BanCommandPorts used = ports;
    if (p.journal) used.journal = *p.journal;
    // An empty login name gives "cli:unknown", so the issuer is never blank.
    const std::string by = "cli:" + (ports.user.empty() ? std::string("unknown") : ports.user);
    // Only a ban makes a registry (one may be issued before the tool's first start); the others read one
    // that is there.
    const RegistryEndParse where = ports.registryOf(p.registry);
    const std::unique_ptr<RegistryStore> store = OpenForCommand(where, p.command == "--ban", err);
    if (!store) return 1;
    try {
        // Issue puts the name into a Ban and therefore gets it in Windows-1252; Lift hands it
        // directly to the store and gets it unconverted.
        if (p.command == "--ban") return Issue(p, used, Utf8ToCp1252(by), *store, out, err);
        if (p.command == "--unban") return Lift(p, used, by, *store, out, err);
        return List(used, *store, out);
    } catch (const StoreError& e) {
        // A store fault in any of the three commands ends here with status 1 instead of leaving
        // the program as an exception.
        err << CommandFault(*where.end, e) << '\n';
        return 1;
    }
}

}  // namespace vk
