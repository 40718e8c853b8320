/*
 * Edits the enforcement and webhook settings as one unit. Open copies the live record into the
 * fields; Accept gathers the fields into a single SettingsChange and hands it to the change
 * command, while the record itself is only read here. When the command refuses nothing the dialog
 * closes, otherwise it stays open with the first refusal shown. The fields carry their setting's
 * name as object name, which is how a refusal finds its way back to its field.
 */
#include "ui/EnforcementOptionsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>
#include <variant>

#include "core/Cp1252.h"
#include "settings/OptionalMembers.h"
#include "ui/DisplayText.h"

namespace vk {
namespace {

// The English texts of entries 67 to 75, for a language file that ends before them.
constexpr std::array<const char*, 9> kBuiltIn{"Enforcement options",
                                              "Exempt players (one profile id or name pattern a line)",
                                              "Sightings before the first warning",
                                              "Warnings before the kick",
                                              "Seconds between warnings",
                                              "Seconds of grace at round start",
                                              "Minimum players",
                                              "Rehearsal: send no warning and no kick",
                                              "Value out of range"};

// The English texts of the webhook's entries, 83 to 85.
constexpr std::array<const char*, 3> kWebhookBuiltIn{"Webhook address (https://, or http:// to this machine)",
                                                     "Webhook secret (signs the json posts)",
                                                     "Webhook format"};

// An empty entry falls back to the English text. The two ranges of entries have an array each:
// index 70 reads kBuiltIn[3] and index 84 reads kWebhookBuiltIn[1]. An index between the ranges
// makes at() throw, as 76 - 67 = 9 lies past the nine texts.
std::string Caption(const LanguageTable& table, std::size_t index) {
    const std::string entry = table.Entry(index);
    if (!entry.empty()) return entry;
    return index >= enforcement_lang::WebhookUrl ? kWebhookBuiltIn.at(index - enforcement_lang::WebhookUrl)
                                                 : kBuiltIn.at(index - enforcement_lang::Title);
}

// Finds the description of an integer setting by its name; its member pointer lets Open read the
// value from the record. The name must be a known one, since the result is dereferenced directly,
// and std::get throws if the setting is of another kind.
const IntegerMember& Member(const char* name) {
    return std::get<IntegerMember>(*FindOptionalMember(name));
}

}  // namespace

// The record is held by reference, so it must outlive the dialog. The value fields stay unfilled
// until Open.
EnforcementOptionsDialog::EnforcementOptionsDialog(const Settings& settings, ChangeCommand change,
                                                   QWidget* parent)
    : QDialog(parent), settings_(settings), change_(std::move(change)) {
    setObjectName(QStringLiteral("EnforcementOptions"));
    auto* layout = new QVBoxLayout(this);
    exemptLabel_ = new QLabel(this);
    exempt_ = new QPlainTextEdit(this);
    exempt_->setObjectName(QStringLiteral("exempt"));
    layout->addWidget(exemptLabel_);
    layout->addWidget(exempt_);
    auto* form = new QFormLayout;
    // The order must match the captions in ApplyLanguage, which labels these fields by position.
    // Each name is used three times: to read the record, to name the change's member and to find
    // the field after a refusal.
    const std::array<const char*, 5> members{"strikes", "warnings", "warn_interval", "round_grace",
                                             "min_players"};
    for (std::size_t i = 0; i < members.size(); ++i) {
        IntegerField& f = integers_[i];
        f.member = members[i];
        f.label = new QLabel(this);
        f.edit = new QLineEdit(this);
        f.edit->setObjectName(QString::fromLatin1(members[i]));
        form->addRow(f.label, f.edit);
    }
    layout->addLayout(form);
    shadow_ = new QCheckBox(this);
    shadow_->setObjectName(QStringLiteral("shadow"));
    layout->addWidget(shadow_);
    auto* webhook = new QFormLayout;
    webhookUrlLabel_ = new QLabel(this);
    webhookUrl_ = new QLineEdit(this);
    webhookUrl_->setObjectName(QStringLiteral("webhook_url"));
    webhookSecretLabel_ = new QLabel(this);
    webhookSecret_ = new QLineEdit(this);
    webhookSecret_->setObjectName(QStringLiteral("webhook_secret"));
    webhookSecret_->setEchoMode(QLineEdit::Password);
    webhookFormatLabel_ = new QLabel(this);
    webhookFormat_ = new QComboBox(this);
    webhookFormat_->setObjectName(QStringLiteral("webhook_format"));
    // The order is fixed by Open and Accept, which take index 0 as json and index 1 as discord.
    webhookFormat_->addItems({QStringLiteral("json"), QStringLiteral("discord")});
    webhook->addRow(webhookUrlLabel_, webhookUrl_);
    webhook->addRow(webhookSecretLabel_, webhookSecret_);
    webhook->addRow(webhookFormatLabel_, webhookFormat_);
    layout->addLayout(webhook);
    refusal_ = new QLabel(this);
    refusal_->setObjectName(QStringLiteral("Refusal"));
    refusal_->setTextFormat(Qt::PlainText);
    refusal_->setStyleSheet(QStringLiteral("color: #b00000"));
    layout->addWidget(refusal_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // Accept with a capital letter sends the change first; connecting to QDialog's own accept
    // would close the dialog without saving anything.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Gives the labels their texts at once, so the dialog is usable before a language file has
    // been applied.
    ApplyLanguage(LanguageTable());
}

void EnforcementOptionsDialog::ApplyLanguage(const LanguageTable& table) {
    namespace e = enforcement_lang;
    setWindowTitle(Shown(Caption(table, e::Title)));
    exemptLabel_->setText(Shown(Caption(table, e::Exempt)));
    const std::array<std::size_t, 5> captions{e::Strikes, e::Warnings, e::WarnInterval, e::RoundGrace,
                                              e::MinPlayers};
    for (std::size_t i = 0; i < captions.size(); ++i)
        integers_[i].label->setText(Shown(Caption(table, captions[i])));
    shadow_->setText(Shown(Caption(table, e::Shadow)));
    webhookUrlLabel_->setText(Shown(Caption(table, e::WebhookUrl)));
    webhookSecretLabel_->setText(Shown(Caption(table, e::WebhookSecret)));
    webhookFormatLabel_->setText(Shown(Caption(table, e::WebhookFormat)));
    // Kept as Windows-1252 bytes, unlike the labels, because Accept joins it to the refusal's
    // reason before Shown converts the whole.
    outOfRange_ = Caption(table, e::OutOfRange);
}

// Refills every field at each opening, so edits abandoned by a cancel are dropped and changes made
// elsewhere appear.
void EnforcementOptionsDialog::Open() {
    QString exempt;
    for (const std::string& entry : settings_.exempt)
        exempt += FieldText(entry) + QLatin1Char('\n');
    exempt_->setPlainText(exempt);
    for (IntegerField& f : integers_)
        f.edit->setText(QString::number(settings_.*Member(f.member).member));
    shadow_->setChecked(settings_.shadow != 0);
    webhookUrl_->setText(FieldText(settings_.webhook_url));
    webhookSecret_->setText(FieldText(settings_.webhook_secret));
    // Anything but "discord" shows as json, including the empty text that Accept sends for json.
    webhookFormat_->setCurrentIndex(settings_.webhook_format == "discord" ? 1 : 0);
    refusal_->clear();
    show();
    raise();
}

std::optional<std::string> EnforcementOptionsDialog::Accept() {
    SettingsChange change;
    change.save = true;
    // GuiFrontEnd refreshes the settings window only for SettingsChanged events whose origin is
    // not "window".
    change.by = "window";
    std::vector<std::string> exempt;
    // Blank lines are skipped, so the line break that Open puts after each entry adds none: the
    // lines "A", "" and " B " give the entries "A" and "B".
    for (const QString& line : exempt_->toPlainText().split(QLatin1Char('\n'))) {
        const QString entry = line.trimmed();
        if (!entry.isEmpty()) exempt.push_back(Typed(entry));
    }
    change.members.emplace_back("exempt", std::move(exempt));
    for (const IntegerField& f : integers_) {
        bool ok = false;
        const QString typed = f.edit->text().trimmed();
        // ok turns false for an empty field, for "12a" and for a number too large for long long;
        // "12" is sent as the integer 12.
        const long long value = typed.toLongLong(&ok);
        // What is no number goes to the rules as typed: they refuse it, naming the member.
        change.members.emplace_back(f.member, ok ? MemberValue(value) : MemberValue(Typed(typed)));
    }
    change.members.emplace_back("shadow", shadow_->isChecked() ? 1LL : 0LL);
    change.members.emplace_back("webhook_url", Typed(webhookUrl_->text().trimmed()));
    // Not trimmed, unlike the address: a space at either end counts as part of the secret.
    change.members.emplace_back("webhook_secret", Typed(webhookSecret_->text()));
    // json is the default: absent from the store.
    change.members.emplace_back("webhook_format",
                                std::string(webhookFormat_->currentIndex() == 1 ? "discord" : ""));

    const SettingsChangeResult result = change_(change);
    if (!result.refused.empty()) {
        // Only the first refusal is shown, even if the command returned several.
        const auto& [member, reason] = result.refused.front();
        const std::string text = outOfRange_ + ": " + reason;
        refusal_->setText(Shown(text));
        // A refused member that has no field of that name leaves the focus where it was; the
        // message is shown all the same.
        if (auto* field = findChild<QWidget*>(QString::fromStdString(member))) field->setFocus();
        return text;
    }
    refusal_->clear();
    // Only a refusal keeps the dialog open: a result that carries just a save failure ends here
    // too and closes it.
    accept();
    return std::nullopt;
}

}  // namespace vk
