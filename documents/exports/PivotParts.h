#pragma once
#include <string>

#include "documents/exports/PivotLayout.h"
#include "documents/exports/WorkbookPackage.h"

namespace quarvel {

struct TPivotPartsInput {
    std::string TableName;
    std::string SourceSheet;
    const TExportTable* Source = nullptr;  // header row and data rows of the source range
    std::vector<int> RowFields, ColumnFields;
    std::vector<TPivotDataField> DataFields;
    const TPivotLayout* Layout = nullptr;
    int FirstRow = 3;  // sheet row of the layout's first grid row, column A
    std::string Style = "PivotStyleMedium2";
};

// Adds a pivot cache over the source range (refreshed when the workbook opens,
// no saved records) and a pivot table definition in tabular layout on the sheet,
// so spreadsheet programs show an interactive pivot table where the computed
// values stand.
void AddPivotTableParts(TWorkbookPackage& package, const std::string& sheetPart, const TPivotPartsInput& in);

}  // namespace quarvel
