// The one table of rules for every member of the settings record: the 64 values and the optional members
// beyond them. Every change of the settings, whoever asks for it (the settings window, the enforcement
// options, a remote save, a reload, the console), is checked against it and applied through it. For the 64
// values the rules take whatever the store takes: any text (the message text loses its "#"), any integer
// for a flag (non-zero sets it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/Events.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

namespace vk {

// A member's value as a caller hands it over: an integer, a text (Windows-1252 bytes) or a list of texts.
using MemberValue = std::variant<long long, std::string, std::vector<std::string>>;

enum class MemberKind { Text, Flag, Integer, TextList };

struct MemberRule {
    std::string_view name;
    MemberKind kind;
    // Its value is never written into a report, a line, the journal or an event.
    bool secret = false;
    // One of the members beyond the 64 values.
    bool optional = false;
};

// Every member: the 64 values in the store's writing order, then the optional members in theirs.
const std::vector<MemberRule>& MemberRules();
// The rule of a member, or nullptr for a name the record does not have.
const MemberRule* FindMemberRule(std::string_view name);

// nullopt when the member takes the value; else the reason, naming the member and never the value.
std::optional<std::string> CheckMember(std::string_view name, const MemberValue& value);
// The member's value in the record (a flag as 0 or 1).
MemberValue ValueOf(const Settings& settings, std::string_view name);
// Assigns a value the member takes; true when the record changed.
bool AssignMember(Settings& settings, std::string_view name, const MemberValue& value);
// The members whose values differ between the two records, in the table's order.
std::vector<std::string> DifferingMembers(const Settings& from, const Settings& to);

// The webhook's members: an empty address (no webhook) is taken; http:// only to a loopback host
// (127.0.0.0/8, ::1, localhost), https:// to any host. The messages name the member, never the value.
std::optional<std::string> CheckWebhookUrl(std::string_view url);
std::optional<std::string> CheckWebhookFormat(std::string_view format);

// The enforcement policy a record holds, without its secrets.
ev::PolicyInForce PolicyOf(const Settings& settings);

// One change of the settings: some members with their new values, in order, and who asked for it
// ("window", "remote 203.0.113.7", "reload", a console account).
struct SettingsChange {
    std::vector<std::pair<std::string, MemberValue>> members;
    // Writes every value to the store once the change is applied.
    bool save = false;
    // True: a member refused refuses the whole change, nothing is applied. False: the members are applied
    // in order up to the first one refused.
    bool allOrNothing = true;
    std::string by;
};

struct SettingsChangeResult {
    // The members whose value changed, in the change's order.
    std::vector<std::string> changed;
    // The members refused, each with its reason.
    std::vector<std::pair<std::string, std::string>> refused;
    // The save was asked for and failed: the value at fault.
    std::optional<SettingsFailure> saveFailure;
    bool Accepted() const { return refused.empty() && !saveFailure; }
};

// Checks the change against the rules and applies it to the record; with save asked and nothing refused,
// writes every value to the store.
SettingsChangeResult ApplySettingsChange(Settings& settings, SettingsStore& store,
                                         const SettingsChange& change);

// The change that turns one record into another: every member that differs, with its value in `to`.
SettingsChange ChangeBetween(const Settings& from, const Settings& to, std::string by);

}  // namespace vk
