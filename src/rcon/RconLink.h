// The RCON link: opening and closing the connection, every received chunk into both line buffers, the
// digest login and its result, and the sending of command lines. It switches only its own two tasks (the
// seed watch and the reply watch) and tells the controller what happened to the connection by events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Events.h"
#include "core/Notices.h"
#include "core/TaskTable.h"
#include "core/Text.h"
#include "localisation/Language.h"
#include "rcon/CommandSink.h"
#include "rcon/RconSocket.h"
#include "settings/Settings.h"

namespace vk {

class RconLink : public CommandSink {
  public:
    struct Tasks {
        TaskHandle seedWatch;
        TaskHandle replyWatch;
    };
    // receive and queue are the controller's two line buffers; the link writes every received chunk into
    // both and clears the receive buffer when it connects.
    RconLink(RconSocket& socket, Tasks tasks, LineBuffer& receive, LineBuffer& queue,
             const Settings& settings, const LanguageTable& texts, Notices& notices, EventSink& events);

    // A connection that has not logged in this long after it opened is closed and counts as lost.
    static constexpr std::int64_t kLoginTimeoutMs = 15000;
    // A logged-in connection that has received nothing this long (its polls get no reply) is closed and
    // counts as lost.
    static constexpr std::int64_t kSilenceTimeoutMs = 10000;

    // True while a Connect would change nothing: an attempt is opening, the open connection waits for its
    // seed or its login result, or it is logged in to the server and port that the settings name now.
    bool ConnectChangesNothing() const;
    // Starts the seed watch, clears the receive buffer and opens the connection to the settings' server
    // and port. Refuses another server or port while a connection is open.
    void Connect();
    // Shows the idle status and closes an open connection.
    void Disconnect();
    // Nothing but the login goes to the server before the login has succeeded on this connection: the
    // server would answer with an error and close the connection. Throws Failure for a command that would
    // not arrive as one line (a line break inside, or longer than the server takes). Says whether the line
    // was written, or why not.
    SendResult SendCommand(std::string_view commandText) override;

    void HandleConnected();
    // A received chunk goes to the receive buffer and the line queue.
    void ReceiveChunk(std::string_view chunk);
    // The seed watch: once the seed has arrived, log in and name the tool as admin.
    void LoginStep();
    // The login result: a failure box, or the logged-in status (the controller starts polling).
    void LoginResultChecks();
    // Closes, as lost, a connection that has not logged in within kLoginTimeoutMs of opening or that has
    // been silent for kSilenceTimeoutMs while logged in, and throws the reason. Run every second while a
    // login has been started (by the seed and reply watches).
    void WatchDeadlines();
    void HandleConnectionClosed();
    // Closes an open connection and throws the error's description.
    [[noreturn]] void HandleConnectionError(const SocketError& error);

    bool LoggedIn() const { return loggedIn_; }

  private:
    // Writes one command line on an open connection.
    void Transmit(std::string_view commandText);
    // Closes an open connection at the tool's own request.
    void CloseOnRequest();
    // Closes the open connection as lost and throws reason.
    [[noreturn]] void CloseAsLost(const std::string& reason);
    std::string Address() const;

    RconSocket& socket_;
    Tasks tasks_;
    LineBuffer& receive_;
    LineBuffer& queue_;
    const Settings& settings_;
    const LanguageTable& texts_;
    Notices& notices_;
    EventSink& events_;
    // The login has succeeded on the connection that is open now.
    bool loggedIn_ = false;
    // When the open connection opened, and when it last received anything.
    std::int64_t openedAtMs_ = 0;
    std::int64_t lastReceivedAtMs_ = 0;
    bool closingOnRequest_ = false;
};

}  // namespace vk
