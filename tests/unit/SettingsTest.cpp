/*
 * Checks how Settings are loaded from and saved to a SettingsStore, first with a store in memory,
 * then with a JsonFileStore over real files in a temporary folder. A load reads the texts and then
 * the flags straight into the record, a save writes all 64 values in an order of its own, and both
 * return nothing or a failure naming one value. Most cases start from a complete store, break one
 * place in it and look at the values on either side of the fault. A file that cannot be parsed is
 * different: it throws Failure before the record is touched.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "settings/JsonFileStore.h"
#include "settings/Settings.h"
#include "support/Fakes.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

using Kind = SettingsStore::Value::Kind;

// The text stays empty: the kind alone decides how a load takes the value.
SettingsStore::Value Int(std::uint32_t n) {
    SettingsStore::Value v;
    v.kind = Kind::Integer32;
    v.number = n;
    return v;
}

SettingsStore::Value Str(std::string s) {
    SettingsStore::Value v;
    v.kind = Kind::String;
    v.text = std::move(s);
    return v;
}

// The two orders differ, and a failing load or save stops at a point in its own order. Loading
// takes 6 texts and then 58 flags; saving mixes them, with port_distant and pwd_distant at 15 and
// 16 between autokick and activate.
TEST(Settings, SixtyFourNamedValuesInBothOrders) {
    EXPECT_EQ(LoadTextOrder().size(), 6u);
    EXPECT_EQ(LoadFlagOrder().size(), 58u);
    // An ASSERT, because the indexes below go up to 63 and a shorter list would be read past its
    // end.
    ASSERT_EQ(SaveOrder().size(), 64u);
    const std::vector<std::string_view> loadHead{
        "activate", "jeep",         "tourelle",   "nacelle", "tank",     "hcombat",  "htransport",
        "Meca",     "transporteur", "commandant", "titan",   "autokick", "conquest", "ti",
        "coop",     "la",           "solo",       "auto",    "t_jeep"};
    EXPECT_TRUE(std::equal(loadHead.begin(), loadHead.end(), LoadFlagOrder().begin()));
    EXPECT_EQ(LoadFlagOrder().back(), "s_titan");
    const std::vector<std::string_view> saveHead{"server", "port", "rcon", "annonce", "jeep"};
    for (std::size_t i = 0; i < saveHead.size(); ++i)
        EXPECT_EQ(SaveOrder()[i].name, saveHead[i]);
    EXPECT_EQ(SaveOrder()[14].name, "autokick");
    EXPECT_EQ(SaveOrder()[15].name, "port_distant");
    EXPECT_EQ(SaveOrder()[16].name, "pwd_distant");
    EXPECT_EQ(SaveOrder()[17].name, "activate");
    EXPECT_EQ(SaveOrder()[23].name, "auto");
    EXPECT_EQ(SaveOrder()[24].name, "t_jeep");
    EXPECT_EQ(SaveOrder()[63].name, "s_titan");
    // Flags are reached by their stored name, case included. The stored name auto is a C++
    // keyword, so its member is auto_.
    Settings s;
    s.Flag("l_Meca") = true;
    EXPECT_TRUE(s.l_Meca);
    s.Flag("auto") = true;
    EXPECT_TRUE(s.auto_);
}

// Both ways of setting the text drop every hash and keep the rest, spaces included: "#no# tanks#"
// becomes "no tanks". The remote save separates its fields with that character.
TEST(Settings, AnnonceNeverHoldsAHash) {
    Settings s;
    s.annonce = "#no# tanks#";
    EXPECT_EQ(s.annonce.str(), "no tanks");
    s.SetText("annonce", "a#b");
    EXPECT_EQ(s.Text("annonce"), "ab");
}

TEST(LoadSettings, AbsentStoreIsNoFailureAndChangesNothing) {
    test::MemoryStore store;
    Settings s;
    s.server = "kept";
    EXPECT_EQ(LoadSettings(s, store), std::nullopt);
    EXPECT_EQ(s.server, "kept");
}

// A complete store for the tests to damage. Each text holds its own name, so a value put into the
// wrong member shows, and each flag is 1, so a flag still false after a load was not reached.
test::MemoryStore FullStore() {
    test::MemoryStore store;
    store.exists = true;
    for (std::string_view n : LoadTextOrder())
        store.values[std::string(n)] = Str("v_" + std::string(n));
    for (std::string_view n : LoadFlagOrder())
        store.values[std::string(n)] = Int(1);
    return store;
}

// A flag must be present. t_jeep is the 19th flag read, so the six texts and the 18 flags before
// it are already in the record and stay there; nothing is rolled back.
TEST(LoadSettings, MissingTJeepStopsThereKeepingEarlierValues) {
    test::MemoryStore store = FullStore();
    store.values.erase("t_jeep");
    Settings s;
    const auto failure = LoadSettings(s, store);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->valueName, "t_jeep");
    EXPECT_NE(failure->message.find("t_jeep"), std::string::npos);
    EXPECT_EQ(s.rcon, "v_rcon");
    EXPECT_TRUE(s.activate && s.titan && s.autokick && s.solo && s.auto_);
    EXPECT_FALSE(s.t_jeep);
    EXPECT_FALSE(s.t_tourelle);
    EXPECT_FALSE(s.s_titan);
}

// A missing text is no failure: it overwrites the old value with an empty one and the load goes
// on. A value of the wrong kind stops the load, even the text "1" where a flag is expected.
TEST(LoadSettings, AbsentTextReadsEmptyWrongTypesFail) {
    {
        test::MemoryStore store = FullStore();
        store.values.erase("rcon");
        Settings s;
        s.rcon = "old";
        EXPECT_EQ(LoadSettings(s, store), std::nullopt);
        EXPECT_EQ(s.rcon, "");
        EXPECT_TRUE(s.s_titan);
    }
    {
        test::MemoryStore store = FullStore();
        store.values["la"] = Str("1");
        Settings s;
        const auto failure = LoadSettings(s, store);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->valueName, "la");
        // coop is read just before la, so it is set although the load failed.
        EXPECT_TRUE(s.coop);
        EXPECT_FALSE(s.la);
    }
    {
        test::MemoryStore store = FullStore();
        store.values["server"] = Int(3);
        Settings s;
        const auto failure = LoadSettings(s, store);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->valueName, "server");
        // Among the texts pwd_distant is read before server and port after it, so port was never
        // reached.
        EXPECT_EQ(s.pwd_distant, "v_pwd_distant");
        EXPECT_EQ(s.port, "");
    }
}

TEST(SaveSettings, WritesAllSixtyFourFlagsAsOneOrZeroAndStopsAtAFailingValue) {
    test::MemoryStore store = FullStore();
    // Any non-zero number sets a flag, but the record keeps only true or false: 5 is loaded as
    // true and saved as 1.
    store.values["tank"] = Int(5);
    store.values["annonce"] = Str("no#tanks");
    Settings s;
    ASSERT_EQ(LoadSettings(s, store), std::nullopt);
    EXPECT_TRUE(s.tank);
    EXPECT_EQ(s.annonce.str(), "notanks");
    test::MemoryStore out;
    EXPECT_EQ(SaveSettings(s, out), std::nullopt);
    EXPECT_EQ(out.values.size(), 64u);
    EXPECT_EQ(out.values["tank"].number, 1u);
    EXPECT_EQ(out.values["annonce"].text, "notanks");

    // pwd_distant is at 16 in the save order: port_distant at 15 is already written, activate at
    // 17 is not.
    test::MemoryStore failing;
    failing.failWriteAt = "pwd_distant";
    const auto failure = SaveSettings(s, failing);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->valueName, "pwd_distant");
    EXPECT_EQ(failing.values.count("port_distant"), 1u);
    EXPECT_EQ(failing.values.count("activate"), 0u);

    // A store that takes no writes at all is reported under the first value of the save order.
    test::MemoryStore closed;
    closed.writable = false;
    EXPECT_EQ(SaveSettings(s, closed)->valueName, "server");
}

class JsonStoreTest : public ::testing::Test {
  protected:
    std::string ReadFile() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before a
    // store reads the file.
    void WriteFile(const std::string& text) const {
        std::filesystem::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << text;
    }
    // Order matters: members are initialised as declared, and each path is built from the one
    // above. The Veltrask folder is not created here, so a first save has to make it.
    test::TempFolder folder_{"json"};
    std::filesystem::path dir_ = folder_.Path();
    std::filesystem::path file_ = dir_ / "Veltrask" / "Fenmark.json";
};

TEST_F(JsonStoreTest, FirstSaveCreatesAPrivateFileThatLoadsBackExactly) {
    JsonFileStore store(file_);
    Settings s;
    ASSERT_EQ(LoadSettings(s, store), std::nullopt);  // absent: no failure
    s.server = "srv";
    // One byte E9 in memory becomes the two bytes C3 A9 in the file, and the load must turn them
    // back for the records to compare equal.
    s.rcon = "p\xE9t\xE9";  // Windows-1252 bytes
    s.annonce = "Pas de tank \xA7!";
    s.t_titan = s.autokick = s.auto_ = true;
    ASSERT_EQ(SaveSettings(s, store), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: owner only, for the file and
    // for its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file_.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(ReadFile().find("\"rcon\": \"p\xC3\xA9t\xC3\xA9\""), std::string::npos);  // UTF-8 in the file
    EXPECT_NE(ReadFile().find("\"t_titan\": 1"), std::string::npos);
    Settings back;
    ASSERT_EQ(LoadSettings(back, store), std::nullopt);
    EXPECT_EQ(back, s);
    for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path())) {
        EXPECT_EQ(entry.path().filename(), "Fenmark.json");  // no temporary file left behind
    }
}

TEST_F(JsonStoreTest, WrongJsonTypesFailNamingTheValue) {
    JsonFileStore store(file_);
    Settings full;
    ASSERT_EQ(SaveSettings(full, store), std::nullopt);
    const std::string good = ReadFile();
    struct Case {
        std::string from, to, name;
    };
    // Each case swaps one value in a good file. 1.0 is refused although it is whole, 4294967296 is
    // one more than 32 bits hold, and null is a wrong type, not an absent value. The opening quote
    // in the search keeps "jeep" from matching inside "t_jeep".
    const std::vector<Case> cases{
        {"\"t_jeep\": 0", "\"t_jeep\": \"0\"", "t_jeep"}, {"\"solo\": 0", "\"solo\": 1.0", "solo"},
        {"\"jeep\": 0", "\"jeep\": 4294967296", "jeep"},  {"\"port\": \"\"", "\"port\": 4711", "port"},
        {"\"titan\": 0", "\"titan\": null", "titan"},
    };
    for (const Case& c : cases) {
        std::string text = good;
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        WriteFile(text);
        Settings s;
        const auto failure = LoadSettings(s, store);
        ASSERT_TRUE(failure) << c.to;
        EXPECT_EQ(failure->valueName, c.name);
    }
    std::string negative = good;
    // 9 is the length of the piece replaced, quotes, colon and space included. A negative integer
    // is accepted and, being non-zero, sets the flag.
    negative.replace(negative.find("\"tank\": 0"), 9, "\"tank\": -7");
    WriteFile(negative);
    Settings s;
    EXPECT_EQ(LoadSettings(s, store), std::nullopt);
    EXPECT_TRUE(s.tank);
}

// The report names the file and where the first fault stands, never what was read there: a hand-edited
// store holds the passwords, and the JSON reader's own message quotes the text it read.
TEST_F(JsonStoreTest, InvalidJsonIsAFailureNamingTheFileLineAndColumnAndIsLeftUntilTheNextSave) {
    const struct {
        std::string text;
        std::string where;
    } cases[] = {
        {"{ \"server\": \"x\", oops", "(line 1, column 18)"},
        // An unclosed string: the line break after the password is the fault.
        {"{\n  \"server\": \"x\",\n  \"rcon\": \"hunter2 secret\n}\n", "(line 3, column 26)"},
        // A missing comma: the token that cannot follow is read to its end.
        {"{\n  \"rcon\": \"hunter2 secret\"\n  \"port\": \"4711\"\n}", "(line 3, column 8)"},
        {"{\"rcon\": \"hunter2 secret", "(line 1, column 25)"},  // the text ends too soon
        {"", "(line 1, column 1)"},
    };
    JsonFileStore store(file_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(c.text);
        Settings s;
        // Here the load must throw, not return a failure: no single value is at fault when the
        // text cannot be parsed.
        try {
            LoadSettings(s, store);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& e) {
            EXPECT_EQ(std::string(e.what()), "The settings file " + file_.string() + " is not valid JSON " +
                                                 c.where + " and was left as it is");
            EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos);
        }
        // A failed load leaves the file byte for byte as it was.
        EXPECT_EQ(ReadFile(), c.text);
    }
    // The next save replaces the broken file.
    WriteFile("{ \"server\": \"x\", oops");
    Settings s;
    s.server = "fresh";
    ASSERT_EQ(SaveSettings(s, store), std::nullopt);
    Settings back;
    ASSERT_EQ(LoadSettings(back, store), std::nullopt);
    EXPECT_EQ(back.server, "fresh");
}

// A number beyond a double makes the JSON reader stop with an error of its own kind, not a parse error: it
// is an unreadable store all the same, reported as Failure naming the file, and nothing is read.
TEST_F(JsonStoreTest, ANumberBeyondADoubleIsAnUnreadableStore) {
    JsonFileStore store(file_);
    // The column is that of the number's last character: 1e999 fills columns 33 to 37 of its line,
    // so 37 is reported.
    const struct {
        std::string text, number, where;
    } cases[] = {{"22e0483649", "22e0483649", "(line 1, column 10)"},
                 {"{\"server\": \"x\", \"port_distant\": 1e999}", "1e999", "(line 1, column 37)"},
                 {"[-1e400]", "1e400", "(line 1, column 7)"}};
    for (const auto& [text, number, where] : cases) {
        WriteFile(text);
        Settings s;
        s.server = "kept";
        try {
            LoadSettings(s, store);
            ADD_FAILURE() << "no failure for " << text;
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(file_.string()), std::string::npos) << text;
            EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find(number), std::string::npos) << e.what();  // nothing read
        }
        // In the second case server stands before the bad number and still is not taken: the whole
        // text is parsed before any value reaches the record.
        EXPECT_EQ(s.server, "kept") << text;
        EXPECT_EQ(ReadFile(), text);
    }
}

TEST_F(JsonStoreTest, ASaveThatCannotWriteFailsNamingServerAndKeepsTheOldFile) {
    JsonFileStore store(file_);
    Settings s;
    s.server = "old";
    ASSERT_EQ(SaveSettings(s, store), std::nullopt);
    const std::string before = ReadFile();
    // Permission bits do not stop root, so the save below would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    ::chmod(file_.parent_path().c_str(), 0500);
    s.server = "new";
    const auto failure = SaveSettings(s, store);
    ::chmod(file_.parent_path().c_str(), 0700);
    // The folder's mode is restored before this ASSERT, which leaves the test when it fails; a
    // folder left at 0500 could not be emptied. The old file itself was still writable, so the
    // failure shows that a save needs to create a new file beside it.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->valueName, "server");
    EXPECT_EQ(ReadFile(), before);
}

// While it lives, no regular file of the process can grow beyond a few bytes: a write past that fails
// with EFBIG, as on a full disk, whoever runs the test (root included).
class TinyFileSizeLimit {
  public:
    TinyFileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // By default SIGXFSZ ends the process. It has to be ignored before the limit is lowered,
        // so that a long write returns an error instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = previous_;
        // Only the soft limit is lowered. With the hard limit untouched, the destructor can raise
        // it again without privileges.
        tiny.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~TinyFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        // The handler comes back last, once the old limit is in force again.
        std::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would restore the limit and the handler a second time.
    TinyFileSizeLimit(const TinyFileSizeLimit&) = delete;
    TinyFileSizeLimit& operator=(const TinyFileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

// The new settings cannot be written in full: the save fails, and the stored file is the old one, whole,
// with no temporary file left beside it.
TEST_F(JsonStoreTest, ASaveCutShortByAWriteFailureKeepsTheOldFileWhole) {
    JsonFileStore store(file_);
    Settings s;
    s.server = "old";
    ASSERT_EQ(SaveSettings(s, store), std::nullopt);
    const std::string before = ReadFile();
    // The new text is as long as the old one, so this also shows that the save cannot fit within
    // the 16 bytes allowed.
    ASSERT_GT(before.size(), 16u);
    s.server = "new";
    std::optional<SettingsFailure> failure;
    {
        // The limit holds for the whole process, so its scope covers the save alone; the test's
        // own output may go to a file too.
        TinyFileSizeLimit limit;
        failure = SaveSettings(s, store);
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->valueName, "server");
    EXPECT_EQ(ReadFile(), before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Fenmark.json"});
}

TEST_F(JsonStoreTest, ASaveWhoseFolderIsAFileFailsNamingServer) {
    std::filesystem::create_directories(dir_);
    // A plain file takes the folder's name, so the folder cannot be created. The save must return
    // this as a failure and not let an exception out.
    std::ofstream(dir_ / "Veltrask") << "not a folder";
    JsonFileStore store(file_);
    Settings s;
    const auto failure = SaveSettings(s, store);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->valueName, "server");
}

}  // namespace
}  // namespace vk
