// The remote-administration protocol on its own: login, the order of the commands in one message, the
// configuration message and the save, against fake actions that record every call in order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "remote/RemoteProtocol.h"
#include "settings/SettingsRules.h"

namespace vk {
namespace {

class RecordingActions : public RemoteActions {
  public:
    void Reply(std::string_view text) override { log.push_back("reply " + std::string(text)); }
    void AvailabilityCheck() override {
        log.emplace_back("availability");
        // Runs once, like a nested event loop that delivers one more message.
        if (auto nested = std::exchange(duringAvailabilityCheck, nullptr)) nested();
        if (availabilityFails) throw Failure("service unreachable");
    }
    void Disconnect() override { log.emplace_back("disconnect"); }
    // The settings command on the record the message was handled with.
    SettingsChangeResult ChangeSettings(const SettingsChange& change) override {
        log.emplace_back("changed");
        SettingsChangeResult result;
        for (const auto& [name, value] : change.members) {
            if (AssignMember(*target, name, value)) result.changed.push_back(name);
        }
        if (change.save) {
            log.emplace_back("save");
            if (saveFails) result.saveFailure = SettingsFailure{"annonce", "cannot write annonce"};
        }
        return result;
    }
    bool RunFlag() const override { return runFlag; }
    bool MayTryPassword() override {
        ++asked;
        return mayTry;
    }
    void PasswordChecked(bool matched) override { checks.push_back(matched); }

    std::vector<std::string> log;
    bool mayTry = true;
    int asked = 0;             // MayTryPassword calls
    std::vector<bool> checks;  // PasswordChecked calls
    bool runFlag = false;
    bool availabilityFails = false;
    bool saveFails = false;
    std::function<void()> duringAvailabilityCheck;
    Settings* target = nullptr;
};

// Handles a message with actions whose settings command changes settings.
void Handle(std::string_view message, RemoteAdminConnection& connection, Settings& settings,
            RecordingActions& actions) {
    actions.target = &settings;
    HandleRemoteMessage(message, connection, settings, actions);
}

// The configuration's 57 flags in the order of its fields.
std::vector<std::string> ConfigFlagNames() {
    const std::vector<std::string> categories{"jeep",       "tourelle",   "nacelle", "tank",
                                              "hcombat",    "htransport", "Meca",    "transporteur",
                                              "commandant", "titan"};
    std::vector<std::string> names = categories;
    for (const char* flag : {"autokick", "conquest", "ti", "coop", "la", "solo", "auto"})
        names.emplace_back(flag);
    for (const char* prefix : {"t_", "c_", "l_", "s_"}) {
        for (const std::string& category : categories)
            names.push_back(prefix + category);
    }
    return names;
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Every flag clear, annonce empty, not monitoring.
const std::string kAllClear = "#CONFIG:" + Repeat("0#", 57) + "#0";

Settings WithPassword(const std::string& password) {
    Settings s;
    s.pwd_distant = password;
    return s;
}

TEST(RemoteConfig, EveryFlagClearGivesTheDocumentedExample) {
    EXPECT_EQ(ConfigMessage(Settings{}, false), kAllClear);
    // Settings that the configuration does not carry change nothing in it.
    Settings s;
    s.activate = true;
    s.server = "10.0.0.1";
    s.port = "4711";
    s.rcon = "rcon";
    s.port_distant = "4712";
    s.pwd_distant = "secret";
    EXPECT_EQ(ConfigMessage(s, false), kAllClear);
}

TEST(RemoteConfig, EachFlagOwnsItsField) {
    const std::vector<std::string> names = ConfigFlagNames();
    ASSERT_EQ(names.size(), 57u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        Settings s;
        s.Flag(names[i]) = true;
        std::string expected = "#CONFIG:";
        for (std::size_t field = 0; field < names.size(); ++field)
            expected += field == i ? "1#" : "0#";
        expected += "#0";
        EXPECT_EQ(ConfigMessage(s, false), expected) << names[i];
    }
}

TEST(RemoteConfig, AnnonceAndRunFlagCloseTheMessage) {
    Settings s;
    s.annonce = "No titans: kick";
    s.t_titan = true;
    const std::string message = ConfigMessage(s, true);
    EXPECT_EQ(message, "#CONFIG:" + Repeat("0#", 26) + "1#" + Repeat("0#", 30) + "No titans: kick#1");
}

struct LoginCase {
    std::string password;
    std::string message;
    bool loggedInBefore;
    std::vector<std::string> log;
    bool loggedInAfter;
};

TEST(RemoteLogin, PasswordIsTheSecondColonPieceComparedExactly) {
    const std::string ok = "reply #CMD:LOGIN OK";
    const std::string error = "reply #CMD:LOGIN ERROR";
    const std::vector<LoginCase> cases{
        {"secret", "#PASS:secret", false, {ok}, true},
        {"secret", "#pass:secret", false, {ok}, true},
        {"secret", "#PaSs:secret", false, {ok}, true},
        {"secret", "#PASS:Secret", false, {error}, false},
        {"secret", "#PASS:secret ", false, {error}, false},
        {"secret", "#PASS:", false, {error}, false},
        // Empty pieces are dropped: the password is the next non-empty piece.
        {"secret", "#PASS::secret", false, {ok}, true},
        // Text before the marker counts as long as it holds no ":".
        {"secret", "hello #PASS:secret", false, {ok}, true},
        {"secret", "a:b #PASS:secret", false, {error}, false},
        // Only the text before the password's first ":" is compared, so such a password never matches.
        {"sec:ret", "#PASS:sec:ret", false, {error}, false},
        {"sec", "#PASS:sec:ret", false, {ok}, true},
        // A command right after the password becomes part of it.
        {"secret", "#PASS:secret#CMD:CONFIG", false, {error}, false},
        {"secret", "#PASS:secret:#CMD:CONFIG", false, {ok, "reply " + kAllClear}, true},
        // An empty remote password admits nobody, whatever is sent.
        {"", "#PASS:", false, {error}, false},
        {"", "#PASS::", false, {error}, false},
        {"", "#PASS:x:#CMD:CONFIG", false, {error}, false},
        // The latest check decides: a failed one logs a connection out.
        {"secret", "#PASS:wrong", true, {error}, false},
        {"", "#PASS:", true, {error}, false},
        {"secret", "#PASS:secret", true, {ok}, true},
        // A message without the marker leaves the login as it is.
        {"secret", "#CMD:CONFIG", true, {"reply " + kAllClear}, true},
        {"secret", "hello", true, {}, true},
        {"secret", "PASS:secret", false, {}, false},
    };
    for (const LoginCase& c : cases) {
        Settings settings = WithPassword(c.password);
        RemoteAdminConnection connection{c.loggedInBefore};
        RecordingActions actions;
        Handle(c.message, connection, settings, actions);
        EXPECT_EQ(actions.log, c.log) << c.message << " with password '" << c.password << "'";
        EXPECT_EQ(connection.loggedIn, c.loggedInAfter)
            << c.message << " with password '" << c.password << "'";
    }
}

TEST(RemoteLogin, ANotLoggedInPeerGetsNothingDone) {
    const std::vector<std::string> messages{
        "#CMD:CONFIG",
        "#CMD:START",
        "#CMD:STOP",
        "#CONFIGSAV:1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#text",
        "#CMD:CONFIG#CMD:START#CMD:STOP#CONFIGSAV:1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#text",
    };
    for (const std::string& message : messages) {
        Settings settings = WithPassword("secret");
        RemoteAdminConnection connection;
        RecordingActions actions;
        Handle(message, connection, settings, actions);
        EXPECT_TRUE(actions.log.empty()) << message;
        EXPECT_EQ(settings, WithPassword("secret")) << message;
    }
}

// The password check asks whether the peer may try at all and tells how a comparison went; a logged-in
// connection is never limited and its failures are not counted against its peer.
TEST(RemoteLogin, ALimitedPeerIsRefusedWithoutComparisonALoggedInOneIsNeverLimited) {
    struct Case {
        std::string name;
        bool loggedInBefore;
        bool mayTry;
        std::string message;
        std::vector<std::string> log;
        bool loggedInAfter;
        int asked;
        std::vector<bool> checks;
    };
    const std::string ok = "reply #CMD:LOGIN OK";
    const std::string error = "reply #CMD:LOGIN ERROR";
    const std::vector<Case> cases{
        {"a stranger's right password", false, true, "#PASS:secret", {ok}, true, 1, {true}},
        {"a stranger's wrong password", false, true, "#PASS:guess", {error}, false, 1, {false}},
        {"a refused stranger's right password, with a command",
         false,
         false,
         "#PASS:secret:#CMD:STOP",
         {error},
         false,
         1,
         {}},
        {"a logged-in connection while its peer is refused",
         true,
         false,
         "#PASS:secret:#CMD:STOP",
         {ok, "disconnect"},
         true,
         0,
         {}},
        {"a logged-in connection's wrong password", true, true, "#PASS:guess", {error}, false, 0, {}},
        {"no marker, nothing asked", false, false, "#CMD:CONFIG", {}, false, 0, {}},
    };
    for (const Case& c : cases) {
        Settings settings = WithPassword("secret");
        RemoteAdminConnection connection{c.loggedInBefore};
        RecordingActions actions;
        actions.mayTry = c.mayTry;
        Handle(c.message, connection, settings, actions);
        EXPECT_EQ(actions.log, c.log) << c.name;
        EXPECT_EQ(connection.loggedIn, c.loggedInAfter) << c.name;
        EXPECT_EQ(actions.asked, c.asked) << c.name;
        EXPECT_EQ(actions.checks, c.checks) << c.name;
    }
}

struct OrderCase {
    std::string message;
    std::vector<std::string> log;
};

TEST(RemoteCommands, CarriedOutInTheFixedOrderOncePerMessage) {
    const std::string config = "reply #CONFIG:" + Repeat("0#", 57) + "#1";
    const std::vector<OrderCase> cases{
        {"#CMD:STOP#CMD:START", {"availability", "disconnect"}},
        {"#CMD:START#CMD:STOP", {"availability", "disconnect"}},
        {"#cmd:stop", {"disconnect"}},
        {"xx#Cmd:Start yy", {"availability"}},
        {"#CMD:CONFIG#CMD:CONFIG", {config}},
        // The password check comes first; a failed one stops the message even on a logged-in connection.
        {"#CMD:STOP#CMD:CONFIG#PASS:secret", {"reply #CMD:LOGIN ERROR"}},
        {"#PASS:secret:#CMD:STOP#cmd:start#CMD:CONFIG",
         {"reply #CMD:LOGIN OK", config, "availability", "disconnect"}},
        {"#CMD:CONFIGURE", {config}},
        {"#CMD:", {}},
    };
    for (const OrderCase& c : cases) {
        Settings settings = WithPassword("secret");
        RemoteAdminConnection connection{true};
        RecordingActions actions;
        actions.runFlag = true;
        Handle(c.message, connection, settings, actions);
        EXPECT_EQ(actions.log, c.log) << c.message;
    }
}

TEST(RemoteCommands, AFailingAvailabilityCheckSkipsTheRestOfTheMessage) {
    Settings settings = WithPassword("secret");
    RemoteAdminConnection connection{true};
    RecordingActions actions;
    actions.availabilityFails = true;
    EXPECT_THROW(Handle("#CMD:START#CMD:STOP#CONFIGSAV:1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#x", connection,
                        settings, actions),
                 Failure);
    EXPECT_EQ(actions.log, std::vector<std::string>{"availability"});
    EXPECT_FALSE(settings.jeep);
}

// While the availability check waits, a further message of the same connection may log it out; the
// first message has passed its login step and goes on with its stop.
TEST(RemoteCommands, AMessageHandledDuringTheAvailabilityCheckDoesNotStopTheFirst) {
    Settings settings = WithPassword("secret");
    RemoteAdminConnection connection{true};
    RecordingActions actions;
    actions.duringAvailabilityCheck = [&] { Handle("#PASS:wrong", connection, settings, actions); };
    Handle("#CMD:START#CMD:STOP", connection, settings, actions);
    EXPECT_EQ(actions.log,
              (std::vector<std::string>{"availability", "reply #CMD:LOGIN ERROR", "disconnect"}));
    EXPECT_FALSE(connection.loggedIn);
}

// The settings a save starts from: some flags set, an old annonce.
Settings SaveBase() {
    Settings s = WithPassword("secret");
    s.jeep = true;
    s.titan = true;
    s.autokick = true;
    s.solo = true;
    s.auto_ = true;
    s.t_jeep = true;
    s.s_titan = true;
    s.annonce = "old text";
    return s;
}

struct SaveCase {
    std::string name;
    std::string message;
    std::function<void(Settings&)> expectedChange;
    std::string error;  // empty: the save goes through
};

TEST(RemoteSave, PiecesSetClearOrLeaveTheirFlags) {
    const std::vector<SaveCase> cases{
        {"seventeen flags and a text", "#CONFIGSAV:0#1#1#0#0#0#0#0#1#1#0#1#1#0#0#0#0#Stay out of tanks",
         [](Settings& s) {
             s.jeep = false;
             s.tourelle = s.nacelle = true;
             s.commandant = true;
             s.autokick = false;
             s.conquest = s.ti = true;
             s.solo = false;
             s.auto_ = false;
             s.annonce = "Stay out of tanks";
         },
         ""},
        {"seventeen flags and no text empties annonce", "#CONFIGSAV:1#0#0#0#0#0#0#0#0#1#1#0#0#0#0#1#1",
         [](Settings& s) { s.annonce = ""; }, ""},
        {"another integer leaves its flag", "#CONFIGSAV:2#1#-1#7#0#0#0#0#0#0#1#0#0#0#0#9#5#x",
         [](Settings& s) {
             s.tourelle = true;
             s.titan = false;
             s.annonce = "x";
         },
         ""},
        {"the tool's integer forms", "#CONFIGSAV: 0#$1#0x1#+1#-0#0#0#0#0#1#1#0#0#0#0#1#1#t",
         [](Settings& s) {
             s.jeep = false;
             s.tourelle = s.nacelle = s.tank = true;
             s.annonce = "t";
         },
         ""},
        {"marker in lower case, pieces after the 18th ignored",
         "#configsav:1#0#0#0#0#0#0#0#0#1#1#0#0#0#0#1#1#text#1#more", [](Settings& s) { s.annonce = "text"; },
         ""},
        // The empty second piece vanishes: every later piece moves up, and the text lands on auto.
        {"two # in a row make no piece", "#CONFIGSAV:1##0#0#0#0#0#0#0#1#1#0#0#0#0#1#1#t",
         [](Settings& s) {
             s.commandant = true;
             s.autokick = false;
             s.la = true;
         },
         "'t' is not a valid integer value"},
        {"every marker is removed", "#CONFIGSAV:1#0#0#0#0#0#0#0#0#1#1#0#0#0#0#1#1#t#CONFIGSAV:x",
         [](Settings& s) { s.annonce = "tx"; }, ""},
        {"sixteen flags stop at the missing seventeenth", "#CONFIGSAV:0#0#0#1#0#0#0#0#0#0#0#0#0#0#0#0",
         [](Settings& s) {
             s.jeep = s.titan = s.autokick = s.solo = false;
             s.tank = true;
         },
         "'' is not a valid integer value"},
        {"a piece that is no integer stops there", "#CONFIGSAV:0#1#1#1#x#1#1#1#1#1#1#1#1#1#1#1#1#new",
         [](Settings& s) {
             s.jeep = false;
             s.tourelle = s.nacelle = s.tank = true;
         },
         "'x' is not a valid integer value"},
        {"text before the marker joins the first piece", "junk#CONFIGSAV:0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#",
         [](Settings&) {}, "'junk0' is not a valid integer value"},
        {"a number too large for 32 bits", "#CONFIGSAV:0#4294967296#0", [](Settings& s) { s.jeep = false; },
         "'4294967296' is not a valid integer value"},
        {"marker alone", "#CONFIGSAV:", [](Settings&) {}, "'' is not a valid integer value"},
    };
    for (const SaveCase& c : cases) {
        Settings settings = SaveBase();
        RemoteAdminConnection connection{true};
        RecordingActions actions;
        std::string error;
        try {
            Handle(c.message, connection, settings, actions);
        } catch (const ConversionError& e) {
            error = e.what();
        }
        Settings expected = SaveBase();
        c.expectedChange(expected);
        EXPECT_EQ(settings, expected) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        const std::vector<std::string> log = c.error.empty() ? std::vector<std::string>{"changed", "save"}
                                                             : std::vector<std::string>{"changed"};
        EXPECT_EQ(actions.log, log) << c.name;
        EXPECT_TRUE(connection.loggedIn) << c.name;
    }
}

// A message that logs in and saves at once puts the password into the save's pieces: "#PASS:pw:#CONFIGSAV:"
// leaves "PASS:pw:" at the head of piece 1. The operator's report then names the failed piece by its
// number; so it does for a piece that holds the remote or the RCON password in any message.
TEST(RemoteSave, AFailedPieceThatMayHoldAPasswordIsNamedByItsNumberOnly) {
    struct Case {
        std::string name;
        std::string message;
        std::string error;
    };
    const std::string flags = "0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0";
    const std::vector<Case> cases{
        {"login and save in one message", "#PASS:Kx7-remote:#CONFIGSAV:" + flags + "#text",
         "Piece 1 of the remote save is not a valid integer value"},
        {"login marker in lower case", "#pass:Kx7-remote:#configsav:" + flags,
         "Piece 1 of the remote save is not a valid integer value"},
        // The pieces cut the password itself: "PASS:Kx7" is piece 1.
        {"a password that holds '#'", "#PASS:Kx7#-remote:#CONFIGSAV:" + flags,
         "Piece 1 of the remote save is not a valid integer value"},
        {"the remote password as a piece", "#CONFIGSAV:0#Kx7-remote#0",
         "Piece 2 of the remote save is not a valid integer value"},
        {"the RCON password inside a piece", "#CONFIGSAV:0#0#0#0#0#0#ab-Rc9-rcon-cd#0",
         "Piece 7 of the remote save is not a valid integer value"},
        {"any other piece is quoted", "#CONFIGSAV:0#0#0#0#0#0#K7x#0", "'K7x' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        Settings settings =
            WithPassword(c.message.find("Kx7#") == std::string::npos ? "Kx7-remote" : "Kx7#-remote");
        settings.rcon = "Rc9-rcon";
        RemoteAdminConnection connection{true};
        RecordingActions actions;
        std::string error;
        try {
            Handle(c.message, connection, settings, actions);
        } catch (const Failure& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.name;
        // Not even a part of the remote password.
        EXPECT_EQ(error.find("Kx7"), std::string::npos) << c.name;
        EXPECT_EQ(error.find("Rc9-rcon"), std::string::npos) << c.name;
        EXPECT_EQ(actions.log.back(), "changed") << c.name;
        EXPECT_TRUE(connection.loggedIn) << c.name;
    }
}

TEST(RemoteSave, AFailingSaveLeavesTheLiveSettingsChangedAndSendsNothing) {
    Settings settings = SaveBase();
    RemoteAdminConnection connection{true};
    RecordingActions actions;
    actions.saveFails = true;
    EXPECT_THROW(Handle("#CONFIGSAV:0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#new", connection, settings, actions),
                 Failure);
    EXPECT_EQ(actions.log, (std::vector<std::string>{"changed", "save"}));
    EXPECT_FALSE(settings.jeep);
    EXPECT_EQ(settings.annonce.str(), "new");
}

// The save comes after the other commands of its message: the configuration sent for the same message
// shows the settings as they were before it.
TEST(RemoteSave, ComesLastInItsMessage) {
    Settings settings = SaveBase();
    RemoteAdminConnection connection{true};
    RecordingActions actions;
    Handle("#CONFIGSAV:0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#new#CMD:CONFIG", connection, settings, actions);
    EXPECT_EQ(actions.log,
              (std::vector<std::string>{"reply " + ConfigMessage(SaveBase(), false), "changed", "save"}));
    EXPECT_EQ(settings.annonce.str(), "new");
    EXPECT_FALSE(settings.jeep);
}

}  // namespace
}  // namespace vk
