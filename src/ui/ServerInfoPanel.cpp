/*
 * Creates the panel's labels once and then refills those same labels each time ShowTexts is
 * called. The constructor gets every label from Line and hands its position to Places, while
 * ShowTexts passes each text through Shown on its way to the screen. The panel keeps its own copy
 * of the Places object, because ShowTexts has to position labels again long after construction.
 */
#include "ui/ServerInfoPanel.h"

#include "ui/DisplayText.h"

namespace vk {
namespace {

// Tops of the four lines of each column.
constexpr std::array<int, 4> kLineTops{48, 72, 96, 120};
constexpr int kLeftColumn = 16;

}  // namespace

ServerInfoPanel::ServerInfoPanel(const Places& places, QWidget* parent)
    : QGroupBox(QStringLiteral("GroupBox3"), parent), places_(places) {
    setObjectName(QStringLiteral("ServerInfoPanel"));
    const QFont large = InterfaceFont(places, 19, true);

    title_ = Line("TitleLine", Qt::AlignCenter);
    title_->setFont(large);
    places.Put(*title_, 8, 16, 569, 33);

    const std::array<const char*, 4> leftNames{"LeftLine1", "LeftLine2", "LeftLine3", "LeftLine4"};
    const std::array<const char*, 4> rightNames{"RightLine1", "RightLine2", "RightLine3", "RightLine4"};
    for (std::size_t i = 0; i < 4; ++i) {
        left_[i] = Line(leftNames[i], Qt::AlignLeft | Qt::AlignVCenter);
        places.PutAt(*left_[i], kLeftColumn, kLineTops[i]);
        right_[i] = Line(rightNames[i], Qt::AlignRight | Qt::AlignVCenter);
    }
    // Both widths end at the same right edge, 344 + 209 = 553 and 352 + 201 = 553, so the
    // right-aligned texts line up.
    places.Put(*right_[0], 344, 48, 209, 13);
    places.Put(*right_[1], 344, 72, 209, 13);
    places.Put(*right_[2], 352, 96, 201, 13);
    places.Put(*right_[3], 352, 120, 201, 13);

    bottomLeft_ = Line("BottomLeftLine", Qt::AlignCenter);
    bottomLeft_->setFont(large);
    places.Put(*bottomLeft_, 8, 152, 249, 33);
    bottomRight_ = Line("BottomRightLine", Qt::AlignCenter);
    bottomRight_->setFont(large);
    places.Put(*bottomRight_, 320, 152, 249, 33);
}

QLabel* ServerInfoPanel::Line(const char* name, Qt::Alignment alignment) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    // The texts come from the game server: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment);
    return label;
}

void ServerInfoPanel::ShowTexts(const PanelTexts& texts) {
    title_->setText(Shown(texts.title));
    for (std::size_t i = 0; i < 4; ++i) {
        left_[i]->setText(Shown(texts.left[i]));
        // PutAt gets a position but no size, so a left line is placed again after its text has
        // changed. The other lines keep the rectangles the constructor gave them.
        places_.PutAt(*left_[i], kLeftColumn, kLineTops[i]);
        right_[i]->setText(Shown(texts.right[i]));
    }
    bottomLeft_->setText(Shown(texts.bottomLeft));
    bottomRight_->setText(Shown(texts.bottomRight));
}

}  // namespace vk
