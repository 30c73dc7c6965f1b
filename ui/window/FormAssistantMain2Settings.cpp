// The settings part of the main window: settings.ini, read at start-up and
// written once a change has rested, after a login and on closing, and the model
// client's settings taken from the settings page before every turn.
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QSplitter>

#include "common/TextFile.h"
#include "common/Text.h"
#include "ui/UiKit.h"
#include "ui/window/archive/ArchivePage.h"
#include "ui/window/chat/Composer.h"
#include "ui/window/FormAssistantMain2.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/pagekit/QtText.h"
#include "ui/window/settings/SettingsPage.h"
#include "ui/window/settings/SettingsWatcher.h"
#include "ui/window/settings/StoredKeyNotice.h"
#include "ui/window/wissen/WissenPage.h"

namespace quarvel {

void TFormAssistantMain2::LoadSettings() {
    TIniFile ini;
    std::error_code ec;
    try {
        if (std::filesystem::exists(SettingsFileName(), ec)) ini = TIniFile::Parse(ReadTextFile(SettingsFileName()));
    } catch (const std::exception& e) {
        AppendLog(std::string("settings.ini konnte nicht gelesen werden: ") + e.what());
    }
    TWindowSettings defaults;
    defaults.Breite = width();
    defaults.Hoehe = height();
    std::vector<std::string> warnings;
    FSettings = ReadWindowSettings(ini, defaults, FCodec, warnings);
    for (const std::string& w : warnings) AppendLog(w);
    for (const std::string& problem : FSettings.ApiKeyProblems)
        if (!problem.empty()) FKeyNotice->ReadFailed(problem);
    if (!FSettings.WorkerApiKeyProblem.empty()) FKeyNotice->ReadFailed(FSettings.WorkerApiKeyProblem);
    TSettingsPage& page = *FSettingsPage;
    page.EditURL->setText(Q(FSettings.WorkerURL));
    page.EditServiceApiKey->setText(Q(FSettings.WorkerApiKey));
    page.EditDbName->setText(Q(FSettings.WorkerName));
    LoginCard().EditBenutzer->setText(Q(FSettings.WorkerBenutzer));
    page.SetProviders(FSettings.Provider, FSettings.Models, FSettings.ApiKeys);
    page.ComboBoxEffort->setCurrentIndex(page.ComboBoxEffort->findText(Q(FSettings.Effort)));
    page.CheckBoxAutoConfirm->SetChecked(FSettings.OhneRueckfrage);
    page.CheckBoxFallbacks->SetChecked(FSettings.Fallbacks);
    page.CheckBoxMemory->SetChecked(FSettings.Gedaechtnis);
    page.CheckBoxSaveKey->SetChecked(FSettings.KeySpeichern);
    if (FWissen) FWissen->SetFilesWidth(FSettings.WissenListe);
    FArchivePage->SetListWidth(FSettings.ArchivListe);
    if (FSettings.State == TWindowState::wsMaximized) setWindowState(Qt::WindowMaximized);
    else resize(FSettings.Breite, FSettings.Hoehe);
}

TWindowSettings TFormAssistantMain2::CurrentSettings() {
    TSettingsPage& page = *FSettingsPage;
    TWindowSettings s = FSettings;
    s.WorkerURL = S(page.EditURL->text());
    s.WorkerApiKey = S(page.EditServiceApiKey->text());
    s.WorkerName = S(page.EditDbName->text());
    s.WorkerBenutzer = S(LoginCard().EditBenutzer->text());
    s.Provider = page.CurrentProvider();
    s.Models = page.Models();
    s.ApiKeys = page.ApiKeys();
    s.ApiKeyFromEnv = FApiKeyFromEnv;
    s.Effort = page.Effort();
    s.OhneRueckfrage = page.CheckBoxAutoConfirm->Checked();
    s.Fallbacks = page.CheckBoxFallbacks->Checked();
    s.Gedaechtnis = page.CheckBoxMemory->Checked();
    s.KeySpeichern = page.CheckBoxSaveKey->Checked();
    s.State = isMaximized() ? TWindowState::wsMaximized
              : isMinimized() ? TWindowState::wsMinimized
                              : TWindowState::wsNormal;
    s.WissenListe = FWissen ? FWissen->FilesWidth() : FSettings.WissenListe;
    s.ArchivListe = FArchivePage->ListWidth();
    s.Breite = width();
    s.Hoehe = height();
    return s;
}

bool TFormAssistantMain2::SaveSettings(std::chrono::steady_clock::time_point deadline) {
    TWindowSettings s = CurrentSettings();
    const TSettingsSave save = SaveWindowSettingsFile(SettingsFileName(), FSettings, s, FCodec, deadline);
    if (!save.Saved) {
        // Another copy holds the settings folder (its own save, or the archive's
        // waiting turns): FSettings stays as the file last had it, so the next
        // try writes this copy's changes onto what that copy wrote.
        const bool retry = FSettingsWatcher && FSettingsWatcher->RetryLater();
        if (retry)
            AppendLog("settings.ini: Der Einstellungsordner ist von einem anderen laufenden Quarvel3 gesperrt; "
                      "die Einstellungen werden gleich erneut gespeichert.");
        else if (!FSettingsWatcher || FSettingsWatcher->Stopped())
            AppendLog("settings.ini wurde nicht gespeichert: Der Einstellungsordner blieb von einem anderen "
                      "laufenden Quarvel3 gesperrt.");
        return false;
    }
    if (FSettingsWatcher) FSettingsWatcher->Saved();
    const std::vector<std::string>& problems = save.Problems;
    if (!problems.empty()) {
        // A key that could not be protected still counts as changed: the next save tries it again.
        s.WorkerApiKey = FSettings.WorkerApiKey;
        s.ApiKeys = FSettings.ApiKeys;
        s.KeySpeichern = FSettings.KeySpeichern;
    }
    FSettings = s;
    for (const std::string& problem : problems)
        if (FKeyNotice->WriteFailed(problem)) AppendLog("settings.ini: Schlüssel nicht gespeichert: " + problem);
    return true;
}

// Once a change has rested; nothing is written while the file already holds every value.
void TFormAssistantMain2::SaveChangedSettings() {
    if (CurrentSettings() == FSettings) return;
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        AppendLog(std::string("settings.ini konnte nicht gespeichert werden: ") + e.what());
    }
}

void TFormAssistantMain2::WatchSettings() {
    // The controls as start-up left them (defaults, keys from the environment)
    // are what the file stands for: only what changes from here on is written.
    FSettings = CurrentSettings();
    FSettingsWatcher = new TSettingsWatcher([this] { SaveChangedSettings(); }, this);
    TSettingsPage& page = *FSettingsPage;
    for (QLineEdit* edit : {page.EditURL, page.EditServiceApiKey, page.EditDbName, page.EditApiKey, LoginCard().EditBenutzer})
        FSettingsWatcher->Watch(edit);
    for (QComboBox* combo : {page.ComboBoxAnbieter, page.ComboBoxModel, page.ComboBoxEffort})
        FSettingsWatcher->Watch(combo);
    for (TKyCheckBox* check : {page.CheckBoxAutoConfirm, page.CheckBoxFallbacks, page.CheckBoxMemory, page.CheckBoxSaveKey})
        FSettingsWatcher->Watch(check);
    FSettingsWatcher->Watch(FArchivePage->SplitterArchiv);
    if (FWissen) FSettingsWatcher->Watch(FWissen->SplitterWissen);
}

void TFormAssistantMain2::StartDictation() {
    if (!FDictation->Available()) {
        if (FUi) FUi->MessageBox(TMessageKind::mkInformation, "Quarvel3", FDictation->StartStatus());
        return;
    }
    ShowPage(TPage::pgChat);
    FocusIfPossible(Composer().MemoCommand);
    // The keys go to the focused control: the composer must really have the focus first.
    QCoreApplication::processEvents();
    std::string error;
    if (FDictation->SendStartKeys(error)) {
        FSettingsPage->SetMicStatus("Windows-Spracheingabe gestartet - jetzt sprechen; der Text erscheint im Befehlsfeld.");
        AppendLog("Windows-Spracheingabe (Win+H) für das Befehlsfeld ausgelöst.");
    } else {
        FSettingsPage->SetMicStatus("Win+H konnte nicht ausgelöst werden - bitte die Tastenkombination direkt drücken.");
        AppendLog("SendInput für Win+H fehlgeschlagen: " + error);
    }
}

TClaudeProvider TFormAssistantMain2::SelectedProvider() const { return FSettingsPage->CurrentProvider(); }

void TFormAssistantMain2::ApplyClientSettings() {
    const TSettingsPage& page = *FSettingsPage;
    const TClaudeProvider p = SelectedProvider();
    FClient->SetProvider(p);
    if (!FModelBaseURL[ProviderIndex(p)].empty()) FClient->SetBaseURL(FModelBaseURL[ProviderIndex(p)]);
    FClient->SetApiKey(page.ApiKey());
    FClient->SetModel(page.Model());
    FClient->SetEffort(page.Effort());
    FClient->SetUseFallbacks(page.CheckBoxFallbacks->Checked() && TClaudeClient::ProviderSupportsFallbacks(p));
    if (!FTools) return;
    FTools->SetAutoConfirm(page.CheckBoxAutoConfirm->Checked());
    const bool memory = page.CheckBoxMemory->Checked() && FMemory->Available();
    FTools->SetMemoryEnabled(memory);
    FTools->SetMemoryLayoutHint(FWissen ? FWissen->MemoryLayoutHint() : std::string());
    Json tools = FTools->ToolDefinitions();
    if (memory) tools.push_back(TClaudeMemoryTool::ToolDefinition(TClaudeClient::ProviderSupportsBuiltinMemory(p)));
    FClient->SetTools(std::move(tools));
    FClient->SetSystemPrompt(FTools->SystemPrompt());
}

}  // namespace quarvel
