#include "core/SecretInput.h"

#include <termios.h>
#include <unistd.h>

namespace vk {

std::optional<std::string> ReadInputLine(std::FILE* in) {
    std::string line;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> ReadSecretLine(std::FILE* in, std::FILE* promptOut, const std::string& prompt) {
    const int fd = fileno(in);
    termios saved{};
    if (::isatty(fd) != 1 || ::tcgetattr(fd, &saved) != 0) return ReadInputLine(in);
    // Echo off before the prompt shows: nothing typed after it is echoed.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    std::fputs(prompt.c_str(), promptOut);
    std::fflush(promptOut);
    auto line = ReadInputLine(in);
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    std::fputs("\n", promptOut);
    std::fflush(promptOut);
    return line;
}

}  // namespace vk
