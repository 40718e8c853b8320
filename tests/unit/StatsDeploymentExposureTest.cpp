// Tests of the warning about a deployment file that lets other users read the FTP password.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/TempFolder.h"
#include "web/DeploymentAccess.h"

namespace vk {
namespace {

using test::TempFolder;

// The password reaches the check through this struct, with the other fields left at their
// defaults; the tests write the same password into the file.
Deployment WithPassword(const std::string& password) {
    Deployment d;
    d.statsFtpPassword = password;
    return d;
}

// Read permission for either the group (0640) or others (0604) is enough to warn, but only when
// there is a password to expose: 0644 with an empty one stays silent.
TEST(StatsDeploymentExposure, WarnsOnlyWhenAPasswordIsReadableByOthers) {
    struct Case {
        unsigned mode;
        std::string password;
        bool warns;
    };
    const Case cases[] = {
        {0600, "pw-123", false}, {0400, "pw-123", false}, {0640, "pw-123", true},
        {0604, "pw-123", true},  {0644, "pw-123", true},  {0644, "", false},
    };
    for (const Case& c : cases) {
        // The mode prints in decimal, so 0640 shows up in a failure as 416.
        SCOPED_TRACE(std::to_string(c.mode) + " '" + c.password + "'");
        TempFolder folder;
        folder.Write("deployment.ini", "[ftp]\npassword=" + c.password + "\n");
        const std::filesystem::path file = folder.Path() / "deployment.ini";
        // The mode is set after writing because a new file's mode depends on the umask.
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const std::optional<std::string> warning = DeploymentExposureWarning(file, WithPassword(c.password));
        ASSERT_EQ(warning.has_value(), c.warns);
        if (!warning) continue;
        EXPECT_NE(warning->find(file.string()), std::string::npos) << *warning;
        EXPECT_NE(warning->find("chmod 600 " + file.string()), std::string::npos) << *warning;
        // The warning must not repeat the password itself. The empty password never gets here,
        // where find would return 0 and fail the check.
        EXPECT_EQ(warning->find(c.password), std::string::npos) << *warning;
    }
}

TEST(StatsDeploymentExposure, AMissingFileGivesNoWarning) {
    TempFolder folder;
    EXPECT_FALSE(DeploymentExposureWarning(folder.Path() / "deployment.ini", WithPassword("pw")));
}

// Without the quotes, a shell would split the suggested command's path at the blank in "my
// config".
TEST(StatsDeploymentExposure, APathWithBlanksIsQuotedInTheFix) {
    TempFolder folder;
    std::filesystem::create_directory(folder.Path() / "my config");
    const std::filesystem::path file = folder.Path() / "my config" / "deployment.ini";
    { std::ofstream(file) << "[ftp]\npassword=pw\n"; }
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    const auto warning = DeploymentExposureWarning(file, WithPassword("pw"));
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find("chmod 600 '" + file.string() + "'"), std::string::npos) << *warning;
}

}  // namespace
}  // namespace vk
