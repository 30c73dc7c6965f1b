#include "documents/exports/PivotLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unordered_map>

#include "common/KeyedHash.h"
#include "common/Text.h"

namespace quarvel {

namespace {

struct TAccumulator {
    long long Count = 0, Numbers = 0;
    double Sum = 0, Min = std::numeric_limits<double>::infinity(), Max = -std::numeric_limits<double>::infinity();

    void Add(const TExportCell* cell) {
        if (cell == nullptr || cell->Kind == TExportCellKind::ckEmpty) return;
        ++Count;
        if (cell->Kind != TExportCellKind::ckNumber && cell->Kind != TExportCellKind::ckDate) return;
        if (!std::isfinite(cell->Number)) return;
        ++Numbers;
        Sum += cell->Number;
        Min = std::min(Min, cell->Number);
        Max = std::max(Max, cell->Number);
    }

    // An aggregate over nothing is shown empty, as spreadsheet programs do:
    // count without any value, the others without any number.
    TPivotValue Result(int function) const {
        TPivotValue v;
        if (function == kXlCount ? Count == 0 : Numbers == 0) return v;
        v.Kind = TPivotValueKind::pvNumber;
        switch (function) {
            case kXlSum: v.Number = Sum; break;
            case kXlMin: v.Number = Min; break;
            case kXlMax: v.Number = Max; break;
            case kXlAverage: v.Number = Sum / static_cast<double>(Numbers); break;
            default: v.Number = static_cast<double>(Count); break;
        }
        return v;
    }
};

// The distinct values of one field, numbered in order of appearance; texts
// that differ only in letter case are one item.
class TFieldItems {
public:
    int IdOf(const TExportCell* cell) {
        std::string key;
        TPivotItem item;
        if (cell == nullptr || cell->Kind == TExportCellKind::ckEmpty) {
            key = "e";
        } else if ((cell->Kind == TExportCellKind::ckNumber || cell->Kind == TExportCellKind::ckDate) &&
                   std::isfinite(cell->Number)) {
            item.Kind = cell->Kind == TExportCellKind::ckDate ? TPivotValueKind::pvDate : TPivotValueKind::pvNumber;
            item.Number = cell->Number == 0 ? 0 : cell->Number;  // -0 and 0 are one item
            key.assign("n");
            key.append(reinterpret_cast<const char*>(&item.Number), sizeof item.Number);
        } else {
            // Spreadsheet programs group texts without regard to letter case when
            // they refresh a pivot table and show the first spelling; so does this.
            item.Kind = TPivotValueKind::pvText;
            item.Text = cell->Text;
            key = "t" + UnicodeFold(cell->Text);
        }
        auto [it, added] = FIds.try_emplace(std::move(key), static_cast<int>(Items.size()));
        if (added) Items.push_back(std::move(item));
        return it->second;
    }

    // Ranks in display order; Items is reordered to match.
    std::vector<int> Sort(const icu::Collator& collator) {
        std::vector<int> order(Items.size());
        std::iota(order.begin(), order.end(), 0);
        auto group = [](const TPivotItem& i) {
            return i.Kind == TPivotValueKind::pvEmpty ? 2 : i.Kind == TPivotValueKind::pvText ? 1 : 0;
        };
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const TPivotItem& x = Items[static_cast<std::size_t>(a)];
            const TPivotItem& y = Items[static_cast<std::size_t>(b)];
            if (group(x) != group(y)) return group(x) < group(y);
            if (group(x) == 0) return x.Number < y.Number;
            if (group(x) == 1) {
                UErrorCode status = U_ZERO_ERROR;
                return collator.compareUTF8(x.Text, y.Text, status) == UCOL_LESS;
            }
            return false;
        });
        std::vector<int> rank(Items.size());
        std::vector<TPivotItem> sorted;
        sorted.reserve(Items.size());
        for (std::size_t r = 0; r < order.size(); ++r) {
            rank[static_cast<std::size_t>(order[r])] = static_cast<int>(r);
            sorted.push_back(std::move(Items[static_cast<std::size_t>(order[r])]));
        }
        Items = std::move(sorted);
        return rank;
    }

    std::vector<TPivotItem> Items;

private:
    TKeyedMap<int> FIds;  // texts of the table: hashed with a key of this process
};

// Tuples of item ids, numbered in order of appearance.
class TTupleIndex {
public:
    int IdOf(const std::vector<int>& tuple) {
        std::string key(reinterpret_cast<const char*>(tuple.data()), tuple.size() * sizeof(int));
        auto [it, added] = FIds.try_emplace(std::move(key), static_cast<int>(Tuples.size()));
        if (added) Tuples.push_back(tuple);
        return it->second;
    }
    // Translates to ranks and returns the tuple ids in sorted order.
    std::vector<int> SortedOrder(const std::vector<std::vector<int>>& ranks) {
        for (auto& tuple : Tuples)
            for (std::size_t f = 0; f < tuple.size(); ++f) tuple[f] = ranks[f][static_cast<std::size_t>(tuple[f])];
        std::vector<int> order(Tuples.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return Tuples[static_cast<std::size_t>(a)] < Tuples[static_cast<std::size_t>(b)];
        });
        return order;
    }
    std::vector<std::vector<int>> Tuples;

private:
    TKeyedMap<int> FIds;  // texts of the table: hashed with a key of this process
};

TPivotValue TextValue(std::string text, bool bold = false) {
    TPivotValue v;
    v.Kind = TPivotValueKind::pvText;
    v.Text = std::move(text);
    v.Bold = bold;
    return v;
}

TPivotValue ItemValue(const TPivotItem& item) {
    if (item.Kind == TPivotValueKind::pvEmpty) return TextValue(item.Label());
    TPivotValue v;
    v.Kind = item.Kind;
    v.Text = item.Text;
    v.Number = item.Number;
    return v;
}

std::string JoinLabels(const std::vector<std::vector<TPivotItem>>& items, const std::vector<int>& tuple) {
    std::string text;
    for (std::size_t f = 0; f < tuple.size(); ++f) {
        if (f > 0) text += " / ";
        text += items[f][static_cast<std::size_t>(tuple[f])].Label();
    }
    return text;
}

}  // namespace

std::string TPivotItem::Label() const {
    switch (Kind) {
        case TPivotValueKind::pvEmpty: return "(Leer)";
        case TPivotValueKind::pvNumber: return InvariantFloatToStr(Number);
        case TPivotValueKind::pvDate: return FormatSerialDate(Number);
        default: return Text;
    }
}

TPivotLayout ComputePivot(const TExportTable& source, const std::vector<int>& rowFields,
                          const std::vector<int>& columnFields, const std::vector<TPivotDataField>& dataFields) {
    const std::size_t R = rowFields.size(), C = columnFields.size(), D = dataFields.size();
    std::vector<TFieldItems> rowItems(R), columnItems(C);
    TTupleIndex rowTuples, columnTuples;
    // Accumulators by (row tuple, column tuple), with totals per row tuple, per column tuple and overall.
    std::unordered_map<long long, std::vector<TAccumulator>> cells;
    std::vector<std::vector<TAccumulator>> rowTotals, columnTotals;
    std::vector<TAccumulator> grand(D);
    auto cellOf = [](const TExportRow& row, int index) -> const TExportCell* {
        return index >= 0 && static_cast<std::size_t>(index) < row.size() ? &row[static_cast<std::size_t>(index)]
                                                                          : nullptr;
    };
    std::vector<int> rowTuple(R), columnTuple(C);
    for (const TExportRow& row : source.Rows()) {
        for (std::size_t f = 0; f < R; ++f) rowTuple[f] = rowItems[f].IdOf(cellOf(row, rowFields[f]));
        for (std::size_t f = 0; f < C; ++f) columnTuple[f] = columnItems[f].IdOf(cellOf(row, columnFields[f]));
        const int r = rowTuples.IdOf(rowTuple);
        const int c = columnTuples.IdOf(columnTuple);
        if (static_cast<std::size_t>(r) == rowTotals.size()) rowTotals.emplace_back(D);
        if (static_cast<std::size_t>(c) == columnTotals.size()) columnTotals.emplace_back(D);
        auto& cell = cells[(static_cast<long long>(r) << 32) | static_cast<unsigned>(c)];
        if (cell.empty()) cell.resize(D);
        for (std::size_t d = 0; d < D; ++d) {
            const TExportCell* value = cellOf(row, dataFields[d].Source);
            cell[d].Add(value);
            rowTotals[static_cast<std::size_t>(r)][d].Add(value);
            columnTotals[static_cast<std::size_t>(c)][d].Add(value);
            grand[d].Add(value);
        }
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("de", "DE"), status));
    std::vector<std::vector<int>> rowRanks, columnRanks;
    TPivotLayout layout;
    for (auto& items : rowItems) {
        rowRanks.push_back(items.Sort(*collator));
        layout.RowItems.push_back(items.Items);
    }
    for (auto& items : columnItems) {
        columnRanks.push_back(items.Sort(*collator));
        layout.ColumnItems.push_back(items.Items);
    }
    const std::vector<int> rowOrder = rowTuples.SortedOrder(rowRanks);
    // Without column fields every record has the one empty column tuple.
    const std::vector<int> columnOrder = columnTuples.SortedOrder(columnRanks);

    layout.LabelColumns = static_cast<int>(R);
    // With column fields the column axis has a level per column field and, with
    // more than one data field, the data fields as its innermost level; a row of
    // field captions sits above the levels. This is what spreadsheet programs
    // show on refresh. Without column fields the data captions share the row of
    // the row fields' captions, as Excel shows them.
    const std::size_t levels = C > 0 ? C + (D > 1 ? 1 : 0) : 0;
    layout.ColumnLevels = static_cast<int>(levels);
    layout.HeaderRows = static_cast<int>(levels == 0 ? 1 : levels + 1);
    layout.ValueColumns = static_cast<int>(C > 0 ? columnOrder.size() * D : D);
    layout.BodyRows = static_cast<int>(rowOrder.size());
    const std::size_t width = R + static_cast<std::size_t>(layout.ValueColumns) + (C > 0 ? D : 0);

    // Header: the caption row, then one row per level; the last one also holds the row fields' captions.
    for (int l = 0; l < layout.HeaderRows; ++l) layout.Grid.emplace_back(width);
    auto& lastHeader = layout.Grid.back();
    for (std::size_t f = 0; f < R; ++f)
        lastHeader[f] = TextValue(source.Columns()[static_cast<std::size_t>(rowFields[f])], true);
    if (C == 0) {
        for (std::size_t d = 0; d < D; ++d) {
            lastHeader[R + d] = TextValue(dataFields[d].Caption, true);
            layout.ValueNames.push_back(dataFields[d].Caption);
        }
    } else {
        auto& captions = layout.Grid.front();
        if (D == 1) captions[0] = TextValue(dataFields[0].Caption, true);
        for (std::size_t f = 0; f < C; ++f)
            captions[R + f] = TextValue(source.Columns()[static_cast<std::size_t>(columnFields[f])], true);
        if (D > 1) captions[R + C] = TextValue("Werte", true);
        std::size_t column = R;
        const std::vector<int>* previous = nullptr;
        for (int c : columnOrder) {
            const auto& tuple = columnTuples.Tuples[static_cast<std::size_t>(c)];
            const std::string label = JoinLabels(layout.ColumnItems, tuple);
            // An item is shown where its group starts: where the tuple first differs up to its level.
            std::size_t same = 0;
            if (previous != nullptr)
                while (same < C && tuple[same] == (*previous)[same]) ++same;
            for (std::size_t f = same; f < C; ++f) {
                TPivotValue item = ItemValue(layout.ColumnItems[f][static_cast<std::size_t>(tuple[f])]);
                item.Bold = true;
                layout.Grid[1 + f][column] = std::move(item);
            }
            for (std::size_t d = 0; d < D; ++d, ++column) {
                if (D > 1) lastHeader[column] = TextValue(dataFields[d].Caption, true);
                layout.ValueNames.push_back(D == 1 ? label : label + " - " + dataFields[d].Caption);
            }
            previous = &tuple;
        }
        for (std::size_t d = 0; d < D; ++d)
            layout.Grid[1][column + d] =
                TextValue(D == 1 ? "Gesamtergebnis" : "Gesamtergebnis - " + dataFields[d].Caption, true);
    }

    // Body: one row per row tuple.
    for (int r : rowOrder) {
        const auto& tuple = rowTuples.Tuples[static_cast<std::size_t>(r)];
        layout.RowTuples.push_back(tuple);
        std::vector<TPivotValue> line;
        line.reserve(width);
        for (std::size_t f = 0; f < R; ++f) line.push_back(ItemValue(layout.RowItems[f][static_cast<std::size_t>(tuple[f])]));
        if (C > 0) {
            for (int c : columnOrder) {
                auto it = cells.find((static_cast<long long>(r) << 32) | static_cast<unsigned>(c));
                for (std::size_t d = 0; d < D; ++d)
                    line.push_back(it == cells.end() ? TPivotValue{} : it->second[d].Result(dataFields[d].Function));
            }
        }
        for (std::size_t d = 0; d < D; ++d)
            line.push_back(rowTotals[static_cast<std::size_t>(r)][d].Result(dataFields[d].Function));
        layout.Grid.push_back(std::move(line));
    }

    // Grand total row.
    std::vector<TPivotValue> total(R);
    total[0] = TextValue("Gesamtergebnis", true);
    if (C > 0)
        for (int c : columnOrder)
            for (std::size_t d = 0; d < D; ++d)
                total.push_back(columnTotals[static_cast<std::size_t>(c)][d].Result(dataFields[d].Function));
    for (std::size_t d = 0; d < D; ++d) total.push_back(grand[d].Result(dataFields[d].Function));
    for (auto& v : total)
        if (v.Kind == TPivotValueKind::pvNumber) v.Bold = true;
    layout.Grid.push_back(std::move(total));
    for (int c : columnOrder)
        if (C > 0) layout.ColumnTuples.push_back(columnTuples.Tuples[static_cast<std::size_t>(c)]);
    return layout;
}

}  // namespace quarvel
