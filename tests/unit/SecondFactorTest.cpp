// The console's second factor on a virtual clock (every time is a number the test picks): the codes
// against RFC 6238's published values, the drift window, replays, recovery codes spent once, enrolment,
// the last step kept in the account file across a restart, the otpauth URI and the QR code.
#include <gtest/gtest.h>

#include <set>

#include "console/Passwords.h"
#include "console/SecondFactor.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

// Whole steps ending at 1'800'000'000 make this step 60,000,000. From the middle of it, an offset
// of 30 s lands exactly one step away, and the window's edges fall at -45 and +44 s.
constexpr std::int64_t kNow = 1'800'000'015;  // 15 s into a step

std::string SecretBytes(const Account& a) {
    // Decodes the secret in force, not a pending one; value() throws on text that does not decode,
    // which fails the calling test.
    return Base32Decode(a.totp.secret).value();
}

// An account whose second factor is on, enrolled at enrolledAt; its recovery codes in codes.
Account Enrolled(std::int64_t enrolledAt, std::vector<std::string>* codes = nullptr) {
    Account a{Role::Admin, "h"};
    BeginEnrolment(a, "ada", "Veltrask", RandomHex);
    // The pending secret has to be read before ConfirmEnrolment, which leaves nothing pending when
    // it succeeds.
    const auto secret = Base32Decode(a.totp.pendingSecret).value();
    auto recovery = ConfirmEnrolment(a, TotpCode(secret, TotpStep(enrolledAt)), enrolledAt, RandomHex);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns an account. The test therefore runs on, and the next line must check
    // recovery again before reading it.
    EXPECT_TRUE(recovery.has_value());
    if (codes && recovery) *codes = *recovery;
    return a;
}

TEST(SecondFactor, CodesMatchTheRfc6238ValuesForSha1) {
    const std::string secret = "12345678901234567890";
    // 1111111109 and 1111111111 lie two seconds apart but on either side of a step boundary (steps
    // 37037036 and 37037037), so their codes differ. 20000000000 does not fit in 32 bits, so the
    // time must stay 64-bit until it is divided.
    const struct {
        std::int64_t time;
        const char* code;
    } cases[] = {{59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
                 {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"}};
    for (const auto& c : cases)
        EXPECT_EQ(TotpCode(secret, TotpStep(c.time), 8), c.code) << c.time;
    // Six digits are the last six of the same truncation.
    EXPECT_EQ(TotpCode(secret, TotpStep(59)), "287082");
    EXPECT_EQ(TotpStep(29), 0);
    EXPECT_EQ(TotpStep(30), 1);
}

TEST(SecondFactor, Base32BothWaysAsAppsWriteIt) {
    // Each character carries five bits and no '=' padding is written: one byte takes two
    // characters, five bytes take exactly eight.
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {{"", ""},
                 {"f", "MY"},
                 {"fo", "MZXQ"},
                 {"foo", "MZXW6"},
                 {"foob", "MZXW6YQ"},
                 {"fooba", "MZXW6YTB"},
                 {"foobar", "MZXW6YTBOI"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Base32Encode(c.bytes), c.text) << c.bytes;
        // The decoder's optional is compared with a plain value, so a refusal fails even for the
        // empty text, which must decode to an empty string.
        EXPECT_EQ(Base32Decode(c.text), c.bytes) << c.text;
    }
    EXPECT_EQ(Base32Decode("mzxw 6ytb oi"), "foobar");
    // The Base32 alphabet is A-Z and 2-7, so the digits 0, 1 and 8 are refused rather than read as
    // similar letters.
    for (const char* bad : {"MZXW6YTB0I", "MZ!W", "18"})
        EXPECT_FALSE(Base32Decode(bad).has_value()) << bad;
}

TEST(SecondFactor, OneStepOfDriftEitherWayAndNoMore) {
    // The window is counted in steps, not seconds. The code of kNow - 45 belongs to step
    // 59,999,999 and is accepted, while one second earlier is step 59,999,998 and refused; at the
    // other end +44 is still the next step and +45 the one after.
    const struct {
        std::int64_t codeAt;  // the moment whose code the phone shows
        bool accepted;
    } cases[] = {{kNow, true},       {kNow - 30, true},  {kNow + 30, true},  {kNow - 15, true},
                 {kNow + 14, true},  {kNow - 16, true},  {kNow - 45, true},  {kNow + 44, true},
                 {kNow - 46, false}, {kNow + 45, false}, {kNow - 60, false}, {kNow + 90, false}};
    for (const auto& c : cases) {
        // Each case needs a fresh account, since an accepted code raises lastStep and would make
        // later cases fail. Enrolling an hour earlier puts the confirming step 120 steps back,
        // clear of the window.
        Account a = Enrolled(kNow - 3600);
        const auto code = TotpCode(SecretBytes(a), TotpStep(c.codeAt));
        EXPECT_EQ(TakeCode(a, code, kNow) == CodeVerdict::Accepted, c.accepted) << c.codeAt - kNow;
    }
}

TEST(SecondFactor, ACodeIsTakenOnceAndNothingOlderAfterIt) {
    Account a = Enrolled(kNow - 3600);
    const auto secret = SecretBytes(a);
    const auto now = TotpCode(secret, TotpStep(kNow));
    EXPECT_EQ(TakeCode(a, now, kNow), CodeVerdict::Accepted);
    EXPECT_EQ(TakeCode(a, now, kNow), CodeVerdict::Refused) << "a replay in its own step";
    // kNow + 20 is in step 60,000,001, whose window still includes the code's step, so only the
    // remembered last step can refuse it.
    EXPECT_EQ(TakeCode(a, now, kNow + 20), CodeVerdict::Refused) << "a replay in the next step's window";
    EXPECT_EQ(TakeCode(a, TotpCode(secret, TotpStep(kNow) - 1), kNow), CodeVerdict::Refused)
        << "the step before the one taken";
    EXPECT_EQ(TakeCode(a, TotpCode(secret, TotpStep(kNow) + 1), kNow), CodeVerdict::Accepted);
    // What is kept is the step the code matched, here one ahead of the clock, and not the step of
    // the moment it was typed.
    EXPECT_EQ(a.totp.lastStep, TotpStep(kNow) + 1);
    // At kNow + 60 the window reaches past lastStep, so these are refused for their own form or
    // value and not as replays.
    for (const char* wrong : {"", "12345", "1234567", "abcdef", "000000"})
        EXPECT_EQ(TakeCode(a, wrong, kNow + 60), CodeVerdict::Refused) << wrong;
}

TEST(SecondFactor, RecoveryCodesEachServeOnceAndAreKeptAsHashes) {
    std::vector<std::string> codes;
    Account a = Enrolled(kNow, &codes);
    ASSERT_EQ(codes.size(), kRecoveryCodeCount);
    // A set drops duplicates, so equal sizes mean that no two codes are the same.
    EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), kRecoveryCodeCount);
    for (const auto& code : codes) {
        EXPECT_EQ(code.size(), 14u) << code;
        for (const auto& h : a.totp.recoveryHashes)
            EXPECT_EQ(h.find(code.substr(0, 4)), std::string::npos) << "the code is not kept: " << h;
    }
    std::string shouted = codes[3];
    // toupper is undefined for a negative char, hence the cast to unsigned char first.
    for (char& c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::erase(shouted, '-');
    EXPECT_EQ(TakeCode(a, shouted, kNow), CodeVerdict::RecoveryCodeUsed)
        << "typed upper case, without dashes";
    EXPECT_EQ(TakeCode(a, codes[3], kNow), CodeVerdict::Refused) << "spent";
    EXPECT_EQ(TakeCode(a, codes[0], kNow), CodeVerdict::RecoveryCodeUsed) << "another one, in the same step";
    EXPECT_EQ(a.totp.recoveryHashes.size(), kRecoveryCodeCount - 2);
    std::string altered = codes[1];
    // Picks a letter that differs from the present one, so the altered code can never equal the
    // real one.
    altered[0] = altered[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(TakeCode(a, altered, kNow), CodeVerdict::Refused);
    ClearSecondFactor(a);
    // codes[1] had not been spent before, so its refusal comes from clearing the factor.
    EXPECT_EQ(TakeCode(a, codes[1], kNow), CodeVerdict::Refused) << "gone with the factor";
    EXPECT_TRUE(a.totp.Empty());
}

TEST(SecondFactor, EnrolmentIsOnOnlyOnceConfirmedAndKeepsTheOldFactorUntilThen) {
    Account a{Role::Admin, "h"};
    const Enrolment e = BeginEnrolment(a, "ada", "Veltrask", RandomHex);
    // 20 bytes are 160 bits, the length of a SHA-1 output, and make 32 Base32 characters.
    EXPECT_EQ(Base32Decode(e.secret)->size(), 20u);
    EXPECT_FALSE(a.totp.on);
    const auto secret = Base32Decode(e.secret).value();
    EXPECT_EQ(TakeCode(a, TotpCode(secret, TotpStep(kNow)), kNow), CodeVerdict::Refused) << "not yet on";
    // Five steps ahead is outside the drift window. The failed attempt must leave the pending
    // secret in place, because the next confirmation uses the same one.
    EXPECT_FALSE(ConfirmEnrolment(a, TotpCode(secret, TotpStep(kNow) + 5), kNow, RandomHex));
    EXPECT_FALSE(a.totp.on);
    ASSERT_TRUE(ConfirmEnrolment(a, TotpCode(secret, TotpStep(kNow)), kNow, RandomHex));
    EXPECT_TRUE(a.totp.on);
    EXPECT_EQ(TakeCode(a, TotpCode(secret, TotpStep(kNow)), kNow), CodeVerdict::Refused)
        << "the confirming code was taken";

    // A new enrolment leaves the factor in force until its own first code.
    const Enrolment again = BeginEnrolment(a, "ada", "Veltrask", RandomHex);
    EXPECT_NE(again.secret, e.secret);
    EXPECT_TRUE(a.totp.on);
    // The old factor's code must come from the following step, as the confirmation already took
    // the one at kNow.
    EXPECT_EQ(TakeCode(a, TotpCode(secret, TotpStep(kNow) + 1), kNow), CodeVerdict::Accepted);
    const auto next = Base32Decode(again.secret).value();
    ASSERT_TRUE(ConfirmEnrolment(a, TotpCode(next, TotpStep(kNow + 60)), kNow + 60, RandomHex));
    // Step 60,000,003 is later than any step taken so far, so the refusal can only come from the
    // replaced secret.
    EXPECT_EQ(TakeCode(a, TotpCode(secret, TotpStep(kNow + 90)), kNow + 90), CodeVerdict::Refused)
        << "the old secret is gone";
    EXPECT_FALSE(ConfirmEnrolment(a, TotpCode(next, TotpStep(kNow + 90)), kNow + 90, RandomHex))
        << "nothing pending any more";
}

TEST(SecondFactor, TheLastStepTakenSurvivesARestart) {
    test::TempFolder folder;
    std::vector<std::string> codes;
    {
        AccountFile file(folder.Path() / "console-users.json");
        file.Write({{"ada", Enrolled(kNow - 600, &codes)}});
    }
    // Returns the verdict after letting Update save the account. The callback answers true for
    // both verdicts that spend something, and the refused second attempts below show that the
    // spent state reached the file.
    const auto take = [&](const std::string& code) {
        // Each login is a fresh reader of the file, as after a restart of the tool.
        AccountFile file(folder.Path() / "console-users.json");
        CodeVerdict verdict = CodeVerdict::Refused;
        file.Update([&](auto& accounts) {
            verdict = TakeCode(accounts.at("ada"), code, kNow);
            return verdict != CodeVerdict::Refused;
        });
        return verdict;
    };
    const auto secret =
        Base32Decode(AccountFile(folder.Path() / "console-users.json").Read()["ada"].totp.secret);
    const auto code = TotpCode(*secret, TotpStep(kNow));
    EXPECT_EQ(take(code), CodeVerdict::Accepted);
    EXPECT_EQ(take(code), CodeVerdict::Refused);
    EXPECT_EQ(take(codes[9]), CodeVerdict::RecoveryCodeUsed);
    EXPECT_EQ(take(codes[9]), CodeVerdict::Refused);
    const std::string text = folder.Read("console-users.json");
    EXPECT_EQ(text.find(codes[0]), std::string::npos);
    // Only the file's owner may read or write it, as it holds the secrets themselves.
    EXPECT_EQ(folder.Mode("console-users.json"), 0600u);
}

TEST(SecondFactor, TheUriNamesAccountAndIssuerEncoded) {
    EXPECT_EQ(OtpauthUri("Veltrask", "ada", "JBFHX9CSUMMI2IFV"),
              "otpauth://totp/Veltrask:ada?secret=JBFHX9CSUMMI2IFV&issuer=Veltrask&algorithm=SHA1&digits=6"
              "&period=30");
    // A colon or '&' inside the issuer must be escaped, or it would read as the label's separator
    // or end the parameter. The colon between issuer and account stays literal, and so do '.', '_'
    // and '-'.
    EXPECT_EQ(OtpauthUri("My Server: EU&1", "a.b_c-d", "AA"),
              "otpauth://totp/My%20Server%3A%20EU%261:a.b_c-d?secret=AA&issuer=My%20Server%3A%20EU%261"
              "&algorithm=SHA1&digits=6&period=30");
}

// The modules of the SVG as a grid, from its h1v1 squares.
std::vector<std::vector<bool>> Modules(const std::string& svg, int* size) {
    // The searched text is 13 characters long, so the number read next is the view box's width,
    // quiet zone included.
    const auto box = svg.find("viewBox=\"0 0 ");
    *size = std::stoi(svg.substr(box + 13));
    std::vector<std::vector<bool>> grid(*size, std::vector<bool>(*size, false));
    // Every capital M is taken as the start of a module. For "M4 5h1v1" the first stoi reads 4 and
    // sets used to 1, so the second starts at the 5, past one separator. Coordinates outside the
    // box make at() throw.
    for (std::size_t at = svg.find("M"); at != std::string::npos; at = svg.find("M", at + 1)) {
        std::size_t used = 0;
        const int x = std::stoi(svg.substr(at + 1), &used);
        const int y = std::stoi(svg.substr(at + 2 + used));
        grid.at(y).at(x) = true;
    }
    return grid;
}

TEST(SecondFactor, TheQrCodeIsAnSvgWithItsFinderPatternsAndQuietZone) {
    const std::string uri = OtpauthUri("Veltrask", "ada", "JBFHX9CSUMMI2IFVJBFHX9CSUMMI2IFV");
    const std::string svg = QrSvg(uri);
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    ASSERT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_EQ(svg.find("://"), svg.rfind("://")) << "no address in it but the SVG namespace";
    int size = 0;
    const auto grid = Modules(svg, &size);
    // The quiet zone is four modules on each side, eight in all.
    const int width = size - 8;
    ASSERT_GE(width, 21);
    EXPECT_EQ((width - 17) % 4, 0) << "a QR code is 17 + 4 * version modules wide";
    // A finder pattern: a 7x7 dark ring, a light ring, a dark 3x3 centre; at three corners.
    const auto finder = [&](int left, int top) {
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x) {
                const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
                const bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
                // Compares for equality, so the ring between border and centre must be light: at
                // (1, 1) both flags are false and a dark module fails.
                if (grid[top + y][left + x] != (ring || centre)) return false;
            }
        return true;
    };
    EXPECT_TRUE(finder(4, 4));
    EXPECT_TRUE(finder(4 + width - 7, 4));
    EXPECT_TRUE(finder(4, 4 + width - 7));
    // The bottom right corner has no finder pattern, which is how a scanner tells the code's
    // orientation.
    EXPECT_FALSE(finder(4 + width - 7, 4 + width - 7));
    for (int i = 0; i < size; ++i)
        for (int q = 0; q < 4; ++q)
            EXPECT_FALSE(grid[q][i] || grid[i][q] || grid[size - 1 - q][i] || grid[i][size - 1 - q]);
    // The largest QR code holds 2953 bytes, so 8000 cannot fit; the failure shows as an empty
    // string, not an exception.
    EXPECT_TRUE(QrSvg(std::string(8000, 'x')).empty()) << "too long for any QR code";
}

}  // namespace
}  // namespace vk
