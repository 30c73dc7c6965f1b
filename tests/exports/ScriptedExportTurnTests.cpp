/*
 * Drives one whole chat turn through a scripted model endpoint and checks every export file that
 * the turn produces. The rig's tool layer supplies the client's system prompt, its tool list and
 * its tool-call handler. Three canned answers are queued in order, and a single SendUserMessage
 * consumes all of them. The recorded requests carry the tool results, which are parsed back to
 * JSON. Those results are then compared with the files the rig created and with what unzip,
 * xmllint and ReadExport find in those files.
 */
#include <gtest/gtest.h>

#include "tests/documents/DocumentTestKit.h"
#include "tests/exports/ExportRig.h"

namespace quarvel {
namespace {

using testing::Answer;
using testing::ReadExport;
using testing::SeenTables;
using testing::TClientRig;
using testing::TextAnswer;
using testing::ToolUse;

// A tool call's answer read back as JSON from the request that carries it.
Json ToolResultContent(const Json& body, const std::string& id) {
    // ToolResult looks for the tool_result block with this id in the request body. A missing block
    // or an is_error flag fails the test, but the helper still returns, so the later field checks
    // report on whatever came back.
    const Json block = testing::ToolResult(body, id);
    EXPECT_TRUE(block.is_object()) << "no tool_result for " << id;
    EXPECT_FALSE(block.value("is_error", false)) << block.dump();
    // With exceptions turned off, content that is not JSON parses to a discarded value instead of
    // throwing, so a bad result shows up as failed field comparisons rather than a crash.
    return Json::parse(block.value("content", ""), nullptr, false);
}

// One user turn as the window runs it: the real model client against the
// scripted endpoint asks for a query export as a workbook with a pivot table
// and chart, then as every other format; every call goes through the tool layer
// and the bridge to the fake worker, and every file opens in its own reader.
TEST(ScriptedExportTurn, QueryExportedAsWorkbookWithPivotAndAsEveryOtherFormat) {
    testing::TExportRig host;
    TClientRig model;
    model.Client.SetSystemPrompt(host.Host.Tools.SystemPrompt());
    model.Client.SetTools(host.Host.Tools.ToolDefinitions());
    // Every tool_use the client receives goes to the host's tool executor, which sets isError and
    // returns the text that is sent back to the endpoint as the tool result.
    model.Client.OnToolCall = [&](TClaudeClient*, const std::string& name, const Json* input, bool& isError) {
        return host.Host.Tools.Execute(name, input, isError);
    };

    const Json query{{"class_name", "Kurs"}, {"properties", {"Status", "Preis"}}, {"order_by", "Kuerzel"}};
    model.Endpoint.QueueJson(Answer(
        Json::array({Json{{"type", "text"}, {"text", "Ich exportiere die Kurse."}},
                     ToolUse("x1", "export_excel",
                             {{"title", "Kurse nach Status"},
                              {"query", query},
                              {"pivot", {{"rows", {"Status"}}, {"values", {"Preis"}}, {"function", "sum"},
                                         {"chart", true}}}})}),
        "tool_use"));
    // The second scripted answer asks for four exports in one message, so all four results travel
    // together in the third request.
    model.Endpoint.QueueJson(Answer(
        Json::array({ToolUse("h1", "export_html", {{"title", "Kurse"}, {"query", query}}),
                     ToolUse("j1", "export_json", {{"title", "Kurse"}, {"query", query}}),
                     ToolUse("m1", "export_xml", {{"title", "Kurse"}, {"query", query}}),
                     ToolUse("w1", "export_word",
                             {{"title", "Kurse"},
                              {"content", Json::array({Json{{"type", "table"}, {"text", "Alle Kurse"},
                                                            {"query", query}}})}})}),
        "tool_use"));
    // A plain text answer ends the tool loop. Its text is joined to the first answer's text with
    // CRLF, as checked below.
    model.Endpoint.QueueJson(TextAnswer("Die Dateien liegen im Ordner Quarvel3."));

    const std::string answer = model.Client.SendUserMessage("Exportiere alle Kurse mit Status und Preis.");
    EXPECT_EQ(answer, "Ich exportiere die Kurse.\r\nDie Dateien liegen im Ordner Quarvel3.");

    const auto requests = model.Endpoint.Requests();
    // The three requests are the user message, the request carrying x1's result, and the request
    // carrying the other four results.
    ASSERT_EQ(requests.size(), 3u);
    const Json excel = ToolResultContent(requests[1].BodyJson(), "x1");
    EXPECT_EQ(excel["pivot"]["status"], "created") << excel.dump();
    const Json last = requests[2].BodyJson();
    const Json html = ToolResultContent(last, "h1"), json = ToolResultContent(last, "j1"),
               xml = ToolResultContent(last, "m1"), word = ToolResultContent(last, "w1");
    testing::ExpectAcceptableHistory(model.Client.Messages());

    const auto folder = host.Folder();
    EXPECT_EQ(excel["file"], (folder / "Kurse nach Status.xlsx").string());
    EXPECT_EQ(html["file"], (folder / "Kurse.html").string());
    EXPECT_EQ(json["file"], (folder / "Kurse.json").string());
    EXPECT_EQ(xml["file"], (folder / "Kurse.xml").string());
    EXPECT_EQ(word["file"], (folder / "Kurse.docx").string());
    // There is one created entry per export, and each has Open set because no input passed open
    // false.
    ASSERT_EQ(host.Created.size(), 5u);
    for (const auto& created : host.Created) EXPECT_TRUE(created.Open) << created.File;

    // The workbook: the data sheet, then the pivot sheet with its chart and pivot table.
    const std::string workbookPath = excel["file"];
    // unzip -tq tests the archive without extracting it; exit code 0 means every entry checked
    // out.
    EXPECT_EQ(testkit::RunProgram({"unzip", "-tq", workbookPath}).ExitCode, 0);
    const Json workbook = ReadExport(workbookPath);
    ASSERT_EQ(workbook["sheets"].size(), 2u) << workbook.dump();
    EXPECT_EQ(workbook["sheets"][0]["name"], "Kurse nach Status");
    // The data sheet has seven rows, while the other formats show six courses; in the Word table
    // the first course sits at index 1, so one row precedes the courses there as well.
    EXPECT_EQ(workbook["sheets"][0]["rows"].size(), 7u);
    EXPECT_EQ(workbook["sheets"][1]["name"], "Pivot");
    EXPECT_EQ(workbook["sheets"][1]["charts"], 1);
    EXPECT_EQ(workbook["sheets"][1]["pivots"].size(), 1u);

    // The other formats show the same six courses.
    for (const std::string file : {html["file"], json["file"], xml["file"]}) {
        const auto tables = SeenTables(ReadExport(file));
        ASSERT_EQ(tables.size(), 1u) << file;
        EXPECT_EQ(tables[0].Columns, (std::vector<std::string>{"Bezeichnung", "Status", "Preis"})) << file;
        ASSERT_EQ(tables[0].Rows.size(), 6u) << file;
        EXPECT_EQ(tables[0].Rows[0], (std::vector<std::string>{"Deutsch B1 Intensiv", "geplant", "890"})) << file;
    }
    // With --noout, xmllint prints only problems, so empty output means the file parsed without
    // complaint.
    EXPECT_EQ(testkit::RunProgram({"xmllint", "--noout", xml["file"].get<std::string>()}).Output, "");
    EXPECT_EQ(testkit::RunProgram({"xmllint", "--html", "--noout", html["file"].get<std::string>()}).Output, "");

    const std::string documentPath = word["file"];
    EXPECT_EQ(testkit::RunProgram({"unzip", "-tq", documentPath}).ExitCode, 0);
    const Json document = ReadExport(documentPath);
    ASSERT_EQ(document["tables"].size(), 1u);
    EXPECT_EQ(document["tables"][0].size(), 7u);
    EXPECT_EQ(document["tables"][0][1], Json::parse(R"(["Deutsch B1 Intensiv", "geplant", "890"])"));
}

}  // namespace
}  // namespace quarvel
