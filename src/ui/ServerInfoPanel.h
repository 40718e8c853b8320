// The server-information panel of the main window: a framed group whose eleven lines show the texts that
// ApplyServerInfo hands out (title line, two columns of four, two large bottom lines).
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <array>

#include "core/ServerInfo.h"
#include "ui/Geometry.h"

namespace vk {

class ServerInfoPanel : public QGroupBox {
  public:
    ServerInfoPanel(const Places& places, QWidget* parent);
    void ShowTexts(const PanelTexts& texts);

  private:
    QLabel* Line(const char* name, Qt::Alignment alignment);

    Places places_;
    QLabel* title_;
    std::array<QLabel*, 4> left_{};
    std::array<QLabel*, 4> right_{};
    QLabel* bottomLeft_;
    QLabel* bottomRight_;
};

}  // namespace vk
