// The tool's icon, drawn in code: the application and tray icon and the picture of the about box.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace vk {

// The icon drawn at a square size in pixels.
QPixmap ToolPixmap(int size);
// The icon at the sizes the desktop asks for.
QIcon ToolIcon();

}  // namespace vk
