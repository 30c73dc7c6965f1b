#pragma once
#include <string>

#include "documents/exports/PivotLayout.h"
#include "documents/exports/WorkbookPackage.h"

namespace quarvel {

struct TPivotChartPlacement {
    double LeftPt = 0, TopPt = 0, WidthPt = 520, HeightPt = 320;
};

// Adds a clustered column chart over the pivot table's body (row labels as
// categories, one series per value column, totals left out) as a drawing of the
// sheet, and returns the sheet's relationship id for its <drawing> element.
// `firstRow` is the sheet row of the layout's first grid row.
std::string AddPivotChart(TWorkbookPackage& package, const std::string& sheetPart, const std::string& sheetName,
                          int firstRow, const TPivotLayout& layout, const TPivotChartPlacement& place);

}  // namespace quarvel
