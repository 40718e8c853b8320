#include "rcon/ServerMonitor.h"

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

void ServerMonitor::ApplyServerInfo() {
    namespace f = wire::info;
    const std::vector<std::string> fields = SplitFields(infoLine_.Text(), "####");
    const LanguageTable& t = texts_;
    const auto F = [&fields](std::size_t i) { return FieldAt(fields, i); };

    info_.serverName = F(f::ServerName);
    PanelTexts& p = info_.panel;
    p.title = F(f::ServerName);

    if (outputs_.serverState) outputs_.serverState(F(f::State));

    const std::vector<std::string_view> states{"1", "2", "3", "4", "5", "6"};
    const std::vector<std::string_view> modes(wire::kGameModes.begin(), wire::kGameModes.end());
    const std::vector<std::string_view> flags{"1", "0"};
    p.left[0] = Labelled(t, lang::StateLabel, ValueText(F(f::State), states, lang::FirstStateValue, t));
    info_.map = F(f::Map);
    p.left[1] = Labelled(t, lang::MapLabel, info_.map);
    p.left[2] = Labelled(t, lang::ModLabel, F(f::ModFolder));
    info_.gameMode = F(f::GameMode);
    p.left[3] = Labelled(t, lang::ModeLabel, ValueText(F(f::GameMode), modes, lang::FirstModeValue, t));
    p.right[1] = F(f::ConnectedPlayers) + "/" + F(f::JoiningPlayers) + "/" + F(f::MaxPlayers);
    p.right[0] = Labelled(t, lang::SizeLabel, F(f::WorldSize));
    p.right[2] = Labelled(t, lang::AutobalanceLabel, ValueText(F(f::Autobalance), flags, lang::FlagOn, t));
    p.right[3] = Labelled(t, lang::RankedLabel, ValueText(F(f::Ranked), flags, lang::FlagOn, t));
    p.bottomRight = F(f::Team1Name) + " : " + F(f::Team1Tickets);
    p.bottomLeft = F(f::Team2Name) + " : " + F(f::Team2Tickets);
    if (outputs_.showPanel) outputs_.showPanel(p);
    events_.Raise(ev::ServerInfoApplied{F(f::State), info_.map, info_.gameMode, F(f::ConnectedPlayers)});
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
