// What the operator sees, as the controller hands it out. The view observes the event stream (the status
// line, the server information with its panel, the connection and enforcement events, error reports), after
// every other observer, and is also called for what belongs to a window: modal message boxes, the box of a
// general error report (opened after the report's event has been handed to every observer), the language
// captions of the windows and the advertising pane. A modal box may run other handlers (ticks, socket
// notifications) before it returns.
#pragma once

#include <string>

#include "core/Events.h"
#include "core/ServerInfo.h"

namespace vk {

class LanguageTable;

class OperatorView : public EventObserver {
  public:
    ~OperatorView() override = default;
    void OnEvent(const Event& event) override { (void)event; }
    // A modal message box with one OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // The box of the general error report, with the error's text.
    virtual void ShowErrorReport(const std::string& text) = 0;
    // Menu captions and the panel title of the main window.
    virtual void ApplyMainWindowCaptions(const LanguageTable& table) = 0;
    // Every caption of the settings window.
    virtual void ApplySettingsCaptions(const LanguageTable& table) = 0;
    // Navigates the advertising pane to an address.
    virtual void NavigateAdvert(const std::string& url) = 0;
};

}  // namespace vk
