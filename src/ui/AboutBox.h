// The about box (TAboutBox): the tool's icon, name, version, rights notice and the web service's address.
// It exists hidden from start-up; the About menu item shows it and "OK" hides it again.
#pragma once

#include <QDialog>
#include <string>

namespace vk {

class TAboutBox : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutBox(const std::string& serviceSite);

  protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace vk
