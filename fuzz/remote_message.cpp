// Fuzz target: the remote-administration handler, several messages on one connection (each chunk of the
// input is one message). The password is "Pw:not-it" with a colon, so no message ever logs in; a second
// pass over the same messages starts with a valid login; a third starts with the right password from a
// peer whose logins are refused. Properties: without a login no setting changes, nothing but
// "#CMD:LOGIN ERROR" is sent and no operation runs; a refused peer never logs in; with a login a
// configuration reply always has 59 fields and the flags it reports match the live record, and no error
// raised holds the remote or the RCON password; nothing sent holds a line break.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Chunks.h"
#include "common/Property.h"
#include "core/Errors.h"
#include "remote/RemoteProtocol.h"
#include "settings/Settings.h"
#include "settings/SettingsRules.h"

namespace vk::fuzz {
namespace {

class Recorder : public RemoteActions {
  public:
    explicit Recorder(Settings& settings) : settings_(settings) {}
    void AvailabilityCheck() override { ++operations; }
    void Disconnect() override { ++operations; }
    // The settings command on the live record, without a store.
    SettingsChangeResult ChangeSettings(const SettingsChange& change) override {
        ++operations;
        SettingsChangeResult result;
        for (const auto& [name, value] : change.members) {
            Require(!CheckMember(name, value), "a remote save asks only for values the rules take", name);
            if (AssignMember(settings_, name, value)) result.changed.push_back(name);
        }
        return result;
    }
    bool RunFlag() const override { return false; }
    bool MayTryPassword() override { return mayTry; }
    void PasswordChecked(bool) override {}
    void Reply(std::string_view text) override {
        replies.emplace_back(text);
        Require(text.find_first_of("\r\n") == std::string_view::npos, "a reply holds no line break",
                Escaped(text));
        if (text.rfind("#CONFIG:", 0) == 0) {
            std::size_t separators = 0;
            for (char c : text.substr(8))
                separators += c == '#' ? 1 : 0;
            Require(separators == 58, "a configuration has 59 fields", Escaped(text));
            Require(text.substr(8, 2) == (settings_.jeep ? "1#" : "0#"),
                    "the configuration reports the record", Escaped(text));
        }
    }
    int operations = 0;
    bool mayTry = true;
    std::vector<std::string> replies;

  private:
    Settings& settings_;
};

Settings Start() {
    Settings s;
    s.pwd_distant = "Pw:not-it";
    s.annonce = "Keep out";
    s.tank = s.conquest = true;
    return s;
}

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vk;
    using namespace vk::fuzz;
    const ChunkedInput input = CutIntoChunks(data, size);

    // No login can succeed: a password holding ":" never matches.
    Settings settings = Start();
    const Settings before = settings;
    Recorder outsider(settings);
    RemoteAdminConnection connection;
    for (std::string_view message : input.chunks) {
        try {
            HandleRemoteMessage(message, connection, settings, outsider);
        } catch (const Failure&) {
            PropertyViolated("a message without a login raises nothing", Escaped(message));
        }
        Require(!connection.loggedIn, "no login without the password", Escaped(message));
    }
    Require(settings == before, "a message without a login changes no setting");
    Require(outsider.operations == 0, "a message without a login runs no operation");
    for (const std::string& reply : outsider.replies)
        Require(reply == "#CMD:LOGIN ERROR", "without a login only the login error is sent", Escaped(reply));

    // A peer whose logins are refused: not even the right password logs it in.
    Settings guarded = Start();
    guarded.pwd_distant = "pw";
    const Settings guardedBefore = guarded;
    Recorder refused(guarded);
    refused.mayTry = false;
    RemoteAdminConnection stranger;
    HandleRemoteMessage("#PASS:pw", stranger, guarded, refused);
    for (std::string_view message : input.chunks) {
        try {
            HandleRemoteMessage(message, stranger, guarded, refused);
        } catch (const Failure&) {
            PropertyViolated("a message of a refused peer raises nothing", Escaped(message));
        }
        Require(!stranger.loggedIn, "a refused peer never logs in", Escaped(message));
    }
    Require(guarded == guardedBefore && refused.operations == 0, "a refused peer changes nothing");

    // Logged in: the same messages may change settings, and every configuration sent tells the truth.
    Settings live = Start();
    live.pwd_distant = "pw";
    live.rcon = "Rc0n";
    Recorder admin(live);
    RemoteAdminConnection loggedIn;
    HandleRemoteMessage("#PASS:pw", loggedIn, live, admin);
    Require(loggedIn.loggedIn, "the right password logs in");
    for (std::string_view message : input.chunks) {
        try {
            HandleRemoteMessage(message, loggedIn, live, admin);
        } catch (const Failure& failure) {
            // A save piece that is no integer: reported to the operator, the connection goes on. The report
            // never shows a password.
            const std::string_view report = failure.what();
            Require(report.find(live.pwd_distant) == std::string_view::npos &&
                        report.find(live.rcon) == std::string_view::npos,
                    "an error report holds no password", Escaped(report));
        }
        Require(live.annonce.str().find('#') == std::string::npos, "the message text never holds '#'");
    }
    return 0;
}
