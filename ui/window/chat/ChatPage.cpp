#include "ui/window/chat/ChatPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/ChatTranscript.h"
#include "ui/KyRichView.h"
#include "ui/MarkdownView.h"
#include "ui/window/chat/AttachmentRow.h"
#include "ui/window/chat/Composer.h"
#include "ui/window/chat/ConfirmPanel.h"
#include "ui/window/chat/NoticeStrip.h"
#include "ui/window/pagekit/PageKit.h"

namespace quarvel {

TChatPage::TChatPage(IUiServices* ui, QWidget* loginCard, QWidget* parent) : QWidget(parent) {
    SetGround(this, kClWhite);
    QVBoxLayout* col = TightColumn(this);
    FColumn = col;
    QHBoxLayout* header = NewBarRow(this, col, 64, "PanelChatHeader", 28, 28);
    QWidget* headerBox = header->parentWidget();
    // Title and subtitle stand together in the middle of the bar; without a
    // connection the subtitle is empty and hidden, and the title alone is centred.
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    titles->addStretch(1);
    LabelTitleChat = NewTitle(QStringLiteral("Dialog"), headerBox, 21);
    titles->addWidget(LabelTitleChat);
    LabelSubtitleChat = NewLabel(QString(), headerBox, 13, "#4A5270");
    LabelSubtitleChat->hide();
    titles->addWidget(LabelSubtitleChat);
    titles->addStretch(1);
    header->addLayout(titles, 1);
    ButtonNewChat = NewButton(QStringLiteral("Neues Gespräch"), 0xE710, TKyButtonKind::kbSecondary, headerBox);
    header->addWidget(ButtonNewChat);

    PanelLoginHost = new QWidget(this);
    PanelLoginHost->setObjectName(QStringLiteral("PanelLoginHost"));
    SetGround(PanelLoginHost, kClSurface);
    auto* hostCol = new QVBoxLayout(PanelLoginHost);
    loginCard->setParent(PanelLoginHost);
    hostCol->addStretch(1);
    hostCol->addWidget(loginCard, 0, Qt::AlignHCenter);
    hostCol->addStretch(2);
    col->addWidget(PanelLoginHost, 1);

    // Chat body: transcript or empty state, consent panel, composer.
    PanelChatBody = new QWidget(this);
    auto* body = new QVBoxLayout(PanelChatBody);
    FBody = body;
    body->setContentsMargins(28, 4, 28, 20);
    EmptyChat = new TKyEmptyState(PanelChatBody);
    EmptyChat->setMinimumHeight(EmptyChat->height());
    EmptyChat->SetGlyph(0xE8BD);
    EmptyChat->SetTitle(QStringLiteral("Neues Gespräch"));
    EmptyChat->SetSubtitle(QStringLiteral("Der bisherige Verlauf liegt im Archiv."));
    body->addWidget(EmptyChat, 1);
    PanelInput = new TComposer(ui, PanelChatBody);
    body->addWidget(PanelInput);
    col->addWidget(PanelChatBody, 1);
}

TChatPage::~TChatPage() = default;

void TChatPage::MakeTranscript() {
    if (FTranscript) return;
    FTranscriptView = new TKyRichView(PanelChatBody);
    FTranscriptView->setFrameShape(QFrame::NoFrame);
    FTranscriptView->hide();
    // Answers in the kit's text font (with colour emoji), not the system's.
    SetupMarkdownView(FTranscriptView);
    // Between the empty state and the composer (or the consent panel above it).
    FBody->insertWidget(FBody->indexOf(EmptyChat) + 1, FTranscriptView, 1);
    // Made after the page, it would come last for Tab: it keeps its place
    // before the composer.
    QWidget::setTabOrder(ButtonNewChat, FTranscriptView);
    // A file dropped on the transcript joins the composer's attachments.
    PanelInput->PanelAttachRow->WatchDrops(FTranscriptView);
    FTranscript = std::make_unique<TChatTranscript>(FTranscriptView);
    if (!FAvatar.isNull()) FTranscript->SetAvatar(FAvatar);
}

TChatTranscript& TChatPage::Transcript() {
    MakeTranscript();
    return *FTranscript;
}

TKyRichView* TChatPage::TranscriptView() {
    MakeTranscript();
    return FTranscriptView;
}

bool TChatPage::TranscriptIsEmpty() const { return !FTranscript || FTranscript->IsEmpty(); }

void TChatPage::SetTranscriptAvatar(const QImage& avatar) {
    FAvatar = avatar;
    if (FTranscript) FTranscript->SetAvatar(avatar);
}

TNoticeStrip& TChatPage::Notice() {
    if (FNotice) return *FNotice;
    // Under the header, so the composer stays where the typist's eyes are.
    FNotice = new TNoticeStrip(this);
    FColumn->insertWidget(FColumn->indexOf(PanelLoginHost), FNotice);
    return *FNotice;
}

TConfirmPanel& TChatPage::Confirm() {
    if (FConfirm) return *FConfirm;
    FConfirm = new TConfirmPanel(PanelChatBody);
    FBody->insertWidget(FBody->indexOf(PanelInput), FConfirm);
    // The composer gives way to a waiting question and takes its room back after it.
    connect(PanelInput, &TComposer::CompactChanged, FConfirm, [this] {
        if (!FConfirm->isHidden()) FConfirm->FitView();
    });
    emit ConfirmMade(FConfirm);
    return *FConfirm;
}

void TChatPage::SetSubtitle(const QString& text) {
    LabelSubtitleChat->setText(text);
    LabelSubtitleChat->setVisible(!text.isEmpty());
}

void TChatPage::ShowState(bool chat, bool empty) {
    PanelLoginHost->setVisible(!chat);
    PanelChatBody->setVisible(chat);
    EmptyChat->setVisible(empty);
    if (chat && !empty) MakeTranscript();
    if (FTranscriptView) FTranscriptView->setVisible(!empty);
}

}  // namespace quarvel
