#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ConfirmDialogs.h"

class QFileDialog;

namespace quarvel {

enum class TMessageKind { mkInformation, mkWarning, mkError };

// Everything the window asks of the desktop: message boxes, the closing and
// destructive questions, file dialogs, opening addresses, files and folders,
// the clipboard. Widget tests pass a recording fake, so they never block on a
// modal dialog.
class IUiServices {
public:
    virtual ~IUiServices() = default;
    virtual void MessageBox(TMessageKind kind, const std::string& title, const std::string& text) = 0;
    // A question with two buttons; true for the first. The second is the default.
    virtual bool ConfirmDialog(const std::string& title, const std::string& text, const std::string& yesCaption,
                               const std::string& noCaption) = 0;
    // Several existing files; the dialog starts in `folder` (the working folder when empty).
    virtual std::vector<std::string> OpenFilesDialog(const std::string& title, const std::string& filter,
                                                     const std::string& folder) = 0;
    virtual bool OpenUrl(const std::string& url) = 0;
    virtual bool OpenFile(const std::string& path) = 0;  // the desktop's default program
    virtual bool OpenFolder(const std::string& path) = 0;
    virtual void SetClipboardText(const std::string& text) = 0;
    // "Speichern" (mrYes), "Verwerfen" (mrNo), anything else mrCancel. A desktop
    // without the question declines, so nothing is saved or discarded unasked.
    virtual TModalResult ConfirmSaveDialog(const std::string& /*title*/, const std::string& /*text*/) {
        return TModalResult::mrCancel;
    }
    // A one-line prompt with caption, prompt and default text; false when it is
    // cancelled (value unchanged). Without a prompt the answer is "cancelled".
    virtual bool InputQuery(const std::string& /*caption*/, const std::string& /*prompt*/, std::string& /*value*/) {
        return false;
    }
    // The modal offer of a newer version; true exactly when its package was
    // started. A desktop without the offer declines it.
    virtual bool ShowUpdateDialog(const std::string& /*databaseName*/, const std::string& /*ownVersion*/,
                                  const std::string& /*workerVersion*/,
                                  const std::function<void(const std::string&)>& /*log*/) {
        return false;
    }
};

// A file filter as the dialogs are asked for it ("Bilder|*.png;*.jpg|Alle
// Dateien|*.*") in Qt's form ("Bilder (*.[pP][nN][gG] *.[jJ][pP][gG]);;Alle
// Dateien (*)"): Linux file names differ by letter case, and "SCAN.PDF" must be
// listed as well as "scan.pdf".
std::string QtNameFilters(std::string_view filter);

// Qt's own file dialog writes sizes and dates in German ("43 Bytes",
// "13.12.2026 09:05") whatever the system's locale; a native dialog is left as it is.
void ShowFileDetailsInGerman(QFileDialog& dialog);

// Gives Qt's own file dialog the room its detail columns need (size, type and
// date whole, the name the rest); a native dialog is left as it is.
void FitFileDialog(QFileDialog& dialog);

// The desktop implementation over Qt (QMessageBox, QFileDialog, QDesktopServices).
class TQtUiServices : public IUiServices {
public:
    void MessageBox(TMessageKind kind, const std::string& title, const std::string& text) override;
    bool ConfirmDialog(const std::string& title, const std::string& text, const std::string& yesCaption,
                       const std::string& noCaption) override;
    std::vector<std::string> OpenFilesDialog(const std::string& title, const std::string& filter,
                                             const std::string& folder) override;
    bool OpenUrl(const std::string& url) override;
    bool OpenFile(const std::string& path) override;
    bool OpenFolder(const std::string& path) override;
    void SetClipboardText(const std::string& text) override;
    TModalResult ConfirmSaveDialog(const std::string& title, const std::string& text) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool ShowUpdateDialog(const std::string& databaseName, const std::string& ownVersion,
                          const std::string& workerVersion, const std::function<void(const std::string&)>& log) override;
};

}  // namespace quarvel
