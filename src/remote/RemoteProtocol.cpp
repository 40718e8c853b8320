#include "remote/RemoteProtocol.h"

#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <vector>

#include "core/Errors.h"
#include "core/Integer.h"
#include "core/Text.h"

namespace vk {

namespace {

constexpr std::size_t kSaveFlagCount = 17;
constexpr std::size_t kModeCount = 5;
constexpr std::size_t kCategoryCount = 10;

// The flags that lead the configuration and that a save sets, in their order: the gpm_cq category flags,
// autokick, the five mode switches and auto.
const std::array<std::string_view, kSaveFlagCount>& LeadingFlags() {
    static const std::array<std::string_view, kSaveFlagCount> flags = [] {
        std::array<std::string_view, kSaveFlagCount> f{};
        for (std::size_t category = 0; category < kCategoryCount; ++category)
            f[category] = CategoryBaseNames()[category];
        f[10] = "autokick";
        f[11] = "conquest";
        f[12] = "ti";
        f[13] = "coop";
        f[14] = "la";
        f[15] = "solo";
        f[16] = kAutoName;
        return f;
    }();
    return flags;
}

std::string_view FlagField(bool set) {
    return set ? "1" : "0";
}

void CheckPassword(std::string_view message, RemoteAdminConnection& connection, const Settings& settings,
                   RemoteActions& actions) {
    const bool wasLoggedIn = connection.loggedIn;
    if (!wasLoggedIn && !actions.MayTryPassword()) {
        actions.Reply(kLoginError);
        return;
    }
    const std::string password = FieldAt(SplitFields(message, ":"), 1);
    // An empty remote password would admit anyone who reaches the port: it admits nobody.
    connection.loggedIn = !settings.pwd_distant.empty() && ConstantTimeEquals(password, settings.pwd_distant);
    actions.Reply(connection.loggedIn ? kLoginOk : kLoginError);
    if (!wasLoggedIn) actions.PasswordChecked(connection.loggedIn);
}

bool Holds(std::string_view text, std::string_view secret) {
    return !secret.empty() && text.find(secret) != std::string_view::npos;
}

// The error of a save piece that is no integer. The operator sees the piece, unless it may hold a
// password: with "#PASS:" in the message the password's piece is one of the save's pieces
// ("#PASS:pw:#CONFIGSAV:..." makes "PASS:pw:" the start of piece 1), so the piece is named by its number.
std::exception_ptr PieceError(std::string_view message, const std::string& piece, std::size_t number,
                              const Settings& settings) {
    if (ContainsNoCase(message, kPassMarker) || Holds(piece, settings.pwd_distant) ||
        Holds(piece, settings.rcon)) {
        return std::make_exception_ptr(
            Failure("Piece " + std::to_string(number) + " of the remote save is not a valid integer value"));
    }
    return std::make_exception_ptr(ConversionError(piece));
}

// Applies the save message's pieces to the live record through the settings command, and saves it.
void Save(std::string_view message, const Settings& settings, RemoteActions& actions) {
    const std::vector<std::string> pieces = SplitFields(ReplaceAll(message, kSaveMarker, ""), "#");
    SettingsChange change;
    change.allOrNothing = false;
    std::exception_ptr stopped;
    for (std::size_t i = 0; i < kSaveFlagCount; ++i) {
        const std::string piece = FieldAt(pieces, i);
        const std::optional<std::int32_t> value = ParseInteger(piece);
        if (!value) {
            stopped = PieceError(message, piece, i + 1, settings);
            break;
        }
        // 0 clears the flag, 1 sets it, any other integer leaves it as it is.
        if (*value == 0 || *value == 1)
            change.members.emplace_back(LeadingFlags()[i], static_cast<long long>(*value));
    }
    if (!stopped) change.members.emplace_back("annonce", FieldAt(pieces, kSaveFlagCount));
    change.save = !stopped;
    const SettingsChangeResult result = actions.ChangeSettings(change);
    if (stopped) std::rethrow_exception(stopped);
    if (result.saveFailure) throw Failure(result.saveFailure->message);
}

}  // namespace

std::string ConfigMessage(const Settings& settings, bool runFlag) {
    std::string message(kConfigHeader);
    for (std::string_view flag : LeadingFlags()) {
        message += FlagField(settings.Flag(flag));
        message += '#';
    }
    for (std::size_t mode = 1; mode < kModeCount; ++mode) {
        for (std::size_t category = 0; category < kCategoryCount; ++category) {
            message += FlagField(settings.*CategoryFlagMember(mode, category));
            message += '#';
        }
    }
    message += settings.annonce.str();
    message += '#';
    message += FlagField(runFlag);
    return message;
}

void HandleRemoteMessage(std::string_view message, RemoteAdminConnection& connection,
                         const Settings& settings, RemoteActions& actions) {
    if (ContainsNoCase(message, kPassMarker)) CheckPassword(message, connection, settings, actions);
    if (!connection.loggedIn) return;
    if (ContainsNoCase(message, kConfigMarker)) actions.Reply(ConfigMessage(settings, actions.RunFlag()));
    if (ContainsNoCase(message, kStartMarker)) actions.AvailabilityCheck();
    if (ContainsNoCase(message, kStopMarker)) actions.Disconnect();
    if (ContainsNoCase(message, kSaveMarker)) Save(message, settings, actions);
}

}  // namespace vk
