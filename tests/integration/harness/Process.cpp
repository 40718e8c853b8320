/*
 * Starts a program with fork and exec and reads its standard output through a non-blocking pipe.
 * Bytes leave the pipe only in ReadLine, which gathers them in pending_ and records each whole
 * line in lines_; WaitForLine and ReadToEnd loop over it under one overall deadline. Wait collects
 * the exit status and sets ended_, after which Stop and Wait return -1 without using the pid
 * again. Free functions for polling a condition and for finding ports complete the harness.
 */
#include "harness/Process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vk::itest {

using Clock = std::chrono::steady_clock;

namespace {

// The pointers lead into the given strings, which must therefore outlive the result and stay
// unchanged; that is why the constructor keeps the environment in a variable of its own.
std::vector<char*> NullTerminated(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& t : texts)
        pointers.push_back(const_cast<char*>(t.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// The test's environment with the given variables added or replaced, as NAME=VALUE entries.
std::vector<std::string> Environment(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name is the part before '=', so "HOME=/x" is dropped when changes has HOME. The new
        // value is added below, and the child never sees both.
        if (changes.count(entry.substr(0, entry.find('='))) == 0) entries.push_back(entry);
    }
    for (const auto& [key, value] : changes)
        entries.push_back(key + "=" + value);
    return entries;
}

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
    // Everything the child needs is made before the fork: the test process may run threads (Qt does), so
    // between fork and exec the child makes only calls that are safe there (no allocation).
    const std::vector<char*> argv = NullTerminated(options.args);
    const std::vector<std::string> environment = Environment(options.env);
    const std::vector<char*> envp = NullTerminated(environment);
    const char* const workDir = options.workDir.empty() ? nullptr : options.workDir.c_str();
    const char* const errFile = options.stderrFile.empty() ? nullptr : options.stderrFile.c_str();
    const char* const inFile = options.stdinFile.empty() ? nullptr : options.stdinFile.c_str();
    int fds[2];
    // Close-on-exec: no other program started meanwhile keeps this output open.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // dup2 leaves the copy without close-on-exec, so standard output survives the exec while
        // both original pipe ends close. 126 marks a failed preparation, 127 a failed exec.
        if (::dup2(fds[1], STDOUT_FILENO) < 0) ::_exit(126);
        if (errFile != nullptr) {
            const int err = ::open(errFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(126);
        }
        if (inFile != nullptr) {
            const int in = ::open(inFile, O_RDONLY | O_CLOEXEC);
            if (in < 0 || ::dup2(in, STDIN_FILENO) < 0) ::_exit(126);
        }
        // The folder changes after the files are opened, so relative stderr and stdin paths count
        // from the test's folder, but a relative program path counts from the new one.
        if (workDir != nullptr && ::chdir(workDir) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's write end had to be closed first: read reports the end of the output only when
    // no writer is left.
    out_ = fds[0];
    ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    // Ends and reaps a child that is still running, so that none outlives its object.
    if (!ended_ && pid_ > 0) Stop(SIGKILL);
    if (out_ >= 0) ::close(out_);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered text is looked at before the clock, so a line already received is returned even
        // when the timeout is zero.
        const auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            lines_.push_back(line);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || out_ < 0 || outputEnded_) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        // A time-out or an interrupted poll goes round again, and the deadline check above decides
        // whether to give up.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n > 0) {
            pending_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            // Text after the last newline stays in pending_ and is not returned as a line.
            outputEnded_ = true;
            return std::nullopt;
        }
    }
}

std::optional<std::string> ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                                                     std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto line = ReadLine(left);
        if (!line) return std::nullopt;
        // Lines passed over are not lost: ReadLine has put them in lines_.
        if (match(*line)) return line;
    }
}

bool ChildProcess::ReadToEnd(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!outputEnded_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        // The result can be ignored, since the line is recorded and outputEnded_ tells when to
        // stop.
        ReadLine(left);
    }
    return true;
}

int ChildProcess::Stop(int signal, std::chrono::milliseconds timeout) {
    // Once the child is reaped the system may give its pid to another process, so no signal may be
    // sent.
    if (ended_) return -1;
    ::kill(pid_, signal);
    return Wait(timeout);
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (ended_) return -1;
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    while (Clock::now() < deadline) {
        // WNOHANG keeps waitpid from blocking, so the deadline is checked about every 10 ms.
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            ended_ = true;
            // Exit code 3 gives 3; an end by SIGTERM, signal 15, gives 128 + 15 = 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    // The child was killed and reaped just above, so no zombie remains, but the caller still gets
    // -1 for the missed deadline.
    ended_ = true;
    return -1;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Asked once more after the deadline, so the condition is checked at least once even with a
    // zero timeout.
    return condition();
}

int ReadListeningPort(ChildProcess& process) {
    const auto line = process.WaitForLine(
        [](const std::string& l) { return l.rfind("listening on ", 0) == 0; }, std::chrono::seconds(10));
    if (!line) return -1;
    // "listening on " has 13 characters, so "listening on 2121" gives 2121; atoi gives 0 when no
    // digits follow.
    return std::atoi(line->substr(13).c_str());
}

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    // The port in address is still zero, so bind picks a free one and getsockname tells which; if
    // either call fails the result stays -1.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace vk::itest
