#include "remote/RemoteAdmin.h"

#include <utility>

#include "core/Errors.h"
#include "core/Integer.h"

namespace vk {

// The actions of one message: replies go back on the connection it came from, the operations are the
// tool's.
class RemoteAdmin::MessageActions : public RemoteActions {
  public:
    MessageActions(RemoteAdmin& admin, RemoteConnectionId id) : admin_(admin), id_(id) {}
    void Reply(std::string_view text) override { admin_.server_.Send(id_, text); }
    void AvailabilityCheck() override { admin_.operations_.AvailabilityCheck(); }
    void Disconnect() override { admin_.operations_.Disconnect(); }
    void SaveSettings() override { admin_.operations_.SaveSettings(); }
    bool RunFlag() const override { return admin_.operations_.RunFlag(); }
    void SettingsChanged() override { admin_.operations_.SettingsChanged(); }

  private:
    RemoteAdmin& admin_;
    RemoteConnectionId id_;
};

std::uint16_t ListeningPortOf(const std::string& portText) {
    const std::int32_t port = ToInteger(portText);
    if (port < 1 || port > 65535) {
        throw Failure("The remote administration port " + std::to_string(port) +
                      " is not a port number from 1 to 65535");
    }
    return static_cast<std::uint16_t>(port);
}

RemoteAdmin::RemoteAdmin(RemoteAdminServer& server, Settings& settings, RemoteOperations& operations,
                         HandlerRunner runHandler)
    : server_(server), settings_(settings), operations_(operations), runHandler_(std::move(runHandler)) {
    server_.SetEvents(this);
}

RemoteAdmin::~RemoteAdmin() {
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
}

void RemoteAdmin::Open() {
    server_.Open(ListeningPortOf(settings_.port_distant));
}

void RemoteAdmin::OnRemoteAccepted(RemoteConnectionId id) {
    connections_[id] = std::make_shared<RemoteAdminConnection>();
}

void RemoteAdmin::OnRemoteMessage(RemoteConnectionId id, std::string_view message) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) return;
    const std::shared_ptr<RemoteAdminConnection> connection = it->second;
    runHandler_([&] {
        MessageActions actions(*this, id);
        HandleRemoteMessage(message, *connection, settings_, actions);
    });
}

void RemoteAdmin::OnRemoteClosed(RemoteConnectionId id) {
    connections_.erase(id);
}

void RemoteAdmin::OnRemoteFailed(RemoteConnectionId id, const std::string& reason) {
    connections_.erase(id);
    runHandler_([&] { throw Failure(reason); });
}

}  // namespace vk
