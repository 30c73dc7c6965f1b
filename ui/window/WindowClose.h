#pragma once
#include <chrono>
#include <functional>
#include <string>

class QLabel;

namespace quarvel {

class IHostConnection;
class IUiServices;
class TArchiveKeeper;
class TChatTurnDriver;

// What the close reaches: the running turn, the desktop's question, the
// worker, the archive, the sidebar's session line, and the steps the pages
// and the settings take at the close.
struct TWindowCloseParts {
    TChatTurnDriver* Driver = nullptr;
    IUiServices* Ui = nullptr;        // may be null: a running turn then keeps the window open
    IHostConnection* Host = nullptr;  // may be null: no logout
    QLabel* SessionLabel = nullptr;
    // False when the user keeps unsaved changes of the Wissen page.
    std::function<bool()> MayLeaveWissen;
    std::function<void()> StopSettingsWatcher;
    // Saves settings.ini, waiting for the settings folder's lock at most until
    // the deadline; raises when the file cannot be written.
    std::function<void(std::chrono::steady_clock::time_point)> SaveSettings;
    TArchiveKeeper* Archive = nullptr;  // may be null: no archive
    // The sidebar's connection card after the logout, painted now.
    std::function<void()> ShowConnection;
    std::function<void(const std::string&)> Log;
};

// The window's close, in the order it happens. First it is asked for
// (Request, from the window's close event): a pending question is declined;
// a running turn is asked about and, when the user quits, cancelled, and the
// close waits for its completion without waiting here; unsaved Wissen changes
// are asked about. Then everything the close does runs under one deadline
// (Finish, below): the window says why it stays, the settings watcher stops,
// the archive's waiting turns are tried beside the logout, settings.ini is
// saved within a share of the deadline, the worker's session is ended, and
// what still waits for the archive is kept beside it for the next start.
class TWindowClose {
public:
    static constexpr int kCloseTimeoutMs = 3000;
    static constexpr int kCloseSettingsMs = 1000;  // of it, the most the settings' folder lock may take

    explicit TWindowClose(TWindowCloseParts parts);

    // The window's close event: true when the window closes now.
    bool Request();
    // The close has run: the session line keeps its last text.
    bool Closed() const { return FClosed; }
    // A close waits for the running turn: the window closes again once its completion has arrived.
    bool WaitsForTurn() const { return FWaitsForTurn; }

private:
    void Finish();

    TWindowCloseParts FParts;
    bool FWaitsForTurn = false;
    bool FClosed = false;
};

}  // namespace quarvel
