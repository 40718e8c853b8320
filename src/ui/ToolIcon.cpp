#include "ui/ToolIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace vk {

QPixmap ToolPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    // A shield in steel blue with an amber rim: the vehicle policy the tool keeps.
    QPainterPath shield;
    shield.moveTo(32, 3);
    shield.lineTo(58, 12);
    shield.cubicTo(58, 38, 46, 53, 32, 61);
    shield.cubicTo(18, 53, 6, 38, 6, 12);
    shield.closeSubpath();
    p.setPen(QPen(QColor(0xE0, 0xA0, 0x20), 3));
    p.setBrush(QColor(0x1E, 0x3A, 0x5F));
    p.drawPath(shield);

    // A white "V" across it.
    QPen letter(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(letter);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{{19, 18}, {32, 44}, {45, 18}});
    return pixmap;
}

QIcon ToolIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128})
        icon.addPixmap(ToolPixmap(size));
    return icon;
}

}  // namespace vk
