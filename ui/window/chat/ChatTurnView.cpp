/*
 * Turns the driver's view calls into changes on the chat page: text is converted with Q and handed
 * to the transcript, the consent panel or the composer memo. Reading and clearing calls go through
 * the IfMade accessors so they create nothing, while adding calls use Transcript() and Confirm().
 * The working detail is kept in a field so ShowWorking can draw it again, and the hooks supply the
 * busy state and the focus.
 */
#include "ui/window/chat/ChatTurnView.h"

#include "ui/ChatTranscript.h"
#include "ui/KyButton.h"
#include "ui/KyMemo.h"
#include "ui/KyRichView.h"
#include "ui/window/chat/ChatPage.h"
#include "ui/window/chat/Composer.h"
#include "ui/window/chat/ConfirmPanel.h"
#include "ui/window/pagekit/QtText.h"

namespace quarvel {

TChatTurnView::TChatTurnView(TChatPage& page, TChatTurnViewHooks hooks) : FPage(page), FHooks(std::move(hooks)) {}

// A transcript not yet made holds nothing: asking or clearing makes none.
QString TChatTurnView::TranscriptText() const {
    return FPage.TranscriptIfMade() ? FPage.TranscriptView()->toPlainText() : QString();
}

int TChatTurnView::TranscriptItems() const {
    const TChatTranscript* transcript = FPage.TranscriptIfMade();
    // The working line counts as a transcript item while shown, so it is taken off: three bubbles
    // plus the working line give 4 - 1 = 3.
    return transcript ? transcript->ItemCount() - (transcript->Working() ? 1 : 0) : 0;
}

void TChatTurnView::ClearTranscript() {
    if (TChatTranscript* transcript = FPage.TranscriptIfMade()) transcript->Clear();
}

void TChatTurnView::AddUserBubble(const std::string& author, const std::string& text) {
    FPage.Transcript().AddUser(Q(author), Q(text));
}

void TChatTurnView::AddAssistantBubble(const std::string& markdown, int lineSpacing) {
    FPage.Transcript().AddAssistant(Q(markdown), lineSpacing);
}

void TChatTurnView::AddErrorBubble(const std::string& text) { FPage.Transcript().AddError(Q(text)); }

void TChatTurnView::AddActionCard(const TActionCard& card) {
    // Each driver state maps onto the transcript's own; any value other than done or declined
    // becomes failed.
    const TChatActionState state = card.State == TActionState::asDone       ? TChatActionState::asDone
                                   : card.State == TActionState::asDeclined ? TChatActionState::asDeclined
                                                                            : TChatActionState::asFailed;
    std::vector<TChatActionRow> rows;
    for (const auto& r : card.Rows) rows.push_back({Q(r.Name), Q(r.OldValue), Q(r.NewValue), r.HasOld});
    FPage.Transcript().AddAction(state, Q(card.Title), rows, Q(card.Intro));
}

void TChatTurnView::AddTable(const std::string& title, const std::vector<std::string>& headers,
                             const std::vector<std::vector<std::string>>& rows) {
    QStringList h;
    for (const std::string& x : headers) h << Q(x);
    std::vector<QStringList> r;
    for (const auto& row : rows) {
        QStringList cells;
        for (const std::string& c : row) cells << Q(c);
        r.push_back(cells);
    }
    FPage.Transcript().AddTable(Q(title), h, r);
}

void TChatTurnView::SetWorkingDetail(const std::string& detail) {
    FWorkingDetail = detail;
    // The detail is stored even when no turn runs, so a later ShowWorking(true) shows it; it is
    // drawn at once only while Busy reports a turn.
    if (FHooks.Busy()) FPage.Transcript().SetWorking(true, Q(detail));
}

void TChatTurnView::ShowWorking(bool busy) {
    // Switching the line off makes no transcript just to hide it; switching it on makes one where
    // needed.
    if (busy || FPage.TranscriptIfMade())
        FPage.Transcript().SetWorking(busy, busy && !FWorkingDetail.empty() ? Q(FWorkingDetail) : QString());
    if (!busy) FWorkingDetail.clear();
}

void TChatTurnView::ClearComposer() { FPage.PanelInput->MemoCommand->clear(); }

void TChatTurnView::ShowConfirmPanel(const TAssistantConfirmInfo& info, bool batch) {
    TConfirmPanel& panel = FPage.Confirm();
    panel.ShowQuestion(info, batch);
    FHooks.FocusIfPossible(panel.ButtonConfirmYes);
}

void TChatTurnView::HideConfirmPanel() {
    if (TConfirmPanel* panel = FPage.ConfirmIfMade()) panel->hide();
}

}  // namespace quarvel
