#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "documents/exports/WorkbookPackage.h"

namespace quarvel {

// A pivot request over the first sheet of a saved workbook.
struct TPivotSpec {
    std::string SheetName;
    int RowCount = 0;     // data rows without the header row
    int ColumnCount = 0;
    std::vector<std::string> RowFields;
    std::vector<std::string> ColumnFields;
    std::vector<std::string> ValueFields;
    std::string FunctionName;
    bool Chart = false;
    std::string PivotSheetName;
};

// Whether the workbook automation is there; it is part of this program.
bool ExcelAvailable();
// "Summe", "Durchschnitt", "Minimum", "Maximum" or "Anzahl" for a free-text name.
std::string PivotFunctionCaption(std::string_view name);
int PivotFunctionCode(std::string_view name);
// 'name' with inner apostrophes doubled.
std::string QuoteSheetName(std::string_view name);
// A sheet name for the pivot sheet that no sheet of `existing` has (letter case
// ignored): the request in sheet-name form ("Pivot" when empty) cut to 28
// units, else the first 26 units, a blank and 2, 3, ...
std::string UniquePivotSheetName(const std::vector<std::string>& existing, std::string_view requested);

// Adds a pivot sheet right after the data sheet of the saved workbook, with the
// computed pivot table at A3, its title at A1 and, on request, a clustered
// column chart beside it; saves the workbook in place (through a temporary file,
// so a failure leaves the export untouched) and returns the summary text.
// `excelOpened` stays false: this automation shows nothing by itself.
// Raises EExcelAutomation; errors of the work on the workbook carry the prefix "Excel-Pivot: ".
std::string CreateExcelPivot(const std::filesystem::path& fileName, const TPivotSpec& spec, bool& excelOpened);

}  // namespace quarvel
