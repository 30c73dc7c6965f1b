#pragma once
#include <functional>
#include <string>
#include <vector>

#include <QObject>

#include "ui/window/backend/WindowBackend.h"
#include "ui/window/settings/WindowSettings.h"

class QWidget;

namespace quarvel {

class IUiServices;
class TChatTurnDriver;
class TKyConnectionCard;
class TLoginCard;
class TSettingsPage;
class TStoredKeyNotice;

// What the login reaches beyond its card: the worker, the saved connections,
// the settings' connection values, and the window's steps around a login.
struct TLoginParts {
    TLoginCard* Card = nullptr;
    TWindowSettings* Values = nullptr;     // settings.ini's values: the worker's address, key and name
    TKyConnectionCard* Sidebar = nullptr;  // the sidebar's connection card
    IHostConnection* Host = nullptr;
    ISavedConnections* Connections = nullptr;  // may be null: no saved connections
    TStoredKeyNotice* KeyNotice = nullptr;
    IUiServices* Ui = nullptr;  // may be null (tests): questions decline, messages go unseen
    TChatTurnDriver* Driver = nullptr;
    std::function<void(const std::string&)> Log;
    std::function<void()> SaveSettings;  // raises when settings.ini cannot be written
    // The login set connection values itself (a saved connection chosen or saved):
    // the settings page, when built, and the card follow, and the change is saved once it has rested.
    std::function<void()> ConnectionValuesChanged;
    std::function<void()> FocusServiceURL;  // the settings page's worker address (built for it)
    // After a login: a new conversation with an empty transcript, the memory store chosen.
    std::function<void()> NewConversation;
    std::function<void()> SetupMemoryStore;
    // Before a logout: false when the user keeps unsaved Wissen changes. After
    // it the memory tool lets go of its store and the Wissen page shows that.
    std::function<bool()> MayLeaveWissen;
    std::function<void()> DropMemoryStore;
    std::function<void()> RefreshWissen;
    std::function<void()> ShowChatPage;
    std::function<void()> FocusComposer;
    std::function<void(QWidget*)> FocusIfPossible;
    std::function<void()> RequestGreeting;
    std::function<void()> UpdateUI;
    std::function<void()> CloseWindow;  // the patch installer runs
};

// The login: the login card with the saved connections of services.ini, the
// settings page's buttons that save or remove one, the login itself with the
// worker's version check, the logout from the sidebar, and what the sidebar's
// connection card shows.
class TLoginFlow : public QObject {
public:
    explicit TLoginFlow(TLoginParts parts);

    // services.ini read into the card's list.
    void LoadSavedConnections();
    void ButtonConnectClick();
    // A login with the card's name and password; false when it failed (the card
    // or a message says why) or the patch installer closes the program.
    bool Connect(bool fromLoginCard);
    void ConnectionCardDisconnect();
    // The card's field where typing belongs: the user name while it is empty, else the password.
    void FocusLoginField();
    // The card's list names the saved connection whose address the values hold.
    void SyncServiceCombo();
    // The settings page's buttons that save or remove a saved connection, and
    // its address field the card's list follows (once the page is built).
    void WireSettingsPage(TSettingsPage& page);
    void UpdateConnectionCard();

    bool Connecting() const { return FConnecting; }
    const std::string& ConnectError() const { return FConnectError; }
    bool HasSavedConnections() const { return !FServices.empty(); }

private:
    void ComboBoxServiceChange(int index);
    int IndexOfServiceURL(const std::string& url) const;
    std::string CurrentConnectionName() const;
    bool SaveServiceFromEdits(std::string& text);
    void RememberLastUser();
    bool SaveConnection(const TSavedConnection& entry, std::string& message);
    void ButtonSaveDbConnectionClick();
    void ButtonDeleteDbConnectionClick();
    bool CheckWorkerVersion();

    TLoginParts FParts;
    TLoginCard& FCard;
    TWindowSettings& FValues;
    std::vector<TSavedConnection> FServices;
    bool FConnecting = false;
    std::string FConnectError;
    std::string FIgnoredWorkerVersion;  // its offer was declined until the program ends
};

}  // namespace quarvel
