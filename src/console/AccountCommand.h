// The account options of veltrask-headless: --console-user NAME --role viewer|moderator|admin adds an
// account or changes its role and password (asked twice on the terminal, or one line of standard input),
// --console-user NAME --remove removes one, --console-user NAME --reset-2fa clears its second factor (the
// way back from a lost phone). Setting the password of an existing account, a reset and a removal end the
// account's sessions at their next request. Every change is made under the account file's lock.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "console/Accounts.h"

namespace vk {

// The command's synopsis, as its errors show it.
constexpr const char* kAccountCommandUsage =
    "--console-user NAME --role viewer|moderator|admin, --console-user NAME --remove, or --console-user NAME "
    "--reset-2fa";

// Runs it on the file; messages go to out, errors to err. Returns the exit status: 0 done, 1 failed, 2 a
// wrong command line.
int RunAccountCommand(int argc, char** argv, const AccountFile& file, std::FILE* in, std::FILE* out,
                      std::FILE* err);

}  // namespace vk
