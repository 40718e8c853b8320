// The webhook: an observer of the event stream that posts what the operator's chat wants to know (warnings,
// kicks, exempt players seen, the connection lost and back, round statistics written, failed uploads) to an
// HTTP address, as signed JSON or as Discord's plain messages. Posts are asynchronous through a port and
// never hold up the tool: at most one post every 2 s carries the events of the meantime; a failed post is
// tried again after 2 s, doubling up to 5 min (a 429 waits what its Retry-After says); at most 1,000 events
// wait, the oldest dropped beyond that. Each event carries seq, one more than the event before it in the
// run, so a receiver drops what a repeated post brings twice. No Qt: the HTTP client, the timer and the
// HMAC are handed in.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Events.h"
#include "core/TaskTable.h"
#include "observe/LiveState.h"
#include "settings/SettingsRules.h"

namespace vk {

struct WebhookConfig {
    std::string url;     // empty: no webhook
    std::string secret;  // the HMAC key of the json format's signature
    std::string format;  // "json" (also when empty) or "discord"
    bool operator==(const WebhookConfig&) const = default;
};

// The webhook's members of a settings record, as UTF-8.
WebhookConfig WebhookMembers(const Settings& settings);

struct WebhookHeader {
    std::string name;
    std::string value;
    bool operator==(const WebhookHeader&) const = default;
};

// The HTTP client of the posts. Post returns at once; done is called later, once, from the event loop:
// status is the HTTP status, 0 when no answer came (no connection, or none within the post's 5 s);
// retryAfterSeconds is the Retry-After header's number of seconds when there is one.
class WebhookPoster {
  public:
    using Done = std::function<void(int status, std::optional<int> retryAfterSeconds)>;
    virtual ~WebhookPoster() = default;
    virtual void Post(const std::string& url, const std::vector<WebhookHeader>& headers,
                      const std::string& body, Done done) = 0;
};

class Webhook : public EventObserver {
  public:
    static constexpr std::int64_t kMinPostIntervalMs = 2000;
    static constexpr std::int64_t kFirstRetryMs = 2000;
    static constexpr std::int64_t kLongestRetryMs = 300000;
    static constexpr std::size_t kMaxWaiting = 1000;
    static constexpr std::size_t kMaxDiscordChars = 2000;

    struct Ports {
        // The webhook's own timer (task 0 of the port is its only task); its clock measures the waits.
        TimerPort& timer;
        WebhookPoster& poster;
        // Wall clock, milliseconds since 1970: the events' times and the posts' timestamps.
        std::function<std::int64_t()> unixMs;
        // Lower-case hex of HMAC-SHA256(key, message).
        std::function<std::string(std::string_view key, std::string_view message)> hmacSha256Hex;
        // A general error report (an invalid member, the start of an episode of dropped events).
        std::function<void(const std::string&)> report;
        // Events dropped from a full queue.
        std::function<void(std::int64_t)> dropped;
        // The event as the enforcement journal writes it (one JSON object, its time from unixMs), or none
        // for an event the journal leaves out. The webhook's events carry the journal's members.
        std::function<std::optional<std::string>(const Event& event, std::int64_t unixMs)> journalLine;
        // The webhook's members as the live settings hold them now (UTF-8): taken again whenever a settings
        // change names one of them. None: only Configure sets them.
        std::function<WebhookConfig()> members;
    };

    explicit Webhook(Ports ports);

    // Takes the stored members: an invalid one is reported (one report naming it) and leaves the webhook
    // off. A change drops what waits and starts afresh; the same members again change nothing.
    void Configure(const WebhookConfig& config);
    // Takes the members the settings hold now (Ports::members).
    void ConfigureFromSettings();
    // The live state whose connection names the server and tells of its losses and returns; it sees every
    // event before the webhook. Without it no connection event is posted and no server named.
    void ConnectionFrom(const LiveState& live) { live_ = &live; }
    bool On() const { return on_; }
    // Which settings changes are operators' actions to post (those made in the browser console); by
    // default none is posted.
    void PostSettingsChangesWhen(std::function<bool(const ev::SettingsChanged&)> posted) {
        postSettingsChange_ = std::move(posted);
    }

    void OnEvent(const Event& event) override;
    // A journal line that no event of the stream carries (a ban added, lifted, expired, or a banned
    // player's kick), posted as the events are.
    void PostRecord(const std::string& journalLine);

    // What waits to be posted, not counting a post under way.
    std::size_t Waiting() const { return waiting_.size(); }

  private:
    struct Item {
        std::int64_t seq = 0;
        std::string json;  // the event's JSON object
        std::string line;  // its readable line
    };
    // The event of a journal line, posted under its own name or, when given, another.
    void EnqueueLine(const std::string& journalLine, const std::string& name);
    void Enqueue(Item item);
    void Schedule();
    void Arm(std::int64_t delayMs);
    void PostNow();
    void Finished(std::uint64_t generation, int status, std::optional<int> retryAfterSeconds);
    // The posted items back in front of the waiting ones, for the next try.
    void Requeue();
    void Trim();

    Ports ports_;
    WebhookConfig config_;
    bool configured_ = false;
    bool on_ = false;
    bool discord_ = false;
    // Bumped by every change of the members: an answer to an older post is ignored.
    std::uint64_t generation_ = 0;

    std::int64_t nextSeq_ = 1;
    const LiveState* live_ = nullptr;
    std::function<bool(const ev::SettingsChanged&)> postSettingsChange_;

    std::deque<Item> waiting_;
    std::vector<Item> posting_;
    bool inFlight_ = false;
    bool armed_ = false;
    std::int64_t earliestPostMs_ = 0;
    std::int64_t retryMs_ = 0;  // the wait after the next failure; 0 while the posts succeed
    bool dropping_ = false;
};

}  // namespace vk
