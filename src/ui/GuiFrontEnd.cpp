#include "ui/GuiFrontEnd.h"

namespace vk {

GuiFrontEnd::GuiFrontEnd(const ToolDescription& description, const PortsFor& ports, bool useTray)
    : tool_(description, ports(*this, dialog_)),
      form2_(tool_.Core()),
      about_(tool_.Core().ServiceSite()),
      form1_(tool_.Core(), form2_, about_, useTray) {
    dialog_.SetFolder(description.controller.languageFolder);
}

void GuiFrontEnd::OnEvent(const Event& event) {
    const LiveState& live = tool_.Live();
    if (std::holds_alternative<ev::StatusChanged>(event)) form1_.ShowStatus(live.Status());
    // A notice is said in the status line; the next status change replaces it.
    if (const auto* notice = std::get_if<ev::NoticeGiven>(&event)) form1_.ShowStatus(notice->text);
    if (std::holds_alternative<ev::ServerInfoApplied>(event) && live.Server())
        form1_.ShowPanel(live.Server()->panel);
    if (const auto* changed = std::get_if<ev::SettingsChanged>(&event); changed && changed->by != "window")
        form2_.ShowRecord();
}

void GuiFrontEnd::Start() {
    startingUp_ = true;
    tool_.Start();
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
