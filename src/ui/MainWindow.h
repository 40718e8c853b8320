// The main window (TForm1): menu bar, server-information panel, Connection and Disconnect buttons, the
// advertising pane and the status line, with the tray icon that stands for the minimised tool.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWebEngineView>
#include <array>
#include <string>
#include <vector>

#include "controller/Controller.h"
#include "controller/OperatorView.h"
#include "ui/EnforcementOptionsDialog.h"
#include "ui/Geometry.h"
#include "ui/JournalWindow.h"
#include "ui/ServerInfoPanel.h"

namespace vk {

class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    // The buttons and menu items run the controller's operations; Configure and About show the two other
    // windows. With useTray, a tray icon stands for the tool and minimising hides the window; without
    // (a desktop with no tray) the window keeps its taskbar entry and minimises normally.
    TForm1(Controller& controller, QWidget& settingsWindow, QWidget& aboutBox, bool useTray);

    void ShowStatus(const std::string& text);
    void ShowPanel(const PanelTexts& texts);
    // Menu captions and the panel title from the main window's language table.
    void ApplyMainWindowLanguage(const LanguageTable& table);
    // The journal window of Options › Journal: its captions follow the language, and it goes to the tray and
    // comes back with the main window.
    void SetJournalWindow(JournalWindow& window);
    // A fresh navigation of the advertising pane to the address.
    void NavigateAdvert(const std::string& url);

    QWebEngineView& AdvertPane() { return *advertPane_; }
    // The tray icon, or null without a tray.
    QSystemTrayIcon* TrayIcon() { return tray_; }
    // Brings the tool back from the tray: restored, shown and in front, with the settings window and the
    // about box where they were shown when it was minimised.
    void Restore();

  signals:
    // The main window was closed (Quit, the close box or the system menu): the tool ends.
    void Closed();
    // Options › Journal was chosen.
    void JournalRequested();

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildMenus(QWidget& settingsWindow, QWidget& aboutBox);
    void BuildClientArea();
    void RunOperation(void (Controller::*operation)());
    // Minimised with a tray: this window and the other visible windows leave the screen.
    void HideToTray();

    Controller& controller_;
    Places places_;
    QMenu* fichier_ = nullptr;
    QMenu* option_ = nullptr;
    QMenu* aide_ = nullptr;
    QAction* quitter_ = nullptr;
    QAction* configurer_ = nullptr;
    QAction* language_ = nullptr;
    QAction* enforcement_ = nullptr;
    EnforcementOptionsDialog* enforcementDialog_ = nullptr;
    QAction* journal_ = nullptr;
    JournalWindow* journalWindow_ = nullptr;
    QAction* propos_ = nullptr;
    ServerInfoPanel* panel_ = nullptr;
    QWebEngineView* advertPane_ = nullptr;
    QLabel* status_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    // The settings window and the about box: minimised to the tray, the tool hides them with the main
    // window and shows again those that were visible.
    std::array<QWidget*, 3> companions_{};
    std::vector<QWidget*> hiddenWithMe_;
};

}  // namespace vk
