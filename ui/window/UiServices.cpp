/*
 * Implements the desktop services with Qt's modal dialogs, the clipboard and QDesktopServices.
 * Every dialog is parented to the currently active window, and the confirm, save and update
 * questions are handed to the program's own dialog functions.
 */
#include "ui/window/UiServices.h"
#include "ui/ConfirmDialogs.h"
#include "ui/UpdateDialog.h"
#include "ui/window/QtText.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace quarvel {

namespace {

// Null when no window of the application is active; the dialog then opens without a parent.
QWidget* Owner() { return QApplication::activeWindow(); }

}  // namespace

void TQtUiServices::MessageBox(TMessageKind kind, const std::string& title, const std::string& text) {
    // Errors and warnings get their own icons; every other kind shows the information icon.
    const QMessageBox::Icon icon = kind == TMessageKind::mkError     ? QMessageBox::Critical
                                   : kind == TMessageKind::mkWarning ? QMessageBox::Warning
                                                                     : QMessageBox::Information;
    // An empty title becomes "Quarvel3".
    QMessageBox box(icon, Q(title.empty() ? std::string("Quarvel3") : title), Q(text), QMessageBox::Ok, Owner());
    box.exec();
}

bool TQtUiServices::ConfirmDialog(const std::string& title, const std::string& text, const std::string& yesCaption,
                                  const std::string& noCaption) {
    return quarvel::ConfirmDialog(Owner(), Q(title), Q(text), Q(yesCaption), Q(noCaption), true);
}

std::vector<std::string> TQtUiServices::OpenFilesDialog(const std::string& title, const std::string& filter) {
    std::vector<std::string> files;
    for (const QString& f : QFileDialog::getOpenFileNames(Owner(), Q(title), QString(), Q(filter)))
        files.push_back(f.toStdString());
    return files;
}

// QDesktopServices hands the address to the desktop's opener without a shell.
bool TQtUiServices::OpenUrl(const std::string& url) { return QDesktopServices::openUrl(QUrl(Q(url))); }

bool TQtUiServices::OpenFile(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

// A folder goes the same way as a file: to the desktop's default handler for that path.
bool TQtUiServices::OpenFolder(const std::string& path) { return OpenFile(path); }

void TQtUiServices::SetClipboardText(const std::string& text) { QApplication::clipboard()->setText(Q(text)); }

TModalResult TQtUiServices::ConfirmSaveDialog(const std::string& title, const std::string& text) {
    return quarvel::ConfirmSaveDialog(Owner(), Q(title), Q(text));
}

bool TQtUiServices::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    bool ok = false;
    // The current value is offered as the starting text.
    const QString answer = QInputDialog::getText(Owner(), Q(caption), Q(prompt), QLineEdit::Normal, Q(value), &ok);
    // Only an accepted dialog changes value; on cancel it keeps its old text and false is
    // returned.
    if (ok) value = S(answer);
    return ok;
}

bool TQtUiServices::ShowUpdateDialog(const std::string& databaseName, const std::string& ownVersion,
                                     const std::string& workerVersion,
                                     const std::function<void(const std::string&)>& log) {
    return quarvel::ShowUpdateDialog(Owner(), databaseName, ownVersion, workerVersion, log);
}

}  // namespace quarvel
