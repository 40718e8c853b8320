// A console backend for tests: a small live state and policy held in JSON, every call recorded, and the
// answers of the manual actions set by the test. It keeps to the backend's contract: a refused policy
// change changes nothing, the write-only webhook members never show.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "console/ConsoleBackend.h"

namespace vk::test {

// Plays a game server, its policy and its journal from memory, so that a console can be driven
// without a real server. SetConnected and SetPlayers end in Moved, which raises the state number
// and tells the observer; journal records go through Record, which numbers and stores them before
// passing them on. Actions on a single player share Act, where the call is noted first and the
// result then follows from the connection and the player list. StateChanges answers relative to
// its own previous call, so one instance serves one reader. The observer runs inside the call that
// caused the news, and nothing is locked, so calls must stay on one thread.
class FakeConsoleBackend : public ConsoleBackend {
  public:
    struct Call {
        std::string what;  // "message", "say", "warn", "kick", "connect", "disconnect", "policy", ...
        std::string a;     // player id, entry, ...
        std::string b;     // text, reason
        std::string by;
    };

    FakeConsoleBackend() {
        policy_ = {{"autokick", 1},
                   {"annonce", "No tanks here"},
                   {"conquest", 1},
                   {"tank", 0},
                   {"exempt", nlohmann::json::array()},
                   {"strikes", 1},
                   {"warnings", 1},
                   {"warn_interval", 10},
                   {"round_grace", 0},
                   {"min_players", 0},
                   {"shadow", 0},
                   {"webhook_format", "json"}};
        // A default json value is null; the empty array makes State show an empty list before the
        // first SetPlayers.
        players_ = nlohmann::json::array();
    }

    // The test's hand on the state.
    void SetConnected(bool connected) {
        connected_ = connected;
        Moved();
    }
    // Replaces the whole list. Each player needs an "id" holding a string: StateChanges matches
    // players by it, and the lookup in Act throws on an id of another type.
    void SetPlayers(nlohmann::json players) {
        players_ = std::move(players);
        Moved();
    }
    // The number goes up before the observer is told, so an observer that asks for StateSeq at
    // once already gets the new one. It moves even when the state set is equal to the old one.
    void Moved() {
        ++stateSeq_;
        if (observer_) observer_->OnStateChanged();
    }
    // Writes a journal record and tells the observer.
    JournalEntry Record(nlohmann::json record) {
        JournalEntry e{++journalSeq_, std::move(record)};
        // Stored before the observer hears of it, so a Journal call from the observer already
        // finds the record. The observer gets the local copy, which stays valid even if it causes
        // another record and the vector grows.
        journal_.push_back(e);
        if (observer_) observer_->OnJournalEntry(e);
        return e;
    }

    nlohmann::json State() const override {
        // The poll age is a fixed 1.0 while connected and null otherwise, so the connection part
        // differs between two calls only when the connection was switched. The server name holds
        // markup, which a page that does not escape it would render.
        return {{"connection",
                 {{"phase", connected_ ? "monitoring" : "idle"},
                  {"address", "127.0.0.1:4711"},
                  {"last_poll_age_seconds", connected_ ? nlohmann::json(1.0) : nlohmann::json()}}},
                {"server",
                 {{"address", "127.0.0.1:4711"},
                  {"name", "Fake <b>server</b>"},
                  {"map", "suez_canal"},
                  {"mode", "gpm_cq"},
                  {"state", "1"},
                  {"players", players_.size()},
                  {"max", 64}}},
                {"players", players_},
                {"policy", Policy()}};
    }
    // Starts at 1 and grows by one with each Moved.
    std::int64_t StateSeq() const override { return stateSeq_; }
    // Compares the whole state with the one of the last call.
    nlohmann::json StateChanges() override {
        // With players 1 and 2 told before and 2 and 3 now, 2 being unchanged, "changed" holds
        // only 3 and "order" is 2, 3. If player 1 just leaves, "changed" is empty and the new
        // order alone tells of it. If only the data of 2 differs, "changed" holds 2 and "order" is
        // left out.
        const nlohmann::json now = State();
        nlohmann::json changes = nlohmann::json::object();
        // Null in told_ marks the first call, which reports all three members, every player and
        // the order.
        for (const char* member : {"connection", "server", "policy"})
            if (told_.is_null() || told_[member] != now[member]) changes[member] = now[member];
        nlohmann::json changed = nlohmann::json::array();
        nlohmann::json order = nlohmann::json::array();
        const nlohmann::json before = told_.is_null() ? nlohmann::json::array() : told_["players"];
        for (const auto& p : now["players"]) {
            order.push_back(p["id"]);
            const auto was = std::find_if(before.begin(), before.end(),
                                          [&p](const nlohmann::json& b) { return b["id"] == p["id"]; });
            if (was == before.end() || *was != p) changed.push_back(p);
        }
        nlohmann::json beforeOrder = nlohmann::json::array();
        for (const auto& p : before)
            beforeOrder.push_back(p["id"]);
        if (told_.is_null() || order != beforeOrder || !changed.empty()) {
            changes["players"] = {{"changed", changed}};
            if (told_.is_null() || order != beforeOrder) changes["players"]["order"] = order;
        }
        // Remembered even when nothing differed; a second call without a change in between returns
        // an empty object.
        told_ = now;
        return changes;
    }

    nlohmann::json Policy() const override {
        // Works on a copy, so the two flags never enter policy_. The webhook strings live outside
        // policy_, and the flags tell only whether they are set.
        nlohmann::json p = policy_;
        p["webhook_url_set"] = !webhookUrl_.empty();
        p["webhook_secret_set"] = !webhookSecret_.empty();
        return p;
    }
    PolicyResult ChangePolicy(const nlohmann::json& members, const std::string& by) override {
        calls.push_back({"policy", members.dump(), "", by});
        PolicyResult r;
        // The first pass only checks and collects an error for each bad member; the second one
        // writes. With strikes 601 and tank 1 in one request, strikes is refused and tank stays as
        // it was too.
        for (const auto& [name, value] : members.items()) {
            const bool number = name == "strikes" || name == "warnings" || name == "warn_interval" ||
                                name == "round_grace" || name == "min_players";
            // The type test must come first, because get would throw on a string. Both 0 and 600
            // are accepted.
            if (number && (!value.is_number_integer() || value.get<int>() < 0 || value.get<int>() > 600))
                r.errors[name] = "out of range";
            // The size counts bytes, not characters, so a text with accents in UTF-8 reaches the
            // limit of 128 sooner.
            if (name == "annonce" && (!value.is_string() || value.get<std::string>().size() > 128))
                r.errors[name] = "at most 128 bytes";
        }
        if (!r.errors.empty()) return r;
        for (const auto& [name, value] : members.items()) {
            // The webhook members are kept out of policy_, since Policy copies all of it into its
            // answer. An empty text clears the setting and turns its flag false.
            if (name == "webhook_url") {
                webhookUrl_ = value.get<std::string>();
            } else if (name == "webhook_secret") {
                webhookSecret_ = value.get<std::string>();
            } else {
                policy_[name] = value;
            }
        }
        // The observer hears of the journal record first and of the state change second; by then
        // the new policy is in place for both.
        Record({{"event", "settings_changed"}, {"by", by}});
        Moved();
        r.ok = true;
        r.policy = Policy();
        return r;
    }
    PolicyResult AddExemption(const std::string& entry, const std::string& by) override {
        calls.push_back({"exempt_add", entry, "", by});
        PolicyResult r;
        if (entry.empty()) {
            r.errors["exempt"] = "an empty entry";
            return r;
        }
        // Duplicates are not looked for: an entry added twice stands twice, and RemoveExemption
        // takes out the first one only.
        policy_["exempt"].push_back(entry);
        r.ok = true;
        r.policy = Policy();
        return r;
    }
    PolicyResult RemoveExemption(const std::string& entry, const std::string& by) override {
        calls.push_back({"exempt_remove", entry, "", by});
        PolicyResult r;
        auto& list = policy_["exempt"];
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == entry) {
                // Erasing invalidates the iterator, so the method has to return from here instead
                // of going on with the loop.
                list.erase(it);
                r.ok = true;
                r.policy = Policy();
                return r;
            }
        }
        r.errors["exempt"] = "no such entry";
        return r;
    }

    ActionResult MessagePlayer(const std::string& id, const std::string& text,
                               const std::string& by) override {
        return Act("message", id, text, by);
    }
    // Has no player to look up, so it does not go through Act and writes no journal record. The
    // call is noted even when the answer is NotConnected.
    ActionResult MessageAll(const std::string& text, const std::string& by) override {
        calls.push_back({"say", "", text, by});
        return connected_ ? ActionResult::Ok : ActionResult::NotConnected;
    }
    ActionResult Warn(const std::string& id, const std::string& by) override {
        return Act("warn", id, "", by);
    }
    ActionResult Kick(const std::string& id, const std::string& reason, const std::string& by) override {
        return Act("kick", id, reason, by);
    }
    // Takes effect before it returns: there is no connecting phase, and the observer is told even
    // if the connection was already up.
    void Connect(const std::string& by) override {
        calls.push_back({"connect", "", "", by});
        SetConnected(true);
    }
    void Disconnect(const std::string& by) override {
        calls.push_back({"disconnect", "", "", by});
        SetConnected(false);
    }

    std::vector<JournalEntry> Journal(std::size_t limit, std::optional<std::int64_t> before) const override {
        std::vector<JournalEntry> out;
        // Walks from the newest record back. The bound is exclusive: with records 1 to 5, a limit
        // of 2 and before 4, the result is 3, then 2.
        for (auto it = journal_.rbegin(); it != journal_.rend() && out.size() < limit; ++it)
            if (!before || it->seq < *before) out.push_back(*it);
        return out;
    }
    void Audit(const ConsoleAudit& audit) override {
        audits.push_back(audit);
        nlohmann::json r = {{"event", audit.event}, {"address", audit.address}};
        // Leaves the member out when there is no name, so the record does not carry an empty "by".
        if (!audit.by.empty()) r["by"] = audit.by;
        Record(r);
    }
    void AuditFailedLogins(const FailedLoginEpisode& episode) override {
        episodes.push_back(episode);
        Record(
            {{"event", "console_logins_failed"}, {"count", episode.count}, {"addresses", episode.addresses}});
    }
    void Report(const std::string& text) override { reports.push_back(text); }
    // The observer is not owned: it must outlive its use here or be replaced by null, which ends
    // the notifications.
    void SetObserver(ConsoleBackendObserver* observer) override { observer_ = observer; }

    std::vector<Call> calls;
    std::vector<ConsoleAudit> audits;
    std::vector<FailedLoginEpisode> episodes;
    std::vector<std::string> reports;

  private:
    // A lost connection is reported before an unknown player. Only a successful action reaches the
    // journal, for example as "manual_kick", and without its text; refused ones show in calls
    // alone.
    ActionResult Act(const std::string& what, const std::string& id, const std::string& text,
                     const std::string& by) {
        calls.push_back({what, id, text, by});
        if (!connected_) return ActionResult::NotConnected;
        for (const auto& p : players_)
            if (p.value("id", "") == id) {
                Record({{"event", "manual_" + what}, {"player", id}, {"by", by}});
                return ActionResult::Ok;
            }
        return ActionResult::NoSuchPlayer;
    }

    ConsoleBackendObserver* observer_ = nullptr;
    bool connected_ = false;
    nlohmann::json players_;
    nlohmann::json policy_;
    std::string webhookUrl_, webhookSecret_;
    std::int64_t stateSeq_ = 1;
    // The state as StateChanges last returned it; null until its first call.
    nlohmann::json told_;
    std::int64_t journalSeq_ = 0;
    std::vector<JournalEntry> journal_;
};

}  // namespace vk::test
