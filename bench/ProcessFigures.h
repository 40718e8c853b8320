// What the kernel knows of a running process: CPU time used, context switches (each one a wake-up of a
// thread that slept, or a thread put off the processor) and resident memory, read from /proc.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace vk::bench {

// User plus system CPU time of the process so far, in milliseconds (clock ticks: 10 ms steps).
inline double CpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold blanks) start behind the last ')'.
    std::istringstream rest(content.substr(content.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One thread's (or a sum of threads') figures: time on a processor in nanoseconds (the scheduler's own
// count, /proc/.../schedstat, exact to the nanosecond) and context switches: voluntary ones (the thread
// waited for something: one per sleep of its event loop) and involuntary ones (the kernel took the
// processor from it, which other load on the machine makes more frequent).
struct ThreadFigures {
    unsigned long long runNs = 0;
    unsigned long long voluntary = 0;
    unsigned long long involuntary = 0;

    ThreadFigures& operator+=(const ThreadFigures& o) {
        runNs += o.runNs;
        voluntary += o.voluntary;
        involuntary += o.involuntary;
        return *this;
    }
    ThreadFigures operator-(const ThreadFigures& o) const {
        return {runNs - o.runNs, voluntary - o.voluntary, involuntary - o.involuntary};
    }
};

// The figures of one thread, from /proc/PID/task/TID.
inline ThreadFigures FiguresOf(const std::filesystem::path& taskDir) {
    ThreadFigures f;
    std::ifstream schedstat(taskDir / "schedstat");
    schedstat >> f.runNs;
    std::ifstream status(taskDir / "status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) f.voluntary = std::stoull(line.substr(24));
        if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) f.involuntary = std::stoull(line.substr(27));
    }
    return f;
}

// The main thread's figures.
inline ThreadFigures MainThreadFigures(pid_t pid) {
    const std::string id = std::to_string(pid);
    return FiguresOf(std::filesystem::path("/proc") / id / "task" / id);
}

// The figures of every thread the process has now, by thread id.
using ThreadTable = std::map<std::string, ThreadFigures>;
inline ThreadTable Threads(pid_t pid) {
    ThreadTable threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(
             std::filesystem::path("/proc") / std::to_string(pid) / "task", error))
        threads[task.path().filename().string()] = FiguresOf(task.path());
    return threads;
}

// What the threads did between two readings: each thread's growth, a thread started in between counted
// whole. A thread that ended in between takes its figures with it (a worker pool lets an idle thread go:
// what it did in the span is lost, never subtracted from the others).
inline ThreadFigures Growth(const ThreadTable& before, const ThreadTable& after) {
    ThreadFigures sum;
    for (const auto& [id, now] : after) {
        const auto then = before.find(id);
        sum += then == before.end() ? now : now - then->second;
    }
    return sum;
}

// Resident set size in kilobytes.
inline long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg writes them.
inline std::string LoadAverages() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace vk::bench
