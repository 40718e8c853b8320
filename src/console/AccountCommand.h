// The account options of veltrask-headless: --console-user NAME --role viewer|moderator|admin adds an
// account or changes its role and password (asked twice on the terminal, or one line of standard input),
// --console-user NAME --remove removes one. Sessions of a removed account end at its next request.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "console/Accounts.h"

namespace vk {

// The command's synopsis, as its errors show it.
constexpr const char* kAccountCommandUsage =
    "--console-user NAME --role viewer|moderator|admin, or --console-user NAME --remove";

// Runs it on the file; messages go to out, errors to err. Returns the exit status: 0 done, 1 failed, 2 a
// wrong command line.
int RunAccountCommand(int argc, char** argv, const AccountFile& file, std::FILE* in, std::FILE* out,
                      std::FILE* err);

}  // namespace vk
