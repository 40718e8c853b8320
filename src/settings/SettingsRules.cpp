/*
 * Joins the store's writing order and the optional members into one list of rules, then uses it to
 * check, read, assign and compare members by name. A change runs through ApplySettingsChange:
 * CheckMember judges the values first, AssignMember then writes them relying on that check for
 * type and range, and SaveSettings comes last. Optional members are handled by std::visit on their
 * kind, so a new kind needs a branch in every visitor here. ChangeBetween goes the other way and
 * turns two records into a change that can be applied. The only state kept between calls is the
 * list of rules, built once.
 */
#include "settings/SettingsRules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <type_traits>

#include "core/Overloaded.h"
#include "settings/OptionalMembers.h"

namespace vk {
namespace {

// Secrecy is decided by name alone. A new member that carries a credential must be added here, or
// its rule is built with secret false.
bool IsSecret(std::string_view name) {
    return name == "rcon" || name == "pwd_distant" || name == "webhook_secret" || name == "webhook_url";
}

// The rules hold views of the names, not copies, so the tables behind SaveOrder() and
// OptionalMembers() must outlive them.
std::vector<MemberRule> BuildRules() {
    std::vector<MemberRule> rules;
    for (const StoredValue& value : SaveOrder())
        rules.push_back(
            {value.name, value.isText ? MemberKind::Text : MemberKind::Flag, IsSecret(value.name)});
    for (const OptionalMember& member : OptionalMembers()) {
        const MemberKind kind =
            std::visit(Overloaded{[](const IntegerMember&) { return MemberKind::Integer; },
                                  [](const TextMember&) { return MemberKind::Text; },
                                  [](const TextListMember&) { return MemberKind::TextList; },
                                  [](const DefaultedTextListMember&) { return MemberKind::TextList; }},
                       member);
        // The last value marks the rule as optional. CheckMember, ValueOf and AssignMember
        // dereference FindOptionalMember's result on the strength of it, so only rows taken from
        // OptionalMembers() may set it.
        rules.push_back({NameOf(member), kind, IsSecret(NameOf(member)), true});
    }
    return rules;
}

std::string Quoted(std::string_view name) {
    return "'" + std::string(name) + "'";
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7F would be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr clamps the length, so a text shorter than the prefix compares unequal instead of
    // throwing.
    return text.substr(0, prefix.size()) == prefix;
}

// A dotted IPv4 address of four decimal numbers whose first is 127.
bool IsLoopbackV4(std::string_view host) {
    int parts = 0;
    int first = -1;
    std::size_t at = 0;
    // The bound includes host.size() so that an empty part at the end is still seen: "127.0.0.1."
    // has 10 characters, the fourth part leaves at at 10, and the fifth, empty part is refused.
    // Without a trailing dot, at ends at size + 1 and the loop stops.
    while (at <= host.size()) {
        const std::size_t dot = std::min(host.find('.', at), host.size());
        const std::string_view part = host.substr(at, dot - at);
        int n = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), n);
        // from_chars stops at the first character that is no digit, so end must reach the end of
        // the part: "1a" parses as 1 but is refused.
        if (part.empty() || part.size() > 3 || error != std::errc() || end != part.data() + part.size() ||
            n > 255)
            return false;
        if (parts == 0) first = n;
        ++parts;
        at = dot + 1;
    }
    // Short forms are not taken: "127.1" has two parts and fails here.
    return parts == 4 && first == 127;
}

// The host of an address that starts with scheme://, lower-case, without brackets; empty when there is none.
std::string HostOf(std::string_view url, std::size_t schemeLength) {
    std::string_view rest = url.substr(schemeLength);
    // The path, query and fragment go first, so that an "@" or ":" inside them is not mistaken for
    // part of the host.
    rest = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    // What stands before the last "@" is user information, not the host: "localhost@example" gives
    // "example", so a loopback name placed there does not pass for the host.
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    // A bracketed IPv6 address holds colons itself, so it is handled before the cut at the port.
    // After the scheme, "u@[::1]:80/x" becomes "[::1]:80" and yields "::1".
    if (StartsWith(rest, "[")) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return {};
        const std::string_view after = rest.substr(close + 1);
        // Only a port may follow the closing bracket; anything else leaves no host, and
        // CheckWebhookUrl refuses the address.
        if (!after.empty() && after[0] != ':') return {};
        return Lower(rest.substr(1, close - 1));
    }
    return Lower(rest.substr(0, std::min(rest.find(':'), rest.size())));
}

bool HasBlankOrControl(std::string_view text) {
    // As unsigned char, the Windows-1252 bytes from 0x80 up stay above 0x20; as negative chars
    // they would count as control characters.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

// The check of an optional member's value beyond its type: its range, its length, its form.
std::optional<std::string> CheckOptional(const OptionalMember& member, const MemberValue& value) {
    return std::visit(Overloaded{[&](const IntegerMember& m) -> std::optional<std::string> {
                                     const auto* n = std::get_if<long long>(&value);
                                     if (!n)
                                         return Quoted(m.name) + " must be an integer from " +
                                                std::to_string(m.min) + " to " + std::to_string(m.max);
                                     // The value is passed on as long long, so the range is judged
                                     // before AssignMember narrows it to int.
                                     return CheckIntegerMember(m, *n);
                                 },
                                 [&](const TextMember& m) -> std::optional<std::string> {
                                     const auto* text = std::get_if<std::string>(&value);
                                     if (!text || text->size() > m.maxBytes)
                                         return Quoted(m.name) + " must be a text of at most " +
                                                std::to_string(m.maxBytes) + " bytes";
                                     // The length limit above applies to each text member; these
                                     // two also have a form to keep, chosen by name.
                                     if (m.name == "webhook_url") return CheckWebhookUrl(*text);
                                     if (m.name == "webhook_format") return CheckWebhookFormat(*text);
                                     return std::nullopt;
                                 },
                                 [&](const TextListMember& m) -> std::optional<std::string> {
                                     const auto* texts = std::get_if<std::vector<std::string>>(&value);
                                     if (!texts)
                                         return Quoted(m.name) + " must be a list of at most " +
                                                std::to_string(m.maxCount) + " texts";
                                     return CheckTextListMember(m, *texts);
                                 },
                                 [&](const DefaultedTextListMember& m) -> std::optional<std::string> {
                                     const auto* texts = std::get_if<std::vector<std::string>>(&value);
                                     if (!texts) return Quoted(m.name) + " must be a list of texts";
                                     return m.check(*texts);
                                 }},
                      member);
}

// A list whose absence stands for a built-in one differs between two records that hold it differently,
// even where both come to the same list in force: absent and stored are kept apart through every save.
bool HeldDiffers(const Settings& a, const Settings& b, std::string_view name) {
    // The 64 values are not among the optional members, so for their names this is nullptr and the
    // answer is false.
    const OptionalMember* member = FindOptionalMember(name);
    const auto* list = member ? std::get_if<DefaultedTextListMember>(member) : nullptr;
    return list && a.*list->member != b.*list->member;
}

}  // namespace

const std::vector<MemberRule>& MemberRules() {
    // Built on the first call and never changed afterwards, so the pointers FindMemberRule returns
    // stay valid.
    static const std::vector<MemberRule> rules = BuildRules();
    return rules;
}

const MemberRule* FindMemberRule(std::string_view name) {
    for (const MemberRule& rule : MemberRules()) {
        if (rule.name == name) return &rule;
    }
    return nullptr;
}

std::optional<std::string> CheckMember(std::string_view name, const MemberValue& value) {
    const MemberRule* rule = FindMemberRule(name);
    if (!rule) return "There is no setting " + Quoted(name);
    if (rule->optional) return CheckOptional(*FindOptionalMember(name), value);
    // For the 64 values only the type is checked.
    if (rule->kind == MemberKind::Flag && !std::holds_alternative<long long>(value))
        return Quoted(name) + " must be an integer (0 clears it, any other value sets it)";
    if (rule->kind == MemberKind::Text && !std::holds_alternative<std::string>(value))
        return Quoted(name) + " must be a text";
    return std::nullopt;
}

// Flags come back as 0 or 1, and a list with a built-in default comes back as the list in force,
// so absence cannot be told from the result; HeldDiffers covers that. An unknown name throws
// std::out_of_range.
MemberValue ValueOf(const Settings& settings, std::string_view name) {
    const MemberRule* rule = FindMemberRule(name);
    if (!rule) throw std::out_of_range("no setting named " + std::string(name));
    if (!rule->optional) {
        if (rule->kind == MemberKind::Flag) return settings.Flag(name) ? 1LL : 0LL;
        return settings.Text(name);
    }
    return std::visit(
        Overloaded{
            [&](const IntegerMember& m) -> MemberValue { return static_cast<long long>(settings.*m.member); },
            [&](const TextMember& m) -> MemberValue { return settings.*m.member; },
            [&](const TextListMember& m) -> MemberValue { return settings.*m.member; },
            [&](const DefaultedTextListMember& m) -> MemberValue { return ListInForce(m, settings); }},
        *FindOptionalMember(name));
}

// The value must have passed CheckMember: std::get throws std::bad_variant_access on the wrong
// type, and the cast to int relies on the range having been checked.
bool AssignMember(Settings& settings, std::string_view name, const MemberValue& value) {
    const MemberRule* rule = FindMemberRule(name);
    if (!rule) throw std::out_of_range("no setting named " + std::string(name));
    const MemberValue before = ValueOf(settings, name);
    // The whole record is copied because the value in before is the list in force and does not
    // show whether the member was absent.
    const Settings held = settings;
    if (!rule->optional) {
        if (rule->kind == MemberKind::Flag) {
            settings.Flag(name) = std::get<long long>(value) != 0;
        } else {
            settings.SetText(name, std::get<std::string>(value));
        }
    } else {
        std::visit(Overloaded{[&](const IntegerMember& m) {
                                  settings.*m.member = static_cast<int>(std::get<long long>(value));
                              },
                              [&](const TextMember& m) { settings.*m.member = std::get<std::string>(value); },
                              [&](const TextListMember& m) {
                                  settings.*m.member = std::get<std::vector<std::string>>(value);
                              },
                              [&](const DefaultedTextListMember& m) {
                                  // The built-in list handed over is the member's absence: a record
                                  // read back from a store without it comes to the same record.
                                  const auto& list = std::get<std::vector<std::string>>(value);
                                  // An empty list is never turned into absence, even if the
                                  // built-in one were empty too, because stored it means no
                                  // entries.
                                  if (list == m.builtIn() && !list.empty()) {
                                      (settings.*m.member).reset();
                                  } else {
                                      settings.*m.member = list;
                                  }
                              }},
                   *FindOptionalMember(name));
    }
    // The record is read back rather than compared with the value handed over, since assignment
    // may alter it: 5 given to a flag already set reads 1 before and after, so nothing changed.
    return ValueOf(settings, name) != before || HeldDiffers(held, settings, name);
}

std::vector<std::string> DifferingMembers(const Settings& from, const Settings& to) {
    std::vector<std::string> names;
    for (const MemberRule& rule : MemberRules()) {
        // The second test catches a list that is absent in one record and stored in the other with
        // the same entries.
        if (ValueOf(from, rule.name) != ValueOf(to, rule.name) || HeldDiffers(from, to, rule.name))
            names.emplace_back(rule.name);
    }
    return names;
}

std::optional<std::string> CheckWebhookUrl(std::string_view url) {
    if (url.empty()) return std::nullopt;
    const std::string lower = Lower(url.substr(0, 8));
    const bool https = StartsWith(lower, "https://");
    const bool http = StartsWith(lower, "http://");
    // An unknown scheme, a blank or a control character leaves the host empty, and an empty host
    // fails both tests below.
    const std::string host = (https || http) && !HasBlankOrControl(url) ? HostOf(url, https ? 8 : 7) : "";
    if (https && !host.empty()) return std::nullopt;
    if (http && (host == "localhost" || host == "::1" || IsLoopbackV4(host))) return std::nullopt;
    return std::string(
        "Invalid value for 'webhook_url' (expected an https:// address, or http:// to "
        "127.0.0.0/8, ::1 or localhost)");
}

std::optional<std::string> CheckWebhookFormat(std::string_view format) {
    if (format.empty() || format == "json" || format == "discord") return std::nullopt;
    return std::string("'webhook_format' must be json or discord");
}

ev::PolicyInForce PolicyOf(const Settings& s) {
    ev::PolicyInForce policy;
    for (std::size_t mode = 0; mode < ModePrefixes().size(); ++mode) {
        for (std::size_t category = 0; category < CategoryBaseNames().size(); ++category) {
            // A flag's name is the mode's prefix followed by the base name, as t_ and tank give
            // t_tank. With 5 modes and 10 categories this adds 50 entries.
            policy.flags.emplace_back(
                std::string(ModePrefixes()[mode]) + std::string(CategoryBaseNames()[category]),
                s.*CategoryFlagMember(mode, category) ? 1 : 0);
        }
    }
    for (std::string_view name : {"conquest", "ti", "coop", "la", "solo", "autokick"})
        policy.flags.emplace_back(std::string(name), s.Flag(name) ? 1 : 0);
    policy.annonce = s.annonce.str();
    policy.exempt = s.exempt;
    for (const OptionalMember& member : OptionalMembers()) {
        // Only the integer members are taken, so a new one appears in the policy by itself, while
        // a new text or list must be added by hand.
        if (const auto* m = std::get_if<IntegerMember>(&member))
            policy.options.emplace_back(std::string(m->name), s.*m->member);
    }
    policy.webhookFormat = s.webhook_format.empty() ? "json" : s.webhook_format;
    // The policy tells only whether a webhook is set; its address and its signing key are secret
    // and stay out.
    policy.webhook = !s.webhook_url.empty();
    return policy;
}

SettingsChangeResult ApplySettingsChange(Settings& settings, SettingsStore& store,
                                         const SettingsChange& change) {
    SettingsChangeResult result;
    // The number of leading members to apply. It drops to the index of the first refused one when
    // the change is applied in order: with the second of three refused, taken is 1 and only the
    // first is assigned.
    std::size_t taken = change.members.size();
    for (std::size_t i = 0; i < change.members.size(); ++i) {
        const auto& [name, value] = change.members[i];
        if (auto reason = CheckMember(name, value)) {
            result.refused.emplace_back(name, std::move(*reason));
            // An all-or-nothing change is checked to its end, so refused lists every member at
            // fault; otherwise the check stops at the first.
            if (!change.allOrNothing) {
                taken = i;
                break;
            }
        }
    }
    if (change.allOrNothing && !result.refused.empty()) return result;
    for (std::size_t i = 0; i < taken; ++i) {
        const auto& [name, value] = change.members[i];
        // AssignMember must stand first in the condition: behind the search, a member named twice
        // would not get its second value once it was listed as changed.
        if (AssignMember(settings, name, value) &&
            std::find(result.changed.begin(), result.changed.end(), name) == result.changed.end())
            result.changed.push_back(name);
    }
    // After a refusal nothing is saved, even if earlier members were applied. When the save itself
    // fails, the record keeps its new values and only saveFailure tells of it.
    if (change.save && result.refused.empty()) result.saveFailure = SaveSettings(settings, store);
    return result;
}

SettingsChange ChangeBetween(const Settings& from, const Settings& to, std::string by) {
    SettingsChange change;
    change.by = std::move(by);
    for (const std::string& name : DifferingMembers(from, to))
        change.members.emplace_back(name, ValueOf(to, name));
    return change;
}

}  // namespace vk
