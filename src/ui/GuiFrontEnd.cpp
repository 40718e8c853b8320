#include "ui/GuiFrontEnd.h"

namespace vk {

GuiFrontEnd::GuiFrontEnd(ServicePorts ports, const Deployment& deployment, ControllerOptions options,
                         bool useTray)
    : controller_({ports, *this, dialog_}, deployment, options),
      form2_(controller_),
      about_(deployment.serviceSite),
      form1_(controller_, form2_, about_, useTray) {
    dialog_.SetFolder(options.languageFolder);
}

void GuiFrontEnd::Start() {
    startingUp_ = true;
    controller_.StartUp();
    ShowMainWindowAtStartUp();
    form2_.ShowRecord();
}

void GuiFrontEnd::ShowMainWindowAtStartUp() {
    if (!startingUp_) return;
    startingUp_ = false;
    form1_.show();
}

void GuiFrontEnd::NavigateAdvert(const std::string& url) {
    form1_.NavigateAdvert(url);
    // At start-up the first page is requested right after the main window's language was applied.
    ShowMainWindowAtStartUp();
}

void GuiFrontEnd::ShowErrorReport(const std::string& text) {
    // During start-up only the main window's language can fail before the window is shown: it becomes
    // visible all the same, and start-up goes on.
    ShowMainWindowAtStartUp();
    reports_.Report(text);
}

}  // namespace vk
