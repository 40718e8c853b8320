// The controller's spine and connection on a virtual clock: start-up, the general error report, the RCON
// connection with its digest login, and the availability check.
#include <gtest/gtest.h>

#include "rcon/Md5.h"
#include "rcon/RconLink.h"
#include "support/Fakes.h"
#include "support/PartsRig.h"
#include "support/PlayerRows.h"

namespace vk {
namespace {

using test::Rig;

// A command line of an operator's own, as the console sends it.
SendResult SendLine(Rig& rig) {
    // The space before bf2cc belongs to the command line itself. Framing adds \x02 in front and a
    // newline behind, so the line goes out as "\x02 bf2cc si\n", with that space still in it.
    return rig.controller.SendOperatorCommand(" bf2cc si",
                                              ev::OperatorAction{"manual_message", "ops", "", "", "", ""});
}

// Flags are kept in the store as 32-bit integers, 1 for on and 0 for off, so a test's stored flag
// has to carry the Integer32 kind as well as the number.
SettingsStore::Value Flag(bool on) {
    SettingsStore::Value v;
    v.kind = SettingsStore::Value::Kind::Integer32;
    v.number = on ? 1 : 0;
    return v;
}

// Writes an entry for each name in the load order, because loading reports a flag that is absent.
// All are 0 except "auto", which follows autoConnect and decides whether start-up goes on to the
// availability check. Server and port are strings and are set by the tests that need them.
void StoreAllFlags(test::MemoryStore& store, bool autoConnect) {
    store.exists = true;
    for (std::string_view n : LoadFlagOrder())
        store.values[std::string(n)] = Flag(n == "auto" && autoConnect);
}

TEST(StartUp, LanguageThenSettingsThenAutomaticConnection) {
    Rig rig;
    rig.folder.Write("lang/EN.TXT", test::TestLanguageText());
    StoreAllFlags(rig.store, true);
    rig.store.values["server"] = {SettingsStore::Value::Kind::String, "10.0.0.9", 0};
    rig.store.values["port"] = {SettingsStore::Value::Kind::String, "4711", 0};
    rig.web.reply = {200, "OFFLINE"};
    rig.controller.StartUp();
    EXPECT_EQ(rig.view.mainCaptions, std::vector<std::string>{"L0"});
    EXPECT_EQ(rig.view.settingsCaptions, std::vector<std::string>{"L3"});
    EXPECT_EQ(rig.view.adverts, std::vector<std::string>{"http://127.0.0.1:8142/pub.html"});
    // The first L31 is the idle text shown when the language is applied. The check then shows L29,
    // the offline reply puts L31 back, and the connect that follows even an offline reply shows
    // L29 again.
    EXPECT_EQ(rig.view.statuses, (std::vector<std::string>{"L31", "L29", "L31", "L29"}));
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{"L33"});
    EXPECT_EQ(rig.web.urls, std::vector<std::string>{"http://127.0.0.1:8142/ping.php?ip=10.0.0.9&port=4711"});
    EXPECT_EQ(rig.rcon.opens, 1);
    EXPECT_TRUE(rig.view.errors.empty());
    // Connecting switches on SeedWatch and VehicleScan whatever their declaration says; the other
    // tasks must still be as declared. ConnectDelay is covered by this too: an offline reply must
    // not start it.
    for (const TaskDeclaration& d : kTaskDeclarations) {
        const bool connectOn = d.task == Task::SeedWatch || d.task == Task::VehicleScan;
        EXPECT_EQ(rig.clock.IsRunning(d.task), d.startsEnabled || connectOn) << d.name;
    }
}

TEST(StartUp, MissingLanguageFileIsReportedAndSkipsAdvertAndSettings) {
    Rig rig;
    StoreAllFlags(rig.store, true);
    rig.controller.StartUp();
    // Each window's start-up reads the file and stops at the failure; the operator hears of it once.
    ASSERT_EQ(rig.view.errors.size(), 1u) << rig.view.errors.back();
    EXPECT_NE(rig.view.errors[0].find("EN.TXT"), std::string::npos);
    // The one failure reaches the operator's error list and is also raised as an event, once each.
    EXPECT_EQ(rig.view.EventsOf<ev::ErrorReported>().size(), 1u);
    EXPECT_TRUE(rig.view.adverts.empty());
    EXPECT_TRUE(rig.view.statuses.empty());
    EXPECT_FALSE(rig.controller.LiveSettings().auto_);  // settings not loaded, no automatic connection
    EXPECT_TRUE(rig.web.urls.empty());
    // The advertising page comes with the first hourly refresh.
    rig.clock.Advance(3600000);
    EXPECT_EQ(rig.view.adverts.size(), 1u);
}

// Flags are loaded in a fixed order and loading stops at the first one missing. "auto" comes
// before t_jeep, so it is already true when the load fails, yet no request goes out: the failure
// ends start-up before the automatic connection.
TEST(StartUp, AStoreThatLacksAFlagIsReportedNamingItAndNoConnectionIsMade) {
    Rig rig;
    rig.folder.Write("lang/EN.TXT", test::TestLanguageText());
    StoreAllFlags(rig.store, true);
    rig.store.values.erase("t_jeep");
    rig.controller.StartUp();
    ASSERT_EQ(rig.view.errors.size(), 1u);
    EXPECT_NE(rig.view.errors[0].find("t_jeep"), std::string::npos);
    EXPECT_TRUE(rig.controller.LiveSettings().auto_);  // loaded before t_jeep
    EXPECT_TRUE(rig.web.urls.empty());
}

TEST(StartUp, TheRecordedLanguageNameIsLoadedFromTheLanguageFolder) {
    Rig rig;
    // The extra entry in front shifts the table by one, so entry 0, the main caption, reads
    // "Fichier" instead of "L0". That tells this file apart from the default EN.TXT.
    rig.folder.Write("lang/FR.TXT", "Fichier;" + test::TestLanguageText());
    rig.profile.values["LANGUAGE/use"] = "FR.TXT";
    rig.controller.StartUp();
    EXPECT_EQ(rig.view.mainCaptions, std::vector<std::string>{"Fichier"});
}

TEST(ErrorReport, AFailingOneShotTaskIsReportedAndRepeatsAtItsInterval) {
    Rig rig;
    rig.Edit([&](Settings& s) { s.port = "12ab"; });
    // An online reply starts the connection delay and connects at once; that connect and the delay's at
    // every tick fail.
    rig.controller.AvailabilityCheck();
    ASSERT_TRUE(rig.clock.IsRunning(Task::ConnectDelay));
    ASSERT_EQ(rig.view.errors.size(), 1u);
    // The delay ticks every 10 seconds, so 30 seconds add three failures to the one from the
    // immediate connect: 1 + 3 = 4. A tick whose connect fails leaves the task running, which is
    // why it comes round again.
    rig.clock.Advance(30000);
    ASSERT_EQ(rig.view.errors.size(), 4u);
    EXPECT_NE(rig.view.errors[0].find("12ab"), std::string::npos);
    EXPECT_TRUE(rig.clock.IsRunning(Task::ConnectDelay));
    rig.Edit([&](Settings& s) { s.port = "4711"; });
    // The next tick, at 40 seconds, finds a port it can convert. That connect opens the socket and
    // the task switches itself off.
    rig.clock.Advance(10000);
    EXPECT_FALSE(rig.clock.IsRunning(Task::ConnectDelay));
    EXPECT_EQ(rig.rcon.opens, 1);
}

TEST(Connect, PortConversionAndOpening) {
    struct Case {
        std::string port;
        int expectedPort;  // -1: conversion error
    };
    // "$" and "0x" both mark hexadecimal: 10F2 is 4096 + 240 + 2 = 4338. Leading blanks are
    // skipped, but a blank or letter inside a decimal number is an error, as is an empty text.
    // Values outside 16 bits keep their low 16 bits: 70000 becomes 4464 and -1 becomes 65535.
    const std::vector<Case> cases{
        {"4711", 4711}, {"$10F2", 4338}, {"  0x10f2", 4338}, {"70000", 70000 & 0xFFFF},
        {"-1", 65535},  {"12ab", -1},    {"", -1},           {"47 11", -1}};
    for (const Case& c : cases) {
        Rig rig;
        rig.LoadTestLanguage();
        // Loading the language has already shown the idle text; clearing it leaves just what
        // Connect itself writes.
        rig.view.statuses.clear();
        rig.Edit([&](Settings& s) {
            s.server = "host";
            s.port = c.port;
        });
        rig.controller.Connect();
        // Both tasks run even when the port cannot be converted, so Connect starts them before it
        // reads the port. Moving the conversion ahead of them would change what a failed connect
        // leaves behind.
        EXPECT_TRUE(rig.clock.IsRunning(Task::VehicleScan)) << c.port;
        EXPECT_TRUE(rig.clock.IsRunning(Task::SeedWatch)) << c.port;
        if (c.expectedPort < 0) {
            EXPECT_EQ(rig.rcon.opens, 0) << c.port;
            ASSERT_EQ(rig.view.errors.size(), 1u) << c.port;
            // The message puts the port text in single quotes, so the empty port is still visible
            // in it, as ''.
            EXPECT_NE(rig.view.errors[0].find("'" + c.port + "'"), std::string::npos) << rig.view.errors[0];
            // A port that fails leaves the status line untouched: the connecting text L29 is
            // written after the conversion has succeeded.
            EXPECT_TRUE(rig.view.statuses.empty());
        } else {
            EXPECT_EQ(rig.rcon.opens, 1) << c.port;
            EXPECT_EQ(rig.rcon.Port(), c.expectedPort) << c.port;
            EXPECT_EQ(rig.view.statuses, std::vector<std::string>{"L29"});
        }
    }
}

// A Connect on a connection logged in to the same server and port changes nothing (the ConnectDelay tick
// after an online reply comes that way): the status line keeps its logged-in text, no seed watch starts,
// the receive buffer keeps its lines. Another server or port is refused while the connection is open.
TEST(Connect, WhileLoggedInChangesNothingAndRefusesAChangedServerOrPort) {
    Rig rig;
    rig.LoadTestLanguage();
    rig.ConnectAndLogIn();
    const std::string loggedIn = rig.live.Status();
    ASSERT_EQ(loggedIn, "L30 127.0.0.1:4711");
    // A poll's replies with a tank driver, while no vehicle is forbidden yet.
    rig.clock.Advance(2000);
    rig.rcon.Receive(test::ServerInfoRow().Reply());
    rig.rcon.Receive(test::PlayerListReply({test::PlayerRow("7", "Anna").Vehicle("us_tank")}));
    rig.clock.Advance(10);
    // Drops the poll's own commands, so that the single write counted further down can be nothing
    // but the answer to the tank driver.
    rig.TakeWritten();
    const std::size_t statuses = rig.view.statuses.size();
    rig.controller.Connect();
    EXPECT_EQ(rig.rcon.opens, 1);
    EXPECT_TRUE(rig.view.errors.empty());
    EXPECT_EQ(rig.live.Status(), loggedIn);
    EXPECT_EQ(rig.view.statuses.size(), statuses);
    EXPECT_FALSE(rig.clock.IsRunning(Task::SeedWatch));
    // The receive buffer kept its lines: the tank driver is found once tanks are forbidden.
    rig.Edit([](Settings& s) {
        s.conquest = true;
        s.tank = true;
    });
    rig.clock.Advance(5);
    ASSERT_EQ(rig.TakeWritten().size(), 1u);
    rig.Edit([](Settings& s) { s.server = "OTHER"; });
    rig.controller.Connect();
    // The server goes back to its connected value here, so that the port alone differs. The two
    // refusals are thereby tested one at a time, and both must give the same message.
    rig.Edit([](Settings& s) {
        s.server = "127.0.0.1";
        s.port = "4712";
    });
    rig.controller.Connect();
    ASSERT_EQ(rig.view.errors.size(), 2u);
    EXPECT_NE(rig.view.errors[0].find("cannot be changed while the connection is active"), std::string::npos);
    EXPECT_EQ(rig.view.errors[0], rig.view.errors[1]);
    EXPECT_EQ(rig.rcon.opens, 1);
    EXPECT_EQ(rig.rcon.state, RconSocket::State::Open);
    EXPECT_TRUE(rig.clock.IsRunning(Task::Poller));
}

TEST(Login, SeedOnAnyLineIsAnsweredWithTheDigestThenTheAdminName) {
    struct Case {
        std::vector<std::string> chunks;
        std::string seed;  // what the digest is made of
    };
    // The results are those of taking the marker out of the line and keeping at most 16 characters
    // of the rest. A longer seed loses its tail, and text before the marker counts: "pre" plus the
    // first 13 seed characters makes 16. A line still incomplete when its chunk arrives is not
    // joined with the next chunk, which leaves 8 characters.
    const std::vector<Case> cases{
        {{"### Battlefield 2142 ModManager Rcon v8.5.\n### Digest seed: AbCdEfGhIjKlMnOp\n\n"},
         "AbCdEfGhIjKlMnOp"},
        {{"### Digest seed: AbCdEfGhIjKlMnOp\n"}, "AbCdEfGhIjKlMnOp"},
        {{"x\n### Digest seed: AbCdEfGhIjKlMnOpQRSTU\n"}, "AbCdEfGhIjKlMnOp"},
        {{"pre### Digest seed: AbCdEfGhIjKlMnOp\n"}, "preAbCdEfGhIjKlM"},
        // A seed cut between two chunks: only the first piece is used.
        {{"### Digest seed: AbCdEfGh", "IjKlMnOp\n"}, "AbCdEfGh"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.Edit([&](Settings& s) {
            s.server = "h";
            s.port = "1";
            // The literal is split because a hexadecimal escape takes in all hex digits that
            // follow: written in one piece, the "c" of "cret" would become part of \xE9.
            s.rcon =
                "s\xE9"
                "cret";
        });
        rig.controller.Connect();
        rig.rcon.Accept();
        for (const std::string& chunk : c.chunks)
            rig.rcon.Receive(chunk);
        // The seed is already in the buffer but is looked at on the SeedWatch tick, 1000 ms after
        // the connect. Nothing may be written at 999 ms.
        rig.clock.Advance(999);
        EXPECT_TRUE(rig.rcon.written.empty());
        rig.clock.Advance(1);
        // The digest is the MD5 of the seed directly followed by the password bytes, in hex. The
        // login has no space after \x02, while the admin name command does. The name follows at
        // once, without waiting for the server's answer to the login.
        const std::vector<std::string> expected{"\x02login " +
                                                    Md5Hex(c.seed + "s\xE9"
                                                                    "cret") +
                                                    "\n",
                                                "\x02 bf2cc setadminname Veltrask\n"};
        EXPECT_EQ(rig.TakeWritten(), expected) << c.seed;
        EXPECT_FALSE(rig.clock.IsRunning(Task::SeedWatch));
        EXPECT_TRUE(rig.clock.IsRunning(Task::ReplyWatch));
        rig.clock.Advance(5000);
        EXPECT_TRUE(rig.rcon.written.empty());  // the login is sent once
    }
}

TEST(Login, RefusedShowsExactlyOneMessageWhileTicksRunInsideTheBox) {
    Rig rig;
    rig.LoadTestLanguage();
    rig.Edit([&](Settings& s) {
        s.server = "h";
        s.port = "1";
    });
    rig.controller.Connect();
    rig.rcon.Accept();
    rig.rcon.Receive("### Digest seed: abcdefghijklmnop\n");
    rig.clock.Advance(1000);
    int nested = 0;
    // Timers keep running while a message box is open, so ReplyWatch ticks again inside this one.
    // If the refusal were still there to be found, each of those ticks would open a further box,
    // and nested would rise above 1.
    rig.view.insideModal = [&] {
        ++nested;
        rig.clock.Advance(10000);  // the operator leaves the box open for ten seconds
    };
    rig.rcon.Receive("Authentication failed.\n");
    rig.clock.Advance(1000);
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{"L32"});
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(rig.live.Status(), "L31");
    EXPECT_FALSE(rig.clock.IsRunning(Task::Poller));
    EXPECT_TRUE(rig.clock.IsRunning(Task::ReplyWatch));
    EXPECT_EQ(rig.rcon.state, RconSocket::State::Open);  // the tool leaves the closing to the server
}

TEST(Login, AcceptedShowsServerAndPortAndStartsMonitoring) {
    Rig rig;
    rig.LoadTestLanguage();
    rig.Edit([&](Settings& s) {
        s.server = "srv.example";
        s.port = "$10F2";
    });
    rig.ConnectAndLogIn();
    // The status line shows the port as the operator typed it, not the converted number 4338.
    EXPECT_EQ(rig.live.Status(), "L30 srv.example:$10F2");
    // Login writes the plain text first and then the one with server and port. Earlier statuses
    // from the language and the connect are left out by taking the last two.
    const std::vector<std::string> tail(rig.view.statuses.end() - 2, rig.view.statuses.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"L30", "L30 srv.example:$10F2"}));
    EXPECT_TRUE(rig.clock.IsRunning(Task::Poller));
    EXPECT_TRUE(rig.clock.IsRunning(Task::Announcer));
    EXPECT_TRUE(rig.clock.IsRunning(Task::Poller));
}

TEST(Disconnect, StopsScanAndAnnouncerClosesAndKeepsLoginWatchers) {
    Rig rig;
    rig.LoadTestLanguage();
    rig.ConnectAndLogIn();
    rig.TakeWritten();
    rig.controller.Disconnect();
    EXPECT_EQ(rig.live.Status(), "L31");
    EXPECT_EQ(rig.rcon.state, RconSocket::State::Closed);
    for (Task t : {Task::VehicleScan, Task::Announcer, Task::Poller, Task::SeedWatch}) {
        EXPECT_FALSE(rig.clock.IsRunning(t)) << kTaskDeclarations[IdOf(t)].name;
    }
    // ReplyWatch survives a disconnect, unlike the other tasks checked here.
    EXPECT_TRUE(rig.clock.IsRunning(Task::ReplyWatch));
    SendLine(rig);
    EXPECT_TRUE(rig.TakeWritten().empty());
}

TEST(Disconnect, WithoutAConnectionOnlyShowsIdleAndStopsScanAndAnnouncer) {
    Rig rig;
    rig.LoadTestLanguage();
    rig.controller.Disconnect();
    EXPECT_EQ(rig.live.Status(), "L31");
    EXPECT_FALSE(rig.clock.IsRunning(Task::Announcer));
    EXPECT_TRUE(rig.view.errors.empty());
}

// A disconnect during opening neither closes the socket nor stops SeedWatch. When the server
// accepts, the seed is therefore still answered, with the login and the admin name as the two
// writes.
TEST(Disconnect, WhileOpeningLetsTheAttemptGoOnAndLogIn) {
    Rig rig;
    rig.Edit([&](Settings& s) {
        s.server = "h";
        s.port = "1";
    });
    rig.controller.Connect();
    rig.controller.Disconnect();
    rig.rcon.Accept();
    rig.rcon.Receive("### Digest seed: abcdefghijklmnop\n");
    rig.clock.Advance(1000);
    EXPECT_EQ(rig.TakeWritten().size(), 2u);
}

TEST(ConnectionClosed, ByTheServerStopsPollingOnlyAndKeepsTheStatus) {
    Rig rig;
    rig.LoadTestLanguage();
    rig.ConnectAndLogIn();
    const std::string status = rig.live.Status();
    rig.rcon.PeerCloses();
    EXPECT_FALSE(rig.clock.IsRunning(Task::Poller));
    EXPECT_TRUE(rig.clock.IsRunning(Task::Announcer));
    EXPECT_EQ(rig.live.Status(), status);
    rig.TakeWritten();
    // The count is taken before the two minutes pass, so the comparison shows that one
    // announcement came due although the connection was gone. Its text is then dropped at sending
    // and does not raise an error.
    const auto announcements = rig.clock.TickCount(Task::Announcer);
    rig.clock.Advance(120000);
    EXPECT_EQ(rig.clock.TickCount(Task::Announcer), announcements + 1);
    EXPECT_TRUE(rig.TakeWritten().empty());  // sends to a closed connection are dropped
    // The scan, asleep with nothing to search, is still enabled: a settings change wakes it.
    EXPECT_FALSE(rig.clock.IsRunning(Task::VehicleScan));
    // Inverting the flag makes this a real change whatever value it had before.
    rig.Edit([](Settings& s) { s.tank = !s.tank; });
    EXPECT_TRUE(rig.clock.IsRunning(Task::VehicleScan));
}

// Every case logs in first; those with open set to false then lose the connection, so the error
// meets a socket that is already closed. Either way there is one report, naming the code and,
// where listed, the text and the operation, and the end state is closed with polling off.
TEST(ConnectionError, IsReportedWithItsCodeAndClosesAnOpenConnection) {
    struct Case {
        SocketError error;
        bool open;
        std::vector<std::string> mustName;
    };
    const std::vector<Case> cases{
        {{10061, SocketError::Operation::Connect, "Connection refused"}, false, {"10061"}},
        {{11001, SocketError::Operation::Lookup, "Host not found"},
         false,
         {"11001", "Host not found", "name lookup"}},
        {{10054, SocketError::Operation::Receive, "Connection reset"},
         true,
         {"10054", "Connection reset", "receive"}},
        {{10053, SocketError::Operation::Send, "Aborted"}, true, {"10053", "Aborted", "send"}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.ConnectAndLogIn();
        if (!c.open) rig.rcon.PeerCloses();
        rig.rcon.Fail(c.error);
        ASSERT_EQ(rig.view.errors.size(), 1u);
        for (const std::string& word : c.mustName) {
            EXPECT_NE(rig.view.errors[0].find(word), std::string::npos)
                << rig.view.errors[0] << " / " << word;
        }
        EXPECT_EQ(rig.rcon.state, RconSocket::State::Closed);
        EXPECT_FALSE(rig.clock.IsRunning(Task::Poller));
    }
}

// Follows one connection through its stages. An operator's line gives NotConnected while closed or
// opening, NotLoggedIn from the accept until the server's success reply has been processed, and
// Sent after that. In the refused stages nothing may reach the socket.
TEST(SendCommand, FramesEachLineInOneWriteAndSendsNothingButTheLoginBeforeTheLogin) {
    Rig rig;
    EXPECT_EQ(SendLine(rig), SendResult::NotConnected);
    EXPECT_TRUE(rig.rcon.written.empty());
    rig.Edit([&](Settings& s) {
        s.server = "h";
        s.port = "1";
    });
    rig.controller.Connect();
    EXPECT_EQ(SendLine(rig), SendResult::NotConnected);  // still opening
    EXPECT_TRUE(rig.rcon.written.empty());
    rig.rcon.Accept();
    // Open but not logged in: the game server would answer with an error and close the connection.
    EXPECT_EQ(SendLine(rig), SendResult::NotLoggedIn);
    EXPECT_TRUE(rig.rcon.written.empty());
    rig.rcon.Receive("### Digest seed: abcdefghijklmnop\n");
    rig.clock.Advance(1000);
    EXPECT_EQ(rig.TakeWritten().size(), 2u);  // the login and the admin name behind it
    // Having sent the login is not enough: until the server confirms it, operator lines are still
    // refused.
    EXPECT_EQ(SendLine(rig), SendResult::NotLoggedIn);
    EXPECT_TRUE(rig.rcon.written.empty());
    rig.rcon.Receive("Authentication successful, rcon ready.\n\x04");
    rig.clock.Advance(1000);
    // Discards whatever the completed login sent of its own accord, so the next check sees the
    // operator's line alone. That line must be one write, with its start mark and newline
    // included.
    rig.TakeWritten();
    EXPECT_EQ(SendLine(rig), SendResult::Sent);
    EXPECT_EQ(rig.TakeWritten(), std::vector<std::string>{"\x02 bf2cc si\n"});
}

// The connection alone: what it does to the receive buffer.
TEST(Link, AConnectClearsTheReceiveBufferAndTheLoginTakesTheSeedLineOut) {
    test::PartsRig parts;
    test::FakeRcon socket;
    parts.settings.server = "h";
    parts.settings.port = "1";
    RconLink link(socket, {parts.Handle(Task::SeedWatch), parts.Handle(Task::ReplyWatch)}, parts.receive,
                  parts.queue, parts.settings, parts.texts, parts.notices, parts.events);
    parts.receive.AppendChunk("left by the last connection\n");
    parts.Run([&] { link.Connect(); });
    // Lines left by an earlier connection must be gone before the new one receives anything;
    // otherwise an old seed or an old login reply could be taken for the new server's.
    EXPECT_TRUE(parts.receive.Empty());
    socket.state = RconSocket::State::Open;
    parts.Run([&] { link.HandleConnected(); });
    link.ReceiveChunk("### Digest seed: abcdefghijklmnop\nnext\n");
    parts.Run([&] { link.LoginStep(); });
    EXPECT_EQ(socket.written.size(), 2u);  // the login and the admin name
    // The login step removes the seed line it has used and leaves the rest, so "next" moves up to
    // index 0.
    EXPECT_EQ(parts.receive.LocateLine("### Digest seed: "), std::nullopt);
    EXPECT_EQ(parts.receive.LineAt(0), "next");
    EXPECT_TRUE(parts.errors.empty());
}

struct AvailabilityCase {
    HttpReply reply;
    bool online;
    bool offlineBox;
    std::string verdict;  // the event the answer raises
};

TEST(AvailabilityCheck, ReplyTable) {
    // The body must match exactly: lower case or a trailing newline gives no verdict. The status
    // counts as well: 204 is accepted like 200, while 404 and 500 give no verdict even with a
    // known word in the body.
    const std::vector<AvailabilityCase> cases{
        {{200, "ONLINE"}, true, false, "online"},        {{200, "OFFLINE"}, false, true, "offline"},
        {{200, "ONLINE\n"}, false, false, "no verdict"}, {{200, "online"}, false, false, "no verdict"},
        {{200, ""}, false, false, "no verdict"},         {{404, "ONLINE"}, false, false, "no verdict"},
        {{500, "OFFLINE"}, false, false, "no verdict"},  {{204, "OFFLINE"}, false, true, "offline"},
    };
    for (const AvailabilityCase& c : cases) {
        Rig rig;
        rig.LoadTestLanguage();
        rig.view.statuses.clear();
        rig.Edit([&](Settings& s) {
            s.server = "1.2.3.4";
            s.port = "4711";
        });
        rig.web.reply = c.reply;
        rig.controller.AvailabilityCheck();
        // The check connects after every answer in the table, even offline or no verdict. The
        // verdict decides about the box and the delayed second attempt, not about this first one.
        EXPECT_EQ(rig.rcon.opens, 1) << c.reply.body;
        const std::vector<std::string> statuses = c.offlineBox ? std::vector<std::string>{"L29", "L31", "L29"}
                                                               : std::vector<std::string>{"L29", "L29"};
        EXPECT_EQ(rig.view.statuses, statuses) << c.reply.body;
        EXPECT_EQ(rig.view.messages.size(), c.offlineBox ? 1u : 0u);
        if (c.offlineBox) {
            EXPECT_EQ(rig.view.messages[0], "L33");
        }
        EXPECT_EQ(rig.clock.IsRunning(Task::ConnectDelay), c.online) << c.reply.body;
        const auto verdicts = rig.view.EventsOf<ev::AvailabilityAnswered>();
        ASSERT_EQ(verdicts.size(), 1u) << c.reply.body;
        EXPECT_EQ(verdicts[0].verdict, c.verdict) << c.reply.body;
        rig.rcon.state = RconSocket::State::Closed;  // the first attempt failed: the second opens anew
        rig.clock.Advance(10000);
        EXPECT_EQ(rig.rcon.opens, c.online ? 2 : 1) << c.reply.body;
        EXPECT_FALSE(rig.clock.IsRunning(Task::ConnectDelay));
    }
}

// Differs from an answer without a verdict, which still connects: when the service cannot be
// reached, the check ends with the error and an "unreachable" event, and neither the socket nor
// SeedWatch is started.
TEST(AvailabilityCheck, UnreachableServiceIsReportedAndNothingConnects) {
    Rig rig;
    rig.web.unreachable = true;
    rig.controller.AvailabilityCheck();
    EXPECT_EQ(rig.view.errors.size(), 1u);
    ASSERT_EQ(rig.view.EventsOf<ev::AvailabilityAnswered>().size(), 1u);
    EXPECT_EQ(rig.view.EventsOf<ev::AvailabilityAnswered>()[0].verdict, "unreachable");
    EXPECT_EQ(rig.rcon.opens, 0);
    EXPECT_FALSE(rig.clock.IsRunning(Task::SeedWatch));
}

TEST(AvailabilityCheck, TheSameReplyTwiceCountsTwiceAndTwoChecksGiveOneDelayedConnect) {
    Rig rig;
    rig.Edit([&](Settings& s) {
        s.server = "a b&c";
        s.port = "1 2";
    });
    rig.controller.AvailabilityCheck();
    EXPECT_EQ(rig.web.urls.at(0), "http://127.0.0.1:8142/ping.php?ip=a b&c&port=1 2");
    // The delay's own connect needs a port that converts. With "1 2" left in place its tick would
    // fail and repeat, and the final count would not stay at 1.
    rig.Edit([&](Settings& s) { s.port = "4711"; });
    rig.clock.Advance(4000);
    rig.controller.AvailabilityCheck();
    EXPECT_TRUE(rig.clock.IsRunning(Task::ConnectDelay));
    // The second check, at 4000 ms, does not restart the delay. 4000 + 5999 = 9999 ms is one short
    // of the 10 seconds counted from the first check, and the next millisecond brings the tick.
    rig.clock.Advance(5999);
    EXPECT_EQ(rig.clock.TickCount(Task::ConnectDelay), 0);
    rig.clock.Advance(1);
    EXPECT_EQ(rig.clock.TickCount(Task::ConnectDelay), 1);
    rig.clock.Advance(60000);
    EXPECT_EQ(rig.clock.TickCount(Task::ConnectDelay), 1);
}

// The check returns as soon as its request is under way: other handlers run before the answer (a poll goes
// out, the server closes the connection), and the answer continues the check in its order: the evaluation
// (an offline reply's status and box), then the connect.
TEST(AvailabilityCheck, TheAnswerContinuesTheCheckAfterOtherHandlersHaveRun) {
    Rig rig;
    rig.LoadTestLanguage();
    rig.ConnectAndLogIn();
    rig.TakeWritten();
    // A held reply stays with the fake until AnswerNext, which leaves room for other handlers
    // between request and answer.
    rig.web.held = true;
    rig.web.reply = {200, "OFFLINE"};
    rig.view.statuses.clear();
    rig.controller.AvailabilityCheck();
    EXPECT_EQ(rig.view.statuses, std::vector<std::string>{"L29"});
    rig.clock.Advance(2000);
    EXPECT_EQ(rig.TakeWritten(), (std::vector<std::string>{"\x02 bf2cc si\n", "\x02 bf2cc pl\n"}));
    // The close is what makes the later connect open a second time. On a connection still logged
    // in to the same server and port, that connect would change nothing and the count would stay
    // at 1.
    rig.rcon.PeerCloses();
    EXPECT_TRUE(rig.view.messages.empty());
    EXPECT_EQ(rig.rcon.opens, 1);
    ASSERT_TRUE(rig.web.AnswerNext());
    EXPECT_EQ(rig.view.statuses, (std::vector<std::string>{"L29", "L31", "L29"}));
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{"L33"});
    EXPECT_EQ(rig.rcon.opens, 2);
    EXPECT_TRUE(rig.view.errors.empty());
}

// "#CMD:START#CMD:STOP" in one message ends disconnected: the stop cancels the connect of the check that
// waits for its answer, and that answer, whatever it is, changes nothing. So does a stop while the box of
// an offline reply is open. The fake socket counts every attempt to open.
TEST(AvailabilityCheck, AStopWhileTheCheckWaitsCancelsItsConnect) {
    struct Case {
        std::string what;
        HttpReply reply;
        bool unreachable;
    };
    const std::vector<Case> cases{
        {"online", {200, "ONLINE"}, false},
        {"offline", {200, "OFFLINE"}, false},
        {"no verdict", {404, ""}, false},
        {"unreachable", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.LoadTestLanguage();
        test::EditSettings(rig.controller, [](Settings& s) {
            s.server = "10.0.0.9";
            s.port = "4711";
            s.activate = true;
            s.port_distant = "4712";
            s.pwd_distant = "pw";
        });
        rig.StartUp();
        // Gives the remote control server time to open on its port; a client can be accepted and
        // send commands only after that.
        rig.clock.Advance(1000);
        ASSERT_TRUE(rig.remoteServer.IsOpen());
        rig.remoteServer.Accept(1);
        rig.web.held = true;
        rig.web.reply = c.reply;
        rig.web.unreachable = c.unreachable;
        rig.remoteServer.Receive(1, "#PASS:pw:#CMD:START#CMD:STOP");
        // The stop does not withdraw the request: it is still waiting and will be answered. What
        // has to be ignored is the answer, including its message box and its error report.
        ASSERT_EQ(rig.web.Waiting(), 1u);
        EXPECT_EQ(rig.view.statuses.back(), "L31");
        ASSERT_TRUE(rig.web.AnswerNext());
        // Three times the 10-second connect delay, so a delayed connect started by mistake would
        // show up in the count of opens.
        rig.clock.Advance(30000);
        EXPECT_EQ(rig.rcon.opens, 0);
        EXPECT_FALSE(rig.clock.IsRunning(Task::ConnectDelay));
        EXPECT_FALSE(rig.clock.IsRunning(Task::VehicleScan));
        EXPECT_EQ(rig.view.statuses.back(), "L31");
        EXPECT_TRUE(rig.view.messages.empty());
        EXPECT_TRUE(rig.view.errors.empty());
    }

    // A stop from inside the box of an offline reply: the check that showed it connects nothing.
    Rig rig;
    rig.LoadTestLanguage();
    rig.Edit([&](Settings& s) {
        s.server = "10.0.0.9";
        s.port = "4711";
    });
    rig.web.reply = {200, "OFFLINE"};
    // Here the stop arrives in the middle of the evaluation, while the box is open. The check must
    // therefore find out after the box closes whether it was cancelled; a test made before showing
    // it would miss this and connect.
    rig.view.insideModal = [&] { rig.controller.Disconnect(); };
    rig.controller.AvailabilityCheck();
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{"L33"});
    rig.clock.Advance(30000);
    EXPECT_EQ(rig.rcon.opens, 0);
    EXPECT_EQ(rig.view.statuses.back(), "L31");
    EXPECT_TRUE(rig.view.errors.empty());
}

// A second check while the first waits takes its place: it asks about the settings as they are now, and
// only its answer is evaluated and connects, once.
TEST(AvailabilityCheck, ASecondCheckWhileTheFirstWaitsTakesItsPlace) {
    Rig rig;
    rig.Edit([&](Settings& s) {
        s.server = "10.0.0.1";
        s.port = "4711";
    });
    rig.web.held = true;
    rig.controller.AvailabilityCheck();
    rig.Edit([&](Settings& s) { s.server = "10.0.0.2"; });
    rig.controller.AvailabilityCheck();
    EXPECT_EQ(rig.web.urls,
              (std::vector<std::string>{"http://127.0.0.1:8142/ping.php?ip=10.0.0.1&port=4711",
                                        "http://127.0.0.1:8142/ping.php?ip=10.0.0.2&port=4711"}));
    // This is the answer to the first request, for 10.0.0.1. It must neither connect nor start the
    // delay, although the check that replaced it is still waiting.
    ASSERT_TRUE(rig.web.AnswerNext());
    EXPECT_EQ(rig.rcon.opens, 0);
    EXPECT_FALSE(rig.clock.IsRunning(Task::ConnectDelay));
    ASSERT_TRUE(rig.web.AnswerNext());
    EXPECT_EQ(rig.rcon.opens, 1);
    EXPECT_EQ(rig.rcon.Host(), "10.0.0.2");
    EXPECT_TRUE(rig.clock.IsRunning(Task::ConnectDelay));
}

// An unreachable service is reported when its answer comes, not before; nothing connects.
TEST(AvailabilityCheck, AnUnreachableServiceIsReportedWhenItsAnswerComes) {
    Rig rig;
    rig.web.held = true;
    rig.web.unreachable = true;
    rig.controller.AvailabilityCheck();
    EXPECT_TRUE(rig.view.errors.empty());
    ASSERT_TRUE(rig.web.AnswerNext());
    ASSERT_EQ(rig.view.errors.size(), 1u);
    // Server and port are empty in a fresh rig, so the address ends in bare "ip=" and "port=".
    EXPECT_EQ(rig.view.errors[0], "cannot reach http://127.0.0.1:8142/ping.php?ip=&port=");
    EXPECT_EQ(rig.rcon.opens, 0);
}

TEST(ChooseLanguage, AppliesToBothWindowsRecordsTheBareNameAndSwallowsTheSameText) {
    Rig rig;
    rig.folder.Write("lang/A.TXT", test::TestLanguageText());
    // One more entry at the front moves all texts back by one place: entry 0 is "Other", entry 3
    // is "L2" and entry 31 is "L30". The expected captions and status below follow from this.
    rig.folder.Write("B.TXT", "Other;" + test::TestLanguageText());
    rig.controller.ChooseLanguage();  // cancel before any choice
    EXPECT_EQ(rig.dialog.runs, 1);
    EXPECT_TRUE(rig.view.mainCaptions.empty());
    rig.dialog.nextChoice = (rig.LanguageFolder() / "A.TXT").string();
    rig.controller.ChooseLanguage();
    EXPECT_EQ(rig.profile.values["LANGUAGE/use"], "A.TXT");
    EXPECT_EQ(rig.view.statuses, std::vector<std::string>{"L31"});
    rig.ConnectAndLogIn();
    const std::size_t statuses = rig.view.statuses.size();
    rig.controller.ChooseLanguage();  // cancel: the same file again
    // Choosing the file already in use writes no status, so the logged-in text stays. Applying the
    // language again would have replaced it with the idle entry.
    EXPECT_EQ(rig.view.statuses.size(), statuses);
    rig.dialog.nextChoice = (rig.folder.Path() / "B.TXT").string();
    rig.controller.ChooseLanguage();
    EXPECT_EQ(rig.view.mainCaptions, (std::vector<std::string>{"L0", "Other"}));
    EXPECT_EQ(rig.view.settingsCaptions, (std::vector<std::string>{"L3", "L2"}));
    // Applying a new language writes the idle entry to the status line even while logged in. The
    // "L30" here is that entry from the shifted table, not the logged-in text, and the connection
    // itself goes on, as the running Poller shows.
    EXPECT_EQ(rig.live.Status(), "L30");  // entry 31 of the new table
    EXPECT_EQ(rig.profile.values["LANGUAGE/use"], "B.TXT");
    EXPECT_TRUE(rig.clock.IsRunning(Task::Poller));
    rig.dialog.nextChoice = (rig.folder.Path() / "missing.TXT").string();
    rig.controller.ChooseLanguage();
    EXPECT_EQ(rig.view.errors.size(), 1u);
    // The name is recorded after the file has been read, so a choice that fails leaves the last
    // working language in the profile.
    EXPECT_EQ(rig.profile.values["LANGUAGE/use"], "B.TXT");
}

}  // namespace
}  // namespace vk
