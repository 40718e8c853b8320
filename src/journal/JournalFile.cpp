#include "journal/JournalFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "journal/JournalRecord.h"

namespace vk {
namespace {

// The cause is taken from errno, so callers build this text right after the failed call and before
// CloseFile, whose close could overwrite errno.
std::string Reason(const std::filesystem::path& path, const char* what) {
    return "The journal " + path.string() + " cannot be " + what + ": " + std::strerror(errno);
}

std::filesystem::path Numbered(const std::filesystem::path& path, int n) {
    return path.string() + "." + std::to_string(n);
}

}  // namespace

std::filesystem::path DefaultJournalPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    // An empty variable counts as unset. Without HOME as well, the path becomes relative to the
    // working directory.
    if (state && *state) {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home ? home : ".") / ".local" / "state";
    }
    return base / "Veltrask" / "journal.jsonl";
}

JournalFile::JournalFile(std::filesystem::path path, std::uintmax_t maxBytes)
    : path_(std::move(path)), maxBytes_(maxBytes) {}

JournalFile::~JournalFile() {
    CloseFile();
}

void JournalFile::CloseFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool JournalFile::Open(std::string& error) {
    if (fd_ >= 0) return true;
    const std::filesystem::path folder = path_.parent_path();
    if (!folder.empty()) {
        // Only the missing folders are made, each readable by its owner alone; existing ones stay as they
        // are.
        std::filesystem::path made;
        for (const auto& part : folder) {
            made /= part;
            // For an absolute path the first part is the root itself, so EEXIST is the normal
            // answer for the upper folders. A plain file in the way also gives EEXIST and shows up
            // as a failure of the open below.
            if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
                error = Reason(made, "created");
                return false;
            }
        }
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error = Reason(path_, "opened");
        return false;
    }
    return true;
}

// Called with the file's lock held, so no other writer appends between the renames; the lock goes with
// the old descriptor, and the next attempt opens and locks the new file.
bool JournalFile::Rotate(std::string& error) {
    std::error_code ignored;
    std::filesystem::remove(Numbered(path_, kKeptFiles), ignored);
    for (int n = kKeptFiles - 1; n >= 1; --n) {
        if (std::filesystem::exists(Numbered(path_, n), ignored))
            std::filesystem::rename(Numbered(path_, n), Numbered(path_, n + 1), ignored);
    }
    const bool renamed = ::rename(path_.c_str(), Numbered(path_, 1).c_str()) == 0;
    if (!renamed) error = Reason(path_, "renamed");
    CloseFile();
    return renamed;
}

bool JournalFile::OpenLocked(std::string& error) {
    // Another writer may rename the file aside at any moment up to the lock: a few tries, each on the
    // file then at the path.
    constexpr int kTries = 8;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (!Open(error)) return false;
        int locked;
        do {
            locked = ::flock(fd_, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            error = Reason(path_, "locked");
            CloseFile();
            return false;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd_, &held) != 0) {
            error = Reason(path_, "read");
            CloseFile();
            return false;
        }
        if (::stat(path_.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return true;
        // Renamed aside (or removed) by another writer: closing gives up the lock, and the path is opened
        // again.
        CloseFile();
    }
    errno = EAGAIN;
    error = Reason(path_, "opened");
    return false;
}

bool JournalFile::Write(const std::function<std::string(std::int64_t)>& lineAfter, bool numbered,
                        std::string& error) {
    // At most two rounds: the second begins on the new file a rotation has made empty.
    for (int round = 0; round < 2; ++round) {
        if (!OpenLocked(error)) return false;
        std::string whole = lineAfter(numbered ? LastSeq().value_or(0) : 0);
        whole += '\n';
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            error = Reason(path_, "read");
            CloseFile();
            return false;
        }
        const auto size = static_cast<std::uintmax_t>(st.st_size);
        if (size > 0 && size + whole.size() > maxBytes_ && round == 0) {
            if (!Rotate(error)) return false;
            continue;
        }
        const ssize_t n = ::write(fd_, whole.data(), whole.size());
        if (n != static_cast<ssize_t>(whole.size())) {
            if (n >= 0) errno = ENOSPC;
            error = Reason(path_, "written");
            // A descriptor whose write failed is given up: the next line opens the file again.
            CloseFile();
            return false;
        }
        ::flock(fd_, LOCK_UN);
        return true;
    }
    return false;
}

bool JournalFile::Append(std::string_view line, std::string& error) {
    return Write([line](std::int64_t) { return std::string(line); }, false, error);
}

bool JournalFile::AppendAfterLast(const std::function<std::string(std::int64_t)>& lineAfter,
                                  std::string& error) {
    return Write(lineAfter, true, error);
}

std::optional<std::int64_t> JournalFile::LastSeq() const {
    // The last whole line is within the file's last 64 KiB: no record is that long.
    constexpr std::uintmax_t kTail = 64 * 1024;
    for (int n = 0; n <= 1; ++n) {
        const std::filesystem::path file = n == 0 ? path_ : Numbered(path_, 1);
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        if (!in) continue;
        const auto size = static_cast<std::uintmax_t>(in.tellg());
        if (size == 0) continue;
        const std::uintmax_t from = size > kTail ? size - kTail : 0;
        in.seekg(static_cast<std::streamoff>(from));
        std::string tail(static_cast<std::size_t>(size - from), '\0');
        in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
        tail.resize(static_cast<std::size_t>(in.gcount()));
        std::size_t end = tail.rfind('\n');
        // Walks back from line end to line end until a line parses. For "aa\nbb\ncc", end is 5 and
        // start is 2, so "bb" is tried first and the unfinished "cc" is never looked at.
        while (end != std::string::npos && end > 0) {
            const std::size_t start = tail.rfind('\n', end - 1);
            const std::size_t begin = start == std::string::npos ? 0 : start + 1;
            if (begin == 0 && from > 0) break;  // the line may begin before the tail
            if (const auto record = ParseJournalLine(std::string_view(tail).substr(begin, end - begin)))
                return record->seq.value_or(0);
            if (start == std::string::npos) break;
            end = start;
        }
    }
    return 0;
}

bool StreamJournalOutput::Append(std::string_view line, std::string& error) {
    // The flush is part of the result, so an error that appears only when the buffer is written
    // out is reported for this line.
    const bool ok = std::fwrite(line.data(), 1, line.size(), out_) == line.size() &&
                    std::fputc('\n', out_) != EOF && std::fflush(out_) == 0;
    if (!ok) error = "The journal cannot be written to its stream";
    return ok;
}

}  // namespace vk
