// The FTP helper veltrask-ftp against a real FTP server on loopback (pyftpdlib, started by
// harness/ftp_server.py): byte-exact uploads in binary, the script deleted only after success, wrong
// passwords, missing files, closed and silent servers, TLS offered with a trusted or an untrusted
// certificate, and the password in no output and no argument list.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness/FtpServer.h"
#include "harness/Process.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using itest::ChildProcess;
using test::TempFolder;
using Clock = std::chrono::steady_clock;

// The login name doubles as text to look for: the wrong password test expects it in the helper's
// error, so only the password is treated as secret.
constexpr char kUser[] = "stats";
// UTF-8, with a space: the script's line is taken whole.
constexpr char kPassword[] = "Pw-\xc3\xa9t\xc3\xa9 9xQ!s3cr3t";
// Both names match the pattern stats-*.txt that Script() writes by default, so one put command has
// to send two files.
constexpr char kStatsA[] = "stats-0123456789abcdef0123456789abcdef.txt";
constexpr char kStatsB[] = "stats-d41d8cd98f00b204e9800998ecf8427e.txt";

// Every byte value, CR LF pairs among them, and a stats line with Windows-1252 letters.
std::string AllBytes() {
    // The result is 279 bytes: 256 from the loop and 23 from the tail. A transfer that rewrote
    // line ends, stopped at the NUL or recoded letters would change the content, so comparing the
    // strings shows it.
    std::string bytes;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes + "\r\n1\tJ\xf6rg \xe9lite\t42\r\n\r\n\x80\xff";
}

std::string Script(int port, const std::string& password = kPassword,
                   const std::string& pattern = "stats-*.txt") {
    return "open 127.0.0.1 " + std::to_string(port) + "\r\n" + kUser + "\r\n" + password + "\r\nput " +
           pattern + "\r\nquit\r\n";
}

// Returns a set because directory iteration has no defined order. Subfolders are not entered, but
// their names would be listed, so comparing with an exact set also catches stray folders.
std::set<std::string> FileNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Returns an empty string when the file cannot be opened. RunHelper relies on that for /proc
// entries that may be gone, and tests comparing with known content fail on a missing file.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A server that takes connections (the kernel completes them) but never says a word.
class SilentServer {
  public:
    // Checks use EXPECT because the ASSERT macros return from the function, which a constructor
    // does not allow.
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero from the braces, which makes bind pick a free one.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Nothing ever calls accept. A client's connect still succeeds through the listen queue,
        // so what it waits for in vain is the server's greeting.
        EXPECT_EQ(::listen(fd_, 8), 0);
        // The chosen port is known only after bind, so it is read back here and converted from
        // network byte order.
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    // The object owns the descriptor; a copy would close the same number a second time.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// The FTP server of every test here: one account, kUser with kPassword unless a test says otherwise.
class FtpServer : public itest::FtpServer {
  public:
    // Tests fill this by position, as in Options{kPassword, true}, so the order of the fields
    // matters.
    struct Options {
        std::string password = kPassword;
        bool tls = false;
    };
    // A separate constructor rather than a default argument: the default values inside Options
    // cannot be used in a default argument until the enclosing class is complete.
    FtpServer() : FtpServer(Options{}) {}
    explicit FtpServer(const Options& options) : itest::FtpServer(kUser, options.password, options.tls) {}
};

struct HelperRun {
    // Stays -1 until the helper has been waited for, so an unfinished run cannot look like
    // success.
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
    // Measured from just before the start, so it includes launching the process and the wait for
    // its command line.
    Clock::duration took{};
    std::string commandLine;  // as /proc showed it while the helper ran
};

// Runs "veltrask-ftp ftp.txt" in the folder and waits (bounded) for its end.
HelperRun RunHelper(const std::filesystem::path& workDir,
                    const std::map<std::string, std::string>& env = {}) {
    // The error log lives in a folder of its own, so tests can compare the working folder's exact
    // content. Declared before the helper, it is also removed after the helper object is
    // destroyed.
    TempFolder logs("ftp-logs");
    HelperRun run;
    const auto start = Clock::now();
    ChildProcess helper(
        ChildProcess::Options{{VELTRASK_FTP_PATH, "ftp.txt"}, env, workDir, logs.Path() / "stderr.txt"});
    // Until the exec, /proc shows the test's own command line; once the helper has ended, none.
    const std::string proc = "/proc/" + std::to_string(helper.Pid());
    // Keeps the last value read by the wait below. It ends up empty if the helper finished before
    // its command line could be seen.
    std::string cmdline;
    itest::WaitUntil(
        [&] {
            cmdline = ReadFile(proc + "/cmdline");
            const std::string stat = ReadFile(proc + "/stat");
            // The state letter follows the program name in parentheses, as in "1234 (veltrask-ftp)
            // Z 1". Z marks a process that has ended but was not yet waited for, so polling stops
            // early for a very short run.
            const bool ended = stat.find(") Z ") != std::string::npos;
            return cmdline.rfind(VELTRASK_FTP_PATH, 0) == 0 || ended;
        },
        5s);
    // The kernel separates arguments with NUL bytes. As spaces they give one readable line for
    // searching and for failure messages.
    for (char& c : cmdline)
        if (c == '\0') c = ' ';
    run.commandLine = cmdline;
    // One deadline covers both reading and waiting, so a slow output phase leaves less time for
    // the exit instead of adding another 60 seconds.
    const auto deadline = start + 60s;
    while (auto line = helper.ReadLine(
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())))
        run.out += *line + "\n";
    // Output is drained first, so the helper cannot block on a full pipe. The floor of 1 ms keeps
    // the timeout positive when the deadline has already passed.
    run.exitCode = helper.Wait(
        std::max(1ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())));
    run.took = Clock::now() - start;
    // Read after the wait, when the helper has written everything, and before the log folder goes
    // away.
    run.err = ReadFile(logs.Path() / "stderr.txt");
    return run;
}

// The password given must be the one in that run's script and must not be empty, since an empty
// string is found in any text. The texts are printed on failure.
void ExpectNoPassword(const HelperRun& run, const std::string& password = kPassword) {
    EXPECT_EQ(run.out.find(password), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(password), std::string::npos) << run.err;
    EXPECT_EQ(run.commandLine.find(password), std::string::npos) << run.commandLine;
}

TEST(FtpHelper, SendsEveryMatchingFileByteForByteAndDeletesTheScript) {
    FtpServer server;
    TempFolder work("ftp-work");
    const std::string bytesA = AllBytes();
    const std::string bytesB = "1\tPlayer \xc4\xe9\t10\r\n2\tOther\t-3\r\n";
    work.Write(kStatsA, bytesA);
    work.Write(kStatsB, bytesB);
    work.Write("other.txt", "not a stats file\r\n");
    work.Write("ftp.txt", Script(server.Port()));

    const HelperRun run = RunHelper(work.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A successful run must leave standard error empty; progress belongs on standard output.
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(std::string("sent ") + kStatsA + " (" + std::to_string(bytesA.size()) +
                           " bytes, plain FTP)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(std::string("sent ") + kStatsB), std::string::npos) << run.out;
    ExpectNoPassword(run);

    // The exact set shows that neither other.txt nor the script was uploaded.
    EXPECT_EQ(FileNames(server.Root()), (std::set<std::string>{kStatsA, kStatsB}));
    EXPECT_EQ(ReadFile(server.Root() / kStatsA), bytesA);
    EXPECT_EQ(ReadFile(server.Root() / kStatsB), bytesB);
    // The script is gone, the stats files stay, and the helper left no file of its own.
    EXPECT_EQ(FileNames(work.Path()), (std::set<std::string>{kStatsA, kStatsB, "other.txt"}));
}

TEST(FtpHelper, ReadsAScriptWithLfLineEnds) {
    FtpServer server;
    TempFolder work("ftp-work");
    work.Write(kStatsA, "x\r\n");
    std::string script = Script(server.Port());
    // Erasing one character at the match drops the CR and leaves the LF at the same index, so
    // "a\r\nb" becomes "a\nb" and the search can go on from there.
    for (std::size_t at = script.find("\r\n"); at != std::string::npos; at = script.find("\r\n", at))
        script.erase(at, 1);
    work.Write("ftp.txt", script);

    const HelperRun run = RunHelper(work.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(server.Root() / kStatsA), "x\r\n");
    EXPECT_FALSE(std::filesystem::exists(work.Path() / "ftp.txt"));
}

TEST(FtpHelper, NeverSendsTheScriptItself) {
    FtpServer server;
    TempFolder work("ftp-work");
    work.Write(kStatsA, "a");
    work.Write("other.txt", "b");
    // The pattern *.txt matches ftp.txt as well, so only an explicit exclusion keeps the password
    // file off the server.
    work.Write("ftp.txt", Script(server.Port(), kPassword, "*.txt"));

    const HelperRun run = RunHelper(work.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FileNames(server.Root()), (std::set<std::string>{kStatsA, "other.txt"}));
    ExpectNoPassword(run);
}

TEST(FtpHelper, WrongPasswordFailsAndKeepsTheScript) {
    FtpServer server;
    TempFolder work("ftp-work");
    const std::string wrong = "Wr0ng-Pa55w0rd-7781";
    work.Write(kStatsA, "a");
    // The server still expects kPassword; only the script carries the wrong one.
    work.Write("ftp.txt", Script(server.Port(), wrong));

    const HelperRun run = RunHelper(work.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("refused the login of stats"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("ftp.txt kept"), std::string::npos) << run.err;
    // The secret to look for is the wrong password, because that is the one this helper was given.
    ExpectNoPassword(run, wrong);
    EXPECT_TRUE(std::filesystem::exists(work.Path() / "ftp.txt"));
    EXPECT_TRUE(FileNames(server.Root()).empty());
}

TEST(FtpHelper, NoMatchingFileFailsAndKeepsTheScript) {
    FtpServer server;
    TempFolder work("ftp-work");
    work.Write("stats.txt", "a");  // no dash: not stats-*.txt
    work.Write("ftp.txt", Script(server.Port()));

    const HelperRun run = RunHelper(work.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no file of the working directory matches stats-*.txt"), std::string::npos)
        << run.err;
    ExpectNoPassword(run);
    EXPECT_TRUE(std::filesystem::exists(work.Path() / "ftp.txt"));
    EXPECT_TRUE(FileNames(server.Root()).empty());
}

TEST(FtpHelper, ClosedPortFailsAtOnce) {
    TempFolder work("ftp-work");
    work.Write(kStatsA, "a");
    work.Write("ftp.txt", Script(itest::FreeLoopbackPort()));

    const HelperRun run = RunHelper(work.Path());
    EXPECT_EQ(run.exitCode, 1);
    // Far below the 30 s bound, so a refused connection has to be reported directly and not after
    // a timeout.
    EXPECT_LT(run.took, 10s);
    EXPECT_NE(run.err.find("cannot connect to the FTP server 127.0.0.1"), std::string::npos) << run.err;
    ExpectNoPassword(run);
    EXPECT_TRUE(std::filesystem::exists(work.Path() / "ftp.txt"));
}

TEST(FtpHelper, SilentServerFailsWithinTheTimeout) {
    SilentServer server;
    TempFolder work("ftp-work");
    work.Write(kStatsA, "a");
    work.Write("ftp.txt", Script(server.Port()));

    // The test hook shortens the 30 s bounds to 2 s.
    const HelperRun run = RunHelper(work.Path(), {{"VELTRASK_FTP_TEST_TIMEOUT", "2"}});
    EXPECT_EQ(run.exitCode, 1);
    // The lower bound shows that the helper really waited for an answer; the upper one, half of
    // the normal 30 s, shows that the shortened timeout was in effect.
    EXPECT_GE(run.took, 1500ms);
    EXPECT_LT(run.took, 15s);
    EXPECT_NE(run.err.find("did not answer in time"), std::string::npos) << run.err;
    // The helper lives long enough here for its command line to be captured. This check proves
    // that the password search below looks at real arguments and not at an empty string.
    EXPECT_NE(run.commandLine.find("ftp.txt"), std::string::npos) << run.commandLine;
    ExpectNoPassword(run);
    EXPECT_TRUE(std::filesystem::exists(work.Path() / "ftp.txt"));
}

TEST(FtpHelper, UsesTlsWhenTheServerOffersIt) {
    FtpServer server(FtpServer::Options{kPassword, true});
    TempFolder work("ftp-work");
    const std::string bytes = AllBytes();
    work.Write(kStatsA, bytes);
    work.Write("ftp.txt", Script(server.Port()));

    // The server demands TLS on both connections: the upload succeeds only over TLS.
    const HelperRun run = RunHelper(work.Path(), {{"VELTRASK_FTP_TEST_CA_FILE", server.CertFile().string()}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(" bytes, TLS)"), std::string::npos) << run.out;
    ExpectNoPassword(run);
    EXPECT_EQ(ReadFile(server.Root() / kStatsA), bytes);
    EXPECT_FALSE(std::filesystem::exists(work.Path() / "ftp.txt"));
}

TEST(FtpHelper, UntrustedCertificateFailsWithoutFallingBackToPlainFtp) {
    // Same TLS server as in the test above, but the run gets no CA file, so the certificate has no
    // trusted issuer.
    FtpServer server(FtpServer::Options{kPassword, true});
    TempFolder work("ftp-work");
    work.Write(kStatsA, "a");
    work.Write("ftp.txt", Script(server.Port()));

    const HelperRun run = RunHelper(work.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("certificate that this machine does not trust"), std::string::npos) << run.err;
    ExpectNoPassword(run);
    EXPECT_TRUE(std::filesystem::exists(work.Path() / "ftp.txt"));
    // An empty server folder shows that the file was not sent over an unencrypted connection
    // instead.
    EXPECT_TRUE(FileNames(server.Root()).empty());
}

TEST(FtpHelper, MalformedScriptFailsAndIsKept) {
    TempFolder work("ftp-work");
    work.Write(kStatsA, "a");
    work.Write("ftp.txt", std::string("open 127.0.0.1 21\r\n") + kUser + "\r\n" + kPassword + "\r\nget " +
                              kPassword + "\r\nquit\r\n");

    const HelperRun run = RunHelper(work.Path());
    // Script problems, malformed or missing, end with 2; a failed login, connection or file match
    // ends with 1.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("the script ftp.txt is not understood: line 4: unknown command"),
              std::string::npos)
        << run.err;
    ExpectNoPassword(run);
    EXPECT_TRUE(std::filesystem::exists(work.Path() / "ftp.txt"));
}

TEST(FtpHelper, MissingScriptFails) {
    TempFolder work("ftp-work");
    work.Write(kStatsA, "a");
    const HelperRun run = RunHelper(work.Path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("cannot read the script ftp.txt"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace vk
