#include "console/EventStreams.h"

#include <algorithm>
#include <charconv>

namespace vk {
namespace {

std::string Dumped(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string EventOf(const JournalEntry& entry) {
    return "id: " + std::to_string(entry.seq) + "\ndata: " + Dumped(ShownEntry(entry)) + "\n\n";
}

}  // namespace

nlohmann::json ShownEntry(const JournalEntry& entry) {
    nlohmann::json j = entry.record.is_object() ? entry.record : nlohmann::json::object();
    j["seq"] = entry.seq;
    return j;
}

EventStreams::EventStreams(ConsoleBackend& backend, TaskTable& tasks,
                           std::function<void(const std::function<void()>&)> run)
    : backend_(backend), tasks_(tasks) {
    stateTask_ = tasks_.Declare({"ConsoleState", static_cast<int>(kStateIntervalMs), false});
    tasks_.SetBody(stateTask_, [this, run = std::move(run)] {
        tasks_.Disable(stateTask_);
        run([this] {
            if (streams_.empty()) return;
            CollectChanges();
            SendState();
        });
    });
}

EventStreams::~EventStreams() {
    for (auto& s : streams_)
        s.responder->Close();
}

void EventStreams::Open(const http::Request& request, const std::string& token, Role role,
                        const std::shared_ptr<http::Responder>& responder) {
    Count();
    const auto own = std::count_if(streams_.begin(), streams_.end(),
                                   [&token](const Stream& s) { return s.token == token; });
    if (static_cast<std::size_t>(own) >= kPerSession) {
        responder->Respond(http::ErrorResponse(503, "this session has as many event streams as it may"));
        return;
    }
    if (streams_.size() >= kMaxStreams) {
        // Strangers to the enforcement never keep an admin out: a viewer's oldest stream makes room.
        const auto viewer = std::find_if(streams_.begin(), streams_.end(),
                                         [](const Stream& s) { return s.role == Role::Viewer; });
        if (role != Role::Admin || viewer == streams_.end()) {
            responder->Respond(http::ErrorResponse(503, "too many event streams are open"));
            return;
        }
        viewer->responder->Close();
        streams_.erase(viewer);
    }
    http::Response head;
    head.With("Content-Type", "text/event-stream")
        .With("Cache-Control", "no-store")
        .With("X-Accel-Buffering", "no")
        .With("X-Content-Type-Options", "nosniff")
        .With("Connection", "close");
    responder->OpenStream(head);
    std::string opening = "retry: 3000\n\n";
    // A client that comes back gets the records it missed, as far as the journal still holds them.
    if (const auto lastId = request.Header("last-event-id")) {
        std::int64_t after = 0;
        const auto [end, error] = std::from_chars(lastId->data(), lastId->data() + lastId->size(), after);
        if (!lastId->empty() && error == std::errc() && end == lastId->data() + lastId->size()) {
            auto missed = backend_.Journal(kMaxBehind, std::nullopt);
            std::erase_if(missed, [&](const JournalEntry& e) { return e.seq <= after; });
            for (auto it = missed.rbegin(); it != missed.rend(); ++it)
                opening += EventOf(*it);
        }
    }
    // The whole state. The first stream starts the count of changes from it; a later one gets the changes
    // already waiting again, which hold the last value of everything that moved since the state they
    // follow, so applying them to a newer state gives the same.
    if (streams_.empty()) {
        Watch(true);
        backend_.StateChanges();
        pending_ = nlohmann::json::object();
        baseSeq_ = backend_.StateSeq();
    }
    opening += WholeState(backend_.StateSeq());
    responder->Send(opening);
    streams_.push_back({responder, token, role});
}

void EventStreams::EndWhere(const std::function<bool(const std::string&)>& ended) {
    for (auto& s : streams_)
        if (ended(s.token)) s.responder->Close();
    Count();
}

std::size_t EventStreams::Count() {
    std::erase_if(streams_, [](const Stream& s) { return !s.responder->IsOpen(); });
    if (streams_.empty()) Watch(false);
    return streams_.size();
}

void EventStreams::Watch(bool on) {
    if (on == watching_) return;
    watching_ = on;
    backend_.WatchState(on);
}

void EventStreams::SendToAll(const std::string& bytes) {
    for (auto& s : streams_) {
        if (!s.responder->IsOpen()) continue;
        // A client that does not read is not waited for.
        if (s.responder->Backlog() >= kMaxBehind) {
            s.responder->Close();
            continue;
        }
        s.responder->Send(bytes);
    }
    Count();
}

std::string EventStreams::WholeState(std::int64_t seq) const {
    nlohmann::json state = backend_.State();
    state["seq"] = seq;
    return "event: state\ndata: " + Dumped(state) + "\n\n";
}

void EventStreams::OnJournalEntry(const JournalEntry& entry) {
    if (streams_.empty()) return;
    SendToAll(EventOf(entry));
}

void EventStreams::OnStateChanged() {
    if (streams_.empty()) return;
    // Looked at with every move, so that a move and its undoing within a second still reach the clients,
    // and a move of nothing the console shows costs no event and no timer.
    CollectChanges();
    if (pending_.empty() || tasks_.IsEnabled(stateTask_)) return;
    const std::int64_t wait = lastStateMs_ + kStateIntervalMs - tasks_.NowMs();
    if (wait <= 0) {
        SendState();
        return;
    }
    tasks_.SetInterval(stateTask_, static_cast<int>(wait));
    tasks_.Enable(stateTask_);
}

void EventStreams::CollectChanges() {
    auto [changes, seq] = backend_.NextChanges();
    if (changes.empty()) return;
    pendingSeq_ = seq;
    for (auto& [member, value] : changes.items()) {
        if (member != "players" || !pending_.contains("players")) {
            pending_[member] = std::move(value);
            continue;
        }
        // Rows of both by id, the later one winning; the later order, when it has one.
        nlohmann::json& players = pending_["players"];
        nlohmann::json& rows = players["changed"];
        for (auto& row : value["changed"]) {
            const auto same = std::find_if(rows.begin(), rows.end(),
                                           [&row](const nlohmann::json& r) { return r["id"] == row["id"]; });
            if (same != rows.end()) {
                *same = std::move(row);
            } else {
                rows.push_back(std::move(row));
            }
        }
        if (value.contains("order")) players["order"] = std::move(value["order"]);
    }
}

void EventStreams::SendState() {
    if (pending_.empty()) return;
    pending_["since"] = baseSeq_;
    pending_["seq"] = pendingSeq_;
    SendToAll("event: state\ndata: " + Dumped(pending_) + "\n\n");
    baseSeq_ = pendingSeq_;
    pending_ = nlohmann::json::object();
    lastStateMs_ = tasks_.NowMs();
}

}  // namespace vk
