// The console on a thread of its own: this backend stands on the console's thread for the tool's backend,
// which lives on the controller's thread. What the console reads is a value made on the controller's thread
// (an immutable snapshot of the live state, the policy, journal records); what it asks is run there, and
// the console's thread waits for its answer. The controller's thread never waits on the console: word of
// what is new is posted to the console's thread, with the state's changes worked out where the state is,
// and only while the console watches the state (an event stream is open), so that a console without
// streams costs the enforcement nothing and one with a stream costs it no more than before.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "console/ConsoleBackend.h"

namespace vk {

class BackendRelay : public ConsoleBackend {
  public:
    // Runs a function on one thread's event loop, later.
    using Post = std::function<void(std::function<void()>)>;

    // On the controller's thread: registers as the backend's observer.
    BackendRelay(ConsoleBackend& backend, Post toTool, Post toConsole);
    ~BackendRelay() override;
    BackendRelay(const BackendRelay&) = delete;
    BackendRelay& operator=(const BackendRelay&) = delete;

    // On the controller's thread, before the backend or the console goes: nothing more is run on either
    // side, and a call that waits fails at once (Failure).
    void Close();

    // The console's side (its thread).
    nlohmann::json State() const override;
    std::int64_t StateSeq() const override;
    // Starts the count of changes afresh (the changes worked out before are dropped).
    nlohmann::json StateChanges() override;
    // The changes worked out on the controller's thread when it told of them, in turn.
    Delta NextChanges() override;
    nlohmann::json Policy() const override;
    PolicyResult ChangePolicy(const nlohmann::json& members, const std::string& by) override;
    PolicyResult AddExemption(const std::string& entry, const std::string& by) override;
    PolicyResult RemoveExemption(const std::string& entry, const std::string& by) override;
    ActionResult MessagePlayer(const std::string& playerId, const std::string& text,
                               const std::string& by) override;
    ActionResult MessageAll(const std::string& text, const std::string& by) override;
    ActionResult Warn(const std::string& playerId, const std::string& by) override;
    ActionResult Kick(const std::string& playerId, const std::string& reason, const std::string& by) override;
    void Connect(const std::string& by) override;
    void Disconnect(const std::string& by) override;
    std::vector<JournalEntry> Journal(std::size_t limit, std::optional<std::int64_t> before) const override;
    void Audit(const ConsoleAudit& audit) override;
    void AuditFailedLogins(const FailedLoginEpisode& episode) override;
    void Report(const std::string& text) override;
    void AskRegistry(const RegistryAsk& ask, std::function<void(RegistryReply)> done) override;
    void SetObserver(ConsoleBackendObserver* observer) override { observer_ = observer; }
    void WatchState(bool on) override;

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable answered;
        bool closed = false;
        std::atomic<bool> watching{false};
        std::deque<Delta> deltas;  // worked out on the controller's thread, not yet taken
    };
    // The controller's side: told of what is new on its thread, posts it to the console's.
    class ToolSide : public ConsoleBackendObserver {
      public:
        explicit ToolSide(BackendRelay& relay) : relay_(relay) {}
        void OnJournalEntry(const JournalEntry& entry) override;
        void OnStateChanged() override;

      private:
        BackendRelay& relay_;
    };

    // Runs body on the controller's thread and waits for what it gives (or throws).
    template <typename T>
    T Call(std::function<T(ConsoleBackend&)> body) const;
    // Runs body on the controller's thread, not waiting.
    void Tell(std::function<void(ConsoleBackend&)> body) const;
    void ToConsole(std::function<void(ConsoleBackendObserver&)> body) const;

    ConsoleBackend& backend_;
    Post toTool_;
    Post toConsole_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    ToolSide toolSide_{*this};
    ConsoleBackendObserver* observer_ = nullptr;  // the console's thread's
};

}  // namespace vk
