/*
 * Keeps the files attached to the next request and shows each as a closable chip in a row that is
 * hidden while empty. Files come from drops on watched widgets, from the clipboard and from an
 * open-file dialog. All three go through AddAttachmentFiles, which skips folders and files already
 * pending, loads each file and refuses those with errors. TakeForTurn turns the pending files into
 * content blocks for a turn and empties the row. Removing a chip is queued so that no chip is
 * destroyed inside its own close handler.
 */
#include "ui/window/chat/AttachmentRow.h"

#include <filesystem>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "common/AppFolders.h"
#include "documents/reading/Attachment.h"
#include "documents/reading/ClipboardFolder.h"
#include "documents/reading/ClipboardPaste.h"
#include "ui/KyChip.h"
#include "ui/window/chat/QtClipboardSource.h"
#include "ui/window/desktop/UiServices.h"
#include "ui/window/pagekit/QtText.h"

namespace quarvel {

namespace {

// The row has a fixed height; chips sit 3 pixels from its top with 8 pixels between them.
constexpr int kRowHeight = 32;
constexpr int kChipTop = 3;
constexpr int kChipGap = 8;
constexpr TGlyph kAttachmentGlyph = 0xE8A5;

// The hourglass while files are read; restored however the work ends.
class TBusyCursor {
public:
    // Qt keeps override cursors on a stack, so each set is paired with a restore in the
    // destructor, even when an exception leaves the scope.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The file itself, however it was named: Linux names differ by letter case, so
// only the same file (through any link or "..") is the same attachment.
std::filesystem::path CanonicalOf(const std::string& path) {
    std::error_code ec;
    // weakly_canonical also accepts a path whose tail does not exist; on an error the path is only
    // normalized lexically.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::filesystem::path(path).lexically_normal() : canonical;
}

}  // namespace

// The clipboard starts as the row's own desktop source; the row stays hidden until the first file
// is attached.
TAttachmentRow::TAttachmentRow(IUiServices* ui, QWidget* parent)
    : QWidget(parent), FUi(ui), FDesktopClipboard(std::make_unique<TQtClipboardSource>()),
      FClipboard(FDesktopClipboard.get()) {
    setFixedHeight(kRowHeight);
    hide();
}

TAttachmentRow::~TAttachmentRow() = default;

void TAttachmentRow::SetClipboard(IClipboardSource* clipboard) {
    // A null clipboard goes back to the desktop source, so FClipboard never becomes null.
    FClipboard = clipboard ? clipboard : FDesktopClipboard.get();
}

void TAttachmentRow::Log(const std::string& line) const {
    if (FLog) FLog(line);
}

void TAttachmentRow::WatchDrops(QWidget* target) {
    if (!target) return;
    target->setAcceptDrops(true);
    target->installEventFilter(this);
    // A text view handles drops on its viewport and would insert the file's
    // address as text; the row takes them there first.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) {
        area->viewport()->setAcceptDrops(true);
        area->viewport()->installEventFilter(this);
    }
}

bool TAttachmentRow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Drags without local files fall through to the base filter, so the target still
            // handles text drags.
            if (TQtClipboardSource::LocalFiles(drag->mimeData()).empty()) break;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const std::vector<std::string> files = TQtClipboardSource::LocalFiles(drop->mimeData());
            if (files.empty()) break;
            drop->acceptProposedAction();
            // Returning true consumes the drop, so the target never inserts the file's address as
            // text.
            HandleDroppedFiles(files);
            return true;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void TAttachmentRow::HandleDroppedFiles(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    // FilesArriving is emitted before the files are read.
    emit FilesArriving();
    AddAttachmentFiles(paths);
}

bool TAttachmentRow::PasteFromClipboard() {
    std::vector<std::string> paths;
    std::string message;
    {
        TBusyCursor busy;
        // The hourglass covers only the clipboard read, so it is gone before any message box.
        paths = PasteFilesFromClipboard(*FClipboard, message);
    }
    // False means the clipboard gave neither files nor a message.
    if (paths.empty() && message.empty()) return false;
    if (!paths.empty()) {
        emit FilesArriving();
        // What the row refuses would wait in the staging folder for a week.
        for (const std::string& refused : AddAttachmentFiles(paths)) RemoveStagedFile(refused);
    }
    if (!message.empty()) {
        Log("Zwischenablage nicht vollständig angehängt: " + message);
        if (FUi)
            FUi->MessageBox(TMessageKind::mkWarning, "",
                            "Aus der Zwischenablage kann nicht alles angehängt werden:\r\n" + message);
    }
    return true;
}

void TAttachmentRow::ButtonAttachClick() {
    if (!FUi) return;
    const std::vector<std::string> files =
        FUi->OpenFilesDialog("Dateien an die Anfrage anhängen", AttachmentFileFilter(), DialogFolder().string());
    if (files.empty()) return;
    // The folder of the first chosen file is where the next dialog opens.
    FLastFolder = std::filesystem::path(files.front()).parent_path();
    AddAttachmentFiles(files);
}

std::filesystem::path TAttachmentRow::DialogFolder() const {
    // Where the user took files last, else where a user keeps documents; the
    // program's working folder is nobody's place for them.
    std::error_code ec;
    // An error while checking counts as no folder, and the next choice is tried.
    if (!FLastFolder.empty() && std::filesystem::is_directory(FLastFolder, ec)) return FLastFolder;
    const std::filesystem::path documents = DocumentsFolder();
    if (std::filesystem::is_directory(documents, ec)) return documents;
    return HomeFolder();
}

bool TAttachmentRow::IsPending(const std::string& path) const {
    // Each call makes every pending file's path canonical again, so the cost grows with the number
    // of attachments.
    const std::filesystem::path wanted = CanonicalOf(path);
    for (const auto& a : FAttachments)
        if (CanonicalOf(a->FileName()) == wanted) return true;
    return false;
}

std::vector<std::string> TAttachmentRow::AddAttachmentFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> refused;
    std::vector<std::string> refusedPaths;
    {
        TBusyCursor busy;
        for (const std::string& path : paths) {
            std::error_code ec;
            if (std::filesystem::is_directory(path, ec)) {
                Log("Ordner werden nicht angehängt: " + path);
                continue;
            }
            // A file already pending is skipped silently and is not counted as refused.
            if (IsPending(path)) continue;
            auto attachment = std::make_unique<TAttachment>(path);
            attachment->Load();
            // A file whose Load leaves an error is refused; its summary goes to the message boxes
            // and its path back to the caller.
            if (!attachment->Error().empty()) {
                Log("Anhang abgelehnt: " + attachment->Summary());
                refused.push_back(attachment->Summary());
                refusedPaths.push_back(path);
                continue;
            }
            Log("Anhang hinzugefügt: " + attachment->Summary());
            FAttachments.push_back(std::move(attachment));
        }
    }
    // The chips are rebuilt even when nothing was added.
    RebuildAttachmentChips();
    // One box per refused file, one after the other, without the hourglass.
    if (FUi)
        for (const std::string& summary : refused)
            FUi->MessageBox(TMessageKind::mkWarning, "", "Datei kann nicht angehängt werden:\r\n" + summary);
    return refusedPaths;
}

void TAttachmentRow::RebuildAttachmentChips() {
    // A chip may be the one whose close event runs right now: it goes later.
    for (TKyChip* chip : FAttachmentChips) {
        chip->hide();
        // deleteLater is used rather than delete because the close event may still be running on
        // this chip.
        chip->deleteLater();
    }
    FAttachmentChips.clear();
    int x = 0;
    for (std::size_t i = 0; i < FAttachments.size(); ++i) {
        auto* chip = new TKyChip(this);
        chip->SetGlyph(kAttachmentGlyph);
        chip->SetClosable(true);
        chip->SetCaption(Q(FAttachments[i]->Name()));
        chip->setToolTip(Q(FAttachments[i]->Summary()));
        // The tag holds the chip's index at build time; each change rebuilds all chips, so the
        // indices match the list.
        chip->setProperty("Tag", static_cast<int>(i));
        chip->AdjustWidth();
        chip->move(x, kChipTop);
        chip->show();
        connect(chip, &TKyChip::OnClose, this, [this](TKyChip* sender) {
            const int index = sender->property("Tag").toInt();
            // Removed after the close event has returned, so the chip is not destroyed under it.
            QMetaObject::invokeMethod(this, [this, index] { AttachmentChipClose(index); }, Qt::QueuedConnection);
        });
        x += chip->width() + kChipGap;
        FAttachmentChips.push_back(chip);
    }
    setVisible(!FAttachments.empty());
}

void TAttachmentRow::AttachmentChipClose(int index) {
    // An index out of range removes nothing, but the chips are rebuilt anyway.
    if (index >= 0 && index < static_cast<int>(FAttachments.size())) {
        Log("Anhang entfernt: " + FAttachments[static_cast<std::size_t>(index)]->Name());
        FAttachments.erase(FAttachments.begin() + index);
    }
    RebuildAttachmentChips();
}

TAttachmentRow::TTurnAttachments TAttachmentRow::TakeForTurn() {
    TTurnAttachments turn;
    // With no attachments the turn is returned as it was built, and the row is left untouched.
    if (FAttachments.empty()) return turn;
    turn.Blocks = Json::array();
    for (const auto& attachment : FAttachments) {
        Json block = attachment->ContentBlock();
        // A file without a content block is left out of the blocks, but its name is still listed
        // and it is taken with the rest.
        if (block.is_null()) {
            Log("Anhang übersprungen: " + attachment->Summary());
        } else {
            // An image is preceded by a text block naming it; for photo.png, that block says
            // Angehängtes Bild: "photo.png" and the image block follows.
            if (attachment->Kind() == TAttachmentKind::akImage)
                turn.Blocks.push_back(Json{{"type", "text"}, {"text", "Angehängtes Bild: \"" + attachment->Name() + "\""}});
            turn.Blocks.push_back(std::move(block));
        }
        turn.Names.push_back(attachment->Name());
        Log("Anhang: " + attachment->Summary());
    }
    turn.List = TakeAttachments();
    return turn;
}

TAttachmentList TAttachmentRow::TakeAttachments() {
    // The moved-from vector is cleared so the row is empty afterwards, whatever the move left in
    // it.
    TAttachmentList taken = std::move(FAttachments);
    FAttachments.clear();
    RebuildAttachmentChips();
    return taken;
}

}  // namespace quarvel
