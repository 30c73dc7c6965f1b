/*
 * Turns the builder's queued blocks into a minimal WordprocessingML package. The Add methods only
 * append TWordBlock records to FBlocks, and nothing is rendered until SaveToFile. SaveToFile
 * writes the content-types and package-relationship parts, then streams word/document.xml. There
 * WriteDocument emits the blocks in insertion order and hands tables to WriteTable. All markup is
 * concatenated into the entry stream's buffer, and Spill is called between blocks and between
 * table rows.
 */
#include "documents/exports/WordDocumentBuilder.h"

#include <algorithm>
#include <fmt/format.h>

#include "documents/OoxmlNames.h"
#include "documents/TextOutput.h"
#include "documents/ZipWriter.h"

namespace quarvel {

namespace {

// Opening of every table: full width (5000 fiftieths of a percent), grey outer and lighter inner
// borders, 80-twip cell margins, and an open w:tblGrid that WriteTable fills before closing it.
constexpr std::string_view kTableStart =
    "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblBorders>"
    "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>"
    "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>"
    "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>"
    "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>"
    "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"C0C0C0\"/>"
    "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"C0C0C0\"/>"
    "</w:tblBorders><w:tblCellMar><w:left w:w=\"80\" w:type=\"dxa\"/><w:right w:w=\"80\" w:type=\"dxa\"/>"
    "</w:tblCellMar></w:tblPr><w:tblGrid>";

// Section properties must be the last child of w:body, so this is appended after every block; it
// also closes w:body and w:document.
constexpr std::string_view kSectionEnd =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1417\" w:right=\"1134\" w:bottom=\"1134\" "
    "w:left=\"1417\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";

// Run properties are written only for bold or a positive size, so size 0 inherits. Each '\n'
// becomes a w:br between separate w:t elements, and a '\r' just before a '\n' is dropped: "a\r\nb"
// gives w:t a, w:br, w:t b. A trailing '\n' yields an empty last w:t, and empty text yields a run
// with no w:t.
void AppendRun(std::string& out, std::string_view text, bool bold, int size) {
    out += "<w:r>";
    if (bold || size > 0) {
        out += "<w:rPr>";
        if (bold) out += "<w:b/>";
        if (size > 0) out += fmt::format("<w:sz w:val=\"{}\"/>", size);
        out += "</w:rPr>";
    }
    if (!text.empty()) {
        bool first = true;
        std::size_t start = 0;
        for (;;) {
            std::size_t lf = text.find('\n', start);
            std::string_view piece = text.substr(start, lf == std::string_view::npos ? text.npos : lf - start);
            if (lf != std::string_view::npos && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
            if (!first) out += "<w:br/>";
            first = false;
            out += "<w:t xml:space=\"preserve\">";
            AppendXmlEscaped(out, piece);
            out += "</w:t>";
            if (lf == std::string_view::npos) break;
            start = lf + 1;
        }
    }
    out += "</w:r>";
}

// Properties are raw pPr child markup inserted unescaped; only the run text goes through XML
// escaping.
void AppendParagraph(std::string& out, std::string_view properties, std::string_view text, bool bold, int size) {
    out += "<w:p>";
    if (!properties.empty()) {
        out += "<w:pPr>";
        out += properties;
        out += "</w:pPr>";
    }
    AppendRun(out, text, bold, size);
    out += "</w:p>";
}

// Writes an optional bold caption kept with the table, a header row from the column captions, then
// the data rows. Each data row gets exactly gridColumns cells: missing cells become empty text and
// cells past the last column are not written. A table with rows but no columns still gets a
// one-column grid.
void WriteTable(TZipEntryStream& stream, const TWordBlock& block) {
    std::string& out = stream.Buffer();
    const TExportTable& table = *block.Table;
    const int columns = table.ColumnCount();
    const int gridColumns = std::max(columns, 1);
    if (!block.Text.empty())
        AppendParagraph(out, "<w:spacing w:before=\"200\" w:after=\"80\"/><w:keepNext/>", block.Text, true, 0);
    // A table without columns and rows would be an empty w:tbl, which word processors reject.
    if (columns == 0 && table.RowCount() == 0) return;
    out += kTableStart;
    // The 9000-twip total is split with integer division, e.g. 4 columns give 2250 each and 7 give
    // 1285.
    for (int i = 0; i < gridColumns; ++i) out += fmt::format("<w:gridCol w:w=\"{}\"/>", 9000 / gridColumns);
    out += "</w:tblGrid>";
    if (columns > 0) {
        // tblHeader makes the caption row repeat at the top of each page the table spans.
        out += "<w:tr><w:trPr><w:tblHeader/></w:trPr>";
        for (const auto& caption : table.Columns()) {
            out += "<w:tc><w:tcPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"D9D9D9\"/></w:tcPr>";
            AppendParagraph(out, "<w:spacing w:after=\"0\"/>", caption, true, 0);
            out += "</w:tc>";
        }
        out += "</w:tr>";
    }
    static const std::string kNone;
    for (const auto& row : table.Rows()) {
        out += "<w:tr>";
        for (int i = 0; i < gridColumns; ++i) {
            out += "<w:tc>";
            const auto index = static_cast<std::size_t>(i);
            AppendParagraph(out, "<w:spacing w:after=\"0\"/>", index < row.size() ? row[index].AsText() : kNone,
                            false, 0);
            out += "</w:tc>";
        }
        out += "</w:tr>";
        stream.Spill();
    }
    out += "</w:tbl>";
    AppendParagraph(out, "<w:spacing w:after=\"120\"/>", {}, false, 0);
}

// Spill runs after each block, and Finish only after the section end has been appended.
void WriteDocument(TZipEntryStream& stream, const std::vector<TWordBlock>& blocks) {
    std::string& out = stream.Buffer();
    out += ooxml::kXmlDeclaration;
    out += fmt::format("<w:document xmlns:w=\"{}\"><w:body>", ooxml::kWordNs);
    for (const auto& block : blocks) {
        switch (block.Kind) {
            case TWordBlockKind::wbHeading:
                // w:sz counts half-points, so levels 1, 2 and 3 (clamped by AddHeading) give 16,
                // 14 and 12 pt.
                AppendParagraph(out, "<w:spacing w:before=\"240\" w:after=\"120\"/><w:keepNext/>", block.Text, true,
                                block.Level == 1 ? 32 : block.Level == 2 ? 28 : 24);
                break;
            case TWordBlockKind::wbParagraph:
                AppendParagraph(out, "<w:spacing w:after=\"120\"/>", block.Text, false, 0);
                break;
            case TWordBlockKind::wbBullets:
                // Each item is its own paragraph with a literal prefix and a 360-twip hanging
                // indent; no numbering part is used.
                for (const auto& item : block.Items)
                    AppendParagraph(out, "<w:ind w:left=\"360\" w:hanging=\"360\"/><w:spacing w:after=\"60\"/>",
                                    "\xE2\x80\xA2 " + item, false, 0);
                break;
            case TWordBlockKind::wbTable:
                WriteTable(stream, block);
                break;
        }
        stream.Spill();
    }
    out += kSectionEnd;
    stream.Finish();
}

}  // namespace

// The level is clamped to 1..3, so 0 becomes 1 and 7 becomes 3; it only selects the font size.
void TWordDocumentBuilder::AddHeading(std::string text, int level) {
    TWordBlock block;
    block.Kind = TWordBlockKind::wbHeading;
    block.Level = std::clamp(level, 1, 3);
    block.Text = std::move(text);
    FBlocks.push_back(std::move(block));
}

void TWordDocumentBuilder::AddParagraph(std::string text) {
    TWordBlock block;
    block.Kind = TWordBlockKind::wbParagraph;
    block.Text = std::move(text);
    FBlocks.push_back(std::move(block));
}

void TWordDocumentBuilder::AddBullets(std::vector<std::string> items) {
    TWordBlock block;
    block.Kind = TWordBlockKind::wbBullets;
    block.Items = std::move(items);
    FBlocks.push_back(std::move(block));
}

// The caption is copied into the table before it is moved into Text. The returned reference
// survives later Add calls that grow FBlocks, because the table lives on the heap and only its
// unique_ptr moves.
TExportTable& TWordDocumentBuilder::AddTable(std::string caption) {
    TWordBlock block;
    block.Kind = TWordBlockKind::wbTable;
    block.Table = std::make_unique<TExportTable>(caption);
    block.Text = std::move(caption);
    FBlocks.push_back(std::move(block));
    return *FBlocks.back().Table;
}

// Parts are added in this order: content types, package relationships, then the body through an
// entry stream whose scope ends before zip.Close(). FLevel stays -1 unless SetCompressionLevel was
// called.
void TWordDocumentBuilder::SaveToFile(const std::filesystem::path& fileName) {
    TOutputFile file(fileName);
    TZipWriter zip(file.TempPath(), FLevel);
    std::string types(ooxml::kXmlDeclaration);
    types += fmt::format(
        "<Types xmlns=\"{}\"><Default Extension=\"rels\" ContentType=\"{}\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" ContentType=\"{}\"/></Types>",
        ooxml::kContentTypesNs, ooxml::kCtRels, ooxml::kCtWordDocument);
    zip.AddEntry("[Content_Types].xml", types);
    std::string rels(ooxml::kXmlDeclaration);
    rels += fmt::format("<Relationships xmlns=\"{}\"><Relationship Id=\"rId1\" Type=\"{}\" "
                        "Target=\"word/document.xml\"/></Relationships>",
                        ooxml::kPackageRelsNs, ooxml::kRelOfficeDocument);
    zip.AddEntry("_rels/.rels", rels);
    {
        TZipEntryStream stream(zip, "word/document.xml");
        WriteDocument(stream, FBlocks);
    }
    zip.Close();
    file.Commit();
}

}  // namespace quarvel
