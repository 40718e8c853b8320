// Reading a secret (a password) that a person types or a script pipes in, for the command-line tools.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace vk {

// One line of in without its line end ("\n" or "\r\n"); nothing at the end of the input.
std::optional<std::string> ReadInputLine(std::FILE* in);

// One line of in as ReadInputLine reads it. When in is a terminal, its echo is switched off first, the prompt
// written to promptOut, and after the line the echo is restored and a line break written, so nothing typed is
// ever shown; from a file or a pipe the line is read without any prompt.
std::optional<std::string> ReadSecretLine(std::FILE* in, std::FILE* promptOut, const std::string& prompt);

}  // namespace vk
