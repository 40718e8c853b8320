// The remote-administration protocol: what one message received from a remote administrator does to the
// connection's login state, the live settings and the monitoring, and what is sent back. It is a plain
// function of the message, the connection's state and the settings; the socket adapter calls it.
#pragma once

#include <string>
#include <string_view>

#include "settings/Settings.h"
#include "settings/SettingsRules.h"

namespace vk {

// Markers of the messages; found anywhere in a message, letters compared without regard to case.
inline constexpr std::string_view kPassMarker = "#PASS:";
inline constexpr std::string_view kConfigMarker = "#CMD:CONFIG";
inline constexpr std::string_view kStartMarker = "#CMD:START";
inline constexpr std::string_view kStopMarker = "#CMD:STOP";
inline constexpr std::string_view kSaveMarker = "#CONFIGSAV:";

// Texts sent back.
inline constexpr std::string_view kLoginOk = "#CMD:LOGIN OK";
inline constexpr std::string_view kLoginError = "#CMD:LOGIN ERROR";
inline constexpr std::string_view kConfigHeader = "#CONFIG:";

// The state the protocol keeps for one accepted connection.
struct RemoteAdminConnection {
    // The result of the latest password check on this connection; false until the first one.
    bool loggedIn = false;
};

// The operations of the tool that remote administrators may start. Each may throw Failure, which goes to
// the general error report; AvailabilityCheck keeps the event loop turning while it waits, so other
// messages and ticks can be handled before it returns.
class RemoteOperations {
  public:
    virtual ~RemoteOperations() = default;
    virtual void AvailabilityCheck() = 0;
    virtual void Disconnect() = 0;
    // The settings command: checks the change, applies it to the live settings, saves them when asked.
    virtual SettingsChangeResult ChangeSettings(const SettingsChange& change) = 0;
    // True while the server is being monitored (the Poller task is enabled).
    virtual bool RunFlag() const = 0;
};

// What one message may do: the tool's operations and a reply on the connection the message came from.
class RemoteActions : public RemoteOperations {
  public:
    // Sends text, with no terminator, to the peer of the message; dropped when that connection is gone.
    virtual void Reply(std::string_view text) = 0;
    // Asked before the password of a connection that is not logged in is compared. False refuses the
    // login with the login error, the password not compared (too many failed logins from the peer).
    virtual bool MayTryPassword() = 0;
    // The password of a connection that was not logged in has been compared: matched or not.
    virtual void PasswordChecked(bool matched) = 0;
};

// "#CONFIG:" followed by the 59 fields of the configuration, separated by "#".
std::string ConfigMessage(const Settings& settings, bool runFlag);

// Handles one message of a connection, in this order: the password check (which also answers), then, for a
// logged-in connection only, the configuration reply, the start, the stop and the save. An empty
// pwd_distant admits nobody. A logged-in connection's password is always compared and a failure of it is
// not counted against its peer. A save piece that is no integer throws after the flags before it have been
// applied: ConversionError quoting the piece, or, when the message carries "#PASS:" (so that a piece may
// hold the password) or the piece holds pwd_distant or rcon, Failure naming the piece by its number only.
// The save's flags and text go through the settings command, in order up to a piece that is no integer
// (saved only when there is none). A failing save throws Failure. Nothing is sent back for either.
void HandleRemoteMessage(std::string_view message, RemoteAdminConnection& connection,
                         const Settings& settings, RemoteActions& actions);

}  // namespace vk
