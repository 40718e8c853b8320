/*
 * Carries an RCON connection from opening through the login to its end, and sends command lines
 * over it. Received chunks go into two line buffers; the login steps search one of them for the
 * seed, answer it, then look for the result, which sets loggedIn_. That flag decides whether
 * SendCommand lets a line through and which deadline WatchDeadlines applies. Socket errors and
 * missed deadlines both end in CloseAsLost, and the stages are reported as events.
 */
#include "rcon/RconLink.h"

#include <string>

#include "core/Errors.h"
#include "core/Integer.h"
#include "rcon/Wire.h"

namespace vk {
namespace {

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
    std::string text = "Socket error " + std::to_string(error.code);
    if (!error.systemText.empty()) text += " (" + error.systemText + ")";
    return text + " on " + operation;
}

RconLink::RconLink(RconSocket& socket, Tasks tasks, LineBuffer& receive, LineBuffer& queue,
                   const Settings& settings, const LanguageTable& texts, Notices& notices, EventSink& events)
    : socket_(socket),
      tasks_(tasks),
      receive_(receive),
      queue_(queue),
      settings_(settings),
      texts_(texts),
      notices_(notices),
      events_(events) {}

std::string RconLink::Address() const {
    return socket_.Host() + ":" + std::to_string(socket_.Port());
}

// Tells whether a Connect now would be pointless. After the login that holds only while the host
// and port settings still match the socket; otherwise the answer is false, and Connect itself
// opens or refuses.
bool RconLink::ConnectChangesNothing() const {
    switch (socket_.GetState()) {
        case RconSocket::State::Closed:
            return false;
        case RconSocket::State::Opening:
            return true;
        case RconSocket::State::Open:
            break;
    }
    // Waiting for the seed or the login result: a second seed never comes, so emptying the buffer or
    // restarting the seed watch would only stall the login.
    if (!loggedIn_) return true;
    if (!SameHostNoCase(settings_.server, socket_.Host())) return false;
    try {
        const std::int32_t number = ToInteger(settings_.port);
        // The port is cut to 16 bits just as in Connect, so both judge a setting alike: 65537
        // matches an open port 1.
        return static_cast<std::uint16_t>(static_cast<std::uint32_t>(number) & 0xFFFFu) == socket_.Port();
    } catch (...) {
        return false;  // Connect reports the port text
    }
}

void RconLink::Connect() {
    tasks_.seedWatch.Enable();
    receive_.Clear();
    RconSocket& socket = socket_;
    const bool open = socket.GetState() == RconSocket::State::Open;
    const std::string changeRefused = "The value cannot be changed while the connection is active";
    if (open && !SameHostNoCase(settings_.server, socket.Host())) throw Failure(changeRefused);
    const std::int32_t number = ToInteger(settings_.port);
    const auto port = static_cast<std::uint16_t>(static_cast<std::uint32_t>(number) & 0xFFFFu);
    if (open && port != socket.Port()) throw Failure(changeRefused);
    // An attempt that is still opening goes on; an open connection stays as it is.
    if (socket.GetState() == RconSocket::State::Closed) {
        // Cleared before opening, so a login on an earlier connection cannot let commands through
        // on this one.
        loggedIn_ = false;
        socket.Open(settings_.server, port);
        // Address reads host and port from the socket, so the event follows Open.
        events_.Raise(ev::Opening{Address()});
    }
    notices_.SetStatus(texts_.Entry(lang::Connecting));
}

void RconLink::Disconnect() {
    notices_.SetStatus(texts_.Entry(lang::Idle));
    CloseOnRequest();
}

void RconLink::CloseOnRequest() {
    if (socket_.GetState() != RconSocket::State::Open) return;
    // HandleConnectionClosed reads this flag: a close reported while Close runs raises ev::Closed
    // instead of ev::ClosedByServer. It is reset at once so that a later close by the server is
    // not taken for a requested one.
    closingOnRequest_ = true;
    socket_.Close();
    closingOnRequest_ = false;
}

SendResult RconLink::SendCommand(std::string_view commandText) {
    const bool open = socket_.GetState() == RconSocket::State::Open;
    if (!open) return SendResult::NotConnected;
    // The login lines themselves must go out before this flag is set, which is why LoginStep calls
    // Transmit directly.
    if (!loggedIn_) return SendResult::NotLoggedIn;
    Transmit(commandText);
    return SendResult::Sent;
}

void RconLink::Transmit(std::string_view commandText) {
    if (socket_.GetState() != RconSocket::State::Open) return;
    const std::string line = wire::FrameCommand(commandText);
    // A line break inside the text would split it into several commands. One byte of the frame is
    // left out of the count, so a frame of kMaxLineBytes + 1 bytes still passes. The throw keeps
    // SendCommand from reporting such a line as Sent.
    if (commandText.find_first_of("\r\n") != std::string_view::npos ||
        line.size() - 1 > wire::kMaxLineBytes) {
        throw Failure("A command line was not sent: it would not reach the game server as one line");
    }
    socket_.Write(line);
}

void RconLink::HandleConnected() {
    // Both deadlines count from here, so times left from an earlier connection cannot trigger
    // them.
    openedAtMs_ = lastReceivedAtMs_ = tasks_.seedWatch.NowMs();
    events_.Raise(ev::Opened{Address()});
}

void RconLink::ReceiveChunk(std::string_view chunk) {
    // Any chunk counts as a sign of life, even one that holds no complete line.
    lastReceivedAtMs_ = tasks_.seedWatch.NowMs();
    receive_.AppendChunk(chunk);
    queue_.AppendChunk(chunk);
}

void RconLink::LoginStep() {
    const auto found = receive_.LocateLine(wire::kSeedMarker);
    if (!found) return;
    const std::string seed = wire::SeedOf(ReplaceAll(receive_.LineAt(*found), wire::kSeedMarker, ""));
    // The server carries out the lines in order: the admin name arrives right behind the login.
    Transmit(wire::LoginCommand(seed, settings_.rcon));
    Transmit(wire::SetAdminNameCommand());
    tasks_.seedWatch.Disable();
    tasks_.replyWatch.Enable();
    // Deleted last, because the index is needed above; afterwards the seed cannot be found and
    // answered again.
    receive_.DeleteLine(*found);
}

void RconLink::LoginResultChecks() {
    if (const auto failed = receive_.LocateLine(wire::kLoginFailed)) {
        notices_.SetStatus(texts_.Entry(lang::Idle));
        // Removed before the event and the message, so a tick that runs during either does not
        // find the refusal a second time.
        receive_.DeleteLine(*failed);
        events_.Raise(ev::LoginRefused{Address()});
        notices_.ShowMessage(texts_.Entry(lang::LoginFailedBox));
    }
    if (const auto ok = receive_.LocateLine(wire::kLoginOk)) {
        notices_.SetStatus(texts_.Entry(lang::LoggedIn));
        notices_.SetStatus(notices_.StatusText() + " " + settings_.server + ":" + settings_.port);
        receive_.DeleteLine(*ok);
        // The success line can still be in the buffer after the socket has closed, hence the
        // check. The flag is set before the event, because handlers that send commands would
        // otherwise get NotLoggedIn.
        loggedIn_ = socket_.GetState() == RconSocket::State::Open;
        // The controller starts the poller and the announcer here.
        events_.Raise(ev::LoggedIn{Address()});
    }
}

void RconLink::WatchDeadlines() {
    if (socket_.GetState() != RconSocket::State::Open) return;
    const std::int64_t now = tasks_.seedWatch.NowMs();
    // Only one of the two limits applies at a time, and reaching it exactly is enough. CloseAsLost
    // throws, so the second check is not reached after the first has fired.
    if (!loggedIn_ && now - openedAtMs_ >= kLoginTimeoutMs) {
        CloseAsLost("The game server did not complete the login within 15 s of the connection");
    }
    if (loggedIn_ && now - lastReceivedAtMs_ >= kSilenceTimeoutMs) {
        CloseAsLost("The game server has not answered for 10 s");
    }
}

void RconLink::CloseAsLost(const std::string& reason) {
    // The flag falls first so that handlers of the event can no longer send. The event precedes
    // the close so that the reason is reported before any close event, and the throw comes last
    // because it ends the call; this function never returns normally.
    loggedIn_ = false;
    events_.Raise(ev::ConnectionFailed{reason});
    CloseOnRequest();
    throw Failure(reason);
}

void RconLink::HandleConnectionClosed() {
    loggedIn_ = false;
    // The controller stops the poller here.
    if (closingOnRequest_) {
        events_.Raise(ev::Closed{});
    } else {
        events_.Raise(ev::ClosedByServer{});
    }
}

void RconLink::HandleConnectionError(const SocketError& error) {
    CloseAsLost(DescribeSocketError(error));
}

}  // namespace vk
