#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "documents/exports/ExportTable.h"

namespace quarvel {

// A requested sheet name made valid: what XML cannot hold dropped, trimmed,
// tab, line breaks and * / : ? [ \ ] replaced by blanks, at most 31 UTF-16 units, apostrophes at
// either end removed (spreadsheet programs refuse them there); may be empty.
std::string SheetNameCleaned(std::string_view name);
// SheetNameCleaned, or "Tabelle" + (sheetsBefore + 1) when that is empty.
std::string SheetNameForm(std::string_view name, int sheetsBefore);
// The name, or "name (2)", "name (3)", ... cut to stay within 31 units, so that
// it differs from every taken name without regard to letter case (Unicode).
std::string UniqueSheetName(const std::string& name, const std::vector<std::string>& taken);
bool SameSheetName(std::string_view a, std::string_view b);

// Writes tables as an .xlsx workbook, one worksheet per table, streaming each
// worksheet into the archive.
class TExcelWorkbookBuilder {
public:
    TExcelWorkbookBuilder() = default;

    TExportTable& AddSheet(std::string_view name);
    TExportTable& AddTable(std::unique_ptr<TExportTable> table);
    int SheetCount() const { return static_cast<int>(FSheets.size()); }
    const TExportTable& Sheet(int index) const { return *FSheets.at(static_cast<std::size_t>(index)); }

    // zlib level for the parts (-1: zlib's default).
    void SetCompressionLevel(int level) { FLevel = level; }

    // Writes next to the file and renames over it, so a failure keeps what was there.
    // Raises EExportError, before writing, for a table larger than a worksheet.
    void SaveToFile(const std::filesystem::path& fileName);

private:
    std::string NextSheetName(std::string_view requested) const;

    std::vector<std::unique_ptr<TExportTable>> FSheets;
    int FLevel = -1;
};

}  // namespace quarvel
