// The members of the settings store beyond the 64 values. Each is optional and read after them: an absent
// member keeps its default; a member of the wrong type or out of its range keeps its default too, and the
// load reports it by name and goes on. A member at its default is not written (absent means default), so a
// store without any of them stays as it was. Adding a member is one row in OptionalMembers().
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/Settings.h"
#include "settings/SettingsStore.h"

namespace vk {

// A JSON integer from min to max.
struct IntegerMember {
    std::string_view name;
    int Settings::*member;
    int min;
    int max;
    int fallback;
};
// A JSON string of at most maxBytes bytes (Windows-1252).
struct TextMember {
    std::string_view name;
    std::string Settings::*member;
    std::size_t maxBytes;
};
// A JSON array of at most maxCount strings.
struct TextListMember {
    std::string_view name;
    std::vector<std::string> Settings::*member;
    std::size_t maxCount;
};
// A JSON array of strings whose absence stands for a built-in list: absent from the store, the record holds
// none and the built-in list applies; an empty array is kept as one (no entries) through every save.
struct DefaultedTextListMember {
    std::string_view name;
    std::optional<std::vector<std::string>> Settings::*member;
    const std::vector<std::string>& (*builtIn)();
    // nullopt when the member takes the list; else the reason, naming the member.
    std::optional<std::string> (*check)(const std::vector<std::string>&);
};
using OptionalMember = std::variant<IntegerMember, TextMember, TextListMember, DefaultedTextListMember>;

// Every optional member, in reading and writing order.
const std::vector<OptionalMember>& OptionalMembers();
std::string_view NameOf(const OptionalMember& member);
// The optional member of that name, or nullptr.
const OptionalMember* FindOptionalMember(std::string_view name);

// Reads the members from a store open for reading. Each one at fault is set to its default and adds one
// failure naming it.
std::vector<SettingsFailure> ReadOptionalMembers(
    Settings& settings, SettingsStore& store, const std::vector<OptionalMember>& members = OptionalMembers());
// Writes the members to a store open for writing; the failure names the first write that failed.
std::optional<SettingsFailure> WriteOptionalMembers(
    const Settings& settings, SettingsStore& store,
    const std::vector<OptionalMember>& members = OptionalMembers());

// Every member at its default.
void ResetOptionalMembers(Settings& settings, const std::vector<OptionalMember>& members = OptionalMembers());

// The check of a value the operator typed: nullopt when the member takes it, else the message that names the
// member and its range.
std::optional<std::string> CheckIntegerMember(const IntegerMember& member, long long value);
std::optional<std::string> CheckTextListMember(const TextListMember& member,
                                               const std::vector<std::string>& texts);
// The list in force: the record's own, or the built-in one when it holds none.
const std::vector<std::string>& ListInForce(const DefaultedTextListMember& member, const Settings& settings);

}  // namespace vk
