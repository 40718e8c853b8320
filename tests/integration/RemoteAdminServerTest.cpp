// Remote administration over real TCP on loopback: the Qt listener, the listener task and the protocol
// together, with remote administrators as plain Qt sockets in the same event loop, the settings saved to
// a store file in a temporary configuration folder.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/AtomicFile.h"
#include "core/Errors.h"
#include "platform/QtRemoteAdminServer.h"
#include "remote/RemoteAdmin.h"
#include "settings/JsonFileStore.h"
#include "settings/SettingsStore.h"

namespace vk {
namespace {

constexpr int kBoundMs = 20000;  // the bound of every wait; reaching it fails the test

// Turns the event loop until done() holds; false when the bound passed first.
bool WaitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(kBoundMs);
    QTimer wake;  // wakes the loop now and then to look at done() again
    wake.start(10);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

const std::string kPassword = "s3cret";
const std::string kOk = "#CMD:LOGIN OK";
const std::string kError = "#CMD:LOGIN ERROR";
const std::string kAllClear = "#CONFIG:" + Repeat("0#", 57) + "#0";

// A port that nothing listens on right now.
std::uint16_t FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::Any, 0)) return 0;
    return probe.serverPort();
}

// A remote administrator: a client socket that collects every byte it receives.
class Admin {
  public:
    explicit Admin(std::uint16_t port) {
        QObject::connect(&socket_, &QTcpSocket::readyRead,
                         [this] { received_ += socket_.readAll().toStdString(); });
        socket_.connectToHost(QHostAddress::LocalHost, port);
    }
    bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    bool Gone() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
    void Send(std::string_view text) { socket_.write(text.data(), static_cast<qint64>(text.size())); }
    const std::string& Received() const { return received_; }
    QTcpSocket& Socket() { return socket_; }
    // Drops the connection with a reset instead of an orderly close.
    void Reset() {
        const linger hard{1, 0};
        ::setsockopt(static_cast<int>(socket_.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        socket_.abort();
    }

  private:
    QTcpSocket socket_;
    std::string received_;
};

// The tool's operations as far as the protocol reaches them: the monitoring is a flag, the save is the
// real one into the store.
class ToolOperations : public RemoteOperations {
  public:
    ToolOperations(Settings& settings, SettingsStore& store) : settings_(settings), store_(store) {}
    void AvailabilityCheck() override {
        calls.emplace_back("availability");
        if (auto nested = std::exchange(duringAvailabilityCheck, nullptr)) nested();
        monitoring = true;
    }
    void Disconnect() override {
        calls.emplace_back("disconnect");
        monitoring = false;
    }
    // The settings command, as the tool runs it, on the test's record and store.
    SettingsChangeResult ChangeSettings(const SettingsChange& change) override {
        if (change.save) calls.emplace_back("save");
        SettingsChangeResult result = ApplySettingsChange(settings_, store_, change);
        if (!result.changed.empty()) ++changes;
        return result;
    }
    bool RunFlag() const override { return monitoring; }

    std::vector<std::string> calls;
    bool monitoring = false;
    int changes = 0;
    std::function<void()> duringAvailabilityCheck;

  private:
    Settings& settings_;
    SettingsStore& store_;
};

// A temporary configuration folder for the duration of a test.
struct ConfigHome {
    QTemporaryDir dir;
    ConfigHome() { ::setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1); }
    ~ConfigHome() { ::unsetenv("XDG_CONFIG_HOME"); }
};

class RemoteAdminOverTcp : public ::testing::Test {
  protected:
    RemoteAdminOverTcp() {
        elapsed.start();
        settings.pwd_distant = kPassword;
        settings.port_distant = std::to_string(port);
        settings.activate = true;
        Tick();
    }

    // One tick of WatchRemoteListener.
    void Tick() {
        try {
            admin.WatchRemoteListener();
        } catch (const std::exception& e) {
            errors.emplace_back(e.what());
        }
    }

    std::unique_ptr<Admin> Connect() { return std::make_unique<Admin>(port); }

    // Sends one message and waits until the tool has handled it, so that the next one is a read of its own.
    void SendAndWait(Admin& client, std::string_view message) {
        const int before = handled;
        client.Send(message);
        ASSERT_TRUE(WaitFor([&] { return handled > before; })) << "not handled: " << message;
    }

    void WaitForReceived(Admin& client, const std::string& expected) {
        ASSERT_TRUE(WaitFor([&] { return client.Received().size() >= expected.size(); }))
            << "received so far: " << client.Received();
        EXPECT_EQ(client.Received(), expected);
    }

    void LogIn(Admin& client) {
        const std::string expected = client.Received() + kOk;
        client.Send("#PASS:" + kPassword);
        WaitForReceived(client, expected);
    }

    std::filesystem::path StoreFile() const { return ConfigDirectory() / "Fenmark.json"; }

    ConfigHome home;
    Settings settings;
    JsonFileStore store{ConfigDirectory() / "Fenmark.json"};
    ToolOperations operations{settings, store};
    QtRemoteAdminServer server;
    std::vector<std::string> errors;
    int handled = 0;  // handlers run for messages and failed connections
    // The tool's clock: real time, moved on by the test where it would otherwise wait for a minute.
    QElapsedTimer elapsed;
    std::int64_t skippedMs = 0;
    // The logins and refusals the tool tells of.
    struct Recorded : EventSink {
        void Raise(Event event) override { events.push_back(std::move(event)); }
        std::vector<Event> events;
    } told;
    RemoteAdmin admin{server,
                      settings,
                      operations,
                      told,
                      [this](const std::function<void()>& handler) {
                          ++handled;
                          try {
                              handler();
                          } catch (const std::exception& e) {
                              errors.emplace_back(e.what());
                          }
                      },
                      [this] { return elapsed.elapsed() + skippedMs; }};
    std::uint16_t port = FreePort();
};

TEST_F(RemoteAdminOverTcp, TheConfigurationWithEveryFlagClearIsByteExact) {
    ASSERT_TRUE(server.IsOpen()) << (errors.empty() ? "" : errors.front());
    auto client = Connect();
    LogIn(*client);
    client->Send("#CMD:CONFIG");
    WaitForReceived(*client, kOk + kAllClear);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RemoteAdminOverTcp, TheLoginBelongsToOneConnection) {
    auto first = Connect();
    auto second = Connect();
    LogIn(*first);
    SendAndWait(*second, "#CMD:CONFIG");
    SendAndWait(*second, "#CMD:STOP");
    second->Send("#PASS:wrong");
    WaitForReceived(*second, kError);
    first->Send("#CMD:CONFIG");
    WaitForReceived(*first, kOk + kAllClear);

    // A failed login on the first connection logs it out and leaves the second one's login alone.
    LogIn(*second);
    SendAndWait(*first, "#PASS:S3CRET");
    SendAndWait(*first, "#CMD:CONFIG");
    second->Send("#CMD:CONFIG");
    WaitForReceived(*second, kError + kOk + kAllClear);
    WaitForReceived(*first, kOk + kAllClear + kError);
    EXPECT_TRUE(operations.calls.empty());
}

TEST_F(RemoteAdminOverTcp, APeerThatIsNotLoggedInGetsNothingDone) {
    const Settings before = settings;
    auto client = Connect();
    for (const char* message : {"#CMD:CONFIG", "#CMD:START", "#CMD:STOP",
                                "#CONFIGSAV:1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#owned", "hello"}) {
        SendAndWait(*client, message);
    }
    // The reply to a later message comes after anything the earlier ones might have sent.
    client->Send("#PASS:guess");
    WaitForReceived(*client, kError);
    EXPECT_TRUE(operations.calls.empty());
    EXPECT_EQ(settings, before);
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));
    EXPECT_TRUE(errors.empty());
}

TEST_F(RemoteAdminOverTcp, ASaveChangesTheLiveRecordAndTheStoreAndEveryLaterConfiguration) {
    auto saver = Connect();
    auto watcher = Connect();
    LogIn(*saver);
    LogIn(*watcher);
    SendAndWait(*saver, "#CONFIGSAV:1#0#1#0#0#0#0#0#0#1#1#1#0#0#0#0#1#Out of the tank");
    ASSERT_EQ(operations.calls, std::vector<std::string>{"save"});
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(operations.changes, 1);
    EXPECT_TRUE(settings.jeep && settings.nacelle && settings.titan && settings.autokick &&
                settings.conquest && settings.auto_);
    EXPECT_EQ(settings.annonce.str(), "Out of the tank");

    Settings stored;
    JsonFileStore reader(StoreFile());
    EXPECT_FALSE(LoadSettings(stored, reader).has_value());
    EXPECT_EQ(stored, settings);

    watcher->Send("#CMD:CONFIG");
    WaitForReceived(*watcher, kOk + "#CONFIG:1#0#1#0#0#0#0#0#0#1#1#1#0#0#0#0#1#" + Repeat("0#", 40) +
                                  "Out of the tank#0");
    EXPECT_EQ(saver->Received(), kOk);
}

TEST_F(RemoteAdminOverTcp, StopThenStartStopsAndRestartsTheMonitoring) {
    operations.monitoring = true;
    auto client = Connect();
    LogIn(*client);
    SendAndWait(*client, "#CMD:STOP");
    client->Send("#CMD:CONFIG");
    const std::string stopped = kOk + "#CONFIG:" + Repeat("0#", 57) + "#0";
    WaitForReceived(*client, stopped);
    SendAndWait(*client, "#cmd:start");
    client->Send("#CMD:CONFIG");
    WaitForReceived(*client, stopped + "#CONFIG:" + Repeat("0#", 57) + "#1");
    EXPECT_EQ(operations.calls, (std::vector<std::string>{"disconnect", "availability"}));
}

// Logged-in administrators are not limited in number; those not logged in yet are (32 at most), so they
// come in waves of 25, each wave logged in before the next connects.
TEST_F(RemoteAdminOverTcp, AHundredAdministratorsAtOnceEachLogInAndGetTheirConfiguration) {
    settings.tank = true;
    settings.annonce = "no tanks";
    const std::string config = "#CONFIG:0#0#0#1#" + Repeat("0#", 53) + "no tanks#0";
    std::vector<std::unique_ptr<Admin>> admins;
    for (std::size_t wave = 0; wave < 4; ++wave) {
        for (int i = 0; i < 25; ++i)
            admins.push_back(Connect());
        ASSERT_TRUE(WaitFor([&] { return admin.ConnectionCount() == admins.size(); }))
            << admin.ConnectionCount();
        for (std::size_t i = wave * 25; i < admins.size(); ++i)
            admins[i]->Send("#PASS:" + kPassword);
        ASSERT_TRUE(WaitFor([&] {
            for (auto& a : admins) {
                if (a->Received().size() < kOk.size()) return false;
            }
            return true;
        }));
    }
    EXPECT_EQ(admin.WaitingCount(), 0u);
    for (auto& a : admins)
        a->Send("#CMD:CONFIG");
    ASSERT_TRUE(WaitFor([&] {
        for (auto& a : admins) {
            if (a->Received().size() < kOk.size() + config.size()) return false;
        }
        return true;
    }));
    for (auto& a : admins)
        EXPECT_EQ(a->Received(), kOk + config);
    EXPECT_TRUE(errors.empty());
}

// Random bytes, and random runs of the protocol's own markers and separators, from many connections at
// once; half of them end with a reset. None knows the password.
TEST_F(RemoteAdminOverTcp, AFloodOfRandomBytesChangesNothingAndTheToolServesOn) {
    const Settings before = settings;
    std::mt19937 random(2142);
    const std::vector<std::string> pieces{
        "#PASS:", "#pass:", "#CMD:CONFIG", "#CMD:START", "#CMD:STOP", "#CONFIGSAV:",        "#",
        ":",      "1",      "0",           "S3CRET",     "s3cre",     std::string(1, '\0'), "\r\n"};
    std::vector<std::unique_ptr<Admin>> flood;
    for (int i = 0; i < 24; ++i)
        flood.push_back(Connect());
    ASSERT_TRUE(WaitFor([&] { return admin.ConnectionCount() == flood.size(); }));
    for (int round = 0; round < 30; ++round) {
        for (std::size_t i = 0; i < flood.size(); ++i) {
            std::string message;
            if (i % 2 == 0) {
                const std::size_t size = 1 + random() % 4096;
                for (std::size_t b = 0; b < size; ++b)
                    message.push_back(static_cast<char>(random() % 256));
            } else {
                for (int p = 0; p < 40; ++p)
                    message += pieces[random() % pieces.size()];
            }
            flood[i]->Send(message);
        }
        QCoreApplication::processEvents();
    }
    for (std::size_t i = 0; i < flood.size(); ++i) {
        if (i % 4 < 2) {
            flood[i]->Reset();
        } else {
            flood[i]->Socket().disconnectFromHost();
        }
    }
    ASSERT_TRUE(WaitFor([&] { return admin.ConnectionCount() == 0; })) << admin.ConnectionCount();

    EXPECT_EQ(settings, before);
    EXPECT_TRUE(operations.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));
    for (const auto& client : flood) {
        // Only refused logins were ever answered.
        const std::string& received = client->Received();
        EXPECT_EQ(received, Repeat(kError, static_cast<int>(received.size() / kError.size())));
    }
    // What was reported is about connections that failed, at most one of those that never logged in, and
    // the guessing from 127.0.0.1, nothing else.
    std::size_t resets = 0;
    for (const std::string& error : errors) {
        if (error.rfind("Socket error ", 0) == 0) {
            ++resets;
        } else {
            EXPECT_EQ(error.rfind("Remote administration: 5 failed logins from 127.0.0.1 within a minute", 0),
                      0u)
                << error;
        }
    }
    EXPECT_EQ(resets, 1u);

    // The flood's failed logins refuse 127.0.0.1 until it has tried none for a minute.
    skippedMs += 60000;
    auto late = Connect();
    LogIn(*late);
    late->Send("#CMD:CONFIG");
    WaitForReceived(*late, kOk + kAllClear);
}

TEST_F(RemoteAdminOverTcp, ClearingActivateClosesTheListenerAndEveryConnection) {
    std::vector<std::unique_ptr<Admin>> admins;
    for (int i = 0; i < 3; ++i)
        admins.push_back(Connect());
    ASSERT_TRUE(WaitFor([&] { return admin.ConnectionCount() == 3; }));
    LogIn(*admins[0]);
    settings.activate = false;
    Tick();
    EXPECT_FALSE(server.IsOpen());
    ASSERT_TRUE(WaitFor([&] {
        for (auto& a : admins) {
            if (!a->Gone()) return false;
        }
        return true;
    }));
    // Nobody listens any more.
    Admin refused(port);
    ASSERT_TRUE(WaitFor([&] { return refused.Gone(); }));
    EXPECT_EQ(refused.Socket().error(), QAbstractSocket::ConnectionRefusedError);
    EXPECT_EQ(admin.ConnectionCount(), 0u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RemoteAdminOverTcp, APortInUseIsReportedOnceAndTheListenerOpensWhenItIsFree) {
    settings.activate = false;
    Tick();
    auto blocker = std::make_unique<QTcpServer>();
    ASSERT_TRUE(blocker->listen(QHostAddress::Any, port));
    settings.activate = true;
    for (int i = 0; i < 5; ++i)
        Tick();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("on listen at port " + std::to_string(port)), std::string::npos) << errors[0];
    EXPECT_FALSE(server.IsOpen());

    blocker.reset();
    Tick();
    ASSERT_TRUE(server.IsOpen());
    auto client = Connect();
    LogIn(*client);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(RemoteAdminOverTcp, APortDistantThatIsNoIntegerIsReportedOnce) {
    settings.activate = false;
    Tick();
    settings.port_distant = "47l1";
    settings.activate = true;
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(errors, std::vector<std::string>{"'47l1' is not a valid integer value"});
    EXPECT_FALSE(server.IsOpen());
}

// A reset is a failure the operator hears of; an orderly close is not. Either way the connection is gone
// and the others go on.
TEST_F(RemoteAdminOverTcp, APeerThatResetsIsDroppedAndReportedOneThatClosesIsDroppedQuietly) {
    auto resetter = Connect();
    auto closer = Connect();
    auto other = Connect();
    ASSERT_TRUE(WaitFor([&] { return admin.ConnectionCount() == 3; }));
    LogIn(*resetter);
    resetter->Reset();
    ASSERT_TRUE(WaitFor([&] { return admin.ConnectionCount() == 2; }));
    EXPECT_EQ(errors, std::vector<std::string>{"Socket error 10054 (Connection reset by peer) on receive"});

    LogIn(*closer);
    closer->Socket().disconnectFromHost();
    ASSERT_TRUE(WaitFor([&] { return admin.ConnectionCount() == 1; }));
    LogIn(*other);
    EXPECT_EQ(errors.size(), 1u);
}

// The availability check keeps the event loop turning. Meanwhile the peer resets its connection and the
// operator switches remote administration off: the message is still carried out to its end, and the
// listener goes on working once switched on again.
TEST_F(RemoteAdminOverTcp, AConnectionThatGoesDuringTheAvailabilityCheckIsNoHarm) {
    auto client = Connect();
    LogIn(*client);
    operations.duringAvailabilityCheck = [&] {
        client->Reset();
        EXPECT_TRUE(WaitFor([&] { return admin.ConnectionCount() == 0; }));
        settings.activate = false;
        Tick();
    };
    SendAndWait(*client, "#CONFIGSAV:1#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#bye#CMD:START#CMD:STOP");
    EXPECT_EQ(operations.calls, (std::vector<std::string>{"availability", "disconnect", "save"}));
    EXPECT_FALSE(server.IsOpen());

    Settings stored;
    JsonFileStore reader(StoreFile());
    EXPECT_FALSE(LoadSettings(stored, reader).has_value());
    EXPECT_EQ(stored.annonce.str(), "bye");

    settings.activate = true;
    Tick();
    auto next = Connect();
    LogIn(*next);
}

// Password guessing: five failed logins within a minute, and the sixth login from that address is refused
// even with the right password. The operator hears of it once, with the address and no password. A minute
// without attempts (skipped on the tool's clock) lets the address in again; an administrator who logged in
// before is not limited meanwhile.
TEST_F(RemoteAdminOverTcp, TheSixthLoginWithinAMinuteFromOneAddressIsRefusedEvenWithThePassword) {
    auto administrator = Connect();
    LogIn(*administrator);
    auto guesser = Connect();
    for (const char* guess : {"#PASS:aaa", "#PASS:aab", "#PASS:aac", "#PASS:aad", "#PASS:aae"})
        SendAndWait(*guesser, guess);
    guesser->Send("#PASS:" + kPassword + ":#CMD:CONFIG");
    WaitForReceived(*guesser, Repeat(kError, 6));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "Remote administration: 5 failed logins from 127.0.0.1 within a minute; its logins "
              "are refused until it has tried none for a minute");

    // Another connection from the same address is refused too; the administrator goes on.
    auto second = Connect();
    second->Send("#PASS:" + kPassword);
    WaitForReceived(*second, kError);
    administrator->Send("#PASS:" + kPassword + ":#CMD:CONFIG");
    WaitForReceived(*administrator, kOk + kOk + kAllClear);

    skippedMs += 60000;
    auto later = Connect();
    LogIn(*later);
    EXPECT_EQ(errors.size(), 1u);
    // Meanwhile the guesser's 30 s to log in have run out: its next message closes it unread.
    guesser->Send("#PASS:" + kPassword);
    ASSERT_TRUE(WaitFor([&] { return guesser->Gone(); }));
    EXPECT_EQ(guesser->Received(), Repeat(kError, 6));
}

// Strangers may not hold the port: the 33rd connection that has not logged in is closed as it comes, and
// one that has not logged in 30 s after its accept (skipped on the tool's clock) is closed by the next tick.
TEST_F(RemoteAdminOverTcp, AtMost32StrangersAreHeldAndEachForAt30Seconds) {
    std::vector<std::unique_ptr<Admin>> strangers;
    for (int i = 0; i < 32; ++i)
        strangers.push_back(Connect());
    ASSERT_TRUE(WaitFor([&] { return admin.ConnectionCount() == 32; })) << admin.ConnectionCount();
    auto turnedAway = Connect();
    ASSERT_TRUE(WaitFor([&] { return turnedAway->Gone(); }));
    EXPECT_EQ(admin.ConnectionCount(), 32u);
    for (auto& s : strangers)
        EXPECT_TRUE(s->Connected());

    // One of them logs in: room for one more.
    LogIn(*strangers[0]);
    auto next = Connect();
    ASSERT_TRUE(WaitFor([&] { return admin.ConnectionCount() == 33; })) << admin.ConnectionCount();

    skippedMs += 30000;
    Tick();
    ASSERT_TRUE(WaitFor([&] {
        for (std::size_t i = 1; i < strangers.size(); ++i) {
            if (!strangers[i]->Gone()) return false;
        }
        return next->Gone();
    }));
    EXPECT_EQ(admin.ConnectionCount(), 1u);
    strangers[0]->Send("#CMD:CONFIG");
    WaitForReceived(*strangers[0], kOk + kAllClear);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A loopback connection made with a blocking socket: complete when this returns, whether or not the
// tool has accepted it yet.
int BlockingConnect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return fd;
}

// Takes every free file descriptor of the process, under a limit lowered to a little above the highest one
// open; gives them back, and the limit, when it goes.
class DescriptorsUsedUp {
  public:
    DescriptorsUsedUp() {
        ::getrlimit(RLIMIT_NOFILE, &original_);
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        rlimit lowered = original_;
        lowered.rlim_cur = std::min<rlim_t>(original_.rlim_cur, static_cast<rlim_t>(highest) + 64);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY);
            if (fd < 0) {
                exhausted_ = errno == EMFILE;
                break;
            }
            held_.push_back(fd);
        }
    }
    ~DescriptorsUsedUp() {
        for (int fd : held_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &original_);
    }
    bool Exhausted() const { return exhausted_; }

  private:
    rlimit original_{};
    std::vector<int> held_;
    bool exhausted_ = false;
};

// Accepting fails while the process has no file descriptor left; the administrators who connected
// meanwhile are accepted once descriptors are free again.
TEST_F(RemoteAdminOverTcp, AcceptingGoesOnAfterTheProcessRanOutOfFileDescriptors) {
    bool paused = false;
    QObject::connect(&server, &QtRemoteAdminServer::acceptingPaused, [&] { paused = true; });
    std::vector<int> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(BlockingConnect(port));
        ASSERT_GE(peers.back(), 0);
    }
    {
        DescriptorsUsedUp usedUp;
        ASSERT_TRUE(usedUp.Exhausted());
        ASSERT_TRUE(WaitFor([&] { return paused; }));
        EXPECT_EQ(admin.ConnectionCount(), 0u);
    }
    ASSERT_TRUE(WaitFor([&] { return admin.ConnectionCount() == 3; })) << admin.ConnectionCount();
    for (int fd : peers)
        ::close(fd);
    ASSERT_TRUE(WaitFor([&] { return admin.ConnectionCount() == 0; })) << admin.ConnectionCount();
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace vk
