#include "conversation/ClaudeClient.h"

#include <fmt/format.h>
#include <sys/utsname.h>

#include "common/HttpClient.h"
#include "common/JsonFree.h"
#include "common/JsonRead.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "common/Utf8.h"

namespace quarvel {

namespace {

constexpr int kConnectTimeoutMs = 30000;
constexpr int kMaxCountedAttempts = 3;
// An answer of 16,000 tokens is well below 1 MiB; more than this is no answer.
constexpr std::size_t kMaxAnswerBytes = 32u << 20;
// A refusal's text as the log and the message show it: a provider's own text
// fits easily, a proxy's HTML page of any size does not come along whole
// (the dump of the rejected request keeps all of it).
constexpr std::size_t kMaxShownDetailUnits = 500;

std::string UserAgent() {
    static const std::string agent = [] {
        utsname u{};
        std::string machine = ::uname(&u) == 0 ? std::string(u.machine) : std::string("unknown");
        return "Quarvel3/1.0 (Linux " + machine + ")";
    }();
    return agent;
}

// "10 Minuten", "1 Sekunde", "1.500 ms": a limit as the user reads it.
std::string DurationText(int ms) {
    if (ms >= 60000 && ms % 60000 == 0) return fmt::format("{} {}", ms / 60000, ms == 60000 ? "Minute" : "Minuten");
    if (ms >= 1000 && ms % 1000 == 0) return fmt::format("{} {}", ms / 1000, ms == 1000 ? "Sekunde" : "Sekunden");
    return fmt::format("{} ms", ms);
}

bool IsRetryableStatus(int status) {
    return status == 408 || status == 409 || status == 429 || status == 529 || status >= 500;
}

std::string ErrorDetail(const std::string& body, const std::function<bool()>& cancelled) {
    const auto parsed = ParseJsonLenient(body, cancelled);
    if (parsed && parsed->is_object()) {
        if (const Json* error = JsonObjectMember(*parsed, "error"))
            return JsonStr(*error, "type") + ": " + JsonStr(*error, "message");
    }
    return body;
}

// The German sentence before the provider's own (English) text, for the
// statuses a user meets; empty for the rest.
std::string ProviderStatusSentence(int status) {
    switch (status) {
        case 400: return "Der Anbieter hat die Anfrage abgelehnt.";
        case 401: return "Der API-Key wurde abgelehnt. Bitte den Key in den Einstellungen prüfen.";
        case 403: return "Der API-Key hat keine Berechtigung für diese Anfrage.";
        case 404: return "Modell oder Adresse beim Anbieter nicht gefunden.";
        case 413: return "Die Anfrage ist für den Anbieter zu groß.";
        case 429: return "Zu viele Anfragen in kurzer Zeit. Bitte einen Moment warten und erneut versuchen.";
        case 529: return "Der Anbieter ist im Moment überlastet. Bitte später erneut versuchen.";
        default:
            return status >= 500 && status <= 599
                       ? "Beim Anbieter ist ein Fehler aufgetreten. Bitte später erneut versuchen."
                       : std::string();
    }
}

}  // namespace

TClaudeClient::TClaudeClient() : FBaseURL(ProviderDefaultBaseURL(TClaudeProvider::cpAnthropic)) {}

TClaudeClient::~TClaudeClient() {
    FreeJson(FDiscarded);
    FreeJson(FMessages);
}

void TClaudeClient::Discard(Json& value) {
    if (!FDiscarded.is_array()) FDiscarded = Json::array();
    FDiscarded.push_back(std::move(value));
}

void TClaudeClient::SetProvider(TClaudeProvider value) {
    if (value == FProvider && FBaseURL == ProviderDefaultBaseURL(value)) return;
    FProvider = value;
    FBaseURL = ProviderDefaultBaseURL(value);
    FThinkingMode = TClaudeThinkingMode::tmAdaptive;
    if (FModelLocked) FModel = ProviderFixedModel(value);
}

void TClaudeClient::SetApiKey(const std::string& value) {
    FApiKey = value;
    FModelLocked = KeyLocksModel(value);
    if (FModelLocked) FModel = ProviderFixedModel(FProvider);
}

void TClaudeClient::SetModel(const std::string& value) {
    if (!FModelLocked) FModel = value;
}

void TClaudeClient::SetTools(Json tools) { FTools = tools.is_array() ? std::move(tools) : Json::array(); }

std::string TClaudeClient::ModelLabel() const {
    return FProvider == TClaudeProvider::cpAnthropic ? FModel : ProviderName(FProvider) + "/" + FModel;
}

void TClaudeClient::DoLog(const std::string& message) {
    if (OnLog) OnLog(this, message);
}

TJsonObjectView TClaudeClient::BuildRequest() const {
    TJsonObjectView body;
    body.Add("model", FModel);
    body.Add("max_tokens", FMaxTokens);
    if (!FSystemPrompt.empty())
        body.Add("system", Json::array({Json{{"type", "text"},
                                             {"text", FSystemPrompt},
                                             {"cache_control", Json{{"type", "ephemeral"}}}}}));
    const bool thinking = UsesThinking() && FThinkingMode == TClaudeThinkingMode::tmAdaptive;
    if (thinking) body.Add("thinking", Json{{"type", "adaptive"}});
    if (thinking && !FEffort.empty()) body.Add("output_config", Json{{"effort", FEffort}});
    if (!FTools.empty()) body.AddRef("tools", FTools);
    body.AddRef("messages", FMessages);
    if (SendsFallbacks()) body.Add("fallbacks", "default");
    return body;
}

std::string TClaudeClient::PostJSON(std::string& body, int& status) {
    THttpRequest request;
    request.Method = "POST";
    request.Url = FBaseURL + "/v1/messages";
    request.UserAgent = UserAgent();
    request.ConnectTimeoutMs = kConnectTimeoutMs;
    request.SendTimeoutMs = FTimeoutMs;
    request.ReceiveTimeoutMs = FTimeoutMs;
    request.Abort = &FCancelled;  // raised by Cancel and by AbortRequests
    request.TotalTimeoutMs = FRequestDeadlineMs;
    request.MaxAnswerBytes = kMaxAnswerBytes;
    request.Headers = {{"Content-Type", "application/json"},
                       {"x-api-key", FApiKey},
                       {"anthropic-version", "2023-06-01"}};
    if (SendsFallbacks()) request.Headers.emplace_back("anthropic-beta", "server-side-fallback-2026-07-01");
    // The body is lent to the request and given back, not copied: a cancel
    // while a request of 30 MiB is prepared waits for no copy of it.
    request.Body = std::move(body);
    THttpResponse response;
    try {
        response = HttpExecute(request);
    } catch (...) {
        body = std::move(request.Body);
        throw;
    }
    body = std::move(request.Body);
    status = response.Status;
    return std::move(response.Body);
}

Json TClaudeClient::ExecuteRequest() {
    const std::string provider = ProviderName(FProvider);
    if (TrimmedView(FApiKey).empty())
        throw EClaudeAPI(fmt::format("Kein API-Key für {} hinterlegt (Feld \"API-Key\" oder Umgebungsvariable {}).",
                                     provider, ProviderEnvVariable(FProvider)));
    int attempt = 0;
    bool strippedHistory = false;
    while (true) {
        if (FCancelled) throw EClaudeCancelled();
        ++attempt;
        std::string body;
        try {
            body = BuildRequest().ToText(FCancelled);
        } catch (const EJsonTextStopped&) {
            throw EClaudeCancelled();
        }
        DoLog(fmt::format("Anfrage an {} ({}, Modell {}, Versuch {}, {} Zeichen)", UrlForDisplay(FBaseURL), provider,
                          FModel, attempt, body.size()));
        int status = 0;
        std::string answer;
        try {
            answer = PostJSON(body, status);
        } catch (const EHttpError& e) {
            // The abort of a cancelled turn is no transport failure of the provider.
            if (FCancelled) throw EClaudeCancelled();
            if (e.PastDeadline())
                throw EClaudeAPI(fmt::format("Die {} API hat innerhalb von {} keine vollständige Antwort geliefert; "
                                             "die Anfrage wurde beendet.",
                                             provider, DurationText(FRequestDeadlineMs)));
            throw;
        }
        // A cancel that comes while the answer is read or parsed ends the turn
        // as one in flight: the parse stops within a few thousand values.
        const std::function<bool()> cancelled = [this] { return FCancelled.load(); };
        if (FCancelled) throw EClaudeCancelled();

        if (status == 200) {
            Json unfinished;
            auto parsed = ParseJsonLenient(answer, cancelled, &unfinished);
            if (FCancelled) {
                Discard(parsed ? *parsed : unfinished);
                throw EClaudeCancelled();
            }
            if (!parsed || !parsed->is_object())
                throw EClaudeAPI(fmt::format("Unerwartete Antwort der {} API (kein JSON-Objekt).", provider));
            return std::move(*parsed);
        }

        // A refusal's text goes into messages, the log and the dump: valid UTF-8
        // only. An answer to parse needs no such pass (the parse mends bad bytes
        // itself), so an answer of 30 MiB is not read once more before it.
        if (!IsValidUtf8(answer)) answer = SanitizeUtf8(answer);
        const std::string detail = ErrorDetail(answer, cancelled);
        if (FCancelled) throw EClaudeCancelled();
        const std::string lowerDetail = AsciiLower(detail);
        const std::string shownDetail = CutWithEllipsis(detail, kMaxShownDetailUnits, "…");
        if (status >= 400 && status <= 499) WriteErrorDump(body, answer, status);
        body.clear();
        body.shrink_to_fit();  // a 30 MiB body is not kept through the retry wait

        if (status == 400 && FUseFallbacks && Contains(lowerDetail, "fallback")) {
            FUseFallbacks = false;
            DoLog("Server-seitige Fallbacks werden von der API abgelehnt - Anfrage wird ohne Fallbacks wiederholt.");
            --attempt;
            continue;
        }
        if (status == 400 && FThinkingMode == TClaudeThinkingMode::tmAdaptive && UsesThinking() &&
            (Contains(lowerDetail, "thinking") || Contains(lowerDetail, "effort") ||
             Contains(lowerDetail, "output_config"))) {
            FThinkingMode = TClaudeThinkingMode::tmOff;
            DoLog(fmt::format("{} lehnt adaptives Denken/effort ab ({}) - Anfrage wird ohne thinking wiederholt.",
                              provider, shownDetail));
            --attempt;
            continue;
        }
        if (status == 400 && !strippedHistory) {
            strippedHistory = true;
            if (StripThinkingBlocks() > 0) {
                DoLog(fmt::format(
                    "{} lehnt den Verlauf ab ({}) - Anfrage wird ohne die bisherigen thinking-Blöcke wiederholt.",
                    provider, shownDetail));
                --attempt;
                continue;
            }
        }
        if (IsRetryableStatus(status) && attempt < kMaxCountedAttempts) {
            // A cancelled turn neither waits nor asks again.
            if (FCancelled) throw EClaudeCancelled();
            DoLog(fmt::format("HTTP {} - neuer Versuch in {} s ({})", status, attempt * 3, shownDetail));
            FSleeper->SleepMs(attempt * 3000, FCancelled);
            continue;
        }
        const std::string sentence = ProviderStatusSentence(status);
        if (sentence.empty()) throw EClaudeAPI(fmt::format("{} API HTTP {}: {}", provider, status, shownDetail));
        throw EClaudeAPI(fmt::format("{} API HTTP {}: {} ({})", provider, status, sentence, shownDetail));
    }
}

void TClaudeClient::WriteErrorDump(const std::string& request, const std::string& answer, int status) {
    if (FErrorDumpFile.empty()) return;
    try {
        std::string text = fmt::format("{}  {} HTTP {} (Modell {})\r\n--- Antwort ---\r\n", FormatLocalDateTime(FClock->Now()),
                                       ProviderName(FProvider), status, FModel);
        text.reserve(text.size() + answer.size() + request.size() + 24);
        text += answer;
        text += "\r\n--- Anfrage ---\r\n";
        text += request;
        // The dump holds the whole conversation: private to the user.
        WriteTextFileAtomic(FErrorDumpFile, text, true, TFileAccess::Private);
    } catch (...) {
        // A dump that cannot be written must not hide the request's own failure.
    }
}

int TClaudeClient::StripThinkingBlocks() {
    int removed = 0;
    for (std::size_t i = FMessages.size(); i-- > 0;) {
        Json& message = FMessages[i];
        if (!message.is_object() || JsonStr(message, "role") != "assistant") continue;
        auto it = message.find("content");
        if (it == message.end() || !it->is_array()) continue;
        Json& content = *it;
        for (std::size_t j = content.size(); j-- > 0;) {
            const std::string type = JsonStr(content[j], "type");
            if (type == "thinking" || type == "redacted_thinking") {
                content.erase(j);
                ++removed;
            }
        }
        if (content.empty()) FMessages.erase(i);
    }
    return removed;
}

bool TClaudeClient::IsEmptyTextBlock(const Json& block) {
    if (JsonStr(block, "type") != "text") return false;
    const auto text = block.find("text");
    return text == block.end() || !text->is_string() || TrimmedView(text->get_ref<const std::string&>()).empty();
}

int TClaudeClient::RemoveEmptyTextBlocks(Json& content) {
    if (!content.is_array()) return 0;
    int removed = 0;
    for (std::size_t j = content.size(); j-- > 0;) {
        if (IsEmptyTextBlock(content[j])) {
            content.erase(j);
            ++removed;
        }
    }
    return removed;
}

void TClaudeClient::AddUsage(const Json& answer) {
    const Json* usage = JsonObjectMember(answer, "usage");
    if (!usage) return;
    const TClaudeUsage last{JsonInt(*usage, "input_tokens"), JsonInt(*usage, "output_tokens"),
                            JsonInt(*usage, "cache_read_input_tokens"), JsonInt(*usage, "cache_creation_input_tokens")};
    FLastUsage.Store(last);
    FUsage.Add(last);
}

void TClaudeClient::ResetConversation() {
    // Freeing a long history takes a while: the next turn does it on its
    // thread, not the caller (the window's thread).
    if (!FMessages.empty()) Discard(FMessages);
    FMessages = Json::array();
    FUsage.Store(TClaudeUsage{});
}

}  // namespace quarvel
