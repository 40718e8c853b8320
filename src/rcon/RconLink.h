// The RCON link: opening and closing the connection, every received chunk into both line buffers, the
// digest login and its result, and the sending of command lines.
#pragma once

#include <string>
#include <string_view>

#include "core/Notices.h"
#include "core/TaskTable.h"
#include "core/Text.h"
#include "localisation/Language.h"
#include "rcon/CommandSink.h"
#include "rcon/RconSocket.h"
#include "settings/Settings.h"

namespace vk {

// What happened to the connection, for a journal and for the reconnection of an unattended tool.
enum class LinkEvent {
    Opening,          // detail: host:port
    Opened,           // detail: host:port
    LoggedIn,         // detail: host:port
    LoginRefused,     // detail: host:port
    ClosedByServer,   // the server closed it (a refused login among others)
    ClosedOnRequest,  // the tool closed it (Disconnect, or after a failure)
    Failed,           // detail: the error's description
};

class LinkObserver {
  public:
    virtual ~LinkObserver() = default;
    virtual void OnLinkEvent(LinkEvent event, const std::string& detail) = 0;
};

class RconLink : public CommandSink {
  public:
    RconLink(RconSocket& socket, TaskTable& tasks, const Settings& settings, const LanguageTable& texts,
             Notices& notices, LinkObserver& observer);

    // Starts the scan and the seed watch, clears the receive buffer and opens the connection to the
    // settings' server and port. Refuses another server or port while a connection is open.
    void Connect();
    // Stops the scan and the announcements and closes an open connection.
    void Disconnect();
    // Nothing but the login goes to the server before the login has succeeded on this connection: the
    // server would answer with an error and close the connection. Throws Failure for a command that would
    // not arrive as one line (a line break inside, or longer than the server takes).
    void SendCommand(std::string_view commandText) override;

    void HandleConnected();
    // A received chunk goes to the receive buffer and the line queue.
    void ReceiveChunk(std::string_view chunk);
    // The seed watch: once the seed has arrived, log in and name the tool as admin.
    void LoginStep();
    // The login result: a failure box, or the logged-in status and the start of polling.
    void LoginResultChecks();
    void HandleConnectionClosed();
    // Closes an open connection and throws the error's description.
    [[noreturn]] void HandleConnectionError(const SocketError& error);

    LineBuffer& ReceiveBuffer() { return receive_; }
    LineBuffer& LineQueue() { return queue_; }

    bool LoggedIn() const { return loggedIn_; }

  private:
    // Writes one command line on an open connection.
    void Transmit(std::string_view commandText);
    // Closes an open connection at the tool's own request.
    void CloseOnRequest();
    std::string Address() const;

    RconSocket& socket_;
    TaskTable& tasks_;
    const Settings& settings_;
    const LanguageTable& texts_;
    Notices& notices_;
    LinkObserver& observer_;
    // The login has succeeded on the connection that is open now.
    bool loggedIn_ = false;
    bool closingOnRequest_ = false;
    LineBuffer receive_{kReceiveBufferLimit};
    LineBuffer queue_;
};

}  // namespace vk
