/*
 * Qt page that lists the archived turns held by a TArchiveKeeper, shows the selected turn in full,
 * and lets the user search, narrow by database, delete, copy a question into the input, or run it
 * again. The widgets are built only in EnsureBuilt; until then, calls merely record state, and
 * EnsureBuilt replays it. Keeper notices, which may come from another thread, are merged into one
 * queued KeeperChanged. That handler follows the keeper's state and revision and passes any
 * listing or row answer to FList, whose verdict decides what the page shows. Actions that reach
 * beyond the page go through the optional callbacks in FContext.
 */
#include "ui/window/archive/ArchivePage.h"

#include <algorithm>
#include <map>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "archive/ArchiveKeeper.h"
#include "common/Text.h"
#include "ui/UiKit.h"
#include "ui/window/archive/ArchiveRowDelegate.h"
#include "ui/window/desktop/UiServices.h"
#include "ui/window/pagekit/PageKit.h"
#include "ui/window/pagekit/PageSizes.h"
#include "ui/window/pagekit/QtText.h"
#include "ui/window/pagekit/WrapRowLayout.h"

namespace quarvel {

namespace {

// Background of the error bubble in the detail view.
const QColor kClErrorFill{0xFC, 0xE9, 0xE8};

// The ground the kit's controls take over (they read the palette, not the style sheet).
void PaintAs(QWidget* panel, const QColor& colour) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
    // Without auto-fill the palette's Window colour would not be painted.
    panel->setAutoFillBackground(true);
}

// "a ×2" for names used more than once, in the order of first use.
QStringList ToolChips(const std::string& tools) {
    // For example, "grep, read,grep, ," gives the chips "grep ×2" and "read": parts are trimmed,
    // empty ones are skipped, and a count that goes from zero marks a first use.
    std::vector<std::string> order;
    std::map<std::string, int> counts;
    for (const std::string& part : SplitText(tools, ',')) {
        const std::string name = Trimmed(part);
        if (name.empty()) continue;
        if (counts[name]++ == 0) order.push_back(name);
    }
    QStringList chips;
    for (const std::string& name : order)
        chips << (counts[name] > 1 ? Q(name + " ×" + std::to_string(counts[name])) : Q(name));
    return chips;
}

}  // namespace


// ---------------------------------------------------------------- layout

TArchivePage::TArchivePage(TArchiveContext context, QWidget* parent)
    : QWidget(parent),
      FContext(std::move(context)),
      FList([this](const std::string& filter, int maxRows) {
          // The model's two request callbacks; without a keeper they return 0 and ask nothing.
          return FKeeper ? FKeeper->RequestListing(filter, maxRows) : std::uint64_t{0};
      },
            [this](std::int64_t id) { return FKeeper ? FKeeper->RequestRow(id) : std::uint64_t{0}; }) {
    // While the single-shot pause runs, Offer is told so (see KeeperChanged). On timeout, Rested
    // may return a listing that was held back, which is shown with the selection as it stood at
    // that moment.
    FSearchPause = new QTimer(this);
    FSearchPause->setSingleShot(true);
    FSearchPause->setInterval(kSearchPauseMs);
    connect(FSearchPause, &QTimer::timeout, this, [this] {
        const std::int64_t selected = SelectedID();
        if (const auto offered = FList.Rested()) Offered(*offered, selected);
    });
}

void TArchivePage::EnsureBuilt() {
    // Built once; every method that touches widgets checks FBuilt first.
    if (FBuilt) return;
    FBuilt = true;
    PaintAs(this, kClWhite);
    setFont(UIFontPx(13, false));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    BuildHeader(col);
    SplitterArchiv = new QSplitter(Qt::Horizontal, this);
    SplitterArchiv->setHandleWidth(4);
    SplitterArchiv->setOpaqueResize(true);
    SplitterArchiv->setChildrenCollapsible(false);
    SplitterArchiv->addWidget(BuildList());
    SplitterArchiv->addWidget(BuildDetail());
    SplitterArchiv->setStretchFactor(1, 1);
    // The dragged width is remembered so SetListWidth and later reads see the current split.
    connect(SplitterArchiv, &QSplitter::splitterMoved, this, [this](int pos) { FListWidth = pos; });
    col->addWidget(SplitterArchiv, 1);
    // Now that FBuilt is set, the width stored before building is applied to the splitter.
    SetListWidth(FListWidth);
    ClearDetail();
    // The toolbar appears only once a row is selected (see UpdateState).
    PanelArchivToolbar->hide();
    // What the keeper told meanwhile: an archive that could not be opened, the rows it holds.
    if (FKeeper && FShownState != TArchiveState::asOpening && FShownState != TArchiveState::asOpen)
        ShowUnavailable();
    else if (const int count = FKeeper && IsOpen() ? FKeeper->Count() : -1; count >= 0)
        ShowCount(count);
    // An empty archive shows its empty state at once; rows follow with the listing the show asks for.
    if (FKeeper && IsOpen() && FKeeper->Count() == 0) {
        // There is no search to reset yet, so the link is hidden.
        EmptyArchiv->SetLinkCaption(QString());
        EmptyArchiv->show();
        ListBoxArchiv->hide();
    }
    // Applies the connection and busy flags that UpdateState stored before the page was built.
    UpdateState(FConnected, FBusy);
}

void TArchivePage::ShowUnavailable() {
    // FFilling keeps the clear from firing currentRowChanged into ListBoxArchivClick.
    FFilling = true;
    ListBoxArchiv->clear();
    FFilling = false;
    LabelCountArchiv->setText(QStringLiteral("Archiv nicht verfügbar"));
    LabelCountArchiv->adjustSize();
}

void TArchivePage::ShowCount(int count) {
    LabelCountArchiv->setText(QString::number(count) + QStringLiteral(" Einträge"));
    LabelCountArchiv->adjustSize();
}

TArchivePage::~TArchivePage() = default;

void TArchivePage::BuildHeader(QVBoxLayout* into) {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("PanelArchivHeader"));
    // The header is a fixed 63 px. The title and count sit at absolute positions, while the
    // search, database box and refresh button are pushed to the right by the layout's stretch.
    header->setFixedHeight(63);
    PaintAs(header, kClWhite);
    into->addWidget(header);
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    PaintAs(line, kClBorderLight);
    into->addWidget(line);

    LabelTitleArchiv = NewTitle(QStringLiteral("Archiv"), header, 21);
    LabelTitleArchiv->adjustSize();
    LabelTitleArchiv->move(28, 17);
    LabelCountArchiv = NewLabel(QStringLiteral("0 Einträge"), header, 13, "#4A5270");
    // The minimum width leaves room for longer count texts next to the title.
    LabelCountArchiv->setMinimumWidth(160);
    LabelCountArchiv->adjustSize();
    LabelCountArchiv->move(104, 24);

    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 28, 0);
    row->setSpacing(8);
    row->addStretch(1);
    FrameArchivSuche = new TKyCard(header);
    FrameArchivSuche->SetRadius(8);
    FrameArchivSuche->SetBorderColor(kClBorder);
    FrameArchivSuche->setFixedSize(280, 38);
    auto* frameRow = new QHBoxLayout(FrameArchivSuche);
    frameRow->setContentsMargins(12, 8, 8, 8);
    frameRow->setSpacing(4);
    EditArchivSuche = new QLineEdit(FrameArchivSuche);
    EditArchivSuche->setFrame(false);
    EditArchivSuche->setPlaceholderText(QStringLiteral("Frage oder Antwort durchsuchen"));
    EditArchivSuche->setFont(UIFontPx(13, false));
    // The filter colours the search frame's border on focus changes.
    EditArchivSuche->installEventFilter(this);
    frameRow->addWidget(EditArchivSuche, 1);
    LabelArchivSucheGlyph = new QLabel(FrameArchivSuche);
    LabelArchivSucheGlyph->setPixmap(QPixmap::fromImage(GetGlyphBitmap(0xE721, kClMuted, 16)));
    frameRow->addWidget(LabelArchivSucheGlyph);
    row->addWidget(FrameArchivSuche);
    ComboBoxArchivDb = NewDropDown(header, 150);
    ComboBoxArchivDb->setFont(UIFontPx(13, false));  // as the search beside it
    // Index 0 means "no database filter" in ApplyEntries and FillArchiveDbFilter.
    ComboBoxArchivDb->addItem(QStringLiteral("Alle Datenbanken"));
    row->addWidget(ComboBoxArchivDb);
    ButtonArchivAktualisieren = NewButton(QString(), 0xE72C, TKyButtonKind::kbIcon, header);
    ButtonArchivAktualisieren->setToolTip(QStringLiteral("Aktualisieren"));
    row->addWidget(ButtonArchivAktualisieren, 0, Qt::AlignVCenter);

    connect(EditArchivSuche, &QLineEdit::textChanged, this, [this] { EditArchivSucheChange(); });
    connect(ComboBoxArchivDb, &QComboBox::currentIndexChanged, this, [this] {
        // Refilling the box in FillArchiveDbFilter sets FFilling, so it does not rebuild the list
        // a second time.
        if (!FFilling) ComboBoxArchivDbChange();
    });
    connect(ButtonArchivAktualisieren, &TKyButton::OnClick, this, [this] { ButtonArchivAktualisierenClick(); });
}

QWidget* TArchivePage::BuildList() {
    PanelArchivList = new QWidget(this);
    PanelArchivList->setObjectName(QStringLiteral("PanelArchivList"));
    // The margin at the right leaves the panel's own colour as the line.
    PaintAs(PanelArchivList, kClBorderLight);
    PanelArchivList->setMinimumWidth(kMinArchivList);
    auto* col = new QVBoxLayout(PanelArchivList);
    col->setContentsMargins(0, 0, 1, 0);
    col->setSpacing(0);
    ListBoxArchiv = NewListBox(PanelArchivList);
    ListBoxArchiv->setFrameShape(QFrame::NoFrame);
    // Each item's text is only the row's ID (see ApplyEntries); the row delegate draws it.
    ListBoxArchiv->setUniformItemSizes(true);
    ListBoxArchiv->setItemDelegate(NewArchiveRowDelegate(this));
    ListBoxArchiv->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBoxArchiv->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ListBoxArchiv->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBoxArchiv->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter turns a plain Del key on the list into a delete.
    ListBoxArchiv->installEventFilter(this);
    col->addWidget(ListBoxArchiv, 1);
    // The empty state shares the column with the list; ApplyEntries shows exactly one of the two.
    EmptyArchiv = new TKyEmptyState(PanelArchivList);
    EmptyArchiv->SetGlyph(0xE721);
    EmptyArchiv->SetTitle(QStringLiteral("Keine Einträge"));
    EmptyArchiv->SetLinkCaption(QStringLiteral("Suche zurücksetzen"));
    EmptyArchiv->hide();
    col->addWidget(EmptyArchiv, 1);

    PopupMenuArchiv = new QMenu(this);
    MenuArchivLoeschen = PopupMenuArchiv->addAction(QStringLiteral("Eintrag löschen"));
    MenuArchivLoeschen->setShortcut(QKeySequence(Qt::Key_Delete));
    MenuArchivLoeschen->setShortcutContext(Qt::WidgetShortcut);  // the list's own key handles Del
    MenuArchivAlleLoeschen = PopupMenuArchiv->addAction(QStringLiteral("Alle angezeigten Einträge löschen"));

    connect(ListBoxArchiv, &QListWidget::currentRowChanged, this, [this] {
        if (!FFilling) ListBoxArchivClick();
    });
    connect(ListBoxArchiv, &QListWidget::itemDoubleClicked, this, [this] { ListBoxArchivDblClick(); });
    connect(ListBoxArchiv, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Run first, so the row under the cursor is selected and the actions are enabled correctly
        // before the menu opens.
        PopupMenuArchivPopup(at);
        PopupMenuArchiv->popup(ListBoxArchiv->viewport()->mapToGlobal(at));
    });
    connect(EmptyArchiv, &TKyEmptyState::OnLinkClick, this, [this] { EmptyArchivLinkClick(); });
    connect(MenuArchivLoeschen, &QAction::triggered, this, [this] { ButtonArchivLoeschenClick(); });
    connect(MenuArchivAlleLoeschen, &QAction::triggered, this, [this] { MenuArchivAlleLoeschenClick(); });
    return PanelArchivList;
}

QWidget* TArchivePage::BuildDetail() {
    PanelArchivDetail = new QWidget(this);
    PaintAs(PanelArchivDetail, kClWhite);
    auto* col = new QVBoxLayout(PanelArchivDetail);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    PanelArchivToolbar = new QWidget(PanelArchivDetail);
    PanelArchivToolbar->setObjectName(QStringLiteral("PanelArchivToolbar"));
    PaintAs(PanelArchivToolbar, kClWhite);
    LabelArchivZeit = NewLabel(QString(), PanelArchivToolbar, 13, "#4A5270");
    // The time and the buttons share one 60 px line; where the detail side is
    // too narrow for both, the buttons take a line of their own below the time.
    auto* row = new TWrapRowLayout(PanelArchivToolbar, 12, 8);
    // The row's minimum width is read below to fix the detail side's minimum.
    row->setContentsMargins(24, 12, 24, 12);
    auto* buttons = new QWidget(PanelArchivToolbar);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(6);
    ButtonArchivLoeschen = NewButton(QString(), 0xE74D, TKyButtonKind::kbDanger, buttons);
    ButtonArchivLoeschen->setToolTip(QStringLiteral("Eintrag löschen"));
    // A glyph alone: square, as the page's other icon buttons.
    ButtonArchivLoeschen->SetAutoWidth(false);
    ButtonArchivLoeschen->setFixedSize(36, 36);
    ButtonArchivUebernehmen =
        NewButton(QStringLiteral("In Eingabe übernehmen"), 0xE70F, TKyButtonKind::kbSecondary, buttons);
    ButtonArchivWiederholen = NewButton(QStringLiteral("Erneut ausführen"), 0xE72C, TKyButtonKind::kbPrimary, buttons);
    for (TKyButton* button : {ButtonArchivLoeschen, ButtonArchivUebernehmen, ButtonArchivWiederholen})
        buttonRow->addWidget(button);
    row->AddWidget(LabelArchivZeit);
    row->AddWidget(buttons, Qt::AlignRight);
    col->addWidget(PanelArchivToolbar);
    // The detail side is as narrow as the toolbar allows whether or not a row is
    // selected (the hidden toolbar asks for nothing), so selecting never narrows the list.
    PanelArchivDetail->setMinimumWidth(row->minimumSize().width());
    RichViewArchivDetail = new TKyRichView(PanelArchivDetail);
    RichViewArchivDetail->setFrameShape(QFrame::NoFrame);
    SetupMarkdownView(RichViewArchivDetail);
    // A row is read from its start.
    RichViewArchivDetail->SetScrollToEndOnAppend(false);
    col->addWidget(RichViewArchivDetail, 1);

    connect(ButtonArchivLoeschen, &TKyButton::OnClick, this, [this] { ButtonArchivLoeschenClick(); });
    connect(ButtonArchivUebernehmen, &TKyButton::OnClick, this, [this] { ButtonArchivUebernehmenClick(); });
    connect(ButtonArchivWiederholen, &TKyButton::OnClick, this, [this] { ButtonArchivWiederholenClick(); });
    return PanelArchivDetail;
}

void TArchivePage::SetListWidth(int width) {
    // Clamped to the list's minimum, for example 100 becomes kMinArchivList when that is larger.
    // Before building, the width is only stored, and the detail side always gets at least 1 px.
    FListWidth = std::max(width, kMinArchivList);
    if (!FBuilt) return;
    SplitterArchiv->setSizes({FListWidth, std::max(1, SplitterArchiv->width() - FListWidth)});
}

// ---------------------------------------------------------------- archive and listing

void TArchivePage::ShowKeeper(TArchiveKeeper* keeper) {
    // The page then waits for the keeper's notices. A revision of 0 makes the first revision the
    // keeper reports count as a change.
    FKeeper = keeper;
    FShownState = TArchiveState::asOpening;
    FSeenRevision = 0;
}

void TArchivePage::KeeperNotice() {
    // Many notices in a row need one look.
    if (!FChangePosted.exchange(true))
        QMetaObject::invokeMethod(this, [this] { KeeperChanged(); }, Qt::QueuedConnection);
}

bool TArchivePage::Opening() const { return FKeeper && FShownState == TArchiveState::asOpening; }

bool TArchivePage::IsOpen() const { return FKeeper && FShownState == TArchiveState::asOpen; }

std::size_t TArchivePage::Waiting() const { return FKeeper ? FKeeper->Waiting() : 0; }

void TArchivePage::KeeperChanged() {
    // Cleared first, so a notice arriving while this runs posts another look instead of being
    // lost.
    FChangePosted.store(false);
    if (!FKeeper) return;
    const TArchiveState state = FKeeper->State();
    // FShownState takes the new state, and was keeps the old one.
    const TArchiveState was = std::exchange(FShownState, state);
    if (state != was) {
        if (state == TArchiveState::asOpen) {
            RefreshArchiveList();
        } else if (state != TArchiveState::asOpening) {
            // Any state other than opening or open drops the listed rows and shows the archive as
            // unavailable.
            FList.Clear();
            if (FBuilt) ShowUnavailable();
            UpdateUI();
        }
        // Emitted once, when the page leaves the opening state, with true only if the archive
        // opened.
        if (was == TArchiveState::asOpening) emit ArchiveOpenFinished(state == TArchiveState::asOpen);
    }
    const std::uint64_t revision = FKeeper->Revision();
    if (revision != FSeenRevision) {
        FSeenRevision = revision;
        // Only the active page reads a new listing after a change; a page in the background
        // updates just its count, and only when the keeper reports one.
        if (FContext.IsActivePage && FContext.IsActivePage()) {
            RefreshArchiveList();
        } else if (const int count = FKeeper->Count(); count >= 0 && FBuilt) {
            ShowCount(count);
        }
        emit ArchiveRowsChanged();
    }
    // Only a page that stamped turns of its own (StampArchiveEntry) tells the user about turns
    // still waiting.
    if (FAddedTurns && FKeeper->Waiting() > 0) TellNotArchived(FKeeper->NoticeText(), FKeeper->JournalFails());
    // Only a built page asks for listings and rows.
    if (std::optional<TArchiveListing> listing = FKeeper->TakeListing(); listing && FBuilt) {
        const std::int64_t selected = SelectedID();
        // The selection is read before the list is rebuilt so ApplyEntries can select the same row
        // again.
        Offered(FList.Offer(std::move(*listing), FSearchPause->isActive()), selected);
    }
    if (std::optional<TArchiveRowAnswer> row = FKeeper->TakeRow(); row && FBuilt) ShowReadRow(std::move(*row));
}

void TArchivePage::TellNotArchived(const std::string& text, bool journalFails) {
    // Told once, and once more when the turns can no longer be kept beside the
    // archive either: the first notice promised that they would be.
    if (text.empty() || (FToldNotArchived && (!journalFails || FToldJournalFails))) return;
    FToldNotArchived = true;
    FToldJournalFails = journalFails;
    // After the turn's own completion, so the answer is on screen first. It
    // comes while the user may be typing the next question: a line inside the
    // window, never a box that takes the keyboard (a blank typed into the
    // composer pressed such a box's "OK", and the letters went with it).
    QTimer::singleShot(0, this, [this, text] {
        if (FContext.Notice) FContext.Notice("Archiv nicht verfügbar", text);
    });
}

void TArchivePage::RefreshArchiveList() {
    // Stopping the pause keeps its timeout from offering a held listing for this refresh.
    FSearchPause->stop();
    if (!FKeeper) return;
    // A lock that held the archive may be gone now: turns that wait are tried
    // again, and a page without archive follows when it opens.
    if (FShownState != TArchiveState::asOpen || FKeeper->Waiting() > 0) FKeeper->Retry();
    // A closed or unbuilt page stops after Retry; if the archive opens, KeeperChanged refreshes
    // the list then.
    if (FShownState != TArchiveState::asOpen || !FBuilt) return;
    RequestListing();
}

// The search text goes to the model as typed, untrimmed.
void TArchivePage::RequestListing() { FList.RequestListing(S(EditArchivSuche->text())); }

bool TArchivePage::ListingPending() const {
    // A notice of the keeper on its way may still bring a listing.
    return Opening() || FChangePosted.load() || (FKeeper && !FKeeper->Idle()) ||
           (IsOpen() && (FSearchPause->isActive() || FList.ListingPending()));
}

// True only on an open archive whose re-read of the selected row is still outstanding.
bool TArchivePage::DetailPending() const { return IsOpen() && FList.RowPending(); }

void TArchivePage::Offered(const TArchiveListModel::TOffered& offered, std::int64_t selected) {
    switch (offered.Outcome) {
        case TArchiveListModel::TOutcome::okStale:
        // A stale listing is dropped. A held one comes back through Rested when the search pause
        // ends.
        case TArchiveListModel::TOutcome::okHeld:
            return;
        case TArchiveListModel::TOutcome::okLocked:
            // The list stays as it was. Its box would tell the user of the lock
            // a second time, in SQLite's English, and hold up a close.
            Log("Archiv: Die Liste wurde nicht neu gelesen. " + FKeeper->LockedText() +
                " Sie wird beim nächsten Aktualisieren erneut gelesen.");
            return;
        case TArchiveListModel::TOutcome::okFailed:
            // Other errors of the archive reach the window's general handler (logged, shown).
            std::rethrow_exception(offered.Failure);
        case TArchiveListModel::TOutcome::okShown:
            ApplyEntries(selected);
            emit ArchiveListShown();
            return;
    }
}

void TArchivePage::ApplyEntries(std::int64_t selected) {
    // The list is rebuilt with repaints off and FFilling set, so no click fires per added row; the
    // selection is handled once at the end.
    FFilling = true;
    ListBoxArchiv->setUpdatesEnabled(false);
    ListBoxArchiv->clear();
    // The database box is refilled before narrowing, so its current text is a database that is
    // still listed, or index 0 for all.
    FillArchiveDbFilter();
    FList.Narrow(ComboBoxArchivDb->currentIndex() <= 0
                     ? std::string()
                     : TArchiveListModel::DatabaseKey(S(ComboBoxArchivDb->currentText())));
    QStringList ids;
    for (const std::int64_t id : FList.VisibleIDs()) ids << QString::number(id);
    ListBoxArchiv->addItems(ids);
    // RowOf is negative when the previously selected row is no longer visible.
    const int selectedRow = FList.RowOf(selected);
    ListBoxArchiv->setCurrentRow(selectedRow);
    const int n = FList.VisibleCount();
    // One row reads "1 Eintrag"; any other count uses the plural.
    LabelCountArchiv->setText(n == 1 ? QStringLiteral("1 Eintrag") : QString::number(n) + QStringLiteral(" Einträge"));
    LabelCountArchiv->adjustSize();
    ListBoxArchiv->setUpdatesEnabled(true);
    FFilling = false;
    if (n == 0) {
        // For example, a search of "  abc " gives the title "Keine Einträge für „abc“" and a link
        // that clears the search.
        const std::string search = Trimmed(FList.ListedFilter());
        EmptyArchiv->SetTitle(search.empty() ? QStringLiteral("Keine Einträge")
                                             : Q("Keine Einträge für „" + search + "“"));
        EmptyArchiv->SetLinkCaption(search.empty() ? QString() : QStringLiteral("Suche zurücksetzen"));
    }
    EmptyArchiv->setVisible(n == 0);
    ListBoxArchiv->setVisible(n > 0);
    if (selectedRow < 0) {
        // With no selection, the detail is cleared and the row request is given 0.
        ClearDetail();
        FList.RequestRow(0);
    } else {
        // Called by hand because FFilling suppressed currentRowChanged during the refill.
        ListBoxArchivClick();
    }
    UpdateUI();
}

void TArchivePage::FillArchiveDbFilter() {
    // The caller's FFilling is saved and restored, because ApplyEntries already has it set.
    const bool filling = FFilling;
    FFilling = true;
    const std::string shown = TArchiveListModel::DatabaseKey(S(ComboBoxArchivDb->currentText()));
    QStringList items{QStringLiteral("Alle Datenbanken")};
    int index = 0;
    for (const auto& [key, name] : FList.DatabaseNames()) {
        // The previously shown database stays selected if it is still listed. For example, if its
        // key belongs to the second listed name, index becomes 2, since "Alle Datenbanken" sits at
        // 0; otherwise index stays 0.
        if (index == 0 && key == shown) index = static_cast<int>(items.size());
        items << Q(name);
    }
    ComboBoxArchivDb->setUpdatesEnabled(false);
    ComboBoxArchivDb->clear();
    ComboBoxArchivDb->addItems(items);
    ComboBoxArchivDb->setCurrentIndex(index);
    ComboBoxArchivDb->setUpdatesEnabled(true);
    FFilling = filling;
}

bool TArchivePage::GetVisibleArchiveEntry(int index, TArchiveEntry& entry) const {
    // Copies the visible row at index; returns false when there is none.
    const TArchiveEntry* e = FList.VisibleEntry(index);
    if (!e) return false;
    entry = *e;
    return true;
}

// 0 on an unbuilt page; callers treat 0 as "nothing selected".
std::int64_t TArchivePage::SelectedID() const { return FBuilt ? FList.VisibleID(ListBoxArchiv->currentRow()) : 0; }

void TArchivePage::SelectID(std::int64_t id) {
    // An ID that is not visible leaves the selection as it is.
    if (const int row = FList.RowOf(id); row >= 0) ListBoxArchiv->setCurrentRow(row);
}

bool TArchivePage::GetSelectedArchiveEntry(TArchiveEntry& entry) const {
    const std::int64_t id = SelectedID();
    if (!IsOpen() || id == 0) return false;
    // No read on the window's thread: the row as read again beside it, else as
    // listed (also under another program's lock, when it cannot be read now).
    if (FShownID == id) {
        entry = FShownEntry;
        return true;
    }
    return GetVisibleArchiveEntry(ListBoxArchiv->currentRow(), entry);
}

// ---------------------------------------------------------------- detail

void TArchivePage::ClearDetail() {
    // FShownID 0 makes the next ShowDetailUnlessShown redraw.
    RichViewArchivDetail->document()->clear();
    // Clearing the document also resets its margins.
    RichViewArchivDetail->SetMargins(24, 12, 24, 16);
    LabelArchivZeit->clear();
    FShownID = 0;
}

void TArchivePage::ShowArchiveDetail(const TArchiveEntry& entry) {
    ClearDetail();
    // The time line of the toolbar shows the day and the clock time of the turn.
    LabelArchivZeit->setText(Q(ArchiveDayText(entry.Zeit) + " · " + ArchiveClockText(entry.Zeit, true)));
    QTextDocument* document = RichViewArchivDetail->document();
    TRichWriter writer{QTextCursor(document)};
    QStringList meta;
    // Database, user and model are shown only when they are non-empty; duration and token counts
    // are always shown.
    for (const std::string* part : {&entry.Datenbank, &entry.Benutzer, &entry.Modell})
        if (!part->empty()) meta << Q(*part);
    meta << FormatThousands(entry.DauerMs) + QStringLiteral(" ms");
    meta << FormatThousands(entry.TokenIn) + QStringLiteral(" ein · ") + FormatThousands(entry.TokenOut) +
                QStringLiteral(" aus Token");
    AddChipLine(writer, meta, false);
    // Read after ClearDetail has set the margins; the bubbles are sized to this width.
    const int width = RichViewArchivDetail->ContentWidth();
    AddSectionHeader(writer, QStringLiteral("Frage"));
    AddBubble(writer, Q(entry.Frage), kClAccentSoft, false, width);
    if (!entry.Fehler.empty()) {
        AddSectionHeader(writer, QStringLiteral("Fehler"));
        AddBubble(writer, Q(entry.Fehler), kClErrorFill, false, width);
    }
    const QTextCharFormat plain = TextStyleFor(QStringLiteral("Albert Sans"), 10, fsNone, kClInk, kClNone, false);
    const QTextBlockFormat para = ParaStyleFor(Qt::AlignLeft, 0, 2, 0, 0, 0, kClNone, kClNone, 0, 0);
    auto line = [&](const QString& text) {
        writer.Paragraph(para);
        writer.Text(text, plain);
    };
    AddSectionHeader(writer, QStringLiteral("Antwort"));
    // An answer of only whitespace shows a placeholder; any other answer is rendered as markdown.
    if (TrimmedView(entry.Antwort).empty()) line(QStringLiteral("(keine Antwort)"));
    else AppendMarkdownTo(writer, Q(entry.Antwort), 0);
    AddSectionHeader(writer, QStringLiteral("Werkzeuge"));
    if (entry.Werkzeuge.empty()) line(QStringLiteral("Keine Werkzeuge verwendet"));
    else AddChipLine(writer, ToolChips(entry.Werkzeuge), true);
    AddSectionHeader(writer, QStringLiteral("Dateien"));
    if (entry.Dateien.empty()) line(QStringLiteral("Keine Dateien angehängt"));
    else
        for (const QString& file : SplitLines(Q(entry.Dateien))) line(file);
    // The view starts at the top, and the entry is kept for GetSelectedArchiveEntry and for
    // comparing later answers.
    RichViewArchivDetail->verticalScrollBar()->setValue(0);
    FShownID = entry.ID;
    FShownEntry = entry;
}

// ---------------------------------------------------------------- handlers

void TArchivePage::ShowDetailUnlessShown(const TArchiveEntry& entry) {
    // A refresh that keeps the row keeps what is shown (and where it is scrolled).
    const TArchiveEntry& s = FShownEntry;
    // Every displayed field is compared; any difference redraws the whole detail.
    const bool same = FShownID == entry.ID && s.Zeit == entry.Zeit && s.Frage == entry.Frage &&
                      s.Antwort == entry.Antwort && s.Fehler == entry.Fehler && s.Werkzeuge == entry.Werkzeuge &&
                      s.Dateien == entry.Dateien && s.Datenbank == entry.Datenbank && s.Benutzer == entry.Benutzer &&
                      s.Modell == entry.Modell && s.DauerMs == entry.DauerMs && s.TokenIn == entry.TokenIn &&
                      s.TokenOut == entry.TokenOut;
    if (!same) ShowArchiveDetail(entry);
}

void TArchivePage::ListBoxArchivClick() {
    TArchiveEntry entry;
    if (GetSelectedArchiveEntry(entry)) {
        // Shown at once as known; the row is read again beside the window and
        // the detail follows if the archive holds it otherwise.
        ShowDetailUnlessShown(entry);
        // The shown entry may be the listed copy; the keeper's answer arrives through
        // KeeperChanged and ShowReadRow.
        FList.RequestRow(entry.ID);
    } else {
        FList.RequestRow(0);
    }
    UpdateUI();
}

void TArchivePage::ShowReadRow(TArchiveRowAnswer row) {
    // OfferRow checks the answer against the current selection; only an accepted answer can change
    // the detail.
    if (FList.OfferRow(row, SelectedID())) ShowDetailUnlessShown(row.Entry);
}

void TArchivePage::ListBoxArchivDblClick() {
    // Double-click runs the turn again only when the button would allow it: connected, idle and
    // selected.
    if (ButtonArchivWiederholen->isEnabled()) ButtonArchivWiederholenClick();
}

void TArchivePage::EditArchivSucheChange() {
    // Every keystroke asks at once (a search still running for the previous
    // text is interrupted) and restarts the pause; the answer is shown when
    // both are over, so the search runs while the typist rests, not after it.
    if (!IsOpen()) return;
    FSearchPause->start();
    RequestListing();
}

void TArchivePage::ComboBoxArchivDbChange() {
    // The database filter narrows the rows already listed; no query needed.
    if (IsOpen()) ApplyEntries(SelectedID());
}

void TArchivePage::ButtonArchivAktualisierenClick() { RefreshArchiveList(); }

void TArchivePage::EmptyArchivLinkClick() {
    // Clearing fires textChanged, which asks for the unfiltered listing.
    EditArchivSuche->clear();
    if (FContext.FocusIfPossible) FContext.FocusIfPossible(EditArchivSuche);
}

void TArchivePage::ButtonArchivUebernehmenClick() {
    TArchiveEntry entry;
    // The isEnabled check makes this method keep the busy and selection rules however it is
    // invoked.
    if (!ButtonArchivUebernehmen->isEnabled() || !GetSelectedArchiveEntry(entry)) return;
    if (FContext.TakeOver) FContext.TakeOver(entry.Frage);
}

void TArchivePage::ButtonArchivWiederholenClick() {
    TArchiveEntry entry;
    if (!ButtonArchivWiederholen->isEnabled() || !GetSelectedArchiveEntry(entry)) return;
    if (FContext.RunAgain) FContext.RunAgain(entry.Frage);
}

void TArchivePage::ButtonArchivLoeschenClick() {
    TArchiveEntry entry;
    // Without a UI service there is no confirmation dialog, so nothing is deleted.
    if (!GetSelectedArchiveEntry(entry) || !FContext.Ui) return;
    if (!FContext.Ui->ConfirmDialog("Eintrag löschen?", "Das lässt sich nicht rückgängig machen.", "Löschen",
                                    "Abbrechen"))
        return;
    // Deleted beside the window, and gone from the list at once; the keeper
    // logs it once its transaction has committed, not before.
    FKeeper->Delete({entry.ID}, "Archiveintrag vom " + ArchiveDayText(entry.Zeit) + " " +
                                    ArchiveClockText(entry.Zeit, false) + " gelöscht.");
    // The row disappears before the keeper has committed the deletion.
    HideDeleted({entry.ID});
}

void TArchivePage::HideDeleted(const std::vector<std::int64_t>& ids) {
    // The model hides the IDs, then the list is rebuilt, keeping the selection if that row
    // survives.
    FList.Hide(ids);
    ApplyEntries(SelectedID());
}

void TArchivePage::PopupMenuArchivPopup(const QPoint& at) {
    const QModelIndex index = ListBoxArchiv->indexAt(at);
    // A right-click on another row selects it first so the menu acts on that row; a click on empty
    // space keeps the current selection.
    if (index.isValid() && index.row() != ListBoxArchiv->currentRow()) ListBoxArchiv->setCurrentRow(index.row());
    MenuArchivLoeschen->setEnabled(ButtonArchivLoeschen->isEnabled());
    // Deleting every shown row needs an open archive, at least one visible row, and no running
    // turn.
    MenuArchivAlleLoeschen->setEnabled(IsOpen() && FList.VisibleCount() > 0 && !FBusy);
}

void TArchivePage::MenuArchivAlleLoeschenClick() {
    const int n = FList.VisibleCount();
    if (!IsOpen() || n == 0 || !FContext.Ui) return;
    if (!FContext.Ui->ConfirmDialog(
            fmt::format("{} Archiveinträge löschen?", n),
            "Alle derzeit angezeigten Einträge werden gelöscht. Das lässt sich nicht rückgängig machen.", "Löschen",
            "Abbrechen"))
        return;
    // All or nothing, beside the window; gone from the list at once.
    const std::vector<std::int64_t> ids = FList.VisibleIDs();
    FKeeper->Delete(ids, fmt::format("{} Archiveinträge gelöscht.", n));
    HideDeleted(ids);
}

void TArchivePage::StampArchiveEntry(TArchiveEntry& entry) {
    // ID 0 marks a new row. Database and user come from the context and stay empty without its
    // callbacks. FAddedTurns enables TellNotArchived.
    entry.ID = 0;
    entry.Datenbank = FContext.DatabaseName ? FContext.DatabaseName() : std::string();
    entry.Benutzer = FContext.UserName ? FContext.UserName() : std::string();
    FAddedTurns = true;
}

void TArchivePage::UpdateState(bool connected, bool busy) {
    // The flags are stored even before building; EnsureBuilt applies them.
    FConnected = connected;
    FBusy = busy;
    if (!FBuilt) return;
    const bool selected = IsOpen() && SelectedID() != 0;
    // Running again needs a connection, no running turn and a selection; taking over needs no
    // running turn and a selection; deleting needs only a selection.
    ButtonArchivWiederholen->setEnabled(connected && !busy && selected);
    ButtonArchivUebernehmen->setEnabled(!busy && selected);
    ButtonArchivLoeschen->setEnabled(selected);
    PanelArchivToolbar->setVisible(selected);
}

bool TArchivePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditArchivSuche && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The frame shows where the keyboard is.
        FrameArchivSuche->SetBorderColor(event->type() == QEvent::FocusIn ? kClAccent : kClBorderLight);
    } else if (watched == ListBoxArchiv && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a plain Del key, only when deletion is allowed; returning true keeps the list from
        // handling the key itself.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && ButtonArchivLoeschen->isEnabled()) {
            ButtonArchivLoeschenClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TArchivePage::Log(const std::string& line) const {
    if (FContext.Log) FContext.Log(line);
}

void TArchivePage::UpdateUI() {
    // Without the context's callback, the page updates its own controls from the stored flags.
    if (FContext.UpdateUI) FContext.UpdateUI();
    else UpdateState(FConnected, FBusy);
}

}  // namespace quarvel
