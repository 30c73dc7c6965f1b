#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exception.h"
#include "common/Json.h"
#include "documents/CellNotation.h"

namespace quarvel {

// An export that cannot be written as asked (a table too large for the format).
class EExportError : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "EExportError"; }
};

enum class TExportCellKind { ckEmpty, ckText, ckNumber, ckDate, ckBool };

// One typed cell. Dates are day counts from 1899-12-30 with the time of day as
// the fraction, the spreadsheet serial numbering from 1900-03-01 on.
struct TExportCell {
    TExportCellKind Kind = TExportCellKind::ckEmpty;
    std::string Text;
    double Number = 0;

    static TExportCell FromText(std::string text);
    static TExportCell FromNumber(double value);
    static TExportCell FromDate(double value);
    static TExportCell FromBool(bool value);
    // No value or null: empty; numbers, Booleans; "yyyy-mm-dd" strings become
    // dates; any other string, object or array becomes text.
    static TExportCell FromJSON(const Json* value);
    static TExportCell FromJSON(const Json& value) { return FromJSON(&value); }

    const std::string& AsText() const { return Text; }
};

using TExportRow = std::vector<TExportCell>;

// A named table of column captions and rows. Rows may be shorter or longer than
// the column list: writers read only the cells below the column count.
class TExportTable {
public:
    explicit TExportTable(std::string name = {}) : FName(std::move(name)) {}

    const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }
    const std::vector<std::string>& Columns() const { return FColumns; }
    const std::vector<TExportRow>& Rows() const { return FRows; }

    void AddColumn(std::string caption) { FColumns.push_back(std::move(caption)); }
    void AddRow(TExportRow cells) { FRows.push_back(std::move(cells)); }
    void ReserveRows(std::size_t count) { FRows.reserve(count); }

    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    int RowCount() const { return static_cast<int>(FRows.size()); }

private:
    std::string FName;
    std::vector<std::string> FColumns;
    std::vector<TExportRow> FRows;
};

// XML text: & < > " escaped, the apostrophe kept. Whatever XML 1.0 cannot hold
// is dropped: control characters other than tab, LF and CR, invalid UTF-8
// (lone surrogates included), U+FFFE and U+FFFF.
std::string XmlEscape(std::string_view text);
void AppendXmlEscaped(std::string& out, std::string_view text);
// The text without what XmlEscape drops, markup characters kept.
std::string XmlSafeText(std::string_view text);

// A requested name made safe as a file name (without folder or extension
// handling): trimmed, reserved characters replaced by "_", at most 120 UTF-16 units.
std::string SafeExportFileName(std::string_view name);

// Day serial <-> calendar date (proleptic Gregorian).
double DateSerialFromYmd(int year, int month, int day);
void YmdFromDateSerial(double serial, int& year, int& month, int& day);
bool IsValidCalendarDate(int year, int month, int day);
// The whole-day part as "dd.mm.yyyy" or as "yyyy-mm-dd".
std::string FormatSerialDate(double serial);
std::string FormatSerialDateIso(double serial);

}  // namespace quarvel
