#include "rcon/ServerMonitor.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "rcon/Wire.h"

namespace vk {
namespace {

// Replaces a value by a language entry when it equals one of the texts; the tests run in order, each on
// the value as the earlier ones left it.
std::string ValueText(std::string value, const std::vector<std::string_view>& texts, std::size_t firstEntry,
                      const LanguageTable& table) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (value == texts[i]) value = table.Entry(firstEntry + i);
    }
    return value;
}

// The byte that ends the reply to every non-interactive request.
constexpr char kReplyEnd = '\x04';

std::string Labelled(const LanguageTable& table, std::size_t entry, const std::string& value) {
    return table.Entry(entry) + " " + value;
}

}  // namespace

ServerMonitor::ServerMonitor(LineBuffer& receive, CommandSink& commands, const LanguageTable& texts,
                             EventSink& events, Outputs outputs)
    : receive_(receive), commands_(commands), texts_(texts), events_(events), outputs_(std::move(outputs)) {
    infoLine_.Bind([this] { ApplyServerInfo(); });
}

void ServerMonitor::PollerTick() {
    // A list that never came whole holds the rules no longer than its poll.
    playerListNext_ = false;
    receive_.Clear();
    commands_.SendCommand(wire::ServerInfoRequest());
    commands_.SendCommand(wire::PlayerListRequest());
    events_.Raise(ev::Polled{});
}

void ServerMonitor::ServerInfoCheck() {
    const std::size_t n = receive_.FindLine(wire::kServerInfoMarker);
    const std::string line = receive_.LineAt(n);
    if (!ContainsNoCase(line, wire::kGameModePrefix)) return;
    events_.Raise(ev::ServerInfoSeen{});
    infoLine_.Assign(ReplaceAll(line, "\t", "####"));
}

void ServerMonitor::ReceiveReplies(std::string_view chunk) {
    // A reply never holds this much; bytes without a reply end (a greeting, a push of another client) go.
    constexpr std::size_t kReplyLimit = 4 * 1024 * 1024;
    reply_.append(chunk);
    std::size_t end;
    while ((end = reply_.find(kReplyEnd)) != std::string::npos) {
        const std::string reply = reply_.substr(0, end);
        reply_.erase(0, end + 1);
        if (reply.find(wire::kServerInfoMarker) != std::string::npos &&
            ContainsNoCase(reply, wire::kGameModePrefix)) {
            for (const std::string& line : SplitFields(reply, "\n")) {
                if (line.find(wire::kServerInfoMarker) != std::string::npos) {
                    pollInfoLine_ = ReplaceAll(line, "\t", "####");
                    break;
                }
            }
            playerListNext_ = true;
            continue;
        }
        if (!playerListNext_) continue;
        // The rows: the reply (up to a zero byte) cut at every CR and LF, empty pieces dropped.
        std::string_view text = reply;
        text = text.substr(0, text.find('\0'));
        std::vector<std::string> pieces;
        for (std::size_t start = 0, at = 0; at <= text.size(); ++at) {
            if (at < text.size() && text[at] != '\r' && text[at] != '\n') continue;
            if (at > start) pieces.emplace_back(text.substr(start, at - start));
            start = at + 1;
        }
        ev::PlayerListReceived list(std::move(pieces));
        // A text the server pushes between two replies is no player list; the list is still to come.
        bool rows = true;
        for (std::size_t r = 0; r < list.rows.size() && rows; ++r) {
            const std::string_view id = list.Column(r, wire::player::Id);
            rows = !id.empty() && id.find_first_not_of("0123456789") == std::string_view::npos;
        }
        if (!rows) continue;
        playerListNext_ = false;
        // The poll's server information first (a line unchanged since the last one runs nothing), then
        // its list.
        if (ContainsNoCase(pollInfoLine_, wire::kGameModePrefix)) infoLine_.Assign(pollInfoLine_);
        events_.Raise(std::move(list));
    }
    if (reply_.size() > kReplyLimit) reply_.clear();
}

void ServerMonitor::ResetReplies() {
    reply_.clear();
    playerListNext_ = false;
    pollInfoLine_.clear();
}

void ServerMonitor::ApplyServerInfo() {
    namespace f = wire::info;
    const std::vector<std::string> fields = SplitFields(infoLine_.Text(), "####");
    const LanguageTable& t = texts_;
    const auto F = [&fields](std::size_t i) { return FieldAt(fields, i); };
    ServerInfo& i = info_;

    // The state is handed on with the new name but the map and mode still of the round it may end.
    i.serverName = F(f::ServerName);
    i.state = F(f::State);
    if (outputs_.serverState) outputs_.serverState(i.state);
    static constexpr std::pair<std::string ServerInfo::*, std::size_t> kFields[] = {
        {&ServerInfo::map, f::Map},
        {&ServerInfo::gameMode, f::GameMode},
        {&ServerInfo::players, f::ConnectedPlayers},
        {&ServerInfo::maxPlayers, f::MaxPlayers},
        {&ServerInfo::joining, f::JoiningPlayers},
        {&ServerInfo::team1Name, f::Team1Name},
        {&ServerInfo::team1Tickets, f::Team1Tickets},
        {&ServerInfo::team2Name, f::Team2Name},
        {&ServerInfo::team2Tickets, f::Team2Tickets},
        {&ServerInfo::mod, f::ModFolder},
        {&ServerInfo::worldSize, f::WorldSize},
        {&ServerInfo::autobalance, f::Autobalance},
        {&ServerInfo::ranked, f::Ranked}};
    for (const auto& [member, field] : kFields)
        i.*member = F(field);

    const std::vector<std::string_view> states{"1", "2", "3", "4", "5", "6"};
    const std::vector<std::string_view> modes(wire::kGameModes.begin(), wire::kGameModes.end());
    const std::vector<std::string_view> flags{"1", "0"};
    PanelTexts& p = i.panel;
    p.title = i.serverName;
    p.left[0] = Labelled(t, lang::StateLabel, ValueText(i.state, states, lang::FirstStateValue, t));
    p.left[1] = Labelled(t, lang::MapLabel, i.map);
    p.left[2] = Labelled(t, lang::ModLabel, i.mod);
    p.left[3] = Labelled(t, lang::ModeLabel, ValueText(i.gameMode, modes, lang::FirstModeValue, t));
    p.right[1] = i.players + "/" + i.joining + "/" + i.maxPlayers;
    p.right[0] = Labelled(t, lang::SizeLabel, i.worldSize);
    p.right[2] = Labelled(t, lang::AutobalanceLabel, ValueText(i.autobalance, flags, lang::FlagOn, t));
    p.right[3] = Labelled(t, lang::RankedLabel, ValueText(i.ranked, flags, lang::FlagOn, t));
    p.bottomRight = i.team1Name + " : " + i.team1Tickets;
    p.bottomLeft = i.team2Name + " : " + i.team2Tickets;
    events_.Raise(ev::ServerInfoApplied{info_});
}

void Announcer::AnnouncerTick() {
    commands_.SendCommand(wire::SayAllCommand("Veltrask Auto-Kick software and stats is running!"));
    bool shortened = false;
    commands_.SendCommand(wire::SayAllCommand("Visit " + serviceSite_ + " for more info...", &shortened));
    if (shortened && !reportedShortening_) {
        reportedShortening_ = true;
        notices_.ReportLater(
            "The announcement of the service site is too long for one command line of the "
            "game server; it is sent shortened");
    }
}

}  // namespace vk
