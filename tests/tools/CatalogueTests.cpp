/*
 * Tests the tool catalogue that TAssistantTools offers: its count and golden file with a knowledge
 * folder, and that a missing or readme-only folder drops only the knowledge tool. It also checks
 * that offered names and the dispatch table agree in both directions, the shape and required lists
 * of each input schema, the export tools' properties, and that each ToolDefinitions call returns
 * its own copy. Tool looks up one definition by name for the per-tool checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "host/AssistantTools.h"
#include "tests/fakes/TempFolder.h"
#include "tests/tools/ToolsTestSupport.h"

namespace quarvel {
namespace {

using testing::ExpectGolden;
using testing::ToolsData;

// Linear search by name; a miss records a non-fatal failure and returns an empty object.
Json Tool(const Json& tools, const std::string& name) {
    for (const auto& t : tools)
        if (t["name"] == name) return t;
    ADD_FAILURE() << "no tool " << name;
    return Json::object();
}

TEST(ToolCatalogue, WithKnowledgeMatchesTheGoldenFileAndWithoutItDropsOnlyTheKnowledgeTool) {
    TAssistantTools with(nullptr, ToolsData("Wissen"));
    const Json tools = with.ToolDefinitions();
    // With knowledge data there are 36 tools, with fachwissen first.
    ASSERT_EQ(tools.size(), 36u);
    EXPECT_EQ(tools[0]["name"], "fachwissen");
    // The trailing newline lets the golden file end with one.
    ExpectGolden(tools.dump(2) + "\n", "catalogue.json");

    fakes::TTempFolder empty;
    // The path lies inside a fresh empty folder and does not exist.
    TAssistantTools without(nullptr, empty.Path() / "fehlt");
    Json expected = tools;
    // Dropping the first entry and comparing dumps checks both content and order of the other 35
    // tools.
    expected.erase(expected.begin());
    const Json actual = without.ToolDefinitions();
    ASSERT_EQ(actual.size(), 35u);
    EXPECT_EQ(actual[0]["name"], "list_classes");
    EXPECT_EQ(actual.dump(2), expected.dump(2));
}

// Each tool is written in the catalogue, in the dispatch table and as a
// handler: every offered name runs through Execute, and Execute knows no name
// the catalogue never offers.
TEST(ToolCatalogue, CatalogueAndDispatchAgreeBothWays) {
    fakes::TTempFolder exports;
    TAssistantTools tools(nullptr, ToolsData("Wissen"));
    // An export folder is set so the export tools run against a temporary directory.
    tools.SetExportFolder(exports.Path());
    std::vector<std::string> offered;
    for (const auto& t : tools.ToolDefinitions()) offered.push_back(t["name"]);
    std::vector<std::string> dispatched = TAssistantTools::DispatchedToolNames();
    // Both lists are sorted because only membership matters; equal sorted vectors also rule out a
    // name appearing a different number of times.
    std::sort(offered.begin(), offered.end());
    std::sort(dispatched.begin(), dispatched.end());
    EXPECT_EQ(offered, dispatched);
    for (const auto& name : offered) {
        bool isError = false;
        // With null arguments a tool may fail, but it must not answer with the unknown-tool
        // message.
        const std::string result = tools.Execute(name, nullptr, isError);
        EXPECT_NE(result, "Unbekanntes Werkzeug \"" + name + "\".");
    }
}

TEST(ToolCatalogue, FolderWithOnlyAReadmeOffersNoKnowledgeTool) {
    fakes::TTempFolder folder;
    // A folder holding only ReadMe.MD counts as having no knowledge, so list_classes comes first.
    std::ofstream(folder.Path() / "ReadMe.MD") << "## Abschnitt\nText\n";
    TAssistantTools tools(nullptr, folder.Path());
    EXPECT_EQ(tools.ToolDefinitions()[0]["name"], "list_classes");
}

TEST(ToolCatalogue, NamesAreUniqueAndEverySchemaIsAnObjectWithRequiredArray) {
    TAssistantTools tools(nullptr, ToolsData("Wissen"));
    std::set<std::string> names;
    for (const auto& t : tools.ToolDefinitions()) {
        EXPECT_TRUE(names.insert(t["name"].get<std::string>()).second) << t["name"];
        // Each definition has exactly three keys with name first, so key order is checked too.
        ASSERT_EQ(t.size(), 3u);
        EXPECT_EQ(t.begin().key(), "name");
        const Json& schema = t["input_schema"];
        EXPECT_EQ(schema["type"], "object");
        EXPECT_TRUE(schema["properties"].is_object());
        EXPECT_TRUE(schema["required"].is_array());
    }
}

TEST(ToolCatalogue, RequiredListsAndEmptySchemas) {
    TAssistantTools tools(nullptr, ToolsData("Wissen"));
    const Json all = tools.ToolDefinitions();
    EXPECT_EQ(Tool(all, "list_classes")["input_schema"], Json::parse(R"({"type":"object","properties":{},"required":[]})"));
    for (const char* name : {"list_rechenfaelle", "list_buchungsfaelle", "fachwissen", "export_excel"})
        EXPECT_EQ(Tool(all, name)["input_schema"]["required"], Json::array()) << name;
    EXPECT_EQ(Tool(all, "set_association_items")["input_schema"]["required"],
              Json::parse(R"(["class_name","oid","association","oids"])"));
    EXPECT_EQ(Tool(all, "export_word")["input_schema"]["required"], Json::parse(R"(["title"])"));
}

TEST(ToolCatalogue, OnlyExcelHasPivotAndEachFileNameNamesItsExtension) {
    TAssistantTools tools(nullptr, ToolsData("Wissen"));
    const Json all = tools.ToolDefinitions();
    const std::pair<const char*, const char*> cases[] = {
        {"export_excel", ".xlsx"}, {"export_html", ".html"}, {"export_json", ".json"},
        {"export_xml", ".xml"},    {"export_word", ".docx"}};
    for (const auto& [name, ext] : cases) {
        const Json props = Tool(all, name)["input_schema"]["properties"];
        EXPECT_EQ(props.contains("pivot"), std::string(name) == "export_excel") << name;
        // Each file_name description must mention its tool's extension, e.g. ".docx" for
        // export_word.
        EXPECT_NE(props["file_name"]["description"].get<std::string>().find(ext), std::string::npos) << name;
    }
    // Excel without pivot must have the same property names in the same order as HTML.
    Json withoutPivot = Tool(all, "export_excel")["input_schema"]["properties"];
    withoutPivot.erase("pivot");
    Json html = Tool(all, "export_html")["input_schema"]["properties"];
    std::vector<std::string> a, b;
    for (auto it = withoutPivot.begin(); it != withoutPivot.end(); ++it) a.push_back(it.key());
    for (auto it = html.begin(); it != html.end(); ++it) b.push_back(it.key());
    EXPECT_EQ(a, b);
}

TEST(ToolCatalogue, TwoCallsGiveIndependentEqualArrays) {
    TAssistantTools tools(nullptr, ToolsData("Wissen"));
    Json first = tools.ToolDefinitions();
    const Json second = tools.ToolDefinitions();
    EXPECT_EQ(first, second);
    // Changing the returned array must not affect later calls, which still start with fachwissen.
    first[0]["name"] = "geaendert";
    EXPECT_EQ(tools.ToolDefinitions()[0]["name"], "fachwissen");
}

}  // namespace
}  // namespace quarvel
