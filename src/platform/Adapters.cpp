/*
 * Ties the process to its surroundings: it places the adapters' files in the configuration folder,
 * turns signals into event loop work, and finds the language folder. A signal travels as one byte
 * through a socket pair, so the real work runs in the loop and not in the handler.
 */
#include "platform/Adapters.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <csignal>

#include "core/AtomicFile.h"
#include "localisation/Language.h"

namespace vk {
namespace {

// Global because a signal handler gets no context: the handler writes end 1, the notifier reads
// end 0.
int signalPipe[2] = {-1, -1};

void OnSignal(int number) {
    const char byte = number == SIGHUP ? 'h' : 'q';
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

Adapters::Adapters(const std::filesystem::path& configFolder)
    : store(configFolder / "Fenmark.json"),
      profile(configFolder / "Moorwatch.ini"),
      deploymentFile(configFolder / "deployment.ini") {}

void EndOnSignals(QCoreApplication& app, std::function<void()> hangup) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    // Asked before the lambda below moves hangup away, which leaves it unfit to test.
    const bool reloads = static_cast<bool>(hangup);
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, hangup = std::move(hangup)] {
        char byte = 0;
        if (::read(signalPipe[0], &byte, 1) != 1) return;
        if (byte == 'h' && hangup) {
            hangup();
        } else {
            app.quit();
        }
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by a signal are resumed instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    if (reloads) sigaction(SIGHUP, &action, nullptr);
}

std::filesystem::path LanguageFolder() {
    const std::filesystem::path programDir =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    // With an error code, an unreadable working directory gives an empty path rather than an
    // exception.
    std::error_code ec;
    return ChooseLanguageFolder(
        std::filesystem::current_path(ec),
        {(programDir / VELTRASK_INSTALLED_LANG).lexically_normal(), VELTRASK_PREFIX_LANG});
}

}  // namespace vk
