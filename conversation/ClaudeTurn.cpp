// One user turn: the tool-use loop of the client.
#include <fmt/format.h>

#include "common/JsonFree.h"
#include "common/JsonRead.h"
#include "common/Text.h"
#include "conversation/ClaudeClient.h"

namespace quarvel {

namespace {

const char* const kCancelledToolResult = "Nicht ausgeführt: Der Anwender hat den Vorgang abgebrochen.";
// Room kept at the end of the result for a stop note and "[Abgebrochen]".
constexpr std::size_t kRoomForNotes = 256;
const char* const kCancelNote =
    "[Der Anwender hat den Vorgang abgebrochen. Die restlichen Schritte wurden nicht ausgeführt.]";

void AppendLine(std::string& text, const std::string& line) {
    if (!text.empty()) text += "\r\n";
    text += line;
}

Json ToolResult(const std::string& id, const std::string& content, bool isError) {
    Json block = {{"type", "tool_result"}, {"tool_use_id", id}, {"content", content}};
    if (isError) block["is_error"] = true;
    return block;
}

// The text of a text block without a copy (an answer's text may be 30 MiB); empty when it has none.
const std::string& BlockText(const Json& block) {
    static const std::string kNone;
    const auto text = block.find("text");
    return text != block.end() && text->is_string() ? text->get_ref<const std::string&>() : kNone;
}

int CountToolUses(const Json& content) {
    int n = 0;
    for (const auto& block : content)
        if (JsonStr(block, "type") == "tool_use") ++n;
    return n;
}

std::string StopNote(const std::string& stopReason, const Json& answer) {
    if (stopReason == "refusal") {
        std::string note = "[Die Anfrage wurde von den Sicherheitsfiltern der API abgelehnt";
        if (const Json* details = JsonObjectMember(answer, "stop_details"))
            note += " - Kategorie: " + JsonStr(*details, "category", "unbekannt");
        return note + "]";
    }
    if (stopReason == "max_tokens") return "[Antwort wurde wegen max_tokens abgeschnitten]";
    return {};
}

}  // namespace

void TClaudeClient::AnswerToolCalls(const Json& content, Json& results) {
    for (std::size_t i = 0; i < content.size(); ++i) {
        const Json& block = content[i];
        if (JsonStr(block, "type") != "tool_use") continue;
        const std::string name = JsonStr(block, "name");
        const std::string id = JsonStr(block, "id");
        if (FCancelled) {
            results.push_back(ToolResult(id, kCancelledToolResult, true));
            continue;
        }
        if (!OnToolCall) {
            results.push_back(ToolResult(id, fmt::format("Werkzeug \"{}\" ist nicht implementiert.", name), true));
            continue;
        }
        const Json* input = JsonObjectMember(block, "input");
        bool isError = false;
        std::string result;
        std::string failure;
        try {
            result = OnToolCall(this, name, input, isError);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "Unbekannter Fehler im Werkzeug";
        }
        if (!failure.empty()) {
            // A handler that raised must not leave tool_use blocks without results:
            // the history would be rejected by every later request.
            AnswerWithErrors(content, i, "Fehler: " + failure, results);
            return;
        }
        results.push_back(ToolResult(id, result, isError));
    }
}

void TClaudeClient::AnswerWithErrors(const Json& content, std::size_t from, const std::string& text, Json& results) {
    for (std::size_t i = from; i < content.size(); ++i)
        if (JsonStr(content[i], "type") == "tool_use") results.push_back(ToolResult(JsonStr(content[i], "id"), text, true));
}

std::string TClaudeClient::SendUserMessage(const std::string& text, Json extraBlocks) {
    std::string result;
    FreeJson(FDiscarded);
    FFinalText.clear();
    FCancelled = FAbortRequests.load();  // after shut-down began, nothing is sent any more
    FAborted = false;
    FResponseToolCalls = 0;

    if (extraBlocks.is_array() && !extraBlocks.empty()) {
        if (!TrimmedView(text).empty()) extraBlocks.push_back(Json{{"type", "text"}, {"text", text}});
        FMessages.push_back(Json{{"role", "user"}, {"content", std::move(extraBlocks)}});
    } else {
        FMessages.push_back(Json{{"role", "user"}, {"content", text}});
    }

    bool endsWithToolResults = false;
    bool abortedInFlight = false;
    while (true) {
        Json answer;
        try {
            answer = ExecuteRequest();
        } catch (const EClaudeCancelled&) {
            // No answer will come: the history ends like any other cancelled step.
            abortedInFlight = true;
            break;
        }
        AddUsage(answer);
        const std::string stopReason = JsonStr(answer, "stop_reason");
        DoLog("Antwort erhalten, stop_reason = " + stopReason + " (" + LastUsage().AsText() + ")");
        const Json* content = JsonArrayMember(answer, "content");
        if (!content) throw EClaudeAPI("Antwort ohne \"content\".");

        int removed = 0;
        for (const auto& block : *content) removed += IsEmptyTextBlock(block) ? 1 : 0;
        if (removed > 0) DoLog(fmt::format("{} leere Textblöcke aus der Antwort nicht in den Verlauf übernommen", removed));

        // The texts go straight into the result, which keeps room for the notes
        // that may follow: an answer of 30 MiB is copied once here and once
        // more for the final text, never again when a note or "[Abgebrochen]"
        // comes after it.
        const std::size_t turnStart = result.size() + (result.empty() ? 0 : 2);
        bool hasText = false;
        for (const auto& block : *content) {
            if (JsonStr(block, "type") != "text") continue;
            const std::string& blockText = BlockText(block);
            if (blockText.empty()) continue;
            result.reserve(result.size() + 2 + blockText.size() + kRoomForNotes);
            AppendLine(result, blockText);
            hasText = true;
            if (OnAssistantText) OnAssistantText(this, blockText);
        }

        const int toolUses = CountToolUses(*content);
        // The answer moves into the history, and its tool calls are answered
        // from there: an answer of a million objects is neither copied nor
        // freed during the turn.
        Json stored = std::move(answer["content"]);
        content = nullptr;
        RemoveEmptyTextBlocks(stored);
        const Json* storedContent = nullptr;
        if (!stored.empty()) {
            FMessages.push_back(Json{{"role", "assistant"}, {"content", std::move(stored)}});
            storedContent = JsonArrayMember(FMessages.back(), "content");
        }
        // Every tool_use block is in the stored answer (only blank texts were left out).
        static const Json kNoBlocks = Json::array();
        const Json& toolBlocks = storedContent ? *storedContent : kNoBlocks;

        // "tool_use" without a tool_use block asks for nothing: the turn ends here.
        const bool runsTools = stopReason == "tool_use" && toolUses > 0;
        if (!runsTools && stopReason != "pause_turn") FFinalText = hasText ? result.substr(turnStart) : std::string();
        endsWithToolResults = false;

        if (runsTools) {
            FResponseToolCalls = toolUses;
            Json results = Json::array();
            AnswerToolCalls(toolBlocks, results);
            FMessages.push_back(Json{{"role", "user"}, {"content", std::move(results)}});
            endsWithToolResults = true;
        } else if (const std::string note = StopNote(stopReason, answer); !note.empty()) {
            AppendLine(result, note);
            FFinalText = Trimmed(FFinalText + "\r\n" + note);
            if (OnAssistantText) OnAssistantText(this, note);
        }

        if (!runsTools && toolUses > 0 && stopReason != "pause_turn") {
            // An answer cut off (max_tokens, refusal, …) while asking for tools: each
            // call gets a result, and the note closes the exchange as an assistant
            // message, so the next request of the conversation stays valid.
            Json results = Json::array();
            AnswerWithErrors(toolBlocks, 0,
                             fmt::format("Nicht ausgeführt: Die Antwort des Modells wurde vorzeitig beendet "
                                         "(stop_reason = {}).",
                                         stopReason.empty() ? "unbekannt" : stopReason),
                             results);
            FMessages.push_back(Json{{"role", "user"}, {"content", std::move(results)}});
            std::string note = StopNote(stopReason, answer);
            if (note.empty()) note = "[Die Werkzeugaufrufe der Antwort wurden nicht ausgeführt.]";
            FMessages.push_back(Json{{"role", "assistant"}, {"content", Json::array({Json{{"type", "text"}, {"text", note}}})}});
        }

        if (!(runsTools || stopReason == "pause_turn") || FCancelled) break;
    }

    if (!FCancelled && !abortedInFlight) return result;
    AppendLine(result, "[Abgebrochen]");
    if (endsWithToolResults || abortedInFlight) {
        FAborted = true;
        // The user's message or the tool results wait for an answer that never
        // came: the note answers them, so the next user message follows an
        // assistant message. After a paused answer the history needs none.
        if (FMessages.empty() || JsonStr(FMessages.back(), "role") != "assistant") {
            FMessages.push_back(
                Json{{"role", "assistant"}, {"content", Json::array({Json{{"type", "text"}, {"text", kCancelNote}}})}});
            DoLog("Vorgang abgebrochen, Verlauf mit Abbruchvermerk abgeschlossen");
        }
    }
    return result;
}

}  // namespace quarvel
