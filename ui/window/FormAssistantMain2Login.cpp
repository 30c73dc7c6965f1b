// The connection part of the main window: login card, saved connections, the
// sidebar's connection card.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <fmt/format.h>

#include "common/Text.h"
#include "platform/UpdateCheck.h"
#include "ui/UiKit.h"
#include "ui/window/FormAssistantMain2.h"
#include "ui/window/chat/ChatPage.h"
#include "ui/window/chat/Composer.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/pagekit/QtText.h"
#include "ui/window/settings/SettingsPage.h"
#include "ui/window/settings/StoredKeyNotice.h"
#include "ui/window/wissen/WissenPage.h"

namespace quarvel {

namespace {

// Takes the edit's text as standard string and trims it, so a field of only spaces counts as empty
// in every check below.
std::string TrimmedText(const QLineEdit* edit) { return Trimmed(edit->text().toStdString()); }

// The host part of an address: "http://host:9002/api/v1/" gives "host:9002".
std::string HostFromServiceURL(const std::string& url) {
    // The trimmed input is kept because it is returned whole when no host part is left. For
    // "/api", no "://" is found and the '/' sits at position 0, so rest becomes empty and "/api"
    // comes back unchanged.
    const std::string trimmed = Trimmed(url);
    std::string rest = trimmed;
    if (const auto p = rest.find("://"); p != std::string::npos) rest = rest.substr(p + 3);
    if (const auto p = rest.find('/'); p != std::string::npos) rest = rest.substr(0, p);
    return rest.empty() ? trimmed : rest;
}

// A worker reached over plain http on another machine sends the password in clear.
bool IsPlainHttpToOtherHost(const std::string& url) {
    const std::string lower = AsciiLower(Trimmed(url));
    if (!StartsWith(lower, "http://")) return false;
    std::string host = HostFromServiceURL(lower);
    if (!host.empty() && host.front() == '[') host = host.substr(1, host.find(']') == std::string::npos ? std::string::npos : host.find(']') - 1);
    else if (const auto colon = host.rfind(':'); colon != std::string::npos) host = host.substr(0, colon);
    return !(host == "localhost" || host == "::1" || StartsWith(host, "127."));
}

}  // namespace

void TFormAssistantMain2::LoadSavedConnections() {
    // Without a saved-connections store, the list is empty and only the manual entry is offered.
    FServices = FConnections ? FConnections->Load() : std::vector<TSavedConnection>{};
    // A key that could not be read is logged only when the notice's ReadFailed returns true, so a
    // repeated problem is not logged each time the list is reloaded.
    for (const TSavedConnection& s : FServices)
        if (!s.ApiKeyProblem.empty() && FKeyNotice->ReadFailed(s.ApiKeyProblem))
            AppendLog("services.ini: gespeicherter ApiKey konnte nicht gelesen werden: " + s.ApiKeyProblem);
    // Blocks the combo's signals while it is cleared and refilled, so no selection change is
    // reported for the interim indexes.
    const QSignalBlocker block(LoginCard().ComboBoxService);
    LoginCard().ComboBoxService->clear();
    // Index 0 is always the manual entry, so saved connection i sits at combo index i + 1.
    // IndexOfServiceURL, SyncServiceCombo, CurrentConnectionName and RememberLastUser all rely on
    // this offset.
    LoginCard().ComboBoxService->addItem(QStringLiteral("(manuelle Eingabe)"));
    for (const TSavedConnection& s : FServices) LoginCard().ComboBoxService->addItem(Q(s.Name));
    LoginCard().ComboBoxService->setCurrentIndex(0);
    const std::string file = FConnections ? FConnections->FileName() : std::string("services.ini");
    if (!FServices.empty()) {
        AppendLog(fmt::format("services.ini: {} Worker-Verbindungen aus {} gelesen", FServices.size(), file));
        LoginCard().SetDbCount(FServices.size() == 1
                                       ? QStringLiteral("1 gespeicherte Verbindung zum diZoruVezize")
                                       : Q(fmt::format("{} gespeicherte Verbindungen zum diZoruVezize", FServices.size())));
        // The drop-down shows at most 20 rows. With 5 saved entries the count is 6, so all 6 are
        // visible.
        LoginCard().ComboBoxService->setMaxVisibleItems(std::min(LoginCard().ComboBoxService->count(), 20));
    } else {
        AppendLog("services.ini: keine gespeicherten Worker-Verbindungen gefunden in " + file);
        LoginCard().SetDbCount(QStringLiteral("Keine gespeicherte Verbindung - siehe Einstellungen > Datenbank"));
    }
    // Selects the entry matching the address already in the settings page's URL field.
    SyncServiceCombo();
}

// Compares addresses after the store's normalisation and returns the first saved entry that
// matches. It returns -1 when nothing matches or when there is no store.
int TFormAssistantMain2::IndexOfServiceURL(const std::string& url) const {
    if (!FConnections) return -1;
    const std::string key = FConnections->NormalizeURL(url);
    for (std::size_t i = 0; i < FServices.size(); ++i)
        if (FConnections->NormalizeURL(FServices[i].URL) == key) return static_cast<int>(i);
    return -1;
}

void TFormAssistantMain2::SyncServiceCombo() {
    const std::string url = FSettingsPage->EditURL->text().toStdString();
    // A chosen entry that shares its address with an earlier one stays chosen.
    const int chosen = LoginCard().ComboBoxService->currentIndex() - 1;
    if (FConnections && chosen >= 0 && chosen < static_cast<int>(FServices.size()) &&
        FConnections->NormalizeURL(FServices[chosen].URL) == FConnections->NormalizeURL(url))
        return;
    const QSignalBlocker block(LoginCard().ComboBoxService);
    // -1 from the lookup becomes index 0, the manual entry.
    LoginCard().ComboBoxService->setCurrentIndex(IndexOfServiceURL(url) + 1);
}

std::string TFormAssistantMain2::CurrentConnectionName() const {
    const int i = LoginCard().ComboBoxService->currentIndex();
    // A chosen saved entry gives its name. Otherwise the database-name field is used, then the URL
    // field.
    if (i >= 1 && i <= static_cast<int>(FServices.size())) return FServices[i - 1].Name;
    if (!TrimmedText(FSettingsPage->EditDbName).empty()) return TrimmedText(FSettingsPage->EditDbName);
    return TrimmedText(FSettingsPage->EditURL);
}

void TFormAssistantMain2::ComboBoxServiceChange(int index) {
    LoginCard().HideError();
    FConnectError.clear();
    // The manual entry, or an index outside the list, leaves the fields as they are.
    if (index < 1 || index > static_cast<int>(FServices.size())) {
        UpdateUI();
        return;
    }
    // While connected, the fields belong to the live connection, so the combo is set back to match
    // the current URL instead of loading the picked entry.
    if (FHost && FHost->Connected()) {
        SyncServiceCombo();
        return;
    }
    const TSavedConnection& entry = FServices[index - 1];
    FSettingsPage->EditURL->setText(Q(entry.URL));
    FSettingsPage->EditServiceApiKey->setText(Q(entry.ApiKey));
    FSettingsPage->EditDbName->setText(Q(entry.Name));
    if (!entry.LastUser.empty()) LoginCard().EditBenutzer->setText(Q(entry.LastUser));
    // The password is never stored with a saved connection, so it is cleared for fresh entry.
    LoginCard().EditPasswort->clear();
    AppendLog("Gespeicherte Worker-Verbindung übernommen: " +
              (Trimmed(entry.Name).empty() ? entry.URL : entry.Name + " (" + entry.URL + ")"));
    FocusLoginField();
    UpdateUI();
}

void TFormAssistantMain2::ButtonConnectClick() {
    // A turn whose tool call lost the worker's session still runs on its own
    // thread: a login now would reset its conversation under it.
    if ((FHost && FHost->Connected()) || FConnecting || FDriver->Busy()) return;
    if (TrimmedText(LoginCard().EditBenutzer).empty()) {
        LoginCard().ShowError("Bitte den Benutzernamen angeben.");
        FocusIfPossible(LoginCard().EditBenutzer);
        return;
    }
    if (Connect(true)) {
        // A login made through the manual entry is saved as a new services.ini entry. A login
        // through a saved entry only updates that entry's last user.
        if (LoginCard().ComboBoxService->currentIndex() == 0) {
            std::string name;
            if (SaveServiceFromEdits(name)) AppendLog("Verbindung \"" + name + "\" in services.ini aufgenommen.");
        } else {
            RememberLastUser();
        }
        ShowPage(TPage::pgChat);
        FocusIfPossible(Composer().MemoCommand);
        RequestGreeting();
    }
    UpdateUI();
}

bool TFormAssistantMain2::Connect(bool fromLoginCard) {
    FConnecting = true;
    FConnectError.clear();
    LoginCard().HideError();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    UpdateUI();
    // Lets the wait cursor and the disabled controls from UpdateUI paint before the blocking
    // connect. User input stays queued, so no click is handled mid-connect.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    const std::string url = TrimmedText(FSettingsPage->EditURL);
    bool ok = false;
    // Separates a failure inside FHost->Connect from one in the steps after it, which run only
    // once the login has succeeded.
    bool loggedIn = false;
    try {
        if (IsPlainHttpToOtherHost(url))
            AppendLog("Warnung: Die Verbindung zu " + url +
                      " ist unverschlüsselt (http); Benutzername und Passwort gehen im Klartext über das Netz.");
        FHost->Connect(url, TrimmedText(FSettingsPage->EditServiceApiKey), TrimmedText(LoginCard().EditBenutzer), LoginCard().EditPasswort->text().toStdString(),
                       TrimmedText(FSettingsPage->EditDbName));
        loggedIn = true;
        // Settings are saved only after a successful login. If SaveSettings raises, the handler
        // below reports that the session could not be prepared, not that the credentials were
        // wrong.
        SaveSettings();
        FClient->ResetConversation();
        NewConversationID();
        ClearTranscript();
        SetupMemoryStore();
        ok = true;
        // Signed in: the password has done its work; nobody at the desk reveals it later.
        LoginCard().EditPasswort->clear();
    } catch (const std::exception& e) {
        FConnectError = e.what();
        AppendLog("Verbindung fehlgeschlagen: " + FConnectError);
        // After a good login the name and password were right: the message must
        // not send the user looking there.
        const std::string first = loggedIn ? "Angemeldet, aber die Sitzung konnte nicht vorbereitet werden."
                                           : "Anmeldung fehlgeschlagen. Benutzer oder Passwort prüfen.";
        if (loggedIn && FUi) {
            // After a good login, the problem is always shown as a message box, even when the
            // attempt came from the login card.
            FUi->MessageBox(TMessageKind::mkError, "Quarvel3", first + "\r\n" + FConnectError);
        } else if (fromLoginCard) {
            LoginCard().ShowError(first + "\r\n" + FConnectError);
        } else if (FUi) {
            FUi->MessageBox(TMessageKind::mkError, "Quarvel3", "Verbindung fehlgeschlagen:\r\n" + FConnectError);
        }
        if (loggedIn) FConnectError.clear();  // the card shows the connected state
    }
    FConnecting = false;
    QApplication::restoreOverrideCursor();
    UpdateUI();
    // Only now is the password field enabled again and can take the focus.
    if (!ok && !loggedIn && fromLoginCard) FocusIfPossible(LoginCard().EditPasswort);
    // The worker version is checked only after a full success. When the patch installer starts,
    // the window closes and false is returned, so the caller sends no greeting.
    if (ok && CheckWorkerVersion()) {
        close();  // the patch installer runs: no greeting
        return false;
    }
    return ok;
}

void TFormAssistantMain2::ConnectionCardDisconnect() {
    // Refused while a turn runs. A pending consent question is answered No before the Wissen page
    // may cancel over unsaved memory changes.
    if (!FHost || !FHost->Connected() || FDriver->Busy()) return;
    if (FDriver->ConfirmPending()) SetConfirmAnswer(TConfirmAnswer::caNo);
    if (FWissen && !FWissen->ConfirmDiscardMemoryChanges()) return;
    try {
        FHost->Disconnect();
    } catch (const std::exception& e) {
        AppendLog(std::string("Fehler beim Abmelden: ") + e.what());
    }
    FMemory->SetStore(nullptr);
    AppendLog("Verbindung getrennt.");
    if (FWissen) FWissen->RefreshMemoryFiles();
    FConnectError.clear();
    ShowPage(TPage::pgChat);
    UpdateUI();
    FocusLoginField();
}

// Saves one entry of services.ini; a key that cannot be protected is reported
// once while the rest is saved.
bool TFormAssistantMain2::SaveConnection(const TSavedConnection& entry, std::string& message) {
    std::string keyProblem;
    // The entry's result does not depend on the key problem: the rest of the entry can be saved
    // while the key is reported separately.
    const bool saved = FConnections->Save(entry, message, keyProblem);
    if (!keyProblem.empty() && FKeyNotice->WriteFailed(keyProblem))
        AppendLog("services.ini: ApiKey nicht gespeichert: " + keyProblem);
    return saved;
}

// The saved connection just used remembers who signed in through it.
void TFormAssistantMain2::RememberLastUser() {
    const int i = LoginCard().ComboBoxService->currentIndex() - 1;
    if (!FConnections || i < 0 || i >= static_cast<int>(FServices.size())) return;
    // Works on a copy, so the list entry changes only once the save has succeeded.
    TSavedConnection entry = FServices[i];
    const std::string user = TrimmedText(LoginCard().EditBenutzer);
    // Nothing is written when the same user signs in again.
    if (entry.LastUser == user) return;
    entry.LastUser = user;
    std::string message;
    if (SaveConnection(entry, message)) {
        FServices[i] = entry;
        AppendLog("services.ini: " + message);
    } else {
        AppendLog("services.ini konnte nicht gespeichert werden: " + message);
    }
}

bool TFormAssistantMain2::SaveServiceFromEdits(std::string& text) {
    const bool connected = FHost && FHost->Connected();
    TSavedConnection entry;
    entry.Name = TrimmedText(FSettingsPage->EditDbName);
    if (entry.Name.empty() && connected) entry.Name = FHost->DatabaseName();
    if (entry.Name.empty()) entry.Name = HostFromServiceURL(TrimmedText(FSettingsPage->EditURL));
    // While connected, the address the host actually uses is preferred over the edit's text.
    entry.URL = connected ? FHost->ServiceURL() : std::string();
    if (entry.URL.empty()) entry.URL = TrimmedText(FSettingsPage->EditURL);
    entry.ApiKey = TrimmedText(FSettingsPage->EditServiceApiKey);
    entry.LastUser = TrimmedText(LoginCard().EditBenutzer);
    // An empty key field over a stored key that could not be read is no new key.
    if (const int saved = IndexOfServiceURL(entry.URL); saved >= 0) entry.ApiKeyProblem = FServices[saved].ApiKeyProblem;
    std::string message;
    if (!FConnections) {
        text = "Gespeicherte Verbindungen sind nicht verfügbar.";
        return false;
    }
    if (!SaveConnection(entry, message)) {
        AppendLog("services.ini konnte nicht gespeichert werden: " + message);
        text = message;
        return false;
    }
    AppendLog("services.ini: " + message);
    FSettingsPage->EditDbName->setText(Q(entry.Name));
    FSettingsPage->EditURL->setText(Q(entry.URL));
    // Reloads the list so the new or changed entry appears on the login card and is selected by
    // its URL.
    LoadSavedConnections();
    text = entry.Name;
    return true;
}

void TFormAssistantMain2::ButtonSaveDbConnectionClick() {
    if (TrimmedText(FSettingsPage->EditURL).empty()) {
        if (FUi) FUi->MessageBox(TMessageKind::mkInformation, "Quarvel3", "Bitte zuerst die Service-URL angeben.");
        FocusIfPossible(FSettingsPage->EditURL);
        return;
    }
    std::string text;
    if (SaveServiceFromEdits(text)) {
        if (FUi)
            FUi->MessageBox(TMessageKind::mkInformation, "Quarvel3",
                            "Die Verbindung \"" + text + "\" wurde gespeichert. Sie steht jetzt auf der Anmeldekarte zur Auswahl.");
    } else if (FUi) {
        FUi->MessageBox(TMessageKind::mkError, "Quarvel3", "Die Verbindung konnte nicht gespeichert werden:\r\n" + text);
    }
    UpdateUI();
}

void TFormAssistantMain2::ButtonDeleteDbConnectionClick() {
    // The entry to delete is found by the URL field. IndexOfServiceURL returns -1 without a store,
    // so Delete below is only reached when FConnections exists.
    const int i = IndexOfServiceURL(FSettingsPage->EditURL->text().toStdString());
    if (i < 0) {
        if (FUi)
            FUi->MessageBox(TMessageKind::mkInformation, "Quarvel3",
                            "Zu dieser Service-URL ist keine Verbindung gespeichert.\r\nWähle auf der Anmeldekarte die "
                            "Verbindung aus, die du entfernen möchtest; ihre Daten erscheinen dann hier.");
        return;
    }
    const TSavedConnection entry = FServices[i];
    // Without UI services nothing is deleted, because no confirmation can be asked.
    if (!FUi || !FUi->ConfirmDialog("Verbindung \"" + entry.Name + "\" entfernen?",
                                    "Die Verbindung wird aus der Liste der Anmeldekarte entfernt. Datenbank und "
                                    "diZoruVezize bleiben unberührt.",
                                    "Entfernen", "Abbrechen"))
        return;
    std::string message;
    if (FConnections->Delete(entry.URL, message)) {
        AppendLog("services.ini: " + message);
        LoadSavedConnections();
        FUi->MessageBox(TMessageKind::mkInformation, "Quarvel3", "Die Verbindung \"" + entry.Name + "\" wurde entfernt.");
    } else {
        AppendLog("services.ini: Verbindung konnte nicht entfernt werden: " + message);
        FUi->MessageBox(TMessageKind::mkError, "Quarvel3", "Die Verbindung konnte nicht entfernt werden:\r\n" + message);
    }
    UpdateUI();
}

void TFormAssistantMain2::SetupMemoryStore() {
    // The store is chosen on the Wissen page, which is built for it here at the latest.
    EnsureWissenPage()->SetupMemoryStore(FHost->RestClient(), FHost->DatabaseName(), FSettingsDir / "archiv.db");
}

bool TFormAssistantMain2::CheckWorkerVersion() {
    const std::string own = GetOwnVersion();
    const std::string worker = FHost->WorkerVersion();
    // Acts only when both versions are known and the worker's is newer. Equal or older returns
    // false.
    if (own.empty() || worker.empty() || CompareVersions(worker, own) <= 0) return false;
    AppendLog(fmt::format("diZoruVezize hat Version {}, dieses Quarvel3 {}.", VersionForDisplay(worker), own));
    // A version declined earlier in this run is compared ignoring ASCII case and is not offered
    // again.
    if (SameTextAscii(worker, FIgnoredWorkerVersion)) return false;
    const bool started = FUi && FUi->ShowUpdateDialog(FHost->DatabaseName(), own, worker,
                                                      [this](const std::string& text) { AppendLog(text); });
    // True only when the dialog reports that the installer started. The caller then closes the
    // window.
    if (started) {
        AppendLog("Patch-Installer gestartet, Quarvel3 wird beendet.");
        return true;
    }
    // Offered again only after a restart; another newer version at the next login.
    FIgnoredWorkerVersion = worker;
    AppendLog("Neuere Version ignoriert.");
    return false;
}

}  // namespace quarvel
