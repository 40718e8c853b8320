// A read of the registry that meets a fault of its store: a lasting one (a damaged file) turns the registry
// off as a failed write does (one report naming the file and the reason, veltrask_registry_up 0, the API's
// 503 giving the reason from then on, a SIGHUP opening it again), a transient one (busy) answers the read
// with it and leaves the registry on. First the rule over a store whose reads fail on demand, then the whole
// tool's console over an SQLite file damaged under it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "consolebridge/ToolConsole.h"
#include "registry/Registry.h"
#include "registry/SqliteRegistryStore.h"
#include "support/RegistryToolRig.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

using test::PlayerRow;

// Waits (at most 10 s) until the condition holds, running the registry's posts to the event loop meanwhile.
bool Settles(test::PostQueue& posts, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        posts.Drain();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
}

// A store in memory whose searches throw the fault set, if any.
class FaultyReads : public SqliteRegistryStore {
  public:
    explicit FaultyReads(std::shared_ptr<std::optional<StoreError>> fault)
        : SqliteRegistryStore(":memory:"), fault_(std::move(fault)) {}
    std::vector<reg::PlayerSummary> Search(std::string_view q, int limit) override {
        if (*fault_) throw **fault_;
        return SqliteRegistryStore::Search(q, limit);
    }

  private:
    std::shared_ptr<std::optional<StoreError>> fault_;
};

// What a read of the console makes of its store, as the console does it: the fault caught and answered.
struct ReadOutcome {
    bool opened = false;
    std::string fault;
};

TEST(RegistryReadFault, ALastingFaultTurnsTheRegistryOffAndATransientOneDoesNot) {
    struct Case {
        const char* what;
        bool transient;
    };
    for (const Case c : {Case{"busy", true}, Case{"lasting", false}}) {
        SCOPED_TRACE(c.what);
        const std::string reason = c.transient ? "database is locked" : "database disk image is malformed";
        auto fault = std::make_shared<std::optional<StoreError>>(StoreError(reason, c.transient));
        test::PostQueue posts;
        std::vector<std::string> reports;
        Registry::Options options;
        options.file = "players.sqlite";
        options.keepDays = 0;
        options.openStore = [] { return std::make_unique<SqliteRegistryStore>(":memory:"); };
        options.openReader = [fault] { return std::make_unique<FaultyReads>(fault); };
        Registry registry(
            Registry::Ports{[] { return std::int64_t{1'800'000'000'000}; },
                            [&posts](std::function<void()> f) { posts.Post(std::move(f)); },
                            [&reports](const std::string& text) { reports.push_back(text); }, [](Event) {}},
            std::move(options));
        ASSERT_TRUE(Settles(posts, [&] { return registry.Up(); }));
        // A read through the reader, then a job on the writer behind it: the writer acts on a fault told to
        // it before it runs the next job, so the job sees whether the store was closed.
        std::optional<ReadOutcome> read;
        registry.Read([&read](RegistryStore* store) -> Registry::Answer {
            ReadOutcome outcome{store != nullptr, ""};
            try {
                if (store) store->Search("", 10);
            } catch (const StoreError& e) {
                outcome.fault = e.what();
            }
            return [&read, outcome] { read = outcome; };
        });
        ASSERT_TRUE(Settles(posts, [&] { return read.has_value(); }));
        EXPECT_TRUE(read->opened);
        EXPECT_EQ(read->fault, reason) << "the read is answered with its fault";
        std::atomic<int> writerOpen{-1};
        registry.Edit([&writerOpen](RegistryStore* store) -> Registry::Answer {
            writerOpen = store != nullptr;
            return nullptr;
        });
        ASSERT_TRUE(Settles(posts, [&] { return writerOpen >= 0; }));
        const std::string metrics = registry.Metrics();
        if (c.transient) {
            EXPECT_EQ(writerOpen, 1);
            EXPECT_TRUE(registry.Up());
            EXPECT_TRUE(reports.empty()) << reports.front();
            EXPECT_NE(metrics.find("\nveltrask_registry_up 1\n"), std::string::npos) << metrics;
            continue;
        }
        EXPECT_EQ(writerOpen, 0);
        EXPECT_FALSE(registry.Up());
        EXPECT_EQ(registry.OffReason(), reason);
        EXPECT_EQ(reports, std::vector<std::string>{"registry players.sqlite: off: " + reason});
        EXPECT_NE(metrics.find("\nveltrask_registry_up 0\n"), std::string::npos) << metrics;
        // The reader is closed too: the next read finds the registry off.
        read.reset();
        registry.Read([&read](RegistryStore* store) -> Registry::Answer {
            return [&read, opened = store != nullptr] { read = ReadOutcome{opened, ""}; };
        });
        ASSERT_TRUE(Settles(posts, [&] { return read.has_value(); }));
        EXPECT_FALSE(read->opened);
        // The fault gone, a SIGHUP opens both again.
        fault->reset();
        registry.Retry();
        ASSERT_TRUE(Settles(posts, [&] { return registry.Up(); }));
        read.reset();
        registry.Read([&read](RegistryStore* store) -> Registry::Answer {
            ReadOutcome outcome{store != nullptr, ""};
            if (store) store->Search("", 10);
            return [&read, outcome] { read = outcome; };
        });
        ASSERT_TRUE(Settles(posts, [&] { return read.has_value(); }));
        EXPECT_TRUE(read->opened) << "the reader opened again after the retry";
        EXPECT_EQ(reports.size(), 1u);
        registry.Stop();
    }
}

std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& file, std::size_t offset, const std::string& bytes) {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The tool with its registry in a file of a folder of its own, and its console's backend.
struct ConsoleOnFile {
    ConsoleOnFile()
        : rig({}, (folder.Path() / "registry.sqlite").string()),
          console(rig.tool, [this] { return rig.clock.Now(); }) {}
    ~ConsoleOnFile() {
        if (rig.tool.PlayerRecords()) rig.tool.PlayerRecords()->Stop();
    }
    std::filesystem::path File() const { return folder.Path() / "registry.sqlite"; }
    // A search through the console, its answer waited for.
    std::optional<RegistryReply> Search() {
        std::optional<RegistryReply> reply;
        RegistryAsk ask;
        ask.by = "vic";
        console.AskRegistry(ask, [&reply](RegistryReply r) { reply = std::move(r); });
        Settles(rig.posts, [&] { return reply.has_value(); });
        return reply;
    }

    test::TempFolder folder{"registry-read-fault"};
    test::RegistryTool rig;
    ToolConsole console;
};

TEST(RegistryReadFault, TheConsolesReadOfADamagedFileAnswers503AndTurnsTheRegistryOffUntilASighup) {
    ConsoleOnFile t;
    Registry* registry = t.rig.tool.PlayerRecords();
    ASSERT_NE(registry, nullptr);
    t.rig.LogIn();
    t.rig.Poll({PlayerRow("3", "Sabre").Column(10, "81234"), PlayerRow("4", "Walker").Column(10, "777")});
    t.rig.OnWriter([](RegistryStore* s) { ASSERT_NE(s, nullptr); });
    t.rig.posts.Drain();
    const std::size_t errorsBefore = t.rig.view.errors.size();

    // Everything into the file itself, then every page but the first overwritten: the reader, which has not
    // read them yet, finds the file damaged.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(t.File().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string intact = FileBytes(t.File());
    ASSERT_GT(intact.size(), 4096u);
    std::string garbage(intact.size() - 4096, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 131 + 7) % 256);
    WriteBytes(t.File(), 4096, garbage);

    const auto damaged = t.Search();
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->status, 503);
    const std::string error = damaged->body.value("error", "");
    ASSERT_EQ(error.rfind("registry off: ", 0), 0u) << damaged->body.dump();
    const std::string reason = error.substr(std::string("registry off: ").size());
    ASSERT_TRUE(Settles(t.rig.posts, [&] { return !registry->Up(); })) << "the registry stayed on";
    ASSERT_TRUE(Settles(t.rig.posts, [&] { return t.rig.view.errors.size() > errorsBefore; }));
    ASSERT_EQ(t.rig.view.errors.size(), errorsBefore + 1);
    EXPECT_EQ(t.rig.view.errors.back(), "registry " + t.File().string() + ": off: " + reason);
    EXPECT_NE(t.rig.tool.Board().Metrics().body.find("\nveltrask_registry_up 0\n"), std::string::npos);
    // From then on the console is told why, without the store being asked, and nothing more is reported.
    const auto off = t.Search();
    ASSERT_TRUE(off);
    EXPECT_EQ(off->status, 503);
    EXPECT_EQ(off->body, nlohmann::json({{"error", "registry off: " + reason}}));
    t.rig.posts.Drain();
    EXPECT_EQ(t.rig.view.errors.size(), errorsBefore + 1);

    // The file mended, a SIGHUP opens it again and the console is served.
    WriteBytes(t.File(), 0, intact);
    t.rig.tool.Reload();
    ASSERT_TRUE(Settles(t.rig.posts, [&] { return registry->Up(); }));
    const auto back = t.Search();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->status, 200) << back->body.dump();
    EXPECT_EQ(back->body.at("players").size(), 2u);
    EXPECT_NE(t.rig.tool.Board().Metrics().body.find("\nveltrask_registry_up 1\n"), std::string::npos);
}

}  // namespace
}  // namespace vk
