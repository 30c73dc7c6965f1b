#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "host/AssistantTools.h"

namespace quarvel {

class IClipboardSource;
class IUiServices;
class TKyChip;

// The composer's attachment row: the files collected for the next request,
// one closable chip each. Files arrive by dropping them on the watched
// widgets, by pasting into the composer and through the "Anhängen" dialog;
// every file is loaded once, when it is added, and a file that cannot be sent
// is refused with a warning. The turn takes the whole list when it starts.
class TAttachmentRow : public QWidget {
    Q_OBJECT
public:
    TAttachmentRow(IUiServices* ui, QWidget* parent);
    ~TAttachmentRow() override;

    // Where the row's log lines go (the window's log).
    void SetLog(std::function<void(const std::string& line)> log) { FLog = std::move(log); }
    // The clipboard a paste reads; the desktop's by default (tests pass a fake).
    void SetClipboard(IClipboardSource* clipboard);
    // Files dropped on this widget (and, for a text view, on its viewport) are
    // attached instead of being inserted as text.
    void WatchDrops(QWidget* target);

    // The paths refused (not loadable), in order.
    std::vector<std::string> AddAttachmentFiles(const std::vector<std::string>& paths);
    // Attaches what the clipboard holds; false when it holds nothing to attach
    // (the composer then pastes its text as usual).
    bool PasteFromClipboard();
    void ButtonAttachClick();
    void HandleDroppedFiles(const std::vector<std::string>& paths);
    void RebuildAttachmentChips();
    void AttachmentChipClose(int index);

    // The hand-over to a turn: every pending attachment, in order; the row is empty afterwards.
    TAttachmentList TakeAttachments();
    // The same with what the request carries: each attachment's content block in
    // order, a picture announced by its name first, and the names the transcript
    // shows. The turn keeps `List` while it runs (its tools read the files).
    struct TTurnAttachments {
        Json Blocks;  // null when nothing is attached
        std::vector<std::string> Names;
        TAttachmentList List;
    };
    TTurnAttachments TakeForTurn();
    const TAttachmentList& Attachments() const { return FAttachments; }
    const std::vector<TKyChip*>& Chips() const { return FAttachmentChips; }

signals:
    // Files are about to be attached by a drop or a paste: the chat page should show.
    void FilesArriving();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsPending(const std::string& path) const;
    // Where the "Anhängen" dialog starts.
    std::filesystem::path DialogFolder() const;
    void Log(const std::string& line) const;

    IUiServices* FUi;
    std::function<void(const std::string&)> FLog;
    std::unique_ptr<IClipboardSource> FDesktopClipboard;
    IClipboardSource* FClipboard;
    TAttachmentList FAttachments;
    std::vector<TKyChip*> FAttachmentChips;
    std::filesystem::path FLastFolder;  // of the files chosen last in the dialog
};

}  // namespace quarvel
