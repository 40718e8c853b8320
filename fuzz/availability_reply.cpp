// Fuzz target: the availability check asked several times in a row, the web service answering each time with
// a status and a body taken from the input (each chunk is one answer: its first byte picks the status or an
// unreachable service, the rest is the body). Properties: the one request goes to the ping address of the
// settings' server and port; an unreachable service is an error and nothing connects; any answer connects
// once at once; only a successful "ONLINE" starts the second connect, which comes once, ten seconds later;
// only a successful "OFFLINE" shows the offline box, once per answer, even when the answer before was the
// same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/Chunks.h"
#include "common/Language.h"
#include "common/Property.h"
#include "core/Errors.h"
#include "core/Events.h"
#include "core/Notices.h"
#include "core/TaskTable.h"
#include "support/VirtualClock.h"
#include "web/AvailabilityCheck.h"
#include "web/Deployment.h"
#include "web/WebClient.h"

namespace vk::fuzz {
namespace {

// Answers every request at once, inside Get.
class ScriptedWeb : public WebClient {
  public:
    void Get(const std::string& url, AnswerHandler onAnswer) override {
        urls.push_back(url);
        HttpAnswer answer;
        if (unreachable)
            answer.failure = "cannot reach " + url;
        else
            answer.reply = reply;
        onAnswer(answer);
    }
    std::vector<std::string> urls;
    HttpReply reply;
    bool unreachable = false;
};

class RecordedNotices : public Notices {
  public:
    void SetStatus(const std::string& text) override { status = text; }
    const std::string& StatusText() const override { return status; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ReportLater(const std::string& text) override { messages.push_back(text); }
    std::string status;
    std::vector<std::string> messages;
};

// The verdicts of the answers, in order.
class RecordedVerdicts : public EventSink {
  public:
    void Raise(Event event) override {
        if (const auto* answered = std::get_if<ev::AvailabilityAnswered>(&event))
            verdicts.push_back(answered->verdict);
    }
    std::vector<std::string> verdicts;
};

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vk;
    using namespace vk::fuzz;
    const ChunkedInput input = CutIntoChunks(data, size);
    static constexpr std::array<int, 8> kStatuses{200, 204, 299, 300, 404, 500, 199, 0};

    test::VirtualClock clock;
    TaskTable tasks(clock);
    ScriptedWeb web;
    RecordedNotices notices;
    RecordedVerdicts events;
    Settings settings;
    settings.server = "game.example.org";
    settings.port = "17567";
    int connects = 0;
    bool failed = false;
    const TaskHandle connectDelay(tasks, tasks.Declare({"ConnectDelay", 10000, false}));
    // The check follows the site in force (a reload may change it): it keeps a reference, as to the
    // controller's deployment.
    const std::string site = "http://service.example.org";
    // The answer runs as a handler: an error that escapes it is the general error report.
    AvailabilityCheck check(
        web, connectDelay, settings, TestLanguage(), notices, events, site, [&] { ++connects; },
        [&](const std::function<void()>& handler) {
            try {
                handler();
            } catch (const Failure&) {
                failed = true;
            }
        });
    tasks.SetBody(connectDelay.Id(), [&] { check.ConnectDelayTick(); });
    const std::string ping = PingAddress(site, settings.server, settings.port);

    for (std::string_view chunk : input.chunks) {
        const auto pick = static_cast<unsigned char>(chunk[0]);
        web.unreachable = (pick & 7) == 7;
        web.reply = {kStatuses[pick & 7], std::string(chunk.substr(1))};
        const bool success = !web.unreachable && web.reply.status >= 200 && web.reply.status < 300;
        const std::size_t asked = web.urls.size();
        const std::size_t boxes = notices.messages.size();
        connects = 0;
        failed = false;
        check.Run();
        Require(!check.Waiting(), "an answer given at once ends the check");
        Require(web.urls.size() == asked + 1 && web.urls.back() == ping, "one request to the ping address");
        Require(failed == web.unreachable, "only an unreachable service is an error");
        Require(connects == (failed ? 0 : 1), "an answer connects once at once, no answer does not");
        const bool online = success && web.reply.body == "ONLINE";
        const bool offline = success && web.reply.body == "OFFLINE";
        const std::string verdict = web.unreachable ? "unreachable"
                                    : online        ? "online"
                                    : offline       ? "offline"
                                                    : "no verdict";
        Require(events.verdicts.size() == 1 && events.verdicts.back() == verdict, "one verdict per answer",
                web.reply.body);
        events.verdicts.clear();
        Require(connectDelay.IsEnabled() == online, "only ONLINE starts the second connect", web.reply.body);
        Require(notices.messages.size() == boxes + (offline ? 1 : 0),
                "only OFFLINE shows the box, every time", web.reply.body);
        if (offline)
            Require(notices.status == TestLanguage().Entry(lang::Idle), "OFFLINE leaves the tool idle");
        clock.Advance(9999);
        Require(connects == (failed ? 0 : 1), "no second connect before ten seconds");
        clock.Advance(1);
        Require(connects == (failed ? 0 : 1) + (online ? 1 : 0),
                "ONLINE connects once more after ten seconds");
        Require(!connectDelay.IsEnabled(), "the second connect comes once");
        clock.Advance(20000);
        Require(connects == (failed ? 0 : 1) + (online ? 1 : 0), "and never again");
    }
    return 0;
}
