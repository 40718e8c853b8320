#include "ui/ModalBoxes.h"

#include <QTimer>

#include "ui/DisplayText.h"

namespace vk {

void ModalBoxes::Message(const std::string& text) {
    Run(QMessageBox::NoIcon, text);
}

void ModalBoxes::ErrorReport(const std::string& text) {
    Run(QMessageBox::Critical, text);
}

void ModalBoxes::Run(QMessageBox::Icon icon, const std::string& text) {
    QMessageBox box(icon, QString::fromUtf8(kApplicationTitle), Shown(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    if (onOpen_) {
        // The hook runs from the box's own event loop, once the box is open.
        QTimer::singleShot(0, &box, [this, &box] { onOpen_(box); });
    }
    box.exec();
}

}  // namespace vk
