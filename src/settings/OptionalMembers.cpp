/*
 * One table describes the optional settings: name, field in Settings, limits and default.
 * Resetting, reading and writing walk a list of such members and let std::visit choose the
 * handling by the member's kind, so a new setting of an existing kind needs only a table row here.
 * Reading replaces what is absent or invalid with the default, and writing erases what equals the
 * default, so the two agree on what an absent member means. Neither opens or closes the store;
 * that is left to the caller.
 */
#include "settings/OptionalMembers.h"

#include <type_traits>

#include "core/Overloaded.h"
#include "settings/BanTemplates.h"
#include "settings/SettingsRules.h"

namespace vk {
namespace {

std::string RangeText(const IntegerMember& m) {
    return "an integer from " + std::to_string(m.min) + " to " + std::to_string(m.max);
}

// The text gives the member, the expected form and the default, but not the value found. For
// shadow it reads: "Invalid value for 'shadow' (expected an integer from 0 to 1); the default 0 is
// used".
SettingsFailure Invalid(std::string_view name, const std::string& expected, const std::string& fallback) {
    return {std::string(name), "Invalid value for '" + std::string(name) + "' (expected " + expected +
                                   "); the default " + fallback + " is used"};
}

SettingsFailure WriteFailed(std::string_view name) {
    return {std::string(name), "Failed to set data for '" + std::string(name) + "'"};
}

}  // namespace

const std::vector<OptionalMember>& OptionalMembers() {
    using S = Settings;
    // The numbers of an integer row are the minimum, the maximum and the default; each default
    // must lie within its own range, since it is assigned without a check. The ban_templates row
    // carries functions instead: one supplies the built-in list, the other checks a stored one.
    static const std::vector<OptionalMember> members{
        TextListMember{"exempt", &S::exempt, 256},
        IntegerMember{"strikes", &S::strikes, 1, 30, 1},
        IntegerMember{"warnings", &S::warnings, 1, 10, 1},
        IntegerMember{"warn_interval", &S::warn_interval, 2, 600, 10},
        IntegerMember{"round_grace", &S::round_grace, 0, 600, 0},
        IntegerMember{"min_players", &S::min_players, 0, 64, 0},
        IntegerMember{"shadow", &S::shadow, 0, 1, 0},
        TextMember{"webhook_url", &S::webhook_url, 2048},
        TextMember{"webhook_secret", &S::webhook_secret, 256},
        TextMember{"webhook_format", &S::webhook_format, 16},
        IntegerMember{"ban_after_kicks", &S::ban_after_kicks, 0, 20, 0},
        IntegerMember{"ban_window_minutes", &S::ban_window_minutes, 1, 10080, 60},
        IntegerMember{"ban_minutes", &S::ban_minutes, 0, kMaxBanMinutes, 60},
        IntegerMember{"moderator_ban_minutes", &S::moderator_ban_minutes, 1, kMaxBanMinutes, 1440},
        DefaultedTextListMember{"ban_templates", &S::ban_templates, &BuiltInBanTemplates, &CheckBanTemplates},
    };
    return members;
}

std::string_view NameOf(const OptionalMember& member) {
    return std::visit([](const auto& m) { return m.name; }, member);
}

// The match is exact, including case. The pointer leads into the static table, so it stays valid
// and the caller does not own it; an unknown name gives nullptr.
const OptionalMember* FindOptionalMember(std::string_view name) {
    for (const OptionalMember& m : OptionalMembers()) {
        if (NameOf(m) == name) return &m;
    }
    return nullptr;
}

// Takes a long long so that a number too large for an int is compared with the limits before
// anyone narrows it.
std::optional<std::string> CheckIntegerMember(const IntegerMember& member, long long value) {
    if (value >= member.min && value <= member.max) return std::nullopt;
    return "'" + std::string(member.name) + "' must be " + RangeText(member);
}

std::optional<std::string> CheckTextListMember(const TextListMember& member,
                                               const std::vector<std::string>& texts) {
    if (texts.size() <= member.maxCount) return std::nullopt;
    return "'" + std::string(member.name) + "' holds at most " + std::to_string(member.maxCount) + " entries";
}

// An absent list means the built-in one, while a list that is present but empty is in force as it
// stands.
const std::vector<std::string>& ListInForce(const DefaultedTextListMember& member, const Settings& settings) {
    const auto& held = settings.*member.member;
    return held ? *held : member.builtIn();
}

void ResetOptionalMembers(Settings& settings, const std::vector<OptionalMember>& members) {
    for (const OptionalMember& member : members) {
        // There is no catch-all case, so a new kind of member does not compile until it is handled
        // here, and likewise in the reading and writing below.
        std::visit(Overloaded{[&](const IntegerMember& m) { settings.*m.member = m.fallback; },
                              [&](const TextMember& m) { (settings.*m.member).clear(); },
                              [&](const TextListMember& m) { (settings.*m.member).clear(); },
                              [&](const DefaultedTextListMember& m) { (settings.*m.member).reset(); }},
                   member);
    }
}

// Each case first sets the default and assigns the stored value only after its checks, so every
// early return leaves the default in place. A bad member adds a failure and the loop goes on to
// the next; an absent one is not a failure.
std::vector<SettingsFailure> ReadOptionalMembers(Settings& settings, SettingsStore& store,
                                                 const std::vector<OptionalMember>& members) {
    using Kind = SettingsStore::Value::Kind;
    std::vector<SettingsFailure> failures;
    for (const OptionalMember& member : members) {
        const SettingsStore::Value v = store.Read(NameOf(member));
        std::visit(
            Overloaded{
                [&](const IntegerMember& m) {
                    settings.*m.member = m.fallback;
                    if (v.kind == Kind::Absent) return;
                    // A stored 32-bit value is signed: 0xFFFFFFFF is -1.
                    const long long n = static_cast<std::int32_t>(v.number);
                    // A text returned by CheckIntegerMember means a fault, so it counts as true
                    // here. With strikes, a stored 31 is refused and the member stays at 1.
                    if (v.kind != Kind::Integer32 || CheckIntegerMember(m, n)) {
                        failures.push_back(Invalid(m.name, RangeText(m), std::to_string(m.fallback)));
                        return;
                    }
                    settings.*m.member = static_cast<int>(n);
                },
                [&](const TextMember& m) {
                    (settings.*m.member).clear();
                    if (v.kind == Kind::Absent) return;
                    // The kind and the length in bytes are settled first; only a text that passes
                    // both goes on to the rules of its form.
                    if (v.kind != Kind::String || v.text.size() > m.maxBytes) {
                        failures.push_back(Invalid(
                            m.name, "a text of at most " + std::to_string(m.maxBytes) + " bytes", "(empty)"));
                        return;
                    }
                    // The rules of its form (a webhook's address, its format) are those of every change.
                    if (const auto fault = CheckMember(m.name, v.text)) {
                        failures.push_back({std::string(m.name), *fault + "; the default (empty) is used"});
                        return;
                    }
                    settings.*m.member = v.text;
                },
                [&](const TextListMember& m) {
                    (settings.*m.member).clear();
                    if (v.kind == Kind::Absent) return;
                    // A list that is too long is dropped whole, not cut to the permitted count.
                    if (v.kind != Kind::TextList || CheckTextListMember(m, v.texts)) {
                        failures.push_back(Invalid(
                            m.name, "an array of at most " + std::to_string(m.maxCount) + " texts", "[]"));
                        return;
                    }
                    settings.*m.member = v.texts;
                },
                [&](const DefaultedTextListMember& m) {
                    (settings.*m.member).reset();
                    if (v.kind == Kind::Absent) return;
                    if (v.kind != Kind::TextList) {
                        failures.push_back(Invalid(m.name, "an array of texts", "(the built-in list)"));
                        return;
                    }
                    // One faulty entry rejects the entire list: with a bad third template the
                    // built-in ones apply, and the failure names entry 3. A stored empty list
                    // passes CheckBanTemplates and leaves no templates in force.
                    if (const auto fault = m.check(v.texts)) {
                        failures.push_back({std::string(m.name), *fault + "; the built-in list is used"});
                        return;
                    }
                    settings.*m.member = v.texts;
                }},
            member);
    }
    return failures;
}

// Stops at the first member the store refuses and reports that one. Members before it have already
// been handed to the store and later ones have not, so a failure can leave the set partly written.
std::optional<SettingsFailure> WriteOptionalMembers(const Settings& settings, SettingsStore& store,
                                                    const std::vector<OptionalMember>& members) {
    for (const OptionalMember& member : members) {
        const bool ok =
            std::visit(Overloaded{[&](const IntegerMember& m) {
                                      const int value = settings.*m.member;
                                      // A value equal to the default is erased, not stored, so it
                                      // follows the table if the default there is changed later.
                                      // The cast to 32 unsigned bits is undone by the signed
                                      // conversion when reading.
                                      return value == m.fallback
                                                 ? store.Erase(m.name)
                                                 : store.Write(m.name, static_cast<std::uint32_t>(value));
                                  },
                                  [&](const TextMember& m) {
                                      const std::string& value = settings.*m.member;
                                      return value.empty() ? store.Erase(m.name)
                                                           : store.Write(m.name, std::string_view(value));
                                  },
                                  [&](const TextListMember& m) {
                                      const std::vector<std::string>& value = settings.*m.member;
                                      return value.empty() ? store.Erase(m.name) : store.Write(m.name, value);
                                  },
                                  [&](const DefaultedTextListMember& m) {
                                      const auto& value = settings.*m.member;
                                      // Tests whether a list is present, not whether it has
                                      // entries: an empty list is written, because erasing it
                                      // would bring the built-in templates back at the next read.
                                      return value ? store.Write(m.name, *value) : store.Erase(m.name);
                                  }},
                       member);
        if (!ok) return WriteFailed(NameOf(member));
    }
    return std::nullopt;
}

}  // namespace vk
