// Where the journal's lines go: a file that only its owner reads, appended to one whole line at a time and
// renamed aside when it grows past its limit, or a stream (the replay's standard output).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

class JournalOutput {
  public:
    virtual ~JournalOutput() = default;
    // Appends one line (without its line end); on failure returns false and says why in error.
    virtual bool Append(std::string_view line, std::string& error) = 0;
    // The seq of the last record already there, when the output numbers its records (0: none yet); none
    // for an output whose records carry no seq.
    virtual std::optional<std::int64_t> LastSeq() const { return std::nullopt; }
    // Appends the line that lineAfter makes from the seq of the last record already there (0: none), read
    // at the moment of writing: a writer that shares the output with another process numbers its line
    // after the other's.
    virtual bool AppendAfterLast(const std::function<std::string(std::int64_t)>& lineAfter,
                                 std::string& error) {
        return Append(lineAfter(LastSeq().value_or(0)), error);
    }
    // Whether lines can be appended now (a file is created if missing); if not, says why in error.
    virtual bool Ready(std::string&) { return true; }
};

// $XDG_STATE_HOME/Veltrask/journal.jsonl (default ~/.local/state/Veltrask/journal.jsonl).
std::filesystem::path DefaultJournalPath();

// The journal file. It is created with mode 0600 and its folder, when missing, with 0700. Each line and
// its line end go out in one write to a descriptor opened for appending, so a crash never leaves half a
// line behind another; a line cut short by a crash in the middle of a write is skipped by the readers.
// Before a line would take the file past maxBytes, the file is renamed to NAME.1 (NAME.1 to NAME.2 and
// so on up to NAME.5; the oldest is dropped) and a new one begins.
// Several processes may write one journal (the daemon, a ban from the command line): every append holds an
// exclusive lock of the file for its time, reads the last seq under it when the line is numbered, and first
// makes sure the descriptor is still the file at the path (not one another writer renamed aside), opening
// the path again if it is not.
class JournalFile : public JournalOutput {
  public:
    static constexpr std::uintmax_t kDefaultLimit = 16u * 1024u * 1024u;
    static constexpr int kKeptFiles = 5;

    explicit JournalFile(std::filesystem::path path, std::uintmax_t maxBytes = kDefaultLimit);
    ~JournalFile() override;
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    bool Append(std::string_view line, std::string& error) override;
    bool AppendAfterLast(const std::function<std::string(std::int64_t)>& lineAfter,
                         std::string& error) override;
    // Read from the end of the file (or of NAME.1 when the file is new or empty).
    std::optional<std::int64_t> LastSeq() const override;
    bool Ready(std::string& error) override { return Open(error); }
    const std::filesystem::path& Path() const { return path_; }

  private:
    bool Open(std::string& error);
    void CloseFile();
    bool Rotate(std::string& error);
    // Opens the file, takes its lock and checks that the descriptor is the path's file.
    bool OpenLocked(std::string& error);
    bool Write(const std::function<std::string(std::int64_t)>& lineAfter, bool numbered, std::string& error);

    std::filesystem::path path_;
    std::uintmax_t maxBytes_;
    int fd_ = -1;
};

// Lines to a stream, flushed at once.
class StreamJournalOutput : public JournalOutput {
  public:
    explicit StreamJournalOutput(std::FILE* out) : out_(out) {}
    bool Append(std::string_view line, std::string& error) override;

  private:
    std::FILE* out_;
};

}  // namespace vk
