// The windowed front end: the controller with the three windows, the modal boxes and the language dialog,
// and the operator view through which the controller reaches them.
#pragma once

#include <functional>

#include "assembly/ToolAssembly.h"
#include "controller/Controller.h"
#include "ui/AboutBox.h"
#include "ui/LanguageDialog.h"
#include "ui/MainWindow.h"
#include "ui/ModalBoxes.h"
#include "ui/ReportQueue.h"
#include "ui/SettingsWindow.h"

namespace vk {

class GuiFrontEnd : public OperatorView {
  public:
    // The platform's ports of the tool, given the front end's own view and language dialog.
    using PortsFor = std::function<ToolPorts(OperatorView& view, LanguageFileDialog& dialog)>;
    // Builds the tool and the windows, all hidden. The tool's controller is handed this object as its view
    // and reaches the windows only from Start on.
    GuiFrontEnd(const ToolDescription& description, const PortsFor& ports, bool useTray);

    // Start-up: the controller's start-up loads the language into both windows, requests the advertising
    // page, loads the settings and, with `auto`, connects. The main window becomes visible once its
    // language has been applied and its advertising page requested (or once the failure of its language
    // has been reported), before the settings are loaded. The settings window stays hidden.
    void Start();

    Tool& Assembled() { return tool_; }
    Controller& Core() { return tool_.Core(); }
    TForm1& MainWindow() { return form1_; }
    TForm2& SettingsWindow() { return form2_; }
    TAboutBox& AboutBox() { return about_; }
    ModalBoxes& Boxes() { return boxes_; }
    ReportQueue& Reports() { return reports_; }
    LanguageDialog& Dialog() { return dialog_; }

    // The operator view: the status line and the panel show the live state as the event stream moves it;
    // a settings change made elsewhere (a remote save, a reload) shows at once in the settings window.
    void OnEvent(const Event& event) override;
    void ShowMessage(const std::string& text) override { boxes_.Message(text); }
    // The general error report waits for the event loop and for any error box already open.
    void ShowErrorReport(const std::string& text) override;
    void ApplyMainWindowCaptions(const LanguageTable& table) override {
        form1_.ApplyMainWindowLanguage(table);
    }
    void ApplySettingsCaptions(const LanguageTable& table) override { form2_.ApplySettingsLanguage(table); }
    void NavigateAdvert(const std::string& url) override;

  private:
    // Makes the main window visible the first time during start-up.
    void ShowMainWindowAtStartUp();

    ModalBoxes boxes_;
    ReportQueue reports_{boxes_};
    bool startingUp_ = false;
    LanguageDialog dialog_;
    Tool tool_;
    TForm2 form2_;
    TAboutBox about_;
    TForm1 form1_;
};

}  // namespace vk
