#include "ui/window/desktop/QtDesktopShell.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace quarvel {

bool TQtDesktopShell::OpenUrl(const std::string& url) {
    // Taken as encoded: the authorize address carries percent-encoded values
    // that must reach the provider byte for byte.
    const QUrl parsed = QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode);
    return parsed.isValid() && QDesktopServices::openUrl(parsed);
}

void TQtDesktopShell::ProcessEvents() {
    // Queued cross-thread calls are events too, so they run inside the wait.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
}

}  // namespace quarvel
