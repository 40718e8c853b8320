// The RCON link: opening and closing the connection, every received chunk into both line buffers, the
// digest login and its result, and the sending of command lines.
#pragma once

#include <string_view>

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
    RconLink(RconSocket& socket, TaskTable& tasks, const Settings& settings, const LanguageTable& texts,
             Notices& notices);

    // Starts the scan and the seed watch, clears the receive buffer and opens the connection to the
    // settings' server and port. Refuses another server or port while a connection is open.
    void Connect();
    // Stops the scan and the announcements and closes an open connection.
    void Disconnect();
    void SendCommand(std::string_view commandText) override;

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

  private:
    RconSocket& socket_;
    TaskTable& tasks_;
    const Settings& settings_;
    const LanguageTable& texts_;
    Notices& notices_;
    LineBuffer receive_{kReceiveBufferLimit};
    LineBuffer queue_;
};

}  // namespace vk
