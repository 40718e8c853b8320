/*
 * Builds the main window and its optional tray icon, and turns menu choices and button clicks into
 * controller calls or window openings. The constructor runs both builders before it freezes the
 * window's size, and the menu captions set there stand until ApplyMainWindowLanguage replaces
 * them. Minimising with a tray goes from changeEvent to HideToTray, which notes in hiddenWithMe_
 * the companion windows it hides; Restore shows those again and empties the list. Closing ends in
 * closeEvent, which emits Closed.
 */
#include "ui/MainWindow.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QMenuBar>
#include <QStatusBar>

#include "localisation/Language.h"
#include "platform/QtWebClient.h"
#include "ui/DisplayText.h"
#include "ui/ToolIcon.h"

namespace vk {

// The controller and both windows are held by reference or plain pointer, so they have to outlive
// their use here. The third place in companions_ stays null until SetJournalWindow fills it, which
// is why HideToTray tests for null.
TForm1::TForm1(Controller& controller, QWidget& settingsWindow, QWidget& aboutBox, bool useTray)
    : controller_(controller), places_(InterfaceFont()), companions_{&settingsWindow, &aboutBox, nullptr} {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Veltrask BF2142"));
    setWindowIcon(ToolIcon());
    setFont(InterfaceFont());
    // Fixed border with the system menu and a minimise box; no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    BuildMenus(settingsWindow, aboutBox);
    BuildClientArea();
    // The client widget has a fixed size, so the window can be sized from it plus the menu bar and
    // status bar. Both builders therefore have to run first; the result is then frozen as the
    // fixed size.
    adjustSize();
    setFixedSize(size());
    move(233, 188);

    // Without a tray, tray_ stays null, and changeEvent and closeEvent go by that.
    if (useTray) {
        tray_ = new QSystemTrayIcon(ToolIcon(), this);
        tray_->setObjectName(QStringLiteral("TrayIcon1"));
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) Restore();
        });
        tray_->show();
    }
}

void TForm1::BuildMenus(QWidget& settingsWindow, QWidget& aboutBox) {
    QMenuBar* bar = menuBar();
    fichier_ = bar->addMenu(QStringLiteral("xxx"));
    fichier_->setObjectName(QStringLiteral("Fichier"));
    quitter_ = fichier_->addAction(QStringLiteral("xxxx"));
    quitter_->setObjectName(QStringLiteral("Quitter"));
    // Quit goes through close(), so it reaches closeEvent and emits Closed just as the title bar's
    // close button does.
    connect(quitter_, &QAction::triggered, this, &QWidget::close);

    option_ = bar->addMenu(QStringLiteral("xxxx"));
    option_->setObjectName(QStringLiteral("Option"));
    configurer_ = option_->addAction(QStringLiteral("xxxx"));
    configurer_->setObjectName(QStringLiteral("Configurer"));
    // Not modal; showing a window that is already visible changes nothing.
    connect(configurer_, &QAction::triggered, &settingsWindow, &QWidget::show);
    language_ = option_->addAction(QStringLiteral("xxx"));
    language_->setObjectName(QStringLiteral("Language"));
    connect(language_, &QAction::triggered, this, [this] { RunOperation(&Controller::ChooseLanguage); });
    // The graduated enforcement's options: OK puts them in force and saves the settings; a failed save is
    // reported.
    enforcementDialog_ = new EnforcementOptionsDialog(
        controller_.LiveSettings(),
        [this](const SettingsChange& change) {
            // The result goes back to the dialog even when the save failed, so the dialog can
            // react to it as well as the error being reported here.
            SettingsChangeResult result = controller_.ChangeSettings(change);
            if (result.saveFailure) controller_.ReportError(result.saveFailure->message);
            return result;
        },
        this);
    enforcement_ = option_->addAction(QStringLiteral("xxx"));
    enforcement_->setObjectName(QStringLiteral("EnforcementOptionsItem"));
    connect(enforcement_, &QAction::triggered, enforcementDialog_, &EnforcementOptionsDialog::Open);
    journal_ = option_->addAction(QStringLiteral("xxx"));
    journal_->setObjectName(QStringLiteral("Journal"));
    // Passed on as a signal: choosing the item does not open the journal window from here.
    connect(journal_, &QAction::triggered, this, &TForm1::JournalRequested);

    aide_ = bar->addMenu(QStringLiteral("xxxx"));
    aide_->setObjectName(QStringLiteral("Aide"));
    propos_ = aide_->addAction(QStringLiteral("xxx"));
    propos_->setObjectName(QStringLiteral("propos"));
    connect(propos_, &QAction::triggered, &aboutBox, &QWidget::show);
}

// The rows are stacked by hand: the panel ends at 193, the buttons run from 200 to 225 and the
// advertising group from 232 to 441, inside a client height of 443. Changing one height means
// moving the rows below it.
void TForm1::BuildClientArea() {
    auto* client = new QWidget(this);
    client->setFixedSize(places_.Size(586, 443));
    setCentralWidget(client);

    panel_ = new ServerInfoPanel(places_, client);
    places_.Put(*panel_, 0, 0, 585, 193);

    auto* connectButton = new QPushButton(QStringLiteral("Connection"), client);
    connectButton->setObjectName(QStringLiteral("Button6"));
    places_.Put(*connectButton, 16, 200, 185, 25);
    connect(connectButton, &QPushButton::clicked, this,
            [this] { RunOperation(&Controller::AvailabilityCheck); });

    auto* disconnectButton = new QPushButton(QStringLiteral("Déconnection"), client);
    disconnectButton->setObjectName(QStringLiteral("Button3"));
    places_.Put(*disconnectButton, 376, 200, 185, 25);
    connect(disconnectButton, &QPushButton::clicked, this, [this] { RunOperation(&Controller::Disconnect); });

    auto* pub = new QGroupBox(QStringLiteral("Pub"), client);
    pub->setObjectName(QStringLiteral("PubPanel"));
    places_.Put(*pub, 0, 232, 585, 209);
    advertPane_ = new QWebEngineView(pub);
    advertPane_->setObjectName(QStringLiteral("AdvertPane"));
    // Relative to the group, not the client area: 16 + 185 = 201 stays inside the group's height
    // of 209.
    places_.Put(*advertPane_, 8, 16, 569, 185);

    // One slot across the whole width.
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setFixedHeight(places_(19));
    status_ = new QLabel(statusBar());
    status_->setObjectName(QStringLiteral("StatusLine"));
    // QLabel otherwise guesses the format, and a status text that looks like markup would be
    // rendered as rich text.
    status_->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(status_, 1);
}

// Calls the operation directly, so the click's handler returns after the operation does.
void TForm1::RunOperation(void (Controller::*operation)()) {
    (controller_.*operation)();
}

void TForm1::ShowStatus(const std::string& text) {
    status_->setText(Shown(text));
}

void TForm1::ShowPanel(const PanelTexts& texts) {
    panel_->ShowTexts(texts);
}

// Covers the menus, the panel title, the enforcement dialog and the journal window. The two
// buttons and the advertising group keep the captions they were built with.
void TForm1::ApplyMainWindowLanguage(const LanguageTable& table) {
    fichier_->setTitle(Shown(table.Entry(lang::MenuFile)));
    quitter_->setText(Shown(table.Entry(lang::Quit)));
    option_->setTitle(Shown(table.Entry(lang::MenuOptions)));
    configurer_->setText(Shown(table.Entry(lang::Configure)));
    aide_->setTitle(Shown(table.Entry(lang::MenuHelp)));
    propos_->setText(Shown(table.Entry(lang::About)));
    language_->setText(Shown(table.Entry(lang::MenuLanguage)));
    enforcementDialog_->ApplyLanguage(table);
    // The item borrows the dialog's title, so ApplyLanguage has to come first; the other way round
    // it would show the title of the previous language.
    enforcement_->setText(enforcementDialog_->windowTitle());
    journal_->setText(Shown(JournalCaption(table, journal_lang::Title)));
    if (journalWindow_ != nullptr) journalWindow_->ApplyLanguage(table);
    panel_->setTitle(Shown(table.Entry(lang::PanelTitle)));
}

// Registers the window twice: once for language changes and once as a companion for the tray. If
// the language was applied earlier, the window gets captions from here at the next
// ApplyMainWindowLanguage.
void TForm1::SetJournalWindow(JournalWindow& window) {
    journalWindow_ = &window;
    companions_[2] = &window;
}

void TForm1::NavigateAdvert(const std::string& url) {
    // setUrl is a load of the address that also makes it the pane's address at once.
    advertPane_->setUrl(RequestUrl(url));
}

void TForm1::Restore() {
    // Clears the minimised bit alone, so other state flags survive, and does it before show() so
    // that the window does not come back minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    for (QWidget* window : hiddenWithMe_) {
        window->show();
        window->raise();
    }
    // Without this, a later Restore would reopen windows the user has closed since.
    hiddenWithMe_.clear();
}

void TForm1::HideToTray() {
    hide();
    for (QWidget* window : companions_) {
        // Windows that are not on screen are left out, so Restore does not open them. With the
        // settings window open and the about box closed, the list gets one entry.
        if (window == nullptr || !window->isVisible()) continue;
        hiddenWithMe_.push_back(window);
        window->hide();
    }
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && tray_ != nullptr && isMinimized()) {
        // Minimised with a tray: the window leaves the screen and the taskbar; the tray icon brings it back.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Tested again because the call was queued: by now the window may have been
                // restored, or an earlier queued call may have hidden it.
                if (isMinimized() && isVisible()) HideToTray();
            },
            Qt::QueuedConnection);
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    // Hidden before Closed is emitted, so directly connected slots run with the icon already gone.
    if (tray_ != nullptr) tray_->hide();
    emit Closed();
}

}  // namespace vk
