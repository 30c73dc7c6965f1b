/*
 * Lists the memory files of the store that the context's memory tool holds, shows one of them in a
 * plain-text editor with a line-number gutter, and writes changes back to the store. The
 * constructor builds a header, an info strip and a splitter holding the file list and the editor.
 * A list selection goes through ListBoxGelerntesClick, then ConfirmDiscardMemoryChanges, then
 * OpenMemoryFile. Edits set FMemoryDirty through MemoGelerntesChange. A save first checks the
 * store against FLoadedText and FLoadedExists. Each state change calls UpdateUI, and the window
 * answers with UpdateState, which sets which buttons are enabled and which panes are visible.
 */
#include "ui/window/wissen/WissenPage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "common/Text.h"
#include "conversation/ClaudeMemoryTool.h"
#include "conversation/LocalMemoryStore.h"
#include "conversation/SQLiteMemoryStore.h"
#include "host/RestMemoryStore.h"
#include "ui/UiKit.h"
#include "ui/window/desktop/UiServices.h"
#include "ui/window/pagekit/PageKit.h"
#include "ui/window/pagekit/PageSizes.h"
#include "ui/window/pagekit/QtText.h"

namespace quarvel {

namespace {

// The height of every list row, returned by the delegate's sizeHint. The paint step insets 6 px at
// top and bottom, so the drawn card is 48 px high, with the name at +8 and the folder at +28.
constexpr int kRowHeight = 60;
// Passed as the depth argument of ListEntries when the page lists the memory root.
constexpr int kListDepth = 5;
// Put in front of the user's answer before it is checked as a path. It is also cut off the open
// file's path to suggest a folder for a new file.
constexpr const char* kMemoryPrefix = "/memories/";

// The part after the last "/".
std::string FileNameOf(const std::string& path) {
    // With no slash the whole path comes back: "a.md" gives "a.md", and "/memories/x/a.md" gives
    // "a.md". A path that ends in "/" gives an empty name.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

QFont MonoFontPx(int px) {
    // The family comes from MonoFont; setPixelSize then replaces its point size of 10 with a size
    // in pixels.
    QFont font = MonoFont(10);
    font.setPixelSize(px);
    return font;
}

// A kit button at the size it chose for its caption, so layouts keep it.
TKyButton* NewKitButton(const QString& caption, TGlyph glyph, TKyButtonKind kind, QWidget* parent) {
    auto* button = new TKyButton(parent);
    button->SetKind(kind);
    button->SetGlyph(glyph);
    button->SetCaption(caption);
    // The height has to be 36 before AdjustWidth runs, so the width is measured for the final
    // height.
    button->resize(button->width(), 36);
    button->SetAutoWidth(true);
    button->AdjustWidth();
    // Fixing the size last freezes the width that AdjustWidth chose, so the layouts can neither
    // stretch nor squeeze the button.
    button->setFixedSize(button->size());
    return button;
}

// One row of the file list: document glyph, name, folder, the dirty dot.
class TMemoryFileDelegate : public QStyledItemDelegate {
public:
    // A QObject parent must be non-const, hence the cast. Because the page is the parent, it
    // deletes the delegate, so FPage stays valid for as long as the delegate lives.
    explicit TMemoryFileDelegate(const TWissenPage* page) : QStyledItemDelegate(const_cast<TWissenPage*>(page)), FPage(page) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // Every row gets the same height, which matches the uniform item sizes that BuildFiles
        // switches on for the list.
        return QSize(option.rect.width(), kRowHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QColor ground = selected ? kClAccentSoft : kClWhite;
        p->save();
        p->fillRect(r, ground);
        const QString text = index.data(Qt::DisplayRole).toString();
        // Splits the path at its last slash. For "/memories/a/b.md" the name is "b.md" and the
        // folder is "/memories/a/". With no slash, lastIndexOf gives -1, so the name is the whole
        // text and the folder is empty.
        const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
        const QString name = text.mid(slash + 1);
        const QString folder = text.left(slash + 1);
        const QRect inner = r.adjusted(16, 6, -16, -6);
        DrawRoundRect(*p, inner, 8, ground, kClNone, 0);
        DrawGlyphPt(*p, QRect(inner.left() + 10, inner.top(), 20, inner.height()), 0xE8A5, kClAccent, 11);
        p->setPen(kClInk);
        p->setFont(UIFont(10, true));
        DrawTextAt(*p, inner.left() + 38, inner.top() + 8, name);
        p->setPen(kClMuted);
        p->setFont(UIFont(9, false));
        DrawTextAt(*p, inner.left() + 38, inner.top() + 28, folder);
        // The dot appears only on the row whose text equals the open file exactly, and only while
        // it holds unsaved edits. The handlers that change the dirty flag repaint the viewport so
        // the dot comes and goes.
        if (FPage->MemoryDirty() && S(text) == FPage->MemoryFile())
            FillCircle(*p, inner.right() - 16, inner.top() + inner.height() / 2, 4, kClAccent);
        // The focus frame covers the whole row rect, not only the inset card.
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.rect = r;
            focus.state = option.state;
            focus.backgroundColor = ground;
            QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, option.widget);
        }
        p->restore();
    }

private:
    const TWissenPage* FPage;
};

}  // namespace

// The sizes can only be set after both panes are added, since setSizes hands one width to each
// pane. At this point the splitter may still have no width, so the editor pane gets the minimum of
// 1.
TWissenPage::TWissenPage(TWissenContext context, QWidget* parent) : QWidget(parent), FContext(std::move(context)) {
    QVBoxLayout* col = TightColumn(this);
    BuildHeader(col);
    col->addWidget(BuildInfoStrip());
    SplitterWissen = new QSplitter(Qt::Horizontal, this);
    SplitterWissen->setHandleWidth(4);
    SplitterWissen->setOpaqueResize(true);
    SplitterWissen->setChildrenCollapsible(false);
    SplitterWissen->addWidget(BuildFiles());
    SplitterWissen->addWidget(BuildEditor());
    // Only the editor pane takes the extra width when the window grows; the file list keeps its
    // size.
    SplitterWissen->setStretchFactor(1, 1);
    SetFilesWidth(300);
    // The handle position is kept as the list's width, so FilesWidth reports where the user left
    // the splitter.
    connect(SplitterWissen, &QSplitter::splitterMoved, this, [this](int pos) { FFilesWidth = pos; });
    col->addWidget(SplitterWissen, 1);
}

void TWissenPage::BuildHeader(QVBoxLayout* into) {
    QHBoxLayout* row = NewBarRow(this, into, 64, "PanelWissenHeader", 28, 28);
    QWidget* header = row->parentWidget();
    // The subtitle stands on the title's line, right of it (a column of the two
    // labels would squeeze the title against the top of the bar).
    auto* title = new QLabel(QStringLiteral("Wissen"), header);
    title->setFont(UIFontPx(21, true));
    row->addWidget(title);
    row->addSpacing(12);
    LabelSubtitleWissen = NewLabel(QString(), header, 13, "#4A5270");
    LabelSubtitleWissen->setMaximumWidth(640);
    // A long database name in a narrow window takes a second line of the bar.
    LabelSubtitleWissen->setWordWrap(true);
    row->addWidget(LabelSubtitleWissen, 1);
    ButtonGelerntesOrdner = NewKitButton(QStringLiteral("Ordner öffnen"), 0xE838, TKyButtonKind::kbSecondary, header);
    ButtonGelerntesAktualisieren = NewKitButton(QString(), 0xE72C, TKyButtonKind::kbIcon, header);
    ButtonGelerntesAktualisieren->setToolTip(QStringLiteral("Aktualisieren"));
    row->addWidget(ButtonGelerntesOrdner);
    row->addWidget(ButtonGelerntesAktualisieren);
    connect(ButtonGelerntesOrdner, &TKyButton::OnClick, this, [this] { ButtonGelerntesOrdnerClick(); });
    connect(ButtonGelerntesAktualisieren, &TKyButton::OnClick, this, [this] { ButtonGelerntesAktualisierenClick(); });
}

QWidget* TWissenPage::BuildInfoStrip() {
    PanelWissenInfo = new QWidget(this);
    PanelWissenInfo->setObjectName(QStringLiteral("PanelWissenInfo"));
    PanelWissenInfo->setFixedHeight(36);
    SetGround(PanelWissenInfo, kClSurface);
    auto* row = new QHBoxLayout(PanelWissenInfo);
    row->setContentsMargins(28, 0, 28, 0);
    LabelWissenInfoGlyph = new QLabel(PanelWissenInfo);
    LabelWissenInfoGlyph->setPixmap(QPixmap::fromImage(GetGlyphBitmap(0xE8A5, kClMuted, 16)));
    row->addWidget(LabelWissenInfoGlyph);
    LabelWissenInfo = NewLabel(QString(), PanelWissenInfo, 12, "#4A5270");
    // The store description can be selected with the mouse; the copy button offers the same text
    // without selecting it.
    LabelWissenInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(LabelWissenInfo);
    ButtonWissenCopy = NewKitButton(QString(), 0xE8C8, TKyButtonKind::kbText, PanelWissenInfo);
    ButtonWissenCopy->setToolTip(QStringLiteral("Pfad kopieren"));
    // Clicking the copy button does not pull the keyboard focus away from the editor.
    ButtonWissenCopy->setFocusPolicy(Qt::NoFocus);
    row->addWidget(ButtonWissenCopy);
    row->addStretch(1);
    connect(ButtonWissenCopy, &TKyButton::OnClick, this, [this] { ButtonWissenCopyClick(); });
    return PanelWissenInfo;
}

QWidget* TWissenPage::BuildFiles() {
    PanelWissenFiles = new QWidget(this);
    PanelWissenFiles->setObjectName(QStringLiteral("PanelWissenFiles"));
    // The margin at the right leaves the panel's own colour as the line.
    SetGround(PanelWissenFiles, kClBorderLight);
    PanelWissenFiles->setMinimumWidth(kMinWissenList);
    QVBoxLayout* col = TightColumn(PanelWissenFiles);
    col->setContentsMargins(0, 0, 1, 0);  // the line at its right
    QHBoxLayout* row = NewBarRow(PanelWissenFiles, col, 48, "PanelWissenFilesBar", 16, 8);
    QWidget* bar = row->parentWidget();
    auto* caption = new QLabel(QStringLiteral("Dateien"), bar);
    caption->setFont(UIFontPx(13, true));
    row->addWidget(caption, 1);
    ButtonGelerntesNeu = NewKitButton(QStringLiteral("Neue Datei"), 0xE710, TKyButtonKind::kbText, bar);
    row->addWidget(ButtonGelerntesNeu);
    ListBoxGelerntes = NewListBox(PanelWissenFiles);
    ListBoxGelerntes->setFrameShape(QFrame::NoFrame);
    ListBoxGelerntes->setUniformItemSizes(true);
    ListBoxGelerntes->setItemDelegate(new TMemoryFileDelegate(this));
    // Only one row can be current, so ListBoxGelerntesClick always deals with a single path.
    ListBoxGelerntes->setSelectionMode(QAbstractItemView::SingleSelection);
    col->addWidget(ListBoxGelerntes, 1);
    connect(ButtonGelerntesNeu, &TKyButton::OnClick, this, [this] { ButtonGelerntesNeuClick(); });
    // Changes of the current row that the code itself makes happen under a QSignalBlocker, so only
    // the user's choices reach the handler.
    connect(ListBoxGelerntes, &QListWidget::currentRowChanged, this, [this] { ListBoxGelerntesClick(); });
    return PanelWissenFiles;
}

QWidget* TWissenPage::BuildEditor() {
    PanelWissenEditor = new QWidget(this);
    SetGround(PanelWissenEditor, kClWhite);
    QVBoxLayout* col = TightColumn(PanelWissenEditor);
    QHBoxLayout* row = NewBarRow(PanelWissenEditor, col, 56, "PanelWissenEditorBar", 16, 16);
    QWidget* bar = row->parentWidget();
    row->setSpacing(12);
    LabelWissenDatei = NewLabel(QString(), bar, 13, "#0B1233");
    LabelWissenDatei->setFont(MonoFontPx(13));
    row->addWidget(LabelWissenDatei);
    LabelWissenDirty = NewLabel(QStringLiteral("● Ungespeicherte Änderungen"), bar, 13, "#1D4BFF");
    // Hidden until UpdateState shows it while FMemoryDirty is set.
    LabelWissenDirty->hide();
    row->addWidget(LabelWissenDirty);
    row->addStretch(1);
    ButtonGelerntesLoeschen = NewKitButton(QString(), 0xE74D, TKyButtonKind::kbDanger, bar);
    ButtonGelerntesLoeschen->setToolTip(QStringLiteral("Datei löschen"));
    ButtonGelerntesSpeichern = NewKitButton(QStringLiteral("Speichern"), 0xE74E, TKyButtonKind::kbPrimary, bar);
    row->addWidget(ButtonGelerntesLoeschen);
    row->addWidget(ButtonGelerntesSpeichern);

    PanelWissenEditorBody = new QWidget(PanelWissenEditor);
    auto* body = new QHBoxLayout(PanelWissenEditorBody);
    body->setContentsMargins(0, 8, 16, 8);
    body->setSpacing(0);
    LineNumbers = new TKyLineNumbers(PanelWissenEditorBody);
    LineNumbers->setFixedWidth(52);
    MemoGelerntes = new TKyMemo(PanelWissenEditorBody);
    MemoGelerntes->setFrameShape(QFrame::NoFrame);
    MemoGelerntes->setFont(MonoFontPx(14));
    QPalette ink = MemoGelerntes->palette();
    ink.setColor(QPalette::Text, kClInk);
    MemoGelerntes->setPalette(ink);
    // The text wraps at the widget's width, so a horizontal scroll bar is never needed.
    MemoGelerntes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // With the vertical bar always shown, the wrap width stays the same whether or not the text is
    // longer than the view.
    MemoGelerntes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoGelerntes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LineNumbers->SetMemo(MemoGelerntes);
    body->addWidget(LineNumbers);
    body->addWidget(MemoGelerntes, 1);
    col->addWidget(PanelWissenEditorBody, 1);
    EmptyWissen = new TKyEmptyState(PanelWissenEditor);
    EmptyWissen->SetGlyph(0xE8A5);
    col->addWidget(EmptyWissen, 1);
    // The editor body starts hidden and the empty state shows in its place. UpdateState swaps the
    // two depending on whether a file is open.
    PanelWissenEditorBody->hide();

    connect(ButtonGelerntesLoeschen, &TKyButton::OnClick, this, [this] { ButtonGelerntesLoeschenClick(); });
    connect(ButtonGelerntesSpeichern, &TKyButton::OnClick, this, [this] { ButtonGelerntesSpeichernClick(); });
    connect(MemoGelerntes, &QPlainTextEdit::textChanged, this, [this] { MemoGelerntesChange(); });
    // Scrolling, wheel, paint and resize of the editor move its lines: the gutter follows.
    connect(MemoGelerntes, &QPlainTextEdit::updateRequest, LineNumbers, [this] { LineNumbers->update(); });
    // Key presses inside the editor pass through eventFilter, so Ctrl+S saves there as well.
    MemoGelerntes->installEventFilter(this);
    return PanelWissenEditor;
}

// ---------------------------------------------------------------- store

void TWissenPage::StoreChosen() {
    // With no open file, SelectRowOf finds no row, so the refresh also resets the editor. Only
    // EMemoryStore is caught here; any other failure reaches the caller.
    FMemoryFile.clear();
    FMemoryDirty = false;
    try {
        RefreshMemoryFiles();
    } catch (const EMemoryStore&) {
        // Another program's lock, logged when the store was chosen: the page
        // says the memory is not available, and lists it once the store opens.
    }
}

// ---------------------------------------------------------------- list and editor

void TWissenPage::RefreshMemoryFiles() {
    // Keeps a listing failure until the blocker is released and the labels are set, so the page is
    // never left half rebuilt.
    std::exception_ptr failure;
    {
        const QSignalBlocker block(ListBoxGelerntes);
        // The list is not repainted while it is cleared and refilled.
        ListBoxGelerntes->setUpdatesEnabled(false);
        ListBoxGelerntes->clear();
        TMemoryStore* store = Memory().Store();
        std::vector<TMemoryEntry> entries;
        if (store) {
            // The strip names the store also when it cannot be listed.
            LabelWissenInfo->setText(Q(store->Description()));
            try {
                store->ListEntries(std::string(kMemoryRoot), entries, kListDepth);
            } catch (...) {
                // Raised again once the page is whole, to the window's handler.
                failure = std::current_exception();
            }
        }
        // With no store there is nothing to list, and the editor is emptied along with its load
        // state.
        if (!store) {
            LabelSubtitleWissen->setText(QStringLiteral("Erst nach der Anmeldung an einer Datenbank verfügbar"));
            LabelWissenInfo->clear();
            ResetEditor();
        } else if (failure) {
            // Not the count of an earlier listing beside the empty list. An open
            // file stays in the editor, and unsaved changes with it.
            LabelSubtitleWissen->setText(QStringLiteral("Gedächtnis nicht verfügbar"));
        } else {
            int files = 0;
            for (const TMemoryEntry& e : entries) {
                // Only files become rows; directory entries are neither listed nor counted.
                if (e.IsDirectory) continue;
                ListBoxGelerntes->addItem(Q(e.Path));
                ++files;
            }
            const std::string db = FContext.DatabaseName ? FContext.DatabaseName() : std::string();
            // The file count chooses the wording: 1 gives the singular "Datei", while 0 or 2 give
            // the plural. A missing DatabaseName callback leaves the quotes empty.
            LabelSubtitleWissen->setText(
                Q(files == 1 ? fmt::format("Was sich der Quarvel für „{}“ gemerkt hat · 1 Datei", db)
                             : fmt::format("Was sich der Quarvel für „{}“ gemerkt hat · {} Dateien", db, files)));
            SelectRowOf(FMemoryFile);
            // If the open file is no longer listed, the editor is cleared, and any unsaved text is
            // cleared with it.
            if (ListBoxGelerntes->currentRow() < 0) ResetEditor();
        }
        ListBoxGelerntes->setUpdatesEnabled(true);
    }
    LineNumbers->TextChanged();
    UpdateUI();
    // The failure is raised only after the gutter and the window's state are up to date.
    if (failure) std::rethrow_exception(failure);
}

void TWissenPage::SelectRowOf(const std::string& path) {
    // The blocker keeps this selection from reaching ListBoxGelerntesClick, which would otherwise
    // treat it as the user's choice.
    const QSignalBlocker block(ListBoxGelerntes);
    const QString wanted = Q(path);
    // The stores keep names apart that differ only in letter case: the file's
    // own row comes first, the search ignoring case only when there is none.
    int row = -1;
    // Take a list holding "/memories/a.md" and "/memories/A.md": for the path "/memories/A.md",
    // the first pass picks the second row. If only "a.md" were listed, the second pass would pick
    // it. An empty path skips both passes.
    for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (int i = 0; i < ListBoxGelerntes->count() && !path.empty() && row < 0; ++i)
            if (ListBoxGelerntes->item(i)->text().compare(wanted, cs) == 0) row = i;
        if (row >= 0) break;
    }
    // A row of -1 clears the current row.
    ListBoxGelerntes->setCurrentRow(row);
}

void TWissenPage::ResetEditor() {
    FMemoryFile.clear();
    FMemoryDirty = false;
    FLoadedText.clear();
    FLoadedExists = false;
    // SetEditorText keeps the textChanged that this causes from marking the file dirty.
    SetEditorText(QString());
}

void TWissenPage::SetEditorText(const QString& text) {
    // MemoGelerntesChange reads this flag, so text loaded by the code is not taken for an edit by
    // the user.
    FUpdatingMemory = true;
    MemoGelerntes->setPlainText(text);
    FUpdatingMemory = false;
}

QString TWissenPage::EditorText() const {
    // The raw text keeps no-break spaces that the plain-text form would turn into blanks.
    return MemoGelerntes->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

void TWissenPage::OpenMemoryFile(const std::string& path) {
    FMemoryFile = path;
    FMemoryDirty = false;
    TMemoryStore* store = Memory().Store();
    // An empty path or a missing store never reaches the store. A file that does not exist opens
    // as empty text with FLoadedExists false.
    FLoadedExists = !path.empty() && store && store->FileExists(path);
    FLoadedText = FLoadedExists ? store->ReadFile(path) : std::string();
    SetEditorText(Q(FLoadedText));
    LineNumbers->TextChanged();
    // Repaints the rows so a dirty dot left from the previous file goes away.
    ListBoxGelerntes->viewport()->update();
    UpdateUI();
}

bool TWissenPage::StoreUnchangedSinceLoad() {
    TMemoryStore* store = Memory().Store();
    // Needs a store; SaveMemoryFile checks for one before calling. A file deleted since it was
    // loaded, or created since, counts as changed.
    const bool exists = store->FileExists(FMemoryFile);
    // Both texts go through MemoryTextToLf before they are compared, so a difference that function
    // removes does not block a save.
    return exists == FLoadedExists && (!exists || MemoryTextToLf(store->ReadFile(FMemoryFile)) == MemoryTextToLf(FLoadedText));
}

bool TWissenPage::SaveMemoryFile() {
    TMemoryStore* store = Memory().Store();
    // Returning false leaves the editor text and the dirty flag as they are.
    if (!store || FMemoryFile.empty()) return false;
    // The model may have changed the file since the editor was loaded; the
    // user's copy must not silently replace that change.
    if (!StoreUnchangedSinceLoad()) {
        if (FContext.Ui)
            FContext.Ui->MessageBox(TMessageKind::mkWarning, "Quarvel3",
                                    "Die Datei " + FMemoryFile +
                                        " wurde inzwischen geändert. Deine Änderungen sind nicht gespeichert; "
                                        "sie stehen weiter im Editor. \"Aktualisieren\" lädt die neue Fassung.");
        Log("Gedächtnis: " + FMemoryFile + " nicht gespeichert, die Datei wurde inzwischen geändert");
        return false;
    }
    const std::string text = S(EditorText());
    store->WriteFile(FMemoryFile, text);
    // The saved text becomes the new reference, so the next save does not take this write for a
    // change made by the model.
    FLoadedText = text;
    FLoadedExists = true;
    Log("Gedächtnis: " + FMemoryFile + " vom Anwender gespeichert");
    // If WriteFile throws, this line is not reached: the file stays dirty and the exception
    // reaches the caller.
    FMemoryDirty = false;
    ListBoxGelerntes->viewport()->update();
    UpdateUI();
    return true;
}

bool TWissenPage::ConfirmDiscardMemoryChanges() {
    // Nothing is unsaved, so the caller may go on without a question.
    if (!FMemoryDirty || FMemoryFile.empty()) return true;
    // Without a UI the answer is Cancel, so callers stop instead of dropping the edits unasked.
    const TModalResult answer =
        FContext.Ui ? FContext.Ui->ConfirmSaveDialog("Änderungen an " + FileNameOf(FMemoryFile) + " speichern?",
                                                     "Sonst gehen sie verloren.")
                    : TModalResult::mrCancel;
    switch (answer) {
        // A save that is refused or fails returns false, so the caller stays on the current file.
        case TModalResult::mrYes: return SaveMemoryFile();
        case TModalResult::mrNo:
            // The editor shows the store's text again, so a later save cannot
            // write the discarded copy over what the model wrote meanwhile.
            OpenMemoryFile(FMemoryFile);
            return true;
        case TModalResult::mrCancel: break;
    }
    return false;
}

void TWissenPage::MemoryFilesChanged() {
    // The tool call itself succeeded: a failing refresh must not turn its
    // result into an error for the model, so it is only logged.
    try {
        RefreshMemoryFiles();
        // A clean editor shows what the store holds now; unsaved edits stay.
        if (!FMemoryFile.empty() && !FMemoryDirty) OpenMemoryFile(FMemoryFile);
    } catch (const std::exception& e) {
        Log(std::string("Gedächtnis: Dateiliste konnte nicht aktualisiert werden: ") + e.what());
    }
}

void TWissenPage::MemoGelerntesChange() {
    // The gutter follows every change. The dirty flag, the repaint and the window refresh happen
    // only on the first edit after a load or a save, not on every keystroke.
    LineNumbers->TextChanged();
    if (FUpdatingMemory || FMemoryDirty) return;
    FMemoryDirty = true;
    ListBoxGelerntes->viewport()->update();
    UpdateUI();
}

void TWissenPage::ListBoxGelerntesClick() {
    QListWidgetItem* item = ListBoxGelerntes->currentItem();
    if (!item) return;
    const std::string path = S(item->text());
    // Choosing the file that is already open neither asks nor reloads.
    if (path == FMemoryFile) return;
    if (ConfirmDiscardMemoryChanges()) OpenMemoryFile(path);
    else SelectRowOf(FMemoryFile);
}

// ---------------------------------------------------------------- buttons

void TWissenPage::ButtonGelerntesNeuClick() {
    TMemoryStore* store = Memory().Store();
    if (!store || !ConfirmDiscardMemoryChanges()) return;
    std::string answer;
    std::string prompt;
    if (dynamic_cast<TRestMemoryStore*>(store)) {
        answer = "persoenlich/notizen.md";
        // For a REST store the suggestion keeps the open file's folder. "/memories/gruppe/x/a.md"
        // leaves "gruppe/x/a.md", whose last slash is at index 8, so the answer becomes
        // "gruppe/x/notizen.md". A file directly under the prefix gives "notizen.md".
        if (!FMemoryFile.empty() && StartsWith(FMemoryFile, kMemoryPrefix)) {
            const std::string below = FMemoryFile.substr(std::string_view(kMemoryPrefix).size());
            const auto slash = below.rfind('/');
            answer = (slash == std::string::npos ? std::string() : below.substr(0, slash + 1)) + "notizen.md";
        }
        prompt = "Bereich und Dateiname unter /memories/ (persoenlich/, global/, kurstyp/<Kurstyp>/, "
                 "gruppe/<Anwendergruppe>/):";
    } else {
        answer = "notizen.md";
        prompt = "Dateiname unter /memories/ (z.B. kurse.md):";
    }
    // A cancelled prompt ends the operation: nothing is created unasked.
    if (!FContext.Ui || !FContext.Ui->InputQuery("Neue Datei", prompt, answer)) return;
    answer = Trimmed(answer);
    // An answer of only blanks ends the operation without a message.
    if (answer.empty()) return;
    std::string normalized;
    std::string error;
    // From here on only the normalized path is used, for the existence check, the write and the
    // open.
    if (!TClaudeMemoryTool::ValidPath(kMemoryPrefix + answer, normalized, error)) {
        FContext.Ui->MessageBox(TMessageKind::mkError, "Quarvel3", "Ungültiger Dateiname: " + error);
        return;
    }
    try {
        // An existing file is never overwritten with empty text.
        if (store->FileExists(normalized)) {
            FContext.Ui->MessageBox(TMessageKind::mkInformation, "Quarvel3",
                                    "Die Datei " + normalized + " gibt es bereits.");
            return;
        }
        // Writing empty text is what creates the file.
        store->WriteFile(normalized, std::string());
    } catch (const std::exception& e) {
        FContext.Ui->MessageBox(TMessageKind::mkError, "Quarvel3", e.what());
        return;
    }
    // Set before the refresh so SelectRowOf picks the new row; OpenMemoryFile then loads it as
    // existing and empty.
    FMemoryFile = normalized;
    RefreshMemoryFiles();
    OpenMemoryFile(normalized);
    if (FContext.FocusIfPossible) FContext.FocusIfPossible(MemoGelerntes);
}

void TWissenPage::ButtonGelerntesSpeichernClick() {
    // With no file open, Save first goes through creating a new file. The demonstration can enable
    // Save in that state.
    if (!Memory().Available()) return;
    if (FMemoryFile.empty()) {
        ButtonGelerntesNeuClick();
        // A cancelled or failed creation leaves no open file, and nothing is saved.
        if (FMemoryFile.empty()) return;
    }
    SaveMemoryFile();
}

void TWissenPage::ButtonGelerntesLoeschenClick() {
    TMemoryStore* store = Memory().Store();
    if (!store || FMemoryFile.empty() || !FContext.Ui) return;
    if (!FContext.Ui->ConfirmDialog(FileNameOf(FMemoryFile) + " löschen?", "Das lässt sich nicht rückgängig machen.",
                                    "Löschen", "Abbrechen"))
        return;
    // The path is copied because FMemoryFile is cleared before the log line is needed.
    const std::string path = FMemoryFile;
    store->DeleteFile(path);
    Log("Gedächtnis: " + path + " vom Anwender gelöscht");
    // Cleared before the refresh so no row is selected. OpenMemoryFile with an empty path then
    // clears the load state and the editor.
    FMemoryFile.clear();
    FMemoryDirty = false;
    RefreshMemoryFiles();
    OpenMemoryFile(std::string());
}

void TWissenPage::ButtonGelerntesAktualisierenClick() {
    if (!ConfirmDiscardMemoryChanges()) return;
    RefreshMemoryFiles();
    // Reloads the open file from the store after the list is rebuilt. A file that has vanished is
    // opened as empty and not existing.
    OpenMemoryFile(FMemoryFile);
}

void TWissenPage::ButtonGelerntesOrdnerClick() {
    TMemoryStore* store = Memory().Store();
    std::filesystem::path folder;
    // Only the SQLite store (through its file's folder) and the local store have a folder to show.
    // For other stores the path stays empty and nothing opens, which matches UpdateState disabling
    // the button for the REST store.
    if (auto* sqlite = dynamic_cast<TSQLiteMemoryStore*>(store)) folder = sqlite->FileName().parent_path();
    else if (auto* local = dynamic_cast<TLocalMemoryStore*>(store)) folder = local->Folder();
    if (!folder.empty() && FContext.Ui) FContext.Ui->OpenFolder(folder.string());
}

void TWissenPage::ButtonWissenCopyClick() {
    // Copies the store description that RefreshMemoryFiles put into the strip.
    if (!LabelWissenInfo->text().isEmpty() && FContext.Ui) FContext.Ui->SetClipboardText(S(LabelWissenInfo->text()));
}

// ---------------------------------------------------------------- state and keys

void TWissenPage::UpdateState(bool busy) {
    FBusy = busy;
    TMemoryStore* store = Memory().Store();
    const bool available = store != nullptr;
    const bool open = !FMemoryFile.empty();
    ButtonGelerntesNeu->setEnabled(available && !busy);
    // Save needs unsaved edits to an open file, unless the demonstration is on, which enables it
    // whenever a store is there and the page is not busy.
    ButtonGelerntesSpeichern->setEnabled(available && !busy && ((FMemoryDirty && open) || FDemonstration));
    ButtonGelerntesLoeschen->setEnabled(available && !busy && open);
    ButtonGelerntesOrdner->setEnabled(available && !dynamic_cast<TRestMemoryStore*>(store));
    // Before a login there is nothing to read again; signed in, a refresh also
    // tries a store that could not be listed (a locked archiv.db).
    ButtonGelerntesAktualisieren->setEnabled(available);
    // The editor is read-only with no store or while the page is busy.
    MemoGelerntes->setReadOnly(!available || busy);
    LabelWissenDatei->setText(Q(FMemoryFile));
    LabelWissenDirty->setVisible(FMemoryDirty);
    const bool info = !LabelWissenInfo->text().isEmpty();
    LabelWissenInfoGlyph->setVisible(info);
    ButtonWissenCopy->setVisible(info);
    // Without a store there is nothing to choose or create: the pane says so
    // instead of inviting a click that cannot work.
    EmptyWissen->SetTitle(available ? QStringLiteral("Datei links wählen") : QStringLiteral("Nicht angemeldet"));
    EmptyWissen->SetSubtitle(available ? QStringLiteral("oder eine neue Datei anlegen")
                                       : QStringLiteral("Die Dateien erscheinen nach der Anmeldung."));
    // Exactly one of the empty state and the editor body is visible: the editor body only while a
    // file is open.
    EmptyWissen->setVisible(!open);
    PanelWissenEditorBody->setVisible(open);
}

bool TWissenPage::SaveShortcut(QKeyEvent* key) {
    // Any combination that includes Ctrl counts, Ctrl+Shift+S among them.
    if (key->key() != Qt::Key_S || !(key->modifiers() & Qt::ControlModifier)) return false;
    // The shortcut follows the button's enabled state. It calls SaveMemoryFile directly, so with
    // no open file it saves nothing and asks for no new file. The key is consumed either way.
    if (ButtonGelerntesSpeichern->isEnabled()) SaveMemoryFile();
    return true;
}

bool TWissenPage::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses in the editor are checked; every other event goes on to QWidget.
    if (watched == MemoGelerntes && event->type() == QEvent::KeyPress &&
        SaveShortcut(static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void TWissenPage::keyPressEvent(QKeyEvent* event) {
    // Covers Ctrl+S while the focus is elsewhere on the page.
    if (!SaveShortcut(event)) QWidget::keyPressEvent(event);
}

void TWissenPage::SetFilesWidth(int width) {
    // The width never goes below kMinWissenList, and the editor gets the rest, at least 1. With a
    // splitter 1000 wide and a width of 300, the sizes are {300, 700}.
    FFilesWidth = std::max(width, kMinWissenList);
    SplitterWissen->setSizes({FFilesWidth, std::max(1, SplitterWissen->width() - FFilesWidth)});
}

void TWissenPage::Log(const std::string& line) const {
    // Without a Log callback the line is dropped.
    if (FContext.Log) FContext.Log(line);
}

void TWissenPage::UpdateUI() const {
    // Without the callback nothing refreshes, and UpdateState is not called.
    if (FContext.UpdateUI) FContext.UpdateUI();
}

}  // namespace quarvel
