// The account file with the second factor and the session epoch: today's files load and write as before,
// the account command resets a second factor and ends sessions when a password is set anew; and the
// sessions list built on top.
#include <gtest/gtest.h>

#include <cstdio>

#include "console/AccountCommand.h"
#include "console/Passwords.h"
#include "console/SecondFactor.h"
#include "console/Sessions.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

// Loads a file with neither totp nor session_epoch and wants the same bytes back, then takes a
// second factor through write and read, then loads a damaged file whose accounts must survive
// their bad members.
TEST(ConsoleAccountFile, TodaysFileLoadsAndAccountsWithoutSecondFactorWriteAsBefore) {
    test::TempFolder folder;
    // Written out byte for byte because the rewritten file is compared with it as text:
    // indentation, member order and the final newline count, and an empty totp or a zero
    // session_epoch written out would fail the test.
    const std::string old =
        "{\n  \"users\": {\n    \"ada\": {\n      \"role\": \"admin\",\n      \"hash\": \"$argon2id$a\"\n"
        "    },\n    \"bob\": {\n      \"role\": \"viewer\",\n      \"hash\": \"$argon2id$b\"\n    }\n  "
        "}\n}\n";
    folder.Write("console-users.json", old);
    AccountFile file(folder.Path() / "console-users.json");
    auto accounts = file.Read();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_TRUE(accounts["ada"].totp.Empty());
    EXPECT_EQ(accounts["ada"].sessionEpoch, 0u);
    file.Write(accounts);
    EXPECT_EQ(folder.Read("console-users.json"), old);

    // Values other than the defaults, so that a member lost on writing or reading breaks the
    // comparison below.
    accounts["ada"].totp = {true, "JBSWY3DPEHPK3PXP", "MZXW6YTBOI", 60000000, {"b2:00", "b2:11"}};
    accounts["ada"].sessionEpoch = 3;
    file.Write(accounts);
    const auto back = file.Read();
    EXPECT_EQ(back, accounts);
    EXPECT_EQ(back.at("bob"), Account(Role::Viewer, "$argon2id$b"));

    // Broken second-factor members are left out one by one; "on" without a secret is off.
    folder.Write(
        "console-users.json",
        R"({"users":{"ada":{"role":"admin","hash":"h","totp":{"on":true,"last_step":"x",)"
        R"("recovery":["b2:1",7]},"session_epoch":-1},"eve":{"role":"admin","hash":"h","totp":5}}})");
    const auto mixed = file.Read();
    EXPECT_FALSE(mixed.at("ada").totp.on);
    // last_step is text here, so it reads as -1; in the recovery list the number 7 goes and the
    // string beside it stays.
    EXPECT_EQ(mixed.at("ada").totp.lastStep, -1);
    EXPECT_EQ(mixed.at("ada").totp.recoveryHashes, std::vector<std::string>{"b2:1"});
    EXPECT_EQ(mixed.at("ada").sessionEpoch, 0u);
    // A totp that is a number costs eve only her second factor; at() would throw had the whole
    // account been dropped.
    EXPECT_TRUE(mixed.at("eve").totp.Empty());
}

// Runs the account command with the arguments and one line of standard input.
struct CommandRun {
    int status = 0;
    std::string out, err;
};
// The command gets in-memory streams in place of the standard ones, so its status and both texts
// can be checked without starting a process. args is a copy because argv needs writable
// characters, and the program's name goes in before the pointers are taken, as a later insert
// could move the strings.
CommandRun RunCommand(const AccountFile& file, std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "veltrask-headless");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    std::string in = input;
    // The one extra byte is the string's closing null: with empty input the size is then 1, and
    // fmemopen may refuse a size of 0. The copy above is there because it takes a writable buffer.
    std::FILE* inFile = ::fmemopen(in.data(), in.size() + 1, "r");
    char* outText = nullptr;
    char* errText = nullptr;
    std::size_t outSize = 0, errSize = 0;
    std::FILE* outFile = ::open_memstream(&outText, &outSize);
    std::FILE* errFile = ::open_memstream(&errText, &errSize);
    CommandRun r;
    r.status = RunAccountCommand(static_cast<int>(argv.size()), argv.data(), file, inFile, outFile, errFile);
    std::fclose(inFile);
    // open_memstream sets its pointer and size only on a flush or a close, so both texts are read
    // after this.
    std::fclose(outFile);
    std::fclose(errFile);
    r.out = outText;
    r.err = errText;
    // The streams allocated these buffers and leave them to the caller to free; r holds its own
    // copies by now.
    std::free(outText);
    std::free(errText);
    return r;
}

TEST(ConsoleAccountCommand, APasswordSetAnewOrAResetEndsTheSessionsAndTheResetClearsTheFactor) {
    test::TempFolder folder;
    AccountFile file(folder.Path() / "console-users.json");
    ASSERT_EQ(RunCommand(file, {"--console-user", "ada", "--role", "admin"}, "first password 1\n").status, 0);
    // Enrolment changes only this copy: BeginEnrolment leaves a pending secret, ConfirmEnrolment
    // wants the code for it at the time it is given, and the file learns of it with Write.
    Account ada = file.Read().at("ada");
    BeginEnrolment(ada, "ada", "Veltrask", RandomHex);
    const auto secret = Base32Decode(ada.totp.pendingSecret).value();
    ASSERT_TRUE(ConfirmEnrolment(ada, TotpCode(secret, TotpStep(1'800'000'000)), 1'800'000'000, RandomHex));
    file.Write({{"ada", ada}, {"bob", {Role::Viewer, "h"}}});

    SessionTable sessions(RandomHex);
    const auto open = [&] {
        // The epoch is read from the file at each opening, so a session opened after a change
        // carries the new one.
        const auto accounts = file.Read();
        return sessions.Open("ada", 0, {"127.0.0.1", "", Role::Admin, accounts.at("ada").sessionEpoch}).token;
    };
    const auto alive = [&](const std::string& token) {
        // Find gets no accounts, so a raised epoch reaches the session only through this Purge.
        // The clock stays at 0 and 1, so age plays no part.
        sessions.Purge(1, file.Read());
        return sessions.Find(token, 1) != nullptr;
    };
    const std::string before = open();
    EXPECT_TRUE(alive(before));

    const auto set = RunCommand(file, {"--console-user", "ada", "--role", "admin"}, "second password 2\n");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("its sessions end at once"), std::string::npos) << set.out;
    EXPECT_FALSE(alive(before)) << "the session of the old password";
    const Account changed = file.Read().at("ada");
    EXPECT_TRUE(VerifyPassword(changed.hash, "second password 2"));
    EXPECT_TRUE(changed.totp.on) << "a new password keeps the second factor";
    EXPECT_EQ(file.Read().at("bob"), Account(Role::Viewer, "h")) << "the others as they were";

    // The first session is gone, so the reset needs a live one of its own to end.
    const std::string afterPassword = open();
    EXPECT_TRUE(alive(afterPassword));
    const auto reset = RunCommand(file, {"--console-user", "ada", "--reset-2fa"});
    ASSERT_EQ(reset.status, 0) << reset.err;
    EXPECT_NE(reset.out.find("second factor reset"), std::string::npos) << reset.out;
    EXPECT_FALSE(alive(afterPassword));
    EXPECT_TRUE(file.Read().at("ada").totp.Empty());
    EXPECT_TRUE(VerifyPassword(file.Read().at("ada").hash, "second password 2")) << "the password stays";
    EXPECT_NE(RunCommand(file, {"--console-user", "ada", "--reset-2fa"}).out.find("it had no second factor"),
              std::string::npos);
    EXPECT_FALSE(folder.Read("console-users.json").empty());

    // Status 1 is for an account that is not there, 2 for arguments that do not pick exactly one
    // action, none included; the message goes to the error stream.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } refused[] = {
        {{"--console-user", "nobody", "--reset-2fa"}, 1, "no console account nobody"},
        {{"--console-user", "ada", "--reset-2fa", "--remove"}, 2, "give one of"},
        {{"--console-user", "ada", "--reset-2fa", "--role", "admin"}, 2, "give one of"},
        {{"--console-user", "ada"}, 2, "give one of"},
    };
    for (const auto& c : refused) {
        const auto r = RunCommand(file, c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    ASSERT_EQ(RunCommand(file, {"--console-user", "bob", "--remove"}).status, 0);
    EXPECT_EQ(RunCommand(file, {"--console-user", "bob", "--remove"}).status, 1);
}

TEST(ConsoleSessionList, NamesSessionsByAnIdThatIsNotTheirTokenNewestFirst) {
    SessionTable sessions(RandomHex);
    const Session& first = sessions.Open("ada", 1000, {"127.0.0.1", "Firefox", Role::Admin, 0});
    const std::string firstToken = first.token;
    const std::string firstId = first.id;
    const std::string ada = first.user;  // the session itself goes below
    sessions.Open("bob", 2000, {"127.0.0.2", std::string(500, 'b'), Role::Viewer, 0});
    const std::string thirdToken = sessions.Open("ada", 3000, {"::1", "Chromium", Role::Admin, 0}).token;
    // Find also marks the session active, which is where last_active below gets its 4000.
    sessions.Find(firstToken, 4000);

    // Two clocks: the table's now is 5000 and the wall's 1'800'000'005'000, so the wall runs
    // 1'800'000'000'000 ahead and a session opened at 3000 started at 1'800'000'003'000.
    const auto own = sessions.ListJson(&ada, thirdToken, 5000, 1'800'000'005'000);
    ASSERT_EQ(own["sessions"].size(), 2u);
    const auto& newest = own["sessions"][0];
    EXPECT_EQ(newest["address"], "::1");
    EXPECT_EQ(newest["current"], true);
    EXPECT_EQ(newest["started"], 1'800'000'003'000);
    const auto& oldest = own["sessions"][1];
    EXPECT_EQ(oldest["id"], firstId);
    EXPECT_EQ(oldest["browser"], "Firefox");
    EXPECT_EQ(oldest["current"], false);
    EXPECT_EQ(oldest["started"], 1'800'000'001'000);
    EXPECT_EQ(oldest["last_active"], 1'800'000'004'000);
    const std::string text = own.dump();
    EXPECT_EQ(text.find(firstToken), std::string::npos) << "no token in the list";
    EXPECT_EQ(text.find(thirdToken), std::string::npos);
    EXPECT_NE(firstId, firstToken.substr(0, firstId.size()));

    // No user means the sessions of every account; bob's, opened at 2000, falls between ada's two.
    const auto all = sessions.ListJson(nullptr, "", 5000, 0);
    ASSERT_EQ(all["sessions"].size(), 3u);
    EXPECT_EQ(all["sessions"][1]["user"], "bob");
    EXPECT_EQ(all["sessions"][1]["browser"].get<std::string>().size(), kMaxBrowserLength);

    // Ending one by its id; an unknown or empty id names none.
    EXPECT_EQ(sessions.TokenOf(firstId, 5000), firstToken);
    EXPECT_TRUE(sessions.TokenOf("", 5000).empty());
    EXPECT_TRUE(sessions.TokenOf(firstToken, 5000).empty()) << "a token is not an id";
    sessions.End(sessions.TokenOf(firstId, 5000));
    EXPECT_EQ(sessions.Find(firstToken, 5000), nullptr);
    // "Others": every session of the account but the current one.
    sessions.Open("ada", 6000, {});
    // ada has two sessions here, from 3000 and 6000; the token given is the one kept.
    sessions.EndUser("ada", thirdToken);
    EXPECT_EQ(sessions.ListJson(&ada, thirdToken, 7000, 0)["sessions"].size(), 1u);
    // A session past its twelve hours is not listed, whatever its activity.
    sessions.Find(thirdToken, SessionTable::kMaxMs - 1);
    // Opened at 3000, the session is exactly kMaxMs old at this time, so the limit itself already
    // counts as past.
    EXPECT_TRUE(sessions.ListJson(nullptr, "", 3000 + SessionTable::kMaxMs, 0)["sessions"].size() == 0u);
}

TEST(ConsoleSessionList, TheAccountHoldsItsSessionsUntilRemovedDemotedOrItsEpochRaised) {
    const struct {
        const char* change;
        std::map<std::string, Account> accounts;
        bool holds;
    } cases[] = {
        {"unchanged", {{"ada", {Role::Moderator, "h"}}}, true},
        {"promoted", {{"ada", {Role::Admin, "h"}}}, true},
        {"demoted", {{"ada", {Role::Viewer, "h"}}}, false},
        {"removed", {{"bob", {Role::Moderator, "h"}}}, false},
    };
    for (const auto& c : cases) {
        SessionTable sessions(RandomHex);
        const std::string token = sessions.Open("ada", 0, {"", "", Role::Moderator, 2}).token;
        auto accounts = c.accounts;
        // Guarded because operator[] would bring ada back in the case where she is removed. With
        // the epochs equal, only the role or the absence decides.
        if (accounts.count("ada")) accounts["ada"].sessionEpoch = 2;
        sessions.Purge(1, accounts);
        EXPECT_EQ(sessions.Find(token, 1) != nullptr, c.holds) << c.change;
    }
    SessionTable sessions(RandomHex);
    const std::string token = sessions.Open("ada", 0, {"", "", Role::Moderator, 2}).token;
    Account raised(Role::Moderator, "h");
    raised.sessionEpoch = 3;
    // The session carries epoch 2: an account at 3 has moved past it and one at 1 has not, so only
    // an epoch above the session's ends it.
    EXPECT_FALSE(AccountHolds(*sessions.Find(token, 0), {{"ada", raised}}));
    raised.sessionEpoch = 1;
    EXPECT_TRUE(AccountHolds(*sessions.Find(token, 0), {{"ada", raised}}));
}

}  // namespace
}  // namespace vk
