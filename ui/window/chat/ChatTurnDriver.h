#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/ChatArchive.h"
#include "common/Json.h"
#include "conversation/ClaudeClient.h"
#include "host/AssistantConfirm.h"

class QEventLoop;

namespace quarvel {

class TUiDispatcher;
class TTurnRunner;

enum class TConfirmAnswer { caPending, caYes, caNo, caYesAll, caAbort };
enum class TActionState { asDone, asDeclined, asFailed };

// One action card after a confirmed, declined or failed change.
struct TActionCard {
    TActionState State = TActionState::asDone;
    std::string Title;
    std::vector<TAssistantConfirmRow> Rows;
    std::string Intro;
};

// What the turn needs of the window; all calls come on the UI thread.
class ITurnView {
public:
    virtual ~ITurnView() = default;
    virtual void AddUserBubble(const std::string& author, const std::string& text) = 0;
    virtual void AddAssistantBubble(const std::string& markdown, int lineSpacing) = 0;
    virtual void AddErrorBubble(const std::string& text) = 0;
    virtual void AddActionCard(const TActionCard& card) = 0;
    virtual void SetWorkingDetail(const std::string& detail) = 0;
    virtual void ShowConfirmPanel(const TAssistantConfirmInfo& info, bool batch) = 0;
    virtual void HideConfirmPanel() = 0;
    virtual void ClearComposer() = 0;
    virtual void ShowChatPage() = 0;
    virtual void RunStateChanged() = 0;    // the full refresh (UpdateUI)
    virtual void InputStateChanged() = 0;  // the composer alone (UpdateInputState)
    // After the completion's transcript and archive work (free the run's attachments, focus).
    virtual void TurnFinished(bool hidden) = 0;
};

// The calls of a turn into the rest of the system, wired by the window.
struct TTurnHooks {
    // Every tool but the memory tool (TAssistantTools::Execute).
    std::function<std::string(const std::string& name, const Json* input, bool& isError)> ExecuteTool;
    // The memory tool (TClaudeMemoryTool::Execute); its list changed unless the call only viewed.
    std::function<std::string(const Json* input, bool& isError)> ExecuteMemory;
    std::function<void()> MemoryFilesChanged;
    // When the turn starts, on the UI thread: the window adds what it knows of
    // the turn's place (database and user) to the row the turn will archive.
    std::function<void(TArchiveEntry& entry)> ArchivePlace;
    // Called on the turn's own thread, with everything the turn knows, before
    // its answer is drawn: a kill once the answer is on screen must not lose
    // the turn, so the window keeps it safe here (it may wait, never endlessly).
    std::function<void(TArchiveEntry& entry)> Archive;
    std::function<void(const std::string& line)> Log;
    std::function<std::string()> UserDisplayName;
    std::function<std::string()> ConversationID;
};

// One chat turn from the accepted request to the answer in the transcript, with
// the tool calls carried to the UI thread and the consent panel's wait.
class TChatTurnDriver {
public:
    TChatTurnDriver(TClaudeClient& client, ITurnView& view, TUiDispatcher& ui, TTurnHooks hooks,
                    IClock& clock = SystemClock());
    ~TChatTurnDriver();
    TChatTurnDriver(const TChatTurnDriver&) = delete;
    TChatTurnDriver& operator=(const TChatTurnDriver&) = delete;

    // The part of RunCommand after the window's checks, settings and attachments:
    // echo, run state, thread. attachmentNames are the names of the attachments
    // handed over (also skipped ones), for the echo and the archive. False when
    // the text is blank or a turn runs.
    bool Start(const std::string& text, Json blocks, const std::vector<std::string>& attachmentNames, bool hidden);
    void CancelRun();
    // Cancels the turn and makes its request in flight fail at once (closing).
    void AbortForShutdown();
    bool WaitIdle(int maxMs);

    // Tool-layer events (UI thread, inside a tool call).
    bool ConfirmStep(const TAssistantConfirmInfo& info);
    bool ConfirmSimple(const std::string& title, const std::string& details);
    void ToolFileCreated(const std::string& fileName);
    // The panel's buttons, Enter/Escape and closing.
    void SetConfirmAnswer(TConfirmAnswer answer);
    // A question nobody waits for (the demonstration): the panel shows it and
    // an answer is only stored.
    void PresentConfirm(const TAssistantConfirmInfo& info, bool batch);
    TConfirmAnswer ConfirmAnswer() const { return FConfirmAnswer; }

    // The client's tool event (worker thread).
    std::string HandleToolCall(const std::string& toolName, const Json* input, bool& isError);

    bool Busy() const { return FBusy; }
    bool ConfirmPending() const { return FConfirmAnswer == TConfirmAnswer::caPending && FConfirmShown; }
    bool RunAborted() const { return FRunAborted; }
    const std::string& CurrentTool() const { return FCurrentTool; }
    int RunDone() const { return FRunDone; }
    int RunDeclined() const { return FRunDeclined; }
    int RunConfirms() const { return FRunConfirms; }
    bool ConfirmBatch() const { return FConfirmBatch; }
    const std::vector<std::string>& RunTools() const { return FRunTools; }
    const std::vector<std::string>& RunFiles() const { return FRunFiles; }
    const TAssistantConfirmInfo& ConfirmInfo() const { return FConfirmInfo; }

    static const char* const kGreeting;
    static const char* const kCancelAnswer;
    static std::string NoAskKey(const TAssistantConfirmInfo& info);
    static std::string KindYesCaption(const std::string& kind);
    static std::string KindDoneTitle(const std::string& kind, const std::string& title);

private:
    struct TTurn;
    std::string HandleToolCallSync(const std::string& toolName, const Json* input, bool& isError);
    // The turn's own thread, after its answer: the answer as it will be shown, and the archive.
    void Conclude(TTurn& turn);
    void Complete(const std::shared_ptr<TTurn>& turn);
    void Log(const std::string& line) const;

    TClaudeClient& FClient;
    ITurnView& FView;
    TUiDispatcher& FUi;
    TTurnHooks FHooks;
    IClock& FClock;
    std::unique_ptr<TTurnRunner> FRunner;
    QEventLoop* FConfirmLoop = nullptr;

    bool FBusy = false;
    std::string FCurrentTool;
    std::vector<std::string> FRunTools;
    std::vector<std::string> FRunFiles;
    std::vector<std::string> FRunNoAsk;
    int FRunConfirms = 0;
    bool FRunAborted = false;
    int FRunDone = 0;
    int FRunDeclined = 0;
    TConfirmAnswer FConfirmAnswer = TConfirmAnswer::caPending;
    bool FConfirmShown = false;
    bool FShuttingDown = false;  // closing: consent questions are declined unasked
    TAssistantConfirmInfo FConfirmInfo;
    bool FConfirmHappened = false;
    bool FConfirmAccepted = false;
    bool FConfirmBatch = false;
};

}  // namespace quarvel
