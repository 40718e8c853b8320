/*
 * Keeps tallies of warnings, kicks, ban kicks and rehearsed actions as events arrive and, on
 * request, turns them and the live state into two HTTP answers. OnEvent and the counting methods
 * change the tallies; Health and Metrics only read. Health judges the connection and the age of
 * the last answer at the moment of the call, while Metrics writes family after family into one
 * text and then appends what the added callbacks return. Label texts and the server address are
 * converted from cp1252 to UTF-8 before they enter an answer.
 */
#include "observe/StatusBoard.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

#include "core/Cp1252.h"

namespace vk {
namespace {

// A label value of the text format: UTF-8, with backslash, double quote and line feed escaped.
std::string LabelValue(const std::string& cp1252) {
    // The conversion comes first and the escaping then works on single bytes: the three escaped
    // characters are ASCII, and no byte of a multi-byte UTF-8 character has such a value.
    std::string out;
    for (const char c : Cp1252ToUtf8(cp1252)) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string Seconds(std::int64_t ms) {
    // Milliseconds as decimal seconds, exactly: "12.345".
    const bool negative = ms < 0;
    // The sign is set aside first, since -45 / 1000 is 0 and would lose it: -45 gives "-0.045".
    const std::int64_t a = negative ? -ms : ms;
    std::string fraction = std::to_string(a % 1000);
    // Remainders under 100 need leading zeros: 12045 leaves "45", padded to "045", so the result
    // is "12.045" and not "12.45".
    fraction.insert(0, 3 - fraction.size(), '0');
    return (negative ? "-" : "") + std::to_string(a / 1000) + "." + fraction;
}

// One metric family: its HELP and TYPE lines, then its samples.
class Exposition {
  public:
    // Has to come before the family's samples, as the text format wants HELP and TYPE ahead of
    // them.
    void Family(const char* name, const char* type, const char* help) {
        text_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    void Sample(const char* name, const std::string& value) {
        text_ += std::string(name) + " " + value + "\n";
    }
    void Sample(const char* name, std::int64_t value) { Sample(name, std::to_string(value)); }
    // The labels go in as they are, so the caller must already have passed their values through
    // LabelValue.
    void Sample(const char* name, const std::string& labels, std::int64_t value) {
        text_ += std::string(name) + "{" + labels + "} " + std::to_string(value) + "\n";
    }
    // Moves the text out, so it has to be the last call on the object.
    std::string Take() { return std::move(text_); }

  private:
    std::string text_;
};

}  // namespace

// Both references are kept, so the live state and the clock have to outlive the board.
StatusBoard::StatusBoard(const LiveState& live, const TimerPort& clock)
    : live_(live), clock_(clock), startMs_(clock.NowMs()) {}

void StatusBoard::OnEvent(const Event& event) {
    std::visit(
        [this](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::Warned>) {
                // A label pair not seen before starts at zero here, so its series first appears in
                // the metrics with its first event.
                ++warnings_[{e.offence.mode, e.offence.category}];
            } else if constexpr (std::is_same_v<E, ev::Kicked>) {
                ++kicks_[{e.offence.mode, e.offence.category}];
            } else if constexpr (std::is_same_v<E, ev::BanKicked>) {
                // A rehearsed ban kick is counted nowhere, not even among the rehearsals. A real
                // one also makes the bans' families visible, because CountBanKick sets an unset
                // number of bans to 0.
                if (!e.rehearsal) CountBanKick();
            } else if constexpr (std::is_same_v<E, ev::BansInForce>) {
                SetBansActive(e.count);
            } else if constexpr (std::is_same_v<E, ev::WouldWarn> || std::is_same_v<E, ev::WouldKick>) {
                // Both rehearsal events share one map; the action is the first part of the key and
                // becomes the action label.
                const char* action = std::is_same_v<E, ev::WouldWarn> ? "warn" : "kick";
                ++rehearsed_[{action, e.offence.mode, e.offence.category}];
            }
        },
        event);
}

bool StatusBoard::Healthy() const {
    // Empty until the game server has answered a poll, which counts as unhealthy. An answer
    // exactly 10000 ms old still passes, one of 10001 ms does not.
    const auto answered = live_.LastAnswerMs();
    return live_.Link().phase == Connection::Monitoring && answered &&
           clock_.NowMs() - *answered <= kFreshReplyMs;
}

StatusAnswer StatusBoard::Health() const {
    // The age stays null until there is an answer, so the key is present in every body. The
    // address must be valid UTF-8, because dump() throws on anything else.
    nlohmann::json body{{"connection", NameOf(live_.Link().phase)},
                        {"server", Cp1252ToUtf8(live_.Link().address)},
                        {"last_poll_age_seconds", nullptr},
                        {"uptime_seconds", static_cast<double>(clock_.NowMs() - startMs_) / 1000.0}};
    if (const auto answered = live_.LastAnswerMs())
        body["last_poll_age_seconds"] = static_cast<double>(clock_.NowMs() - *answered) / 1000.0;
    return {Healthy() ? 200 : 503, "application/json", body.dump() + "\n"};
}

StatusAnswer StatusBoard::Metrics() const {
    Exposition x;
    // Writes one sample per label pair, in the map's sorted order; an empty map leaves the family
    // with its HELP and TYPE lines alone.
    const auto pairs = [&x](const char* name, const std::map<ModeCategory, std::int64_t>& counts) {
        for (const auto& [key, n] : counts) {
            const auto& [mode, category] = key;
            x.Sample(name, "mode=\"" + LabelValue(mode) + "\",category=\"" + LabelValue(category) + "\"", n);
        }
    };
    x.Family("veltrask_build_info", "gauge", "Always 1; the tool's version in its label.");
    x.Sample("veltrask_build_info", "version=\"" + LabelValue(VELTRASK_VERSION) + "\"", 1);
    x.Family("veltrask_up", "gauge",
             "1 while the tool is logged in to the game server's remote console, else 0.");
    const LiveCounters& counters = live_.Counters();
    x.Sample("veltrask_up", live_.Link().phase == Connection::Monitoring ? 1 : 0);
    x.Family("veltrask_players", "gauge",
             "Players connected to the game server, by its last server information.");
    x.Sample("veltrask_players", live_.PlayerCount());
    x.Family("veltrask_polls_total", "counter", "Polls of the server information and the player list sent.");
    x.Sample("veltrask_polls_total", counters.polls);
    x.Family("veltrask_last_poll_timestamp_seconds", "gauge",
             "Unix time of the last server-information reply to a poll; 0 before the first.");
    // This is the wall-clock time of the answer, unlike the monotonic LastAnswerMs behind the
    // ages. Seconds works on integers, so 1700000000123 ms comes out as 1700000000.123 without
    // rounding.
    x.Sample("veltrask_last_poll_timestamp_seconds",
             live_.LastAnswerUnixMs() ? Seconds(*live_.LastAnswerUnixMs()) : std::string("0"));
    x.Family("veltrask_warnings_total", "counter",
             "Chat warnings sent to the game server, by game mode and forbidden category.");
    pairs("veltrask_warnings_total", warnings_);
    x.Family("veltrask_kicks_total", "counter",
             "Kicks sent to the game server, by game mode and forbidden category.");
    pairs("veltrask_kicks_total", kicks_);
    // The bans' families appear once the bans feed them.
    if (bansActive_) {
        // The test is for a known number, not for a positive one: after SetBansActive(0) both
        // families are still written, with 0 bans in force.
        x.Family("veltrask_bans_active", "gauge", "Bans in force.");
        x.Sample("veltrask_bans_active", *bansActive_);
        x.Family("veltrask_ban_kicks_total", "counter", "Kicks of banned players sent to the game server.");
        x.Sample("veltrask_ban_kicks_total", banKicks_);
    }
    x.Family("veltrask_rehearsed_total", "counter",
             "Warnings and kicks a rehearsal would have sent, by action, game mode and forbidden category.");
    for (const auto& [key, n] : rehearsed_) {
        const auto& [action, mode, category] = key;
        x.Sample("veltrask_rehearsed_total",
                 "action=\"" + LabelValue(action) + "\",mode=\"" + LabelValue(mode) + "\",category=\"" +
                     LabelValue(category) + "\"",
                 n);
    }
    x.Family("veltrask_reconnects_total", "counter", "Attempts to reconnect after a lost connection.");
    x.Sample("veltrask_reconnects_total", counters.reconnects);
    x.Family("veltrask_errors_total", "counter", "General error reports.");
    x.Sample("veltrask_errors_total", counters.errors);
    x.Family("veltrask_rounds_total", "counter", "Game rounds seen to their end.");
    x.Sample("veltrask_rounds_total", counters.rounds);
    x.Family("veltrask_uploads_failed_total", "counter", "Uploads of a stats file that failed.");
    x.Sample("veltrask_uploads_failed_total", counters.uploadsFailed);
    x.Family("veltrask_notifications_failed_total", "counter",
             "Round notifications the web service did not take: an error status, or no answer.");
    x.Sample("veltrask_notifications_failed_total", counters.notificationsFailed);
    x.Family("veltrask_webhook_dropped_total", "counter",
             "Webhook events dropped because too many were waiting to be posted.");
    x.Sample("veltrask_webhook_dropped_total", webhookDropped_);
    // Taken only after the board's last sample. Each callback's text is appended unchanged, so it
    // has to consist of whole lines and bring families whose names are not used above.
    std::string text = x.Take();
    for (const auto& more : moreMetrics_)
        text += more();
    // The version here is that of the Prometheus text format, not the tool's.
    return {200, "text/plain; version=0.0.4; charset=utf-8", std::move(text)};
}

}  // namespace vk
