#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "archive/ArchiveKeeper.h"
#include "archive/ArchiveListModel.h"
#include "archive/ArchiveRowText.h"
#include "archive/ChatArchive.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QSplitter;
class QTimer;
class QVBoxLayout;

namespace quarvel {

class IUiServices;
class TArchiveKeeper;
struct TArchiveListing;
class TKyButton;
class TKyCard;
class TKyEmptyState;
class TKyRichView;

// What the archive page needs of the window.
struct TArchiveContext {
    IUiServices* Ui = nullptr;  // not owned; may be null (questions then decline)
    std::function<void(const std::string& line)> Log;
    // A notice inside the window that never takes the keyboard (the user may be typing).
    std::function<void(const std::string& title, const std::string& text)> Notice;
    std::function<void()> UpdateUI;  // the window's central refresh, which calls UpdateState
    std::function<void(QWidget* control)> FocusIfPossible;
    std::function<bool()> IsActivePage;
    // The signed-in database and user; empty when not connected.
    std::function<std::string()> DatabaseName;
    std::function<std::string()> UserName;
    // The question replaces the composer's text; the chat page is shown and the composer focused.
    std::function<void(const std::string& question)> TakeOver;
    // The chat page is shown and the question runs as a new visible turn.
    std::function<void(const std::string& question)> RunAgain;
};

// The archive page: the newest archived turns, searched, filtered by database,
// one shown in full, put back into the composer, run again or deleted. The
// page lays out, paints and handles; its rows and the asks that feed them live
// in a TArchiveListModel, its archive in a TArchiveKeeper that the window
// keeps (TWindowArchive) and hands to it. The listing runs beside the window;
// typing in the search waits for a short pause before its answer is shown,
// and only the newest answer is shown.
class TArchivePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRows = TArchiveListModel::kMaxRows;
    static constexpr int kRowHeight = 118;
    static constexpr int kSearchPauseMs = 250;

    // The page shows the archive from the start; its controls are built by
    // EnsureBuilt, when the page is first shown.
    explicit TArchivePage(TArchiveContext context, QWidget* parent = nullptr);
    ~TArchivePage() override;
    void EnsureBuilt();
    bool Built() const { return FBuilt; }

    // The archive this page shows, kept by the window, which opens it beside
    // the window: the window goes on at once, the page follows when the
    // archive is open. A failure is logged by the keeper and leaves the page
    // without an archive ("Archiv nicht verfügbar"); when another program held
    // the file locked, the next turn and the page's refresh try again. Turns
    // wait for the archive meanwhile; the user hears once. Null: none (the
    // window's end).
    void ShowKeeper(TArchiveKeeper* keeper);
    // The keeper has something new (any thread): the page looks on its own thread.
    void KeeperNotice();
    TArchiveKeeper* Keeper() const { return FKeeper; }
    bool Opening() const;
    bool IsOpen() const;
    // Turns that wait for the archive.
    std::size_t Waiting() const;

    // Lists again now (no pause); the list follows when the answer arrives.
    void RefreshArchiveList();
    void FillArchiveDbFilter();
    bool GetVisibleArchiveEntry(int index, TArchiveEntry& entry) const;
    // The selected row as the detail shows it (read again from the archive by
    // its id beside the window), or as listed until that answer is in.
    bool GetSelectedArchiveEntry(TArchiveEntry& entry) const;
    void ShowArchiveDetail(const TArchiveEntry& entry);
    // When a visible turn starts: the row's database and user (the turn's own
    // thread hands the row to the archive, see TWindowArchive::TurnKeeper).
    void StampArchiveEntry(TArchiveEntry& entry);
    // The window's refresh: enabled and visible states.
    void UpdateState(bool connected, bool busy);

    void EditArchivSucheChange();
    void ComboBoxArchivDbChange();
    void ButtonArchivAktualisierenClick();
    void EmptyArchivLinkClick();
    void ListBoxArchivClick();
    void ListBoxArchivDblClick();
    void ButtonArchivUebernehmenClick();
    void ButtonArchivWiederholenClick();
    void ButtonArchivLoeschenClick();
    // The context menu at a point of the list's viewport: selects the row there.
    void PopupMenuArchivPopup(const QPoint& at);
    void MenuArchivAlleLoeschenClick();

    // The listing asked for and not shown yet (0: none).
    std::uint64_t WantedListing() const { return FList.WantedListing(); }
    // Something may still bring a listing: an open, a notice of the keeper on
    // its way, an ask or the typist's pause.
    bool ListingPending() const;
    // The selected row is being read again beside the window (its listed form is shown meanwhile).
    bool DetailPending() const;
    const TArchiveListModel& List() const { return FList; }
    const std::vector<TArchiveEntry>& Entries() const { return FList.Entries(); }
    // The visible row's entry and what its row shows (null past the rows).
    const TArchiveEntry* VisibleEntry(int index) const { return FList.VisibleEntry(index); }
    const TArchiveRowText* VisibleRowText(int index) const { return FList.VisibleRowText(index); }
    const std::vector<int>& Visible() const { return FList.Visible(); }
    std::int64_t SelectedID() const;
    void SelectID(std::int64_t id);
    int ListWidth() const { return FListWidth; }
    void SetListWidth(int width);

    // Controls (named as on the layout).
    QLabel* LabelTitleArchiv = nullptr;
    QLabel* LabelCountArchiv = nullptr;
    TKyCard* FrameArchivSuche = nullptr;
    QLineEdit* EditArchivSuche = nullptr;
    QLabel* LabelArchivSucheGlyph = nullptr;
    QComboBox* ComboBoxArchivDb = nullptr;
    TKyButton* ButtonArchivAktualisieren = nullptr;
    QWidget* PanelArchivList = nullptr;
    QListWidget* ListBoxArchiv = nullptr;
    TKyEmptyState* EmptyArchiv = nullptr;
    QSplitter* SplitterArchiv = nullptr;
    QWidget* PanelArchivDetail = nullptr;
    QWidget* PanelArchivToolbar = nullptr;
    QLabel* LabelArchivZeit = nullptr;
    TKyButton* ButtonArchivLoeschen = nullptr;
    TKyButton* ButtonArchivUebernehmen = nullptr;
    TKyButton* ButtonArchivWiederholen = nullptr;
    TKyRichView* RichViewArchivDetail = nullptr;
    QMenu* PopupMenuArchiv = nullptr;
    QAction* MenuArchivLoeschen = nullptr;
    QAction* MenuArchivAlleLoeschen = nullptr;

signals:
    // A listing's answer is shown (the benchmark measures up to here).
    void ArchiveListShown();
    // The first attempt to open the archive has ended.
    void ArchiveOpenFinished(bool opened);
    // Rows were stored or deleted.
    void ArchiveRowsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildHeader(QVBoxLayout* into);
    QWidget* BuildList();
    QWidget* BuildDetail();
    void RequestListing();
    // What became of a listing's answer: rows shown, the lock logged, an error raised.
    void Offered(const TArchiveListModel::TOffered& offered, std::int64_t selected);
    // Steps after the rows are known: filter, count, empty state, selection, detail.
    void ApplyEntries(std::int64_t selected);
    void ClearDetail();
    void ShowUnavailable();
    void ShowCount(int count);
    // The detail shows the entry unless it shows that very row already (and
    // where it is scrolled stays).
    void ShowDetailUnlessShown(const TArchiveEntry& entry);
    // The keeper's answer to the last row read: a stale one is dropped.
    void ShowReadRow(TArchiveRowAnswer row);
    // The keeper's notice, on the window's thread.
    void KeeperChanged();
    // Rows whose delete was asked for leave the list at once.
    void HideDeleted(const std::vector<std::int64_t>& ids);
    // Once per run: a turn waits for the archive, and why.
    void TellNotArchived(const std::string& text, bool journalFails);
    void Log(const std::string& line) const;
    void UpdateUI();

    TArchiveContext FContext;
    TArchiveKeeper* FKeeper = nullptr;  // the window's
    TArchiveState FShownState = TArchiveState::asOpening;  // as the page last saw it
    std::uint64_t FSeenRevision = 0;
    std::atomic<bool> FChangePosted{false};
    bool FAddedTurns = false;  // this run has begun a turn for the archive
    bool FToldNotArchived = false;
    bool FToldJournalFails = false;
    TArchiveListModel FList;
    std::int64_t FShownID = 0;           // the row in the detail view (0: none)
    TArchiveEntry FShownEntry;
    QTimer* FSearchPause = nullptr;
    bool FBuilt = false;                 // the controls exist
    bool FFilling = false;               // the page itself changes list or filter
    bool FConnected = false;
    bool FBusy = false;
    int FListWidth = 380;
};

}  // namespace quarvel
