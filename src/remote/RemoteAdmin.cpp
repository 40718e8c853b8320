#include "remote/RemoteAdmin.h"

#include <algorithm>
#include <utility>

#include "core/Errors.h"
#include "core/Integer.h"

namespace vk {

// The actions of one message: replies go back on the connection it came from, the operations are the
// tool's, and its passwords count against its peer's address.
class RemoteAdmin::MessageActions : public RemoteActions {
  public:
    MessageActions(RemoteAdmin& admin, RemoteConnectionId id, Peer& peer)
        : admin_(admin), id_(id), peer_(peer) {}
    void Reply(std::string_view text) override { admin_.server_.Send(id_, text); }
    void AvailabilityCheck() override { admin_.operations_.AvailabilityCheck(); }
    void Disconnect() override { admin_.operations_.Disconnect(); }
    // A remote save names its peer's address as the one who asked.
    SettingsChangeResult ChangeSettings(const SettingsChange& change) override {
        // Whatever name the message's change carried in by is overwritten in the copy.
        SettingsChange named = change;
        named.by = "remote " + peer_.address;
        return admin_.operations_.ChangeSettings(named);
    }
    bool RunFlag() const override { return admin_.operations_.RunFlag(); }
    bool MayTryPassword() override { return admin_.attempts_.MayTry(peer_.address, admin_.nowMs_()); }
    void PasswordChecked(bool matched) override {
        admin_.events_.Raise(ev::RemoteLogin{peer_.address, matched});
        if (matched) {
            // From here on the connection has no login deadline and no longer takes up a waiting
            // place.
            peer_.everLoggedIn = true;
        } else if (admin_.attempts_.Failed(peer_.address, admin_.nowMs_())) {
            refusalStarted_ = true;
        }
    }
    // True when this message's failed login made its peer's address refused.
    bool RefusalStarted() const { return refusalStarted_; }

  private:
    RemoteAdmin& admin_;
    RemoteConnectionId id_;
    Peer& peer_;
    bool refusalStarted_ = false;
};

std::uint16_t ListeningPortOf(const std::string& portText) {
    const std::int32_t port = ToInteger(portText);
    // Checked before the cast, which would silently turn 70000 into 4464.
    if (port < 1 || port > 65535) {
        throw Failure("The remote administration port " + std::to_string(port) +
                      " is not a port number from 1 to 65535");
    }
    return static_cast<std::uint16_t>(port);
}

RemoteAdmin::RemoteAdmin(RemoteAdminServer& server, const Settings& settings, RemoteOperations& operations,
                         EventSink& events, HandlerRunner runHandler, Clock nowMs)
    : server_(server),
      settings_(settings),
      operations_(operations),
      events_(events),
      runHandler_(std::move(runHandler)),
      nowMs_(std::move(nowMs)) {
    server_.SetEvents(this);
}

RemoteAdmin::~RemoteAdmin() {
    // The server must outlive this object, since it is told here to drop its pointer to it.
    server_.SetEvents(nullptr);
}

void RemoteAdmin::WatchRemoteListener() {
    if (settings_.activate && !server_.IsOpen()) {
        try {
            Open();
            reportedFailure_.reset();
        } catch (const Failure& failure) {
            // The same failure on every tick would bury the operator in reports: once is enough.
            if (reportedFailure_ == failure.what()) return;
            // Stored before the throw so that the next tick recognises it. A different text is
            // reported anew, and a successful opening or switching the listener off clears it.
            reportedFailure_ = failure.what();
            throw;
        }
    }
    if (!settings_.activate) {
        reportedFailure_.reset();
        if (server_.IsOpen()) {
            server_.Close();
            connections_.clear();
        }
    }
    if (server_.IsOpen()) {
        const std::int64_t now = nowMs_();
        CloseLatecomers(now);
        attempts_.Forget(now);
    }
}

void RemoteAdmin::Open() {
    server_.Open(ListeningPortOf(settings_.port_distant));
}

std::size_t RemoteAdmin::WaitingCount() const {
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                  [](const auto& c) { return !c.second->everLoggedIn; }));
}

// Nothing here resets everLoggedIn, so one successful login exempts the connection for as long as
// it lasts.
bool RemoteAdmin::LoginTimeIsOver(const Peer& peer, std::int64_t nowMs) const {
    return !peer.everLoggedIn && nowMs - peer.acceptedMs >= kLoginTimeoutMs;
}

void RemoteAdmin::CloseLatecomers(std::int64_t nowMs) {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (LoginTimeIsOver(*it->second, nowMs)) {
            server_.CloseConnection(it->first);
            // Erasing invalidates the iterator, so the loop continues from the one erase returns.
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void RemoteAdmin::OnRemoteAccepted(RemoteConnectionId id, const std::string& peerAddress) {
    const std::int64_t now = nowMs_();
    // Connections past their time go first, so that they do not count against the cap below.
    CloseLatecomers(now);
    // Strangers may not hold the port: beyond the cap a new connection gets no chance to log in.
    if (WaitingCount() >= kMaxWaiting) {
        // It never enters connections_, so a message that still arrives under its id is ignored.
        server_.CloseConnection(id);
        return;
    }
    auto peer = std::make_shared<Peer>();
    peer->address = peerAddress;
    peer->acceptedMs = now;
    connections_[id] = std::move(peer);
}

void RemoteAdmin::OnRemoteMessage(RemoteConnectionId id, std::string_view message) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) return;
    // Its time to log in ran out before the tick came to close it.
    if (LoginTimeIsOver(*it->second, nowMs_())) {
        server_.CloseConnection(id);
        connections_.erase(it);
        return;
    }
    // This copy keeps the Peer alive while the handler runs, even if its entry is erased
    // meanwhile, as OnRemoteClosed does.
    const std::shared_ptr<Peer> peer = it->second;
    runHandler_([&] {
        MessageActions actions(*this, id, *peer);
        HandleRemoteMessage(message, peer->connection, settings_, actions);
        // Asked only after the message has been handled to its end, because the throw leaves the
        // handler.
        if (actions.RefusalStarted()) {
            events_.Raise(ev::RemoteLoginsRefused{peer->address});
            throw Failure("Remote administration: " + std::to_string(LoginAttemptLimit::kFailures) +
                          " failed logins from " + peer->address +
                          " within a minute; its logins are refused until it has tried none for a minute");
        }
    });
}

void RemoteAdmin::OnRemoteClosed(RemoteConnectionId id) {
    connections_.erase(id);
}

void RemoteAdmin::OnRemoteFailed(RemoteConnectionId id, const std::string& reason) {
    const auto it = connections_.find(id);
    // Read before the entry is erased. An id without an entry, such as one turned away at the cap,
    // counts as never logged in.
    const bool everLoggedIn = it != connections_.end() && it->second->everLoggedIn;
    if (it != connections_.end()) connections_.erase(it);
    if (!everLoggedIn) {
        // Anyone can reset connections by the hundred: of those that never logged in, one a minute is told.
        const std::int64_t now = nowMs_();
        // Resets left untold do not move the time, so a steady stream of them still gives a report
        // once per interval.
        if (strangerResetReportedMs_ && now - *strangerResetReportedMs_ < kStrangerResetReportMs) return;
        strangerResetReportedMs_ = now;
    }
    runHandler_([&] { throw Failure(reason); });
}

}  // namespace vk
