#include "ui/window/chat/Composer.h"

#include <cmath>

#include <QEvent>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

#include "ui/KyButton.h"
#include "ui/KyMemo.h"
#include "ui/window/chat/AttachmentRow.h"
#include "ui/window/pagekit/PageKit.h"
#include "ui/window/pagekit/QtText.h"

namespace quarvel {

TComposer::TComposer(IUiServices* ui, QWidget* parent) : TKyCard(parent) {
    SetRadius(12);
    auto* inputCol = new QVBoxLayout(this);
    inputCol->setContentsMargins(12, 10, 12, 8);
    PanelAttachRow = new TAttachmentRow(ui, this);  // shows itself once it holds a file
    inputCol->addWidget(PanelAttachRow);
    MemoCommand = new TKyMemo(this);
    MemoCommand->setMaximumHeight(kMemoMaxHeight);
    MemoCommand->setFrameShape(QFrame::NoFrame);
    MemoCommand->installEventFilter(this);
    // The command wants no tabs: Tab moves on to the next control.
    MemoCommand->setTabChangesFocus(true);
    inputCol->addWidget(MemoCommand);
    PanelInputBottom = new QWidget(this);
    auto* bottom = new QHBoxLayout(PanelInputBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    ButtonAttach = NewButton(QStringLiteral("Anhängen"), 0xE723, TKyButtonKind::kbText, PanelInputBottom);
    ButtonAttach->setToolTip(QStringLiteral("Datei anhängen (auch per Ziehen und Ablegen)"));
    bottom->addWidget(ButtonAttach);
    ButtonDictate = NewButton(QString(), 0xE720, TKyButtonKind::kbIcon, PanelInputBottom);
    bottom->addWidget(ButtonDictate);
    LabelDictate = NewLabel(QStringLiteral("Diktieren · Win+H"), PanelInputBottom, 12, "#4A5270");
    bottom->addWidget(LabelDictate);
    bottom->addStretch(1);
    LabelSendHint = NewLabel(QString(), PanelInputBottom, 12, "#4A5270");
    bottom->addWidget(LabelSendHint);
    ButtonSend = NewButton(QStringLiteral("Ausführen"), 0xE724, TKyButtonKind::kbPrimary, PanelInputBottom);
    bottom->addWidget(ButtonSend);
    inputCol->addWidget(PanelInputBottom);

    // A pasted file or picture becomes an attachment, pasted text stays text;
    // a file dropped on the memo is attached instead of typed as its address.
    MemoCommand->OnPaste = [this] { return PanelAttachRow->PasteFromClipboard(); };
    PanelAttachRow->WatchDrops(MemoCommand);
    connect(ButtonAttach, &TKyButton::OnClick, this, [this] {
        PanelAttachRow->ButtonAttachClick();
        // The request is typed next; left on the button, its first blank would
        // open the dialog again.
        if (MemoCommand->isVisible()) MemoCommand->setFocus(Qt::OtherFocusReason);
    });
}

QString TComposer::CommandText() const { return MemoCommand->toPlainText(); }

bool TComposer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MemoCommand && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        UpdateBorder();  // the card's border follows the focus
    return TKyCard::eventFilter(watched, event);
}

void TComposer::UpdateBorder() {
    SetBorderColor(!FLocked && MemoCommand->hasFocus() ? QColor(0x1D, 0x4B, 0xFF) : QColor(0xE2, 0xE6, 0xF0));
}

void TComposer::SetCompact(bool compact) {
    if (compact == FCompact) return;
    FCompact = compact;
    const int oneLine = MemoCommand->fontMetrics().lineSpacing() +
                        2 * static_cast<int>(std::ceil(MemoCommand->document()->documentMargin()));
    MemoCommand->setMaximumHeight(compact ? oneLine : kMemoMaxHeight);
    MemoCommand->setVerticalScrollBarPolicy(compact ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // The first line stays in sight, the hint or what was typed before.
    if (compact) MemoCommand->verticalScrollBar()->setValue(0);
    // Its buttons wait with the composer: sending and dictating are locked
    // until the answer, and a file dropped on the window is still taken.
    PanelInputBottom->setVisible(!compact);
    emit CompactChanged();
}

void TComposer::UpdateState(const TComposerState& state) {
    SetCompact(state.Pending);
    // A composer that cannot take input looks like it: grey, without the focus border.
    FLocked = state.Pending || state.Busy;
    MemoCommand->setReadOnly(FLocked);
    SetColor(FLocked ? QColor(0xF3, 0xF5, 0xFA) : QColor(Qt::white));
    UpdateBorder();
    QPalette palette = MemoCommand->palette();
    palette.setColor(QPalette::Base, FLocked ? kClSurface : kClWhite);
    MemoCommand->setPalette(palette);
    MemoCommand->SetPlaceholder(state.Pending ? QStringLiteral("Bitte zuerst die Rückfrage oben beantworten.")
                                : state.Busy  ? QStringLiteral("Quarvel3 arbeitet …")
                                              : QStringLiteral("Befehl eingeben oder diktieren …"));
    if (state.Busy) {
        ButtonSend->SetCaption(QStringLiteral("Abbrechen"));
        ButtonSend->SetGlyph(0xE711);
        ButtonSend->SetKind(TKyButtonKind::kbSecondary);
        ButtonSend->setEnabled(!state.Pending && !state.Aborted);
    } else {
        ButtonSend->SetCaption(QStringLiteral("Ausführen"));
        ButtonSend->SetGlyph(0xE724);
        ButtonSend->SetKind(TKyButtonKind::kbPrimary);
        ButtonSend->setEnabled(!state.Pending && state.Connected);
    }
    ButtonSend->updateGeometry();
    ButtonDictate->setEnabled(state.Dictation && !FLocked);
    if (!state.Busy) LabelSendHint->setText(QStringLiteral("Strg + Enter sendet"));
    else if (state.Aborted) LabelSendHint->setText(QStringLiteral("Vorgang wird abgebrochen …"));
    else if (!state.CurrentTool.empty()) LabelSendHint->setText(Q("Werkzeug: " + state.CurrentTool));
    else LabelSendHint->setText(QStringLiteral("Quarvel3 arbeitet …"));
}

}  // namespace quarvel
