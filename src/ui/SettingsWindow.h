// The settings window (TForm2): every field of the live Settings record, edited in place. A box ticked or
// a text typed counts at once; the save button saves and hides the window, which has no other way out.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "controller/Controller.h"
#include "ui/Geometry.h"

namespace vk {

class TForm2 : public QWidget {
    Q_OBJECT
  public:
    // Created hidden; the fifth tab sheet (gpm_sp) is in front when it is first shown.
    explicit TForm2(Controller& controller);

    // Puts the texts of the settings window's language table on every caption.
    void ApplySettingsLanguage(const LanguageTable& table);
    // Shows the live record in every field and box (after it was filled or changed elsewhere).
    void ShowRecord();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct TextField {
        QLineEdit* edit;
        std::string_view name;
    };
    struct FlagBox {
        QCheckBox* box;
        bool Settings::*flag;
    };
    struct ModePage {
        QWidget* sheet;
        QLabel* heading;
        std::array<QCheckBox*, 10> categories;
    };

    QGroupBox* Group(const char* name, const char* caption, int left, int top, int width, int height);
    QLabel* Label(const char* name, const char* caption, QWidget* parent);
    QLineEdit* Field(int number, std::string_view valueName, QWidget* parent, bool masked = false);
    QCheckBox* Box(int number, bool Settings::*flag, const std::string& caption, QWidget* parent);
    void BuildRemoteGroup();
    void BuildServerGroup();
    void BuildModeGroup();
    void BuildPages();
    void BuildMessageGroup();
    void FieldEdited(const TextField& field, const QString& text);
    // One member edited in the window: in force at once, through the settings command.
    void Edit(std::string_view name, MemberValue value);
    void Save();

    Controller& controller_;
    const Settings& settings_;
    Places places_;
    std::vector<TextField> fields_;
    std::vector<FlagBox> boxes_;

    QGroupBox* remoteGroup_ = nullptr;
    QGroupBox* serverGroup_ = nullptr;
    QGroupBox* messageGroup_ = nullptr;
    QGroupBox* modeGroup_ = nullptr;
    QLabel* remotePortLabel_ = nullptr;
    QLabel* remotePasswordLabel_ = nullptr;
    QCheckBox* activateBox_ = nullptr;
    QLabel* serverLabel_ = nullptr;
    QLabel* portLabel_ = nullptr;
    QLabel* rconLabel_ = nullptr;
    QTabWidget* pages_ = nullptr;
    std::array<ModePage, 5> modePages_{};
    std::array<QCheckBox*, 5> modeBoxes_{};
    QLabel* annonceLabel_ = nullptr;
    QCheckBox* autokickBox_ = nullptr;
    QCheckBox* autoBox_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

}  // namespace vk
