// The round notifications that veltrask-web takes on "/stats.php": each one is the time it arrived and the
// digest of the game server that sent it. The latest ones are kept in memory for the notifications page,
// and every one is appended to a file, one line each, so that they outlast a restart.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::web {

struct Notification {
    std::time_t time = 0;  // seconds since the epoch, UTC
    std::string digest;    // 32 lowercase hex digits
    bool operator==(const Notification&) const = default;
};

// True for what the tool sends as "svr": the MD5 digest of the server name, 32 hex digits of either case.
bool IsServerDigest(std::string_view text);

// "YYYY-MM-DDThh:mm:ssZ".
std::string FormatUtc(std::time_t time);

// The line of a notification in the file, without its line break: "YYYY-MM-DDThh:mm:ssZ DIGEST".
std::string NotificationLine(const Notification& notification);
// Reads one such line back; nothing for a line of another shape.
std::optional<Notification> ParseNotificationLine(std::string_view line);

// The notifications page: the given notifications (newest first), each with its time and digest, then the
// webhook's events (newest first) when there are any.
std::string NotificationPage(const std::vector<Notification>& newestFirst,
                             const std::vector<std::string>& webhookEvents = {});

// Safe to call from the server's worker threads.
class NotificationBook {
  public:
    // The number of notifications the page lists and memory keeps.
    static constexpr std::size_t kKept = 50;

    NotificationBook() = default;
    ~NotificationBook();
    NotificationBook(const NotificationBook&) = delete;
    NotificationBook& operator=(const NotificationBook&) = delete;

    // Takes the latest notifications from the file (lines of another shape are skipped and counted), then
    // opens it for appending, creating it when it is not there. Throws std::runtime_error naming the file
    // when it cannot be read or opened.
    std::size_t OpenFile(const std::filesystem::path& file);

    // Keeps a notification; the digest is kept in lowercase. With a file, the line is written and flushed
    // before this returns; false when that write failed (the notification is kept in memory all the same).
    bool Record(std::time_t time, std::string_view digest);

    // The kept notifications, newest first.
    std::vector<Notification> Latest() const;

  private:
    void Keep(Notification notification);

    mutable std::mutex mutex_;
    std::deque<Notification> kept_;  // oldest first
    std::FILE* file_ = nullptr;
};

}  // namespace vk::web
