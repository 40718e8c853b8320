// The bans' commands of the command line, which work while a tool runs on the same file: --ban issues one
// (timed or permanent, with its reason; with --key-hash also whoever shows that key hash, column 42 of the
// player list), --unban lifts a profile's active ban, --bans lists the active ones.
// Each prints what it did; the issuer is "cli:USER" (the operator's login name) with an admin's rights, and
// the ban's addition or lifting is written to the tool's journal by this process. The running tools on the
// same file notice the change at their next player list; on a PostgreSQL database (--registry URL, or the
// tool's [registry] url) they are notified of it at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "registry/RegistryEnd.h"

namespace vk {

constexpr const char* kBanCommandUsage =
    "--ban PROFILE (--minutes N | --permanent) --reason TEXT [--key-hash HASH] [--registry FILE] "
    "[--journal FILE]";
constexpr const char* kUnbanCommandUsage = "--unban PROFILE [--registry FILE] [--journal FILE]";
constexpr const char* kBansCommandUsage = "--bans [--registry FILE]";

struct BanCommandPorts {
    // The registry, from the command line's --registry (a file or a URL; empty when not given) and
    // deployment.ini, or why it cannot be used.
    std::function<RegistryEndParse(const std::string& flag)> registryOf;
    // The operator's login name.
    std::string user;
    // The wall clock: milliseconds since 1970, UTC.
    std::function<std::int64_t()> unixMs;
    // The tool's journal (the command line's --journal replaces it); empty: none is written.
    std::filesystem::path journal;
};

// args: the program's arguments without the program. Exit status: 0 done, 1 refused (with the reason;
// nothing stored) or the registry could not be used, 2 a wrong command line.
int RunBanCommand(const std::vector<std::string>& args, const BanCommandPorts& ports, std::ostream& out,
                  std::ostream& err);

}  // namespace vk
