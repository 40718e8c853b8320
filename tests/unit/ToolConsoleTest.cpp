// The browser console's backend made of the whole tool, on a virtual clock with every port faked: the state
// it shows follows what the game server answers (texts converted to UTF-8), policy changes go through the
// settings command all or nothing, the manual actions send the enforcement's commands only to a logged-in
// server and a listed player, and every action reaches the journal with its account.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "consolebridge/ToolConsole.h"
#include "journal/JournalReader.h"
#include "rcon/Wire.h"
#include "support/FakePorts.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"
#include "support/StateEvents.h"
#include "support/TempFolder.h"
#include "support/VirtualClock.h"

namespace vk {
namespace {

using Json = nlohmann::json;
using test::PlayerRow;
using test::ServerInfoRow;

class RecordingObserver : public ConsoleBackendObserver {
  public:
    void OnJournalEntry(const JournalEntry& entry) override { entries.push_back(entry); }
    void OnStateChanged() override { ++stateChanges; }
    std::vector<JournalEntry> entries;
    int stateChanges = 0;
};

struct Bridged : test::FakePorts {
    test::TempFolder folder{"toolconsole"};
    test::FakeView view;
    test::FakeDialog dialog;
    Tool tool;
    ToolConsole console;
    RecordingObserver observer;

    Bridged()
        : tool(Describe(folder),
               ToolPorts{.controller = {.services = Services(), .view = view, .languageDialog = dialog},
                         .wallClock = wallClock}),
          console(tool, [this] { return clock.Now(); }) {
        tool.Start();
        console.SetObserver(&observer);
    }

    static ToolDescription Describe(const test::TempFolder& folder) {
        ToolDescription d;
        d.configFolder = folder.Path();
        d.stateFolder = folder.Path();
        d.controller.languageFolder = test::EnglishIn(folder);
        return d;
    }

    const Settings& Live() { return tool.Core().LiveSettings(); }
    void Edit(const std::function<void(Settings&)>& edit) { test::EditSettings(tool.Core(), edit); }

    // Connect, seed, login accepted: monitoring.
    void LogIn() {
        Edit([](Settings& s) {
            s.server = "127.0.0.1";
            s.port = "4711";
        });
        tool.Core().Connect();
        AcceptLogIn();
    }
    // One poll answered with this information and list.
    void Poll(const ServerInfoRow& info, const std::vector<PlayerRow>& players) {
        const auto polls = clock.TickCount(Task::Poller);
        while (clock.TickCount(Task::Poller) == polls)
            clock.Advance(1);
        rcon.Receive(info.Reply());
        rcon.Receive(test::PlayerListReply(players));
        clock.Advance(20);
    }
    std::vector<JournalRecord> Journal() const {
        return ReadJournalPage(tool.Description().JournalPath(), 1000, std::nullopt);
    }
    // The command lines written to the game server since the last call.
    std::vector<std::string> Written() {
        std::vector<std::string> out;
        for (std::size_t i = taken_; i < rcon.written.size(); ++i)
            out.push_back(rcon.written[i]);
        taken_ = rcon.written.size();
        return out;
    }

  private:
    std::size_t taken_ = 0;
};

// What the console shows follows the game server's answers: connection, server information and the player
// list with each player's enforcement state, every text converted from Windows-1252; the observer hears
// of each move of the live state.
TEST(ToolConsole, StateFollowsWhatTheGameServerAnswers) {
    Bridged b;
    Json s = b.console.State();
    EXPECT_EQ(s["connection"]["phase"], "idle");
    EXPECT_TRUE(s["connection"]["last_poll_age_seconds"].is_null());
    EXPECT_EQ(s["players"], Json::array());
    EXPECT_EQ(s["server"]["name"], "");

    b.Edit([](Settings& x) {
        x.conquest = x.tank = true;
        x.warnings = 2;  // a ladder of two warnings: the rules act on each list
        x.annonce = "No tanks";
    });
    const auto before = b.observer.stateChanges;
    b.LogIn();
    EXPECT_GT(b.observer.stateChanges, before);
    b.Poll(ServerInfoRow().Mode("gpm_cq").Name("Caf\xE9 du Nord").Field(2, "48").Field(3, "2"),
           {PlayerRow("3", "J\xF6rg").Column(3, "61").Column(37, "12"),
            PlayerRow("7", "Tanker").Vehicle("as_tank")});
    b.clock.Advance(1500);
    s = b.console.State();

    const struct {
        const char* pointer;
        Json expected;
    } cases[] = {
        {"/connection/phase", "monitoring"},
        {"/connection/address", "127.0.0.1:4711"},
        {"/server/name", "Caf\u00e9 du Nord"},
        {"/server/mode", "gpm_cq"},
        {"/server/max", 48},
        {"/server/players", 2},
        {"/players/0/id", "3"},
        {"/players/0/name", "J\u00f6rg"},
        {"/players/0/ping", 61},
        {"/players/0/score", 12},
        {"/players/0/enforcement/step", 0},
        {"/players/1/name", "Tanker"},
        {"/players/1/vehicle", "as_tank"},
        {"/players/1/enforcement/step", 1},
        {"/players/1/enforcement/of", 2},
        {"/players/1/enforcement/kicked", false},
        {"/players/1/enforcement/category", "tank"},
        {"/players/0/enforcement/category", ""},
        {"/policy/tank", 1},
        {"/policy/annonce", "No tanks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.at(Json::json_pointer(c.pointer)), c.expected) << c.pointer << " in " << s.dump();
    ASSERT_TRUE(s["connection"]["last_poll_age_seconds"].is_number());
    // The age of the latest poll's answer runs on the tool's clock, in tenths of a second.
    const double age = s["connection"]["last_poll_age_seconds"].get<double>();
    EXPECT_GT(age, 0.0);
    EXPECT_LE(age, 1.6);
    b.clock.Advance(300);
    EXPECT_NEAR(b.console.State()["connection"]["last_poll_age_seconds"].get<double>(), age + 0.3, 1e-9);
    EXPECT_EQ(b.console.StateSeq(), static_cast<std::int64_t>(b.tool.Live().Seq()));

    // The warning reached the journal and the observer with its seq, as the journal file holds it.
    ASSERT_FALSE(b.observer.entries.empty());
    const JournalEntry& last = b.observer.entries.back();
    EXPECT_EQ(last.record["event"], "warn");
    EXPECT_EQ(last.record["name"], "Tanker");
    EXPECT_EQ(last.seq, b.Journal().front().seq.value());

    // The server closes: idle, and the observer hears of it.
    const auto moved = b.observer.stateChanges;
    b.rcon.PeerCloses();
    EXPECT_EQ(b.console.State()["connection"]["phase"], "idle");
    EXPECT_GT(b.observer.stateChanges, moved);
}

// The changes for the event stream: the first are the whole state; later ones carry only what the console
// shows that moved (a moved row alone, the order when who is listed changes, the connection when a poll
// was answered), nothing when nothing shown moved; applied in turn they give the state.
TEST(ToolConsole, StateChangesCarryOnlyWhatMovedAndRebuildTheState) {
    Bridged b;
    b.Edit([](Settings& x) { x.conquest = x.tank = true; });
    b.LogIn();
    const ServerInfoRow info = ServerInfoRow().Mode("gpm_cq").Name("Nord");
    b.Poll(info, {});
    const auto stable = [](Json state) {
        // The poll's age follows the clock, not the state.
        state["connection"].erase("last_poll_age_seconds");
        return state;
    };
    Json held = Json::object();
    ASSERT_TRUE(test::ApplyStateChanges(held, b.console.StateChanges()));
    held["players"] = held.value("players", Json::array());
    EXPECT_EQ(stable(held), stable(b.console.State()));

    const struct {
        const char* name;
        std::function<void()> move;
        std::vector<const char*> members;  // the members the changes carry
        std::vector<const char*> rows;     // the ids of the rows they carry
        bool order;                        // whether they carry the order
    } steps[] = {
        {"first list",
         [&] {
             b.Poll(info, {PlayerRow("3", "J\xF6rg"), PlayerRow("7", "Sabre")});
         },
         {"connection", "players"},
         {"3", "7"},
         true},
        {"the same list again",
         [&] {
             b.Poll(info, {PlayerRow("3", "J\xF6rg"), PlayerRow("7", "Sabre")});
         },
         {"connection"},
         {},
         false},
        {"one takes a jeep",
         [&] {
             b.Poll(info, {PlayerRow("3", "J\xF6rg"), PlayerRow("7", "Sabre").Vehicle("us_jeep")});
         },
         {"connection", "players"},
         {"7"},
         false},
        {"one leaves, one comes",
         [&] {
             b.Poll(info, {PlayerRow("7", "Sabre").Vehicle("us_jeep"), PlayerRow("9", "Kestrel")});
         },
         {"connection", "players"},
         {"9"},
         true},
        {"a tank driver is warned",
         [&] {
             b.Poll(info, {PlayerRow("7", "Sabre").Vehicle("us_jeep"),
                           PlayerRow("9", "Kestrel").Vehicle("as_tank")});
         },
         {"connection", "players"},
         {"9"},
         false},
        {"the policy changes",
         [&] {
             ASSERT_TRUE(b.console.ChangePolicy({{"annonce", "No tanks"}}, "ada").ok);
         },
         {"policy"},
         {},
         false},
        {"the clock runs", [&] { b.clock.Advance(500); }, {}, {}, false},
        {"the server closes", [&] { b.rcon.PeerCloses(); }, {"connection"}, {}, false},
    };
    for (const auto& step : steps) {
        step.move();
        const Json changes = b.console.StateChanges();
        std::vector<std::string> members, rows;
        for (const auto& [member, value] : changes.items())
            members.push_back(member);
        if (changes.contains("players"))
            for (const auto& row : changes["players"]["changed"])
                rows.push_back(row["id"]);
        EXPECT_EQ(members, std::vector<std::string>(step.members.begin(), step.members.end())) << step.name;
        EXPECT_EQ(rows, std::vector<std::string>(step.rows.begin(), step.rows.end())) << step.name;
        EXPECT_EQ(changes.contains("players") && changes["players"].contains("order"), step.order)
            << step.name;
        ASSERT_TRUE(test::ApplyStateChanges(held, changes)) << step.name;
        EXPECT_EQ(stable(held), stable(b.console.State())) << step.name;
    }
    EXPECT_EQ(held.at(Json::json_pointer("/players/1/enforcement/step")), 1) << held.dump();
}

// A policy change is all or nothing: one refused member (out of range, of the wrong type, unknown) leaves
// every member as it was, saves nothing and journals nothing; a whole one is in force, saved, and journalled
// with the account; a save that fails puts back what was in force.
TEST(ToolConsole, PolicyChangesAreAllOrNothing) {
    Bridged b;
    const struct {
        const char* name;
        Json members;
        const char* refused;
    } refusals[] = {
        {"out of range", {{"tank", 1}, {"strikes", 99}}, "strikes"},
        {"wrong type", {{"tank", 1}, {"annonce", 5}}, "annonce"},
        {"a list of numbers", {{"tank", 1}, {"exempt", {1, 2}}}, "exempt"},
        {"a fraction", {{"tank", 1}, {"warnings", 1.5}}, "warnings"},
        {"unknown member", {{"tank", 1}, {"no_such", 1}}, "no_such"},
        {"bad webhook", {{"tank", 1}, {"webhook_url", "http://example.org/x"}}, "webhook_url"},
    };
    for (const auto& c : refusals) {
        const std::size_t stored = b.store.values.size();
        const PolicyResult r = b.console.ChangePolicy(c.members, "ada");
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_TRUE(r.errors.contains(c.refused)) << c.name;
        EXPECT_FALSE(r.errors.contains("tank")) << c.name;
        EXPECT_FALSE(b.Live().tank) << c.name;
        EXPECT_EQ(b.store.values.size(), stored) << c.name;
    }
    EXPECT_TRUE(b.view.EventsOf<ev::SettingsChanged>().empty());
    EXPECT_TRUE(b.Journal().empty());

    const PolicyResult ok = b.console.ChangePolicy({{"tank", true},
                                                    {"annonce", "Pas de chars, caf\u00e9 ferm\u00e9"},
                                                    {"exempt", {"J\u00f6rg*"}},
                                                    {"webhook_url", "https://hooks.example.org/x"}},
                                                   "ada");
    ASSERT_TRUE(ok.ok);
    EXPECT_TRUE(b.Live().tank);
    EXPECT_EQ(b.Live().annonce.str(), "Pas de chars, caf\xE9 ferm\xE9");
    EXPECT_EQ(b.Live().exempt, std::vector<std::string>{"J\xF6rg*"});
    EXPECT_EQ(ok.policy["annonce"], "Pas de chars, caf\u00e9 ferm\u00e9");
    EXPECT_EQ(ok.policy["webhook_url_set"], true);
    EXPECT_FALSE(ok.policy.contains("webhook_url"));
    EXPECT_TRUE(b.store.values.contains("tank"));
    const auto journal = b.Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].event, "settings_changed");
    EXPECT_EQ(journal[0].by, "ada");

    // The store refuses to be written: nothing stays changed.
    b.store.writable = false;
    const PolicyResult unsaved = b.console.ChangePolicy({{"strikes", 3}}, "ada");
    EXPECT_FALSE(unsaved.ok);
    EXPECT_FALSE(unsaved.errors.empty());
    EXPECT_EQ(b.Live().strikes, 1);
}

// The ban templates through the policy: the built-in ones shown while the store holds none, a list of the
// admin's own checked entry by entry and stored, an empty list stored as one, and the built-in list handed
// back (the page sending what it was shown) the member's absence again.
TEST(ToolConsole, BanTemplatesThroughThePolicy) {
    Bridged b;
    EXPECT_EQ(b.console.Policy()["ban_templates"],
              Json::array({"60|1 hour|", "1440|1 day|", "10080|7 days|", "43200|30 days|", "0|permanent|"}));
    EXPECT_EQ(b.console.Policy()["moderator_ban_minutes"], 1440);
    const PolicyResult wrong =
        b.console.ChangePolicy({{"ban_templates", {"15|Quarter|ok", "15 minutes"}}}, "ada");
    EXPECT_FALSE(wrong.ok);
    EXPECT_TRUE(wrong.errors.contains("ban_templates"));
    EXPECT_FALSE(b.store.values.contains("ban_templates"));

    const PolicyResult own =
        b.console.ChangePolicy({{"ban_templates", {"15|Quarter|Spawn camping \u00e9"}}}, "ada");
    ASSERT_TRUE(own.ok);
    EXPECT_EQ(own.policy["ban_templates"], Json::array({"15|Quarter|Spawn camping \u00e9"}));
    EXPECT_EQ(b.store.values["ban_templates"].texts,
              std::vector<std::string>{"15|Quarter|Spawn camping \xE9"});

    ASSERT_TRUE(b.console.ChangePolicy({{"ban_templates", Json::array()}}, "ada").ok);
    ASSERT_TRUE(b.store.values.contains("ban_templates"));
    EXPECT_TRUE(b.store.values["ban_templates"].texts.empty());
    EXPECT_EQ(b.console.Policy()["ban_templates"], Json::array());
    // Another change keeps the empty list.
    ASSERT_TRUE(b.console.ChangePolicy({{"strikes", 2}}, "ada").ok);
    ASSERT_TRUE(b.store.values.contains("ban_templates"));

    ASSERT_TRUE(b.console
                    .ChangePolicy(
                        {{"ban_templates",
                          {"60|1 hour|", "1440|1 day|", "10080|7 days|", "43200|30 days|", "0|permanent|"}}},
                        "ada")
                    .ok);
    EXPECT_FALSE(b.store.values.contains("ban_templates"));
    EXPECT_FALSE(b.Live().ban_templates);
}

// One exemption at a time: added and removed through the settings command and journalled with the entry;
// an empty entry, one already there, one that is not there: refused, nothing changed.
TEST(ToolConsole, TheBansOfAToolWithoutARegistryAnswer503WithTheReasonAndRaiseNothing) {
    Bridged b;
    RegistryAsk list, issue, lift;
    list.kind = RegistryAsk::Kind::Bans;
    issue.kind = RegistryAsk::Kind::IssueBan;
    issue.profile = "81234";
    issue.minutes = 60;
    issue.reason = "tank rush";
    lift.kind = RegistryAsk::Kind::LiftBan;
    lift.banId = 1;
    for (RegistryAsk ask : {list, issue, lift}) {
        ask.by = "ada";
        ask.role = Role::Admin;
        std::optional<RegistryReply> reply;
        b.console.AskRegistry(ask, [&reply](RegistryReply r) { reply = std::move(r); });
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 503);
        EXPECT_EQ(reply->body.value("error", ""), "registry off: switched off ([registry] enabled=0)");
    }
    EXPECT_TRUE(b.view.EventsOf<ev::BanAdded>().empty());
}

TEST(ToolConsole, ExemptionsOneEntryAtATime) {
    Bridged b;
    ASSERT_TRUE(b.console.AddExemption("81235585", "mo").ok);
    ASSERT_TRUE(b.console.AddExemption("K\u00e9strel*", "mo").ok);
    EXPECT_EQ(b.Live().exempt, (std::vector<std::string>{"81235585", "K\xE9strel*"}));
    for (const auto& refused : {b.console.AddExemption("", "mo"), b.console.AddExemption("81235585", "mo"),
                                b.console.RemoveExemption("nobody", "mo")}) {
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(refused.errors.contains("exempt"));
    }
    EXPECT_EQ(b.Live().exempt.size(), 2u);
    ASSERT_TRUE(b.console.RemoveExemption("81235585", "mo").ok);
    EXPECT_EQ(b.Live().exempt, std::vector<std::string>{"K\xE9strel*"});

    std::vector<std::string> events;
    for (const JournalRecord& r : b.Journal())
        if (r.event.starts_with("exempt_")) events.push_back(r.event + " " + r.text + " " + r.by);
    EXPECT_EQ(events, (std::vector<std::string>{"exempt_removed 81235585 mo", "exempt_added K\u00e9strel* mo",
                                                "exempt_added 81235585 mo"}));
}

// The manual actions: nothing is sent while the tool is not logged in (409) or for a player not in the
// latest list (404); otherwise the enforcement's command, sanitised and within 128 bytes, goes out and the
// action is journalled with the player and the account.
TEST(ToolConsole, ManualActionsSendOnlyToALoggedInServerAndAListedPlayer) {
    Bridged b;
    b.Edit([](Settings& s) { s.annonce = "No tanks"; });
    EXPECT_EQ(b.console.Kick("3", "", "mo"), ActionResult::NotConnected);
    EXPECT_EQ(b.console.MessageAll("hello", "mo"), ActionResult::NotConnected);
    b.LogIn();
    b.Poll(ServerInfoRow().Mode("gpm_cq"), {PlayerRow("3", "J\xF6rg")});
    b.Written();

    const std::string longText(300, 'x');
    const struct {
        const char* name;
        std::function<ActionResult()> act;
        ActionResult result;
        std::string sent;  // the command's start; empty: nothing sent
        const char* event;
    } cases[] = {
        {"unknown player", [&] { return b.console.Kick("42", "", "mo"); }, ActionResult::NoSuchPlayer, "",
         ""},
        {"kick, policy text", [&] { return b.console.Kick("3", "", "mo"); }, ActionResult::Ok,
         "\x02  kick  3 'No tanks'\n", "manual_kick"},
        {"kick, own reason sanitised", [&] { return b.console.Kick("3", "it's\nover", "mo"); },
         ActionResult::Ok, "\x02  kick  3 'itsover'\n", "manual_kick"},
        {"warn", [&] { return b.console.Warn("3", "mo"); }, ActionResult::Ok,
         "\x02 bf2cc sendplayerchat 3 '\xA7"
         "3No tanks'\n",
         "manual_warn"},
        {"message in UTF-8", [&] { return b.console.MessagePlayer("3", "S\u00e9bastien", "mo"); },
         ActionResult::Ok,
         "\x02 bf2cc sendplayerchat 3 '\xA7"
         "3S\xE9"
         "bastien'\n",
         "manual_message"},
        {"everyone", [&] { return b.console.MessageAll("Round \"ends\"", "mo"); }, ActionResult::Ok,
         "\x02 exec game.sayAll \"Round ends\"\n", "manual_message"},
        {"too long", [&] { return b.console.MessagePlayer("3", longText, "mo"); }, ActionResult::Ok,
         "\x02 bf2cc sendplayerchat 3 '\xA7"
         "3xxx",
         "manual_message"},
    };
    for (const auto& c : cases) {
        const std::size_t journalled = b.Journal().size();
        EXPECT_EQ(c.act(), c.result) << c.name;
        const auto written = b.Written();
        if (c.sent.empty()) {
            EXPECT_TRUE(written.empty()) << c.name;
            EXPECT_EQ(b.Journal().size(), journalled) << c.name;
            continue;
        }
        ASSERT_EQ(written.size(), 1u) << c.name;
        EXPECT_TRUE(written[0].starts_with(c.sent)) << c.name << ": " << written[0];
        if (c.sent.back() == '\n') {
            EXPECT_EQ(written[0], c.sent) << c.name;
        }
        EXPECT_LE(written[0].size(), wire::kMaxLineBytes + 1) << c.name;  // the line end after the limit
        const JournalRecord last = b.Journal().front();
        EXPECT_EQ(last.event, c.event) << c.name;
        EXPECT_EQ(last.by, "mo") << c.name;
        if (std::string(c.name) != "everyone") {
            EXPECT_EQ(last.player, "3") << c.name;
            EXPECT_EQ(last.name, "J\u00f6rg") << c.name;
        }
    }
    // The connection dropped under the command: not connected, nothing journalled.
    b.rcon.PeerCloses();
    const std::size_t journalled = b.Journal().size();
    EXPECT_EQ(b.console.Warn("3", "mo"), ActionResult::NotConnected);
    EXPECT_TRUE(b.Written().empty());
    EXPECT_EQ(b.Journal().size(), journalled);
}

// The console's own texts reach the game server without any control character (NUL, the C0 controls,
// DEL, the bytes that stand for the C1 controls), and the journal keeps each text as it left, marked when
// it was cut to fit the command line; the policy editor refuses a warning text with control characters.
TEST(ToolConsole, ConsoleTextsLoseEveryControlCharacterAndTheJournalKeepsWhatLeft) {
    using namespace std::string_literals;
    Bridged b;
    b.LogIn();
    b.Poll(ServerInfoRow().Mode("gpm_cq"), {PlayerRow("3", "Walker")});
    b.Written();

    const std::string controls =
        "a\x00"
        "b\x01"
        "c\x03"
        "d\x05"
        "e\x1B[2Jf\x7F"
        "g\th\u0081i\r\nj"s;
    // 552 characters with line breaks and quotes, as an operator may paste them.
    std::string pasted;
    for (int i = 0; i < 24; ++i)
        pasted += "He said \"don't\"\r\nagain ";
    pasted.resize(552, 'z');
    const struct {
        const char* name;
        std::function<ActionResult()> act;
        std::string line;  // the whole command line written
        std::string text;  // the journal's text (UTF-8)
        bool shortened;
    } cases[] = {
        {"kick", [&] { return b.console.Kick("3", controls, "mo"); }, "\x02  kick  3 'abcde[2Jfghij'\n",
         "abcde[2Jfghij", false},
        {"message", [&] { return b.console.MessagePlayer("3", controls, "mo"); },
         "\x02 bf2cc sendplayerchat 3 '\xA7"
         "3abcde[2Jfghij'\n",
         "abcde[2Jfghij", false},
        {"everyone", [&] { return b.console.MessageAll(controls + " kick 2 y", "mo"); },
         "\x02 exec game.sayAll \"abcde[2Jfghij kick 2 y\"\n", "abcde[2Jfghij kick 2 y", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.act(), ActionResult::Ok) << c.name;
        EXPECT_EQ(b.Written(), std::vector<std::string>{c.line}) << c.name;
        const JournalRecord last = b.Journal().front();
        EXPECT_EQ(last.text, c.text) << c.name;
        EXPECT_EQ(last.shortened, c.shortened) << c.name;
    }

    // The pasted reason: what the game server received, no more, and the journal says it was shortened.
    ASSERT_EQ(b.console.Kick("3", pasted, "mo"), ActionResult::Ok);
    const auto written = b.Written();
    ASSERT_EQ(written.size(), 1u);
    const std::string head = "\x02  kick  3 '";
    ASSERT_TRUE(written[0].starts_with(head));
    ASSERT_TRUE(written[0].ends_with("'\n"));
    EXPECT_EQ(written[0].size(), wire::kMaxLineBytes + 1);
    const std::string sent = written[0].substr(head.size(), written[0].size() - head.size() - 2);
    const JournalRecord kick = b.Journal().front();
    EXPECT_EQ(kick.event, "manual_kick");
    EXPECT_EQ(kick.text, sent);
    EXPECT_TRUE(kick.shortened);
    EXPECT_EQ(sent.find_first_of("\r\n'"), std::string::npos);
    const std::string line = ToJsonLine(kick);
    EXPECT_NE(line.find(R"("shortened":true)"), std::string::npos) << line;

    // The policy editor refuses a warning text with a control character, naming the member; nothing changes.
    for (const std::string& annonce :
         {"No tanks\nhere"s, "No\ttanks"s, "No tanks\x00"s, "No \x1B[31mtanks"s}) {
        const PolicyResult r = b.console.ChangePolicy({{"annonce", annonce}, {"tank", 1}}, "ada");
        EXPECT_FALSE(r.ok) << annonce;
        EXPECT_TRUE(r.errors.contains("annonce")) << annonce;
        EXPECT_FALSE(b.Live().tank) << annonce;
    }
    EXPECT_TRUE(b.console.ChangePolicy({{"annonce", "No tanks, caf\u00e9 ferm\u00e9"}}, "ada").ok);
}

// The console's own records and the connection asked for: journalled with the account and address; the
// journal reads back newest first, a page below a seq at a time.
TEST(ToolConsole, AuditsConnectionsAndJournalPages) {
    Bridged b;
    b.console.Audit({"console_login", "ada", "127.0.0.1"});
    b.console.Audit({"console_login_failed", "", "192.0.2.7"});
    b.Edit([](Settings& s) {
        s.server = "127.0.0.1";
        s.port = "4711";
    });
    b.console.Connect("ada");
    b.console.Disconnect("ada");
    const auto all = b.console.Journal(100, std::nullopt);
    std::vector<std::string> seen;
    for (const JournalEntry& e : all)
        seen.push_back(e.record.value("event", "") + "/" + e.record.value("by", "") + "/" +
                       e.record.value("address", ""));
    ASSERT_GE(seen.size(), 4u);
    // Newest first; the connection attempt's own records lie between.
    EXPECT_EQ(seen.back(), "console_login/ada/127.0.0.1");
    EXPECT_EQ(seen[seen.size() - 2], "console_login_failed//192.0.2.7");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "connect/ada/"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "disconnect/ada/"), seen.end());
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_EQ(all[i].seq, all[i - 1].seq - 1);
    const auto page = b.console.Journal(2, all[1].seq);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].seq, all[2].seq);
    // The observer saw every record from its registration on, as it was written.
    ASSERT_FALSE(b.observer.entries.empty());
    const auto told = std::count_if(all.begin(), all.end(), [&b](const JournalEntry& e) {
        return e.seq >= b.observer.entries.front().seq;
    });
    EXPECT_EQ(static_cast<std::size_t>(told), b.observer.entries.size());
    EXPECT_EQ(b.observer.entries.back().record, all.front().record);
}

}  // namespace
}  // namespace vk
