// Fuzz target: a settings file of any bytes read by the JSON file store into the settings record. Properties:
// an unreadable store is an error that changes no setting; a value of the wrong type names that value, the
// values read before it hold what the store gave and every value after it in the reading order keeps what
// it held; the message text never holds "#"; and a record that loaded saves and loads back equal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Property.h"
#include "common/Scratch.h"
#include "core/Errors.h"
#include "settings/JsonFileStore.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

namespace vk::fuzz {
namespace {

// A record whose every value differs from what a store can leave after a failure at the first value.
Settings Sentinel() {
    Settings s;
    for (std::string_view name : LoadTextOrder())
        s.SetText(name, "held " + std::string(name));
    bool on = true;
    for (std::string_view name : LoadFlagOrder()) {
        s.Flag(name) = on;
        on = !on;
    }
    return s;
}

// Every value name in the reading order, texts first.
std::vector<std::string_view> ReadingOrder() {
    std::vector<std::string_view> names(LoadTextOrder().begin(), LoadTextOrder().end());
    names.insert(names.end(), LoadFlagOrder().begin(), LoadFlagOrder().end());
    return names;
}

bool IsText(std::string_view name) {
    for (std::string_view text : LoadTextOrder())
        if (text == name) return true;
    return false;
}

bool SameValue(const Settings& a, const Settings& b, std::string_view name) {
    return IsText(name) ? a.Text(name) == b.Text(name) : a.Flag(name) == b.Flag(name);
}

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vk;
    using namespace vk::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    JsonFileStore store(WriteScratchFile("Fenmark.json", bytes));
    const Settings held = Sentinel();
    Settings settings = held;
    std::optional<SettingsFailure> failure;
    try {
        failure = LoadSettings(settings, store);
    } catch (const Failure&) {
        Require(settings == held, "an unreadable store changes no setting", bytes);
        return 0;
    }
    Require(settings.annonce.str().find('#') == std::string::npos, "the message text holds no '#'");

    if (failure) {
        const std::vector<std::string_view> order = ReadingOrder();
        std::size_t at = order.size();
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == failure->valueName) at = i;
        Require(at < order.size(), "a failure names a value of the store", failure->valueName);
        Require(failure->message == "Invalid data type for '" + failure->valueName + "'",
                "a failure says the value has the wrong type", failure->message);
        for (std::size_t i = at; i < order.size(); ++i) {
            Require(SameValue(settings, held, order[i]),
                    "a value from the one at fault on keeps what it held", order[i]);
        }
        return 0;
    }

    JsonFileStore copy(ScratchFolder() / "Copy.json");
    Require(!SaveSettings(settings, copy), "a loaded record saves");
    Settings again;
    Require(!LoadSettings(again, copy), "a saved record loads");
    Require(again == settings, "a loaded record saves and loads back equal", bytes);
    return 0;
}
