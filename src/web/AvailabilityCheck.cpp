/*
 * Asks the web service about the game server before a connection is made. Run sends the request
 * and returns; Continue takes the answer up later, raises it as an event, hands a successful body
 * to the trigger holder and then connects. The number in waiting_ ties the two together: an answer
 * whose number no longer stands there is dropped. An ONLINE reply also arms the delayed task,
 * whose tick connects a second time.
 */
#include "web/AvailabilityCheck.h"

#include <utility>

#include "core/Errors.h"
#include "web/Deployment.h"

namespace vk {

AvailabilityCheck::AvailabilityCheck(WebClient& web, TaskHandle connectDelay, const Settings& settings,
                                     const LanguageTable& texts, Notices& notices, EventSink& events,
                                     const std::string& serviceSite, std::function<void()> connect,
                                     HandlerRunner runAnswer)
    : web_(web),
      connectDelay_(connectDelay),
      settings_(settings),
      texts_(texts),
      notices_(notices),
      events_(events),
      serviceSite_(serviceSite),
      connect_(std::move(connect)),
      runAnswer_(std::move(runAnswer)) {
    availabilityReply_.Bind([this] { EvaluateAvailabilityReply(); });
}

void AvailabilityCheck::Run() {
    availabilityReply_.Assign("");
    notices_.SetStatus(texts_.Entry(lang::Connecting));
    const std::uint64_t check = ++checks_;
    // Set before Get, because an answer may come inside Get and must already find its check
    // waiting.
    waiting_ = check;
    web_.Get(PingAddress(serviceSite_, settings_.server, settings_.port),
             [this, check](const HttpAnswer& answer) {
                 // The answer of a check that was cancelled, or replaced by a later one, changes nothing.
                 if (waiting_ != check) return;
                 runAnswer_([&] { Continue(check, answer); });
             });
}

void AvailabilityCheck::Continue(std::uint64_t check, const HttpAnswer& answer) {
    if (!answer.reply) {
        // Cleared before the event and the throw, so Waiting() is already false for whoever
        // handles either.
        waiting_.reset();
        events_.Raise(ev::AvailabilityAnswered{"unreachable"});
        throw Failure(answer.failure);
    }
    // A status such as 404 is no verdict, yet the check goes on to connect_() below; only an
    // unreachable service ends it here.
    const bool success = answer.reply->status >= 200 && answer.reply->status < 300;
    const std::string& body = answer.reply->body;
    events_.Raise(ev::AvailabilityAnswered{!success            ? "no verdict"
                                           : body == "ONLINE"  ? "online"
                                           : body == "OFFLINE" ? "offline"
                                                               : "no verdict"});
    // An error status hands nothing over. The box of an offline reply may run other handlers: one of them
    // may cancel this check or start another.
    if (success) availabilityReply_.Assign(body);
    if (waiting_ != check) return;
    // Cleared before connect_(), so that a check started from inside it keeps its own number.
    waiting_.reset();
    connect_();
}

void AvailabilityCheck::EvaluateAvailabilityReply() {
    const std::string& reply = availabilityReply_.Text();
    if (reply == "ONLINE") {
        connectDelay_.Enable();
    } else if (reply == "OFFLINE") {
        notices_.SetStatus(texts_.Entry(lang::Idle));
        notices_.ShowMessage(texts_.Entry(lang::OfflineBox));
    }
}

void AvailabilityCheck::ConnectDelayTick() {
    connect_();
    connectDelay_.Disable();
}

}  // namespace vk
