/*
 * Runs one whole user turn. The real model client talks to a scripted endpoint, and its tool calls
 * go through the tool layer and bridge to the fake worker. Three queued model replies drive the
 * turn in order: a search, an update that the rig approves, and a final text. The test then checks
 * the spoken answer, the changed object, the single consent question and the single write. It also
 * checks the three requests sent to the model, including the tool list, the system prompt and the
 * tool results fed back.
 */
#include <gtest/gtest.h>

#include "common/JsonWriter.h"
#include "common/Text.h"
#include "tests/conversation/ClaudeTestSupport.h"
#include "tests/tools/ToolsHostRig.h"

namespace quarvel {
namespace {

using testing::Answer;
using testing::TClientRig;
using testing::TextAnswer;
using testing::ToolResult;
using testing::ToolUse;
using testing::TToolsHostRig;

// One user turn as the window runs it: the real model client against the
// scripted endpoint, every tool call through the tool layer and the bridge to
// the fake worker, the update approved in the consent question.
TEST(ScriptedTurn, SearchThenConsentedUpdateThenAnswer) {
    TToolsHostRig host;
    TClientRig model;
    const std::string kurs = host.Oid("Kurs", "Deutsch B1 Intensiv");

    // The client gets the same system prompt and tool definitions that the tool layer builds. Each
    // tool call the model makes is answered by Execute, so errors are reported through isError.
    model.Client.SetSystemPrompt(host.Tools.SystemPrompt());
    model.Client.SetTools(host.Tools.ToolDefinitions());
    model.Client.OnToolCall = [&](TClaudeClient*, const std::string& name, const Json* input, bool& isError) {
        return host.Tools.Execute(name, input, isError);
    };

    const Json filters = Json::array({Json{{"property", "Kuerzel"}, {"operator", "Equal"}, {"value", "DEB1"}}});
    // The first reply mixes text with a search call, and the second asks to set MaxTeilnehmer to
    // 18 on the oid found. Both end with stop reason tool_use, so the client keeps looping until
    // the final plain text reply.
    model.Endpoint.QueueJson(Answer(Json::array({Json{{"type", "text"}, {"text", "Ich suche den Kurs."}},
                                                 ToolUse("t1", "search_objects",
                                                         {{"class_name", "Kurs"}, {"filters", filters}})}),
                                    "tool_use"));
    model.Endpoint.QueueJson(Answer(Json::array({ToolUse("t2", "update_object",
                                                         {{"class_name", "Kurs"},
                                                          {"oid", kurs},
                                                          {"properties", {{"MaxTeilnehmer", 18}}}})}),
                                    "tool_use"));
    model.Endpoint.QueueJson(TextAnswer("**Deutsch B1 Intensiv** hat jetzt 18 Plätze."));

    const std::string answer = model.Client.SendUserMessage("Setze beim Kurs DEB1 die Plätze auf 18.");

    // Text parts from every reply of the turn are joined with CR LF; the tool-only second reply
    // adds nothing.
    EXPECT_EQ(answer, "Ich suche den Kurs.\r\n**Deutsch B1 Intensiv** hat jetzt 18 Plätze.");
    EXPECT_EQ(host.Worker.Data().FindObject("Kurs", kurs)->at("properties")["MaxTeilnehmer"], 18);

    // The update asks exactly once, and its single row shows the stored value 16 against the new
    // 18.
    ASSERT_EQ(host.Asked.size(), 1u);
    EXPECT_EQ(host.Asked[0].Kind, "update");
    EXPECT_EQ(host.Asked[0].Headline, "Kurs \"Deutsch B1 Intensiv\" ändern");
    ASSERT_EQ(host.Asked[0].Rows.size(), 1u);
    EXPECT_EQ(host.Asked[0].Rows[0].OldValue, "16");
    EXPECT_EQ(host.Asked[0].Rows[0].NewValue, "18");
    EXPECT_EQ(host.Writes().size(), 1u);

    const auto requests = model.Endpoint.Requests();
    // One request per queued reply: the first starts the turn, and each later one carries the
    // previous tool result.
    ASSERT_EQ(requests.size(), 3u);
    const Json first = requests[0].BodyJson();
    // The first request carries all 36 tool definitions, with fachwissen first, and a system
    // prompt that holds the status line naming the rig's database.
    EXPECT_EQ(first["tools"].size(), 36u);
    EXPECT_EQ(first["tools"][0]["name"], "fachwissen");
    EXPECT_NE(first["system"][0]["text"].get<std::string>().find("Datenbank (diZoruVezize): Akademie Süd (Test)."),
              std::string::npos);

    // The search result comes back as a JSON string whose first item must be the course the update
    // then targets.
    const Json found = ToolResult(requests[1].BodyJson(), "t1");
    EXPECT_FALSE(found.value("is_error", false));
    const Json hits = Json::parse(found["content"].get<std::string>());
    EXPECT_EQ(hits["items"][0]["oid"], kurs) << hits.dump();

    // A successful write returns JSON text, not a sentence, and the whole message history must
    // pass the shared history check.
    const Json updated = ToolResult(requests[2].BodyJson(), "t2");
    EXPECT_FALSE(updated.value("is_error", false)) << updated.dump();
    EXPECT_TRUE(StartsWith(updated["content"].get<std::string>(), "{")) << updated.dump();
    testing::ExpectAcceptableHistory(model.Client.Messages());

    // The first log line names the tool and starts with its input as compact JSON.
    EXPECT_EQ(host.Log[0].rfind("Werkzeug search_objects {\"class_name\":\"Kurs\"", 0), 0u) << host.Log[0];
}

}  // namespace
}  // namespace quarvel
