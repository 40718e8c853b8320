// Where a registry is, as the command line names one: an SQLite file or a PostgreSQL database. The copy
// between engines reads one and writes the other; the registry's one-shot commands open one as a store.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "pgclient/PgConfig.h"
#include "registry/RegistryStore.h"

namespace vk {

struct RegistryEnd {
    std::filesystem::path file;                  // an SQLite file, when postgres is not set
    std::optional<pg::ConnectionSpec> postgres;  // a PostgreSQL database
    // The file's path, or the database as reports name it (never a password).
    std::string Describe() const;
};

struct RegistryEndParse {
    std::optional<RegistryEnd> end;
    std::string fault;
};

// Whether the text names a database (postgresql:// or postgres://) rather than a file.
bool IsRegistryUrl(std::string_view text);

// A postgresql:// (or postgres://) URL under the rules of [registry] url, the password from the password
// given (a password file's, read by the caller) or libpq's PGPASSFILE; anything else is a file path.
RegistryEndParse ParseRegistryEnd(std::string_view text, const std::optional<std::string>& password);

// The registry's store, its schema brought up to this program's as the tool does when it opens it. Throws
// StoreError when it cannot be used; a database that cannot be reached within the time-out is such a fault
// here, with the reason (naming the database, never a password).
std::unique_ptr<RegistryStore> OpenRegistry(const RegistryEnd& end, int connectTimeoutMs = 5000);

// For a one-shot command: the store of the registry `where` names, or nothing once err is told why (the
// fault, a file that is not there when the command only reads, a store that cannot be used).
std::unique_ptr<RegistryStore> OpenForCommand(const RegistryEndParse& where, bool makes, std::ostream& err);
// The line a one-shot command prints for a fault of the registry's store.
std::string CommandFault(const RegistryEnd& end, const StoreError& error);

}  // namespace vk
