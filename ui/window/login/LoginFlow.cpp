/*
 * Runs the login card and the settings page's saved-connection buttons. It keeps the services.ini
 * entries in FServices, mirrored in the card's list, where row 0 is the manual entry and saved
 * entry k sits at row k+1. A saved entry chosen on the card is copied into the shared window
 * values, which Connect then reads to sign in to the host. After a good login the flow checks the
 * worker's version, records the connection or its last user, and opens the chat. FConnecting and
 * FConnectError, set along the way, decide what UpdateConnectionCard shows in the sidebar.
 */
#include "ui/window/login/LoginFlow.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <fmt/format.h>

#include "common/Exception.h"
#include "common/Text.h"
#include "platform/UpdateCheck.h"
#include "ui/UiKit.h"
#include "ui/window/chat/ChatTurnDriver.h"
#include "ui/window/desktop/UiServices.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/pagekit/QtText.h"
#include "ui/window/settings/SettingsPage.h"
#include "ui/window/settings/StoredKeyNotice.h"

namespace quarvel {

namespace {

std::string TrimmedText(const QLineEdit* edit) { return Trimmed(edit->text().toStdString()); }

// The host part of an address: "http://host:9002/api/v1/" gives "host:9002".
std::string HostFromServiceURL(const std::string& url) {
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

// FCard and FValues bind to what FParts holds after the move; this works because FParts is
// declared before them, and Card and Values must not be null.
TLoginFlow::TLoginFlow(TLoginParts parts) : FParts(std::move(parts)), FCard(*FParts.Card), FValues(*FParts.Values) {
    connect(FCard.ButtonConnect, &TKyButton::OnClick, this, [this] { ButtonConnectClick(); });
    // activated fires only when the user picks a row, not when the code sets the index, so the
    // list can be rebuilt or synced without loading an entry.
    connect(FCard.ComboBoxService, &QComboBox::activated, this, [this](int i) { ComboBoxServiceChange(i); });
}

void TLoginFlow::WireSettingsPage(TSettingsPage& page) {
    connect(page.ButtonSaveDbConnection, &TKyButton::OnClick, this, [this] { ButtonSaveDbConnectionClick(); });
    connect(page.ButtonDeleteDbConnection, &TKyButton::OnClick, this, [this] { ButtonDeleteDbConnectionClick(); });
    // The login card names the connection whose address the settings page holds.
    connect(page.EditURL, &QLineEdit::textChanged, this, [this] { SyncServiceCombo(); });
}

void TLoginFlow::LoadSavedConnections() {
    // Without a connection store the list is empty, and only the manual row is offered.
    FServices = FParts.Connections ? FParts.Connections->Load() : std::vector<TSavedConnection>{};
    // A key that could not be read is logged only when the notice says so, so the same problem is
    // not logged on every reload.
    for (const TSavedConnection& s : FServices)
        if (!s.ApiKeyProblem.empty() && FParts.KeyNotice->ReadFailed(s.ApiKeyProblem))
            FParts.Log("services.ini: gespeicherter ApiKey konnte nicht gelesen werden: " + s.ApiKeyProblem);
    // The list's signals are blocked while it is rebuilt, so clearing and refilling it sends
    // nothing to other listeners.
    const QSignalBlocker block(FCard.ComboBoxService);
    FCard.ComboBoxService->clear();
    FCard.ComboBoxService->addItem(QStringLiteral("(manuelle Eingabe)"));
    for (const TSavedConnection& s : FServices) FCard.ComboBoxService->addItem(Q(s.Name));
    FCard.ComboBoxService->setCurrentIndex(0);
    const std::string file = FParts.Connections ? FParts.Connections->FileName() : std::string("services.ini");
    if (!FServices.empty()) {
        FParts.Log(fmt::format("services.ini: {} Worker-Verbindungen aus {} gelesen", FServices.size(), file));
        FCard.SetDbCount(FServices.size() == 1
                                       ? QStringLiteral("1 gespeicherte Verbindung zum diZoruVezize")
                                       : Q(fmt::format("{} gespeicherte Verbindungen zum diZoruVezize", FServices.size())));
        // The cap counts the manual row: 3 saved entries show 4 rows, and 30 saved entries show 20
        // rows and scroll.
        FCard.ComboBoxService->setMaxVisibleItems(std::min(FCard.ComboBoxService->count(), 20));
    } else {
        FParts.Log("services.ini: keine gespeicherten Worker-Verbindungen gefunden in " + file);
        FCard.SetDbCount(QStringLiteral("Keine gespeicherte Verbindung - siehe Einstellungen > Datenbank"));
    }
    // After the rebuild the index is 0; the sync moves it to the entry whose address the values
    // hold.
    SyncServiceCombo();
}

int TLoginFlow::IndexOfServiceURL(const std::string& url) const {
    if (!FParts.Connections) return -1;
    // Both sides are normalised by the store, so two spellings of one address match, and the first
    // match wins.
    const std::string key = FParts.Connections->NormalizeURL(url);
    for (std::size_t i = 0; i < FServices.size(); ++i)
        if (FParts.Connections->NormalizeURL(FServices[i].URL) == key) return static_cast<int>(i);
    return -1;
}

void TLoginFlow::SyncServiceCombo() {
    const std::string url = FValues.WorkerURL;
    // A chosen entry that shares its address with an earlier one stays chosen.
    const int chosen = FCard.ComboBoxService->currentIndex() - 1;
    if (FParts.Connections && chosen >= 0 && chosen < static_cast<int>(FServices.size()) &&
        FParts.Connections->NormalizeURL(FServices[chosen].URL) == FParts.Connections->NormalizeURL(url))
        return;
    const QSignalBlocker block(FCard.ComboBoxService);
    // When no entry matches, IndexOfServiceURL gives -1, so the list shows row 0, the manual
    // entry.
    FCard.ComboBoxService->setCurrentIndex(IndexOfServiceURL(url) + 1);
}

std::string TLoginFlow::CurrentConnectionName() const {
    const int i = FCard.ComboBoxService->currentIndex();
    // The list's own row wins; without one the name falls back to the values' worker name, then to
    // the bare address.
    if (i >= 1 && i <= static_cast<int>(FServices.size())) return FServices[i - 1].Name;
    const TWindowSettings& values = FValues;
    if (!Trimmed(values.WorkerName).empty()) return Trimmed(values.WorkerName);
    return Trimmed(values.WorkerURL);
}

void TLoginFlow::ComboBoxServiceChange(int index) {
    FCard.HideError();
    FConnectError.clear();
    // The manual row, or an index out of range, loads nothing; only the error is cleared and the
    // UI refreshed.
    if (index < 1 || index > static_cast<int>(FServices.size())) {
        FParts.UpdateUI();
        return;
    }
    // While signed in, the values must keep describing the live connection, so the list is set
    // back to match them.
    if (FParts.Host && FParts.Host->Connected()) {
        SyncServiceCombo();
        return;
    }
    const TSavedConnection& entry = FServices[index - 1];
    TWindowSettings& values = FValues;
    values.WorkerURL = entry.URL;
    values.WorkerApiKey = entry.ApiKey;
    values.WorkerName = entry.Name;
    FParts.ConnectionValuesChanged();
    // A stored last user fills the name field; an entry without one leaves the typed name in
    // place. The password is always cleared.
    if (!entry.LastUser.empty()) FCard.EditBenutzer->setText(Q(entry.LastUser));
    FCard.EditPasswort->clear();
    FParts.Log("Gespeicherte Worker-Verbindung übernommen: " +
              (Trimmed(entry.Name).empty() ? entry.URL : entry.Name + " (" + entry.URL + ")"));
    FocusLoginField();
    FParts.UpdateUI();
}

void TLoginFlow::ButtonConnectClick() {
    // A turn whose tool call lost the worker's session still runs on its own
    // thread: a login now would reset its conversation under it.
    if ((FParts.Host && FParts.Host->Connected()) || FConnecting || FParts.Driver->Busy()) return;
    if (TrimmedText(FCard.EditBenutzer).empty()) {
        FCard.ShowError("Bitte den Benutzernamen angeben.");
        FParts.FocusIfPossible(FCard.EditBenutzer);
        return;
    }
    // A login from the manual row is stored as a new connection; one from a saved row only updates
    // that entry's last user. Either way UpdateUI runs after a failed login too.
    if (Connect(true)) {
        if (FCard.ComboBoxService->currentIndex() == 0) {
            std::string name;
            if (SaveServiceFromEdits(name)) FParts.Log("Verbindung \"" + name + "\" in services.ini aufgenommen.");
        } else {
            RememberLastUser();
        }
        FParts.ShowChatPage();
        FParts.FocusComposer();
        FParts.RequestGreeting();
    }
    FParts.UpdateUI();
}

bool TLoginFlow::Connect(bool fromLoginCard) {
    FConnecting = true;
    FConnectError.clear();
    FCard.HideError();
    // The UI is refreshed and events excluding user input are processed, so the card shows the
    // connecting state before the blocking Host->Connect call. No click can start a second login
    // meanwhile.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FParts.UpdateUI();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    const TWindowSettings& values = FValues;
    const std::string url = Trimmed(values.WorkerURL);
    bool ok = false;
    // loggedIn tells a rejected login apart from a failure after it, such as SaveSettings raising
    // when settings.ini cannot be written.
    bool loggedIn = false;
    try {
        if (IsPlainHttpToOtherHost(url))
            FParts.Log("Warnung: Die Verbindung zu " + url +
                      " ist unverschlüsselt (http); Benutzername und Passwort gehen im Klartext über das Netz.");
        // The password is passed untrimmed, so its spaces are kept; the name and the other values
        // are trimmed.
        FParts.Host->Connect(url, Trimmed(values.WorkerApiKey), TrimmedText(FCard.EditBenutzer), FCard.EditPasswort->text().toStdString(),
                       Trimmed(values.WorkerName));
        loggedIn = true;
        FParts.SaveSettings();
        FParts.NewConversation();
        FParts.SetupMemoryStore();
        ok = true;
        // Signed in: the password has done its work; nobody at the desk reveals it later.
        FCard.EditPasswort->clear();
    } catch (const std::exception& e) {
        FConnectError = e.what();
        FParts.Log("Verbindung fehlgeschlagen: " + LogText(e));
        // After a good login the name and password were right: the message must
        // not send the user looking there.
        const std::string first = loggedIn ? "Angemeldet, aber die Sitzung konnte nicht vorbereitet werden."
                                           : "Anmeldung fehlgeschlagen. Benutzer oder Passwort prüfen.";
        // A failure after the login goes to a message box. A rejected login from the card shows in
        // the card's red box. Any other rejected login goes to a message box when a Ui exists, and
        // is otherwise only logged.
        if (loggedIn && FParts.Ui) {
            FParts.Ui->MessageBox(TMessageKind::mkError, "Quarvel3", first + "\r\n" + FConnectError);
        } else if (fromLoginCard) {
            FCard.ShowError(first + "\r\n" + FConnectError);
        } else if (FParts.Ui) {
            FParts.Ui->MessageBox(TMessageKind::mkError, "Quarvel3", "Verbindung fehlgeschlagen:\r\n" + FConnectError);
        }
        // The host stays connected, so UpdateConnectionCard must not show the error state.
        if (loggedIn) FConnectError.clear();  // the card shows the connected state
    }
    FConnecting = false;
    QApplication::restoreOverrideCursor();
    FParts.UpdateUI();
    // Only now is the password field enabled again and can take the focus.
    if (!ok && !loggedIn && fromLoginCard) FParts.FocusIfPossible(FCard.EditPasswort);
    // The version is checked only after a full success; a started patch installer closes the
    // window and returns false, so the caller opens no chat and asks for no greeting.
    if (ok && CheckWorkerVersion()) {
        FParts.CloseWindow();  // the patch installer runs: no greeting
        return false;
    }
    return ok;
}

void TLoginFlow::ConnectionCardDisconnect() {
    // A running turn blocks the logout, the same way it blocks a login.
    if (!FParts.Host || !FParts.Host->Connected() || FParts.Driver->Busy()) return;
    // A pending confirmation is answered No before leaving, so nothing waits on it after the
    // session ends.
    if (FParts.Driver->ConfirmPending()) FParts.Driver->SetConfirmAnswer(TConfirmAnswer::caNo);
    if (!FParts.MayLeaveWissen()) return;
    try {
        // A failing disconnect is only logged; the memory store is dropped and the UI reset either
        // way.
        FParts.Host->Disconnect();
    } catch (const std::exception& e) {
        FParts.Log(std::string("Fehler beim Abmelden: ") + e.what());
    }
    FParts.DropMemoryStore();
    FParts.Log("Verbindung getrennt.");
    FParts.RefreshWissen();
    FConnectError.clear();
    FParts.ShowChatPage();
    FParts.UpdateUI();
    FocusLoginField();
}

// Saves one entry of services.ini; a key that cannot be protected is reported
// once while the rest is saved.
bool TLoginFlow::SaveConnection(const TSavedConnection& entry, std::string& message) {
    std::string keyProblem;
    // The return value is the store's result alone; a key that could not be protected does not
    // turn a saved entry into a failure.
    const bool saved = FParts.Connections->Save(entry, message, keyProblem);
    if (!keyProblem.empty() && FParts.KeyNotice->WriteFailed(keyProblem))
        FParts.Log("services.ini: ApiKey nicht gespeichert: " + keyProblem);
    return saved;
}

// The saved connection just used remembers who signed in through it.
void TLoginFlow::RememberLastUser() {
    const int i = FCard.ComboBoxService->currentIndex() - 1;
    // Only a saved row is updated; the manual row and a missing store write nothing.
    if (!FParts.Connections || i < 0 || i >= static_cast<int>(FServices.size())) return;
    TSavedConnection entry = FServices[i];
    const std::string user = TrimmedText(FCard.EditBenutzer);
    // The same user as before writes nothing to the file.
    if (entry.LastUser == user) return;
    entry.LastUser = user;
    std::string message;
    if (SaveConnection(entry, message)) {
        // The copy replaces the cached entry only after the write succeeded, so FServices keeps
        // matching the file.
        FServices[i] = entry;
        FParts.Log("services.ini: " + message);
    } else {
        FParts.Log("services.ini konnte nicht gespeichert werden: " + message);
    }
}

bool TLoginFlow::SaveServiceFromEdits(std::string& text) {
    const bool connected = FParts.Host && FParts.Host->Connected();
    TSavedConnection entry;
    TWindowSettings& values = FValues;
    entry.Name = Trimmed(values.WorkerName);
    if (entry.Name.empty() && connected) entry.Name = FParts.Host->DatabaseName();
    if (entry.Name.empty()) entry.Name = HostFromServiceURL(Trimmed(values.WorkerURL));
    // While connected, the address is the host's own service URL; otherwise it is the trimmed
    // address from the values.
    entry.URL = connected ? FParts.Host->ServiceURL() : std::string();
    if (entry.URL.empty()) entry.URL = Trimmed(values.WorkerURL);
    entry.ApiKey = Trimmed(values.WorkerApiKey);
    entry.LastUser = TrimmedText(FCard.EditBenutzer);
    // An empty key field over a stored key that could not be read is no new key.
    if (const int saved = IndexOfServiceURL(entry.URL); saved >= 0) entry.ApiKeyProblem = FServices[saved].ApiKeyProblem;
    std::string message;
    if (!FParts.Connections) {
        text = "Gespeicherte Verbindungen sind nicht verfügbar.";
        return false;
    }
    if (!SaveConnection(entry, message)) {
        FParts.Log("services.ini konnte nicht gespeichert werden: " + message);
        text = message;
        return false;
    }
    FParts.Log("services.ini: " + message);
    // The values take the saved name and address before the reload, so the sync inside
    // LoadSavedConnections selects the new entry.
    values.WorkerName = entry.Name;
    values.WorkerURL = entry.URL;
    FParts.ConnectionValuesChanged();
    LoadSavedConnections();
    text = entry.Name;
    return true;
}

void TLoginFlow::ButtonSaveDbConnectionClick() {
    // Without an address there is nothing to save under, so the user is sent to the address field.
    if (Trimmed(FValues.WorkerURL).empty()) {
        if (FParts.Ui) FParts.Ui->MessageBox(TMessageKind::mkInformation, "Quarvel3", "Bitte zuerst die Service-URL angeben.");
        FParts.FocusServiceURL();
        return;
    }
    std::string text;
    if (SaveServiceFromEdits(text)) {
        if (FParts.Ui)
            FParts.Ui->MessageBox(TMessageKind::mkInformation, "Quarvel3",
                            "Die Verbindung \"" + text + "\" wurde gespeichert. Sie steht jetzt auf der Anmeldekarte zur Auswahl.");
    } else if (FParts.Ui) {
        FParts.Ui->MessageBox(TMessageKind::mkError, "Quarvel3", "Die Verbindung konnte nicht gespeichert werden:\r\n" + text);
    }
    FParts.UpdateUI();
}

void TLoginFlow::ButtonDeleteDbConnectionClick() {
    // Only an entry whose normalised address equals the values' address can be removed. With no
    // store the index is -1, so the Delete call below is only reached when a store exists.
    const int i = IndexOfServiceURL(FValues.WorkerURL);
    if (i < 0) {
        if (FParts.Ui)
            FParts.Ui->MessageBox(TMessageKind::mkInformation, "Quarvel3",
                            "Zu dieser Service-URL ist keine Verbindung gespeichert.\r\nWähle auf der Anmeldekarte die "
                            "Verbindung aus, die du entfernen möchtest; ihre Daten erscheinen dann hier.");
        return;
    }
    // The entry is copied, because LoadSavedConnections replaces FServices before its name is
    // shown in the message.
    const TSavedConnection entry = FServices[i];
    // Without a Ui the question counts as declined, so nothing is removed, and Ui is known to be
    // non-null below.
    if (!FParts.Ui || !FParts.Ui->ConfirmDialog("Verbindung \"" + entry.Name + "\" entfernen?",
                                    "Die Verbindung wird aus der Liste der Anmeldekarte entfernt. Datenbank und "
                                    "diZoruVezize bleiben unberührt.",
                                    "Entfernen", "Abbrechen"))
        return;
    std::string message;
    if (FParts.Connections->Delete(entry.URL, message)) {
        FParts.Log("services.ini: " + message);
        LoadSavedConnections();
        FParts.Ui->MessageBox(TMessageKind::mkInformation, "Quarvel3", "Die Verbindung \"" + entry.Name + "\" wurde entfernt.");
    } else {
        FParts.Log("services.ini: Verbindung konnte nicht entfernt werden: " + message);
        FParts.Ui->MessageBox(TMessageKind::mkError, "Quarvel3", "Die Verbindung konnte nicht entfernt werden:\r\n" + message);
    }
    FParts.UpdateUI();
}

bool TLoginFlow::CheckWorkerVersion() {
    const std::string own = GetOwnVersion();
    const std::string worker = FParts.Host->WorkerVersion();
    // An unknown version on either side, or a worker that is not newer, offers nothing; an equal
    // version compares to 0.
    if (own.empty() || worker.empty() || CompareVersions(worker, own) <= 0) return false;
    FParts.Log(fmt::format("diZoruVezize hat Version {}, dieses Quarvel3 {}.", VersionForDisplay(worker), own));
    // A version declined earlier in this run is only logged, not offered again.
    if (SameTextAscii(worker, FIgnoredWorkerVersion)) return false;
    const bool started = FParts.Ui && FParts.Ui->ShowUpdateDialog(FParts.Host->DatabaseName(), own, worker,
                                                      [this](const std::string& text) { FParts.Log(text); });
    if (started) {
        FParts.Log("Patch-Installer gestartet, Quarvel3 wird beendet.");
        return true;
    }
    // Offered again only after a restart; another newer version at the next login.
    FIgnoredWorkerVersion = worker;
    FParts.Log("Neuere Version ignoriert.");
    return false;
}

void TLoginFlow::FocusLoginField() {
    QLineEdit* user = FCard.EditBenutzer;
    // An empty or blank name field takes the focus; otherwise the password field does.
    FParts.FocusIfPossible(TrimmedText(user).empty() ? user : FCard.EditPasswort);
}

void TLoginFlow::UpdateConnectionCard() {
    TKyConnectionCard& card = *FParts.Sidebar;
    const bool connected = FParts.Host && FParts.Host->Connected();
    // Connecting is checked before connected, and an error only when neither holds; with none of
    // them the card is emptied.
    if (FConnecting) {
        card.SetState(TKyConnectionState::kcsConnecting);
        card.SetDatabase(Q(CurrentConnectionName()));
        card.SetDetail(Q(TrimmedText(FCard.EditBenutzer)));
    } else if (connected) {
        card.SetState(TKyConnectionState::kcsConnected);
        card.SetDatabase(Q(FParts.Host->DatabaseName()));
        card.SetDetail(Q(FParts.Host->UserName() + " · " + FParts.Host->ServerVersion()));
    } else if (!FConnectError.empty()) {
        card.SetState(TKyConnectionState::kcsError);
        card.SetDatabase(Q(CurrentConnectionName()));
        card.SetDetail(QStringLiteral("Anmeldung fehlgeschlagen"));
    } else {
        card.SetState(TKyConnectionState::kcsNone);
        card.SetDatabase(QString());
        card.SetDetail(QString());
    }
    // The height is set only when it differs from the preferred height, so an unchanged card is
    // not laid out again.
    if (card.height() != card.PreferredHeight()) card.setFixedHeight(card.PreferredHeight());
}

}  // namespace quarvel
