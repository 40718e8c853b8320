// The RCON connection: opening and closing it, received chunks into both line buffers, the digest login
// and the login result, and the framing of every command line.
#include <string>

#include "core/Controller.h"
#include "core/Errors.h"
#include "core/Integer.h"
#include "rcon/Md5.h"

namespace vk {
namespace {

constexpr std::string_view kSeedMarker = "### Digest seed: ";
constexpr std::string_view kLoginFailed = "Authentication failed";
constexpr std::string_view kLoginOk = "Authentication successful, rcon ready.";

bool SameHostNoCase(std::string_view a, std::string_view b) {
    return UpperCp1252(a) == UpperCp1252(b);
}

}  // namespace

std::string DescribeSocketError(const SocketError& error) {
    std::string operation;
    switch (error.operation) {
        case SocketError::Operation::Lookup:
            operation = "name lookup";
            break;
        case SocketError::Operation::Connect:
            operation = "connect";
            break;
        case SocketError::Operation::Send:
            operation = "send";
            break;
        case SocketError::Operation::Receive:
            operation = "receive";
            break;
        case SocketError::Operation::Close:
            operation = "close";
            break;
    }
    // Code 5 with the text "refused" while connecting reads "Socket error 5 (refused) on connect";
    // without a system text the parentheses are left out.
    std::string text = "Socket error " + std::to_string(error.code);
    if (!error.systemText.empty()) text += " (" + error.systemText + ")";
    return text + " on " + operation;
}

void Controller::Connect() {
    tasks_.Enable(Task::VehicleScan);
    tasks_.Enable(Task::SeedWatch);
    receive_.Clear();
    RconSocket& socket = ports_.rcon;
    const bool open = socket.GetState() == RconSocket::State::Open;
    const std::string changeRefused = "The value cannot be changed while the connection is active";
    // An open connection pins host and port: differing settings are refused with a Failure until
    // it is closed.
    if (open && !SameHostNoCase(settings_.server, socket.Host())) throw Failure(changeRefused);
    const std::int32_t number = ToInteger(settings_.port);
    // Only the low 16 bits of the number are kept, so 65537 becomes port 1 and -1 becomes 65535.
    const auto port = static_cast<std::uint16_t>(static_cast<std::uint32_t>(number) & 0xFFFFu);
    if (open && port != socket.Port()) throw Failure(changeRefused);
    // An attempt that is still opening goes on; an open connection stays as it is.
    if (socket.GetState() == RconSocket::State::Closed) socket.Open(settings_.server, port);
    SetStatus(Entry(lang::Connecting));
}

// Stopping the poller is not done here but in HandleConnectionClosed, which also covers a close
// that nobody asked for.
void Controller::Disconnect() {
    tasks_.Disable(Task::VehicleScan);
    SetStatus(Entry(lang::Idle));
    if (ports_.rcon.GetState() == RconSocket::State::Open) ports_.rcon.Close();
    tasks_.Disable(Task::Announcer);
}

// Frames the text as one line, with the byte 0x02 in front and a line feed behind. Without an open
// connection the text is dropped silently.
void Controller::SendCommand(std::string_view commandText) {
    if (ports_.rcon.GetState() != RconSocket::State::Open) return;
    std::string line;
    line.reserve(commandText.size() + 2);
    line.push_back('\x02');
    line.append(commandText);
    line.push_back('\x0A');
    ports_.rcon.Write(line);
}

void Controller::ReceiveChunk(std::string_view chunk) {
    // Both buffers get the same bytes because the login steps delete lines from receive_ and
    // PollerTick empties it, while queue_ keeps its own copy for the queue consumer. That task is
    // woken last, when the bytes are already in place.
    receive_.AppendChunk(chunk);
    queue_.AppendChunk(chunk);
    tasks_.SetDormant(Task::QueueConsumer, false);
}

void Controller::LoginStep() {
    const auto found = receive_.LocateLine(kSeedMarker);
    if (!found) return;
    const std::string seed = CutText(ReplaceAll(receive_.LineAt(*found), kSeedMarker, ""), 17, 100);
    // Seed and password are joined with nothing between them: seed "abc" and password "pw" give
    // the digest of "abcpw".
    SendCommand("login " + Md5Hex(seed + settings_.rcon));
    SendCommand(" bf2cc setadminname Veltrask");
    tasks_.Disable(Task::SeedWatch);
    tasks_.Enable(Task::ReplyWatch);
    // The line is removed last because its index is still needed for reading the seed; once it is
    // gone, the same seed is not answered twice.
    receive_.DeleteLine(*found);
}

// LoginStep enables this tick, and neither check turns it off, so it goes on picking up server
// information after the login.
void Controller::ReplyWatchTick() {
    LoginResultChecks();
    ServerInfoCheck();
}

void Controller::LoginResultChecks() {
    if (const auto failed = receive_.LocateLine(kLoginFailed)) {
        SetStatus(Entry(lang::Idle));
        // The line goes before the message is shown, so a tick that runs while the box is open
        // does not report the same failure again.
        receive_.DeleteLine(*failed);
        ports_.view.ShowMessage(Entry(lang::LoginFailedBox));
    }
    if (const auto ok = receive_.LocateLine(kLoginOk)) {
        SetStatus(Entry(lang::LoggedIn));
        // This extends the text that the call above left in status_, so the two calls cannot
        // change places.
        SetStatus(status_ + " " + settings_.server + ":" + settings_.port);
        receive_.DeleteLine(*ok);
        tasks_.Enable(Task::Poller);
        tasks_.Enable(Task::Announcer);
    }
}

void Controller::HandleConnectionClosed() {
    tasks_.Disable(Task::Poller);
}

void Controller::HandleConnectionError(const SocketError& error) {
    // Closing has to come first, since the throw ends the handler.
    if (ports_.rcon.GetState() == RconSocket::State::Open) ports_.rcon.Close();
    throw Failure(DescribeSocketError(error));
}

// Nothing is sent on connecting: the login begins when LoginStep finds the server's seed line.
void Controller::OnRconConnected() {}

void Controller::OnRconChunk(std::string_view chunk) {
    RunHandler([&] { ReceiveChunk(chunk); });
}

void Controller::OnRconClosed() {
    RunHandler([&] { HandleConnectionClosed(); });
}

void Controller::OnRconError(const SocketError& error) {
    RunHandler([&] { HandleConnectionError(error); });
}

}  // namespace vk
