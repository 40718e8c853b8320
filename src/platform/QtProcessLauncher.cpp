#include "platform/QtProcessLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <optional>

extern char** environ;

namespace vk {
namespace {

// The exit code of a process that has ended, or nothing while it runs.
std::optional<int> Reap(pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0) return std::nullopt;
    if (r < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void QtProcessLauncher::StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                                      ExitHandler onExit) {
    std::vector<std::string> argvStrings;
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's output must not mix with the tool's own (the headless front end speaks on standard
    // output); its error output stays where the tool's goes.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // posix_spawnp looks a bare name up on the PATH, as a shell would; a path is taken as it stands.
    const int failed = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);

    if (failed != 0) {
        if (onExit) QTimer::singleShot(0, this, [onExit] { onExit(-1); });
        return;
    }
    // Reported once, on the event loop; the process is reaped either way, so none is left a zombie.
    auto report = std::make_shared<ExitHandler>(std::move(onExit));
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
        auto* notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [notifier, pidfd, pid, report] {
            const auto code = Reap(pid);
            if (!code) return;
            notifier->setEnabled(false);
            notifier->deleteLater();
            ::close(pidfd);
            if (*report) (*report)(*code);
        });
        return;
    }
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [poll, pid, report] {
        const auto code = Reap(pid);
        if (!code) return;
        poll->stop();
        poll->deleteLater();
        if (*report) (*report)(*code);
    });
    poll->start(1000);
}

std::string FtpHelperPath() {
    return QFile::encodeName(QCoreApplication::applicationDirPath() + "/veltrask-ftp").toStdString();
}

}  // namespace vk
