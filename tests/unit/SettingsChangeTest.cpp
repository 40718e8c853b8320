// The one way to change the settings: the rules every member is checked against, the command that applies a
// change (all or nothing, or piece by piece for the remote save), saves it when asked and raises
// SettingsChanged naming the members and who asked; and the reload, which puts the files in force whole or
// not at all, while the enforcement goes on under the policy in force.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/SettingsRules.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"

namespace vk {
namespace {

using test::PlayerListReply;
using test::PlayerRow;
using test::Rig;
using test::ServerInfoRow;

TEST(SettingsRules, TheSixtyFourValuesTakeWhatTheStoreTakesAndTheOptionalOnesTheirRanges) {
    struct Row {
        const char* member;
        MemberValue value;
        const char* refusal;  // a piece of the reason; nullptr: taken
    };
    const std::vector<Row> rows{
        {"tank", 1LL, nullptr},
        {"tank", 5LL, nullptr},  // any non-zero integer sets a flag
        {"tank", -1LL, nullptr},
        {"tank", std::string("1"), "'tank' must be an integer"},
        {"annonce", std::string("No # here"), nullptr},
        {"rcon", std::string(""), nullptr},
        {"server", 1LL, "'server' must be a text"},
        {"strikes", 30LL, nullptr},
        {"strikes", 0LL, "'strikes' must be an integer from 1 to 30"},
        {"strikes", std::string("two"), "'strikes' must be an integer from 1 to 30"},
        {"warn_interval", 601LL, "'warn_interval'"},
        {"exempt", std::vector<std::string>(257, "x"), "'exempt' holds at most 256 entries"},
        {"exempt", std::string("81230000"), "'exempt' must be a list"},
        {"webhook_url", std::string("https://hooks.example.org/a"), nullptr},
        {"webhook_url", std::string("http://127.0.0.1:9000/a"), nullptr},
        {"webhook_url", std::string("http://hooks.example.org/a"), "'webhook_url'"},
        {"webhook_format", std::string("xml"), "'webhook_format' must be json or discord"},
        {"no_such_member", 1LL, "There is no setting 'no_such_member'"},
    };
    for (const Row& r : rows) {
        const auto reason = CheckMember(r.member, r.value);
        if (!r.refusal) {
            EXPECT_EQ(reason, std::nullopt) << r.member;
        } else {
            ASSERT_TRUE(reason) << r.member << " should be refused";
            EXPECT_NE(reason->find(r.refusal), std::string::npos) << *reason;
        }
    }
    // A secret's reason never holds its value.
    EXPECT_EQ(CheckMember("webhook_url", std::string("http://hooks.example.org/s3cret"))->find("s3cret"),
              std::string::npos);
    // Every member of the record has exactly one rule: the 64 values, then the optional members.
    EXPECT_EQ(MemberRules().size(), 64u + 15u);
    EXPECT_TRUE(FindMemberRule("rcon")->secret && FindMemberRule("pwd_distant")->secret &&
                FindMemberRule("webhook_secret")->secret && !FindMemberRule("annonce")->secret);
}

TEST(SettingsRules, TheChangeBetweenTwoRecordsTurnsOneIntoTheOther) {
    Settings from;
    Settings to;
    to.t_tank = to.autokick = true;
    to.annonce = "Out";
    to.exempt = {"[ADM]*"};
    to.strikes = 3;
    const SettingsChange change = ChangeBetween(from, to, "reload");
    std::vector<std::string> names;
    for (const auto& [name, value] : change.members)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"annonce", "autokick", "t_tank", "exempt", "strikes"}));
    test::MemoryStore store;
    const SettingsChangeResult result = ApplySettingsChange(from, store, change);
    EXPECT_TRUE(result.Accepted());
    EXPECT_EQ(from, to);
    EXPECT_TRUE(store.values.empty());  // not asked to save
}

struct Commanded {
    Rig rig;
    Commanded() {
        rig.folder.Write("lang/EN.TXT", test::TestLanguageText());
        rig.controller.StartUp();
    }
    std::vector<ev::SettingsChanged> Changes() const { return rig.view.EventsOf<ev::SettingsChanged>(); }
};

TEST(SettingsCommand, ARefusedChangeChangesNothingSavesNothingAndRaisesNothing) {
    Commanded c;
    const Settings before = c.rig.controller.LiveSettings();
    SettingsChange change;
    change.members = {{"tank", 1LL}, {"strikes", 31LL}, {"annonce", std::string("Out")}};
    change.save = true;
    change.by = "console ada";
    const SettingsChangeResult result = c.rig.controller.ChangeSettings(change);
    ASSERT_EQ(result.refused.size(), 1u);
    EXPECT_EQ(result.refused[0].first, "strikes");
    EXPECT_TRUE(result.changed.empty());
    EXPECT_EQ(c.rig.controller.LiveSettings(), before);
    EXPECT_TRUE(c.Changes().empty());
    EXPECT_FALSE(c.rig.store.exists);
}

TEST(SettingsCommand, AnAcceptedChangeIsInForceSavedWhenAskedAndRaisedWithTheMembersAndWhoAsked) {
    Commanded c;
    SettingsChange change;
    change.members = {{"tank", 1LL}, {"rcon", std::string("n3w-rcon")}, {"conquest", 0LL}, {"strikes", 2LL}};
    change.by = "window";
    SettingsChangeResult result = c.rig.controller.ChangeSettings(change);
    EXPECT_TRUE(result.Accepted());
    // conquest was clear already: it did not change.
    EXPECT_EQ(result.changed, (std::vector<std::string>{"tank", "rcon", "strikes"}));
    EXPECT_TRUE(c.rig.controller.LiveSettings().tank);
    EXPECT_EQ(c.rig.controller.LiveSettings().strikes, 2);
    EXPECT_FALSE(c.rig.store.exists);
    ASSERT_EQ(c.Changes().size(), 1u);
    EXPECT_EQ(c.Changes()[0].members, result.changed);
    EXPECT_EQ(c.Changes()[0].by, "window");

    // A save alone writes every value and changes nothing: no event.
    SettingsChange save;
    save.save = true;
    save.by = "window";
    result = c.rig.controller.ChangeSettings(save);
    EXPECT_TRUE(result.Accepted());
    EXPECT_EQ(c.rig.store.values.at("rcon").text, "n3w-rcon");
    EXPECT_EQ(c.rig.store.values.at("strikes").number, 2u);
    EXPECT_EQ(c.Changes().size(), 1u);

    // A failed save leaves the change in force and names the value at fault.
    c.rig.store.failWriteAt = "annonce";
    change.members = {{"annonce", std::string("Out")}};
    change.save = true;
    result = c.rig.controller.ChangeSettings(change);
    ASSERT_TRUE(result.saveFailure);
    EXPECT_EQ(result.saveFailure->valueName, "annonce");
    EXPECT_EQ(c.rig.controller.LiveSettings().annonce.str(), "Out");
}

// The remote save keeps its piece-by-piece result through the command: the flags before a piece that is no
// integer are in force and unsaved; a whole save is applied, saved, and named after the peer.
TEST(SettingsCommand, ARemoteSaveGoesThroughTheCommandNamedAfterItsPeer) {
    Commanded c;
    test::EditSettings(c.rig.controller, [](Settings& s) {
        s.activate = true;
        s.port_distant = "4712";
        s.pwd_distant = "remote-pw";
        s.annonce = "Old";
    });
    c.rig.clock.Advance(1000);  // the listener opens
    ASSERT_TRUE(c.rig.remoteServer.IsOpen());
    c.rig.remoteServer.Accept(1, "203.0.113.7");
    c.rig.remoteServer.Receive(1, "#PASS:remote-pw");

    c.rig.remoteServer.Receive(1, "#CONFIGSAV:1#1#x#1");
    const Settings& s = c.rig.controller.LiveSettings();
    EXPECT_TRUE(s.jeep && s.tourelle && !s.nacelle && !s.tank);
    EXPECT_EQ(s.annonce.str(), "Old");
    EXPECT_FALSE(c.rig.store.exists);
    ASSERT_FALSE(c.rig.view.errors.empty());
    EXPECT_EQ(c.rig.view.errors.back(), "'x' is not a valid integer value");
    EXPECT_EQ(c.Changes().back().members, (std::vector<std::string>{"jeep", "tourelle"}));
    EXPECT_EQ(c.Changes().back().by, "remote 203.0.113.7");

    c.rig.remoteServer.Receive(1, "#CONFIGSAV:0#0#0#1#0#0#0#0#0#0#1#1#0#0#0#0#0#No tanks");
    EXPECT_TRUE(s.tank && s.autokick && s.conquest && !s.jeep);
    EXPECT_EQ(s.annonce.str(), "No tanks");
    EXPECT_EQ(c.rig.store.values.at("annonce").text, "No tanks");
    EXPECT_EQ(c.rig.store.values.at("tank").number, 1u);
    EXPECT_EQ(c.Changes().back().by, "remote 203.0.113.7");
}

// A connected tool with a policy in its store: no tanks in gpm_cq, warn and kick.
struct Reloading {
    Rig rig;
    Reloading() {
        Settings stored;
        stored.server = "127.0.0.1";
        stored.port = "4711";
        stored.conquest = stored.tank = stored.autokick = true;
        stored.annonce = "No tanks";
        SaveSettings(stored, rig.store);
        rig.folder.Write("lang/EN.TXT", test::TestLanguageText());
        rig.controller.StartUp();
        rig.ConnectAndLogIn();
        rig.TakeWritten();
    }
    // Changes the stored values (the store as the operator edits the file).
    void Store(const std::function<void(Settings&)>& edit) {
        Settings stored = rig.controller.LiveSettings();
        edit(stored);
        SaveSettings(stored, rig.store);
    }
    void Reload() { rig.controller.ReloadSettings(); }
    // One poll's replies, then time for every task to act on them; the warnings sent for them.
    std::vector<std::string> Poll(const std::vector<PlayerRow>& rows) {
        const auto polls = rig.clock.TickCount(Task::Poller);
        while (rig.clock.TickCount(Task::Poller) == polls)
            rig.clock.Advance(1);
        rig.TakeWritten();
        rig.rcon.Receive(ServerInfoRow().Mode("gpm_cq").Reply());
        rig.rcon.Receive(PlayerListReply(rows));
        rig.clock.Advance(1010);
        std::vector<std::string> warnings;
        for (const std::string& w : rig.TakeWritten()) {
            if (w.find("sendplayerchat") != std::string::npos) warnings.push_back(w);
        }
        return warnings;
    }
};

TEST(SettingsReload, TheStoreInForceAfterAReloadWarnsTheNextOffenderAndOneLineSaysWhatChanged) {
    Reloading r;
    EXPECT_TRUE(r.Poll({PlayerRow("4", "Jeeper").Vehicle("us_fav")}).empty());
    r.Store([](Settings& s) { s.jeep = true; });
    r.Reload();
    EXPECT_TRUE(r.rig.view.errors.empty()) << r.rig.view.errors.front();
    const auto reloaded = r.rig.view.EventsOf<ev::SettingsReloaded>();
    ASSERT_EQ(reloaded.size(), 1u);
    EXPECT_EQ(reloaded[0].members, std::vector<std::string>{"jeep"});
    EXPECT_FALSE(reloaded[0].atNextConnection);
    EXPECT_EQ(r.rig.view.EventsOf<ev::SettingsChanged>().back().by, "reload");
    EXPECT_EQ(r.Poll({PlayerRow("5", "Jeeper2").Vehicle("us_fav")}).size(), 1u);
}

TEST(SettingsReload, AStoreAtFaultIsReportedOnceNamingThePlaceAndTheOldPolicyKeepsActing) {
    Reloading r;
    // jeep is read before t_jeep: a reload that took the file half would forbid the jeep.
    r.Store([](Settings& s) { s.jeep = true; });
    r.rig.store.values["t_jeep"] = {SettingsStore::Value::Kind::String, "x"};
    r.Reload();
    ASSERT_EQ(r.rig.view.errors.size(), 1u);
    EXPECT_EQ(r.rig.view.errors[0],
              "Settings not reloaded: memory: Invalid data type for 't_jeep'; the settings in "
              "force stay");
    EXPECT_TRUE(r.rig.view.EventsOf<ev::SettingsReloaded>().empty());
    EXPECT_FALSE(r.rig.controller.LiveSettings().jeep);
    // The old policy: the tank driver is warned, the jeep driver is not.
    const auto warnings =
        r.Poll({PlayerRow("4", "Jeeper").Vehicle("us_fav"), PlayerRow("6", "Tanker").Vehicle("as_tank")});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("sendplayerchat 6"), std::string::npos);

    // An optional member out of its range refuses the reload too, where a start-up would take its default.
    r.rig.store.values.erase("t_jeep");
    r.Store([](Settings& s) { s.tank = false; });
    r.rig.store.values["strikes"] = {SettingsStore::Value::Kind::Integer32, "", 99};
    r.Reload();
    ASSERT_EQ(r.rig.view.errors.size(), 2u);
    EXPECT_NE(r.rig.view.errors[1].find("'strikes'"), std::string::npos) << r.rig.view.errors[1];
    EXPECT_TRUE(r.rig.controller.LiveSettings().tank);
    EXPECT_EQ(r.rig.controller.LiveSettings().strikes, 1);
}

TEST(SettingsReload, TheConnectionsMembersWaitForTheNextConnectionAndTheDeploymentForItsNextUse) {
    Reloading r;
    r.Store([](Settings& s) { s.server = "192.0.2.9"; });
    r.rig.deploymentFile.values["service/site"] = "http://stats.example.org";
    r.Reload();
    const auto reloaded = r.rig.view.EventsOf<ev::SettingsReloaded>();
    ASSERT_EQ(reloaded.size(), 1u);
    EXPECT_EQ(reloaded[0].members, std::vector<std::string>{"server"});
    EXPECT_TRUE(reloaded[0].atNextConnection);
    EXPECT_EQ(reloaded[0].deployment, std::vector<std::string>{"[service] site"});
    // Still connected to the first server; the next announcement names the new site.
    EXPECT_EQ(r.rig.rcon.Host(), "127.0.0.1");
    // Two minutes of a server that answers every poll, up to the next announcement.
    for (int second = 0; second < 120; ++second) {
        r.rig.rcon.Receive("\x04");
        r.rig.clock.Advance(1000);
    }
    bool announced = false;
    for (const std::string& line : r.rig.TakeWritten())
        announced =
            announced || line.find("Visit http://stats.example.org for more info") != std::string::npos;
    EXPECT_TRUE(announced);

    // Reading the same files again changes nothing.
    r.Reload();
    const auto again = r.rig.view.EventsOf<ev::SettingsReloaded>();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(again[1].members.empty());
    EXPECT_TRUE(again[1].deployment.empty());
}

}  // namespace
}  // namespace vk
