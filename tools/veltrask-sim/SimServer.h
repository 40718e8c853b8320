// The network side of the simulated game server: accepts RCON connections, feeds them to their sessions and
// sends what the sessions answer, paced the way the game server writes it. Every connection, request line
// and disconnection goes to the log.
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Scenario.h"
#include "Session.h"

namespace vk::sim {

// Writes log lines, each flushed at once.
class Log {
  public:
    explicit Log(std::FILE* out) : out_(out) {}
    void Line(const std::string& text);

  private:
    std::FILE* out_;
};

class SimServer {
  public:
    SimServer(Scenario scenario, Log& log);
    ~SimServer();

    bool Listen(const QHostAddress& host, quint16 port);
    QString ErrorText() const { return server_.errorString(); }
    quint16 Port() const { return server_.serverPort(); }
    // Closes the listening socket and every connection.
    void Stop();

  private:
    struct Connection;

    void Accept();
    void OnReadyRead(const std::shared_ptr<Connection>& c);
    // Carries out what one read made the session do.
    void Carry(const std::shared_ptr<Connection>& c, const std::vector<Action>& actions);
    void Enqueue(const std::shared_ptr<Connection>& c, std::string bytes, int gapMs);
    void EnqueueClose(const std::shared_ptr<Connection>& c);
    void Pump(const std::shared_ptr<Connection>& c);

    Scenario scenario_;
    GameState game_;
    Log& log_;
    QTcpServer server_;
    int nextNumber_ = 1;
    std::map<int, std::shared_ptr<Connection>> connections_;
};

}  // namespace vk::sim
