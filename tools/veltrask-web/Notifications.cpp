// The round notifications of veltrask-web: their file lines, their page and the book that keeps them.
#include "Notifications.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vk::web {
namespace {

// Converts round notifications to text lines and back, renders them as a page and keeps the latest
// ones in memory, backed by a file that is only appended to. OpenFile reads the old lines through
// ParseNotificationLine into the book, and Record later adds lines in the same form, so they can
// be read back at the next start. Latest returns the newest first, the order NotificationPage
// expects. One mutex guards both the kept notifications and the open file; with no file open the
// book works from memory alone.
constexpr std::size_t kDigestLength = 32;
constexpr std::size_t kTimeLength = 20;  // "YYYY-MM-DDThh:mm:ssZ"

bool IsHexDigit(char c) {
    // The character functions of the C library are undefined for negative values, which a plain
    // char may hold; hence the cast.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

std::string Lowercase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Reads "YYYY-MM-DDThh:mm:ssZ" with every field in its range; nothing otherwise.
std::optional<std::time_t> ParseUtc(std::string_view text) {
    if (text.size() != kTimeLength) return std::nullopt;
    // A 'd' stands for any digit and every other character for itself. Passing this check is what
    // lets `number` below subtract '0' without looking.
    static const char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
    for (std::size_t i = 0; i < kTimeLength; ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, so "2024-03-05" becomes 124, 2 and 5.
    fields.tm_year = number(0, 4) - 1900;
    fields.tm_mon = number(5, 2) - 1;
    fields.tm_mday = number(8, 2);
    fields.tm_hour = number(11, 2);
    fields.tm_min = number(14, 2);
    fields.tm_sec = number(17, 2);
    // timegm rewrites its argument, so the fields as read are copied for the comparison. A second
    // of 60 is carried into the next minute and therefore refused too.
    const std::tm asRead = fields;
    const std::time_t time = timegm(&fields);
    // timegm carries an out-of-range field into the next one (31 February becomes 3 March): refuse those.
    if (fields.tm_year != asRead.tm_year || fields.tm_mon != asRead.tm_mon ||
        fields.tm_mday != asRead.tm_mday || fields.tm_hour != asRead.tm_hour ||
        fields.tm_min != asRead.tm_min || fields.tm_sec != asRead.tm_sec) {
        return std::nullopt;
    }
    return time;
}

// Works character by character, so the ampersands it adds are not escaped again. Single quotes
// pass unchanged: the result suits element text and attributes in double quotes.
std::string EscapedHtml(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

bool IsServerDigest(std::string_view text) {
    // Accepts both letter cases; storing the digest in lowercase is left to the callers.
    return text.size() == kDigestLength && std::all_of(text.begin(), text.end(), IsHexDigit);
}

std::string FormatUtc(std::time_t time) {
    std::tm fields{};
    // Fills a local struct, where gmtime would use a buffer shared between threads.
    gmtime_r(&time, &fields);
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
    return std::string(text, n);
}

std::string NotificationLine(const Notification& notification) {
    return FormatUtc(notification.time) + ' ' + notification.digest;
}

std::optional<Notification> ParseNotificationLine(std::string_view line) {
    // The length has to be exactly 20 + 1 + 32 = 53, which also makes the index and the substr
    // calls below valid. A line still carrying a carriage return has 54 and is refused.
    if (line.size() != kTimeLength + 1 + kDigestLength || line[kTimeLength] != ' ') return std::nullopt;
    const auto time = ParseUtc(line.substr(0, kTimeLength));
    const std::string_view digest = line.substr(kTimeLength + 1);
    if (!time || !IsServerDigest(digest)) return std::nullopt;
    return Notification{*time, Lowercase(digest)};
}

std::string NotificationPage(const std::vector<Notification>& newestFirst,
                             const std::vector<std::string>& webhookEvents) {
    std::string page =
        "<!DOCTYPE html>\n"
        "<html><head><meta charset=\"utf-8\"><title>Round notifications</title></head>\n"
        "<body><h1>Round notifications</h1>\n";
    if (newestFirst.empty()) {
        page += "<p>No round notification yet.</p>\n";
    } else {
        // Digests are hex digits and times are digits and punctuation: nothing here needs escaping.
        page += "<table>\n<tr><th>Time (UTC)</th><th>Server digest</th></tr>\n";
        for (const Notification& n : newestFirst)
            page += "<tr><td>" + FormatUtc(n.time) + "</td><td>" + n.digest + "</td></tr>\n";
        page += "</table>\n";
    }
    if (!webhookEvents.empty()) {
        page += "<h2>Webhook events</h2>\n<ul>\n";
        for (const std::string& e : webhookEvents)
            page += "<li><code>" + EscapedHtml(e) + "</code></li>\n";
        page += "</ul>\n";
    }
    page += "</body></html>\n";
    return page;
}

NotificationBook::~NotificationBook() {
    if (file_ != nullptr) std::fclose(file_);
}

// Returns the number of lines that could not be read as notifications. These stay in the file, and
// what the book already held is kept as well.
std::size_t NotificationBook::OpenFile(const std::filesystem::path& file) {
    std::size_t skipped = 0;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + file.string());
        std::string line;
        while (std::getline(in, line)) {
            if (const auto notification = ParseNotificationLine(line)) {
                // Locked for one line at a time, so other threads can use the book while a long
                // file is read.
                std::lock_guard lock(mutex_);
                Keep(*notification);
            } else {
                ++skipped;
            }
        }
        // getline stops the same way at the end of the file and on a read error; bad() tells the
        // two apart.
        if (in.bad()) throw std::runtime_error("cannot read " + file.string());
    }
    // Creates a missing file and puts each write at its end. The old stream is closed only after
    // this succeeds, so a failure leaves it in use.
    std::FILE* stream = std::fopen(file.c_str(), "a");
    if (stream == nullptr)
        throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) std::fclose(file_);
    file_ = stream;
    return skipped;
}

// False means the line did not reach the file in full; the notification is in memory even then.
// The digest is not checked here and the page prints it unescaped, so it has to have passed
// IsServerDigest first.
bool NotificationBook::Record(std::time_t time, std::string_view digest) {
    Notification notification{time, Lowercase(digest)};
    // Built before the notification is moved into the book, and outside the lock to keep that
    // short.
    const std::string line = NotificationLine(notification) + '\n';
    std::lock_guard lock(mutex_);
    Keep(std::move(notification));
    if (file_ == nullptr) return true;
    return std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fflush(file_) == 0;
}

std::vector<Notification> NotificationBook::Latest() const {
    std::lock_guard lock(mutex_);
    // A copy made under the lock, so the caller can use it while new notifications arrive;
    // reversed because the newest is stored last.
    return {kept_.rbegin(), kept_.rend()};
}

// Expects mutex_ to be held, as both callers do. Beyond kKept entries the oldest is dropped from
// memory only; its line stays in the file.
void NotificationBook::Keep(Notification notification) {
    kept_.push_back(std::move(notification));
    while (kept_.size() > kKept)
        kept_.pop_front();
}

}  // namespace vk::web
