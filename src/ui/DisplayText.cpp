/*
 * Converts between Windows-1252 bytes and Qt's Unicode strings, with UTF-8 as the step between
 * them.
 */
#include "ui/DisplayText.h"

#include "core/Cp1252.h"

namespace vk {

QString Shown(const std::string& text) {
    QString shown = QString::fromStdString(Cp1252ToUtf8(text));
    // A lone CR or LF stays as it is.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

QString FieldText(const std::string& text) {
    return QString::fromStdString(Cp1252ToUtf8(text));
}

std::string Typed(const QString& text) {
    return Utf8ToCp1252(text.toStdString());
}

}  // namespace vk
