/*
 * Builds Messages-style answers for the fake model from the last message of a request. A tool
 * result is quoted back, a "#tool" line becomes a tool call, and anything else gets a description
 * of what the turn carried. QueueScript checks a JSON script entry by entry and queues each entry
 * on an endpoint.
 */
#include "tests/fakes/FakeModelReplies.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "common/JsonWriter.h"
#include "common/Text.h"
#include "common/Utf8.h"

namespace quarvel::fakes {

namespace {

struct TUserTurn {
    std::string Text;
    int Images = 0;
    int Pdfs = 0;
    int TextDocuments = 0;  // attached files sent as their extracted text
    std::string ToolResult;
    bool HasToolResult = false;
};

// A string is returned as it is. For an array, the text of each text block is joined with no
// separator. Any other value gives an empty string.
std::string BlockText(const Json& content) {
    if (content.is_string()) return content.get<std::string>();
    std::string text;
    if (content.is_array())
        for (const Json& block : content)
            if (block.is_object() && block.value("type", "") == "text") text += block.value("text", "");
    return text;
}

// Only the last message is read, whatever its role; a body with no messages array, or an empty
// one, gives an empty turn.
TUserTurn ReadLastUserTurn(const Json& body) {
    TUserTurn turn;
    if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array() || body["messages"].empty())
        return turn;
    const Json& content = body["messages"].back().value("content", Json());
    if (content.is_string()) {
        turn.Text = content.get<std::string>();
        return turn;
    }
    if (!content.is_array()) return turn;
    for (const Json& block : content) {
        if (!block.is_object()) continue;
        const std::string type = block.value("type", "");
        // Each text block ends in a newline, so "#tool" lines from separate blocks stay on
        // separate lines.
        if (type == "text") turn.Text += block.value("text", "") + "\n";
        else if (type == "image") ++turn.Images;
        else if (type == "document") {
            // A PDF comes as Base64 with its media type; a text file's extract as plain text.
            const Json source = block.value("source", Json::object());
            // A document whose source has no media type, or a media type other than PDF, counts as
            // a text document.
            if (source.is_object() && source.value("media_type", "") == "application/pdf") ++turn.Pdfs;
            else ++turn.TextDocuments;
        }
        else if (type == "tool_result") {
            turn.HasToolResult = true;
            // Several tool_result blocks are joined into one text.
            turn.ToolResult += BlockText(block.value("content", Json()));
        }
    }
    return turn;
}

Json Message(Json content, const char* stopReason, std::size_t requestBytes) {
    Json message = Json::object();
    message["id"] = "msg_fake";
    message["type"] = "message";
    message["role"] = "assistant";
    message["model"] = "fake-model";
    message["content"] = std::move(content);
    message["stop_reason"] = stopReason;
    // The input estimate is body bytes divided by 4, so a 2000-byte request gives 500. The output
    // count is fixed at 40.
    message["usage"] = Json{{"input_tokens", requestBytes / 4}, {"output_tokens", 40}};
    return message;
}

Json TextContent(const std::string& text) { return Json::array({Json{{"type", "text"}, {"text", text}}}); }

TScriptedReply Reply(const Json& message) { return {200, JsonToText(message), "application/json", 0}; }

}  // namespace

TScriptedReply AnswerLikeAModel(const TRecordedRequest& request) {
    // One counter for the whole process, shared by every endpoint and thread; the first call gets
    // "toolu_fake_1".
    static std::atomic<int> calls{0};  // tool-use ids stay unique over a conversation
    const Json body = request.BodyJson();
    const TUserTurn turn = ReadLastUserTurn(body);
    const std::size_t bytes = request.Body.size();
    // A tool result wins over any "#tool" line in the same turn. The quote is cut at 1200 UTF-16
    // units.
    if (turn.HasToolResult)
        return Reply(Message(TextContent("Das Werkzeug hat geantwortet:\n\n```\n" +
                                         std::string(Utf16Cut(turn.ToolResult, 1200)) + "\n```"),
                             "end_turn", bytes));
    // Only the first "#tool" line counts, because the loop returns on it.
    for (const std::string& line : SplitText(turn.Text, '\n')) {
        const std::string trimmed = Trimmed(line);
        if (!StartsWith(trimmed, "#tool ")) continue;
        // For "#tool search {"q":"x"}", the name is "search" and the input is {"q":"x"}. A line
        // with only a name gets an empty object as input.
        const std::string rest = Trimmed(trimmed.substr(6));
        const std::size_t space = rest.find(' ');
        const std::string name = rest.substr(0, space);
        Json input = space == std::string::npos ? Json::object() : Json::parse(rest.substr(space + 1), nullptr, false);
        // Valid JSON that is not an object, such as an array, also gets this text answer instead
        // of a tool call.
        if (input.is_discarded() || !input.is_object())
            return Reply(Message(TextContent("Die Eingabe für `" + name + "` ist kein JSON-Objekt."), "end_turn", bytes));
        Json call{{"type", "tool_use"}, {"id", "toolu_fake_" + std::to_string(++calls)}, {"name", name}, {"input", input}};
        return Reply(Message(Json::array({call}), "tool_use", bytes));
    }
    const std::size_t tools = body.is_object() && body.contains("tools") && body["tools"].is_array() ? body["tools"].size() : 0;
    // The user's text is trimmed and cut to 300 UTF-16 units before it is quoted.
    const std::string text = "**Antwort des Testmodells**\n\nDeine Anfrage: „" + std::string(Utf16Cut(Trimmed(turn.Text), 300)) +
                             "“\n\n- Bilder: " + std::to_string(turn.Images) + "\n- PDF-Dokumente: " +
                             std::to_string(turn.Pdfs) + "\n- Textdokumente: " + std::to_string(turn.TextDocuments) +
                             "\n- Werkzeuge im Angebot: " + std::to_string(tools);
    return Reply(Message(TextContent(text), "end_turn", bytes));
}

void QueueScript(TFakeModelEndpoint& model, const Json& replies) {
    if (!replies.is_array()) throw std::runtime_error("Das Skript ist keine JSON-Liste von Antworten.");
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const Json& reply = replies[i];
        if (!reply.is_object()) throw std::runtime_error("Antwort " + std::to_string(i + 1) + " ist kein JSON-Objekt.");
        // An entry without "status" is taken as a whole message and queued with status 200.
        if (!reply.contains("status")) {
            model.QueueJson(reply);
            continue;
        }
        const Json& status = reply["status"];
        // For example, {"status":529,"body":{...}} queues the body with status 529. Entries before
        // a bad one are already queued when this throws.
        if (!status.is_number_integer() || status.get<int>() < 100 || status.get<int>() > 599 || !reply.contains("body"))
            throw std::runtime_error("Antwort " + std::to_string(i + 1) + " braucht \"status\" (100 bis 599) und \"body\".");
        model.QueueJson(reply["body"], status.get<int>());
    }
}

}  // namespace quarvel::fakes
