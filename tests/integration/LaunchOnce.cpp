// A program that starts one program detached through the tool's Qt process launcher, from its own working
// directory, then prints "started": "vk_launch_once PROGRAM [ARGUMENT...]". A test runs it in a folder
// of its choice and reads its standard output to the end, which stands for the tool's own.
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/QtProcessLauncher.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QCoreApplication app(argc, argv);
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    vk::QtProcessLauncher().StartDetached(argv[1], arguments);
    std::puts("started");
    std::fflush(stdout);
    return 0;
}
