/*
 * Enrols accounts in time-based codes, checks those codes or recovery codes at login, and decides
 * what a login with a right password gets. BeginEnrolment puts a pending secret in account.totp,
 * ConfirmEnrolment makes it the active one once a code matches, and DecideAfterPassword calls
 * TakeCode inside the account file's update. MatchingStep serves both confirmation and login; at
 * login the last step taken is its lower bound. Recovery codes are compared by hash, normalised
 * the same way when issued and when typed.
 */
#include "console/SecondFactor.h"

#include <liboath/oath.h>
#include <qrencode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace vk {
namespace {

// The static runs both initialisers once, on the first call, and keeps the outcome: after a failed
// result every later call throws too. sodium_init returns 1 when it has already run, hence >= 0.
void InitLibraries() {
    static const bool ready = oath_init() == OATH_OK && sodium_init() >= 0;
    if (!ready) throw std::runtime_error("liboath or libsodium cannot be initialised");
}

// Free()s what liboath hands back.
struct FreeBytes {
    void operator()(char* p) const { std::free(p); }
};

// Two digits make one byte: "0aff" gives 0x0a and 0xff. With no end pointer passed, sodium_hex2bin
// fails on a character it cannot parse or an odd digit count, so malformed digits throw instead of
// giving a shortened secret.
std::string BytesOfHex(const std::string& hex) {
    std::string bytes(hex.size() / 2, '\0');
    std::size_t length = 0;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), hex.data(), hex.size(),
                       nullptr, &length, nullptr) != 0)
        throw std::runtime_error("the random source gave no hexadecimal digits");
    bytes.resize(length);
    return bytes;
}

// sodium_memcmp takes one length for both buffers, so the sizes must agree first. Its time does
// not depend on where the bytes differ.
bool SameBytes(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Crockford's base32 alphabet in lower case: no i, l, o or u to misread.
constexpr std::string_view kRecoveryAlphabet = "0123456789abcdefghjkmnpqrstvwxyz";

// 12 characters of 5 random bits each, shown as xxxx-xxxx-xxxx.
std::string NewRecoveryCode(const std::function<std::string(std::size_t)>& random) {
    // 8 bytes give 64 bits; the 12 characters use the lowest 60, five at a time from the low end,
    // and the top 4 are dropped.
    const std::string bytes = BytesOfHex(random(8));
    std::uint64_t bits = 0;
    for (unsigned char b : bytes)
        bits = (bits << 8) | b;
    std::string code;
    for (int i = 0; i < 12; ++i) {
        if (i > 0 && i % 4 == 0) code += '-';
        code += kRecoveryAlphabet[bits & 31];
        bits >>= 5;
    }
    return code;
}

// Lets a code be typed with dashes, spaces or capitals: "AB12-cd34 EF56" becomes ab12cd34ef56.
// Other characters pass through unchanged.
std::string NormalisedRecoveryCode(std::string_view code) {
    std::string out;
    for (char c : code) {
        if (c == '-' || c == ' ') continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

bool IsSixDigits(std::string_view code) {
    return code.size() == static_cast<std::size_t>(kTotpDigits) &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The step within one of now whose code is code, after the step after; none when there is none.
std::optional<std::int64_t> MatchingStep(const std::string& base32Secret, std::string_view code,
                                         std::int64_t unixSeconds, std::int64_t after) {
    if (!IsSixDigits(code)) return std::nullopt;
    // A secret that does not decode, or decodes to nothing, matches no code.
    const auto secret = Base32Decode(base32Secret);
    if (!secret || secret->empty()) return std::nullopt;
    // At 1000000 seconds the step is 33333, so 33332, 33333 and 33334 are tried. A step not above
    // after is passed over even if its code matches, which stops a replay; of several matches the
    // earliest counts.
    const std::int64_t now = TotpStep(unixSeconds);
    std::optional<std::int64_t> found;
    // Every step is computed and compared, so the time taken does not tell which one matched.
    for (std::int64_t step = now - 1; step <= now + 1; ++step)
        if (SameBytes(TotpCode(*secret, step), code) && step > after && !found) found = step;
    return found;
}

}  // namespace

std::string Base32Encode(std::string_view bytes) {
    InitLibraries();
    char* out = nullptr;
    std::size_t length = 0;
    if (oath_base32_encode(bytes.data(), bytes.size(), &out, &length) != OATH_OK)
        throw std::runtime_error("base32 encoding failed");
    // liboath allocated the text, so it gets an owner before the copy below, which can throw.
    const std::unique_ptr<char, FreeBytes> hold(out);
    std::string text(out, length);
    // One byte encodes to two characters and six = signs; the two are kept.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

std::optional<std::string> Base32Decode(std::string_view text) {
    InitLibraries();
    std::string upper;
    for (char c : text) {
        if (c == ' ') continue;
        upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // Empty text gives an empty result, not a failure, so a caller that needs a secret must check
    // for emptiness itself, as MatchingStep does.
    if (upper.empty()) return std::string();
    char* out = nullptr;
    std::size_t length = 0;
    if (oath_base32_decode(upper.data(), upper.size(), &out, &length) != OATH_OK) return std::nullopt;
    const std::unique_ptr<char, FreeBytes> hold(out);
    return std::string(out, length);
}

// Integer division rounds towards zero, so a negative time off a step boundary is moved down by
// one: 59 gives 1, -30 gives -1, -31 gives -2.
std::int64_t TotpStep(std::int64_t unixSeconds) {
    const std::int64_t step = unixSeconds / kTotpStepSeconds;
    return (unixSeconds < 0 && unixSeconds % kTotpStepSeconds != 0) ? step - 1 : step;
}

std::string TotpCode(std::string_view secret, std::int64_t step, int digits) {
    InitLibraries();
    // One byte more than the digits, because liboath writes a closing NUL; the resize below drops
    // it.
    std::string out(static_cast<std::size_t>(digits) + 1, '\0');
    // The step's first second: liboath divides it by the same period and arrives at the same step.
    const auto now = static_cast<time_t>(step * kTotpStepSeconds);
    if (oath_totp_generate(secret.data(), secret.size(), now, kTotpStepSeconds, OATH_TOTP_DEFAULT_START_TIME,
                           static_cast<unsigned>(digits), out.data()) != OATH_OK)
        throw std::runtime_error("liboath could not compute a code");
    out.resize(static_cast<std::size_t>(digits));
    return out;
}

std::string OtpauthUri(std::string_view issuer, std::string_view account, std::string_view base32Secret) {
    // Works byte by byte, so a UTF-8 character outside ASCII becomes several escapes. A colon
    // becomes %3A, which keeps the one between issuer and account unambiguous.
    const auto encode = [](std::string_view text) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '-' || c == '.' || c == '_' || c == '~';
            if (plain) {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
        return out;
    };
    return "otpauth://totp/" + encode(issuer) + ":" + encode(account) +
           "?secret=" + std::string(base32Secret) + "&issuer=" + encode(issuer) +
           "&algorithm=SHA1&digits=" + std::to_string(kTotpDigits) +
           "&period=" + std::to_string(kTotpStepSeconds);
}

std::string QrSvg(std::string_view text) {
    // The C call needs a closing NUL, which a string_view does not promise. Version 0 below lets
    // the library choose the symbol size.
    const std::string terminated(text);
    QRcode* code = QRcode_encodeString(terminated.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (code == nullptr) return {};
    const std::unique_ptr<QRcode, void (*)(QRcode*)> hold(code, QRcode_free);
    constexpr int kQuiet = 4;
    const int width = code->width;
    // A symbol 21 modules wide becomes 29 units with the quiet zone, drawn 174 pixels wide at 6
    // pixels a unit.
    const int size = width + 2 * kQuiet;
    std::string path;
    // The low bit of a module's byte marks it dark; each dark module adds one unit square to a
    // single path.
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (code->data[y * width + x] & 1)
                path += "M" + std::to_string(x + kQuiet) + " " + std::to_string(y + kQuiet) + "h1v1h-1z";
    const std::string n = std::to_string(size);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + n + " " + n + "\" width=\"" +
           std::to_string(size * 6) + "\" height=\"" + std::to_string(size * 6) +
           "\" shape-rendering=\"crispEdges\"><rect width=\"" + n + "\" height=\"" + n +
           "\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>";
}

Enrolment BeginEnrolment(Account& account, const std::string& name, std::string_view issuer,
                         const std::function<std::string(std::size_t)>& random) {
    Enrolment e;
    e.secret = Base32Encode(BytesOfHex(random(20)));
    e.uri = OtpauthUri(issuer, name, e.secret);
    e.qrSvg = QrSvg(e.uri);
    // Starting again overwrites the earlier pending secret, so codes from the previous QR code no
    // longer confirm.
    account.totp.pendingSecret = e.secret;
    return e;
}

std::optional<std::vector<std::string>> ConfirmEnrolment(
    Account& account, std::string_view code, std::int64_t unixSeconds,
    const std::function<std::string(std::size_t)>& random) {
    SecondFactorState& f = account.totp;
    if (f.pendingSecret.empty()) return std::nullopt;
    // The bound is -1, not lastStep, because steps taken with the old secret say nothing about the
    // new one.
    const auto step = MatchingStep(f.pendingSecret, code, unixSeconds, -1);
    if (!step) return std::nullopt;
    std::vector<std::string> codes;
    // Recovery codes of an earlier enrolment stop working here. The account gets only hashes, so
    // the returned vector is the one chance to show the new codes.
    f.recoveryHashes.clear();
    for (std::size_t i = 0; i < kRecoveryCodeCount; ++i) {
        codes.push_back(NewRecoveryCode(random));
        f.recoveryHashes.push_back(RecoveryCodeHash(codes.back()));
    }
    f.on = true;
    f.secret = f.pendingSecret;
    f.pendingSecret.clear();
    // Spends the confirming code, so it cannot also be used for the next login.
    f.lastStep = *step;
    return codes;
}

CodeVerdict TakeCode(Account& account, std::string_view code, std::int64_t unixSeconds) {
    SecondFactorState& f = account.totp;
    if (!f.on) return CodeVerdict::Refused;
    if (IsSixDigits(code)) {
        // With lastStep 100 and the clock in step 101, the code of 100 is refused and that of 101
        // accepted. Taking a code from one step ahead also rules out the steps before it.
        const auto step = MatchingStep(f.secret, code, unixSeconds, f.lastStep);
        if (!step) return CodeVerdict::Refused;
        f.lastStep = *step;
        return CodeVerdict::Accepted;
    }
    const std::string normalised = NormalisedRecoveryCode(code);
    // Counted without separators: 12 characters, as NewRecoveryCode makes them.
    if (normalised.size() != 12) return CodeVerdict::Refused;
    const std::string hash = RecoveryCodeHash(normalised);
    const auto it = std::find_if(f.recoveryHashes.begin(), f.recoveryHashes.end(),
                                 [&](const std::string& h) { return SameBytes(h, hash); });
    if (it == f.recoveryHashes.end()) return CodeVerdict::Refused;
    // Erasing the hash makes the code one-time, provided the caller saves the account.
    f.recoveryHashes.erase(it);
    return CodeVerdict::RecoveryCodeUsed;
}

void ClearSecondFactor(Account& account) {
    // Replacing the whole state resets lastStep as well, so no old bound carries over to a later
    // enrolment.
    account.totp = SecondFactorState{};
}

// An unknown word throws instead of counting as "none", so a typing error cannot silently drop the
// requirement.
std::optional<Role> ParseRequire2fa(std::string_view text) {
    if (text == "none") return std::nullopt;
    if (const auto role = RoleNamed(text)) return role;
    throw std::invalid_argument("require_2fa is admin, moderator, viewer or none, not \"" +
                                std::string(text) + "\"");
}

bool MustEnrol(const Account& account, std::optional<Role> requiredFrom) {
    // Relies on Role's values rising with rank; without requiredFrom no account has to enrol.
    return requiredFrom && account.role >= *requiredFrom && !account.totp.on;
}

bool EnrolOnlyMayReach(std::string_view path) {
    if (path != "/api" && !path.starts_with("/api/")) return true;
    for (std::string_view open :
         {"/api/session", "/api/logout", "/api/account/2fa", "/api/account/2fa/confirm"})
        if (path == open) return true;
    return false;
}

LoginDecision DecideAfterPassword(const AccountFile& file, const std::string& name,
                                  const std::optional<std::string>& code, std::int64_t unixSeconds,
                                  std::optional<Role> requiredFrom) {
    LoginDecision d;
    // The callback returns true only when TakeCode spent something, the one case where the account
    // changed. Role and epoch are read in the same update as the code check. An unknown name
    // leaves the default, Refused.
    file.Update([&](std::map<std::string, Account>& accounts) {
        const auto it = accounts.find(name);
        if (it == accounts.end()) return false;
        Account& account = it->second;
        d.role = account.role;
        d.epoch = account.sessionEpoch;
        if (!account.totp.on) {
            d.step = MustEnrol(account, requiredFrom) ? LoginStep::EnrolOnlySession : LoginStep::Session;
            return false;
        }
        // verdict keeps its default Refused here and when the factor is off, so callers must go by
        // step to tell these cases from a wrong code.
        if (!code) {
            d.step = LoginStep::CodeWanted;
            return false;
        }
        d.verdict = TakeCode(account, *code, unixSeconds);
        d.step = d.verdict == CodeVerdict::Refused ? LoginStep::Refused : LoginStep::Session;
        return d.verdict != CodeVerdict::Refused;
    });
    return d;
}

std::string RecoveryCodeHash(std::string_view code) {
    InitLibraries();
    // Normalising here lets the dashed code from enrolment and the typed one give the same hash.
    // Changing this, the digest size or the prefix would leave stored hashes unmatched.
    const std::string normalised = NormalisedRecoveryCode(code);
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(normalised.data()),
                       normalised.size(), nullptr, 0);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return "b2:" + std::string(hex);
}

}  // namespace vk
