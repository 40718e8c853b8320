// The window boundary of the tool's texts: the system's texts are Windows-1252 bytes, the widgets hold
// Unicode. Every text shown or typed in a window passes through these two conversions, and only these.
#pragma once

#include <QString>
#include <string>

namespace vk {

// A Windows-1252 text as a widget shows it; a CR LF inside it becomes one line break.
QString Shown(const std::string& text);
// A Windows-1252 text as an edit field holds it, character for character.
QString FieldText(const std::string& text);
// A widget's text as the system holds it; characters that Windows-1252 cannot hold become "?".
std::string Typed(const QString& text);

}  // namespace vk
