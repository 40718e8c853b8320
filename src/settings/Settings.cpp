/*
 * Maps stored value names to the members of Settings and fixes the orders in which a store is read
 * and written. The category flags come from a grid of member pointers, five modes by ten
 * categories, whose rows and columns run parallel to the prefix and base name lists. FlagMembers
 * joins these into one table of names and members, which the lookups and the order lists search.
 * The tables are function-local statics, built at first use and unchanged afterwards, so views of
 * their names stay valid.
 */
#include "settings/Settings.h"

#include <stdexcept>
#include <string>

namespace vk {

// Drops each separator and keeps the rest: "a#b##c" becomes "abc". The argument must not be a view
// of text_ itself, which is cleared before the argument is read.
void AnnonceText::Assign(std::string_view text) {
    text_.clear();
    for (char c : text) {
        if (c != '#') text_.push_back(c);
    }
}

// The position of a name is its category number, so this order must match the columns of Grid.
// Names are compared with their case, including the capital in Meca.
const std::array<std::string_view, 10>& CategoryBaseNames() {
    static const std::array<std::string_view, 10> names{"jeep",       "tourelle",   "nacelle", "tank",
                                                        "hcombat",    "htransport", "Meca",    "transporteur",
                                                        "commandant", "titan"};
    return names;
}

// The position of a prefix is its mode number and must match the rows of Grid.
const std::array<std::string_view, 5>& ModePrefixes() {
    static const std::array<std::string_view, 5> prefixes{"", "t_", "c_", "l_", "s_"};
    return prefixes;
}

namespace {

using CategoryGrid = std::array<std::array<bool Settings::*, 10>, 5>;

// Indexed by mode, then category. A pointer in the wrong cell would tie a stored name to another
// flag without any compile error.
const CategoryGrid& Grid() {
    using S = Settings;
    static const CategoryGrid grid{{
        {&S::jeep, &S::tourelle, &S::nacelle, &S::tank, &S::hcombat, &S::htransport, &S::Meca,
         &S::transporteur, &S::commandant, &S::titan},
        {&S::t_jeep, &S::t_tourelle, &S::t_nacelle, &S::t_tank, &S::t_hcombat, &S::t_htransport, &S::t_Meca,
         &S::t_transporteur, &S::t_commandant, &S::t_titan},
        {&S::c_jeep, &S::c_tourelle, &S::c_nacelle, &S::c_tank, &S::c_hcombat, &S::c_htransport, &S::c_Meca,
         &S::c_transporteur, &S::c_commandant, &S::c_titan},
        {&S::l_jeep, &S::l_tourelle, &S::l_nacelle, &S::l_tank, &S::l_hcombat, &S::l_htransport, &S::l_Meca,
         &S::l_transporteur, &S::l_commandant, &S::l_titan},
        {&S::s_jeep, &S::s_tourelle, &S::s_nacelle, &S::s_tank, &S::s_hcombat, &S::s_htransport, &S::s_Meca,
         &S::s_transporteur, &S::s_commandant, &S::s_titan},
    }};
    return grid;
}

struct FlagMember {
    // Owns its characters because the category names are put together at run time; other functions
    // hand out views of it.
    std::string name;
    bool Settings::*member;
};

const std::vector<FlagMember>& FlagMembers() {
    static const std::vector<FlagMember> members = [] {
        using S = Settings;
        std::vector<FlagMember> m{
            {"activate", &S::activate},
            {"autokick", &S::autokick},
            {"auto", &S::auto_},
            {"conquest", &S::conquest},
            {"ti", &S::ti},
            {"coop", &S::coop},
            {"la", &S::la},
            {"solo", &S::solo},
        };
        for (std::size_t mode = 0; mode < 5; ++mode) {
            // Mode 1 and category 0 give "t_" + "jeep", paired with &Settings::t_jeep. With the
            // eight control flags above, the table has 58 rows.
            for (std::size_t cat = 0; cat < 10; ++cat) {
                m.push_back({std::string(ModePrefixes()[mode]) + std::string(CategoryBaseNames()[cat]),
                             CategoryFlagMember(mode, cat)});
            }
        }
        return m;
    }();
    return members;
}

// Throws instead of returning a null member pointer, so Flag can apply the result without a test.
bool Settings::*FindFlag(std::string_view name) {
    for (const FlagMember& f : FlagMembers()) {
        if (f.name == name) return f.member;
    }
    throw std::out_of_range("no flag named " + std::string(name));
}

std::vector<std::string_view> CategoryGroup(std::string_view prefix) {
    std::vector<std::string_view> out;
    for (const FlagMember& f : FlagMembers()) {
        for (std::string_view base : CategoryBaseNames()) {
            // Compares the whole name, so the empty prefix finds the ten bare names and not
            // "t_jeep". The result keeps category order, as FlagMembers does.
            if (f.name == std::string(prefix) + std::string(base)) out.push_back(f.name);
        }
    }
    return out;
}

}  // namespace

bool Settings::*CategoryFlagMember(std::size_t mode, std::size_t category) {
    // at() throws std::out_of_range for a mode above 4 or a category above 9.
    return Grid().at(mode).at(category);
}

std::string_view FlagNameOf(bool Settings::*flag) {
    for (const FlagMember& f : FlagMembers()) {
        if (f.member == flag) return f.name;
    }
    throw std::out_of_range("no such flag");
}

// Returns a reference into the record, so that loading and AssignMember can set a flag through its
// name.
bool& Settings::Flag(std::string_view name) {
    return this->*FindFlag(name);
}
bool Settings::Flag(std::string_view name) const {
    return this->*FindFlag(name);
}

std::string Settings::Text(std::string_view name) const {
    if (name == "port_distant") return port_distant;
    if (name == "pwd_distant") return pwd_distant;
    if (name == "server") return server;
    if (name == "port") return port;
    if (name == "rcon") return rcon;
    if (name == "annonce") return annonce.str();
    throw std::out_of_range("no text named " + std::string(name));
}

void Settings::SetText(std::string_view name, std::string_view value) {
    if (name == "port_distant") {
        port_distant = value;
    } else if (name == "pwd_distant") {
        pwd_distant = value;
    } else if (name == "server") {
        server = value;
    } else if (name == "port") {
        port = value;
    } else if (name == "rcon") {
        rcon = value;
    } else if (name == "annonce") {
        // This assignment goes through AnnonceText and loses each "#", so Text may return less
        // than was passed in. The other texts are stored as given.
        annonce = value;
    } else {
        throw std::out_of_range("no text named " + std::string(name));
    }
}

const std::vector<std::string_view>& LoadTextOrder() {
    static const std::vector<std::string_view> order{"port_distant", "pwd_distant", "server",
                                                     "port",         "rcon",        "annonce"};
    return order;
}

// Covers the same 58 flags as SaveOrder in a different sequence. A load stops at the first flag at
// fault, so this order decides which one is reported.
const std::vector<std::string_view>& LoadFlagOrder() {
    static const std::vector<std::string_view> order = [] {
        std::vector<std::string_view> o{"activate"};
        for (auto n : CategoryGroup(""))
            o.push_back(n);
        for (auto n : {"autokick", "conquest", "ti", "coop", "la", "solo", "auto"})
            o.push_back(n);
        for (std::string_view p : {"t_", "c_", "l_", "s_"}) {
            for (auto n : CategoryGroup(p))
                o.push_back(n);
        }
        return o;
    }();
    return order;
}

// Lists the six texts and 58 flags, with isText choosing between Text and Flag on saving. The
// member rules are built from this list too, so a value left out here would be neither saved nor
// known to CheckMember.
const std::vector<StoredValue>& SaveOrder() {
    static const std::vector<StoredValue> order = [] {
        std::vector<StoredValue> o;
        for (auto n : {"server", "port", "rcon", "annonce"})
            o.push_back({n, true});
        for (auto n : CategoryGroup(""))
            o.push_back({n, false});
        o.push_back({"autokick", false});
        o.push_back({"port_distant", true});
        o.push_back({"pwd_distant", true});
        for (auto n : {"activate", "conquest", "ti", "coop", "la", "solo", "auto"})
            o.push_back({n, false});
        for (std::string_view p : {"t_", "c_", "l_", "s_"}) {
            for (auto n : CategoryGroup(p))
                o.push_back({n, false});
        }
        return o;
    }();
    return order;
}

}  // namespace vk
