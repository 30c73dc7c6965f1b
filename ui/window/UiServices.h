#pragma once
#include <string>
#include <vector>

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
    virtual std::vector<std::string> OpenFilesDialog(const std::string& title, const std::string& filter) = 0;
    virtual bool OpenUrl(const std::string& url) = 0;
    virtual bool OpenFile(const std::string& path) = 0;  // the desktop's default program
    virtual bool OpenFolder(const std::string& path) = 0;
    virtual void SetClipboardText(const std::string& text) = 0;
};

// The desktop implementation over Qt (QMessageBox, QFileDialog, QDesktopServices).
class TQtUiServices : public IUiServices {
public:
    void MessageBox(TMessageKind kind, const std::string& title, const std::string& text) override;
    bool ConfirmDialog(const std::string& title, const std::string& text, const std::string& yesCaption,
                       const std::string& noCaption) override;
    std::vector<std::string> OpenFilesDialog(const std::string& title, const std::string& filter) override;
    bool OpenUrl(const std::string& url) override;
    bool OpenFile(const std::string& path) override;
    bool OpenFolder(const std::string& path) override;
    void SetClipboardText(const std::string& text) override;
};

}  // namespace quarvel
