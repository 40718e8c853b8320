/*
 * Turns the text of a command line into a registry's place, then opens the store there.
 * ParseRegistryEnd gives either an end or a fault, and OpenForCommand takes that result as it
 * stands, so its caller need not test it first. OpenRegistry tells its failures as StoreError;
 * OpenForCommand turns those into one line on err and a null store.
 */
#include "registry/RegistryEnd.h"

#include "core/Cp1252.h"
#include "registry/SqliteRegistryStore.h"
#include "registry/pg/PgRegistryStore.h"

namespace vk {

std::string RegistryEnd::Describe() const {
    return postgres ? "PostgreSQL " + postgres->target.Describe() : file.string();
}

bool IsRegistryUrl(std::string_view text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

RegistryEndParse ParseRegistryEnd(std::string_view text, const std::optional<std::string>& password) {
    RegistryEndParse parse;
    if (IsRegistryUrl(text)) {
        pg::UrlCheck check = pg::CheckUrl(text);
        if (!check.spec) {
            parse.fault = check.fault;
            return parse;
        }
        // This replaces whatever password the spec held, even when none is given, and must come
        // before the spec is moved.
        check.spec->password = password;
        parse.end = RegistryEnd{{}, std::move(check.spec)};
        return parse;
    }
    if (text.empty()) {
        parse.fault = "an empty file name";
        return parse;
    }
    parse.end = RegistryEnd{std::filesystem::path(text), std::nullopt};
    return parse;
}

std::unique_ptr<RegistryStore> OpenRegistry(const RegistryEnd& end, int connectTimeoutMs) {
    if (!end.postgres) return std::make_unique<SqliteRegistryStore>(end.file);
    // The store takes a database it cannot reach for one that is away for now; a one-shot user has no
    // later to wait for.
    std::optional<std::string> away;
    PgRegistryStore::Options options;
    options.connectTimeoutMs = connectTimeoutMs;
    options.report = [&away](const std::string& line) { away = line; };
    auto store = std::make_unique<PgRegistryStore>(*end.postgres, options);
    // The throw destroys the store just made; the fault is marked transient, since the database
    // may answer later.
    if (away) throw StoreError(*away, true);
    return store;
}

std::unique_ptr<RegistryStore> OpenForCommand(const RegistryEndParse& where, bool makes, std::ostream& err) {
    if (!where.end) {
        err << "error: " << ShowControls(where.fault) << '\n';
        return nullptr;
    }
    const RegistryEnd& end = *where.end;
    if (!end.postgres && !makes && !std::filesystem::exists(end.file)) {
        err << "no registry at " << ShowControls(end.file.string()) << '\n';
        return nullptr;
    }
    try {
        return OpenRegistry(end);
    } catch (const StoreError& e) {
        err << CommandFault(end, e) << '\n';
        return nullptr;
    }
}

// With a file r.db the line reads "registry r.db: " and then the reason.
std::string CommandFault(const RegistryEnd& end, const StoreError& error) {
    // A database's fault names it already.
    return (end.postgres ? std::string() : "registry " + ShowControls(end.file.string()) + ": ") +
           error.what();
}

}  // namespace vk
