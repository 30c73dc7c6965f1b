// The memory tool inside a real model turn: the scripted model endpoint asks for
// memory commands, the client routes them to the tool, the results go back.
#include <gtest/gtest.h>

#include "common/Text.h"
#include "conversation/ClaudeMemoryTool.h"
#include "tests/conversation/ClaudeTestSupport.h"
#include "tests/fakes/TempFolder.h"
#include "tests/memory/StoreFactories.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

// Runs once per store kind from AllStoreKinds, so the same model turn is checked against every
// store.
class MemoryTurn : public ::testing::TestWithParam<TStoreKind> {};

// The tool results of the request that followed a tool_use answer.
std::vector<Json> ToolResults(const fakes::TRecordedRequest& request) {
    std::vector<Json> out;
    // Only the last message is read: the one carrying the results for the previous tool_use
    // answer.
    const Json messages = request.BodyJson()["messages"];
    for (const Json& block : messages.back()["content"])
        if (block.value("type", "") == "tool_result") out.push_back(block);
    return out;
}

TEST_P(MemoryTurn, ModelKeepsANoteThroughTheTool) {
    fakes::TTempFolder tmp;
    // The store built in the temporary folder is moved into the tool, so the instance no longer
    // holds it.
    TStoreInstance instance = GetParam().Make(tmp.Path());
    TClaudeMemoryTool tool;
    tool.SetStore(std::move(instance.Store));
    TClientRig rig;
    // The definition form follows the rig's provider; the first request shows the built-in form.
    rig.Client.SetTools(Json::array({TClaudeMemoryTool::ToolDefinition(
        TClaudeClient::ProviderSupportsBuiltinMemory(rig.Client.Provider()))}));
    rig.Client.OnToolCall = [&](TClaudeClient*, const std::string& name, const Json* input, bool& isError) {
        // The name is matched ignoring ASCII case, so the block named "Memory" (m3) also reaches
        // the tool.
        if (!SameTextAscii(name, "memory")) {
            isError = true;
            return std::string("unbekannt");
        }
        // input may be null: the m5 block has no input field and comes back as "missing input".
        return tool.Execute(input, isError);
    };
    rig.Endpoint.QueueJson(Answer(Json::array({ToolUse("m1", "memory", {{"command", "view"}, {"path", "/memories"}})}),
                                  "tool_use"));
    // Both blocks in one answer run in order, so the replace sees the note the create just wrote.
    rig.Endpoint.QueueJson(Answer(
        Json::array({ToolUse("m2", "memory",
                             {{"command", "create"}, {"path", "/memories/kunden/acme.md"},
                              {"file_text", "Ansprechpartner: Frau Schulz\nBevorzugt: Excel-Kurse\n"}}),
                     ToolUse("m3", "Memory",
                             {{"command", "str_replace"}, {"path", "/memories/kunden/acme.md"},
                              {"old_str", "Excel"}, {"new_str", "Word"}})}),
        "tool_use"));
    rig.Endpoint.QueueJson(Answer(Json::array({ToolUse("m4", "memory", {{"command", "view"},
                                                                         {"path", "/memories/kunden/acme.md"}}),
                                               Json{{"type", "tool_use"}, {"id", "m5"}, {"name", "memory"}}}),
                                  "tool_use"));
    rig.Endpoint.QueueJson(TextAnswer("Notiert."));

    // Four scripted answers mean four requests: the first, plus one after each tool_use answer.
    EXPECT_EQ(rig.Client.SendUserMessage("Merke dir: Acme mag Excel."), "Notiert.");
    const auto requests = rig.Endpoint.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].BodyJson()["tools"][0],
              (Json{{"type", "memory_20250818"}, {"name", "memory"}}));
    // The store starts empty, so the view lists only the root at 4.0K.
    EXPECT_EQ(ToolResults(requests[1]),
              (std::vector<Json>{{{"type", "tool_result"},
                                  {"tool_use_id", "m1"},
                                  {"content",
                                   "Here're the files and directories up to 2 levels deep in /memories, excluding "
                                   "hidden items and node_modules:\n4.0K\t/memories"}}}));
    const std::vector<Json> edits = ToolResults(requests[2]);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0]["content"], "File created successfully at: /memories/kunden/acme.md");
    // file_text's final line break is dropped, so the snippet has two lines.
    EXPECT_EQ(edits[1]["content"],
              "The memory file has been edited.\nHere's a snippet of /memories/kunden/acme.md with line numbers:\n"
              "     1\tAnsprechpartner: Frau Schulz\n     2\tBevorzugt: Word-Kurse");
    const std::vector<Json> views = ToolResults(requests[3]);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0]["content"],
              "Here's the content of /memories/kunden/acme.md with line numbers:\n"
              "     1\tAnsprechpartner: Frau Schulz\n     2\tBevorzugt: Word-Kurse");
    // A successful result carries no is_error key, while the failing m5 result sets it to true.
    EXPECT_FALSE(views[0].contains("is_error"));
    EXPECT_EQ(views[1]["content"], "Error: missing input");
    EXPECT_EQ(views[1]["is_error"], true);
    EXPECT_EQ(tool.Store()->ReadFile("/memories/kunden/acme.md"),
              "Ansprechpartner: Frau Schulz\nBevorzugt: Word-Kurse");
    ExpectAcceptableHistory(rig.Client.Messages());
}

TEST(MemoryTurnDefinition, SecondProviderGetsTheCustomTool) {
    // For the second provider, the definition keeps the name "memory" and carries input_schema
    // exactly when the built-in form is not supported.
    const bool builtin = TClaudeClient::ProviderSupportsBuiltinMemory(TClaudeProvider::cpDeutschlandGPT);
    EXPECT_EQ(TClaudeMemoryTool::ToolDefinition(builtin).value("name", ""), "memory");
    EXPECT_EQ(TClaudeMemoryTool::ToolDefinition(builtin).contains("input_schema"), !builtin);
}

// The store kind's Name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(AllStores, MemoryTurn, ::testing::ValuesIn(AllStoreKinds()),
                         [](const ::testing::TestParamInfo<TStoreKind>& info) { return info.param.Name; });

}  // namespace
