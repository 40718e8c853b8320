// The dialog of the graduated enforcement (Options menu): the exempt players one entry a line, strikes,
// warnings, the time between warnings, round grace, the player gate and rehearsal; and the webhook that
// tells them (its address, its secret in a password field, its format). It edits the live settings record;
// a value out of its range is refused with a message naming the member.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "localisation/Language.h"
#include "settings/Settings.h"
#include "settings/SettingsRules.h"

namespace vk {

// The dialog's texts follow the language file's other entries; a file without them shows these English
// texts.
namespace enforcement_lang {
constexpr std::size_t Title = 67, Exempt = 68, Strikes = 69, Warnings = 70, WarnInterval = 71,
                      RoundGrace = 72, MinPlayers = 73, Shadow = 74, OutOfRange = 75;
constexpr std::size_t WebhookUrl = 83, WebhookSecret = 84, WebhookFormat = 85;
}  // namespace enforcement_lang

class EnforcementOptionsDialog : public QDialog {
    Q_OBJECT
  public:
    // The settings command, which checks, applies and saves what OK hands it.
    using ChangeCommand = std::function<SettingsChangeResult(const SettingsChange&)>;
    EnforcementOptionsDialog(const Settings& settings, ChangeCommand change, QWidget* parent = nullptr);

    // Fills the fields from the record and shows the dialog.
    void Open();
    void ApplyLanguage(const LanguageTable& table);
    // Hands every field to the settings command as one change, saved; closes when it is taken. A refusal,
    // naming the member, is shown in the dialog and changes nothing; nullopt when accepted.
    std::optional<std::string> Accept();

  private:
    struct IntegerField {
        const char* member;
        QLabel* label;
        QLineEdit* edit;
    };
    const Settings& settings_;
    ChangeCommand change_;
    QLabel* exemptLabel_ = nullptr;
    QPlainTextEdit* exempt_ = nullptr;
    std::array<IntegerField, 5> integers_{};
    QCheckBox* shadow_ = nullptr;
    QLabel* webhookUrlLabel_ = nullptr;
    QLineEdit* webhookUrl_ = nullptr;
    QLabel* webhookSecretLabel_ = nullptr;
    QLineEdit* webhookSecret_ = nullptr;
    QLabel* webhookFormatLabel_ = nullptr;
    QComboBox* webhookFormat_ = nullptr;
    QLabel* refusal_ = nullptr;
    std::string outOfRange_ = "Value out of range";
};

}  // namespace vk
