// Polling and the server information: the two requests of every poll, the server-information line picked
// out of the receive buffer, and its parse into the panel texts and the game mode.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/Events.h"
#include "core/Notices.h"
#include "core/ServerInfo.h"
#include "core/Text.h"
#include "core/TriggerHolder.h"
#include "localisation/Language.h"
#include "rcon/CommandSink.h"

namespace vk {

class ServerMonitor {
  public:
    // What an applied server-information line hands on: first its state code (the round statistics
    // follow it); then the event ServerInfoApplied, with every field read and the panel's texts.
    struct Outputs {
        std::function<void(std::string_view stateCode)> serverState;
    };

    ServerMonitor(LineBuffer& receive, CommandSink& commands, const LanguageTable& texts, EventSink& events,
                  Outputs outputs);

    // The poll: clear the receive buffer, request the server information and the player list.
    void PollerTick();
    // Hands a new server-information line from the receive buffer to ApplyServerInfo.
    void ServerInfoCheck();
    // Every received chunk, in order: the replies are cut at their 0x04, and the reply that follows a
    // server-information reply (the poll sends the player-list request right behind it, and the server
    // answers in order) is the poll's player list. When it is whole, the poll's server information is
    // applied (when it changed), then the list is raised: each list is judged with its own poll's game
    // mode, and a round's end comes with the list that goes into its stats file.
    void ReceiveReplies(std::string_view chunk);
    // A new connection: a reply begun on the previous one is dropped.
    void ResetReplies();
    // True while a poll's server information has come and its player list is not yet whole: the rules
    // wait for the list, so that none of its rows is judged with an earlier poll's game mode.
    bool ListUnderWay() const { return playerListNext_; }

    // Kept for the whole run, across disconnects.
    const ServerInfo& Info() const { return info_; }

  private:
    void ApplyServerInfo();

    LineBuffer& receive_;
    CommandSink& commands_;
    const LanguageTable& texts_;
    EventSink& events_;
    Outputs outputs_;
    ServerInfo info_;
    TriggerHolder infoLine_;
    // The received bytes since the last 0x04, whether the next reply is the player list, and the server
    // information of its poll, as the check hands it over.
    std::string reply_;
    bool playerListNext_ = false;
    std::string pollInfoLine_;
};

// The two chat announcements of every Announcer tick. An announcement too long for one command line goes
// out shortened; the operator is told once.
class Announcer {
  public:
    // serviceSite is the web service's address in force (a reload changes it for the next tick).
    Announcer(CommandSink& commands, Notices& notices, const std::string& serviceSite)
        : commands_(commands), notices_(notices), serviceSite_(serviceSite) {}
    void AnnouncerTick();

  private:
    CommandSink& commands_;
    Notices& notices_;
    const std::string& serviceSite_;
    bool reportedShortening_ = false;
};

}  // namespace vk
