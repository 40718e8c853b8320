/*
 * Builds the about box once, with fixed texts and the given service address, at places scaled to
 * the interface font. Its elements are children of the dialog or of its sunken panel, so Qt
 * deletes them together with it. Every showing centres the box again before it appears.
 */
#include "ui/AboutBox.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "ui/DisplayText.h"
#include "ui/Geometry.h"
#include "ui/ToolIcon.h"

namespace vk {

TAboutBox::TAboutBox(const std::string& serviceSite) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("A propos"));
    setFont(InterfaceFont());
    const Places places(InterfaceFont());
    setFixedSize(places.Size(298, 213));

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    places.Put(*panel, 8, 8, 281, 161);

    auto* picture = new QLabel(panel);
    picture->setObjectName(QStringLiteral("ProgramIcon"));
    picture->setPixmap(ToolPixmap(places(57)));
    picture->setAlignment(Qt::AlignCenter);
    places.Put(*picture, 8, 8, 65, 57);

    const auto line = [&](const char* name, const QString& text, int left, int top) {
        auto* label = new QLabel(text, panel);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        places.PutAt(*label, left, top);
        return label;
    };
    line("ProductName", QStringLiteral("Veltrask BF2142  auto-kick & stats"), 88, 16);
    line("Version", QStringLiteral("Version : 1.3"), 88, 40);
    line("Copyright", QStringLiteral("Copyright © Veltrask. All rights reserved."), 64, 80);
    QLabel* site = line("Comments", Shown(serviceSite), 72, 120);
    site->setWordWrap(true);
    // The helper has sized this label to its content. With wrapping on, it needs a fixed width to
    // break lines at, so this call replaces that size with 129 by 36 described pixels at the same
    // corner.
    places.Put(*site, 72, 120, 129, 36);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    places.Put(*ok, 111, 180, 75, 25);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event) {
    // Centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // move() places the window's frame, not its contents, so the centring must use the frame's
        // rectangle too; availableGeometry leaves out the space taken by taskbars.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

}  // namespace vk
