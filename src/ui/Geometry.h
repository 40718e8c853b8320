// The interface font of the windows and the places of their elements. Places are given in the pixels of
// the window description (an 11-pixel sans-serif font) and are scaled by how much taller the platform's
// font turns out, so the arrangement holds with any font.
#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>

namespace vk {

// "MS Sans Serif", 11 pixels high, or the closest sans-serif font the platform has.
QFont InterfaceFont();

class Places {
  public:
    explicit Places(const QFont& font);
    double Scale() const { return scale_; }
    int operator()(int pixels) const;
    QRect Rect(int left, int top, int width, int height) const;
    QSize Size(int width, int height) const;
    // Puts a widget at a place of its parent.
    void Put(QWidget& widget, int left, int top, int width, int height) const;
    // Puts a widget at a top-left corner, sized to its content.
    void PutAt(QWidget& widget, int left, int top) const;

  private:
    double scale_;
};

// A font of the interface family at a pixel height of the description, optionally bold.
QFont InterfaceFont(const Places& places, int pixelHeight, bool bold);

}  // namespace vk
