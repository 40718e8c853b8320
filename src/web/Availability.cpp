// The availability check that precedes every connection: ask the web service whether the game server is
// online, connect at once, and once more ten seconds after an online reply.
#include "core/Controller.h"

namespace vk {

void Controller::AvailabilityCheck() {
    availabilityReply_.Assign("");
    SetStatus(Entry(lang::Connecting));
    const HttpReply reply =
        ports_.availabilityWeb.Get(PingAddress(deployment_.serviceSite, settings_.server, settings_.port));
    if (reply.status >= 200 && reply.status < 300) availabilityReply_.Assign(reply.body);
    Connect();
}

void Controller::EvaluateAvailabilityReply() {
    const std::string& reply = availabilityReply_.Text();
    if (reply == "ONLINE") {
        tasks_.Enable(Task::ConnectDelay);
    } else if (reply == "OFFLINE") {
        SetStatus(Entry(lang::Idle));
        ports_.view.ShowMessage(Entry(lang::OfflineBox));
    }
}

void Controller::ConnectDelayTick() {
    Connect();
    tasks_.Disable(Task::ConnectDelay);
}

}  // namespace vk
