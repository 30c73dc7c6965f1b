#pragma once
#include <array>
#include <functional>
#include <string>

#include <QWidget>

#include "conversation/ClaudeClient.h"
#include "ui/window/settings/WindowSettings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quarvel {

class IDictation;
class TKyButton;
class TKyCard;
class TKyCheckBox;
class TKyIcon;
class TKyNavList;

// What the settings page needs of the window.
struct TSettingsContext {
    std::function<void(const std::string& line)> Log;
    // The provider or the model changed: the chat header names them.
    std::function<void()> ModelChanged;
    IDictation* Dictation = nullptr;  // not owned; never null
};

// The settings page: three sections chosen on its left. "Datenbank" holds the
// manual worker connection (what its buttons do is the window's login work),
// "KI-Anbieter" the model provider with its key, model, effort and the turn's
// switches, "Spracheingabe" the system's voice typing. Each provider keeps its
// own typed key and model while the other one is shown; nothing here applies
// itself, a turn takes the values when it starts. The values live in the
// settings file's model: the page shows them and writes every edit into them.
class TSettingsPage : public QWidget {
    Q_OBJECT
public:
    TSettingsPage(TSettingsContext context, TWindowSettings& values, QWidget* parent = nullptr);

    void ShowSetupSection(int index);
    int SetupSection() const { return FSection; }

    // The values as the window changed them (a saved connection chosen, ...).
    void ShowValues();
    // The window's refresh: what can be edited while connected, connecting or busy.
    void UpdateState(bool connected, bool busy, bool connecting, bool hasServices);

    TClaudeProvider CurrentProvider() const { return FValues.Provider; }
    std::string ApiKey() const;  // the shown provider's key, trimmed
    std::string Model() const;
    std::string Effort() const;
    bool ModelLocked() const;

    void FillModelCombo(TClaudeProvider provider, const std::string& select);
    void UpdateEffortAvailability();
    void ApplyProvider(TClaudeProvider provider);
    void UpdateModelLock();
    // The dictation buttons follow the composer's (no turn, no question, voice typing there).
    void SetDictationEnabled(bool enabled);
    void SetMicStatus(const std::string& text);
    // The footer's status line: empty while every change is saved.
    void SetSaveStatus(const std::string& status);

    // Controls (named as on the layout).
    TKyNavList* NavSetup = nullptr;
    QLabel* LabelSetupHeading = nullptr;
    QLabel* LabelSetupSubtitle = nullptr;
    QWidget* PanelSetupVerbindung = nullptr;
    QWidget* PanelSetupClaude = nullptr;
    QWidget* PanelSetupSprache = nullptr;
    // "Datenbank"
    TKyCard* CardVerbindung = nullptr;
    QLineEdit* EditURL = nullptr;
    QLineEdit* EditServiceApiKey = nullptr;
    TKyButton* ButtonShowServiceApiKey = nullptr;
    QLineEdit* EditDbName = nullptr;
    TKyButton* ButtonSaveDbConnection = nullptr;
    TKyButton* ButtonDeleteDbConnection = nullptr;
    // "KI-Anbieter"
    QComboBox* ComboBoxAnbieter = nullptr;
    QLineEdit* EditApiKey = nullptr;
    TKyButton* ButtonShowApiKey = nullptr;
    TKyCheckBox* CheckBoxSaveKey = nullptr;
    QLabel* LabelModel = nullptr;
    QComboBox* ComboBoxModel = nullptr;
    QComboBox* ComboBoxEffort = nullptr;
    TKyCheckBox* CheckBoxAutoConfirm = nullptr;
    TKyCheckBox* CheckBoxFallbacks = nullptr;
    TKyCheckBox* CheckBoxMemory = nullptr;
    TKyIcon* LabelSetupFooterGlyph = nullptr;
    QLabel* LabelSetupFooter = nullptr;
    // "Spracheingabe"
    QLabel* LabelSpracheHinweis = nullptr;
    TKyButton* ButtonDictateSetup = nullptr;
    QLabel* LabelDictateKeys = nullptr;  // the start keys beside it, only where they exist
    TKyCard* CardWindowsSettings = nullptr;
    TKyButton* ButtonWindowsSpeech = nullptr;
    TKyButton* ButtonSpeechPrivacy = nullptr;
    TKyButton* ButtonMicPrivacy = nullptr;
    QLabel* LabelMicStatus = nullptr;

signals:
    // "Diktat starten": the window moves to the composer and starts voice typing.
    void DictateRequested();
    // A value settings.ini keeps was changed here.
    void Edited();

private:
    QWidget* BuildConnectionSection();
    QWidget* BuildProviderSection();
    QWidget* BuildSpeechSection();
    void ComboBoxAnbieterChange();
    void ComboBoxModelChange();
    void WatchEdits();
    void OpenWindowsSettings(const std::string& uri, const std::string& text);

    TSettingsContext FContext;
    TWindowSettings& FValues;  // the settings file's; outlives the page
    int FSection = -1;
    QString FLabelModelCaption;
};

}  // namespace quarvel
