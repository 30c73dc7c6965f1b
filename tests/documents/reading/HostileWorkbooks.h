#pragma once
// Workbooks of a few kilobytes that once cost minutes or gigabytes to read, and
// an ordinary workbook too big to be read whole. Shared by the tests (small
// sizes) and the attachment benchmark (the sizes the faults were measured at).
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "documents/ZipWriter.h"

namespace quarvel::testkit {

inline const std::string kHostileRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="ws" Target="worksheets/sheet1.xml"/></Relationships>)";

inline std::string HostileWorkbookXml(const std::string& sheets) {
    return R"(<?xml version="1.0"?><workbook xmlns:r="r"><sheets>)" + sheets + "</sheets></workbook>";
}

inline std::string HostileSheetXml(const std::string& cells) {
    return R"(<?xml version="1.0"?><worksheet><sheetData>)" + cells + "</sheetData></worksheet>";
}

// A part of `count` copies of `piece` between a head and a tail, written in
// pieces so that nothing of its size is ever held.
inline void WriteRepeated(TZipWriter& zip, const std::string& name, const std::string& head, const std::string& piece,
                          std::size_t count, const std::string& tail) {
    zip.BeginEntry(name);
    zip.Write(head);
    std::string block;
    for (std::size_t i = 0; i < 4096 && i < count; ++i) block += piece;
    const std::size_t perBlock = count < 4096 ? count : 4096;
    std::size_t written = 0;
    for (; perBlock > 0 && written + perBlock <= count; written += perBlock) zip.Write(block);
    for (; written < count; ++written) zip.Write(piece);
    zip.Write(tail);
    zip.EndEntry();
}

// One cell on one sheet, so that the workbook has text.
inline void AddOneCellSheet(TZipWriter& zip) {
    zip.AddEntry("xl/workbook.xml", HostileWorkbookXml(R"(<sheet name="Daten" sheetId="1" r:id="rId1"/>)"));
    zip.AddEntry("xl/_rels/workbook.xml.rels", kHostileRels);
    zip.AddEntry("xl/worksheets/sheet1.xml", HostileSheetXml(R"(<row r="1"><c r="A1"><v>42</v></c></row>)"));
}

// styles.xml full of number-format tags that never close.
inline void WriteUnclosedNumberFormats(const std::filesystem::path& path, std::size_t tags) {
    TZipWriter zip(path, 9);
    AddOneCellSheet(zip);
    WriteRepeated(zip, "xl/styles.xml", "<styleSheet><numFmts>", R"(<numFmt numFmtId="164" )", tags, "");
    zip.Close();
}

// Many sheets, each naming a relationship that none of the many relationships has.
inline void WriteSheetsTimesRelationships(const std::filesystem::path& path, std::size_t sheets, std::size_t rels) {
    TZipWriter zip(path, 9);
    WriteRepeated(zip, "xl/workbook.xml", R"(<?xml version="1.0"?><workbook xmlns:r="r"><sheets>)",
                  R"(<sheet name="S" r:id="rIdX"/>)", sheets, "</sheets></workbook>");
    WriteRepeated(zip, "xl/_rels/workbook.xml.rels", "<Relationships>",
                  R"(<Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)", rels, "</Relationships>");
    zip.AddEntry("xl/worksheets/sheet1.xml", HostileSheetXml(R"(<row r="1"><c r="A1"><v>42</v></c></row>)"));
    zip.Close();
}

// One long shared string, named by many cells.
inline void WriteSharedStringFanOut(const std::filesystem::path& path, std::size_t stringBytes, std::size_t cells) {
    TZipWriter zip(path, 9);
    zip.AddEntry("xl/workbook.xml", HostileWorkbookXml(R"(<sheet name="Daten" sheetId="1" r:id="rId1"/>)"));
    zip.AddEntry("xl/_rels/workbook.xml.rels", kHostileRels);
    WriteRepeated(zip, "xl/sharedStrings.xml", "<sst><si><t>", "x", stringBytes, "</t></si></sst>");
    zip.BeginEntry("xl/worksheets/sheet1.xml");
    zip.Write("<worksheet><sheetData>");
    for (std::size_t i = 1; i <= cells; ++i) zip.Write(fmt::format(R"(<c r="A{}" t="s"><v>0</v></c>)", i));
    zip.Write("</sheetData></worksheet>");
    zip.EndEntry();
    zip.Close();
}

// Many sheets on one part, by default without cells: a heading each, and no
// cell text.
inline void WriteManySheetsOnOnePart(const std::filesystem::path& path, std::size_t sheets,
                                     const std::string& cells = "") {
    TZipWriter zip(path, 9);
    WriteRepeated(zip, "xl/workbook.xml", R"(<?xml version="1.0"?><workbook xmlns:r="r"><sheets>)",
                  R"(<sheet name="Blatt" r:id="rId1"/>)", sheets, "</sheets></workbook>");
    zip.AddEntry("xl/_rels/workbook.xml.rels", kHostileRels);
    zip.AddEntry("xl/worksheets/sheet1.xml", HostileSheetXml(cells));
    zip.Close();
}

// A sheet whose name is `nameBytes` long.
inline void WriteLongSheetName(const std::filesystem::path& path, std::size_t nameBytes) {
    TZipWriter zip(path, 9);
    WriteRepeated(zip, "xl/workbook.xml", R"(<?xml version="1.0"?><workbook xmlns:r="r"><sheets><sheet name=")", "N",
                  nameBytes, R"(" r:id="rId1"/></sheets></workbook>)");
    zip.AddEntry("xl/_rels/workbook.xml.rels", kHostileRels);
    zip.AddEntry("xl/worksheets/sheet1.xml", HostileSheetXml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"));
    zip.Close();
}

// An ordinary workbook whose shared-string part is larger than any one part
// may be when read whole: `strings` texts "Eintrag n" and a sheet of `rows`
// rows, row n naming string (n - 1) * stride in A (modulo the count; a spreadsheet
// program writes them in the order of first use, stride 1) and its number in B.
inline void WriteLargeSharedStringTable(const std::filesystem::path& path, std::size_t strings, std::size_t rows,
                                        std::size_t stride = 1) {
    TZipWriter zip(path, 1);
    zip.AddEntry("xl/workbook.xml", HostileWorkbookXml(R"(<sheet name="Liste" sheetId="1" r:id="rId1"/>)"));
    zip.AddEntry("xl/_rels/workbook.xml.rels", kHostileRels);
    // A part of `count` generated pieces, written a megabyte at a time.
    auto part = [&](const char* name, const char* head, std::size_t count, auto&& piece, const char* tail) {
        zip.BeginEntry(name);
        std::string block = head;
        for (std::size_t i = 0; i < count; ++i) {
            block += piece(i);
            if (block.size() >= (1u << 20)) {
                zip.Write(block);
                block.clear();
            }
        }
        zip.Write(block + tail);
        zip.EndEntry();
    };
    part("xl/sharedStrings.xml", "<sst>", strings, [](std::size_t i) { return fmt::format("<si><t>Eintrag {}</t></si>", i); },
         "</sst>");
    part("xl/worksheets/sheet1.xml", "<worksheet><sheetData>", rows, [&](std::size_t i) {
        return fmt::format(R"(<row r="{0}"><c r="A{0}" t="s"><v>{1}</v></c><c r="B{0}"><v>{0}</v></c></row>)", i + 1,
                           i * stride % strings);
    }, "</sheetData></worksheet>");
    zip.Close();
}

}  // namespace quarvel::testkit
