#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "common/Text.h"
#include "common/Utf8.h"
#include "documents/reading/TextExtraction.h"
#include "documents/reading/XlsxDateFlags.h"
#include "documents/reading/XlsxSharedStrings.h"
#include "documents/reading/XlsxSheetCells.h"
#include "documents/reading/XlsxSheetList.h"

namespace quarvel {

namespace {

// What one read of a sheet part gave. Sheets that name the same part share it:
// a few kilobytes of workbook may name one part a million times.
struct TPartReading {
    bool Whole = false;             // not cut short by the budget
    bool Any = false;               // the part holds any text at all
    std::vector<TXlsxRow> Rows;
    bool Cut = false;               // rows past the row limit were left out
    std::size_t Cost = 0;           // what it took from the budget
};

struct TSheetBlock {
    std::string Name;
    std::shared_ptr<const TPartReading> Part;
};

std::string Heading(const TSheetBlock& sheet) {
    return fmt::format("=== Tabellenblatt \"{}\" ({} Zeilen, Spalten durch Tabulator getrennt) ===\r\n", sheet.Name,
                       sheet.Part->Rows.size());
}

std::string OmissionLine(int maxRows) {
    return fmt::format("... (weitere Zeilen weggelassen, höchstens {} Zeilen je Blatt)\r\n", maxRows);
}

// Rows ascending; each row's cells by column, a later cell of the same column
// after an earlier one (it replaces it).
void Arrange(std::vector<TXlsxRow>& rows) {
    std::sort(rows.begin(), rows.end(), [](const TXlsxRow& a, const TXlsxRow& b) { return a.Number < b.Number; });
    for (TXlsxRow& row : rows)
        std::stable_sort(row.Cells.begin(), row.Cells.end(),
                         [](const TXlsxCell& a, const TXlsxCell& b) { return a.Column < b.Column; });
}

// The cells the text shows, in order; false from onCell stops.
template <typename F>
bool ForEachShownCell(const TXlsxRow& row, F&& onCell) {
    for (std::size_t i = 0; i < row.Cells.size(); ++i) {
        if (i + 1 < row.Cells.size() && row.Cells[i + 1].Column == row.Cells[i].Column) continue;
        if (!onCell(row.Cells[i])) return false;
    }
    return true;
}

std::string_view StoredText(const TXlsxRow& row, const TXlsxCell& cell) {
    return std::string_view(row.Texts).substr(cell.Offset, cell.Length);
}

std::uint32_t SharedIndex(const TXlsxRow& row, const TXlsxCell& cell) {
    std::int64_t index = 0;
    TryParseInt64(StoredText(row, cell), index);
    return static_cast<std::uint32_t>(index);
}

// Appends one sheet's block; false when the output bound is reached (or a
// string it needs was let go, which happens only past that bound).
bool AppendSheet(const TSheetBlock& sheet, const TSharedStrings& shared, int maxRows, std::size_t maxOutput,
                 std::string& out) {
    out += Heading(sheet);
    if (out.size() > maxOutput) return false;
    for (const TXlsxRow& row : sheet.Part->Rows) {
        std::int64_t column = 1;
        const bool whole = ForEachShownCell(row, [&](const TXlsxCell& cell) {
            for (; column < cell.Column; ++column) out.push_back('\t');
            std::string_view text = StoredText(row, cell);
            if (cell.Shared) {
                std::string_view string;
                const TSharedStrings::TFound found = shared.Find(SharedIndex(row, cell), string);
                if (found == TSharedStrings::TFound::LetGo) return false;
                if (found == TSharedStrings::TFound::Text) text = string;
            }
            // What passes the bound is never shown; the text stops just past it.
            out += Utf8ByteCut(text, out.size() > maxOutput ? 0 : maxOutput + 1 - out.size());
            return out.size() <= maxOutput;
        });
        if (!whole) return false;
        out += "\r\n";
    }
    if (sheet.Part->Cut) out += OmissionLine(maxRows);
    out += "\r\n";
    return true;
}

TPartReading ReadSheetPart(TZipReader& archive, const TZipEntryInfo& part, const std::vector<bool>& dateFlags,
                           bool date1904, int maxRows, TXlsxBudget& budget) {
    TXlsxSheetCells cells(dateFlags, date1904, maxRows, budget);
    // A cell is held whole until it ends: room for the part as it states its
    // size, so that a long one is never copied to grow (address space that is
    // not written costs no memory).
    cells.Reserve(static_cast<std::size_t>(std::min<std::uint64_t>(part.Size, TZipLimits{}.MaxEntryBytes)));
    TPartReading reading;
    try {
        ZipEntryTextChunks(archive, part.Name, [&](std::string_view piece) {
            reading.Any = reading.Any || !piece.empty();
            cells.Feed(piece);
        });
        cells.Finish();
    } catch (const TXlsxSheetCells::TStop&) {
        // The row limit or the budget is reached; what follows is left out.
    }
    reading.Rows = std::move(cells.Rows);
    reading.Cut = cells.Cut;
    Arrange(reading.Rows);
    return reading;
}

}  // namespace

std::string XlsxToText(const std::filesystem::path& file, int maxRows, bool& truncated, std::size_t maxOutputBytes) {
    truncated = false;
    TZipReader archive(file);
    const std::vector<bool> dateFlags = XlsxDateFlags(ZipEntryText(archive, "xl/styles.xml"));
    const std::string workbook = ZipEntryText(archive, "xl/workbook.xml");
    const std::string rels = ZipEntryText(archive, "xl/_rels/workbook.xml.rels");
    const TXlsxSheetList sheetList(workbook, rels);
    const bool date1904 = XlsxDate1904(workbook);

    // The rows of every sheet first, as far as the row limit and the budget
    // let them go; the shared strings after them, only those the rows name.
    TXlsxBudget budget{maxOutputBytes};
    std::vector<TSheetBlock> sheets;
    // The part of each relationship, looked up once however many sheets name it.
    std::vector<const TZipEntryInfo*> parts(sheetList.TargetCount(), nullptr);
    std::vector<bool> looked(sheetList.TargetCount(), false);
    // Each part read whole, by its entry: a sheet naming it again, through
    // the same relationship or another, shares its rows instead of reading it
    // again; each sheet still pays for its text.
    std::unordered_map<const TZipEntryInfo*, std::shared_ptr<const TPartReading>> readings;
    sheetList.ForEach([&](const std::string& name, std::size_t target, std::string_view path) {
        if (!looked[target]) {
            parts[target] = FindZipEntry(archive, path);
            looked[target] = true;
        }
        if (!parts[target]) return true;  // a missing part contributes nothing, not even its heading
        std::shared_ptr<const TPartReading>& last = readings[parts[target]];
        if (!last || !last->Whole || last->Cost > budget.Left) {
            const std::size_t before = budget.Left;
            auto reading = std::make_shared<TPartReading>(ReadSheetPart(archive, *parts[target], dateFlags, date1904, maxRows, budget));
            reading->Whole = !budget.Spent;  // cut by the budget: not the whole part
            reading->Cost = before - budget.Left;
            budget.Left = before;  // taken below, as for every sheet that names it
            last = std::move(reading);
        }
        if (!last->Any) return true;  // an empty part contributes nothing
        TSheetBlock sheet{name, last};
        budget.Take(last->Cost);
        if (last->Cut) truncated = true;
        budget.Take(Heading(sheet).size() + (last->Cut ? OmissionLine(maxRows).size() : 0) + 2);
        sheets.push_back(std::move(sheet));
        return !budget.Spent;
    });
    if (budget.Spent) truncated = true;

    TSharedStrings shared;
    for (const TSheetBlock& sheet : sheets) {
        for (const TXlsxRow& row : sheet.Part->Rows)
            ForEachShownCell(row, [&](const TXlsxCell& cell) {
                if (cell.Shared) shared.Need(SharedIndex(row, cell));
                return true;
            });
    }
    if (shared.NeedsAny())
        shared.Read(archive, FindZipEntry(archive, "xl/sharedStrings.xml"), maxOutputBytes + 1,
                    2 * maxOutputBytes + 2);

    std::string out;
    out.reserve(std::min(maxOutputBytes - budget.Left, maxOutputBytes) + 65536);
    for (const TSheetBlock& sheet : sheets)
        if (!AppendSheet(sheet, shared, maxRows, maxOutputBytes, out)) {
            truncated = true;
            break;
        }
    return out;
}

}  // namespace quarvel
