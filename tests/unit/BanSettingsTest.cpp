// Tests of the bans' members of the settings store: the escalation's numbers and the moderators' limit read
// in range or reported once with the default used, and the ban templates, whose absence (the built-in list)
// and an explicit empty list (none) are both kept by every save, the remote one among them.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "settings/BanTemplates.h"
#include "settings/JsonFileStore.h"
#include "settings/OptionalMembers.h"
#include "settings/Settings.h"
#include "settings/SettingsRules.h"
#include "support/Fakes.h"
#include "support/MemberRows.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

using Kind = SettingsStore::Value::Kind;
using Texts = std::vector<std::string>;

using test::FullJson;
using test::FullStore;
using test::Int;
using test::List;
using test::Str;

TEST(BanSettings, EachMemberIsReadInRangeAndOtherwiseReportedOnceWithItsDefault) {
    // A row holds the member, the stored value, whether a report is expected, and a check of the
    // result. The numbers are tried on a limit and one step past it: 20 kicks pass and 21 fall
    // back to 0, 10080 minutes (7 days) pass and 10081 fall back to 60. 5256000 minutes are ten
    // years of 365 days. A value of the wrong kind is treated like one out of range.
    const std::vector<test::MemberRow> rows{
        {"ban_after_kicks", Int(0), false, [](const Settings& s) { return s.ban_after_kicks == 0; }},
        {"ban_after_kicks", Int(20), false, [](const Settings& s) { return s.ban_after_kicks == 20; }},
        {"ban_after_kicks", Int(21), true, [](const Settings& s) { return s.ban_after_kicks == 0; }},
        {"ban_after_kicks", Int(-1), true, [](const Settings& s) { return s.ban_after_kicks == 0; }},
        {"ban_after_kicks", Str("3"), true, [](const Settings& s) { return s.ban_after_kicks == 0; }},
        {"ban_window_minutes", Int(1), false, [](const Settings& s) { return s.ban_window_minutes == 1; }},
        {"ban_window_minutes", Int(10080), false,
         [](const Settings& s) { return s.ban_window_minutes == 10080; }},
        {"ban_window_minutes", Int(0), true, [](const Settings& s) { return s.ban_window_minutes == 60; }},
        {"ban_window_minutes", Int(10081), true,
         [](const Settings& s) { return s.ban_window_minutes == 60; }},
        {"ban_minutes", Int(0), false, [](const Settings& s) { return s.ban_minutes == 0; }},
        {"ban_minutes", Int(5256000), false, [](const Settings& s) { return s.ban_minutes == 5256000; }},
        {"ban_minutes", Int(5256001), true, [](const Settings& s) { return s.ban_minutes == 60; }},
        {"ban_minutes", List({"60"}), true, [](const Settings& s) { return s.ban_minutes == 60; }},
        {"moderator_ban_minutes", Int(1), false,
         [](const Settings& s) { return s.moderator_ban_minutes == 1; }},
        {"moderator_ban_minutes", Int(0), true,
         [](const Settings& s) { return s.moderator_ban_minutes == 1440; }},
        {"moderator_ban_minutes", Int(5256001), true,
         [](const Settings& s) { return s.moderator_ban_minutes == 1440; }},
        {"ban_templates", List({}), false, [](const Settings& s) { return s.ban_templates == Texts{}; }},
        {"ban_templates", List({"15|Quarter|Spawn camping", "0|For ever|Cheats | hacks"}), false,
         [](const Settings& s) {
             // The stored texts are kept as written, including the bar inside the reason. In the
             // rows below, a list with a faulty entry, or with 21 entries, ends as absent, which
             // is different from the empty list that the first templates row accepts.
             return s.ban_templates == Texts{"15|Quarter|Spawn camping", "0|For ever|Cheats | hacks"};
         }},
        {"ban_templates", List(Texts(20, "5|Short|")), false,
         [](const Settings& s) { return s.ban_templates && s.ban_templates->size() == 20; }},
        {"ban_templates", List(Texts(21, "5|Short|")), true,
         [](const Settings& s) { return !s.ban_templates; }},
        {"ban_templates", List({"15|Quarter"}), true, [](const Settings& s) { return !s.ban_templates; }},
        {"ban_templates", List({"x|Quarter|r"}), true, [](const Settings& s) { return !s.ban_templates; }},
        {"ban_templates", List({"5256001|Long|r"}), true, [](const Settings& s) { return !s.ban_templates; }},
        {"ban_templates", List({"5||r"}), true, [](const Settings& s) { return !s.ban_templates; }},
        {"ban_templates", List({"5|Tab\there|r"}), true, [](const Settings& s) { return !s.ban_templates; }},
        {"ban_templates", List({"5|Long|" + std::string(201, 'r')}), true,
         [](const Settings& s) { return !s.ban_templates; }},
        {"ban_templates", Str("60|1 hour|"), true, [](const Settings& s) { return !s.ban_templates; }},
    };
    // Starting values that are neither the defaults nor in the rows. A fallback has to set the
    // member: a load that merely skipped a bad value would leave "from before" or 9 in place and
    // fail the row's check.
    test::CheckMemberRows(rows, [](Settings& s) {
        s.ban_templates = Texts{"from before"};
        s.ban_minutes = 9;
    });
}

// Loads a full store that sets none of the bans' members, which must give the defaults without an
// error.
TEST(BanSettings, TheDefaultsKeepTheStoreAsItIs) {
    test::MemoryStore store = FullStore();
    Settings s;
    ASSERT_EQ(LoadSettings(s, store), std::nullopt);
    EXPECT_EQ(s.ban_after_kicks, 0);
    EXPECT_EQ(s.ban_window_minutes, 60);
    EXPECT_EQ(s.ban_minutes, 60);
    EXPECT_EQ(s.moderator_ban_minutes, 1440);
    // Absent, not empty: the built-in list applies without being copied into the settings.
    EXPECT_FALSE(s.ban_templates);
    // Saved into an empty store, so the count covers just what this save wrote. A new member that
    // is written even at its default changes the 64.
    test::MemoryStore out;
    ASSERT_EQ(SaveSettings(s, out), std::nullopt);
    EXPECT_EQ(out.values.size(), 64u);
}

// Walks through the three states of the optional: absent gives the five built-in templates, an
// empty list gives none, and a filled list is split into its parts.
TEST(BanSettings, TheTemplatesInForceAreTheStoredOnesOrTheBuiltInList) {
    Settings s;
    // A template with 0 minutes stands for a permanent ban, whereas a ban request leaves its
    // minutes empty for that and is refused with 0.
    const std::vector<BanTemplate> builtIn{{60, "1 hour", ""},
                                           {1440, "1 day", ""},
                                           {10080, "7 days", ""},
                                           {43200, "30 days", ""},
                                           {0, "permanent", ""}};
    EXPECT_EQ(BanTemplatesOf(s), builtIn);
    // Holds a value that happens to be empty. Code that tests for emptiness instead of presence
    // would bring the built-in list back here.
    s.ban_templates = Texts{};
    EXPECT_TRUE(BanTemplatesOf(s).empty());
    // Just the first two bars separate. "0|For ever|Cheats | hacks" gives 0, "For ever" and
    // "Cheats | hacks", so a reason may contain a bar but a label can't.
    s.ban_templates = Texts{"15|Quarter|Spawn camping", "0|For ever|Cheats | hacks"};
    EXPECT_EQ(BanTemplatesOf(s), (std::vector<BanTemplate>{{15, "Quarter", "Spawn camping"},
                                                           {0, "For ever", "Cheats | hacks"}}));
}

TEST(BanSettings, AbsentEmptyAndListedTemplatesSurviveASaveOfTheJsonFile) {
    test::TempFolder folder("ban-templates");
    const auto file = folder.Path() / "Fenmark.json";
    struct Row {
        const char* what;
        std::optional<nlohmann::json> stored;
    };
    // The last row stores the same texts as the built-in list. They have to stay in the file:
    // loading doesn't turn them into absence, unlike AssignMember, which does so when it's handed
    // that list.
    const std::vector<Row> rows{
        {"absent", std::nullopt},
        {"empty", nlohmann::json::array()},
        {"listed", nlohmann::json::array({"15|Quarter|Spawn camping"})},
        {"the built-in list written out", nlohmann::json(BuiltInBanTemplates())},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        nlohmann::json stored = FullJson();
        if (r.stored) stored["ban_templates"] = *r.stored;
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the store opens it. It also replaces what the previous row left there.
        std::ofstream(file) << stored.dump();
        JsonFileStore store(file);
        Settings s;
        ASSERT_EQ(LoadSettings(s, store), std::nullopt);
        // Changes a member that has nothing to do with the bans, so the save has something new to
        // write while the templates should come through untouched.
        s.server = "changed";
        ASSERT_EQ(SaveSettings(s, store), std::nullopt);
        // Reads the file itself and not through LoadSettings, because the question is whether the
        // key is there at all.
        std::ifstream in(file);
        const auto saved = nlohmann::json::parse(in);
        // Both directions matter: an absent key must not be written, and a stored one must not
        // vanish, even when its list is empty.
        EXPECT_EQ(saved.contains("ban_templates"), r.stored.has_value());
        if (r.stored) {
            EXPECT_EQ(saved["ban_templates"], *r.stored);
        }
        EXPECT_EQ(saved["server"], "changed");
    }
}

// The remote save message carries no ban members, so they have to come from the live settings. The
// empty list is the delicate case, since it could be taken for "not set" and dropped.
TEST(BanSettings, ARemoteSaveKeepsAnExplicitEmptyList) {
    test::Rig rig;
    // Sets up the remote access and two ban members with values other than their defaults, before
    // the rig starts.
    rig.Edit([&](Settings& live) {
        live.activate = true;
        live.port_distant = "4000";
        live.pwd_distant = "secret";
        live.ban_templates = Texts{};
        live.ban_after_kicks = 3;
    });
    rig.StartUp();
    rig.clock.Advance(1000);  // the listener opens
    rig.remoteServer.Accept(1);
    // The password goes first, on the same connection as the save that follows.
    rig.remoteServer.Receive(1, "#PASS:secret");
    rig.remoteServer.Receive(1, "#CONFIGSAV:1#0#0#1#0#0#0#0#0#0#1#1#0#0#0#0#1#No tanks");
    // Shows that the save was carried out; the checks after it then look at a store the remote
    // save has written.
    EXPECT_EQ(rig.store.values["annonce"].text, "No tanks");
    // Asserted before the lookups below, because operator[] on a map would itself create a missing
    // entry.
    ASSERT_EQ(rig.store.values.count("ban_templates"), 1u);
    EXPECT_EQ(rig.store.values["ban_templates"].kind, Kind::TextList);
    EXPECT_TRUE(rig.store.values["ban_templates"].texts.empty());
    // A number next to the list, to show that the other ban members survive the remote save too.
    EXPECT_EQ(rig.store.values["ban_after_kicks"].number, 3u);
    EXPECT_TRUE(rig.view.errors.empty());
}

TEST(BanSettings, AChangeOfTheTemplatesIsCheckedAndKeepsAbsentAndEmptyApart) {
    Settings s;
    // The list in force is what a caller reads, the built-in one while the member is absent.
    EXPECT_EQ(ValueOf(s, "ban_templates"), MemberValue(BuiltInBanTemplates()));
    EXPECT_TRUE(CheckMember("ban_templates", MemberValue(Texts{"15|Quarter|r"})) == std::nullopt);
    // The first entry is valid and the second isn't. The message must name the member and the
    // entry, counted from 1, so "oops" is entry 2.
    const auto refused = CheckMember("ban_templates", MemberValue(Texts{"15|Quarter|r", "oops"}));
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("'ban_templates'"), std::string::npos);
    EXPECT_NE(refused->find("entry 2"), std::string::npos);
    // The text would be a valid entry, but the member is a list, so a single string is refused.
    EXPECT_TRUE(CheckMember("ban_templates", MemberValue(std::string("15|Quarter|r"))));

    // The result tells whether the member changed: absent to empty is a change, though both hold
    // no entry of their own.
    EXPECT_TRUE(AssignMember(s, "ban_templates", MemberValue(Texts{})));
    EXPECT_EQ(s.ban_templates, Texts{});
    // Handing over the built-in list is the member's absence again.
    EXPECT_TRUE(AssignMember(s, "ban_templates", MemberValue(BuiltInBanTemplates())));
    EXPECT_FALSE(s.ban_templates);
    // The member is already absent, and the built-in list means absence, so nothing changes. Were
    // this reported as a change, handing back the list that ValueOf gave would count as an edit.
    EXPECT_FALSE(AssignMember(s, "ban_templates", MemberValue(BuiltInBanTemplates())));

    // A reload from a store that holds the empty list, and back.
    Settings empty;
    empty.ban_templates = Texts{};
    // At this point s is absent again, so the two differ in this one member, although neither
    // lists a template itself.
    EXPECT_EQ(DifferingMembers(s, empty), std::vector<std::string>{"ban_templates"});
    Settings live = s;
    test::MemoryStore store;
    // The change leads from the first settings to the second. It must carry the empty list as a
    // value of its own, or the reload would leave the built-in templates in force.
    ASSERT_TRUE(ApplySettingsChange(live, store, ChangeBetween(live, empty, "reload")).Accepted());
    EXPECT_EQ(live.ban_templates, Texts{});
    // Worked out anew from live, which now holds the empty list. Default settings have the member
    // absent, so this is the way back.
    ASSERT_TRUE(ApplySettingsChange(live, store, ChangeBetween(live, Settings{}, "reload")).Accepted());
    EXPECT_FALSE(live.ban_templates);
}

}  // namespace
}  // namespace vk
