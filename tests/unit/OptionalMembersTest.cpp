// Tests of the settings store's optional members (the enforcement options): read after the 64 values, a
// member at fault reported by name and replaced by its default without stopping the load or the automatic
// connection, written back only when away from the default, kept by every save.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "controller/Controller.h"
#include "settings/JsonFileStore.h"
#include "settings/OptionalMembers.h"
#include "settings/Settings.h"
#include "support/Fakes.h"
#include "support/MemberRows.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

using Kind = SettingsStore::Value::Kind;

using test::FullJson;
using test::FullStore;
using test::Int;
using test::List;
using test::Str;

// Each row stores one member, says whether a fault is expected, and checks the value that results.
// The integer rows sit on and just past the limits, for example strikes takes 30 but falls back to
// 1 for 31, 0 or the text "3". A bad value is never clamped to the nearest limit: warn_interval
// 601 becomes the default 10, not 600.
TEST(OptionalMembers, EachIsReadInRangeAndOtherwiseReportedByNameWithItsDefault) {
    const std::vector<test::MemberRow> rows{
        {"strikes", Int(30), false, [](const Settings& s) { return s.strikes == 30; }},
        {"strikes", Int(31), true, [](const Settings& s) { return s.strikes == 1; }},
        {"strikes", Int(0), true, [](const Settings& s) { return s.strikes == 1; }},
        {"strikes", Str("3"), true, [](const Settings& s) { return s.strikes == 1; }},
        {"warnings", Int(10), false, [](const Settings& s) { return s.warnings == 10; }},
        {"warnings", Int(11), true, [](const Settings& s) { return s.warnings == 1; }},
        {"warn_interval", Int(2), false, [](const Settings& s) { return s.warn_interval == 2; }},
        {"warn_interval", Int(1), true, [](const Settings& s) { return s.warn_interval == 10; }},
        {"warn_interval", Int(601), true, [](const Settings& s) { return s.warn_interval == 10; }},
        {"round_grace", Int(600), false, [](const Settings& s) { return s.round_grace == 600; }},
        {"round_grace", Int(-1), true, [](const Settings& s) { return s.round_grace == 0; }},
        {"min_players", Int(64), false, [](const Settings& s) { return s.min_players == 64; }},
        {"min_players", Int(65), true, [](const Settings& s) { return s.min_players == 0; }},
        {"shadow", Int(1), false, [](const Settings& s) { return s.shadow == 1; }},
        {"shadow", Int(2), true, [](const Settings& s) { return s.shadow == 0; }},
        {"exempt", List({"555", "[ADM]*"}), false,
         [](const Settings& s) {
             // The texts are kept in their stored order.
             return s.exempt == std::vector<std::string>{"555", "[ADM]*"};
         }},
        {"exempt", List(std::vector<std::string>(257, "x")), true,
         [](const Settings& s) { return s.exempt.empty(); }},
        {"exempt", Str("[ADM]*"), true, [](const Settings& s) { return s.exempt.empty(); }},
        {"exempt", Int(3), true, [](const Settings& s) { return s.exempt.empty(); }},
        {"webhook_url", Str("https://hooks.example.org/a"), false,
         [](const Settings& s) { return s.webhook_url == "https://hooks.example.org/a"; }},
        {"webhook_url", Str(std::string(2049, 'u')), true,
         [](const Settings& s) { return s.webhook_url.empty(); }},
        {"webhook_url", Int(1), true, [](const Settings& s) { return s.webhook_url.empty(); }},
        {"webhook_secret", Str("k3y"), false, [](const Settings& s) { return s.webhook_secret == "k3y"; }},
        {"webhook_secret", Str(std::string(257, 's')), true,
         [](const Settings& s) { return s.webhook_secret.empty(); }},
        {"webhook_format", Str("discord"), false,
         [](const Settings& s) { return s.webhook_format == "discord"; }},
        {"webhook_format", List({"json"}), true, [](const Settings& s) { return s.webhook_format.empty(); }},
    };
    test::CheckMemberRows(
        rows,
        [](Settings& s) {
            // A value from before the load is replaced by the stored one or the default.
            s.strikes = 7;
            // Left over from before the load, this must not survive a faulty or absent member, or
            // the rows that expect an empty list would fail.
            s.exempt = {"old"};
        },
        // The 64 values load whatever the members hold.
        [](test::MemoryStore& store) { store.values["server"] = Str("after"); },
        [](const test::MemberRow& r, const Settings& s, const std::vector<SettingsFailure>& faults) {
            // The ordinary value is loaded in the faulty rows too, so a bad member does not cut
            // the load short.
            EXPECT_EQ(s.server, "after");
            // In these rows the store holds no strikes, so the 7 set beforehand has to become the
            // default 1.
            if (std::string(r.member) != "strikes") {
                EXPECT_EQ(s.strikes, 1);
            }
            // The report never repeats the stored value (the webhook's secret among them).
            if (r.fault && std::string(r.member).starts_with("webhook_") && r.stored.kind == Kind::String) {
                // Applies to the over-long address and the over-long secret. faults[0] exists only
                // in rows with a fault, and only a stored text can be searched for in the message.
                EXPECT_EQ(faults[0].message.find(r.stored.text), std::string::npos);
            }
        });
}

// FullStore holds the default values, so the loaded record equals a fresh one. An absent member is
// no fault, and saving the record leaves absent members absent.
TEST(OptionalMembers, AllAbsentKeepTheDefaultsAndASaveWritesOnlyTheSixtyFour) {
    test::MemoryStore store = FullStore();
    Settings s;
    std::vector<SettingsFailure> faults;
    ASSERT_EQ(LoadSettings(s, store, &faults), std::nullopt);
    EXPECT_TRUE(faults.empty());
    EXPECT_EQ(s, Settings{});
    test::MemoryStore out;
    ASSERT_EQ(SaveSettings(s, out), std::nullopt);
    EXPECT_EQ(out.values.size(), 64u);
}

// The 64 values plus exempt and warnings make 66. A member back at its default has to be removed
// rather than skipped, or the stale 4 would return at the next load.
TEST(OptionalMembers, ASaveWritesTheMembersAwayFromTheirDefaultAndRemovesTheOthers) {
    Settings s;
    s.exempt = {"555"};
    s.warnings = 3;
    test::MemoryStore out;
    out.values["strikes"] = Int(4);  // stored earlier, back at the default in the live record
    ASSERT_EQ(SaveSettings(s, out), std::nullopt);
    EXPECT_EQ(out.values.size(), 66u);
    EXPECT_EQ(out.values["exempt"].texts, std::vector<std::string>{"555"});
    EXPECT_EQ(out.values["warnings"].number, 3u);
    EXPECT_EQ(out.values.count("strikes"), 0u);
    Settings back;
    // Marks the fake store as existing, so that the load reads what was just saved.
    out.exists = true;
    ASSERT_EQ(LoadSettings(back, out), std::nullopt);
    EXPECT_EQ(back, s);
}

// Follows the members through a real file: loaded, one ordinary value changed, saved, and the file
// parsed again on its own. The save has to work on the content already there, since later_member
// means nothing to the settings record and could not be written from it.
TEST(OptionalMembers, TheJsonFileKeepsThemAndMembersItDoesNotKnowAcrossASave) {
    test::TempFolder folder("optional-json");
    const auto file = folder.Path() / "Fenmark.json";
    nlohmann::json stored = FullJson();
    // Two plain strings in braces make a JSON array; nlohmann builds an object only when each
    // element is itself a pair that starts with a string.
    stored["exempt"] = {"[ADM]*", "\xC3\xA9lan"};  // UTF-8 in the file
    stored["warnings"] = 3;
    stored["webhook_secret"] = "s3cret";
    stored["later_member"] = "kept as it is";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the store reads it.
    std::ofstream(file) << stored.dump();
    JsonFileStore store(file);
    Settings s;
    ASSERT_EQ(LoadSettings(s, store), std::nullopt);
    // The two UTF-8 bytes C3 A9 become the single byte E9 in memory.
    EXPECT_EQ(s.exempt, (std::vector<std::string>{"[ADM]*", "\xE9lan"}));  // Windows-1252 inside
    EXPECT_EQ(s.warnings, 3);
    s.server = "changed";
    ASSERT_EQ(SaveSettings(s, store), std::nullopt);
    std::ifstream in(file);
    const auto saved = nlohmann::json::parse(in);
    // Compared with the original UTF-8 text, so the conversion has to be undone on saving.
    EXPECT_EQ(saved["exempt"], stored["exempt"]);
    EXPECT_EQ(saved["warnings"], 3);
    EXPECT_EQ(s.webhook_secret, "s3cret");
    EXPECT_EQ(saved["webhook_secret"], "s3cret");
    EXPECT_EQ(saved["later_member"], "kept as it is");
    EXPECT_EQ(saved["server"], "changed");
    // An array holding anything but texts is of the wrong type.
    stored["exempt"] = {"ok", 5};
    std::ofstream(file) << stored.dump();
    std::vector<SettingsFailure> faults;
    // The same store object sees the rewritten file, so a load reads it afresh. The record still
    // holds the two names from the first load, and the one number in the array discards the whole
    // list: "ok" is not kept either.
    ASSERT_EQ(LoadSettings(s, store, &faults), std::nullopt);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].valueName, "exempt");
    EXPECT_TRUE(s.exempt.empty());
}

// The values must be in the store before StartUp, which loads them and then connects because auto
// is 1. The warnings value of 99 is over its limit of 10, so it gives the single error and the
// default 1, while strikes beside it keeps its stored 2. One opened connection shows that the
// fault did not hold up the start.
TEST(OptionalMembers, AMemberAtFaultIsReportedAndTheAutomaticConnectionGoesOn) {
    test::Rig rig;
    rig.folder.Write("lang/EN.TXT", test::TestLanguageText());
    rig.store = FullStore();
    rig.store.values["auto"] = Int(1);
    rig.store.values["server"] = Str("10.0.0.9");
    rig.store.values["port"] = Str("4711");
    rig.store.values["warnings"] = Int(99);
    rig.store.values["strikes"] = Int(2);
    rig.web.reply = {200, "OFFLINE"};
    rig.controller.StartUp();
    ASSERT_EQ(rig.view.errors.size(), 1u);
    EXPECT_NE(rig.view.errors[0].find("'warnings'"), std::string::npos);
    EXPECT_EQ(rig.controller.LiveSettings().warnings, 1);
    EXPECT_EQ(rig.controller.LiveSettings().strikes, 2);
    EXPECT_EQ(rig.rcon.opens, 1);
}

// The check returns nothing for an accepted value and a message for a refused one. Both ends of
// the range are allowed, and the message gives the member's name and the range so the operator can
// correct the entry.
TEST(OptionalMembers, TheOperatorsValuesAreCheckedNamingTheMember) {
    // Gives a pointer to the member's description, or null for an unknown name, so it has to be
    // tested before use.
    const auto* strikes = FindOptionalMember("strikes");
    ASSERT_NE(strikes, nullptr);
    // The description is a variant over the kinds of member; std::get throws if strikes were not
    // an integer one.
    const auto& m = std::get<IntegerMember>(*strikes);
    EXPECT_EQ(CheckIntegerMember(m, 1), std::nullopt);
    EXPECT_EQ(CheckIntegerMember(m, 30), std::nullopt);
    const auto refused = CheckIntegerMember(m, 31);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("'strikes'"), std::string::npos);
    EXPECT_NE(refused->find("1 to 30"), std::string::npos);
    EXPECT_EQ(FindOptionalMember("nothing"), nullptr);
}

// The remote command carries only part of the settings, with neither exempt nor warnings in it.
// The save therefore has to start from the live record: building one from the command alone would
// put both at their defaults and remove them from the store.
TEST(OptionalMembers, ARemoteSaveKeepsThem) {
    test::Rig rig;
    rig.Edit([&](Settings& live) {
        // Remote access has to be switched on, with its port and password, before StartUp for the
        // listener to open.
        live.activate = true;
        live.port_distant = "4000";
        live.pwd_distant = "secret";
        live.exempt = {"555"};
        live.warnings = 3;
    });
    rig.StartUp();
    rig.clock.Advance(1000);  // the listener opens
    rig.remoteServer.Accept(1);
    // The password matches pwd_distant and is sent ahead of the save command on the same
    // connection.
    rig.remoteServer.Receive(1, "#PASS:secret");
    // Fields are separated by '#', and the last one, "No tanks", ends up in annonce. Finding it in
    // the store proves that the save took place, without which the two checks after it would say
    // little.
    rig.remoteServer.Receive(1, "#CONFIGSAV:1#0#0#1#0#0#0#0#0#0#1#1#0#0#0#0#1#No tanks");
    EXPECT_EQ(rig.store.values["annonce"].text, "No tanks");
    EXPECT_EQ(rig.store.values["exempt"].texts, std::vector<std::string>{"555"});
    EXPECT_EQ(rig.store.values["warnings"].number, 3u);
    EXPECT_TRUE(rig.view.errors.empty());
}

}  // namespace
}  // namespace vk
