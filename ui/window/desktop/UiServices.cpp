/*
 * Carries out the window's desktop requests with Qt: message boxes, questions, the file dialog,
 * opening addresses and files, the clipboard, text input and the update offer. Dialogs run modally
 * over the active window. Before the file dialog runs, the request's filter is turned into Qt's
 * caseless patterns, its size and date columns are put into German, and it is given more room.
 */
#include "common/Text.h"
#include "ui/ConfirmDialogs.h"
#include "ui/UpdateDialog.h"
#include "ui/window/desktop/GermanFileColumns.h"
#include "ui/window/desktop/UiServices.h"
#include "ui/window/pagekit/QtText.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTreeView>
#include <QUrl>

namespace quarvel {

namespace {

// The application's active window, or null when none has focus; a null owner leaves the dialog
// without a parent.
QWidget* Owner() { return QApplication::activeWindow(); }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "*.pdf" → "*.[pP][dD][fF]"; "*.*" → "*" (on Linux a name need not have a dot).
std::string CaselessPattern(std::string_view pattern) {
    // Only the exact pattern "*.*" becomes "*"; otherwise files without a dot would be hidden.
    if (pattern == "*.*") return "*";
    std::string out;
    for (char c : pattern) {
        if (!IsAsciiLetter(c)) {
            out += c;
            continue;
        }
        // Setting bit 0x20 lowers an ASCII letter and clearing it raises it, so "P" and "p" both
        // give "[pP]".
        const char lower = static_cast<char>(c | 0x20);
        out += '[';
        out += lower;
        out += static_cast<char>(lower & ~0x20);
        out += ']';
    }
    return out;
}

}  // namespace

void ShowFileDetailsInGerman(QFileDialog& dialog) {
    // Only Qt's own dialog has the columns; the dialog owns the model.
    if (dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) dialog.setProxyModel(new TGermanFileColumns(&dialog));
}

void FitFileDialog(QFileDialog& dialog) {
    // Qt's own dialog opens so narrow that size, type and date are cut to "…":
    // it gets room, and those columns as much as their texts need; the name
    // column keeps the rest. A desktop's native dialog has no such view.
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!details) return;
    // Wanted 960 by 560, but at most nine tenths of the screen's free area: on an 800 by 600 area
    // the dialog becomes 720 by 540.
    QSize size(960, 560);
    if (const QScreen* screen = dialog.screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size);
    QHeaderView* header = details->header();
    // With the last section not stretched, the name column takes the spare width and the other
    // columns shrink to their texts.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

std::string QtNameFilters(std::string_view filter) {
    std::string out;
    const std::vector<std::string> parts = SplitText(filter, '|');
    // Label and patterns come in pairs; a last label without patterns is dropped, and an empty
    // filter gives an empty string.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns;
        for (const std::string& pattern : SplitText(parts[i + 1], ';')) {
            const std::string_view p = TrimmedView(pattern);
            // Blanks around a pattern are trimmed and empty entries skipped, so "*.png; ;*.jpg"
            // gives two patterns.
            if (p.empty()) continue;
            if (!patterns.empty()) patterns += ' ';
            patterns += CaselessPattern(p);
        }
        if (!out.empty()) out += ";;";
        // Entries are joined by ";;", the separator Qt's filter string expects.
        out += std::string(TrimmedView(parts[i])) + " (" + patterns + ")";
    }
    return out;
}

namespace {

QMessageBox::Icon BoxIcon(TMessageKind kind) {
    // Any kind but error or warning shows the information icon.
    return kind == TMessageKind::mkError     ? QMessageBox::Critical
           : kind == TMessageKind::mkWarning ? QMessageBox::Warning
                                             : QMessageBox::Information;
}

// An empty title becomes the program's name.
QString BoxTitle(const std::string& title) { return Q(title.empty() ? std::string("Quarvel3") : title); }

}  // namespace

void TQtUiServices::MessageBox(TMessageKind kind, const std::string& title, const std::string& text) {
    QMessageBox box(BoxIcon(kind), BoxTitle(title), Q(text), QMessageBox::Ok, Owner());
    box.exec();
}

bool TQtUiServices::ConfirmDialog(const std::string& title, const std::string& text, const std::string& yesCaption,
                                  const std::string& noCaption) {
    return quarvel::ConfirmDialog(Owner(), Q(title), Q(text), Q(yesCaption), Q(noCaption), true);
}

std::vector<std::string> TQtUiServices::OpenFilesDialog(const std::string& title, const std::string& filter,
                                                        const std::string& folder) {
    QFileDialog dialog(Owner(), Q(title), Q(folder), Q(QtNameFilters(filter)));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // The patterns stay out of sight: in their caseless form they would only confuse.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    ShowFileDetailsInGerman(dialog);
    FitFileDialog(dialog);
    std::vector<std::string> files;
    // Cancelling the dialog returns an empty list.
    if (dialog.exec() == QDialog::Accepted)
        for (const QString& f : dialog.selectedFiles()) files.push_back(S(f));
    return files;
}

// QDesktopServices hands the address to the desktop's opener without a shell.
bool TQtUiServices::OpenUrl(const std::string& url) { return QDesktopServices::openUrl(QUrl(Q(url))); }

bool TQtUiServices::OpenFile(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

// A folder is opened like a file: as a local address, with the desktop's default program for it.
bool TQtUiServices::OpenFolder(const std::string& path) { return OpenFile(path); }

void TQtUiServices::SetClipboardText(const std::string& text) { QApplication::clipboard()->setText(Q(text)); }

TModalResult TQtUiServices::ConfirmSaveDialog(const std::string& title, const std::string& text) {
    return quarvel::ConfirmSaveDialog(Owner(), Q(title), Q(text));
}

bool TQtUiServices::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    bool ok = false;
    const QString answer = QInputDialog::getText(Owner(), Q(caption), Q(prompt), QLineEdit::Normal, Q(value), &ok);
    // The caller's value changes only on OK; on cancel it keeps the default the prompt showed.
    if (ok) value = S(answer);
    return ok;
}

bool TQtUiServices::ShowUpdateDialog(const std::string& databaseName, const std::string& ownVersion,
                                     const std::string& workerVersion,
                                     const std::function<void(const std::string&)>& log) {
    return quarvel::ShowUpdateDialog(Owner(), databaseName, ownVersion, workerVersion, log);
}

}  // namespace quarvel
