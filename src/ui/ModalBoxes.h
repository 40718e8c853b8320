// The tool's two modal boxes: the message box with one OK button and the general error report. Both are
// real QMessageBox dialogs titled with the application title, run in a nested event loop so that ticks and
// socket notifications go on while they are open.
#pragma once

#include <QMessageBox>
#include <functional>
#include <string>

namespace vk {

class ModalBoxes {
  public:
    // Runs once for every box, inside its nested event loop right after it has opened; it may read the box
    // and close it (tests answer boxes this way, without a person).
    using OpenHook = std::function<void(QMessageBox&)>;
    explicit ModalBoxes(OpenHook onOpen = {}) : onOpen_(std::move(onOpen)) {}

    void SetOpenHook(OpenHook onOpen) { onOpen_ = std::move(onOpen); }

    // A Windows-1252 text in a box with one OK button; returns when the box is closed.
    void Message(const std::string& text);
    // The general error report: the error's text in the same kind of box, marked as an error.
    void ErrorReport(const std::string& text);

  private:
    void Run(QMessageBox::Icon icon, const std::string& text);
    OpenHook onOpen_;
};

// The application title that every box of the tool carries.
inline constexpr const char* kApplicationTitle = "BF2142 Veltrask";

}  // namespace vk
