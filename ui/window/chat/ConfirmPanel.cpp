#include "ui/window/chat/ConfirmPanel.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <QVBoxLayout>

#include "common/Text.h"
#include "host/AssistantConfirm.h"
#include "ui/KyIcon.h"
#include "ui/RichText.h"
#include "ui/window/chat/ChatTurnDriver.h"
#include "ui/window/pagekit/PageKit.h"
#include "ui/window/pagekit/QtText.h"

namespace quarvel {

TConfirmPanel::TConfirmPanel(QWidget* parent) : TKyCard(parent) {
    SetBorderColor(QColor(0x1D, 0x4B, 0xFF));
    SetBorderWidth(2);
    SetRadius(12);
    auto* confirmCol = new QVBoxLayout(this);
    confirmCol->setContentsMargins(22, 16, 22, 14);
    // What the step does scrolls where the window is too low for all of it: the
    // transcript above keeps a few lines and the answers below stay in reach.
    FScroll = new QScrollArea(this);
    FScroll->setFrameShape(QFrame::NoFrame);
    FScroll->setWidgetResizable(true);
    FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScroll->viewport()->setAutoFillBackground(false);
    // Not a stop of its own for Tab: the rows' view and the answers are.
    FScroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(FScroll);
    auto* contentCol = new QVBoxLayout(content);
    contentCol->setContentsMargins(0, 0, 0, 0);
    LabelConfirmGlyph = new TKyIcon(this);
    LabelConfirmGlyph->setFixedSize(32, 32);
    LabelConfirmGlyph->SetIconColor(kClAccentPressed);
    LabelConfirmKind = NewLabel(QString(), this, 12, "#1638CC");
    QFont kindFont = LabelConfirmKind->font();
    kindFont.setBold(true);
    LabelConfirmKind->setFont(kindFont);
    LabelConfirmTitle = NewTitle(QString(), this, 16);
    // A headline naming a file and an object can be longer than the chat is wide.
    LabelConfirmTitle->setWordWrap(true);
    LabelConfirmSub = NewLabel(QString(), this, 13, "#4A5270");
    RichViewConfirm = new TKyRichView(this);
    RichViewConfirm->setFrameShape(QFrame::NoFrame);
    // The table starts at its header; a long one scrolls from there.
    RichViewConfirm->SetScrollToEndOnAppend(false);
    RichViewConfirm->KeepWithinWidth();
    // The view gets its real width only once the panel is laid out; its height follows.
    connect(RichViewConfirm->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { FitView(); });
    auto* kindRow = new QHBoxLayout();
    kindRow->addWidget(LabelConfirmGlyph);
    kindRow->addSpacing(10);
    kindRow->addWidget(LabelConfirmKind, 1);
    contentCol->addLayout(kindRow);
    contentCol->addWidget(LabelConfirmTitle);
    contentCol->addWidget(LabelConfirmSub);
    contentCol->addWidget(RichViewConfirm);
    FScroll->setWidget(content);
    content->setAutoFillBackground(false);  // the card's own white shows through (setWidget filled it)
    confirmCol->addWidget(FScroll, 1);
    // The question and "Vorgang abbrechen" lead the bottom row, the answers end it
    // at the right; where the chat is too narrow for both, the answers take a line
    // of their own rather than squeezing a caption.
    FButtonLead = new QWidget(this);
    auto* lead = new QHBoxLayout(FButtonLead);
    lead->setContentsMargins(0, 0, 0, 0);
    lead->setSpacing(16);
    LabelConfirmQuestion = NewTitle(QStringLiteral("Ausführen?"), FButtonLead, 16);
    lead->addWidget(LabelConfirmQuestion);
    ButtonConfirmAbort = NewButton(QStringLiteral("Vorgang abbrechen"), 0xE711, TKyButtonKind::kbDanger, FButtonLead);
    ButtonConfirmAbort->setToolTip(QStringLiteral("Diesen und alle weiteren Schritte nicht ausführen und den Vorgang beenden."));
    lead->addWidget(ButtonConfirmAbort);
    FButtonAnswers = new QWidget(this);
    auto* answers = new QHBoxLayout(FButtonAnswers);
    answers->setContentsMargins(0, 0, 0, 0);
    answers->setSpacing(kAnswerSpacing);
    answers->addStretch(1);
    LabelConfirmKeys = NewLabel(QStringLiteral("Enter = Ja · Esc = Nein"), FButtonAnswers, 13, "#4A5270");
    answers->addWidget(LabelConfirmKeys);
    answers->addSpacing(kKeysGap - kAnswerSpacing);
    ButtonConfirmNo = NewButton(QStringLiteral("Nein"), 0, TKyButtonKind::kbSecondary, FButtonAnswers);
    ButtonConfirmAll = NewButton(QStringLiteral("Ja, in diesem Vorgang nicht mehr fragen"), 0, TKyButtonKind::kbSecondary, FButtonAnswers);
    ButtonConfirmYes = NewButton(QStringLiteral("Ja"), 0xE73E, TKyButtonKind::kbPrimary, FButtonAnswers);
    for (TKyButton* b : {ButtonConfirmNo, ButtonConfirmAll, ButtonConfirmYes}) answers->addWidget(b);
    FButtonRow = new QGridLayout();
    FButtonRow->setContentsMargins(0, 0, 0, 0);
    FButtonRow->setHorizontalSpacing(kLeadGap);
    FButtonRow->setVerticalSpacing(4);  // at the smallest window every pixel goes to the chat above
    FButtonRow->setColumnStretch(1, 1);
    FButtonRow->addWidget(FButtonLead, 0, 0);
    FButtonRow->addWidget(FButtonAnswers, 0, 1);
    confirmCol->addLayout(FButtonRow);
    // A lower or higher chat body gives the question a new share of it.
    if (parent) parent->installEventFilter(this);
    hide();
}

bool TConfirmPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Body() && event->type() == QEvent::Resize && !isHidden()) FitView();
    return TKyCard::eventFilter(watched, event);
}

void TConfirmPanel::ShowQuestion(const TAssistantConfirmInfo& info, bool batch) {
    LabelConfirmGlyph->SetGlyph(KindGlyph(info.Kind));
    LabelConfirmKind->setText(Q("RÜCKFRAGE · " + S(Q(info.Title).toUpper())));
    LabelConfirmTitle->setText(Q(info.Headline));
    LabelConfirmSub->setText(Q(info.Subline));
    LabelConfirmSub->setVisible(!info.Subline.empty());
    ButtonConfirmYes->SetCaption(Q(TChatTurnDriver::KindYesCaption(info.Kind)));
    ButtonConfirmYes->updateGeometry();
    // The panel may not be laid out yet (it is hidden until now): its text width
    // follows from the chat body's width and the two layouts' margins.
    const QMargins outer = Body()->layout()->contentsMargins();
    const QMargins inner = layout()->contentsMargins();
    const int textWidth = std::max(200, Body()->width() - outer.left() - outer.right() - inner.left() - inner.right());
    RichViewConfirm->document()->clear();
    RichViewConfirm->document()->setTextWidth(textWidth);
    TRichWriter writer(QTextCursor(RichViewConfirm->document()));
    if (info.Rows.empty()) {
        if (!info.Details.empty())
            AddBubble(writer, Q(info.Details), QColor(0xF3, 0xF5, 0xFA), false, textWidth);
    } else {
        const bool hasOld = std::any_of(info.Rows.begin(), info.Rows.end(), [](const auto& r) { return r.HasOld; });
        const QStringList headers = hasOld ? QStringList{QStringLiteral("Feld"), QStringLiteral("Bisher"), QStringLiteral("Neu")}
                                           : QStringList{QStringLiteral("Feld"), QStringLiteral("Wert")};
        std::vector<QStringList> rows;
        for (const auto& r : info.Rows)
            rows.push_back(hasOld ? QStringList{Q(r.Name), Q(r.OldValue), Q(r.NewValue)} : QStringList{Q(r.Name), Q(r.NewValue)});
        AddDataTable(writer, headers, rows, hasOld, 0);
    }
    // The view follows its cursor when it is resized: keep that at the table's header.
    RichViewConfirm->moveCursor(QTextCursor::Start);
    FitView();
    RichViewConfirm->verticalScrollBar()->setValue(0);
    FScroll->verticalScrollBar()->setValue(0);
    const std::vector<std::string> scope = SplitText(info.Scope, '|');
    ButtonConfirmAll->setToolTip(
        scope.size() >= 2 ? Q("Diesen Schritt ausführen und weitere Schritte \"" + scope[0] + "\" (" + scope[1] +
                              ") in diesem Vorgang ohne Rückfrage ausführen.")
                          : QStringLiteral("Diesen Schritt ausführen und gleichartige Schritte in diesem Vorgang ohne Rückfrage ausführen."));
    ButtonConfirmAll->setVisible(batch);
    ButtonConfirmAbort->setVisible(batch);
    show();
    LayoutConfirmButtons();
}

void TConfirmPanel::LayoutConfirmButtons() {
    const QMargins margins = layout()->contentsMargins();
    const int inner = width() - margins.left() - margins.right();
    if (inner <= 0) return;  // not laid out yet; the first resize comes back here
    int answers = 0;
    int count = 0;
    for (TKyButton* b : {ButtonConfirmNo, ButtonConfirmAll, ButtonConfirmYes}) {
        if (b->isHidden()) continue;
        answers += b->sizeHint().width();
        ++count;
    }
    answers += (count - 1) * kAnswerSpacing;
    const int keys = LabelConfirmKeys->sizeHint().width() + kKeysGap;
    const int leadWidth = FButtonLead->sizeHint().width() + kLeadGap;
    // The key hint is read by those who answer with the keyboard: it keeps its
    // room. One line holds all when it can; else the answers take a line of
    // their own, with the hint before them or, where they leave it no room,
    // at the end of the question's line.
    const bool oneLine = leadWidth + keys + answers <= inner;
    const bool besideAnswers = oneLine || keys + answers <= inner;
    const bool onLeadRow = !besideAnswers && leadWidth + keys <= inner;
    PlaceKeyHint(onLeadRow);
    LabelConfirmKeys->setVisible(besideAnswers || onLeadRow);
    if (oneLine == FButtonsOnOneLine) return;
    FButtonsOnOneLine = oneLine;
    FButtonRow->removeWidget(FButtonAnswers);
    if (oneLine) FButtonRow->addWidget(FButtonAnswers, 0, 1);
    else FButtonRow->addWidget(FButtonAnswers, 1, 0, 1, 2);
    FitView();
}

void TConfirmPanel::PlaceKeyHint(bool onLeadRow) {
    if (onLeadRow == FKeysOnLeadRow) return;
    FKeysOnLeadRow = onLeadRow;
    auto* answers = static_cast<QBoxLayout*>(FButtonAnswers->layout());
    if (onLeadRow) {
        answers->removeWidget(LabelConfirmKeys);
        FButtonRow->addWidget(LabelConfirmKeys, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    } else {
        FButtonRow->removeWidget(LabelConfirmKeys);
        LabelConfirmKeys->setParent(FButtonAnswers);
        answers->insertWidget(1, LabelConfirmKeys);  // after the stretch, before the gap to "Nein"
    }
}

void TConfirmPanel::resizeEvent(QResizeEvent* event) {
    TKyCard::resizeEvent(event);
    if (!isHidden()) LayoutConfirmButtons();
}

bool TConfirmPanel::focusNextPrevChild(bool next) {
    // Left to right as drawn: "Vorgang abbrechen" leads the row, "Ja" ends it.
    std::vector<TKyButton*> answers;
    for (TKyButton* b : {ButtonConfirmAbort, ButtonConfirmNo, ButtonConfirmAll, ButtonConfirmYes})
        if (b->isVisibleTo(this) && b->isEnabled()) answers.push_back(b);
    const auto at = std::find(answers.begin(), answers.end(), QApplication::focusWidget());
    if (at == answers.end()) return TKyCard::focusNextPrevChild(next);
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(answers.size());
    const std::ptrdiff_t index = ((at - answers.begin()) + (next ? 1 : count - 1)) % count;
    answers[static_cast<std::size_t>(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

double TConfirmPanel::LeastContentHeight() const {
    QTextDocument* document = RichViewConfirm->document();
    for (QTextFrame* frame : document->rootFrame()->childFrames()) {
        const auto* table = qobject_cast<const QTextTable*>(frame);
        if (!table || table->rows() < 2) continue;
        // Down to the bottom of the first row below the header: its tallest
        // cell, the cell padding and the line under it.
        double bottom = 0;
        for (int column = 0; column < table->columns(); ++column) {
            const QTextBlock last = table->cellAt(1, column).lastCursorPosition().block();
            bottom = std::max(bottom, document->documentLayout()->blockBoundingRect(last).bottom());
        }
        const QTextTableFormat format = table->format();
        return bottom + format.cellPadding() + format.border();
    }
    return kLeastDetailsHeight;
}

TGlyph TConfirmPanel::KindGlyph(const std::string& kind) {
    if (kind == "create") return 0xE710;
    if (kind == "update") return 0xE70F;
    if (kind == "delete") return 0xE74D;
    if (kind == "function") return 0xE768;
    if (kind == "file") return 0xE723;
    return 0xE946;
}

void TConfirmPanel::FitView() {
    if (!Body() || !Body()->layout()) return;
    // The panel gets what is left once the transcript above keeps a few lines
    // and the composer below and the gaps have their room. Within it the rows
    // get what the panel's other lines leave; the table's header and the first
    // change always show whole, and where that is more than the panel has, its
    // content scrolls above the answers.
    constexpr int kTranscriptMinimum = 120;
    constexpr int kLeastContent = 48;  // the kind line and the start of the headline
    QLayout* body = Body()->layout();
    const QMargins outer = body->contentsMargins();
    const QWidget* composer = body->itemAt(body->count() - 1)->widget();
    const int composerHeight = composer && composer != this ? composer->sizeHint().height() : 0;
    const int room = Body()->height() - kTranscriptMinimum - outer.top() - outer.bottom() -
                     2 * std::max(0, body->spacing()) - composerHeight;
    const QMargins margins = layout()->contentsMargins();
    const int width = std::max(200, Body()->width() - outer.left() - outer.right());
    const int innerWidth = width - margins.left() - margins.right();
    QLayout* content = FScroll->widget()->layout();
    content->activate();
    const int contentHeight = content->hasHeightForWidth() ? content->totalHeightForWidth(innerWidth)
                                                           : content->totalMinimumSize().height();
    const int answers = margins.top() + margins.bottom() + std::max(0, layout()->spacing()) +
                        FButtonRow->totalSizeHint().height();
    const int chrome = answers + contentHeight - RichViewConfirm->minimumHeight();
    const int rows = static_cast<int>(RichViewConfirm->document()->documentLayout()->documentSize().height()) + 8;
    const int least = std::min(rows, static_cast<int>(std::ceil(LeastContentHeight())) + 8);
    const int view = std::min(rows, std::max(least, room - chrome));
    RichViewConfirm->setFixedHeight(view);
    setFixedHeight(std::min(chrome + view, std::max(room, answers + kLeastContent)));
    // The button row may have moved its answers to a line of their own while
    // the panel's column kept the row's old height: it is laid out afresh
    // once the events settle, so the answers get the room just measured.
    layout()->invalidate();
}

}  // namespace quarvel
