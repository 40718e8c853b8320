// The port through which the settings record reaches its per-user store, and the two operations that
// fill the record from it and write it back with the store's reading and writing orders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Settings.h"

namespace vk {

class SettingsStore {
  public:
    struct Value {
        enum class Kind { Absent, String, Integer32, TextList, OtherType } kind = Kind::Absent;
        std::string text;                  // String: Windows-1252 bytes
        std::uint32_t number = 0;          // Integer32
        std::vector<std::string> texts{};  // TextList: Windows-1252 bytes each
    };

    virtual ~SettingsStore() = default;
    // Opens the store for reading. False when it does not exist or cannot be opened (nothing is read and
    // nothing is reported). Throws Failure when it exists but cannot be read as a store at all.
    virtual bool OpenForReading() = 0;
    virtual Value Read(std::string_view name) = 0;
    virtual void CloseReading() = 0;
    // Opens the store for writing, creating it. False when it cannot be opened or created.
    virtual bool OpenForWriting() = 0;
    virtual bool Write(std::string_view name, std::string_view text) = 0;
    virtual bool Write(std::string_view name, std::uint32_t number) = 0;
    virtual bool Write(std::string_view name, const std::vector<std::string>& texts) = 0;
    // Removes a value while writing (an optional member back at its default); true when it is absent after.
    virtual bool Erase(std::string_view name) = 0;
    // Makes the written values persistent. False when that failed; the store then holds what it held.
    virtual bool CloseWriting() = 0;
    // Where the store lives, for messages.
    virtual std::string Describe() const = 0;
};

// A failure of LoadSettings or SaveSettings: the value at fault and the text for the operator.
struct SettingsFailure {
    std::string valueName;
    std::string message;
};

// Fills the record in the store's reading order. On a failure the values read before the one at fault
// hold their stored values and the rest keep what they held. Throws Failure for an unreadable store.
// When the 64 values have been read, the optional members follow (settings/OptionalMembers.h): each one
// that is present but of the wrong type or out of range keeps its default and adds one failure to
// optionalFailures (when given) without stopping the load.
std::optional<SettingsFailure> LoadSettings(Settings& settings, SettingsStore& store,
                                            std::vector<SettingsFailure>* optionalFailures = nullptr);
// Reads the whole store into fresh (a record at its defaults), as a reload or a check of the file does, where
// nothing may be taken half: every problem found, each naming the store and the value or the place at
// fault; none when fresh holds what the store holds. A store that does not exist is a problem too.
std::vector<std::string> ReadWholeStore(SettingsStore& store, Settings& fresh);

// Writes all 64 values in the store's writing order, then the optional members (a member at its default
// leaves the store; members the tool does not know stay as they are).
std::optional<SettingsFailure> SaveSettings(const Settings& settings, SettingsStore& store);

}  // namespace vk
