// How long a wrong remote password takes to be refused, by where it first differs from the right one:
// with the plain comparison the time grows with the matching start (a peer could find the password byte
// by byte), with ConstantTimeEquals it does not. Prints nanoseconds per comparison; nothing is asserted.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/Text.h"

namespace {

volatile bool sink = false;

template <typename Compare>
double NanosPerCompare(Compare compare, std::string_view given, std::string_view expected) {
    constexpr int kRounds = 200000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i)
        sink = compare(given, expected);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
           kRounds;
}

}  // namespace

int main() {
    // A long password makes the difference visible above the cost of the call.
    const std::string password(4096, 'p');
    const auto plain = [](std::string_view a, std::string_view b) { return a == b; };
    const auto constant = [](std::string_view a, std::string_view b) { return vk::ConstantTimeEquals(a, b); };
    std::printf("password of %zu bytes; ns per comparison\n", password.size());
    std::printf("%-24s %12s %20s\n", "first difference at", "operator==", "ConstantTimeEquals");
    for (const std::size_t at :
         {std::size_t{0}, password.size() / 4, password.size() / 2, password.size() - 1}) {
        std::string wrong = password;
        wrong[at] = 'q';
        std::printf("%-24zu %12.1f %20.1f\n", at, NanosPerCompare(plain, wrong, password),
                    NanosPerCompare(constant, wrong, password));
    }
    std::printf("%-24s %12.1f %20.1f\n", "(none: the password)", NanosPerCompare(plain, password, password),
                NanosPerCompare(constant, password, password));
    return 0;
}
