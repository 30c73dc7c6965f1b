#pragma once
#include <array>
#include <string>

#include <QWidget>

#include "conversation/ClaudeClient.h"
#include "ui/window/WindowSettings.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace quarvel {

class TKyButton;
class TKyCheckBox;

// The settings page: the worker connection, the model provider with its key,
// model and effort, and the switches of the turn. Each provider keeps its own
// typed key and model while the other one is shown.
class TSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit TSettingsPage(QWidget* parent = nullptr);

    // The provider shown, with the keys and models of every provider.
    TClaudeProvider CurrentProvider() const { return FCurrentProvider; }
    void SetProviders(TClaudeProvider shown, const std::array<std::string, kProviderCount>& models,
                      const std::array<std::string, kProviderCount>& apiKeys);
    // The key and model of every provider, the shown one taken from its controls.
    std::array<std::string, kProviderCount> ApiKeys();
    std::array<std::string, kProviderCount> Models();
    std::string ApiKey() const;  // the shown provider's key, trimmed
    std::string Model() const;
    std::string Effort() const;

    // Controls (named as on the layout).
    QComboBox* ComboBoxAnbieter = nullptr;
    QComboBox* ComboBoxModel = nullptr;
    QComboBox* ComboBoxEffort = nullptr;
    QLineEdit* EditApiKey = nullptr;
    TKyCheckBox* CheckBoxSaveKey = nullptr;
    TKyCheckBox* CheckBoxAutoConfirm = nullptr;
    TKyCheckBox* CheckBoxFallbacks = nullptr;
    TKyCheckBox* CheckBoxMemory = nullptr;
    QLineEdit* EditURL = nullptr;
    QLineEdit* EditServiceApiKey = nullptr;
    QLineEdit* EditDbName = nullptr;
    TKyButton* ButtonSaveDbConnection = nullptr;
    TKyButton* ButtonDeleteDbConnection = nullptr;

signals:
    // The user chose another provider (not emitted while the page fills itself).
    void ProviderSwitched();

private:
    void ApplyProvider(int index);
    void KeepShownProvider();

    TClaudeProvider FCurrentProvider = TClaudeProvider::cpAnthropic;
    std::array<std::string, kProviderCount> FApiKeys;
    std::array<std::string, kProviderCount> FModels;
};

}  // namespace quarvel
