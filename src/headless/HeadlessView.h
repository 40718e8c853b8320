// The operator view of the headless front end: an observer of the event stream that writes one line per
// event the operator follows on standard output, flushed at once, in UTF-8: the status line, the
// connection's changes, every warning, every general error report, and every message box (which does not
// wait). No Qt: the program around it (veltrask-headless) brings the event loop.
#pragma once

#include <cstdio>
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
    explicit HeadlessView(std::FILE* out = stdout) : out_(out) {}
    void OnEvent(const Event& event) override;
    void ShowMessage(const std::string& text) override { Line("message", text); }
    // The report's line was written when its event came.
    void ShowErrorReport(const std::string&) override {}
    void ShowPanel(const PanelTexts&) override {}
    void ApplyMainWindowCaptions(const LanguageTable&) override {}
    void ApplySettingsCaptions(const LanguageTable&) override {}
    void NavigateAdvert(const std::string&) override {}

  private:
    void Line(const std::string& kind, const std::string& text);
    std::FILE* out_;
};

// No dialog without windows: the current file name stays empty, so a language choice does nothing.
class NoLanguageDialog : public LanguageFileDialog {
  public:
    std::string Run() override { return {}; }
};

}  // namespace vk
