// The console's event streams: each journal record as an event with its seq as id, a "state" event when
// what the console shows of the live state moves (at most one a second), a comment line every 5 s, and a
// client too far behind dropped. A stream opens with the whole state; its later state events carry only
// what moved, with "since" and "seq": applied to any state whose seq is at least "since" and below "seq",
// they give the state at "seq". At most kPerSession streams per session and kMaxStreams in all; when all
// are taken, an admin's stream takes the place of a viewer's oldest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/Accounts.h"
#include "console/ConsoleBackend.h"
#include "console/HttpHandler.h"
#include "core/TaskTable.h"

namespace vk {

class EventStreams {
  public:
    static constexpr std::size_t kMaxStreams = 16;
    static constexpr std::size_t kPerSession = 4;
    static constexpr std::int64_t kStateIntervalMs = 1000;
    static constexpr std::size_t kMaxBehind = 1000;

    // Declares its state task on tasks; run reports what a task's body throws.
    EventStreams(ConsoleBackend& backend, TaskTable& tasks,
                 std::function<void(const std::function<void()>&)> run);
    ~EventStreams();

    // Opens a stream for a session (its token) of an account of role, or answers 503.
    void Open(const http::Request& request, const std::string& token, Role role,
              const std::shared_ptr<http::Responder>& responder);
    // Ends the streams whose session ended was says.
    void EndWhere(const std::function<bool(const std::string& token)>& ended);
    // The comment line that keeps the streams' connections alive.
    void KeepAlive() { SendToAll(": keep-alive\n\n"); }
    std::size_t Count();

    void OnJournalEntry(const JournalEntry& entry);
    void OnStateChanged();

  private:
    struct Stream {
        std::shared_ptr<http::Responder> responder;
        std::string token;
        Role role = Role::Viewer;
    };
    void SendToAll(const std::string& bytes);
    // The whole state as a "state" event labelled seq.
    std::string WholeState(std::int64_t seq) const;
    // Adds what moved since the last look to the changes not yet sent.
    void CollectChanges();
    void SendState();
    void Watch(bool on);

    ConsoleBackend& backend_;
    TaskTable& tasks_;
    TaskId stateTask_;
    std::vector<Stream> streams_;  // oldest first
    bool watching_ = false;
    std::int64_t lastStateMs_ = -kStateIntervalMs;
    // The changes not yet sent, the seq they bring the state to, and the seq of the state they follow.
    nlohmann::json pending_ = nlohmann::json::object();
    std::int64_t pendingSeq_ = 0;
    std::int64_t baseSeq_ = 0;
};

// A journal entry as the API and the event stream show it: the record with its seq.
nlohmann::json ShownEntry(const JournalEntry& entry);

}  // namespace vk
