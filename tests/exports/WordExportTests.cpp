/*
 * Checks how export_word turns content blocks into a .docx, which ReadExport reads back as
 * paragraph texts and tables. The first test covers how blocks are classified, a table filled from
 * a query, and a table given literally. The second test covers a title-only document, the open
 * flag, and inputs that are rejected before any file is written.
 */
#include <gtest/gtest.h>

#include "tests/exports/ExportRig.h"

namespace quarvel {
namespace {

using testing::ReadExport;
using testing::TExportRig;

// Collects each paragraph's text in document order, empty paragraphs included, so the spacing
// after tables shows up in comparisons.
std::vector<std::string> ParagraphTexts(const Json& seen) {
    std::vector<std::string> out;
    for (const Json& p : seen["paragraphs"]) out.push_back(p["text"]);
    return out;
}

TEST(WordExport, BlocksBecomeHeadingsParagraphsListsAndTables) {
    TExportRig rig;
    const Json content = Json::parse(R"([
        42,
        {"type": "Heading", "text": "Kurse", "level": 5},
        {"type": "bullets", "items": ["a", 1, true]},
        {"text": "Absatz"},
        {"type": "unbekannt", "text": "auch ein Absatz"},
        {"type": "table", "text": "Kurstabelle",
         "query": {"class_name": "Kurs", "properties": [" Titel "], "max_results": 2, "order_by": "Kuerzel"}},
        {"type": "TABLE", "caption": "Eigene", "text": "nicht die Beschriftung", "columns": ["A", "B"], "rows": [[1, "x"]]}
    ])");
    // The folder part of file_name is dropped: the file lands in the rig's folder as Bericht.docx,
    // and the tables count includes both tables.
    const Json result =
        rig.Export("export_word", {{"title", "Bericht"}, {"file_name", "Ablage/Bericht.docx"}, {"content", content}});
    const auto file = rig.Folder() / "Bericht.docx";
    EXPECT_EQ(result, (Json{{"file", file.string()}, {"format", "docx"}, {"tables", 2}}));
    // Property names are trimmed before the search, so " Titel " is selected as "Titel".
    EXPECT_EQ(testing::LastSearchBody(rig.Host.Worker)["select"], Json::parse(R"(["Titel"])"));

    const Json seen = ReadExport(file);
    // The expected paragraphs encode these rules. The title comes first. A bare 42 becomes a
    // paragraph. Block types match without regard to case. Bullet items of any JSON type get a
    // bullet. An unknown or missing type falls back to a paragraph. Each table is preceded by its
    // caption, with caption winning over text, and followed by an empty paragraph.
    EXPECT_EQ(ParagraphTexts(seen),
              (std::vector<std::string>{"Bericht", "42", "Kurse", "• a", "• 1", "• true", "Absatz", "auch ein Absatz",
                                        "Kurstabelle", "", "Eigene", ""}));
    // The query table gains a leading Bezeichnung column, and max_results 2 limits it to two
    // courses. Literal cells are written as text, so 1 becomes "1".
    EXPECT_EQ(seen["tables"], Json::parse(R"([
        [["Bezeichnung", "Titel"], ["Deutsch B1 Intensiv", "Deutsch B1 Intensiv"],
         ["Erste Hilfe am Arbeitsplatz", "Erste Hilfe am Arbeitsplatz"]],
        [["A", "B"], ["1", "x"]]
    ])"));
    EXPECT_EQ(rig.LogLinesStartingWith("Word-Datei erstellt: "),
              std::vector<std::string>{"Word-Datei erstellt: " + file.string()});
    ASSERT_EQ(rig.Created.size(), 1u);
    EXPECT_TRUE(rig.Created[0].Open);
}

TEST(WordExport, TitleAloneOrNothing) {
    TExportRig rig;
    const Json result = rig.Export("export_word", {{"title", "Nur Titel"}, {"open", false}});
    EXPECT_EQ(result["tables"], 0);
    const Json seen = ReadExport(result["file"].get<std::string>());
    EXPECT_EQ(ParagraphTexts(seen), std::vector<std::string>{"Nur Titel"});
    EXPECT_EQ(seen["tables"], Json::array());
    ASSERT_EQ(rig.Created.size(), 1u);
    EXPECT_FALSE(rig.Created[0].Open);

    TExportRig empty;
    // An empty object, an empty title with empty content, and content that is not an array each
    // count as giving neither title nor content.
    for (const Json& input : {Json::object(), Json{{"title", ""}, {"content", Json::array()}}, Json{{"content", "Text"}}})
        EXPECT_EQ(empty.Fail("export_word", input), "Fehler: export_word: weder title noch content angegeben.");
    EXPECT_EQ(empty.Fail("export_word", {{"title", "T"},
                                         {"content", Json::array({Json{{"type", "table"}, {"query", Json::object()}}})}}),
              "Fehler: query.class_name fehlt.");
    // Rejected calls write no file and record no created entry.
    EXPECT_TRUE(empty.FilesInFolder().empty());
    EXPECT_TRUE(empty.Created.empty());
}

}  // namespace
}  // namespace quarvel
