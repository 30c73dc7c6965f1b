#pragma once
#include <string>
#include <vector>

#include "documents/exports/ExportTable.h"

namespace quarvel {

// Excel's codes of the summary functions (XlConsolidationFunction).
inline constexpr int kXlSum = -4157;
inline constexpr int kXlAverage = -4106;
inline constexpr int kXlMin = -4139;
inline constexpr int kXlMax = -4136;
inline constexpr int kXlCount = -4112;

struct TPivotDataField {
    int Source = 0;       // column index in the source table
    std::string Caption;  // e.g. "Summe Umsatz"
    int Function = kXlCount;
};

enum class TPivotValueKind { pvEmpty, pvText, pvNumber, pvDate };

struct TPivotValue {
    TPivotValueKind Kind = TPivotValueKind::pvEmpty;
    std::string Text;
    double Number = 0;
    bool Bold = false;
};

// One distinct value of a row or column field.
struct TPivotItem {
    TPivotValueKind Kind = TPivotValueKind::pvEmpty;  // pvEmpty is the blank item "(Leer)"
    std::string Text;
    double Number = 0;
    std::string Label() const;  // display text
};

// The computed pivot table in tabular form: header row(s), one row per row-field
// tuple with the labels repeated, and "Gesamtergebnis" totals at the bottom and,
// with column fields, at the right.
struct TPivotLayout {
    std::vector<std::vector<TPivotValue>> Grid;  // Grid[0] is the table's first row
    int HeaderRows = 1;        // 1 without column fields, else a caption row and one row per level
    int ColumnLevels = 0;      // column fields, plus one for several data fields; 0 without column fields
    int LabelColumns = 0;      // one per row field
    int ValueColumns = 0;      // data columns without the total columns
    int BodyRows = 0;          // rows between header and total row
    std::vector<std::vector<TPivotItem>> RowItems;     // per row field, in sort order
    std::vector<std::vector<TPivotItem>> ColumnItems;  // per column field, in sort order
    std::vector<std::vector<int>> RowTuples;           // per body row: item index per row field
    std::vector<std::vector<int>> ColumnTuples;        // per column tuple: item index per column field
    std::vector<std::string> ValueNames;               // per value column: its column items and data field
    int Width() const { return Grid.empty() ? 0 : static_cast<int>(Grid.front().size()); }
};

// One pass over the rows, grouped by hashing the row and column tuples. Texts
// that differ only in letter case are one item, shown in their first spelling.
// Items sort numbers first, then texts in German collation, the blank item last.
// Sum, average, minimum and maximum read numbers only, count counts every
// non-empty cell; a group with nothing to summarise shows an empty cell.
TPivotLayout ComputePivot(const TExportTable& source, const std::vector<int>& rowFields,
                          const std::vector<int>& columnFields, const std::vector<TPivotDataField>& dataFields);

}  // namespace quarvel
