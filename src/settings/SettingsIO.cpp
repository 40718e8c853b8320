/*
 * Moves a whole Settings record between memory and a store, the 64 values first and then the
 * optional members. A fault in one of the 64 ends the load with a single failure, while faults in
 * optional members are collected and the load goes on. A save ends at its first failure of either
 * sort. ReadWholeStore wraps a load and turns its failures and exceptions into messages.
 */
#include "settings/SettingsStore.h"

#include <exception>

#include "settings/OptionalMembers.h"

namespace vk {
namespace {

SettingsFailure WrongType(std::string_view name) {
    return {std::string(name), "Invalid data type for '" + std::string(name) + "'"};
}

SettingsFailure WriteFailed(std::string_view name) {
    return {std::string(name), "Failed to set data for '" + std::string(name) + "'"};
}

// Reads every value before releasing the store, so a failure still closes it.
std::optional<SettingsFailure> ReadAll(Settings& settings, SettingsStore& store) {
    using Kind = SettingsStore::Value::Kind;
    for (std::string_view name : LoadTextOrder()) {
        const SettingsStore::Value v = store.Read(name);
        if (v.kind == Kind::Absent) {
            // An absent text counts as empty, but an absent flag below is a failure.
            settings.SetText(name, "");
        } else if (v.kind == Kind::String) {
            settings.SetText(name, v.text);
        } else {
            return WrongType(name);
        }
    }
    for (std::string_view name : LoadFlagOrder()) {
        const SettingsStore::Value v = store.Read(name);
        if (v.kind != Kind::Integer32) return WrongType(name);
        settings.Flag(name) = v.number != 0;
    }
    return std::nullopt;
}

}  // namespace

std::optional<SettingsFailure> LoadSettings(Settings& settings, SettingsStore& store,
                                            std::vector<SettingsFailure>* optionalFailures) {
    // A store that does not open is no failure here: the record keeps its values.
    if (!store.OpenForReading()) return std::nullopt;
    auto failure = ReadAll(settings, store);
    if (!failure) {
        std::vector<SettingsFailure> faults = ReadOptionalMembers(settings, store);
        if (optionalFailures) *optionalFailures = std::move(faults);
    }
    store.CloseReading();
    return failure;
}

std::vector<std::string> ReadWholeStore(SettingsStore& store, Settings& fresh) {
    const std::string where = store.Describe() + ": ";
    std::vector<SettingsFailure> faults;
    try {
        // Opens the store once just to tell a missing one apart, since LoadSettings would return
        // the same nullopt as for success.
        if (!store.OpenForReading()) return {where + "there is no such file, or it cannot be opened"};
        store.CloseReading();
        // A failure here means the optional members were not read, so it is then the sole entry.
        if (auto failure = LoadSettings(fresh, store, &faults)) faults.insert(faults.begin(), *failure);
    } catch (const std::exception& unreadable) {
        return {unreadable.what()};
    }
    std::vector<std::string> problems;
    for (const SettingsFailure& f : faults)
        problems.push_back(where + f.message);
    return problems;
}

std::optional<SettingsFailure> SaveSettings(const Settings& settings, SettingsStore& store) {
    const auto& order = SaveOrder();
    // No value is at fault when opening or closing fails, so the first name of the order,
    // "server", stands in the message.
    if (!store.OpenForWriting()) return WriteFailed(order.front().name);
    for (const StoredValue& value : order) {
        const bool ok = value.isText ? store.Write(value.name, settings.Text(value.name))
                                     : store.Write(value.name, settings.Flag(value.name) ? 1u : 0u);
        if (!ok) {
            store.CloseWriting();
            return WriteFailed(value.name);
        }
    }
    if (auto failure = WriteOptionalMembers(settings, store)) {
        store.CloseWriting();
        return failure;
    }
    // Closing can fail after all writes succeeded, so its result decides whether the save counts.
    if (!store.CloseWriting()) return WriteFailed(order.front().name);
    return std::nullopt;
}

}  // namespace vk
