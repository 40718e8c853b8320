// veltrask-sim: a stand-in BF2142 game server for tests and for trying the tool without a real server. It
// answers RCON requests from a scenario file and logs every request line it receives.
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SimServer.h"
#include "core/Errors.h"

namespace {

// Reads the options, loads the scenario and runs the server on Qt's event loop until SIGINT or
// SIGTERM arrives. The signal handler only writes a byte into this socket pair; a notifier on the
// other end reads it and quits the loop, so the shutdown runs as ordinary code after exec returns.
// Bad options, a bad scenario, log file or host address end the program with 2, a failed socket
// pair or listen with 1.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    // Only async-signal-safe calls are allowed in a handler; write is one, while Qt and stdio
    // calls are not. A failed write is ignored, as the handler has no way to report it.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void Usage(std::FILE* out) {
    std::fputs(
        "usage: veltrask-sim --scenario FILE [--port N] [--log FILE] [--host ADDRESS]\n"
        "  --scenario FILE  the JSON scenario the server plays\n"
        "  --port N         TCP port, 4711 by default; 0 picks a free one\n"
        "  --log FILE       log to FILE instead of standard output\n"
        "  --host ADDRESS   address to listen on, 127.0.0.1 by default\n"
        "The first line on standard output is \"listening on PORT\".\n",
        out);
}

struct Options {
    std::string scenario;
    std::string log;
    std::string host = "127.0.0.1";
    // Wide enough to hold what strtol returns until the range check has been made.
    long port = 4711;
};

// Prints the fault itself and returns false; main adds the usage text. When an option is repeated
// the last value wins, and --help exits on the spot.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            std::exit(0);
        }
        // Comes before the name is looked at, so an unknown option in last place is also reported
        // as needing a value.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "veltrask-sim: %s needs a value\n", arg.c_str());
            return false;
        }
        // The next word is taken whatever it looks like: in "--log --port" the file name is
        // "--port".
        const std::string value = argv[++i];
        if (arg == "--scenario") {
            options.scenario = value;
        } else if (arg == "--log") {
            options.log = value;
        } else if (arg == "--host") {
            options.host = value;
        } else if (arg == "--port") {
            char* end = nullptr;
            options.port = std::strtol(value.c_str(), &end, 10);
            // "80x" stops at the x and is refused. An empty value leaves `end` on the terminator,
            // hence its own test, and a number too large for long comes back as the largest or
            // smallest long, outside the range.
            if (value.empty() || *end != '\0' || options.port < 0 || options.port > 65535) {
                std::fprintf(stderr, "veltrask-sim: bad port '%s'\n", value.c_str());
                return false;
            }
        } else {
            std::fprintf(stderr, "veltrask-sim: unknown option %s\n", arg.c_str());
            return false;
        }
    }
    if (options.scenario.empty()) {
        std::fputs("veltrask-sim: --scenario is required\n", stderr);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage(stderr);
        return 2;
    }

    vk::sim::Scenario scenario;
    try {
        scenario = vk::sim::LoadScenario(options.scenario);
    } catch (const vk::Failure& e) {
        std::fprintf(stderr, "veltrask-sim: %s\n", e.what());
        return 2;
    }

    std::FILE* logFile = stdout;
    if (!options.log.empty()) {
        // Empties an existing file. As the scenario is loaded first, a fault there leaves the old
        // log untouched.
        logFile = std::fopen(options.log.c_str(), "w");
        if (!logFile) {
            std::fprintf(stderr, "veltrask-sim: cannot write log file %s\n", options.log.c_str());
            return 2;
        }
    }

    QCoreApplication app(argc, argv);
    // The pair has to exist before the handlers are installed, or an early signal would write to
    // descriptor -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("veltrask-sim: socketpair");
        return 1;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        // Takes the byte out so that the notifier does not fire again for it; its value does not
        // matter.
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Without this, writing to a connection the client has already closed could end the whole
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    // Declared before the server so that it is destroyed after it.
    vk::sim::Log log(logFile);
    vk::sim::SimServer server(std::move(scenario), log);
    // Takes numeric addresses only; a host name is not looked up and gives a null address.
    const QHostAddress host(QString::fromStdString(options.host));
    if (host.isNull()) {
        std::fprintf(stderr, "veltrask-sim: bad host address '%s'\n", options.host.c_str());
        return 2;
    }
    if (!server.Listen(host, static_cast<quint16>(options.port))) {
        std::fprintf(stderr, "veltrask-sim: cannot listen on %s:%ld: %s\n", options.host.c_str(),
                     options.port, server.ErrorText().toStdString().c_str());
        return 1;
    }
    // Asks the server for the port, since with --port 0 the number is known only after listening.
    // The flush lets a program reading through a pipe see the line at once and connect.
    std::printf("listening on %u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    log.Line("[*] listening on " + options.host + ":" + std::to_string(server.Port()) + ", scenario " +
             options.scenario);

    const int code = app.exec();
    // Has to run before the log file is closed, as it logs each connection it ends. The
    // destructor's own Stop then finds none left and writes nothing.
    server.Stop();
    log.Line("[*] stopped");
    if (logFile != stdout) std::fclose(logFile);
    return code;
}
