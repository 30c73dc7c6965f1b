#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Exception.h"
#include "common/Json.h"
#include "common/JsonWriter.h"
#include "conversation/ClaudeUsage.h"

namespace quarvel {

enum class TClaudeProvider { cpAnthropic, cpDeutschlandGPT };
enum class TClaudeThinkingMode { tmAdaptive, tmOff };

class EClaudeAPI : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "EClaudeAPI"; }
};

// A request that stopped because the turn was cancelled (the exchange in flight
// was aborted, or a retry wait was cut short); the turn ends as cancelled.
class EClaudeCancelled : public EClaudeAPI {
public:
    EClaudeCancelled() : EClaudeAPI("Die Anfrage wurde abgebrochen.") {}
    const char* ClassName() const noexcept override { return "EClaudeCancelled"; }
};

class TClaudeClient;

// A tool handler: name and input (nullptr when the block has none; valid only for
// the call) in, result text out; sets isError for a failed tool.
using TClaudeToolCallEvent =
    std::function<std::string(TClaudeClient* sender, const std::string& toolName, const Json* input, bool& isError)>;
using TClaudeTextEvent = std::function<void(TClaudeClient* sender, const std::string& text)>;
using TClaudeLogEvent = std::function<void(TClaudeClient* sender, const std::string& message)>;

// Client of the Anthropic Messages interface of both providers: request building,
// the HTTP exchange with retries and degradations, and the tool-use loop of a turn.
class TClaudeClient {
public:
    TClaudeClient();
    ~TClaudeClient();
    TClaudeClient(const TClaudeClient&) = delete;
    TClaudeClient& operator=(const TClaudeClient&) = delete;

    // Provider and model tables; pure, any thread.
    static std::string ProviderName(TClaudeProvider provider);
    static TClaudeProvider ProviderFromName(std::string_view name, TClaudeProvider def);
    static std::string ProviderDefaultBaseURL(TClaudeProvider provider);
    static std::string ProviderEnvVariable(TClaudeProvider provider);
    static std::vector<std::string> ProviderModels(TClaudeProvider provider);
    static std::string ProviderDefaultModel(TClaudeProvider provider);
    static std::string ProviderFixedModel(TClaudeProvider provider);
    static bool ModelIsClaude(std::string_view model);
    static bool ModelUsesThinking(std::string_view model);
    static bool KeyLocksModel(std::string_view key);
    static bool ProviderSupportsBuiltinMemory(TClaudeProvider provider);
    static bool ProviderSupportsFallbacks(TClaudeProvider provider);
    // Deployment setting: lower-case hex SHA-256 digests of trimmed keys that pin
    // the model. Empty by default, so no key locks.
    static void SetModelLockDigests(std::vector<std::string> digests);

    TClaudeProvider Provider() const { return FProvider; }
    void SetProvider(TClaudeProvider value);
    TClaudeThinkingMode ThinkingMode() const { return FThinkingMode; }
    void SetThinkingMode(TClaudeThinkingMode value) { FThinkingMode = value; }
    const std::string& ApiKey() const { return FApiKey; }
    void SetApiKey(const std::string& value);
    const std::string& Model() const { return FModel; }
    void SetModel(const std::string& value);
    bool ModelLocked() const { return FModelLocked; }
    const std::string& Effort() const { return FEffort; }
    void SetEffort(const std::string& value) { FEffort = value; }
    const std::string& SystemPrompt() const { return FSystemPrompt; }
    void SetSystemPrompt(const std::string& value) { FSystemPrompt = value; }
    int MaxTokens() const { return FMaxTokens; }
    void SetMaxTokens(int value) { FMaxTokens = value; }
    bool UseFallbacks() const { return FUseFallbacks; }
    void SetUseFallbacks(bool value) { FUseFallbacks = value; }
    const std::string& BaseURL() const { return FBaseURL; }
    void SetBaseURL(const std::string& value) { FBaseURL = value; }
    int TimeoutMs() const { return FTimeoutMs; }
    void SetTimeoutMs(int value) { FTimeoutMs = value; }
    // The most one request may take as a whole, however its bytes trickle in
    // (TimeoutMs only limits a silence); ten minutes, as the providers' own clients.
    int RequestDeadlineMs() const { return FRequestDeadlineMs; }
    void SetRequestDeadlineMs(int value) { FRequestDeadlineMs = value; }
    const std::string& ErrorDumpFile() const { return FErrorDumpFile; }
    void SetErrorDumpFile(const std::string& value) { FErrorDumpFile = value; }

    TClaudeUsage Usage() const { return FUsage.Load(); }
    TClaudeUsage LastUsage() const { return FLastUsage.Load(); }
    const std::string& FinalText() const { return FFinalText; }
    bool Aborted() const { return FAborted; }
    int ResponseToolCalls() const { return FResponseToolCalls; }
    int MessageCount() const { return static_cast<int>(FMessages.size()); }
    const Json& Messages() const { return FMessages; }
    std::string ModelLabel() const;

    TClaudeToolCallEvent OnToolCall;
    TClaudeTextEvent OnAssistantText;
    TClaudeLogEvent OnLog;

    void SetTools(Json tools);  // takes the array; null installs an empty one
    const Json& Tools() const { return FTools; }

    // One user turn; extraBlocks (null or an array) become part of the history.
    std::string SendUserMessage(const std::string& text, Json extraBlocks = Json());
    // Any thread: ends the turn after its current step; an exchange in flight is
    // aborted and a retry wait stops, so the user never waits for a slow provider.
    void Cancel() { FCancelled = true; }
    void ResetConversation();

    // Shut-down: cancels, and every later request of this client fails at once.
    void AbortRequests() {
        FAbortRequests = true;
        FCancelled = true;
    }
    // Raised by AbortRequests; other clients that must not outlast closing watch it too.
    const std::atomic<bool>& ShutdownFlag() const { return FAbortRequests; }

    // Test seams: the time of the dump's stamp and the waits between attempts.
    void SetClock(IClock* clock) { FClock = clock ? clock : &SystemClock(); }
    void SetSleeper(ISleeper* sleeper) { FSleeper = sleeper ? sleeper : &ThreadSleeper(); }

    // Internal steps of a request, public for the conversation loop and its tests.
    TJsonObjectView BuildRequest() const;
    Json ExecuteRequest();
    int StripThinkingBlocks();
    void AddUsage(const Json& answer);
    static int RemoveEmptyTextBlocks(Json& content);
    static bool IsEmptyTextBlock(const Json& block);  // a text block whose text is blank after trimming

private:
    // The answer's bytes as received; body is lent, and back when it returns.
    std::string PostJSON(std::string& body, int& status);
    void WriteErrorDump(const std::string& request, const std::string& answer, int status);
    void DoLog(const std::string& message);
    bool UsesThinking() const { return ModelUsesThinking(FModel); }
    bool SendsFallbacks() const { return FUseFallbacks && ProviderSupportsFallbacks(FProvider); }
    void AnswerToolCalls(const Json& content, Json& results);
    void AnswerWithErrors(const Json& content, std::size_t from, const std::string& text, Json& results);
    // Keeps a value to be freed when the next turn starts.
    void Discard(Json& value);

    TClaudeProvider FProvider = TClaudeProvider::cpAnthropic;
    TClaudeThinkingMode FThinkingMode = TClaudeThinkingMode::tmAdaptive;
    std::string FApiKey;
    std::string FModel = "claude-sonnet-5-5";
    bool FModelLocked = false;
    std::string FEffort = "medium";
    std::string FSystemPrompt;
    int FMaxTokens = 16000;
    bool FUseFallbacks = true;
    std::string FBaseURL;
    int FTimeoutMs = 600000;
    int FRequestDeadlineMs = 600000;
    Json FTools = Json::array();
    Json FMessages = Json::array();
    // What a cancelled parse had built (up to millions of values) and the
    // history a reset let go: kept, not freed, so neither the cancel nor the
    // reset waits for it; freed when the next turn starts or the client goes.
    Json FDiscarded;
    TAtomicClaudeUsage FUsage;
    TAtomicClaudeUsage FLastUsage;
    std::string FFinalText;
    std::atomic<bool> FCancelled{false};
    bool FAborted = false;
    int FResponseToolCalls = 0;
    std::string FErrorDumpFile;
    std::atomic<bool> FAbortRequests{false};
    IClock* FClock = &SystemClock();
    ISleeper* FSleeper = &ThreadSleeper();
};

}  // namespace quarvel
