// Tests of the forbidden-vehicle table: the mode texts and their switches, the vehicle names of each
// category in search order, the scan order, and which flag forbids which category in which mode.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autokick/ForbiddenTable.h"
#include "settings/Settings.h"

namespace vk {
namespace {

using C = VehicleCategory;

// The base name of a flag belongs to its category and the prefix to its mode. Conquest has an
// empty prefix, so its tank flag is plain "tank" while Titan's is "t_tank". The switch is a
// separate flag that turns the whole mode on, and its name need not resemble the prefix: gpm_sl is
// switched by "la" but prefixes with "l_".
struct ModeCase {
    std::string_view text;
    std::string_view switchName;
    std::string_view prefix;
    GameMode mode;
};

// The order of the rows matters: the position of a mode here is the first index into kFlagMembers.
const std::vector<ModeCase>& ModeCases() {
    static const std::vector<ModeCase> cases{
        {"gpm_cq", "conquest", "", GameMode::Conquest}, {"gpm_ti", "ti", "t_", GameMode::Titan},
        {"gpm_coop", "coop", "c_", GameMode::Coop},     {"gpm_sl", "la", "l_", GameMode::AssaultLines},
        {"gpm_sp", "solo", "s_", GameMode::Solo},
    };
    return cases;
}

// The names are compared as a sequence, so a category whose names are right but in another order
// fails.
struct CategoryCase {
    C category;
    std::string_view baseName;
    std::vector<std::string_view> names;
};

// The position of a category here is the second index into kFlagMembers. Commandant has an empty
// list because the commander post is no vehicle, and the titan's names begin with eu where the
// other three-name categories begin with as.
const std::vector<CategoryCase>& CategoryCases() {
    static const std::vector<CategoryCase> cases{
        {C::Jeep, "jeep", {"as_fav", "eu_fav", "us_fav"}},
        {C::Tourelle, "tourelle", {"static_av", "static_aa"}},
        {C::Nacelle, "nacelle", {"as_pod_drop", "eu_pod_drop", "us_pod_drop"}},
        {C::Tank, "tank", {"as_tank", "eu_tank", "us_tank"}},
        {C::HCombat, "hcombat", {"as_ag", "eu_ag", "us_ag"}},
        {C::HTransport, "htransport", {"as_at", "eu_at", "us_at"}},
        {C::Meca, "Meca", {"as_heavy_mech", "eu_heavy_mech", "us_heavy_mech"}},
        {C::Transporteur, "transporteur", {"as_apc", "eu_apc", "us_apc"}},
        {C::Commandant, "commandant", {}},
        {C::Titan, "titan", {"eu_titan_playtest", "as_titan_playtest", "us_titan_playtest"}},
    };
    return cases;
}

// For the Titan row and the Tank row this gives "t_" + "tank" = "t_tank"; for Conquest the prefix
// adds nothing.
std::string FlagName(const ModeCase& mode, const CategoryCase& category) {
    return std::string(mode.prefix) + std::string(category.baseName);
}

TEST(ForbiddenTable, VehicleNamesOfEveryCategoryInSearchOrder) {
    std::size_t total = 0;
    for (const CategoryCase& c : CategoryCases()) {
        SCOPED_TRACE(std::string(c.baseName));
        EXPECT_EQ(BaseName(c.category), c.baseName);
        EXPECT_EQ(VehicleNames(c.category), c.names);
        total += VehicleNames(c.category).size();
    }
    // Eight categories of three names, the two of Tourelle and none for Commandant: 24 + 2 + 0 =
    // 26.
    EXPECT_EQ(total, 26u);
}

TEST(ForbiddenTable, ScanVisitsCategoriesOneToEightThenTheTitan) {
    // Commandant is left out because it has no vehicle name that a scan could find.
    const std::array<C, 9> expected{C::Jeep,       C::Tourelle, C::Nacelle,      C::Tank, C::HCombat,
                                    C::HTransport, C::Meca,     C::Transporteur, C::Titan};
    EXPECT_EQ(ScanCategories(), expected);
}

TEST(ForbiddenTable, EachModeTextAnswersOnlyToItsOwnSwitch) {
    for (const ModeCase& m : ModeCases()) {
        SCOPED_TRACE(std::string(m.text));
        EXPECT_EQ(ModeText(m.mode), m.text);

        Settings onlyThis;
        onlyThis.Flag(m.switchName) = true;
        EXPECT_EQ(RuleMode(m.text, onlyThis), std::optional<GameMode>(m.mode));

        // Every other switch set, this one clear: the policy does not apply in this mode.
        Settings allButThis;
        for (const ModeCase& other : ModeCases())
            allButThis.Flag(other.switchName) = true;
        allButThis.Flag(m.switchName) = false;
        EXPECT_EQ(RuleMode(m.text, allButThis), std::nullopt);
    }
}

TEST(ForbiddenTable, OnlyTheExactModeTextIsKnown) {
    // With every switch on, an empty answer can only come from the text itself, not from a mode
    // that is turned off.
    Settings all;
    for (const ModeCase& m : ModeCases())
        all.Flag(m.switchName) = true;
    // The near misses cover other letter case, blanks and a tab at either end, a text one letter
    // short or long, other gpm_ texts and the bare ending. A comparison by prefix or without case
    // would let some of them through.
    for (const std::string_view text : {"", "GPM_CQ", "Gpm_ti", "gpm_cq ", " gpm_cq", "gpm_c", "gpm_cqq",
                                        "gpm_nv", "gpm_ca", "gpm_sl\t", "cq"}) {
        SCOPED_TRACE("mode text [" + std::string(text) + "]");
        EXPECT_EQ(RuleMode(text, all), std::nullopt);
    }
}

// The fifty flags as members, written out here so that a slip in the table of members shows.
using S = Settings;
// Rows follow ModeCases and columns follow CategoryCases, so kFlagMembers[1][3] is t_tank. Moving
// a row in either list needs the same move here.
const std::array<std::array<bool Settings::*, 10>, 5> kFlagMembers{{
    {&S::jeep, &S::tourelle, &S::nacelle, &S::tank, &S::hcombat, &S::htransport, &S::Meca, &S::transporteur,
     &S::commandant, &S::titan},
    {&S::t_jeep, &S::t_tourelle, &S::t_nacelle, &S::t_tank, &S::t_hcombat, &S::t_htransport, &S::t_Meca,
     &S::t_transporteur, &S::t_commandant, &S::t_titan},
    {&S::c_jeep, &S::c_tourelle, &S::c_nacelle, &S::c_tank, &S::c_hcombat, &S::c_htransport, &S::c_Meca,
     &S::c_transporteur, &S::c_commandant, &S::c_titan},
    {&S::l_jeep, &S::l_tourelle, &S::l_nacelle, &S::l_tank, &S::l_hcombat, &S::l_htransport, &S::l_Meca,
     &S::l_transporteur, &S::l_commandant, &S::l_titan},
    {&S::s_jeep, &S::s_tourelle, &S::s_nacelle, &S::s_tank, &S::s_hcombat, &S::s_htransport, &S::s_Meca,
     &S::s_transporteur, &S::s_commandant, &S::s_titan},
}};

// Setting exactly one of the fifty category flags forbids exactly that category in exactly that mode, and
// the flag's stored name (mode prefix and base name) reaches the same member.
TEST(ForbiddenTable, EachFlagForbidsItsOwnCategoryInItsOwnModeOnly) {
    // Each of the 50 flags is set alone in fresh settings and all 50 pairs of mode and category
    // are asked, 2500 answers in all, so two swapped flags show up as well as a missing one.
    for (std::size_t sm = 0; sm < ModeCases().size(); ++sm) {
        for (std::size_t sc = 0; sc < CategoryCases().size(); ++sc) {
            const std::string name = FlagName(ModeCases()[sm], CategoryCases()[sc]);
            Settings s;
            s.*kFlagMembers[sm][sc] = true;
            // The addresses are compared, not the values, so this holds only if the name leads to
            // the very member that was set.
            EXPECT_EQ(&s.Flag(name), &(s.*kFlagMembers[sm][sc])) << name;
            for (std::size_t m = 0; m < ModeCases().size(); ++m) {
                for (std::size_t c = 0; c < CategoryCases().size(); ++c) {
                    // No mode switch is set in this test: IsForbidden has to answer from the
                    // category flag, while the switches are tested through RuleMode.
                    EXPECT_EQ(IsForbidden(s, ModeCases()[m].mode, CategoryCases()[c].category),
                              m == sm && c == sc)
                        << "flag " << name << " asked for " << FlagName(ModeCases()[m], CategoryCases()[c]);
                }
            }
        }
    }
}

}  // namespace
}  // namespace vk
