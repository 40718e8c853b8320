// The settings store's optional members in tests: values of each kind, a store and a file holding just the
// 64 values, and a table of stored members each read in range or reported once by name with its default.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "support/Fakes.h"

namespace vk::test {

inline SettingsStore::Value Int(std::int64_t n) {
    SettingsStore::Value v;
    v.kind = SettingsStore::Value::Kind::Integer32;
    v.number = static_cast<std::uint32_t>(n);
    return v;
}
inline SettingsStore::Value Str(std::string s) {
    SettingsStore::Value v;
    v.kind = SettingsStore::Value::Kind::String;
    v.text = std::move(s);
    return v;
}
inline SettingsStore::Value List(std::vector<std::string> texts) {
    SettingsStore::Value v;
    v.kind = SettingsStore::Value::Kind::TextList;
    v.texts = std::move(texts);
    return v;
}

// A store that exists and holds the 64 values, each empty or 0, and no optional member.
inline MemoryStore FullStore() {
    MemoryStore store;
    store.exists = true;
    for (std::string_view n : LoadTextOrder())
        store.values[std::string(n)] = Str("");
    for (std::string_view n : LoadFlagOrder())
        store.values[std::string(n)] = Int(0);
    return store;
}

// The same as the object of a settings file.
inline nlohmann::json FullJson() {
    nlohmann::json stored = nlohmann::json::object();
    for (std::string_view n : LoadTextOrder())
        stored[std::string(n)] = "";
    for (std::string_view n : LoadFlagOrder())
        stored[std::string(n)] = 0;
    return stored;
}

// One member stored with one value: whether the load reports it, and what the loaded settings hold then.
struct MemberRow {
    const char* member;
    SettingsStore::Value stored;
    bool fault;
    std::function<bool(const Settings&)> holds;
};

// Loads each row's member from a full store into settings that `before` has given other values first: the
// load goes on, the row holds, and a fault is reported once, by the member's name. `store` may add to the
// row's store; `after` checks more of a row's load.
inline void CheckMemberRows(const std::vector<MemberRow>& rows, const std::function<void(Settings&)>& before,
                            const std::function<void(MemoryStore&)>& store = {},
                            const std::function<void(const MemberRow&, const Settings&,
                                                     const std::vector<SettingsFailure>&)>& after = {}) {
    for (const MemberRow& r : rows) {
        SCOPED_TRACE(std::string(r.member) + (r.fault ? " at fault" : " in range"));
        MemoryStore rowStore = FullStore();
        rowStore.values[r.member] = r.stored;
        if (store) store(rowStore);
        Settings s;
        before(s);
        std::vector<SettingsFailure> faults;
        EXPECT_EQ(LoadSettings(s, rowStore, &faults), std::nullopt);
        EXPECT_TRUE(r.holds(s));
        ASSERT_EQ(faults.size(), r.fault ? 1u : 0u);
        if (r.fault) {
            EXPECT_EQ(faults[0].valueName, r.member);
            EXPECT_NE(faults[0].message.find("'" + std::string(r.member) + "'"), std::string::npos);
        }
        if (after) after(r, s, faults);
    }
}

}  // namespace vk::test
