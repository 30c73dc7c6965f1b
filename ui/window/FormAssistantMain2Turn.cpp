// The chat turn part of the main window: starting a turn with the settings
// page's model and key; the driver's view of the chat page is chat/ChatTurnView.
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTimer>

#include <fmt/format.h>

#include "common/Text.h"
#include "documents/reading/Attachment.h"
#include "ui/ChatTranscript.h"
#include "ui/UiKit.h"
#include "ui/window/FormAssistantMain2.h"
#include "ui/window/WindowClose.h"
#include "ui/window/chat/AttachmentRow.h"
#include "ui/window/chat/ChatPage.h"
#include "ui/window/chat/ChatTurnView.h"
#include "ui/window/chat/Composer.h"
#include "ui/window/chat/ConfirmPanel.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/login/LoginFlow.h"
#include "ui/window/pagekit/QtText.h"
#include "ui/window/settings/SettingsPage.h"

namespace quarvel {

// Outside a connection, or when the host has neither a first name nor a user name, the display
// name is "Du".
std::string TFormAssistantMain2::UserDisplayName() const {
    if (FHost && FHost->Connected()) {
        if (!FHost->UserFirstName().empty()) return FHost->UserFirstName();
        if (!FHost->UserName().empty()) return FHost->UserName();
    }
    return "Du";
}

// Four 32-bit random numbers, each written as 8 zero-padded hex digits, give a 32-character
// upper-case ID.
void TFormAssistantMain2::NewConversationID() {
    QString id;
    for (int i = 0; i < 4; ++i)
        id += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    FConversationID = S(id.toUpper());
}

// The guards run in order. Empty or whitespace-only text, or a turn already running, is ignored.
// With no connection, the login field gets the focus. With no key, the settings page opens at
// setup section 1 and names the provider's environment variable.
void TFormAssistantMain2::RunCommand(const std::string& text, bool hidden) {
    if (TrimmedView(text).empty() || FDriver->Busy()) return;
    if (!FHost || !FHost->Connected()) {
        ShowPage(TPage::pgChat);
        FLogin->FocusLoginField();
        return;
    }
    if (ShownApiKey().empty()) {
        ShowPage(TPage::pgEinstellungen);
        SettingsPage().ShowSetupSection(1);
        const TClaudeProvider p = SelectedProvider();
        if (FUi)
            FUi->MessageBox(TMessageKind::mkInformation, "Quarvel3",
                            fmt::format("Bitte einen API-Key für {} eintragen (oder Umgebungsvariable {} setzen).",
                                        TClaudeClient::ProviderName(p), TClaudeClient::ProviderEnvVariable(p)));
        return;
    }
    // The client takes the latest settings before each turn, so changes made between turns apply.
    ApplyClientSettings();
    // The pending attachments belong to this turn from now on.
    TAttachmentRow::TTurnAttachments attached = AttachRow().TakeForTurn();
    // FRunAttachments takes the list only when the turn carries named attachments. TurnFinished
    // clears it again.
    if (!attached.Names.empty()) FRunAttachments = std::move(attached.List);
    FDriver->Start(text, std::move(attached.Blocks), attached.Names, hidden);
}

void TFormAssistantMain2::ButtonSendClick() {
    // The same button cancels a running turn and sends when idle.
    if (FDriver->Busy()) FDriver->CancelRun();
    else RunCommand(S(Composer().CommandText()), false);
}

void TFormAssistantMain2::ButtonNewChatClick() {
    // Ignored while a turn runs. Otherwise the client's conversation, the ID and the transcript
    // are all reset together.
    if (FDriver->Busy()) return;
    FClient->ResetConversation();
    NewConversationID();
    FTurnView->ClearTranscript();
    AppendLog("Neues Gespräch begonnen.");
    UpdateUI();
    FocusIfPossible(Composer().MemoCommand);
}

// Checks connection, key and busy state in that order and logs the first reason to skip. The
// greeting is sent as a hidden command.
void TFormAssistantMain2::RequestGreeting() {
    if (!FHost || !FHost->Connected()) {
        AppendLog("Begrüßung übersprungen: keine Verbindung");
    } else if (ShownApiKey().empty()) {
        AppendLog("Begrüßung übersprungen: kein API-Key für " + TClaudeClient::ProviderName(SelectedProvider()));
    } else if (FDriver->Busy()) {
        AppendLog("Begrüßung übersprungen: eine Anfrage läuft noch");
    } else {
        AppendLog("Begrüßung angefordert");
        RunCommand(TChatTurnDriver::kGreeting, true);
    }
}

void TFormAssistantMain2::TurnFinished() {
    FRunAttachments.clear();
    if (FActivePage == TPage::pgChat) FocusIfPossible(Composer().MemoCommand);
    // The zero-delay timer runs close() only after this call has returned to the event loop, so
    // the turn's own finishing code completes first.
    if (FClose->WaitsForTurn()) {
        // The close that waited for this turn goes on now.
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void TFormAssistantMain2::ToolFileCreated(const std::string& fileName, bool open) {
    FDriver->ToolFileCreated(fileName);
    if (open && FUi && !FUi->OpenFile(fileName)) AppendLog("Datei konnte nicht geöffnet werden: " + fileName);
}

// ---------------------------------------------------------------- transcript and consent panel

ITurnView& TFormAssistantMain2::TurnView() { return *FTurnView; }
QString TFormAssistantMain2::TranscriptText() const { return FTurnView->TranscriptText(); }
int TFormAssistantMain2::TranscriptItems() const { return FTurnView->TranscriptItems(); }

bool TFormAssistantMain2::ConfirmPanelVisible() const {
    // The confirm panel may not have been made yet, in which case ConfirmIfMade gives null and the
    // panel counts as not visible.
    const TConfirmPanel* panel = FChatPage->ConfirmIfMade();
    return panel && panel->isVisibleTo(const_cast<TFormAssistantMain2*>(this));
}

void TFormAssistantMain2::SetConfirmAnswer(TConfirmAnswer answer) { FDriver->SetConfirmAnswer(answer); }

}  // namespace quarvel
