// The operator view of the headless front end: an observer of the event stream that writes one line per
// event the operator follows on standard output, flushed at once, in UTF-8: the status line, the
// connection's changes, every warning, every general error report, and every message box (which does not
// wait). An error line that repeats is not written again within a minute: the repeats are counted and
// written once, with their count, when the minute ends. No Qt: the program around it (veltrask-headless)
// brings the event loop and the flush timer, which runs only while a repeat waits for its minute to end and
// then wakes once, when the earliest of those minutes ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "controller/OperatorView.h"
#include "core/TaskTable.h"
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
    // flushTimer is the view's own timer (its task 0), and its clock the one the minutes are measured on.
    explicit HeadlessView(TimerPort& flushTimer, std::FILE* out = stdout);
    ~HeadlessView() override;
    HeadlessView(const HeadlessView&) = delete;
    HeadlessView& operator=(const HeadlessView&) = delete;

    void OnEvent(const Event& event) override;
    // Writes the count of every error line whose minute has ended.
    void Flush();
    // True while a repeat waits to be written: only then does the flush timer run.
    bool RepeatsWaiting() const { return flushDueMs_.has_value(); }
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
    // Arms the flush timer for the end of the earliest minute that holds a repeat, or stops it.
    void ArmFlush();

    // An error line written within the last minute: when, and how often it came again since.
    struct Recent {
        std::int64_t writtenAtMs = 0;
        int repeats = 0;
    };
    TimerPort& flushTimer_;
    std::FILE* out_;
    std::map<std::string, Recent> recentErrors_;
    // When the flush timer is armed for.
    std::optional<std::int64_t> flushDueMs_;
};

// No dialog without windows: the current file name stays empty, so a language choice does nothing.
class NoLanguageDialog : public LanguageFileDialog {
  public:
    std::string Run() override { return {}; }
};

}  // namespace vk
