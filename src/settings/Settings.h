// The live record of all 64 settings, named by their stored value names. It is the only copy: every part
// of the tool reads the field it needs at the moment it acts.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// The message text for offending players. Every assignment removes each "#" (the remote protocol's field
// separator), so the text never holds one.
class AnnonceText {
  public:
    AnnonceText() = default;
    AnnonceText(std::string_view text) { Assign(text); }  // NOLINT(google-explicit-constructor)
    AnnonceText& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }  // NOLINT(google-explicit-constructor)
    bool operator==(const AnnonceText& other) const = default;

  private:
    void Assign(std::string_view text);
    std::string text_;
};

struct Settings {
    // Texts.
    std::string port_distant, pwd_distant, server, port, rcon;
    AnnonceText annonce;
    // Control flags.
    bool activate = false, autokick = false, auto_ = false;
    bool conquest = false, ti = false, coop = false, la = false, solo = false;
    // Category flags of gpm_cq (no prefix).
    bool jeep = false, tourelle = false, nacelle = false, tank = false, hcombat = false, htransport = false,
         Meca = false, transporteur = false, commandant = false, titan = false;
    // gpm_ti.
    bool t_jeep = false, t_tourelle = false, t_nacelle = false, t_tank = false, t_hcombat = false,
         t_htransport = false, t_Meca = false, t_transporteur = false, t_commandant = false, t_titan = false;
    // gpm_coop.
    bool c_jeep = false, c_tourelle = false, c_nacelle = false, c_tank = false, c_hcombat = false,
         c_htransport = false, c_Meca = false, c_transporteur = false, c_commandant = false, c_titan = false;
    // gpm_sl.
    bool l_jeep = false, l_tourelle = false, l_nacelle = false, l_tank = false, l_hcombat = false,
         l_htransport = false, l_Meca = false, l_transporteur = false, l_commandant = false, l_titan = false;
    // gpm_sp.
    bool s_jeep = false, s_tourelle = false, s_nacelle = false, s_tank = false, s_hcombat = false,
         s_htransport = false, s_Meca = false, s_transporteur = false, s_commandant = false, s_titan = false;

    // Beyond the 64 values: the optional members of the enforcement (read and written by
    // settings/OptionalMembers; absent from the store, they keep these defaults, which leave the
    // enforcement as it is without them).
    std::vector<std::string> exempt;
    int strikes = 1, warnings = 1, warn_interval = 10, round_grace = 0, min_players = 0;
    // Rehearsal: nothing of the enforcement reaches the game server (0 or 1).
    int shadow = 0;
    // The webhook: where the events are posted (empty: no webhook), the key of their signature, and the
    // format of the posts (empty: json).
    std::string webhook_url, webhook_secret, webhook_format;
    // Bans: the escalation (kicks of one profile within a window that issue a ban of ban_minutes, 0 meaning
    // permanent; 0 kicks: no escalation) and the longest ban a moderator may issue, in minutes.
    int ban_after_kicks = 0, ban_window_minutes = 60, ban_minutes = 60, moderator_ban_minutes = 1440;
    // The console's ban templates as stored, "MINUTES|NAME|REASON" each (0 minutes: permanent). None: the
    // member is absent and the built-in templates apply; an empty list is stored as one and means none.
    std::optional<std::vector<std::string>> ban_templates;

    bool operator==(const Settings& other) const = default;

    // Access by stored value name; throws std::out_of_range for a name that is not a flag (or a text).
    bool& Flag(std::string_view name);
    bool Flag(std::string_view name) const;
    // The five plain texts; annonce is read with AnnonceText and assigned through SetText.
    std::string Text(std::string_view name) const;
    void SetText(std::string_view name, std::string_view value);
};

// The stored value name of the `auto` flag (a C++ keyword, so the member is auto_).
constexpr std::string_view kAutoName = "auto";

// The ten category base names in category order, and the prefixes of the five modes' flags.
const std::array<std::string_view, 10>& CategoryBaseNames();
const std::array<std::string_view, 5>& ModePrefixes();

// The member of the flag of a category (0 to 9, category order) in a mode (0 to 4: no prefix, t_, c_, l_,
// s_).
bool Settings::*CategoryFlagMember(std::size_t mode, std::size_t category);

// The stored value name of a flag member.
std::string_view FlagNameOf(bool Settings::*flag);

// The orders of the store.
const std::vector<std::string_view>& LoadTextOrder();
const std::vector<std::string_view>& LoadFlagOrder();
struct StoredValue {
    std::string_view name;
    bool isText;
};
const std::vector<StoredValue>& SaveOrder();

}  // namespace vk
