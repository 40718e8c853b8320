// A program that saves the settings over and over, alternating two complete records, so that a test can
// kill it in the middle of a save. It prints "saved" after its first save.
#include <cstdio>

#include "settings/JsonFileStore.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    vk::JsonFileStore store(argv[1]);
    vk::Settings a;
    a.server = std::string(3000, 'a');
    a.annonce = std::string(3000, 'A');
    for (std::string_view name : vk::LoadFlagOrder())
        a.Flag(name) = true;
    vk::Settings b;
    b.server = "b";
    b.port = "4711";
    bool first = true;
    for (unsigned long i = 0;; ++i) {
        if (vk::SaveSettings(i % 2 == 0 ? a : b, store)) return 1;
        if (first) {
            std::puts("saved");
            std::fflush(stdout);
            first = false;
        }
    }
}
