// The operator view of the headless front end: every status change, message box and general error report
// becomes one line on standard output, flushed at once, in UTF-8. A message box does not wait.
#pragma once

#include <cstdio>

#include "controller/OperatorView.h"
#include "localisation/LanguageFileDialog.h"

namespace vk {

class HeadlessView : public OperatorView {
  public:
    explicit HeadlessView(std::FILE* out = stdout) : out_(out) {}
    void ShowStatus(const std::string& text) override { Line("status", text); }
    void ShowMessage(const std::string& text) override { Line("message", text); }
    void ShowErrorReport(const std::string& text) override { Line("error", text); }
    void ShowPanel(const PanelTexts&) override {}
    void ApplyMainWindowCaptions(const LanguageTable&) override {}
    void ApplySettingsCaptions(const LanguageTable&) override {}
    void NavigateAdvert(const std::string&) override {}
    void Journal(const std::string& kind, const std::string& text) override { Line(kind.c_str(), text); }

  private:
    void Line(const char* kind, const std::string& text);
    std::FILE* out_;
};

// No dialog without windows: the current file name stays empty, so a language choice does nothing.
class NoLanguageDialog : public LanguageFileDialog {
  public:
    std::string Run() override { return {}; }
};

}  // namespace vk
