#include "ui/window/WindowClose.h"

#include <algorithm>

#include <QApplication>
#include <QLabel>

#include "archive/ArchiveKeeper.h"
#include "ui/window/backend/WindowBackend.h"
#include "ui/window/chat/ChatTurnDriver.h"
#include "ui/window/desktop/UiServices.h"

namespace quarvel {

TWindowClose::TWindowClose(TWindowCloseParts parts) : FParts(std::move(parts)) {}

bool TWindowClose::Request() {
    if (FClosed) return true;
    TChatTurnDriver& driver = *FParts.Driver;
    // A pending question is declined at once.
    if (driver.ConfirmPending()) driver.SetConfirmAnswer(TConfirmAnswer::caNo);
    if (driver.Busy()) {
        if (FWaitsForTurn) return false;
        const bool quit = FParts.Ui &&
                          FParts.Ui->ConfirmDialog("Quarvel3 arbeitet noch", "Trotzdem beenden?", "Beenden", "Abbrechen");
        if (!quit) return false;
        // The question handles events: the turn may have ended meanwhile, and
        // then no completion is left to close the window later.
        if (driver.Busy()) {
            // The turn may still be inside a tool call on this thread's stack:
            // close again when its completion has arrived, never wait here.
            FWaitsForTurn = true;
            driver.AbortForShutdown();
            return false;
        }
    }
    if (!FParts.MayLeaveWissen()) return false;
    Finish();
    return true;
}

void TWindowClose::Finish() {
    FClosed = true;
    // One deadline for all the close does: the archive's last try for the
    // turns that wait runs beside the logout, and what still waits then is
    // kept beside the archive for the next start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseTimeoutMs);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The window stays on screen for the logout and the archive's last try:
    // it says why, painted now, as no event is handled until the close ends.
    FParts.SessionLabel->setText(QStringLiteral("Wird beendet …"));
    FParts.SessionLabel->setToolTip(QString());
    FParts.SessionLabel->repaint();
    FParts.StopSettingsWatcher();
    if (FParts.Archive) FParts.Archive->Retry();
    try {
        // A share of the close's deadline: a copy that holds the settings
        // folder for longer is stalled, and the logout and the archive keep their time.
        FParts.SaveSettings(
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseSettingsMs)));
    } catch (const std::exception& e) {
        FParts.Log(std::string("settings.ini konnte nicht gespeichert werden: ") + e.what());
    }
    if (FParts.Host) {
        try {
            // A turn cancelled for the close raised the flag that ends the worker's
            // requests; the logout still goes out, ended only by the close's bound.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            FParts.Host->DisconnectWithin(static_cast<int>(std::max<std::int64_t>(left.count(), 1)));
        } catch (...) {
            // Logging out on the way out is a courtesy; nothing depends on it.
        }
        FParts.ShowConnection();
    }
    if (FParts.Archive) FParts.Archive->Flush(deadline);
    QApplication::restoreOverrideCursor();
}

}  // namespace quarvel
