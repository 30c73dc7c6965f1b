// The settings part of the main window: what it adds to settings.ini's values
// (its size, the lists' widths, the user name), and the model client's
// settings taken from the values before every turn.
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
#include "ui/window/login/LoginFlow.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/pagekit/QtText.h"
#include "ui/window/settings/SettingsPage.h"
#include "ui/window/settings/SettingsWatcher.h"
#include "ui/window/settings/StoredKeyNotice.h"
#include "ui/window/wissen/MemoryStoreChoice.h"
#include "ui/window/wissen/WissenPage.h"
#include "ui/window/settings/SettingsFile.h"

namespace quarvel {

// The window's current width and height go to Load as the default size. Everything below reads the
// values Load leaves behind, so Load must come first.
void TFormAssistantMain2::LoadSettings() {
    TWindowSettings defaults;
    defaults.Breite = width();
    defaults.Hoehe = height();
    FSettingsFile->Load(defaults);
    // A reference into the settings file, so later reads and writes here touch the stored values
    // directly.
    TWindowSettings& values = FSettingsFile->Values();
    ShowModels(values);
    LoginCard().EditBenutzer->setText(Q(values.WorkerBenutzer));
    // The settings and knowledge pages may not exist yet, so both are checked. The archive page is
    // always used.
    if (FSettingsPage) FSettingsPage->ShowValues();
    if (FWissen) FWissen->SetFilesWidth(values.WissenListe);
    FArchivePage->SetListWidth(values.ArchivListe);
    // A maximized window only gets its state back. The stored width and height are applied only
    // when it was not maximized.
    if (values.State == TWindowState::wsMaximized) setWindowState(Qt::WindowMaximized);
    else resize(values.Breite, values.Hoehe);
}

// Starts from a copy of the stored values and overwrites only the fields the window owns. Every
// other field keeps its stored value. Without a knowledge page, WissenListe also stays as stored.
TWindowSettings TFormAssistantMain2::CurrentSettings() const {
    TWindowSettings s = FSettingsFile->Values();
    s.WorkerBenutzer = S(LoginCard().EditBenutzer->text());
    // Maximized is tested before minimized. A window that is neither is recorded as normal.
    s.State = isMaximized() ? TWindowState::wsMaximized
              : isMinimized() ? TWindowState::wsMinimized
                              : TWindowState::wsNormal;
    if (FWissen) s.WissenListe = FWissen->FilesWidth();
    s.ArchivListe = FArchivePage->ListWidth();
    s.Breite = width();
    s.Hoehe = height();
    return s;
}

bool TFormAssistantMain2::SaveSettings(std::chrono::steady_clock::time_point deadline) {
    return FSettingsFile->Save(deadline);
}

// The archive splitter is watched only once the archive page is built, and the knowledge splitter
// only when that page exists.
void TFormAssistantMain2::WatchSettings() {
    FSettingsFile->StartWatching(this);
    TSettingsWatcher& watcher = *FSettingsFile->Watcher();
    watcher.Watch(LoginCard().EditBenutzer);
    if (FArchivePage->Built()) watcher.Watch(FArchivePage->SplitterArchiv);
    if (FWissen) watcher.Watch(FWissen->SplitterWissen);
}

void TFormAssistantMain2::ConnectionValuesChanged() {
    // A built page's own fields sync the login card and start the save as they change.
    if (FSettingsPage) FSettingsPage->ShowValues();
    FLogin->SyncServiceCombo();
    FSettingsFile->Changed();
}

// Picks the key stored for the selected provider and trims it. A key of only spaces therefore
// counts as empty, which RunCommand and RequestGreeting treat as no key.
std::string TFormAssistantMain2::ShownApiKey() const {
    const TWindowSettings& values = FSettingsFile->Values();
    return Trimmed(values.ApiKeys[ProviderIndex(values.Provider)]);
}

void TFormAssistantMain2::StartDictation() {
    // When dictation is unavailable, its start status is shown in a message box and nothing else
    // happens.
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
        FMicStatus = "Windows-Spracheingabe gestartet - jetzt sprechen; der Text erscheint im Befehlsfeld.";
        AppendLog("Windows-Spracheingabe (Win+H) für das Befehlsfeld ausgelöst.");
    } else {
        FMicStatus = "Win+H konnte nicht ausgelöst werden - bitte die Tastenkombination direkt drücken.";
        AppendLog("SendInput für Win+H fehlgeschlagen: " + error);
    }
    // The status text is kept in FMicStatus and is also shown on the settings page if that page
    // exists.
    if (FSettingsPage) FSettingsPage->SetMicStatus(FMicStatus);
}

TClaudeProvider TFormAssistantMain2::SelectedProvider() const { return FSettingsFile->Values().Provider; }

// Runs before every turn and copies the stored values into the model client. Provider, key, model
// and effort are always set. Tools, memory and the system prompt are set only when FTools exists.
void TFormAssistantMain2::ApplyClientSettings() {
    const TWindowSettings& values = FSettingsFile->Values();
    const TClaudeProvider p = values.Provider;
    FClient->SetProvider(p);
    // The base URL is replaced only when one is configured for this provider. An empty entry
    // leaves the client's current URL in place.
    if (!FModelBaseURL[ProviderIndex(p)].empty()) FClient->SetBaseURL(FModelBaseURL[ProviderIndex(p)]);
    FClient->SetApiKey(ShownApiKey());
    FClient->SetModel(values.Models[ProviderIndex(p)]);
    FClient->SetEffort(values.Effort);
    // Fallbacks are used only when the setting is on and the provider supports them.
    FClient->SetUseFallbacks(values.Fallbacks && TClaudeClient::ProviderSupportsFallbacks(p));
    if (!FTools) return;
    FTools->SetAutoConfirm(values.OhneRueckfrage);
    // Memory is on only when the setting is on and the memory store is available. Only then is the
    // memory tool appended after the other tool definitions.
    const bool memory = values.Gedaechtnis && FMemory->Available();
    FTools->SetMemoryEnabled(memory);
    FTools->SetMemoryLayoutHint(FMemoryChoice->MemoryLayoutHint());
    Json tools = FTools->ToolDefinitions();
    if (memory) tools.push_back(TClaudeMemoryTool::ToolDefinition(TClaudeClient::ProviderSupportsBuiltinMemory(p)));
    FClient->SetTools(std::move(tools));
    FClient->SetSystemPrompt(FTools->SystemPrompt());
}

}  // namespace quarvel
