/*
 * Keeps settings as one JSON object in a file, with text as UTF-8 there and as Cp1252 for callers.
 * A read pass parses the file into object_, answers lookups from it and drops it. A write pass
 * loads the stored object, changes it in memory and replaces the file only in CloseWriting. Both
 * passes share object_, so they must not overlap.
 */
#include "settings/JsonFileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/AtomicFile.h"
#include "core/Cp1252.h"
#include "core/Errors.h"

namespace vk {
namespace {

using Json = nlohmann::ordered_json;

// Reads a JSON text to its first error and keeps where that error is; builds nothing.
class ErrorFinder : public nlohmann::json_sax<Json> {
  public:
    // Returning true lets the parser go on to the next value; the values themselves are ignored.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // position: the bytes read, the one at fault last. The token read and the reader's message are left
    // alone: they quote the text, and the text may be a password.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        bytesRead = position;
        return false;
    }
    std::size_t bytesRead = 0;
};

}  // namespace

JsonTextPosition JsonErrorPosition(std::string_view text) {
    ErrorFinder finder;
    Json::sax_parse(text, &finder);
    // The byte at fault, or the end of the text when it ended too soon.
    const std::size_t at = std::min(finder.bytesRead > 0 ? finder.bytesRead - 1 : 0, text.size());
    const std::string_view before = text.substr(0, at);
    const std::size_t lastBreak = before.rfind('\n');
    JsonTextPosition p;
    p.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    p.column = lastBreak == std::string_view::npos ? at + 1 : at - lastBreak;
    return p;
}

bool JsonFileStore::OpenForReading() {
    std::ifstream in(file_, std::ios::binary);
    // A file that cannot be opened gives false, while one with unusable content throws Failure.
    if (!in) return false;
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    try {
        object_ = Json::parse(text);
    } catch (const nlohmann::json::exception&) {  // a syntax error, or a number beyond a double
        // The file may hold passwords: the report says where, never what was read there.
        object_ = nullptr;
        const JsonTextPosition at = JsonErrorPosition(text);
        throw Failure("The settings file " + file_.string() + " is not valid JSON (line " +
                      std::to_string(at.line) + ", column " + std::to_string(at.column) +
                      ") and was left as it is");
    }
    if (!object_.is_object()) {
        object_ = nullptr;
        throw Failure("The settings file " + file_.string() +
                      " does not hold a JSON object and was left as it is");
    }
    return true;
}

SettingsStore::Value JsonFileStore::Read(std::string_view name) {
    Value v;
    // On a null object_ find gives end(), so a lookup outside a pass ends like one for an absent
    // name, with a default Value.
    const auto it = object_.find(std::string(name));
    if (it == object_.end()) return v;
    if (it->is_string()) {
        v.kind = Value::Kind::String;
        v.text = Utf8ToCp1252(it->get<std::string>());
    } else if (it->is_number_unsigned()) {
        // This test must come before is_number_integer, which also accepts unsigned values.
        // 4294967295 still fits; 4294967296 becomes OtherType, and its truncated number means
        // nothing.
        const auto n = it->get<std::uint64_t>();
        v.kind =
            n <= std::numeric_limits<std::uint32_t>::max() ? Value::Kind::Integer32 : Value::Kind::OtherType;
        v.number = static_cast<std::uint32_t>(n);
    } else if (it->is_number_integer()) {
        // Parsed numbers reach this branch only with a minus sign, so the lower bound is the only
        // one to check. -1 is handed on as 4294967295, its 32-bit pattern.
        const auto n = it->get<std::int64_t>();
        v.kind =
            n >= std::numeric_limits<std::int32_t>::min() ? Value::Kind::Integer32 : Value::Kind::OtherType;
        v.number = static_cast<std::uint32_t>(static_cast<std::int32_t>(n));
    } else if (it->is_array()) {
        v.kind = Value::Kind::TextList;
        for (const auto& item : *it) {
            // One item that is not a string spoils the whole list: the texts gathered so far are
            // dropped. An empty array stays a valid, empty TextList.
            if (!item.is_string()) {
                v.kind = Value::Kind::OtherType;
                v.texts.clear();
                break;
            }
            v.texts.push_back(Utf8ToCp1252(item.get<std::string>()));
        }
    } else {
        // Booleans, nulls, fractions and nested objects end here, so the caller can tell a wrong
        // type from an absent name.
        v.kind = Value::Kind::OtherType;
    }
    return v;
}

void JsonFileStore::CloseReading() {
    object_ = nullptr;
}

bool JsonFileStore::OpenForWriting() {
    std::error_code ec;
    const std::filesystem::path folder = file_.parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        // The error code decides, since create_directories also returns false when the folder
        // already exists.
        if (ec) return false;
        ::chmod(folder.c_str(), 0700);
    }
    // Values a failed save does not reach keep what the store held, so start from the stored object.
    object_ = nlohmann::ordered_json::object();
    std::ifstream in(file_, std::ios::binary);
    if (in) {
        std::stringstream content;
        content << in.rdbuf();
        // With exceptions off, a syntax error gives a discarded value, which is not an object, so
        // the pass then starts from the empty object.
        auto stored = nlohmann::ordered_json::parse(content.str(), nullptr, false);
        if (stored.is_object()) object_ = std::move(stored);
    }
    writing_ = true;
    return true;
}

bool JsonFileStore::Write(std::string_view name, std::string_view text) {
    if (!writing_) return false;
    // Only memory changes here. An existing name keeps its place in the file's order, and a new
    // one goes to the end.
    object_[std::string(name)] = Cp1252ToUtf8(text);
    return true;
}

bool JsonFileStore::Write(std::string_view name, std::uint32_t number) {
    if (!writing_) return false;
    object_[std::string(name)] = number;
    return true;
}

bool JsonFileStore::Write(std::string_view name, const std::vector<std::string>& texts) {
    if (!writing_) return false;
    // Made as an array explicitly, so an empty list is stored as [] and not as null, which Read
    // would report as OtherType.
    auto array = nlohmann::ordered_json::array();
    for (const std::string& text : texts)
        array.push_back(Cp1252ToUtf8(text));
    object_[std::string(name)] = std::move(array);
    return true;
}

bool JsonFileStore::Erase(std::string_view name) {
    if (!writing_) return false;
    // Erasing an absent name changes nothing and still counts as success.
    object_.erase(std::string(name));
    return true;
}

bool JsonFileStore::CloseWriting() {
    if (!writing_) return false;
    // Cleared first, so the pass is over whether or not the file gets written; another try needs
    // OpenForWriting and the writes again.
    writing_ = false;
    const std::string bytes = object_.dump(2) + "\n";
    object_ = nullptr;
    return WriteFileAtomically(file_, bytes, 0600);
}

}  // namespace vk
