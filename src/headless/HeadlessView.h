// The operator view of the headless front end: an observer of the event stream that writes one line per
// event the operator follows on standard output, flushed at once, in UTF-8: the status line, the
// connection's changes, every warning, every general error report, and every message box (which does not
// wait). An error line that repeats is not written again within a minute: the repeats are counted and
// written once, with their count, when the minute ends. No Qt: the program around it (veltrask-headless)
// brings the event loop and calls Flush every second.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "controller/OperatorView.h"
#include "localisation/LanguageFileDialog.h"

namespace vk {

// The line an event gives ("kind", "text"), or none for an event the headless lines leave out.
struct HeadlessLine {
    std::string kind;
    std::string text;
    bool operator==(const HeadlessLine&) const = default;
};
std::optional<HeadlessLine> HeadlessLineOf(const Event& event);

class HeadlessView : public OperatorView {
  public:
    static constexpr std::int64_t kRepeatWindowMs = 60000;
    // nowMs: a monotonic clock in milliseconds.
    explicit HeadlessView(std::function<std::int64_t()> nowMs, std::FILE* out = stdout)
        : nowMs_(std::move(nowMs)), out_(out) {}
    ~HeadlessView() override { FlushAll(); }
    HeadlessView(const HeadlessView&) = delete;
    HeadlessView& operator=(const HeadlessView&) = delete;

    void OnEvent(const Event& event) override;
    // Writes the count of every error line whose minute has ended.
    void Flush();
    // Writes every count still held (at the end of the run).
    void FlushAll();
    void ShowMessage(const std::string& text) override { Line("message", text); }
    // The report's line was written when its event came.
    void ShowErrorReport(const std::string&) override {}
    void ApplyMainWindowCaptions(const LanguageTable&) override {}
    void ApplySettingsCaptions(const LanguageTable&) override {}
    void NavigateAdvert(const std::string&) override {}
    // A line of the front end's own (where the browser console listens, say).
    void Tell(const std::string& kind, const std::string& text) { Line(kind, text); }

  private:
    void Line(const std::string& kind, const std::string& text);
    void Error(const std::string& text);
    void WriteRepeats(const std::string& text, int repeats);

    // An error line written within the last minute: when, and how often it came again since.
    struct Recent {
        std::int64_t writtenAtMs = 0;
        int repeats = 0;
    };
    std::function<std::int64_t()> nowMs_;
    std::FILE* out_;
    std::map<std::string, Recent> recentErrors_;
};

// No dialog without windows: the current file name stays empty, so a language choice does nothing.
class NoLanguageDialog : public LanguageFileDialog {
  public:
    std::string Run() override { return {}; }
};

}  // namespace vk
