// The round statistics end to end: the headless tool monitors the simulator through a round end, writes
// the stats file, uploads it with veltrask-ftp to a real FTP server and notifies the web service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/FtpServer.h"
#include "harness/Headless.h"
#include "rcon/Md5.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using itest::HeadlessTool;
using nlohmann::json;

// This one constant feeds the simulator's scenario, the hash in the expected file name and the
// hash in the expected notification, so the three stay in step when the name changes.
constexpr char kServerName[] = "Veltrask Practice";
constexpr char kFtpUser[] = "roundstats";
constexpr char kFtpPassword[] = "Ftp-pass 7x!";

// One poll of a running round, then the round over with three players on the free camera.
json RoundEndScenario() {
    // The first step is empty and leaves the starting state as it is, so a poll sees the round
    // running before the second step ends it. The ids 0, 4 and 9 have gaps, so a row number
    // written in place of an id would fail the test.
    return json{
        {"password", "secret"},
        {"server", {{"name", kServerName}, {"game_mode", "gpm_ti"}}},
        {"players", json::array({json{{"id", 0}, {"name", "Kestrel"}, {"team", 1}},
                                 json{{"id", 4}, {"name", "J\u00f6rg"}, {"team", 1}},
                                 json{{"id", 9}, {"name", "Sabre"}, {"team", 2}}})},
        {"steps",
         json::array({json::object(),
                      json{{"server", {{"state", 2}}},
                           {"players", json::array({json{{"id", 0},
                                                         {"name", "Kestrel"},
                                                         {"team", 1},
                                                         {"vehicle", "MultiPlayerFreeCamera"}},
                                                    json{{"id", 4},
                                                         {"name", "J\u00f6rg"},
                                                         {"team", 1},
                                                         {"vehicle", "MultiPlayerFreeCamera"}},
                                                    json{{"id", 9},
                                                         {"name", "Sabre"},
                                                         {"team", 2},
                                                         {"vehicle", "MultiPlayerFreeCamera"}}})}}})}};
}

// A file that can't be opened reads as an empty string. Two missing files would therefore compare
// equal, and the line count that follows is what catches that case.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits at CR LF and drops the separators. For "a\r\nb\r\n" start moves 0, 3, 6 and ends at the
// size, 6. For "a\r\nb" it stops at 3 with a size of 4: the expectation fails and "b" is left out
// of the result.
std::vector<std::string> CrLfLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    EXPECT_EQ(start, bytes.size()) << "the last line has no CR LF";
    return lines;
}

// Every file under folder whose bytes hold text, by name.
std::vector<std::string> FilesHolding(const std::filesystem::path& folder, const std::string& text) {
    std::vector<std::string> found;
    // The iteration order is unspecified, so a caller that compares the whole list has to sort it
    // first.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && ReadFile(entry.path()).find(text) != std::string::npos)
            found.push_back(entry.path().lexically_relative(folder).string());
    }
    return found;
}

// The order of the members matters: the tool's construction needs the folder and the ports of the
// servers, so it comes after them. Destruction runs in reverse, so the tool goes first and the
// folder last.
struct RoundEnd {
    test::TempFolder folder{"e2e-stats"};
    itest::Simulator sim{folder, RoundEndScenario()};
    itest::WebService web{folder, {}};
    itest::FtpServer ftp;
    HeadlessTool tool;
    std::string statsName = "stats-" + Md5Hex(kServerName) + ".txt";

    // The FTP server always expects kFtpPassword; the argument reaches only the tool's deployment
    // settings. Passing another value is how a test gets its login refused. The host setting holds
    // the address and the port, parted by a space.
    explicit RoundEnd(const std::string& ftpPassword)
        : ftp(kFtpUser, kFtpPassword),
          tool(folder, itest::AutoConnectSettings(sim.Port(), "secret"), web.Site(),
               "[ftp]\nhost=127.0.0.1 " + std::to_string(ftp.Port()) + "\nuser=" + kFtpUser +
                   "\npassword=" + ftpPassword + "\n") {}
};

TEST(HeadlessStats, ARoundEndIsWrittenUploadedAndNotified) {
    RoundEnd r(kFtpPassword);
    const std::filesystem::path local = r.tool.WorkDir() / r.statsName;
    const std::filesystem::path uploaded = r.ftp.Root() / r.statsName;
    // The uploaded file can exist before its last byte has arrived, so its content is compared
    // only after the next wait too.
    ASSERT_TRUE(itest::WaitUntil([&] { return std::filesystem::exists(uploaded); }, 30s)) << r.sim.Log();
    // The helper deletes its script once every transfer has succeeded.
    ASSERT_TRUE(
        itest::WaitUntil([&] { return !std::filesystem::exists(r.tool.WorkDir() / "ftp.txt"); }, 30s));

    const std::string bytes = ReadFile(local);
    EXPECT_EQ(ReadFile(uploaded), bytes);
    const std::vector<std::string> lines = CrLfLines(bytes);
    // One line for the server's name and one for each of the three players.
    ASSERT_EQ(lines.size(), 4u) << bytes;
    EXPECT_EQ(lines[0], kServerName);
    const char* ids[] = {"0", "4", "9"};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // rfind with position 0 tests for a prefix: lines[1] must start with "****0####". The
        // closing "####" keeps id 4 from matching 40.
        EXPECT_EQ(lines[i].rfind(std::string("****") + ids[i - 1] + "####", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find("####MultiPlayerFreeCamera####"), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].find('\t'), std::string::npos) << lines[i];
    }
    // The player's name travels as the server sent it, in Windows-1252.
    EXPECT_NE(lines[2].find("J\xf6rg"), std::string::npos);

    // The notification follows the upload by a minute.
    const std::string notification = "GET /stats.php?svr=" + Md5Hex(kServerName);
    // The 90 s leave half a minute of slack over the delay.
    EXPECT_TRUE(itest::WaitUntil([&] { return r.web.Log().find(notification) != std::string::npos; }, 90s))
        << r.web.Log();
    EXPECT_TRUE(r.tool.LinesOf("error").empty());
    EXPECT_EQ(r.tool.Stop(), 0);
    for (const std::string& line : r.tool.Process().Lines())
        EXPECT_EQ(line.find(kFtpPassword), std::string::npos) << line;
}

TEST(HeadlessStats, AWrongFtpPasswordKeepsThePrivateScriptAndTheToolRunsOn) {
    RoundEnd r("not the password");
    const std::filesystem::path script = r.tool.WorkDir() / "ftp.txt";
    ASSERT_TRUE(itest::WaitUntil([&] { return std::filesystem::exists(script); }, 30s)) << r.sim.Log();
    // The helper reports its failure on the tool's error output, which it shares.
    const auto helperFailed = [&] {
        // The file is read afresh at each try, since the helper's message may come at any time
        // during the wait.
        return r.folder.Read("tool-stderr.txt").find("veltrask-ftp: ") != std::string::npos;
    };
    ASSERT_TRUE(itest::WaitUntil(helperFailed, 60s));
    EXPECT_EQ(r.folder.Read("tool-stderr.txt").find("not the password"), std::string::npos);
    // The script is deleted only after success, so here it must outlast the helper's failure.
    EXPECT_TRUE(std::filesystem::exists(script));
    EXPECT_FALSE(std::filesystem::exists(r.ftp.Root() / r.statsName));
    struct stat info {};
    ASSERT_EQ(::stat(script.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode; 0600 lets only the owner read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The only files that hold the password: the deployment file and the script.
    std::vector<std::string> holders = FilesHolding(r.folder.Path(), "not the password");
    std::sort(holders.begin(), holders.end());
    EXPECT_EQ(holders, (std::vector<std::string>{"config/Veltrask/deployment.ini", "work/ftp.txt"}))
        << ::testing::PrintToString(holders);
    // A refused upload doesn't change the tool's own exit status.
    EXPECT_EQ(r.tool.Stop(), 0);
}

}  // namespace
}  // namespace vk
