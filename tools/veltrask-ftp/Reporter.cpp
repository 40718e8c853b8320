// Output of veltrask-ftp with the password masked.
#include "Reporter.h"

#include <cstdio>

namespace vk::ftp {

std::string Reporter::Masked(std::string text) const {
    if (!secret_.empty()) {
        for (std::size_t at = text.find(secret_); at != std::string::npos; at = text.find(secret_, at + 3)) {
            text.replace(at, secret_.size(), "***");
        }
    }
    // A server's reply may hold control bytes; a message stays one plain line.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return text;
}

void Reporter::Info(const std::string& text) const {
    std::fprintf(stdout, "%s\n", Masked(text).c_str());
    std::fflush(stdout);
}

void Reporter::Error(const std::string& text) const {
    std::fprintf(stderr, "veltrask-ftp: %s\n", Masked(text).c_str());
    std::fflush(stderr);
}

}  // namespace vk::ftp
