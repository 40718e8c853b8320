// Polling and the server information: the two requests of every poll, the server-information line picked
// out of the receive buffer, its parse into the panel, the game mode and the stats state, and the chat
// announcements.
#include <string>

#include "core/Controller.h"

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

void Controller::PollerTick() {
    receive_.Clear();
    SendCommand(" bf2cc si");
    SendCommand(" bf2cc pl");
}

void Controller::ServerInfoCheck() {
    const std::size_t n = receive_.FindLine("bf2142");
    const std::string line = receive_.LineAt(n);
    if (!ContainsNoCase(line, "gpm_")) return;
    infoLine_.Assign(ReplaceAll(line, "\t", "####"));
}

void Controller::ApplyServerInfo() {
    const std::vector<std::string> f = SplitFields(infoLine_.Text(), "####");
    const LanguageTable& t = mainTable_;
    const auto F = [&f](std::size_t i) { return FieldAt(f, i); };

    info_.serverName = F(7);
    PanelTexts& p = info_.panel;
    p.title = F(7);

    if (F(1) == "2") {
        if (statsState_ != "finstats") {
            statsState_ = "stats";
            statsBuffer_.push_back(F(7));
        }
    } else {
        statsState_ = "nostats";
        statsBuffer_.clear();
    }

    const std::vector<std::string_view> states{"1", "2", "3", "4", "5", "6"};
    const std::vector<std::string_view> modes{"gpm_cq", "gpm_ti", "gpm_coop", "gpm_sl", "gpm_sp"};
    const std::vector<std::string_view> flags{"1", "0"};
    p.left[0] = Labelled(t, lang::StateLabel, ValueText(F(1), states, lang::FirstStateValue, t));
    p.left[1] = Labelled(t, lang::MapLabel, F(5));
    p.left[2] = Labelled(t, lang::ModLabel, F(21));
    info_.gameMode = F(20);
    p.left[3] = Labelled(t, lang::ModeLabel, ValueText(F(20), modes, lang::FirstModeValue, t));
    p.right[1] = F(3) + "/" + F(4) + "/" + F(2);
    p.right[0] = Labelled(t, lang::SizeLabel, F(22));
    p.right[2] = Labelled(t, lang::AutobalanceLabel, ValueText(F(24), flags, lang::FlagOn, t));
    p.right[3] = Labelled(t, lang::RankedLabel, ValueText(F(25), flags, lang::FlagOn, t));
    p.bottomRight = F(8) + " : " + F(11);
    p.bottomLeft = F(13) + " : " + F(16);
    ports_.view.ShowPanel(p);
}

void Controller::AnnouncerTick() {
    SendCommand(" exec game.sayAll \"Veltrask Auto-Kick software and stats is running!\"");
    SendCommand(" exec game.sayAll \"Visit " + deployment_.serviceSite + " for more info...\"");
}

}  // namespace vk
