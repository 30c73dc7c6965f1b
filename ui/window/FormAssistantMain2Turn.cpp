// The chat turn part of the main window: starting a turn, and the driver's
// view of the transcript, the consent panel and the composer.
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTimer>

#include <fmt/format.h>

#include "common/Text.h"
#include "documents/reading/Attachment.h"
#include "ui/ChatTranscript.h"
#include "ui/UiKit.h"
#include "ui/window/chat/AttachmentRow.h"
#include "ui/window/chat/ChatPage.h"
#include "ui/window/chat/Composer.h"
#include "ui/window/chat/ConfirmPanel.h"
#include "ui/window/FormAssistantMain2.h"
#include "ui/window/WindowClose.h"
#include "ui/window/login/LoginFlow.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/pagekit/QtText.h"
#include "ui/window/settings/SettingsPage.h"

namespace quarvel {

std::string TFormAssistantMain2::UserDisplayName() const {
    if (FHost && FHost->Connected()) {
        if (!FHost->UserFirstName().empty()) return FHost->UserFirstName();
        if (!FHost->UserName().empty()) return FHost->UserName();
    }
    return "Du";
}

void TFormAssistantMain2::NewConversationID() {
    QString id;
    for (int i = 0; i < 4; ++i)
        id += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    FConversationID = S(id.toUpper());
}

void TFormAssistantMain2::RunCommand(const std::string& text, bool hidden) {
    if (TrimmedView(text).empty() || FDriver->Busy()) return;
    if (!FHost || !FHost->Connected()) {
        ShowPage(TPage::pgChat);
        FLogin->FocusLoginField();
        return;
    }
    if (FSettingsPage->ApiKey().empty()) {
        ShowPage(TPage::pgEinstellungen);
        FSettingsPage->ShowSetupSection(1);
        const TClaudeProvider p = SelectedProvider();
        if (FUi)
            FUi->MessageBox(TMessageKind::mkInformation, "Quarvel3",
                            fmt::format("Bitte einen API-Key für {} eintragen (oder Umgebungsvariable {} setzen).",
                                        TClaudeClient::ProviderName(p), TClaudeClient::ProviderEnvVariable(p)));
        return;
    }
    ApplyClientSettings();
    // The pending attachments belong to this turn from now on.
    TAttachmentRow::TTurnAttachments attached = AttachRow().TakeForTurn();
    if (!attached.Names.empty()) FRunAttachments = std::move(attached.List);
    FDriver->Start(text, std::move(attached.Blocks), attached.Names, hidden);
}

void TFormAssistantMain2::ButtonSendClick() {
    if (FDriver->Busy()) FDriver->CancelRun();
    else RunCommand(S(Composer().CommandText()), false);
}

void TFormAssistantMain2::ButtonNewChatClick() {
    if (FDriver->Busy()) return;
    FClient->ResetConversation();
    NewConversationID();
    ClearTranscript();
    AppendLog("Neues Gespräch begonnen.");
    UpdateUI();
    FocusIfPossible(Composer().MemoCommand);
}

void TFormAssistantMain2::RequestGreeting() {
    if (!FHost || !FHost->Connected()) {
        AppendLog("Begrüßung übersprungen: keine Verbindung");
    } else if (FSettingsPage->ApiKey().empty()) {
        AppendLog("Begrüßung übersprungen: kein API-Key für " + TClaudeClient::ProviderName(SelectedProvider()));
    } else if (FDriver->Busy()) {
        AppendLog("Begrüßung übersprungen: eine Anfrage läuft noch");
    } else {
        AppendLog("Begrüßung angefordert");
        RunCommand(TChatTurnDriver::kGreeting, true);
    }
}

void TFormAssistantMain2::TurnFinished(bool) {
    FRunAttachments.clear();
    if (FActivePage == TPage::pgChat) FocusIfPossible(Composer().MemoCommand);
    if (FClose->WaitsForTurn()) {
        // The close that waited for this turn goes on now.
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void TFormAssistantMain2::ToolFileCreated(const std::string& fileName, bool open) {
    FDriver->ToolFileCreated(fileName);
    if (open && FUi && !FUi->OpenFile(fileName)) AppendLog("Datei konnte nicht geöffnet werden: " + fileName);
}

// ---------------------------------------------------------------- transcript

QString TFormAssistantMain2::TranscriptText() const { return FChatPage->RichViewTranscript->toPlainText(); }

int TFormAssistantMain2::TranscriptItems() const {
    TChatTranscript& transcript = FChatPage->Transcript();
    return transcript.ItemCount() - (transcript.Working() ? 1 : 0);
}

void TFormAssistantMain2::ClearTranscript() { FChatPage->Transcript().Clear(); }

void TFormAssistantMain2::AddUserBubble(const std::string& author, const std::string& text) {
    FChatPage->Transcript().AddUser(Q(author), Q(text));
}

void TFormAssistantMain2::AddAssistantBubble(const std::string& markdown, int lineSpacing) {
    FChatPage->Transcript().AddAssistant(Q(markdown), lineSpacing);
}

void TFormAssistantMain2::AddErrorBubble(const std::string& text) { FChatPage->Transcript().AddError(Q(text)); }

void TFormAssistantMain2::AddActionCard(const TActionCard& card) {
    const TChatActionState state = card.State == TActionState::asDone       ? TChatActionState::asDone
                                   : card.State == TActionState::asDeclined ? TChatActionState::asDeclined
                                                                            : TChatActionState::asFailed;
    std::vector<TChatActionRow> rows;
    for (const auto& r : card.Rows) rows.push_back({Q(r.Name), Q(r.OldValue), Q(r.NewValue), r.HasOld});
    FChatPage->Transcript().AddAction(state, Q(card.Title), rows, Q(card.Intro));
}

void TFormAssistantMain2::AddTable(const std::string& title, const std::vector<std::string>& headers,
                                   const std::vector<std::vector<std::string>>& rows) {
    QStringList h;
    for (const std::string& x : headers) h << Q(x);
    std::vector<QStringList> r;
    for (const auto& row : rows) {
        QStringList cells;
        for (const std::string& c : row) cells << Q(c);
        r.push_back(cells);
    }
    FChatPage->Transcript().AddTable(Q(title), h, r);
}

void TFormAssistantMain2::SetWorkingDetail(const std::string& detail) {
    FWorkingDetail = detail;
    if (FDriver->Busy()) FChatPage->Transcript().SetWorking(true, Q(detail));
}

void TFormAssistantMain2::ClearComposer() { Composer().MemoCommand->clear(); }

// ---------------------------------------------------------------- consent panel

bool TFormAssistantMain2::ConfirmPanelVisible() const {
    return FChatPage->PanelConfirm->isVisibleTo(const_cast<TFormAssistantMain2*>(this));
}

void TFormAssistantMain2::ShowConfirmPanel(const TAssistantConfirmInfo& info, bool batch) {
    ConfirmPanel().ShowQuestion(info, batch);
    FocusIfPossible(ConfirmPanel().ButtonConfirmYes);
}

void TFormAssistantMain2::HideConfirmPanel() { ConfirmPanel().hide(); }

void TFormAssistantMain2::SetConfirmAnswer(TConfirmAnswer answer) { FDriver->SetConfirmAnswer(answer); }

}  // namespace quarvel
