// The bans as the tool builds them with its registry, on a virtual clock with every port faked but the
// registry's file: a ban another process stores before a poll acts on that poll's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/SqliteRegistryStore.h"
#include "support/RegistryToolRig.h"

namespace vk {
namespace {

using test::PlayerRow;

std::vector<std::string> BanLines(const std::vector<std::string>& written) {
    std::vector<std::string> lines;
    for (const std::string& line : written)
        if (line.find("Banned") != std::string::npos) lines.push_back(line);
    return lines;
}

TEST(BansInTheTool, ABanAnotherProcessStoresBeforeAPollActsOnThatPollsList) {
    test::TempFolder folder{"bans-tool"};
    const std::filesystem::path file = folder.Path() / "registry.sqlite";
    test::RegistryTool t({}, file.string());
    t.LogIn();
    const std::vector<PlayerRow> listed{PlayerRow("3", "Sabre").Column(10, "81234").Column(42, "k1"),
                                        PlayerRow("4", "Walker").Column(10, "777").Column(42, "k2")};
    t.Poll(listed);
    EXPECT_TRUE(BanLines(t.rcon.written).empty());
    // Another process on the same file (the command line, another instance).
    {
        SqliteRegistryStore other(file);
        reg::BanRow ban;
        ban.profile = "81234";
        ban.reason = "tank thief";
        ban.by = "cli:op";
        ban.sinceMs = t.wallClock.ms;
        ban.untilMs = t.wallClock.ms + 30 * 60 * 1000;
        ASSERT_TRUE(other.AddBan(ban));
    }
    t.rcon.written.clear();
    t.Poll(listed);
    EXPECT_EQ(BanLines(t.rcon.written),
              (std::vector<std::string>{"\x02 bf2cc sendplayerchat 3 '\xA7"
                                        "3Banned until 2024-05-01 20:45 UTC: "
                                        "tank thief'\n",
                                        "\x02  kick  3 'Banned until 2024-05-01 20:45 UTC: tank thief'\n"}));
    EXPECT_EQ(t.view.EventsOf<ev::BanKicked>().size(), 1u);
}

}  // namespace
}  // namespace vk
