/*
 * Turns chosen events into queued items and posts them in batches, one post at a time. OnEvent
 * decides whether an event is news and under which name, EnqueueLine gives it its number and both
 * of its renderings, and Schedule arms the timer whose tick calls PostNow. The batch stays in
 * posting_ until Finished hears the answer: success discards it, failure puts it back in front of
 * the queue with a longer wait. The flags inFlight_ and armed_ keep a second post or timer from
 * starting, and generation_ separates answers to posts made before a change of the members.
 */
#include "observe/Webhook.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

#include "core/Cp1252.h"
#include "observe/RecordWords.h"

namespace vk {
namespace {

using Json = nlohmann::ordered_json;

// Characters of a UTF-8 text: every byte but the continuation bytes.
std::size_t Utf8Length(std::string_view text) {
    // Continuation bytes have the form 10xxxxxx, so "é" (C3 A9) counts as one.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

// The first count characters of a UTF-8 text.
std::string Utf8Prefix(std::string_view text, std::size_t count) {
    // The cut falls just before the first byte of the character after the last wanted one, so no
    // character is split: two characters of "aéb" are the three bytes of "aé". A shorter text
    // comes back whole.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == count)
            return std::string(text.substr(0, i));
    }
    return std::string(text);
}

// The Discord line of an event: the record as a sentence in the policy page's words, then the server.
std::string JoinedLine(const Json& e) {
    std::string line = RecordSentence(e);
    if (const auto it = e.find("server"); it != e.end() && it->is_string() && !it->get<std::string>().empty())
        line += " [" + it->get<std::string>() + "]";
    return line;
}

}  // namespace

Webhook::Webhook(Ports ports) : ports_(std::move(ports)) {
    // The handler holds this, so the object must stay where it was built. armed_ is cleared before
    // PostNow because Schedule does nothing while it is set, and no later post would be armed.
    ports_.timer.SetTickHandler([this](TaskId) {
        ports_.timer.Stop(0);
        armed_ = false;
        PostNow();
    });
}

void Webhook::Configure(const WebhookConfig& config) {
    // configured_ lets the first call through even when its members equal the empty defaults.
    if (configured_ && config == config_) return;
    configured_ = true;
    config_ = config;
    // A post under way cannot be called back; its answer will carry the old number and be ignored
    // by Finished. That is why inFlight_ can be cleared here at once. nextSeq_ is not reset, so
    // the numbering runs on across a change.
    ++generation_;
    waiting_.clear();
    posting_.clear();
    inFlight_ = false;
    if (armed_) ports_.timer.Stop(0);
    armed_ = false;
    retryMs_ = 0;
    earliestPostMs_ = 0;
    dropping_ = false;
    on_ = false;
    const auto urlFault = CheckWebhookUrl(config.url);
    const auto formatFault = CheckWebhookFormat(config.format);
    if (urlFault) ports_.report(*urlFault + "; the webhook is off");
    if (formatFault) ports_.report(*formatFault + "; the webhook is off");
    // An empty url switches the webhook off even if neither check finds a fault.
    on_ = !config.url.empty() && !urlFault && !formatFault;
    discord_ = config.format == "discord";
}

// The values are matched by position, so their order has to follow the fields of WebhookConfig.
WebhookConfig WebhookMembers(const Settings& s) {
    return {Cp1252ToUtf8(s.webhook_url), Cp1252ToUtf8(s.webhook_secret), Cp1252ToUtf8(s.webhook_format)};
}

void Webhook::ConfigureFromSettings() {
    if (ports_.members) Configure(ports_.members());
}

void Webhook::OnEvent(const Event& event) {
    // The members are taken before the event itself is considered, since Configure empties the
    // queue. A posted change of webhook_url therefore goes to the new address instead of being
    // wiped out.
    if (const auto* changed = std::get_if<ev::SettingsChanged>(&event)) {
        for (const std::string& member : changed->members) {
            if (member.starts_with("webhook_")) {
                ConfigureFromSettings();
                break;
            }
        }
        // A change made in the browser console is an operator's action, posted like his others; the
        // tool's other callers (the windows, a reload, the remote save) are not.
        if (!postSettingsChange_ || !postSettingsChange_(*changed)) return;
    }
    // Which events are posted, and the names of the connection's loss and return (the journal's
    // "disconnect" and "login" say less): the live state tells whether this event lost a logged-in
    // connection (the failed attempts that follow a loss are not news) or logged in again after a loss.
    std::optional<std::string> name;
    // Without a live state the link is null and connection events get no name, so they are not
    // posted. An unset name means no post, an empty one keeps the journal's.
    const LiveState::Connection* link = live_ ? &live_->Link() : nullptr;
    std::visit(
        [&name, link](const auto& x) {
            using E = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<E, ev::LoggedIn>) {
                if (link && link->backNow) name = "connection_back";
            } else if constexpr (std::is_same_v<E, ev::ClosedByServer> ||
                                 std::is_same_v<E, ev::ConnectionFailed>) {
                if (link && link->lostNow) name = "connection_lost";
            } else if constexpr (std::is_same_v<E, ev::Warned> || std::is_same_v<E, ev::Kicked> ||
                                 std::is_same_v<E, ev::OperatorAction> ||
                                 std::is_same_v<E, ev::SettingsChanged> ||
                                 std::is_same_v<E, ev::ExemptSighted> ||
                                 std::is_same_v<E, ev::StatsWritten> || std::is_same_v<E, ev::UploadFailed> ||
                                 std::is_same_v<E, ev::WatchedJoined>) {
                name = "";  // the journal's own name
            } else if constexpr (std::is_same_v<E, ev::BanKicked>) {
                // A banned player sent away; a rehearsal posts nothing, as the vehicle rules' do not.
                if (!x.rehearsal) name = "";
            } else if constexpr (std::is_same_v<E, ev::BanExpired> || std::is_same_v<E, ev::BanAdded> ||
                                 std::is_same_v<E, ev::BanLifted>) {
                name = "";
            }
        },
        event);
    // on_ is tested only here, after the settings were handled, so that a change can switch on a
    // webhook that is off.
    if (!name || !on_) return;
    const std::optional<std::string> line = ports_.journalLine(event, ports_.unixMs());
    if (line) EnqueueLine(*line, *name);
}

void Webhook::PostRecord(const std::string& journalLine) {
    if (on_) EnqueueLine(journalLine, "");
}

void Webhook::EnqueueLine(const std::string& journalLine, const std::string& name) {
    // Parsing without exceptions gives a discarded value for bad text; that is no object, so the
    // line is skipped and uses up no number.
    Json out = Json::parse(journalLine, nullptr, false);
    if (!out.is_object()) return;
    if (!name.empty()) out["event"] = name;
    const LiveState::Connection* link = live_ ? &live_->Link() : nullptr;
    if (link && !link->address.empty()) out["server"] = Cp1252ToUtf8(link->address);
    // The number is fixed inside the stored text, so a repeated post carries the same seq as the
    // first try.
    out["seq"] = nextSeq_;
    Item item;
    item.seq = nextSeq_++;
    // Invalid UTF-8 is replaced rather than making dump throw.
    item.json = out.dump(-1, ' ', false, Json::error_handler_t::replace);
    item.line = JoinedLine(out);
    Enqueue(std::move(item));
}

void Webhook::Enqueue(Item item) {
    waiting_.push_back(std::move(item));
    Trim();
    Schedule();
}

void Webhook::Trim() {
    if (waiting_.size() <= kMaxWaiting) return;
    // For example, 600 items put back before 700 waiting make 1300, and the first 300 go. Each
    // loss is passed to the dropped port, but the report is made once until dropping_ is cleared.
    const std::size_t excess = waiting_.size() - kMaxWaiting;
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(excess));
    ports_.dropped(static_cast<std::int64_t>(excess));
    if (!dropping_) {
        dropping_ = true;
        ports_.report("The webhook cannot post as fast as events come: more than " +
                      std::to_string(kMaxWaiting) + " wait, the oldest are dropped");
    }
}

void Webhook::Schedule() {
    // These tests make the call harmless at any moment, so Enqueue and Finished need not know the
    // state.
    if (!on_ || inFlight_ || armed_ || waiting_.empty()) return;
    Arm(earliestPostMs_ - ports_.timer.NowMs());
}

void Webhook::Arm(std::int64_t delayMs) {
    // At least a millisecond: the events raised together go out together.
    armed_ = true;
    // The wait is at most kLongestRetryMs, so it fits an int; a time already past gives a negative
    // delay, raised to 1.
    ports_.timer.Start(0, static_cast<int>(std::max<std::int64_t>(delayMs, 1)));
}

void Webhook::PostNow() {
    if (!on_ || inFlight_ || waiting_.empty()) return;
    // Read once, so the body and the timestamp header agree.
    const std::int64_t nowUnixSeconds = ports_.unixMs() / 1000;
    std::string body;
    std::vector<WebhookHeader> headers{{"Content-Type", "application/json"}};
    posting_.clear();
    if (discord_) {
        std::string content;
        while (!waiting_.empty()) {
            std::string line = waiting_.front().line;
            const std::size_t extra = content.empty() ? 0 : 1;
            // The line break counts too: after 1500 characters a line of 499 still fits, one of
            // 500 waits for the next post. The first line is always taken, shortened if need be,
            // or the loop would never get past it.
            if (!content.empty() && Utf8Length(content) + extra + Utf8Length(line) > kMaxDiscordChars) break;
            if (content.empty() && Utf8Length(line) > kMaxDiscordChars)
                line = Utf8Prefix(line, kMaxDiscordChars);
            content += (content.empty() ? "" : "\n") + line;
            posting_.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
        }
        // No mention in a player's name reaches anyone.
        body = Json{{"content", content}, {"allowed_mentions", {{"parse", Json::array()}}}}.dump(
            -1, ' ', false, Json::error_handler_t::replace);
    } else {
        body = "{\"timestamp\":" + std::to_string(nowUnixSeconds) + ",\"events\":[";
        for (std::size_t i = 0; !waiting_.empty(); ++i) {
            body += (i == 0 ? "" : ",") + waiting_.front().json;
            posting_.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
        }
        body += "]}";
        headers.push_back({"X-Veltrask-Timestamp", std::to_string(nowUnixSeconds)});
        // The signature covers the exact bytes of the body, timestamp included, so the body must
        // not change after this.
        if (!config_.secret.empty())
            headers.push_back(
                {"X-Veltrask-Signature", "sha256=" + ports_.hmacSha256Hex(config_.secret, body)});
    }
    inFlight_ = true;
    // The interval runs from the start of the post, not from its answer.
    earliestPostMs_ = ports_.timer.NowMs() + kMinPostIntervalMs;
    const std::uint64_t generation = generation_;
    ports_.poster.Post(config_.url, headers, body,
                       [this, generation](int status, std::optional<int> retryAfter) {
                           Finished(generation, status, retryAfter);
                       });
}

void Webhook::Finished(std::uint64_t generation, int status, std::optional<int> retryAfterSeconds) {
    // Drops answers from before a change of the members, and a second answer to the same post.
    if (generation != generation_ || !inFlight_) return;
    inFlight_ = false;
    const std::int64_t now = ports_.timer.NowMs();
    if (status >= 200 && status <= 299) {
        posting_.clear();
        retryMs_ = 0;
        if (waiting_.empty()) dropping_ = false;
    } else {
        Requeue();
        std::int64_t wait = 0;
        // A Retry-After of 30 waits 30000 ms, one of 600 is capped at 300000. The doubling wait is
        // left as it was.
        if (status == 429 && retryAfterSeconds && *retryAfterSeconds >= 0) {
            wait =
                std::min<std::int64_t>(static_cast<std::int64_t>(*retryAfterSeconds) * 1000, kLongestRetryMs);
        } else {
            // Successive failures wait 2, 4, 8 and so on to 256 s, then 300 s.
            retryMs_ = retryMs_ == 0 ? kFirstRetryMs : std::min(retryMs_ * 2, kLongestRetryMs);
            wait = retryMs_;
        }
        // A short or zero wait cannot undercut the minimum interval set by PostNow.
        earliestPostMs_ = std::max(earliestPostMs_, now + wait);
    }
    Schedule();
}

void Webhook::Requeue() {
    // Going backwards keeps the order: 5, 6, 7 put before 8 are pushed as 7, 6, 5. If the queue is
    // then too long, Trim drops from these oldest ones.
    for (auto it = posting_.rbegin(); it != posting_.rend(); ++it)
        waiting_.push_front(std::move(*it));
    posting_.clear();
    Trim();
}

}  // namespace vk
