// Measures how long a forbidden player takes to be warned: from the moment a player list holding a player
// in a forbidden tank reaches the tool to the moment the warning leaves it. The real headless tool runs
// against a minimal RCON peer in this program, on loopback; the figures are printed, not asserted. Each
// round's player is new, so the player registry opens a session for each: the measurement runs with the
// registry off, on, and on with its writer stalled (this program holding the file's write lock for 2 s at
// a time, as another program could).
// Usage: bench_scan_latency [off|on|stalled ...] (default: all three)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>

#include "core/Cp1252.h"
#include "harness/Headless.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Peer {
    int fd = -1;
    std::string received;

    // Reads until the received text holds the pattern or the time runs out.
    bool ReadUntil(const std::string& pattern, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (received.find(pattern) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return false;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    void Send(const std::string& bytes) const {
        [[maybe_unused]] auto n = ::write(fd, bytes.data(), bytes.size());
    }
};

std::string ServerInfoLine() {
    std::vector<std::string> f{"7.2",   "1",     "64",     "3",           "0",   "Sidi Power Plant",
                               "Minsk", "Bench", "EU",     "1",           "300", "250",
                               "0",     "PAC",   "1",      "300",         "240", "0",
                               "100",   "-1",    "gpm_cq", "mods/bf2142", "64",  "0",
                               "1",     "1",     "32",     "32",          "0",   "0"};
    std::string line;
    for (std::size_t i = 0; i < f.size(); ++i)
        line += (i ? "\t" : "") + f[i];
    return line;
}

std::string TankRow(int id) {
    std::string row = std::to_string(id) + "\tPlayer" + std::to_string(id);
    for (int column = 2; column < 46; ++column) {
        row += "\t";
        row += column == 38 ? "as_tank" : (column == 16 ? "0" : std::to_string(column * 7 + id));
    }
    return row;
}

}  // namespace

int Measure(const std::string& mode) {
    using namespace std::chrono_literals;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);

    vk::test::TempFolder folder("bench-scan");
    vk::itest::WebService web(folder, {"--ping-status", "404"});
    vk::itest::HeadlessTool tool(folder,
                                 vk::itest::AutoConnectSettings(
                                     port, "secret", {{"conquest", 1}, {"tank", 1}, {"annonce", "No tanks"}}),
                                 web.Site(), mode == "off" ? "[registry]\nenabled=0\n" : "");
    // The stall: the registry's write lock taken from here for 2 s at a time, until the rounds are over.
    std::atomic<bool> stalling{mode == "stalled"};
    std::thread staller([&] {
        if (!stalling) return;
        sqlite3* db = nullptr;
        const auto file = folder.Path() / "state/Veltrask/registry.sqlite";
        while (stalling && !std::filesystem::exists(file))
            std::this_thread::sleep_for(10ms);
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return;
        sqlite3_busy_timeout(db, 10000);
        while (stalling) {
            if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
                for (int i = 0; i < 200 && stalling; ++i)
                    std::this_thread::sleep_for(10ms);
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            }
            std::this_thread::sleep_for(20ms);
        }
        sqlite3_close(db);
    });
    struct Joiner {
        std::atomic<bool>& flag;
        std::thread& thread;
        ~Joiner() {
            flag = false;
            thread.join();
        }
    } joiner{stalling, staller};
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 15000) <= 0) {
        std::fprintf(stderr, "the tool did not connect\n");
        return 1;
    }
    Peer peer{::accept(listener, nullptr, nullptr), {}};
    const int one = 1;
    ::setsockopt(peer.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    peer.Send("### Battlefield 2142 ModManager Rcon v8.5.\n### Digest seed: AbCdEfGhIjKlMnOp\n\n");
    if (!peer.ReadUntil("setadminname Veltrask\n", 5s)) return 1;
    peer.Send(
        "Authentication successful, rcon ready.\n\x04"
        "Admin name set to Veltrask\n\x04");
    // The first poll's server information sets the game mode. The tool reads it at its reply check, once a
    // second; the next poll comes two seconds after the first, so by then the mode is known.
    if (!peer.ReadUntil("bf2cc pl\n", 5s)) return 1;
    peer.Send(ServerInfoLine() + "\n\x04");
    peer.received.clear();
    if (!peer.ReadUntil("bf2cc pl\n", 5s)) return 1;
    peer.received.clear();

    constexpr int kRounds = 300;
    std::vector<double> latencies;
    for (int i = 0; i < kRounds; ++i) {
        const int id = 100 + i;
        const std::string warning = "sendplayerchat " + std::to_string(id) + " ";
        const auto start = Clock::now();
        // The server information heads the chunk, so the row is never line 0 after a poll's clear. Each
        // is a reply of its own (the rows wait until the list that follows the server information is
        // whole), and a line end follows the information's 0x04: a row that follows a 0x04 on the same
        // line starts with that byte, and an id that does not begin with a digit is never acted on.
        peer.Send(ServerInfoLine() + "\n\x04\n" + TankRow(id) + "\r\x04");
        if (!peer.ReadUntil(warning, 2s)) {
            std::fprintf(stderr, "no warning for player %d; the tool sent: %s\n", id,
                         vk::ShowControls(peer.received).c_str());
            continue;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        peer.received.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(7 + i % 11));  // spread over the scan period
    }
    stalling = false;
    tool.Stop();
    ::close(peer.fd);
    ::close(listener);
    if (latencies.empty()) return 1;
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * (latencies.size() - 1))]; };
    std::printf(
        "registry %s: player list to warning, %zu rounds: median %.2f ms, p90 %.2f ms, p99 %.2f ms, max "
        "%.2f ms\n",
        mode.c_str(), latencies.size(), at(0.5), at(0.9), at(0.99), latencies.back());
    std::fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    std::vector<std::string> modes(argv + 1, argv + argc);
    if (modes.empty()) modes = {"off", "on", "stalled"};
    int status = 0;
    for (const std::string& mode : modes)
        status |= Measure(mode);
    return status;
}
