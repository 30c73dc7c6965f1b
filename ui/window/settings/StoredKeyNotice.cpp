/*
 * Warns once per distinct cause that stored keys could not be read or written: Report drops a
 * cause already seen, and until WindowShown runs the texts are queued rather than shown.
 * WindowShown flushes the queue on the next event-loop pass, after which each new cause goes
 * straight to a warning box.
 */
#include "ui/window/settings/StoredKeyNotice.h"

#include <QTimer>
#include <QWidget>

#include "ui/window/desktop/UiServices.h"

namespace quarvel {

TStoredKeyNotice::TStoredKeyNotice(IUiServices* ui, QWidget* window) : FUi(ui), FWindow(window) {}

bool TStoredKeyNotice::ReadFailed(const std::string& cause) {
    return Report(cause, "Gespeicherte Schlüssel können nicht gelesen werden.\r\n\r\n" + cause +
                             "\r\n\r\nDie gespeicherten Werte bleiben unverändert erhalten, bis du einen neuen Schlüssel "
                             "einträgst.");
}

bool TStoredKeyNotice::WriteFailed(const std::string& cause) {
    return Report(cause, "Ein Schlüssel kann nicht geschützt gespeichert werden.\r\n\r\n" + cause +
                             "\r\n\r\nDie übrigen Einstellungen sind gespeichert; der bisher gespeicherte Schlüssel "
                             "bleibt unverändert.");
}

bool TStoredKeyNotice::Report(const std::string& cause, std::string text) {
    // A repeated cause returns false and shows no message.
    if (!FCauses.insert(cause).second) return false;
    if (FShown) Show(text);
    else FWaiting.push_back(std::move(text));
    return true;
}

void TStoredKeyNotice::WindowShown() {
    if (FShown) return;
    FShown = true;
    // After the first paint, so the message stands over the window it speaks of.
    QTimer::singleShot(0, FWindow, [this] {
        std::vector<std::string> waiting;
        waiting.swap(FWaiting);
        for (const std::string& text : waiting) Show(text);
    });
}

void TStoredKeyNotice::Show(const std::string& text) {
    // Without UI services the text is dropped, though the cause still counts as reported.
    if (FUi) FUi->MessageBox(TMessageKind::mkWarning, "Quarvel3", text);
}

}  // namespace quarvel
