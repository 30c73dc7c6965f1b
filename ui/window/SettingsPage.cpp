/*
 * Builds the settings page as one column of controls and keeps a key and a model for every
 * provider. Only the shown provider's key and model live in the controls; the others wait in
 * FApiKeys and FModels. Switching providers first stores the controls into the old provider's
 * slots (KeepShownProvider) and then refills the controls from the new provider's slots
 * (ApplyProvider). ApiKeys and Models store the controls the same way before they return the
 * arrays, so typed but unswitched edits are included.
 */
#include "ui/window/SettingsPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/Text.h"
#include "ui/window/PageKit.h"
#include "ui/window/QtText.h"

namespace quarvel {

// Layout order is fixed: provider, model, effort, key, the four switches, then the database
// connection fields and their two buttons, with a final stretch that pushes everything up.
TSettingsPage::TSettingsPage(QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(28, 17, 28, 20);
    col->addWidget(NewTitle(QStringLiteral("Einstellungen"), this, 21));
    col->addWidget(NewTitle(QStringLiteral("KI-Anbieter"), this, 15));
    ComboBoxAnbieter = new QComboBox(this);
    ComboBoxModel = new QComboBox(this);
    // Editable, so a model that is not in the provider's list can be typed and kept;
    // setCurrentText in ApplyProvider then shows a stored name even when the list lacks it.
    ComboBoxModel->setEditable(true);
    ComboBoxEffort = new QComboBox(this);
    col->addWidget(ComboBoxAnbieter);
    col->addWidget(ComboBoxModel);
    col->addWidget(ComboBoxEffort);
    EditApiKey = NewFramedEdit(QStringLiteral("API-Key"), this, col, true);
    auto newCheck = [&](const QString& caption) {
        auto* c = new TKyCheckBox(this);
        c->SetCaption(caption);
        // Pins the check box's current height as its minimum so the column cannot squeeze it.
        c->setMinimumHeight(c->height());
        col->addWidget(c);
        return c;
    };
    CheckBoxSaveKey = newCheck(QStringLiteral("Key speichern"));
    CheckBoxAutoConfirm = newCheck(QStringLiteral("Änderungen ohne Rückfrage ausführen"));
    CheckBoxFallbacks = newCheck(QStringLiteral("Ersatzmodelle verwenden"));
    CheckBoxMemory = newCheck(QStringLiteral("Gedächtnis verwenden"));
    col->addWidget(NewTitle(QStringLiteral("Datenbank"), this, 15));
    col->addWidget(NewLabel(QStringLiteral("Service-URL des diZoruVezizes"), this));
    EditURL = NewFramedEdit(Q(std::string(kDefaultWorkerURL)), this, col);
    EditURL->setFont(MonoFont(10));
    col->addWidget(NewLabel(QStringLiteral("ApiKey (optional)"), this));
    EditServiceApiKey = NewFramedEdit(QStringLiteral("ApiKey (in VEXO/Objects angelegt)"), this, col, true);
    col->addWidget(NewLabel(QStringLiteral("Name"), this));
    EditDbName = NewFramedEdit(QStringLiteral("Name der Verbindung (leer = Datenbankname)"), this, col);
    auto* row = new QHBoxLayout();
    ButtonSaveDbConnection = NewButton(QStringLiteral("Verbindung speichern"), 0xE74E, TKyButtonKind::kbPrimary, this);
    ButtonDeleteDbConnection = NewButton(QStringLiteral("Verbindung entfernen"), 0xE74D, TKyButtonKind::kbDanger, this);
    ButtonDeleteDbConnection->setToolTip(
        QStringLiteral("Entfernt die gespeicherte Verbindung mit dieser Service-URL aus der Liste der Anmeldekarte"));
    row->addWidget(ButtonSaveDbConnection);
    row->addWidget(ButtonDeleteDbConnection);
    row->addStretch(1);
    col->addLayout(row);
    col->addStretch(1);

    // Every provider starts with its default model and an empty key until SetProviders supplies
    // the stored ones.
    for (int p = 0; p < kProviderCount; ++p) {
        const auto provider = static_cast<TClaudeProvider>(p);
        ComboBoxAnbieter->addItem(Q(TClaudeClient::ProviderName(provider)));
        FModels[p] = TClaudeClient::ProviderDefaultModel(provider);
    }
    for (const std::string& e : EffortItems()) ComboBoxEffort->addItem(Q(e));
    // The second effort item is the preselected one.
    ComboBoxEffort->setCurrentIndex(1);
    // Fills the model list and key for the first provider before the signal is connected, so this
    // fill never emits ProviderSwitched.
    ApplyProvider(0);
    connect(ComboBoxAnbieter, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i == ProviderIndex(FCurrentProvider)) return;
        // Must run before ApplyProvider: FCurrentProvider still names the old provider here, and
        // ApplyProvider overwrites the controls.
        KeepShownProvider();
        ApplyProvider(i);
        emit ProviderSwitched();
    });
}

// Replaces both arrays outright, so edits still in the controls are dropped rather than stored;
// the blocker in ApplyProvider keeps ProviderSwitched from firing.
void TSettingsPage::SetProviders(TClaudeProvider shown, const std::array<std::string, kProviderCount>& models,
                                 const std::array<std::string, kProviderCount>& apiKeys) {
    FModels = models;
    FApiKeys = apiKeys;
    ApplyProvider(ProviderIndex(shown));
}

void TSettingsPage::KeepShownProvider() {
    // The key and model shown belong to the provider that was shown until now.
    FApiKeys[ProviderIndex(FCurrentProvider)] = S(EditApiKey->text());
    FModels[ProviderIndex(FCurrentProvider)] = S(ComboBoxModel->currentText());
}

void TSettingsPage::ApplyProvider(int index) {
    // Any out-of-range index, such as -1 from an empty combo box, falls back to the first
    // provider.
    if (index < 0 || index >= kProviderCount) index = 0;
    FCurrentProvider = static_cast<TClaudeProvider>(index);
    // Without the blocker, setCurrentIndex would run the switch handler, which would store the
    // controls into the wrong provider's slots.
    const QSignalBlocker block(ComboBoxAnbieter);
    ComboBoxAnbieter->setCurrentIndex(index);
    // Each provider has its own model list, so the list is rebuilt before the stored model is
    // selected.
    ComboBoxModel->clear();
    for (const std::string& m : TClaudeClient::ProviderModels(FCurrentProvider)) ComboBoxModel->addItem(Q(m));
    ComboBoxModel->setCurrentText(Q(FModels[index]));
    EditApiKey->setText(Q(FApiKeys[index]));
}

// Not const because the shown provider's controls are copied into the arrays first; unlike ApiKey,
// these keys are stored untrimmed.
std::array<std::string, kProviderCount> TSettingsPage::ApiKeys() {
    KeepShownProvider();
    return FApiKeys;
}

std::array<std::string, kProviderCount> TSettingsPage::Models() {
    KeepShownProvider();
    return FModels;
}

std::string TSettingsPage::ApiKey() const { return Trimmed(S(EditApiKey->text())); }
std::string TSettingsPage::Model() const { return S(ComboBoxModel->currentText()); }
std::string TSettingsPage::Effort() const { return S(ComboBoxEffort->currentText()); }

}  // namespace quarvel
