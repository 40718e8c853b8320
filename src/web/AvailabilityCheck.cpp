#include "web/AvailabilityCheck.h"

#include <utility>

#include "web/Deployment.h"

namespace vk {

AvailabilityCheck::AvailabilityCheck(WebClient& web, TaskHandle connectDelay, const Settings& settings,
                                     const LanguageTable& texts, Notices& notices,
                                     const std::string& serviceSite, std::function<void()> connect)
    : web_(web),
      connectDelay_(connectDelay),
      settings_(settings),
      texts_(texts),
      notices_(notices),
      serviceSite_(serviceSite),
      connect_(std::move(connect)) {
    availabilityReply_.Bind([this] { EvaluateAvailabilityReply(); });
}

void AvailabilityCheck::Run() {
    availabilityReply_.Assign("");
    notices_.SetStatus(texts_.Entry(lang::Connecting));
    const HttpReply reply = web_.Get(PingAddress(serviceSite_, settings_.server, settings_.port));
    if (reply.status >= 200 && reply.status < 300) availabilityReply_.Assign(reply.body);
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
