/*
 * Chooses the interface font and turns described pixels into real ones. A Places object takes one
 * scale from its font and applies it to positions and sizes alike, so the arrangement keeps its
 * proportions.
 */
#include "ui/Geometry.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

namespace vk {
namespace {

// Line height of the description's font, "MS Sans Serif" at 11 pixels.
constexpr double kDescribedLineHeight = 13.0;

}  // namespace

QFont InterfaceFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

// The scale never falls below 1: a line height of 16 gives 16 / 13, about 1.23, so 100 pixels
// become 123, while a height of 12 leaves them at 100.
Places::Places(const QFont& font)
    : scale_(std::max(1.0, QFontMetrics(font).height() / kDescribedLineHeight)) {}

int Places::operator()(int pixels) const {
    return static_cast<int>(std::lround(pixels * scale_));
}

QRect Places::Rect(int left, int top, int width, int height) const {
    return {(*this)(left), (*this)(top), (*this)(width), (*this)(height)};
}

QSize Places::Size(int width, int height) const {
    return {(*this)(width), (*this)(height)};
}

void Places::Put(QWidget& widget, int left, int top, int width, int height) const {
    widget.setGeometry(Rect(left, top, width, height));
}

void Places::PutAt(QWidget& widget, int left, int top) const {
    // The size comes from the present content, so text and font must be set before this call.
    widget.adjustSize();
    widget.move((*this)(left), (*this)(top));
}

QFont InterfaceFont(const Places& places, int pixelHeight, bool bold) {
    QFont font = InterfaceFont();
    font.setPixelSize(places(pixelHeight));
    font.setBold(bold);
    return font;
}

}  // namespace vk
