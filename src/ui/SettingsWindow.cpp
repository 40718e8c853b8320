/*
 * Builds the settings form and keeps it in step with the live settings record, which it reads
 * through a const reference and changes through the controller. Field and Box create the inputs
 * and also list them in fields_ and boxes_, each tied to a settings member; ShowRecord walks those
 * lists to fill the form. An edit travels from the widget's signal through Edit to ChangeSettings,
 * and a text field is then read back from the record. Save sends a change without members that
 * asks for saving, and hides the window if that succeeds.
 */
#include "ui/SettingsWindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <string>

#include "localisation/Language.h"
#include "ui/DisplayText.h"

namespace vk {
namespace {

// Language indices of the settings window's captions.
constexpr std::size_t kRemoteGroup = 6, kRemotePort = 7, kRemotePassword = 8, kActivate = 9;
constexpr std::size_t kServerGroup = 10, kServer = 11, kPort = 12, kRcon = 13, kMessageGroup = 14;
// The ten category captions take consecutive entries from kFirstCategory, 16 to 25, so kAnnonce
// follows at 26.
constexpr std::size_t kHeading = 15, kFirstCategory = 16, kAnnonce = 26, kAutokick = 27, kSave = 28;
constexpr std::size_t kModeGroup = 55, kAuto = 56;

// The box of a category flag: gpm_cq's ten are CheckBox2 to CheckBox11, then ten per mode from CheckBox19.
int CategoryBoxNumber(std::size_t mode, std::size_t category) {
    // Mode 0 needs its own case because its numbers are not in line with the rest: 12 to 18 belong
    // to other boxes. For mode 4, category 9 the result is 19 + 3 * 10 + 9 = 58, the highest box
    // number.
    const int first = mode == 0 ? 2 : 19 + static_cast<int>(mode - 1) * 10;
    return first + static_cast<int>(category);
}

// The position is the mode index, which also picks the tab sheet, the category flags and the
// caption at lang::FirstModeValue + mode. Reordering this list alone would put captions on the
// wrong switches.
constexpr std::array<bool Settings::*, 5> kModeSwitches{&Settings::conquest, &Settings::ti, &Settings::coop,
                                                        &Settings::la, &Settings::solo};

QString Numbered(const char* stem, int number) {
    return QString::fromLatin1(stem) + QString::number(number);
}

}  // namespace

// settings_ is bound to the live record, not to a copy, so changes made elsewhere can be read here
// without fetching it again. The record has to outlive the window.
TForm2::TForm2(Controller& controller)
    : controller_(controller), settings_(controller.LiveSettings()), places_(InterfaceFont()) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    setFont(InterfaceFont());
    // A fixed dialog with no buttons in its title bar: no close button, no system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The layout fills this area in two columns, 8 to 369 and 376 to 753. Both end at height 380
    // (216 + 164 on the left, 290 + 90 on the right), and the save button takes 388 to 417 below
    // them.
    setFixedSize(places_.Size(761, 425));

    BuildRemoteGroup();
    BuildServerGroup();
    BuildModeGroup();
    BuildPages();
    BuildMessageGroup();

    saveButton_ = new QPushButton(QStringLiteral("Button1"), this);
    saveButton_->setObjectName(QStringLiteral("Button1"));
    places_.Put(*saveButton_, 8, 388, 745, 29);
    connect(saveButton_, &QPushButton::clicked, this, [this] { Save(); });
    // Has to come after the builders, since it fills just the inputs they have listed.
    ShowRecord();
}

QGroupBox* TForm2::Group(const char* name, const char* caption, int left, int top, int width, int height) {
    auto* group = new QGroupBox(QString::fromLatin1(caption), this);
    group->setObjectName(QString::fromLatin1(name));
    places_.Put(*group, left, top, width, height);
    return group;
}

// Captions are read as UTF-8 because some built-in ones hold accented letters, which Latin-1
// decoding would garble.
QLabel* TForm2::Label(const char* name, const char* caption, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Creates a text input and ties it to the settings member called valueName. The name is kept as a
// view, so it must refer to storage that outlives the window; the callers pass string literals.
QLineEdit* TForm2::Field(int number, std::string_view valueName, QWidget* parent, bool masked) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(Numbered("Edit", number));
    // A password is shown as dots, never in clear.
    if (masked) edit->setEchoMode(QLineEdit::Password);
    fields_.push_back({edit, valueName});
    // The handler captures a copy, because a reference into fields_ would dangle once a later
    // push_back moves the vector's storage.
    const TextField field = fields_.back();
    connect(edit, &QLineEdit::textChanged, this,
            [this, field](const QString& text) { FieldEdited(field, text); });
    return edit;
}

// Creates a check box tied to a flag by member pointer: ShowRecord reads the flag through it, and
// a toggle turns it into the member's name and sends 1 or 0.
QCheckBox* TForm2::Box(int number, bool Settings::*flag, const std::string& caption, QWidget* parent) {
    auto* box = new QCheckBox(QString::fromStdString(caption), parent);
    box->setObjectName(Numbered("CheckBox", number));
    boxes_.push_back({box, flag});
    connect(box, &QCheckBox::toggled, this,
            [this, flag](bool on) { Edit(FlagNameOf(flag), on ? 1LL : 0LL); });
    return box;
}

void TForm2::BuildRemoteGroup() {
    remoteGroup_ = Group("GroupBox1", "GroupBox1", 8, 8, 361, 97);
    auto* grid = new QGridLayout(remoteGroup_);
    remotePortLabel_ = Label("Label1", "Port à ouvrir pour l'acces distant a l'outils : ", remoteGroup_);
    remotePasswordLabel_ = Label("Label2", "Mot de passe  de l'acces distant du module : ", remoteGroup_);
    grid->addWidget(remotePortLabel_, 0, 0);
    grid->addWidget(Field(1, "port_distant", remoteGroup_), 0, 1);
    grid->addWidget(remotePasswordLabel_, 1, 0);
    grid->addWidget(Field(2, "pwd_distant", remoteGroup_, true), 1, 1);
    activateBox_ = Box(1, &Settings::activate, "Activer l'administration distante", remoteGroup_);
    grid->addWidget(activateBox_, 2, 0, 1, 2);
}

void TForm2::BuildServerGroup() {
    serverGroup_ = Group("GroupBox2", "GroupBox2", 8, 112, 361, 97);
    auto* grid = new QGridLayout(serverGroup_);
    serverLabel_ = Label("Label3", "Ip du serveur BF : ", serverGroup_);
    portLabel_ = Label("Label4", "Port Rcon du serveur BF : ", serverGroup_);
    rconLabel_ = Label("Label5", "Mot de passe rcon du serveur BF : ", serverGroup_);
    grid->addWidget(serverLabel_, 0, 0);
    grid->addWidget(Field(3, "server", serverGroup_), 0, 1);
    grid->addWidget(portLabel_, 1, 0);
    grid->addWidget(Field(4, "port", serverGroup_), 1, 1);
    grid->addWidget(rconLabel_, 2, 0);
    grid->addWidget(Field(5, "rcon", serverGroup_, true), 2, 1);
}

void TForm2::BuildModeGroup() {
    modeGroup_ = Group("GroupBox4", "GroupBox4", 8, 216, 361, 164);
    auto* column = new QVBoxLayout(modeGroup_);
    for (std::size_t mode = 0; mode < 5; ++mode) {
        const std::string caption = "CheckBox" + std::to_string(13 + mode);
        // Modes 0 to 4 become CheckBox13 to CheckBox17.
        modeBoxes_[mode] = Box(13 + static_cast<int>(mode), kModeSwitches[mode], caption, modeGroup_);
        column->addWidget(modeBoxes_[mode]);
    }
    column->addStretch();
}

void TForm2::BuildPages() {
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("PageControl1"));
    places_.Put(*pages_, 376, 8, 377, 276);
    for (std::size_t mode = 0; mode < 5; ++mode) {
        ModePage& page = modePages_[mode];
        // Created without a parent; addTab below hands it to the tab widget, which then owns it.
        page.sheet = new QWidget;
        page.sheet->setObjectName(Numbered("TabSheet", static_cast<int>(mode) + 1));
        auto* column = new QVBoxLayout(page.sheet);
        column->setSpacing(1);
        page.heading = Label("", "Cochez les interdit :", page.sheet);
        // Label is given an empty name above because the name here depends on the mode.
        page.heading->setObjectName(Numbered("Heading", static_cast<int>(mode) + 1));
        column->addWidget(page.heading);
        for (std::size_t category = 0; category < 10; ++category) {
            // The built-in captions of the ten categories, the same on every sheet.
            const std::string caption = category == 8 ? "<<" : "CheckBox" + std::to_string(2 + category);
            // The number and the flag are both worked out from the same mode and category pair, so
            // the box's name and the setting it changes stay matched.
            page.categories[category] = Box(CategoryBoxNumber(mode, category),
                                            CategoryFlagMember(mode, category), caption, page.sheet);
            column->addWidget(page.categories[category]);
        }
        column->addStretch();
        pages_->addTab(page.sheet, Numbered("TabSheet", static_cast<int>(mode) + 1));
    }
    // Index 4 exists only once the loop has added all five sheets.
    pages_->setCurrentIndex(4);
}

void TForm2::BuildMessageGroup() {
    messageGroup_ = Group("GroupBox3", "GroupBox3", 376, 290, 377, 90);
    auto* grid = new QGridLayout(messageGroup_);
    annonceLabel_ = Label("Label8", "Label8", messageGroup_);
    grid->addWidget(annonceLabel_, 0, 0);
    grid->addWidget(Field(6, "annonce", messageGroup_), 0, 1);
    autokickBox_ = Box(12, &Settings::autokick, "CheckBox12", messageGroup_);
    grid->addWidget(autokickBox_, 1, 0, 1, 2);
    autoBox_ = Box(18, &Settings::auto_, "CheckBox18", messageGroup_);
    grid->addWidget(autoBox_, 2, 0, 1, 2);
}

// Sends a change with a single member and does not ask for saving, so the new value is applied
// without the save button.
void TForm2::Edit(std::string_view name, MemberValue value) {
    SettingsChange change;
    change.members.emplace_back(std::string(name), std::move(value));
    change.by = "window";
    controller_.ChangeSettings(change);
}

// Reads the record straight after Edit, so it relies on ChangeSettings having applied the value by
// the time it returns.
void TForm2::FieldEdited(const TextField& field, const QString& text) {
    Edit(field.name, Typed(text));
    // The field shows what the record holds: a "#" of the message text, or a character the code page
    // cannot hold, never stays on screen. The cursor keeps its distance from the end.
    const QString held = FieldText(settings_.Text(field.name));
    // Also ends the recursion: setText below fires textChanged and re-enters this method with the
    // held text, which then matches the record.
    if (held == text) return;
    // Measured before setText, which moves the cursor to the end. If "ab#cd" with the cursor at 3
    // is held as "abcd", the distance is 5 - 3 = 2 and the cursor lands at 4 - 2 = 2. The max
    // below covers a held text shorter than that distance.
    const int fromEnd = static_cast<int>(text.size()) - field.edit->cursorPosition();
    field.edit->setText(held);
    field.edit->setCursorPosition(std::max(0, static_cast<int>(held.size()) - fromEnd));
}

void TForm2::ShowRecord() {
    for (const TextField& field : fields_) {
        // Without the blocker, filling the field would fire textChanged and send the value back to
        // the controller as an edit. It lasts for one pass of the loop.
        const QSignalBlocker quiet(field.edit);
        field.edit->setText(FieldText(settings_.Text(field.name)));
    }
    for (const FlagBox& flag : boxes_) {
        const QSignalBlocker quiet(flag.box);
        // Member access binds tighter than the pointer-to-member operator, so this reads
        // settings_.*(flag.flag).
        flag.box->setChecked(settings_.*flag.flag);
    }
}

// Replaces the built-in captions and can be called again for another language. It touches no field
// contents or ticks, so it sends no settings change.
void TForm2::ApplySettingsLanguage(const LanguageTable& table) {
    const auto text = [&table](std::size_t index) { return Shown(table.Entry(index)); };
    setWindowTitle(text(lang::Configure));
    remoteGroup_->setTitle(text(kRemoteGroup));
    remotePortLabel_->setText(text(kRemotePort));
    remotePasswordLabel_->setText(text(kRemotePassword));
    activateBox_->setText(text(kActivate));
    serverGroup_->setTitle(text(kServerGroup));
    serverLabel_->setText(text(kServer));
    portLabel_->setText(text(kPort));
    rconLabel_->setText(text(kRcon));
    messageGroup_->setTitle(text(kMessageGroup));
    for (std::size_t mode = 0; mode < 5; ++mode) {
        ModePage& page = modePages_[mode];
        // The mode's name is used twice, on its tab here and on its switch in the loop further
        // down, so both show the same entry.
        pages_->setTabText(static_cast<int>(mode), text(lang::FirstModeValue + mode));
        page.heading->setText(text(kHeading));
        for (std::size_t category = 0; category < 10; ++category)
            page.categories[category]->setText(text(kFirstCategory + category));
    }
    annonceLabel_->setText(text(kAnnonce));
    autokickBox_->setText(text(kAutokick));
    saveButton_->setText(text(kSave));
    modeGroup_->setTitle(text(kModeGroup));
    for (std::size_t mode = 0; mode < 5; ++mode)
        modeBoxes_[mode]->setText(text(lang::FirstModeValue + mode));
    autoBox_->setText(text(kAuto));
}

void TForm2::Save() {
    // A failed save is reported and skips the hiding: the window stays open.
    SettingsChange save;
    // No members are listed: the edits were already sent one by one as they were made, and this
    // change just asks for them to be saved.
    save.save = true;
    save.by = "window";
    if (const auto failure = controller_.ChangeSettings(save).saveFailure) {
        controller_.ReportError(failure->message);
        return;
    }
    hide();
}

void TForm2::showEvent(QShowEvent* event) {
    // A spontaneous show comes from the window system, for example after minimising, and needs no
    // refill. A show() from the program, including the main window's return from the tray, reloads
    // the form from the record.
    if (!event->spontaneous()) ShowRecord();
    QWidget::showEvent(event);
}

// Save is not affected by this, because hide() sends no close event.
void TForm2::closeEvent(QCloseEvent* event) {
    // The save button is the only way out.
    event->ignore();
}

}  // namespace vk
