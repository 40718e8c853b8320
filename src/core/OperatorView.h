// What the operator sees, as the controller hands it out: the status line, modal message boxes, the general
// error report, the server-information panel and the language captions of the windows. A modal box may run
// other handlers (ticks, socket notifications) before it returns.
#pragma once

#include <array>
#include <string>

namespace vk {

class LanguageTable;

// The eleven display lines of the server-information panel.
struct PanelTexts {
    std::string title;
    std::array<std::string, 4> left;
    std::array<std::string, 4> right;
    std::string bottomLeft;
    std::string bottomRight;
    bool operator==(const PanelTexts&) const = default;
};

class OperatorView {
  public:
    virtual ~OperatorView() = default;
    virtual void ShowStatus(const std::string& text) = 0;
    // A modal message box with one OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // The general error report: a modal box with the error's text.
    virtual void ShowErrorReport(const std::string& text) = 0;
    virtual void ShowPanel(const PanelTexts& panel) = 0;
    // Menu captions and the panel title of the main window.
    virtual void ApplyMainWindowCaptions(const LanguageTable& table) = 0;
    // Every caption of the settings window.
    virtual void ApplySettingsCaptions(const LanguageTable& table) = 0;
    // Navigates the advertising pane to an address.
    virtual void NavigateAdvert(const std::string& url) = 0;
};

// The platform's file-open dialog for language files. It keeps its current file name between uses: a
// cancel leaves the previous name in place.
class LanguageFileDialog {
  public:
    virtual ~LanguageFileDialog() = default;
    // Shows the dialog and returns its current file name afterwards (empty before any choice).
    virtual std::string Run() = 0;
};

}  // namespace vk
