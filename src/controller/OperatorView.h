// What the operator sees, as the controller hands it out: the status line, modal message boxes, the general
// error report, the server-information panel, the language captions of the windows and the advertising
// pane. A modal box may run other handlers (ticks, socket notifications) before it returns.
#pragma once

#include <string>

#include "rcon/ServerInfo.h"

namespace vk {

class LanguageTable;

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
    // One line of the journal of an unattended tool: what happened to the connection, who was warned.
    virtual void Journal(const std::string& kind, const std::string& text) {
        (void)kind;
        (void)text;
    }
    // The live settings were changed from elsewhere (a remote save): an open settings window shows them.
    virtual void SettingsChanged() {}
};

}  // namespace vk
