// The console's second factor: time-based one-time codes (HMAC-SHA1, 30 s steps, 6 digits, one step of
// drift either way, computed by liboath), their base32 secrets, the otpauth:// URI and its QR code drawn as
// SVG by libqrencode (nothing fetched from elsewhere), and ten one-time recovery codes kept only as hashes.
// The functions on an Account decide and change the account in memory; the caller makes the change under
// the account file's lock, so that a code is taken once even when two logins race.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/Accounts.h"

namespace vk {

constexpr int kTotpStepSeconds = 30;
constexpr int kTotpDigits = 6;
constexpr std::size_t kRecoveryCodeCount = 10;

// The secret's bytes as base32 (RFC 4648, upper case, without padding), and back: none for a text that is
// not base32 (spaces and lower case are taken, as apps show the secret in groups).
std::string Base32Encode(std::string_view bytes);
std::optional<std::string> Base32Decode(std::string_view text);

// The step of a moment: seconds since 1970 divided by 30, rounded down.
std::int64_t TotpStep(std::int64_t unixSeconds);
// The code of one step for the secret's bytes, digits long (6 for the console; 8 reproduces RFC 6238's
// published values).
std::string TotpCode(std::string_view secret, std::int64_t step, int digits = kTotpDigits);

// otpauth://totp/ISSUER:ACCOUNT?secret=...&issuer=ISSUER&algorithm=SHA1&digits=6&period=30, the label and
// issuer percent-encoded.
std::string OtpauthUri(std::string_view issuer, std::string_view account, std::string_view base32Secret);
// The QR code of text as a standalone SVG image (black modules on white, a quiet zone of 4); empty when
// libqrencode cannot encode it (too long).
std::string QrSvg(std::string_view text);

// What a new enrolment shows once.
struct Enrolment {
    std::string secret;  // base32
    std::string uri;
    std::string qrSvg;
};

// Starts an enrolment of the account: a new 160-bit secret, kept but not yet on (a second factor already
// on stays on until the new one is confirmed). random(n): n random bytes as hexadecimal digits.
Enrolment BeginEnrolment(Account& account, const std::string& name, std::string_view issuer,
                         const std::function<std::string(std::size_t)>& random);
// Confirms the pending secret with a current code: the second factor is on from now, that code's step is
// taken, and the ten recovery codes come back (the account keeps their hashes). None when nothing is
// pending or the code is wrong.
std::optional<std::vector<std::string>> ConfirmEnrolment(
    Account& account, std::string_view code, std::int64_t unixSeconds,
    const std::function<std::string(std::size_t)>& random);

// How a second-factor code was taken.
enum class CodeVerdict {
    Accepted,          // a current code, of a step after the last one taken
    RecoveryCodeUsed,  // one of the recovery codes, now spent
    Refused,           // wrong, spent, or replayed
};
// Checks a code (six digits, or a recovery code) for an account whose second factor is on, and on success
// spends it: the step taken is kept, a recovery code is removed. Refused when the factor is off.
CodeVerdict TakeCode(Account& account, std::string_view code, std::int64_t unixSeconds);

// Switches the second factor off and forgets its secret, pending enrolment and recovery codes.
void ClearSecondFactor(Account& account);

// [console] require_2fa: admin, moderator or viewer, the least role that must have a second factor; none
// for "none". Throws std::invalid_argument naming the values for anything else.
std::optional<Role> ParseRequire2fa(std::string_view text);
// True when the account must enrol before anything else: its role is at or above requiredFrom and its
// second factor is not on.
bool MustEnrol(const Account& account, std::optional<Role> requiredFrom);
// True when a session that must enrol first may make this request: the pages, and of the API only
// /api/session, /api/logout, /api/account/2fa and /api/account/2fa/confirm.
bool EnrolOnlyMayReach(std::string_view path);

// What a login whose password was right answers.
enum class LoginStep {
    Refused,           // the account is gone, or the code is wrong (a failure of the account)
    CodeWanted,        // 401 {"second_factor":"totp"}: the same request again with "code"
    Session,           // a session
    EnrolOnlySession,  // a session that reaches only enrolment until the factor is on
};
struct LoginDecision {
    LoginStep step = LoginStep::Refused;
    CodeVerdict verdict = CodeVerdict::Refused;  // how the code was taken, when one was given
    Role role = Role::Viewer;                    // the account's role, for the session
    std::uint64_t epoch = 0;                     // its session epoch, for the session
};
// Decides it under the account file's lock, with the file read again: a code given is taken (and the
// step or recovery code spent is written) only there, so two logins with one code get one session.
LoginDecision DecideAfterPassword(const AccountFile& file, const std::string& name,
                                  const std::optional<std::string>& code, std::int64_t unixSeconds,
                                  std::optional<Role> requiredFrom);

// The hash under which a recovery code is kept. The codes are 60 random bits each, so a fast hash
// (BLAKE2b) keyed by nothing is enough; spaces, dashes and case are ignored.
std::string RecoveryCodeHash(std::string_view code);

}  // namespace vk
