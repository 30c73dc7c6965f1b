#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Exception.h"
#include "documents/ZipReader.h"
#include "documents/exports/ExportTable.h"

namespace quarvel {

struct TWorkbookSheetEntry {
    std::string Name;
    int SheetId = 0;
    std::string RelId;
    std::string Part;  // "xl/worksheets/sheet1.xml"
};

// An .xlsx package held in memory part by part, for the workbook automation:
// read the sheet list and cell ranges, add parts, sheets and relationships, and
// save the whole package again. Raises EQuarvel-derived errors with German texts.
class TWorkbookPackage {
public:
    explicit TWorkbookPackage(const std::filesystem::path& file, TZipLimits limits = {});

    const std::vector<TWorkbookSheetEntry>& Sheets() const { return FSheets; }
    // Index of the sheet with that name (letter case ignored), or -1.
    int FindSheet(std::string_view name) const;
    // The cells of R1C1:R{rows}C{columns}: row 1 gives the captions, the other
    // rows the data; dates are recognised by their number format.
    TExportTable ReadTable(int sheet, int rows, int columns) const;

    bool HasPart(std::string_view name) const;
    const std::string& Part(std::string_view name) const;
    void SetPart(const std::string& name, std::string bytes);
    // "prefix" + the first free number + "suffix".
    std::string FreePartName(std::string_view prefix, std::string_view suffix) const;

    // Adds a worksheet part after the sheet at `after` and returns its index.
    int InsertSheetAfter(int after, const std::string& name, const std::string& part);
    void RenameSheet(int index, const std::string& name);
    void AddContentType(std::string_view partName, std::string_view contentType);
    // Adds a relationship to a .rels part (created when missing) and returns its Id.
    std::string AddRelationship(const std::string& relsPart, std::string_view type, std::string_view target);
    // Inserts XML before the last occurrence of `beforeText` in the part.
    void InsertIntoPart(const std::string& part, std::string_view beforeText, std::string_view xml);

    // Writes next to the file and renames over it; the old package stays on failure.
    void Save(const std::filesystem::path& file) const;

private:
    void WriteSheetList();
    std::vector<std::pair<std::string, std::string>> FParts;  // in package order
    std::vector<TWorkbookSheetEntry> FSheets;
    std::vector<bool> FDateStyles;  // per cellXfs index
};

// The relationships part of a part: "xl/worksheets/sheet2.xml" gives
// "xl/worksheets/_rels/sheet2.xml.rels".
std::string RelsPartOf(const std::string& part);

// Failures of the workbook automation; the message is shown after "Excel-Pivot: ".
class EExcelAutomation : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "EExcelAutomation"; }
};

}  // namespace quarvel
