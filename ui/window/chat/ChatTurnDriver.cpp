/*
 * Runs one chat turn. Start resets the run's state, shows the user's bubble and launches a worker
 * through TTurnRunner that sends the message to the model client. Conclude is the worker's last
 * step and fills the archive entry; Complete then shows the answer or the error. Tool calls arrive
 * on the worker, and HandleToolCall runs them on the UI thread through a blocking call, so the
 * FRun and FConfirm fields are only changed while the worker waits. ConfirmStep waits in a nested
 * event loop, which SetConfirmAnswer or the application's quit ends.
 */
#include "ui/window/chat/ChatTurnDriver.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <QCoreApplication>
#include <QEventLoop>

#include "common/Exception.h"
#include "common/JsonRead.h"
#include "common/Text.h"
#include "common/Utf8.h"
#include "ui/window/chat/TurnRunner.h"
#include "ui/window/chat/UiDispatcher.h"

namespace quarvel {

const char* const TChatTurnDriver::kGreeting =
    "[Automatische Nachricht der Anwendung nach der Anmeldung, nicht vom Anwender geschrieben] Der Anwender hat "
    "sich gerade angemeldet (siehe \"Angemeldeter Benutzer\" im Systemhinweis). Begrüße ihn als Quarvel3 passend "
    "zur aktuellen Uhrzeit des Systemhinweises (z.B. \"Guten Morgen\", \"Guten Tag\", \"Guten Abend\") und sprich "
    "ihn mit seinem Vornamen an (ist kein Vorname bekannt, mit dem Anzeigenamen). Gliedere die Begrüßung "
    "aufgelockert in mehrere kurze Absätze, jeweils durch eine Leerzeile getrennt: (1) die Anrede mit Namen; (2) "
    "Wochentag und Datum in einem freundlichen Satz; (3) ein kurzes, positives \"Zitat des Tages\" mit Urheber, "
    "kursiv gesetzt, passend zu Arbeit, Bildung oder einem guten Start in den Tag, jeden Tag ein anderes; (4) die "
    "Frage, ob er eine Tagesübersicht seiner heutigen Termine und offenen Aufgaben möchte. Verwende dafür jetzt "
    "außer dem Gedächtnis keine Werkzeuge; die Übersicht erstellst du erst, wenn er zustimmt. Keine Überschriften, "
    "keine Aufzählungszeichen, insgesamt kurz.";

// Conclude uses this as the answer when the client reports an abort and no error occurred, and
// adds the run's counts when any step was done or declined.
const char* const TChatTurnDriver::kCancelAnswer = "Der Vorgang wurde auf deinen Wunsch abgebrochen.";

namespace {

// Replaces the result of a step that was declined while the run was aborted, so the model is told
// to stop instead of getting an ordinary refusal.
constexpr const char* kAbortedStepResult =
    "Der Anwender hat den gesamten Vorgang abgebrochen. Dieser Schritt und alle weiteren Schritte wurden nicht "
    "ausgeführt. Führe keine weiteren Aktionen aus.";

// Puts the separator only between items: {"a","b"} with ", " gives "a, b"; an empty list gives "".
std::string Join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

// All input-side counters summed; Conclude subtracts the value before the turn from the value
// after it to get the turn's own input tokens.
int TokensIn(const TClaudeUsage& u) { return u.InputTokens + u.CacheReadTokens + u.CacheCreationTokens; }

}  // namespace

// The state of one turn, shared by the worker and the completion.
struct TChatTurnDriver::TTurn {
    Json Blocks;
    std::string Text;
    TClaudeUsage UsageBefore;
    TDateTime Start{};
    std::string ArchiveText;
    bool Hidden = false;
    std::string Answer;
    std::string Error;
    std::string ErrorForLog;  // with the library's own words, for the log only
    TArchiveEntry Archive;    // begun at the start, finished on the worker
};

TChatTurnDriver::TChatTurnDriver(TClaudeClient& client, ITurnView& view, TUiDispatcher& ui, TTurnHooks hooks,
                                 IClock& clock)
    : FClient(client), FView(view), FUi(ui), FHooks(std::move(hooks)), FClock(clock),
      FRunner(std::make_unique<TTurnRunner>(ui)) {}

TChatTurnDriver::~TChatTurnDriver() = default;

void TChatTurnDriver::Log(const std::string& line) const {
    if (FHooks.Log) FHooks.Log(line);
}

// The "do not ask again" key: the scope when one is given, else kind and title, e.g. kind "delete"
// and title "Termin" give "delete|Termin".
std::string TChatTurnDriver::NoAskKey(const TAssistantConfirmInfo& info) {
    return info.Scope.empty() ? info.Kind + "|" + info.Title : info.Scope;
}

// Unknown kinds get the plain "Ja".
std::string TChatTurnDriver::KindYesCaption(const std::string& kind) {
    if (kind == "create") return "Ja, anlegen";
    if (kind == "update") return "Ja, ändern";
    if (kind == "delete") return "Ja, löschen";
    if (kind == "function") return "Ja, ausführen";
    if (kind == "file") return "Ja, speichern";
    return "Ja";
}

// Unknown kinds keep the step's own title.
std::string TChatTurnDriver::KindDoneTitle(const std::string& kind, const std::string& title) {
    if (kind == "create") return "Objekt angelegt";
    if (kind == "update") return "Objekt geändert";
    if (kind == "delete") return "Objekt gelöscht";
    if (kind == "function") return "Funktion ausgeführt";
    if (kind == "file") return "Datei gespeichert";
    return title;
}

bool TChatTurnDriver::Start(const std::string& text, Json blocks, const std::vector<std::string>& attachmentNames,
                            bool hidden) {
    auto turn = std::make_shared<TTurn>();
    turn->Text = Trimmed(text);
    // The text is trimmed first, so a blank message is refused like an empty one; a second turn is
    // refused while one is still busy.
    if (turn->Text.empty() || FBusy) return false;
    turn->Blocks = std::move(blocks);
    turn->ArchiveText = turn->Text;
    // e.g. "Hallo" with a.pdf and b.png becomes "Hallo\r\n[Anhänge: a.pdf, b.png]", which is both
    // the bubble text and the archived question.
    if (!attachmentNames.empty()) turn->ArchiveText += "\r\n[Anhänge: " + Join(attachmentNames, ", ") + "]";
    turn->Hidden = hidden;
    // A hidden turn shows no user bubble and leaves the composer's text as it is.
    if (!hidden) {
        FView.AddUserBubble(FHooks.UserDisplayName ? FHooks.UserDisplayName() : std::string("Du"),
                            turn->ArchiveText);
        FView.ClearComposer();
    }
    // Every per-run list and count starts fresh here; the confirmation and tool handlers only add
    // to them during the run.
    FBusy = true;
    FShuttingDown = false;
    FCurrentTool.clear();
    FRunTools.clear();
    FRunFiles.clear();
    FRunNoAsk.clear();
    FRunConfirms = 0;
    FRunAborted = false;
    FRunDone = 0;
    FRunDeclined = 0;
    turn->Start = FClock.Now();
    // The snapshot Conclude needs for the turn's token delta.
    turn->UsageBefore = FClient.Usage();
    // Only visible turns are archived; ArchivePlace gets the entry at the start, and Conclude
    // finishes it on the worker.
    if (!hidden) {
        turn->Archive.Zeit = turn->Start;
        turn->Archive.GespraechID = FHooks.ConversationID ? FHooks.ConversationID() : std::string();
        turn->Archive.Frage = turn->ArchiveText;
        if (FHooks.ArchivePlace) FHooks.ArchivePlace(turn->Archive);
    }
    FView.RunStateChanged();

    // The worker touches nothing but the model client; the rest reaches the UI
    // thread through the blocking tool call and the queued completion.
    FRunner->Start(
        [this, turn] {
            try {
                turn->Answer = FClient.SendUserMessage(turn->Text, std::move(turn->Blocks));
                // An aborted answer is cleared so Conclude substitutes kCancelAnswer; otherwise a
                // non-blank FinalText replaces the returned text.
                if (FClient.Aborted()) turn->Answer.clear();
                else if (!TrimmedView(FClient.FinalText()).empty()) turn->Answer = FClient.FinalText();
            } catch (const std::exception& e) {
                turn->Error = e.what();
                turn->ErrorForLog = LogText(e);
                // An exception whose message is empty still yields a visible error.
                if (turn->Error.empty()) turn->Error = "Unbekannter Fehler";
            } catch (...) {
                turn->Error = "Unbekannter Fehler";
            }
            // Runs on the worker after either outcome, before the completion.
            Conclude(*turn);
        },
        [this, turn] { Complete(turn); });
    return true;
}

// The worker's last step. The tool calls that change the run's counts and
// lists ran on the UI thread while this thread waited for each, so they are
// settled here; the answer and the row are the ones the completion shows.
void TChatTurnDriver::Conclude(TTurn& turn) {
    // e.g. two steps done and one declined append " Bis dahin ausgeführt: **2**, abgelehnt:
    // **1**." to the cancel text.
    if (turn.Error.empty() && FClient.Aborted()) {
        turn.Answer = kCancelAnswer;
        if (FRunDone + FRunDeclined > 0)
            turn.Answer += fmt::format(" Bis dahin ausgeführt: **{}**, abgelehnt: **{}**.", FRunDone, FRunDeclined);
    }
    turn.Answer = Trimmed(turn.Answer);
    // Without an archive hook, or for a hidden turn, the answer is only trimmed.
    if (turn.Hidden || !FHooks.Archive) return;
    const TClaudeUsage now = FClient.Usage();
    TArchiveEntry& entry = turn.Archive;
    entry.Antwort = turn.Answer;
    entry.Fehler = turn.Error;
    entry.Modell = FClient.ModelLabel();
    entry.Werkzeuge = Join(FRunTools, ",");
    entry.Dateien = Join(FRunFiles, "\r\n");
    // An empty or blank last name would leave a line break the list shows as a row.
    while (!entry.Dateien.empty() &&
           (entry.Dateien.back() == ' ' || entry.Dateien.back() == '\r' || entry.Dateien.back() == '\n'))
        entry.Dateien.pop_back();
    const auto ms = std::chrono::duration<double, std::milli>(FClock.Now() - turn.Start).count();
    // The clock difference in milliseconds, clamped at zero and rounded.
    entry.DauerMs = static_cast<std::int32_t>(std::lround(std::max(0.0, ms)));
    entry.TokenIn = TokensIn(now) - TokensIn(turn.UsageBefore);
    entry.TokenOut = now.OutputTokens - turn.UsageBefore.OutputTokens;
    FHooks.Archive(entry);
}

void TChatTurnDriver::Complete(const std::shared_ptr<TTurn>& turn) {
    // Busy is cleared before the bubbles, so RunStateChanged below already sees the idle state.
    FBusy = false;
    FCurrentTool.clear();
    const std::string& answer = turn->Answer;
    // An error wins over any partial answer; an empty answer still gets a placeholder bubble.
    if (!turn->Error.empty()) {
        FView.AddErrorBubble(turn->Error);
        Log("Fehler: " + (turn->ErrorForLog.empty() ? turn->Error : turn->ErrorForLog));
    } else if (!answer.empty()) {
        FView.AddAssistantBubble(answer, turn->Hidden ? 150 : 0);
    } else {
        FView.AddAssistantBubble("(keine Antwort)", 0);
    }
    FView.TurnFinished(turn->Hidden);
    FView.RunStateChanged();
}

void TChatTurnDriver::CancelRun() {
    // Works only while a turn runs, and only once per run.
    if (!FBusy || FRunAborted) return;
    FRunAborted = true;
    FClient.Cancel();
    Log("Vorgang vom Anwender abgebrochen.");
    FView.InputStateChanged();
}

void TChatTurnDriver::AbortForShutdown() {
    // Set first, so a confirmation that arrives later asks nobody; a pending question is answered
    // No, and SetConfirmAnswer ignores this when none is pending.
    FShuttingDown = true;
    SetConfirmAnswer(TConfirmAnswer::caNo);
    if (!FBusy) return;
    FRunAborted = true;
    FClient.Cancel();
    FClient.AbortRequests();
}

bool TChatTurnDriver::WaitIdle(int maxMs) { return FRunner->WaitIdle(maxMs); }

// Called on the worker; RunBlocking executes the handler on the UI thread and returns its result
// and error flag through the captured locals.
std::string TChatTurnDriver::HandleToolCall(const std::string& toolName, const Json* input, bool& isError) {
    std::string result;
    bool error = false;
    FUi.RunBlocking([&] { result = HandleToolCallSync(toolName, input, error); });
    isError = error;
    return result;
}

std::string TChatTurnDriver::HandleToolCallSync(const std::string& toolName, const Json* input, bool& isError) {
    isError = false;
    FRunTools.push_back(toolName);
    FCurrentTool = toolName;
    // Reset per call, so only a confirmation asked inside this tool call produces an action card.
    FConfirmHappened = false;
    FView.InputStateChanged();
    FView.SetWorkingDetail("Werkzeug: " + toolName);

    std::string result;
    try {
        // Tool names are compared ignoring ASCII case; any command other than "view", also a
        // missing input, reports that the memory files changed.
        if (SameTextAscii(toolName, "memory")) {
            result = FHooks.ExecuteMemory ? FHooks.ExecuteMemory(input, isError) : std::string();
            const std::string command = input ? JsonStr(*input, "command") : std::string();
            if (command != "view" && FHooks.MemoryFilesChanged) FHooks.MemoryFilesChanged();
        } else {
            // A missing hook gives an empty result that is not flagged as an error.
            result = FHooks.ExecuteTool ? FHooks.ExecuteTool(toolName, input, isError) : std::string();
        }
    } catch (const std::exception& e) {
        // The tool layer turns its own failures into results; this catches the rest.
        result = std::string("Fehler: ") + e.what();
        isError = true;
    }
    // A step declined because the run was aborted reports the stop instruction, not an error.
    if (FConfirmHappened && !FConfirmAccepted && FRunAborted) {
        result = kAbortedStepResult;
        isError = false;
    }
    Log("Ergebnis " + toolName + " (" + IntToText(static_cast<std::int64_t>(Utf16Length(result))) +
        " Zeichen): " + std::string(Utf16Cut(result, 4000)));

    if (FConfirmHappened) {
        TActionCard card;
        // Not accepted gives declined, an accepted step with an error gives failed, anything else
        // gives done.
        card.State = !FConfirmAccepted ? TActionState::asDeclined
                     : isError         ? TActionState::asFailed
                                       : TActionState::asDone;
        if (card.State == TActionState::asDone) ++FRunDone;
        // Steps declined by an abort are not counted, so the cancel answer counts only real
        // refusals.
        if (card.State == TActionState::asDeclined && !FRunAborted) ++FRunDeclined;
        if (card.State == TActionState::asDeclined && FRunAborted) card.Title = "Vorgang abgebrochen";
        else if (card.State == TActionState::asDone) card.Title = KindDoneTitle(FConfirmInfo.Kind, FConfirmInfo.Title);
        else card.Title = FConfirmInfo.Title;
        card.Title += " · " + FConfirmInfo.Headline;
        card.Rows = FConfirmInfo.Rows;
        // The details appear only when the step has no rows.
        if (card.Rows.empty()) card.Intro = FConfirmInfo.Details;
        FView.AddActionCard(card);
    }
    return result;
}

bool TChatTurnDriver::ConfirmStep(const TAssistantConfirmInfo& info) {
    FConfirmInfo = info;
    const std::string key = NoAskKey(info);
    // A key answered "yes to all" earlier in this run is accepted without asking and does not
    // count as a confirmation.
    if (std::find(FRunNoAsk.begin(), FRunNoAsk.end(), key) != FRunNoAsk.end()) {
        FConfirmHappened = true;
        FConfirmAccepted = true;
        Log("Ohne Rückfrage bestätigt (in diesem Vorgang nicht mehr fragen): " + info.Headline);
        return true;
    }
    ++FRunConfirms;
    // Batch when this is the run's second confirmation or the model's current response holds more
    // than one tool call.
    FConfirmBatch = FRunConfirms > 1 || FClient.ResponseToolCalls() > 1;
    FConfirmAnswer = TConfirmAnswer::caPending;
    // A tool call that was already on its way when the window began to close
    // asks nobody: the answer stays pending, which declines the step.
    if (!FShuttingDown) {
        FConfirmShown = true;
        FView.ShowChatPage();
        FView.ShowConfirmPanel(info, FConfirmBatch);
        FView.InputStateChanged();

        // The worker waits in its blocking call meanwhile; the window stays usable.
        QEventLoop loop;
        // Published so SetConfirmAnswer can quit the loop; the application's quit also ends it.
        FConfirmLoop = &loop;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
        // The loop runs again if it was ended while the answer is still pending.
        while (FConfirmAnswer == TConfirmAnswer::caPending && !QCoreApplication::closingDown()) {
            // After the application was told to quit, exec returns at once: the
            // answer then stays pending, which declines the step.
            if (loop.exec() != 0) break;
        }
        FConfirmLoop = nullptr;
    }

    const TConfirmAnswer answer = FConfirmAnswer;
    // Pending, No and Abort all decline the step.
    const bool accepted = answer == TConfirmAnswer::caYes || answer == TConfirmAnswer::caYesAll;
    if (answer == TConfirmAnswer::caYesAll) {
        FRunNoAsk.push_back(key);
        Log("In diesem Vorgang nicht mehr fragen: " + key);
    }
    // Aborting cancels the client; HandleToolCallSync then replaces this step's result with
    // kAbortedStepResult.
    if (answer == TConfirmAnswer::caAbort) {
        FRunAborted = true;
        FClient.Cancel();
        Log("Vorgang in der Rückfrage abgebrochen: " + info.Title);
    }
    FConfirmShown = false;
    FView.HideConfirmPanel();
    FConfirmHappened = true;
    FConfirmAccepted = accepted;
    FView.InputStateChanged();
    if (!accepted) Log("Vom Benutzer abgelehnt: " + info.Title);
    return accepted;
}

// Kind and scope stay empty, so its no-ask key is "|" followed by the title.
bool TChatTurnDriver::ConfirmSimple(const std::string& title, const std::string& details) {
    TAssistantConfirmInfo info;
    info.Title = title;
    info.Headline = title;
    info.Details = details;
    return ConfirmStep(info);
}

// The full name is kept for the archive; the detail shows the part after the last slash, e.g.
// "out/report.pdf" shows "report.pdf".
void TChatTurnDriver::ToolFileCreated(const std::string& fileName) {
    FRunFiles.push_back(fileName);
    const std::size_t slash = fileName.find_last_of('/');
    FView.SetWorkingDetail("Datei: " + (slash == std::string::npos ? fileName : fileName.substr(slash + 1)));
}

// Shows the panel without a waiting loop, so a later answer is recorded but the panel stays shown.
void TChatTurnDriver::PresentConfirm(const TAssistantConfirmInfo& info, bool batch) {
    FConfirmInfo = info;
    FConfirmBatch = batch;
    FConfirmAnswer = TConfirmAnswer::caPending;
    FConfirmShown = true;
    FView.ShowConfirmPanel(info, batch);
}

void TChatTurnDriver::SetConfirmAnswer(TConfirmAnswer answer) {
    // Only the first answer to a question counts.
    if (FConfirmAnswer != TConfirmAnswer::caPending) return;
    FConfirmAnswer = answer;
    if (!FConfirmLoop) return;  // the demonstration's panel stays as it is
    // An answered step offers no answers any more. The waiting loop hides the
    // panel only once it runs again, which closing delays behind its own
    // question ("Trotzdem beenden?"): the panel goes now.
    FView.HideConfirmPanel();
    FView.InputStateChanged();
    FConfirmLoop->quit();
}

}  // namespace quarvel
