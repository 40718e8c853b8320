// Tests of the stats file's name and bytes and of the writer that replaces files whole on disk.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Errors.h"
#include "stats/AtomicFileWriter.h"
#include "stats/StatsFile.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

using test::TempFolder;
using Lines = std::vector<std::string>;

TEST(StatsFile, NameIsTheDigestOfTheServerNamesBytes) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "stats-d41d8cd98f00b204e9800998ecf8427e.txt"},
        {"abc", "stats-900150983cd24fb0d6963f7d28e17f72.txt"},
        {"\xE9t\xE9", "stats-70b06e3087350c8c4fc3f13e741879f3.txt"},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(StatsFileName(name), file) << name;
}

TEST(StatsFile, EveryLineEndsWithCrLfAndBytesStayAsTheyAre) {
    EXPECT_EQ(StatsFileBytes({}), "");
    EXPECT_EQ(StatsFileBytes({""}), "\r\n");
    EXPECT_EQ(StatsFileBytes({"S\xE9rver", "", "****1####\x80"}), "S\xE9rver\r\n\r\n****1####\x80\r\n");
}

// Sets the process's umask for one scope.
class UmaskScope {
  public:
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

  private:
    mode_t old_;
};

TEST(StatsFileWriter, ReplacesTheFileWholeWithTheGivenMode) {
    const UmaskScope mask(0);
    struct Case {
        unsigned oldMode;
        unsigned mode;
    };
    for (const Case& c : {Case{0644, 0600}, Case{0600, 0644}, Case{0666, 0600}}) {
        SCOPED_TRACE(c.mode);
        TempFolder folder;
        folder.Write("f.txt", "an earlier, longer content that must not survive in part");
        ASSERT_EQ(::chmod((folder.Path() / "f.txt").c_str(), c.oldMode), 0);
        const std::string bytes("a\r\n\xE9\0b\r\n", 7);
        AtomicFileWriter(folder.Path()).WriteWhole("f.txt", bytes, c.mode);
        EXPECT_EQ(folder.Read("f.txt"), bytes);
        EXPECT_EQ(folder.Mode("f.txt"), c.mode);
        EXPECT_EQ(folder.Names(), Lines({"f.txt"}));  // no temporary file left behind
    }
}

// The stats file holds the players' addresses and key hashes: it gets what the operator's umask allows, as
// any newly created file does, and the script with the FTP password stays the user's alone.
TEST(StatsFileWriter, TheStatsFileTakesTheUmaskAndTheScriptStaysPrivate) {
    const struct {
        mode_t umask;
        unsigned stats;
    } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {002, 0664}, {0, 0666}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        const UmaskScope mask(c.umask);
        EXPECT_EQ(CurrentUmask(), static_cast<unsigned>(c.umask));
        TempFolder folder;
        AtomicFileWriter(folder.Path()).WriteWhole("stats-x.txt", "x\r\n", kStatsFileMode);
        AtomicFileWriter(folder.Path()).WriteWhole("ftp.txt", "s\r\n", kFtpScriptMode);
        EXPECT_EQ(folder.Mode("stats-x.txt"), c.stats);
        EXPECT_EQ(folder.Mode("ftp.txt"), 0600u);
    }
}

TEST(StatsFileWriter, AFolderThatCannotTakeTheFileGivesAFailureNamingIt) {
    TempFolder folder;
    AtomicFileWriter writer(folder.Path() / "missing");
    try {
        writer.WriteWhole("stats-x.txt", "x\r\n", 0644);
        FAIL() << "no failure";
    } catch (const Failure& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("stats-x.txt"), std::string::npos) << text;
        EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
    }
    EXPECT_TRUE(folder.Names().empty());
}

}  // namespace
}  // namespace vk
