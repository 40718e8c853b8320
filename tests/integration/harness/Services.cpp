/*
 * Starts the two helper servers as child processes and gives tests their ports and logs. Each
 * constructor builds a command line, starts the process and then takes the port from its output,
 * so a finished object has a port to connect to. No log content is kept in memory: each query
 * reads the file afresh. Probe uses both sides, opening a socket to the simulator and then finding
 * that same connection in the log.
 */
#include "harness/Services.h"

#include <signal.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vk::itest {
namespace {

// A file that cannot be opened gives an empty string, so a log the server has not created yet
// reads as an empty one.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The port from the first output line, or an exception naming the program.
int RequirePort(ChildProcess& process, const std::string& program) {
    const int port = ReadListeningPort(process);
    // Zero is refused too: a server started with port 0 has to report the real port it got.
    if (port <= 0) throw std::runtime_error(program + " did not report its port");
    return port;
}

}  // namespace

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A closing line end adds no empty line, but blank lines in between are kept: "a\n\nb\n" gives
    // "a", "" and "b".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

Simulator::Simulator(const test::TempFolder& folder, const nlohmann::json& scenario, int port) {
    // Shared by all simulators of the test program, so that two in one folder use sim1 and sim2
    // and do not overwrite each other's files.
    static int counter = 0;
    const std::string tag = "sim" + std::to_string(++counter);
    // The scenario must be on disk before the process starts, because the command line only names
    // the file.
    folder.Write(tag + ".json", scenario.dump());
    log_ = folder.Path() / (tag + ".log");
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {VELTRASK_SIM_PATH, "--port", std::to_string(port), "--scenario",
         (folder.Path() / (tag + ".json")).string(), "--log", log_.string(), "--host", "127.0.0.1"},
        {},
        folder.Path()});
    port_ = RequirePort(*process_, "veltrask-sim");
}

std::string Simulator::Log() const {
    return ReadAll(log_);
}

bool Simulator::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
    // Text already in the log before the call counts as well.
    return WaitUntil([&] { return Log().find(text) != std::string::npos; }, timeout);
}

int Simulator::CountInLog(const std::string& text) const {
    const std::string log = Log();
    int n = 0;
    // The search goes on behind each match, so overlapping ones count once: "aa" stands twice in
    // "aaaa". The text must not be empty, or the search would not advance.
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++n;
    return n;
}

int Simulator::Probe() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // After the connect, getsockname overwrites address with this end of the connection, whose
    // port is the one the simulator sees as its peer.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    // The closing comma keeps port 4000 from matching a line about port 40001.
    const std::string mark = "] connected from 127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + ",";
    // The socket stays open during the wait and is closed whether or not the line came.
    const bool logged = WaitForLog(mark);
    ::close(fd);
    if (!logged) return -1;
    for (const std::string& line : LogLines()) {
        // For "[3] connected from ..." atoi starts behind the bracket and stops at the "]", giving
        // 3.
        if (line.rfind('[', 0) == 0 && line.find(mark) != std::string::npos)
            return std::atoi(line.c_str() + 1);
    }
    return -1;
}

int Simulator::Stop(int signal) {
    return process_->Stop(signal);
}

void Simulator::Signal(int signal) const {
    ::kill(process_->Pid(), signal);
}

WebService::WebService(const test::TempFolder& folder, const std::vector<std::string>& extraArgs) {
    static int counter = 0;
    log_ = folder.Path() / ("web" + std::to_string(++counter) + ".log");
    std::vector<std::string> args{"--port", "0", "--log", log_.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    process_ = StartWebProgram(args, folder.Path(), {});
    port_ = RequirePort(*process_, "veltrask-web");
}

std::string WebService::Log() const {
    return ReadAll(log_);
}

int WebService::Stop(int signal) {
    return process_->Stop(signal);
}

// Does not ask for the port, so a start that ends early does not throw for want of one; the
// WebService constructor adds that step itself.
std::unique_ptr<ChildProcess> StartWebProgram(const std::vector<std::string>& args,
                                              const std::filesystem::path& workDir,
                                              const std::filesystem::path& stderrFile) {
    std::vector<std::string> command{VELTRASK_WEB_PATH};
    command.insert(command.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(ChildProcess::Options{command, {}, workDir, stderrFile});
}

}  // namespace vk::itest
