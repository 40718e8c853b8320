// The listening connection against a PostgreSQL of the test's own: the LISTEN in force is told, the
// channel's notifications arrive (the other channels' do not), and a connection the server ends is made
// again by the schedule with the LISTEN issued again and told again; a server that never answers holds no
// stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "harness/PgTesting.h"
#include "pgclient/PgListener.h"

namespace vk::pg {
namespace {

// What the listener told, kept for the test's thread.
struct Heard {
    std::mutex mutex;
    int listening = 0;
    std::vector<std::string> payloads;
    Listener::Callbacks Callbacks() {
        return {[this] {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++listening;
                },
                [this](std::vector<Notification> received) {
                    std::lock_guard<std::mutex> lock(mutex);
                    for (const Notification& n : received) {
                        EXPECT_EQ(n.channel, "veltrask_bans");
                        payloads.push_back(n.payload);
                    }
                }};
    }
    int Listening() {
        std::lock_guard<std::mutex> lock(mutex);
        return listening;
    }
    std::vector<std::string> Payloads() {
        std::lock_guard<std::mutex> lock(mutex);
        return payloads;
    }
};

// The backends of the server that listen on the channel.
int Listeners(const PostgresServer& server) {
    return std::stoi(
        server.Sql("SELECT count(*) FROM pg_stat_activity WHERE query = 'LISTEN veltrask_bans'"));
}

TEST(PgListener, HearsItsChannelAndListensAgainOnAConnectionMadeAgain) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    Heard heard;
    Listener listener(SpecOf(server), "veltrask_bans", heard.Callbacks());
    ASSERT_TRUE(WaitUntil([&] { return heard.Listening() == 1; }, kWaitMs));
    EXPECT_EQ(listener.Subscriptions(), 1);
    EXPECT_EQ(Listeners(server), 1);

    auto sender = Connected(server);
    Exec(*sender, "SELECT pg_notify($1, $2)", {std::string("elsewhere"), std::string("not heard")});
    // A notification of a transaction that rolls back is never sent.
    Exec(*sender, "BEGIN");
    Exec(*sender, "SELECT pg_notify($1, $2)", {std::string("veltrask_bans"), std::string("rolled back")});
    Exec(*sender, "ROLLBACK");
    Exec(*sender, "SELECT pg_notify($1, $2)", {std::string("veltrask_bans"), std::string("7")});
    ASSERT_TRUE(WaitUntil([&] { return !heard.Payloads().empty(); }, kWaitMs));
    EXPECT_EQ(heard.Payloads(), std::vector<std::string>{"7"});

    // The server ends the listening backend: the connection is made again and the LISTEN issued again.
    server.Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query = 'LISTEN veltrask_bans'");
    ASSERT_TRUE(WaitUntil([&] { return heard.Listening() == 2; }, kWaitMs));
    EXPECT_EQ(listener.Subscriptions(), 2);
    EXPECT_EQ(Listeners(server), 1);
    Exec(*sender, "SELECT pg_notify($1, $2)", {std::string("veltrask_bans"), std::string("8")});
    ASSERT_TRUE(WaitUntil([&] { return heard.Payloads().size() == 2; }, kWaitMs));
    EXPECT_EQ(heard.Payloads(), (std::vector<std::string>{"7", "8"}));

    listener.Stop();
    EXPECT_TRUE(WaitUntil([&] { return Listeners(server) == 0; }, kWaitMs)) << "the stop closes it";
}

TEST(PgListener, AServerThatNeverAnswersHoldsNoStop) {
    // A socket on loopback that takes the connection and never says a word.
    SilentServer silent;
    ASSERT_GT(silent.Port(), 0);
    const UrlCheck check = CheckUrl("postgresql://veltrask@127.0.0.1:" + std::to_string(silent.Port()) +
                                    "/veltrask?sslmode=disable");
    ASSERT_TRUE(check.spec) << check.fault;
    Heard heard;
    // A connection time-out far beyond the test's: the stop may not wait for it.
    auto listener = std::make_unique<Listener>(*check.spec, "veltrask_bans", heard.Callbacks(), 600000);
    const int held = silent.Accept(kWaitMs);
    ASSERT_GE(held, 0) << "the listener never came";
    auto stopped = std::async(std::launch::async, [&listener] { listener->Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready)
        << "the stop waited for the connection";
    stopped.wait();
    EXPECT_EQ(heard.Listening(), 0);
    ::close(held);
}

}  // namespace
}  // namespace vk::pg
