#pragma once
// Word documents and workbooks of markup floods that once cost seconds and
// hundreds of megabytes, and an ordinary Word document larger than any part may
// be when read whole. Shared by the tests (small sizes) and the attachment
// benchmark (the sizes the faults were measured at).
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "HostileWorkbooks.h"
#include "documents/ZipWriter.h"

namespace quarvel::testkit {

inline const std::string kDocumentHead =
    R"(<?xml version="1.0"?><w:document xmlns:w="w" xmlns:mc="mc"><w:body>)";

// A document whose one run holds `count` copies of `piece`, then `tail`; or,
// with a `start` of its own, that start and the copies.
inline void WriteDocumentFlood(const std::filesystem::path& path, const std::string& piece, std::size_t count,
                               const std::string& tail = "", const std::string& start = "<w:p><w:r><w:t>") {
    TZipWriter zip(path, 9);
    WriteRepeated(zip, "word/document.xml", kDocumentHead + start, piece, count, tail);
    zip.Close();
}

// word/document.xml of the head, `count` pieces piece(i) and the tail, written
// in blocks of about a megabyte, however long it is.
template <typename FPiece>
void WriteDocumentPieces(TZipWriter& zip, std::string head, std::size_t count, FPiece&& piece,
                         const std::string& tail) {
    zip.BeginEntry("word/document.xml");
    std::string block = std::move(head);
    for (std::size_t i = 0; i < count; ++i) {
        block += piece(i);
        if (block.size() >= (1u << 20)) {
            zip.Write(block);
            block.clear();
        }
    }
    zip.Write(block + tail);
    zip.EndEntry();
}

// An ordinary document of `paragraphs` paragraphs "Absatz n ...", each about
// 170 bytes of markup.
inline void WriteManyParagraphs(const std::filesystem::path& path, std::size_t paragraphs) {
    TZipWriter zip(path, 1);
    WriteDocumentPieces(zip, kDocumentHead, paragraphs, [](std::size_t i) {
        return fmt::format(R"(<w:p><w:pPr><w:pStyle w:val="Standard"/></w:pPr><w:r><w:rPr><w:lang w:val="de-DE"/>)"
                           R"(</w:rPr><w:t xml:space="preserve">Absatz {} mit etwas Text</w:t></w:r></w:p>)",
                           i + 1);
    }, "<w:sectPr/></w:body></w:document>");
    zip.Close();
}

// The id of style k in WriteStyleChains: long and alike in their first bytes,
// so each comparison of two ids reads most of them.
inline std::string ChainStyleId(std::size_t k) {
    return std::string(200, 'S') + std::to_string(k);
}

// The styles part of WriteStyleChains: `styles` styles of that type, each based
// on the one before (a chain as long as the list; with `chained` false each on
// none), none of them saying hidden or not.
inline std::string StyleChainPart(std::size_t styles, bool chained, const char* type) {
    std::string part = R"(<?xml version="1.0"?><w:styles xmlns:w="w">)";
    for (std::size_t k = 0; k < styles; ++k) {
        part += fmt::format(R"(<w:style w:type="{}" w:styleId="{}"><w:name w:val="n"/>)", type, ChainStyleId(k));
        if (k > 0) part += R"(<w:basedOn w:val=")" + ChainStyleId(chained ? k - 1 : styles) + R"("/>)";
        part += "<w:rPr><w:b/></w:rPr></w:style>";
    }
    return part + "</w:styles>";
}

// A document whose styles part holds `styles` character styles (StyleChainPart)
// and whose body holds `runs` runs of one letter, each of a style near the
// chain's end.
inline void WriteStyleChains(const std::filesystem::path& path, std::size_t styles, std::size_t runs,
                             bool chained = true) {
    TZipWriter zip(path, 9);
    zip.AddEntry("word/styles.xml", StyleChainPart(styles, chained, "character"));
    WriteDocumentPieces(zip, kDocumentHead + "<w:p>", runs, [&](std::size_t i) {
        return R"(<w:r><w:rPr><w:rStyle w:val=")" + ChainStyleId(styles - 1 - i % 50) + R"("/></w:rPr><w:t>a</w:t></w:r>)";
    }, "</w:p><w:sectPr/></w:body></w:document>");
    zip.Close();
}

// The same with paragraph styles: `paragraphs` paragraphs of one letter, each
// of a style near the chain's end.
inline void WriteParagraphStyleChains(const std::filesystem::path& path, std::size_t styles, std::size_t paragraphs) {
    TZipWriter zip(path, 9);
    zip.AddEntry("word/styles.xml", StyleChainPart(styles, true, "paragraph"));
    WriteDocumentPieces(zip, kDocumentHead, paragraphs, [&](std::size_t i) {
        return R"(<w:p><w:pPr><w:pStyle w:val=")" + ChainStyleId(styles - 1 - i % 50) +
               R"("/></w:pPr><w:r><w:t>a</w:t></w:r></w:p>)";
    }, "<w:sectPr/></w:body></w:document>");
    zip.Close();
}

// A document of one paragraph whose styles part repeats one style (its id and
// what it is based on both long) `count` times.
inline void WriteStylesFlood(const std::filesystem::path& path, std::size_t count) {
    TZipWriter zip(path, 9);
    WriteRepeated(zip, "word/styles.xml", R"(<?xml version="1.0"?><w:styles xmlns:w="w">)",
                  R"(<w:style w:type="character" w:styleId=")" + ChainStyleId(1) + R"("><w:basedOn w:val=")" +
                      ChainStyleId(2) + R"("/><w:rPr><w:b/></w:rPr></w:style>)",
                  count, "</w:styles>");
    zip.AddEntry("word/document.xml", kDocumentHead + "<w:p><w:r><w:t>Text</w:t></w:r></w:p></w:body></w:document>");
    zip.Close();
}

// A workbook whose one cell holds `count` copies of `piece` (its value, or an
// inline string when `inlineString`).
inline void WriteCellFlood(const std::filesystem::path& path, const std::string& piece, std::size_t count,
                           bool inlineString) {
    TZipWriter zip(path, 9);
    zip.AddEntry("xl/workbook.xml", HostileWorkbookXml(R"(<sheet name="Daten" sheetId="1" r:id="rId1"/>)"));
    zip.AddEntry("xl/_rels/workbook.xml.rels", kHostileRels);
    WriteRepeated(zip, "xl/worksheets/sheet1.xml",
                  std::string(R"(<?xml version="1.0"?><worksheet><sheetData>)") +
                      (inlineString ? R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)" : R"(<row r="1"><c r="A1"><v>)"),
                  piece, count, inlineString ? "</t></is></c></row></sheetData></worksheet>" : "</v></c></row></sheetData></worksheet>");
    zip.Close();
}

// A workbook whose one shared string holds `count` copies of `piece`.
inline void WriteSharedStringFlood(const std::filesystem::path& path, const std::string& piece, std::size_t count) {
    TZipWriter zip(path, 9);
    zip.AddEntry("xl/workbook.xml", HostileWorkbookXml(R"(<sheet name="Daten" sheetId="1" r:id="rId1"/>)"));
    zip.AddEntry("xl/_rels/workbook.xml.rels", kHostileRels);
    zip.AddEntry("xl/worksheets/sheet1.xml", HostileSheetXml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"));
    WriteRepeated(zip, "xl/sharedStrings.xml", "<sst><si><t>", piece, count, "</t></si></sst>");
    zip.Close();
}

// `sheets` sheets, each with a name and relationship of its own, on parts that
// hold one cell each (`parts` of them, named in turn).
inline void WriteManyNamedSheets(const std::filesystem::path& path, std::size_t sheets, std::size_t parts) {
    TZipWriter zip(path, 9);
    std::string workbook = R"(<?xml version="1.0"?><workbook xmlns:r="r"><sheets>)";
    std::string rels = "<Relationships>";
    for (std::size_t i = 1; i <= sheets; ++i) {
        workbook += fmt::format(R"(<sheet name="Blatt {0}" sheetId="{0}" r:id="rId{0}"/>)", i);
        rels += fmt::format(R"(<Relationship Id="rId{}" Target="worksheets/sheet{}.xml"/>)", i, (i - 1) % parts + 1);
    }
    zip.AddEntry("xl/workbook.xml", workbook + "</sheets></workbook>");
    zip.AddEntry("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    for (std::size_t k = 1; k <= parts; ++k)
        zip.AddEntry(fmt::format("xl/worksheets/sheet{}.xml", k),
                     HostileSheetXml(fmt::format(R"(<row r="1"><c r="A1"><v>{}</v></c></row>)", k)));
    zip.Close();
}

}  // namespace quarvel::testkit
