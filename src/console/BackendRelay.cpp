/*
 * Carries calls from the console's thread to the tool's backend on the controller's thread, and
 * notices back the other way. Call posts a function and blocks for its result, Tell posts one and
 * goes on, and ToConsole posts to the console's observer. The functions they post hold the Shared
 * block by shared_ptr and look at its closed flag before they touch the backend or the relay, so
 * they may still sit in a queue after the relay has gone. State changes are queued in Shared as
 * deltas, which the console takes out one by one.
 */
#include "console/BackendRelay.h"

#include "core/Errors.h"

namespace vk {

// The observer is registered in the body, when shared_ and toolSide_ have been built and a notice
// can be handled.
BackendRelay::BackendRelay(ConsoleBackend& backend, Post toTool, Post toConsole)
    : backend_(backend), toTool_(std::move(toTool)), toConsole_(std::move(toConsole)) {
    backend_.SetObserver(&toolSide_);
}

BackendRelay::~BackendRelay() {
    Close();
}

// May be called more than once: the destructor calls it again, and the second call returns at the
// flag. The lock is released before the waiters are woken and before the backend is called, so no
// backend code runs under it.
void BackendRelay::Close() {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return;
        shared_->closed = true;
    }
    shared_->answered.notify_all();
    backend_.SetObserver(nullptr);
}

// Must not be called on the controller's thread: the wait would block the very thread that has to
// run the function. The slot is shared because the waiter can leave on closing while the posted
// function is still queued.
template <typename T>
T BackendRelay::Call(std::function<T(ConsoleBackend&)> body) const {
    struct Slot {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
    };
    auto slot = std::make_shared<Slot>();
    std::shared_ptr<Shared> shared = shared_;
    ConsoleBackend* backend = &backend_;
    toTool_([shared, slot, backend, body = std::move(body)] {
        {
            std::lock_guard lock(shared->mutex);
            // The slot stays unfinished here; the waiter is released by the closed flag instead.
            if (shared->closed) return;
        }
        // Closing happens on this thread too, so the backend stays while body runs.
        std::optional<T> value;
        // An exception is kept and thrown again on the waiting thread, so the caller sees it as if
        // it had called the backend directly and it does not escape into the controller's event
        // loop.
        std::exception_ptr error;
        try {
            value = body(*backend);
        } catch (...) {
            error = std::current_exception();
        }
        {
            // Filled under the mutex that the waiter holds while it tests done, so it finds either
            // nothing or the whole result.
            std::lock_guard lock(shared->mutex);
            slot->value = std::move(value);
            slot->error = error;
            slot->done = true;
        }
        // Waiters share this one condition variable, so all are woken and each looks at its own
        // slot.
        shared->answered.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    shared->answered.wait(lock, [&] { return slot->done || shared->closed; });
    // done is looked at before closed counts: an answer that came in just before the closing is
    // still returned.
    if (!slot->done) throw Failure("the tool is closing");
    if (slot->error) std::rethrow_exception(slot->error);
    return std::move(*slot->value);
}

// After closing the function is dropped in silence, where Call would throw Failure. What it needs
// must be captured by value, since the caller has gone on by the time it runs.
void BackendRelay::Tell(std::function<void(ConsoleBackend&)> body) const {
    std::shared_ptr<Shared> shared = shared_;
    ConsoleBackend* backend = &backend_;
    toTool_([shared, backend, body = std::move(body)] {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->closed) return;
        }
        body(*backend);
    });
}

// observer_ is read when the posted function runs, not when it is posted, so a notice that finds
// no observer by then is dropped.
void BackendRelay::ToConsole(std::function<void(ConsoleBackendObserver&)> body) const {
    std::shared_ptr<Shared> shared = shared_;
    const BackendRelay* relay = this;
    toConsole_([shared, relay, body = std::move(body)] {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->closed) return;
        }
        // The console's thread owns the relay's console side until the relay is closed.
        if (relay->observer_) body(*relay->observer_);
    });
}

// The entry is copied into the function, as the reference need not hold until the console's thread
// gets to it.
void BackendRelay::ToolSide::OnJournalEntry(const JournalEntry& entry) {
    if (!relay_.shared_->watching.load()) return;
    relay_.ToConsole([entry](ConsoleBackendObserver& o) { o.OnJournalEntry(entry); });
}

// The delta is queued before the notice is posted, so that the console finds it when it calls
// NextChanges in answer.
void BackendRelay::ToolSide::OnStateChanged() {
    Shared& shared = *relay_.shared_;
    if (!shared.watching.load()) return;
    Delta delta = relay_.backend_.NextChanges();
    // A move of nothing the console shows costs the console's thread nothing.
    if (delta.changes.empty()) return;
    {
        std::lock_guard lock(shared.mutex);
        shared.deltas.push_back(std::move(delta));
    }
    relay_.ToConsole([](ConsoleBackendObserver& o) { o.OnStateChanged(); });
}

// Only sets an atomic flag, so it needs no trip to the other thread. Deltas already queued stay
// until they are taken or StateChanges clears them.
void BackendRelay::WatchState(bool on) {
    shared_->watching.store(on);
}

nlohmann::json BackendRelay::State() const {
    return Call<nlohmann::json>([](ConsoleBackend& b) { return b.State(); });
}
std::int64_t BackendRelay::StateSeq() const {
    return Call<std::int64_t>([](ConsoleBackend& b) { return b.StateSeq(); });
}
// The clearing and the new count happen in one posted function, so no OnStateChanged on that
// thread can come between them. A delta queued while this request was still on its way is dropped
// as well.
nlohmann::json BackendRelay::StateChanges() {
    std::shared_ptr<Shared> shared = shared_;
    return Call<nlohmann::json>([shared](ConsoleBackend& b) {
        // On the controller's thread, where the changes are worked out: none from before the new count
        // is taken after it.
        {
            std::lock_guard lock(shared->mutex);
            shared->deltas.clear();
        }
        return b.StateChanges();
    });
}

ConsoleBackend::Delta BackendRelay::NextChanges() {
    std::lock_guard lock(shared_->mutex);
    // A notice can outlive its delta, when StateChanges has cleared the queue in between; it then
    // gets an empty object and 0, meaning nothing new.
    if (shared_->deltas.empty()) return {nlohmann::json::object(), 0};
    Delta next = std::move(shared_->deltas.front());
    shared_->deltas.pop_front();
    return next;
}
nlohmann::json BackendRelay::Policy() const {
    return Call<nlohmann::json>([](ConsoleBackend& b) { return b.Policy(); });
}
PolicyResult BackendRelay::ChangePolicy(const nlohmann::json& members, const std::string& by) {
    return Call<PolicyResult>([members, by](ConsoleBackend& b) { return b.ChangePolicy(members, by); });
}
PolicyResult BackendRelay::AddExemption(const std::string& entry, const std::string& by) {
    return Call<PolicyResult>([entry, by](ConsoleBackend& b) { return b.AddExemption(entry, by); });
}
PolicyResult BackendRelay::RemoveExemption(const std::string& entry, const std::string& by) {
    return Call<PolicyResult>([entry, by](ConsoleBackend& b) { return b.RemoveExemption(entry, by); });
}
ActionResult BackendRelay::MessagePlayer(const std::string& playerId, const std::string& text,
                                         const std::string& by) {
    return Call<ActionResult>(
        [playerId, text, by](ConsoleBackend& b) { return b.MessagePlayer(playerId, text, by); });
}
ActionResult BackendRelay::MessageAll(const std::string& text, const std::string& by) {
    return Call<ActionResult>([text, by](ConsoleBackend& b) { return b.MessageAll(text, by); });
}
ActionResult BackendRelay::Warn(const std::string& playerId, const std::string& by) {
    return Call<ActionResult>([playerId, by](ConsoleBackend& b) { return b.Warn(playerId, by); });
}
ActionResult BackendRelay::Kick(const std::string& playerId, const std::string& reason,
                                const std::string& by) {
    return Call<ActionResult>(
        [playerId, reason, by](ConsoleBackend& b) { return b.Kick(playerId, reason, by); });
}
void BackendRelay::Connect(const std::string& by) {
    Tell([by](ConsoleBackend& b) { b.Connect(by); });
}
void BackendRelay::Disconnect(const std::string& by) {
    Tell([by](ConsoleBackend& b) { b.Disconnect(by); });
}
// Each call is a full round trip. ReadAudit, if given this as its journal, makes one for each
// chunk it reads.
std::vector<JournalEntry> BackendRelay::Journal(std::size_t limit, std::optional<std::int64_t> before) const {
    return Call<std::vector<JournalEntry>>(
        [limit, before](ConsoleBackend& b) { return b.Journal(limit, before); });
}
void BackendRelay::Audit(const ConsoleAudit& audit) {
    Tell([audit](ConsoleBackend& b) { b.Audit(audit); });
}
void BackendRelay::AuditFailedLogins(const FailedLoginEpisode& episode) {
    Tell([episode](ConsoleBackend& b) { b.AuditFailedLogins(episode); });
}
// done is not certain to be called: it is dropped if the relay closes before the question is asked
// or before the answer is delivered.
void BackendRelay::AskRegistry(const RegistryAsk& ask, std::function<void(RegistryReply)> done) {
    // Asked on the controller's thread, which the registry answers on; the answer goes on to the console's.
    std::shared_ptr<Shared> shared = shared_;
    // Copied, because the answer may come when the relay no longer exists and its member could not
    // be used.
    Post toConsole = toConsole_;
    // mutable, so that done can be moved onward through the nested functions; in a const lambda
    // the move would turn into a copy.
    Tell([ask, shared, toConsole, done = std::move(done)](ConsoleBackend& b) mutable {
        b.AskRegistry(ask, [shared, toConsole, done = std::move(done)](RegistryReply reply) mutable {
            toConsole([shared, done = std::move(done), reply = std::move(reply)]() mutable {
                {
                    std::lock_guard lock(shared->mutex);
                    if (shared->closed) return;
                }
                done(std::move(reply));
            });
        });
    });
}
void BackendRelay::Report(const std::string& text) {
    Tell([text](ConsoleBackend& b) { b.Report(text); });
}

}  // namespace vk
