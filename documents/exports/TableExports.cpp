/*
 * Writes tables as an HTML page, a JSON document or an XML document, each through
 * WriteBomTextFile: the BOM goes first, the format's lambda appends to the output buffer and
 * offers it for spilling after every row, and the file is committed after the final flush. Cells
 * are read by column index through CellAt, so a row shorter than the column list yields empty
 * cells and cells beyond it are left out. CellToJSON, CellToXmlText, XmlElementName and
 * UniqueJsonKeys turn cells and captions into each format's values and names.
 */
#include "documents/exports/TableExports.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <cmath>
#include <ctime>
#include <set>

#include "common/Text.h"
#include "common/TextFile.h"
#include "common/Utf8.h"
#include "documents/TextOutput.h"

namespace quarvel {

namespace {

// Every whole number up to 2^53 in magnitude is exact in a double, so CellToJSON can turn it into
// an int64 without changing its value.
constexpr double kExactLimit = 9007199254740992.0;  // 2^53

// Converts through system_clock::to_time_t and the reentrant localtime_r, so the stamps show local
// time with no zone offset.
std::tm LocalTime(TDateTime now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string IsoLocalTime(TDateTime now) {
    const std::tm tm = LocalTime(now);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

std::string GermanLocalTime(TDateTime now) {
    const std::tm tm = LocalTime(now);
    return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                       tm.tm_min);
}

// Null when the row has fewer cells than the table has columns; each writer then emits an empty
// cell, null or a self-closing element.
const TExportCell* CellAt(const TExportRow& row, std::size_t index) {
    return index < row.size() ? &row[index] : nullptr;
}

// A JSON string with raw UTF-8 from U+0080 up; invalid UTF-8 becomes U+FFFD so
// the file stays readable.
void AppendJsonUtf8String(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '"';
    // Invalid input is replaced by its sanitized copy; cleaned lives to the end of the function,
    // so text never points at freed memory.
    const bool valid = IsValidUtf8(text);
    std::string cleaned;
    if (!valid) {
        cleaned = SanitizeUtf8(text);
        text = cleaned;
    }
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// Arrays and objects end up as their dumped text inside a string, so each row member stays one
// scalar value.
void AppendJsonScalar(std::string& out, const Json& value) {
    if (value.is_null())
        out += "null";
    else if (value.is_boolean())
        out += value.get<bool>() ? "true" : "false";
    else if (value.is_number_integer())
        out += IntToText(value.get<std::int64_t>());
    else if (value.is_number()) {
        // The search starts at start, so only the newly appended number is checked; text with no
        // '.', 'e' or 'E' gets ".0" so a reader still sees a floating value.
        const std::size_t start = out.size();
        AppendInvariantFloat(out, value.get<double>());
        if (out.find_first_of(".eE", start) == std::string::npos) out += ".0";
    } else if (value.is_string())
        AppendJsonUtf8String(out, value.get_ref<const std::string&>());
    else
        AppendJsonUtf8String(out, value.dump());
}

void Indent(std::string& out, int level) {
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// The code points XML allows at the start of a name, without ':'.
bool IsXmlNameStartChar(char32_t c) {
    return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Adds digits, '-', '.', U+00B7 and the combining ranges, which may follow but not start a name.
bool IsXmlNameChar(char32_t c) {
    return IsXmlNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Streams a text file that begins with the byte-order mark; `body` appends to
// the buffer and spills it now and then.
template <class TBody>
void WriteBomTextFile(const std::filesystem::path& fileName, TBody&& body) {
    TOutputFile file(fileName);
    TTextOutput output(file);
    output.Buffer() += kUtf8Bom;
    body(output, output.Buffer());
    // Flush runs before Commit so the tail still in the buffer reaches the file before it is
    // committed.
    output.Flush();
    file.Commit();
}

}  // namespace

// Writes the whole text at once, BOM first, without the streaming buffer.
void WriteUtf8File(const std::filesystem::path& fileName, std::string_view text) {
    TOutputFile file(fileName);
    file.Write(kUtf8Bom);
    file.Write(text);
    file.Commit();
}

Json CellToJSON(const TExportCell& cell) {
    switch (cell.Kind) {
        case TExportCellKind::ckEmpty: return nullptr;
        case TExportCellKind::ckNumber:
            if (!std::isfinite(cell.Number)) return nullptr;
            // E.g. 42.0 gives 42, 2.5 stays 2.5, and 1e16, above 2^53, stays a double; -0.0 equals
            // its truncation and becomes 0.
            if (cell.Number == std::trunc(cell.Number) && std::fabs(cell.Number) <= kExactLimit)
                return static_cast<std::int64_t>(cell.Number);
            return cell.Number;
        case TExportCellKind::ckDate: return FormatSerialDateIso(cell.Number);
        // Booleans are held in Number; any non-zero value is true.
        case TExportCellKind::ckBool: return cell.Number != 0;
        case TExportCellKind::ckText: return cell.Text;
    }
    return nullptr;
}

std::string CellToXmlText(const TExportCell& cell) {
    switch (cell.Kind) {
        case TExportCellKind::ckEmpty: return {};
        case TExportCellKind::ckNumber: return InvariantFloatToStr(cell.Number);
        case TExportCellKind::ckDate: return FormatSerialDateIso(cell.Number);
        case TExportCellKind::ckBool: return cell.Number != 0 ? "true" : "false";
        case TExportCellKind::ckText: return cell.Text;
    }
    return {};
}

std::string XmlElementName(std::string_view caption) {
    // Blanks at both ends are trimmed first, so they do not turn into leading or trailing '_'.
    const std::string_view text = TrimmedView(caption);
    std::string name;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        char32_t cp;
        const std::size_t n = DecodeUtf8(p, end, cp);
        // Only U+0020 becomes '_'; other characters are kept when they are '_', '-', '.' or an ICU
        // letter or digit that XML also allows in names, and dropped otherwise. Example: "1.
        // Quartal" becomes "1._Quartal" here and "_1._Quartal" below; "Preis (€)" becomes
        // "Preis_".
        if (cp == ' ')
            name += '_';
        else if ((cp == '_' || cp == '-' || cp == '.' ||
                  ((u_isalpha(static_cast<UChar32>(cp)) || u_isdigit(static_cast<UChar32>(cp))) && IsXmlNameChar(cp))))
            name.append(p, n);
        p += n;
    }
    if (name.empty()) return "Feld";
    // A name whose first character may not start an XML name, such as a digit, '-' or '.', gets a
    // leading '_'.
    char32_t first;
    DecodeUtf8(name.data(), name.data() + name.size(), first);
    if (!(first == '_' || (u_isalpha(static_cast<UChar32>(first)) && IsXmlNameStartChar(first)))) name.insert(0, "_");
    return name;
}

// Example: captions "A", "A", "A (2)" give "A", "A (3)", "A (2)"; "A (2)" is passed over for the
// second "A" because a real column holds it. Since numbered keys never equal a caption, every
// first occurrence keeps its caption.
std::vector<std::string> UniqueJsonKeys(const std::vector<std::string>& captions) {
    const std::set<std::string> captionSet(captions.begin(), captions.end());
    std::set<std::string> assigned;
    std::vector<std::string> keys;
    keys.reserve(captions.size());
    for (const auto& caption : captions) {
        std::string key = caption;
        // A numbered key never takes the name of another real column.
        for (int n = 2; assigned.count(key) != 0 || (key != caption && captionSet.count(key) != 0); ++n)
            key = fmt::format("{} ({})", caption, n);
        assigned.insert(key);
        keys.push_back(std::move(key));
    }
    return keys;
}

void ExportTablesToHtml(const TExportTableList& tables, std::string_view title, const std::filesystem::path& fileName,
                        TDateTime now) {
    // The title is escaped twice, for the page title and the h1; the creation line uses German
    // local time.
    WriteBomTextFile(fileName, [&](TTextOutput& output, std::string& out) {
        out +=
            "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
        AppendXmlEscaped(out, title);
        out +=
            "</title><style>body{font-family:Segoe UI,Arial,sans-serif;font-size:14px;margin:24px;color:#222}"
            "h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:24px 0 6px}.meta{color:#666;font-size:12px;"
            "margin-bottom:12px}table{border-collapse:collapse;width:100%;margin-bottom:16px}th,td{border:1px solid "
            "#ccc;padding:5px 8px;text-align:left;vertical-align:top}th{background:#e9eef5;position:sticky;top:0}"
            "tr:nth-child(even) td{background:#f7f9fb}td.num{text-align:right;white-space:nowrap}td.date"
            "{white-space:nowrap}</style></head><body><h1>";
        AppendXmlEscaped(out, title);
        out += "</h1><div class=\"meta\">Erstellt am ";
        out += GermanLocalTime(now);
        out += " mit VEXO/Objects KI-Assistent</div>";
        for (const TExportTable* table : tables) {
            // A table heading appears with two or more tables, or when the single table's name is
            // non-empty and differs from the title under SameTextAscii, so a lone table named like
            // the page is not titled twice.
            if (tables.size() >= 2 || (!table->Name().empty() && !SameTextAscii(table->Name(), title))) {
                out += "<h2>";
                AppendXmlEscaped(out, table->Name());
                out += "</h2>";
            }
            out += fmt::format("<div class=\"meta\">{} Zeile(n)</div><table><thead><tr>", table->RowCount());
            for (const auto& caption : table->Columns()) {
                out += "<th>";
                AppendXmlEscaped(out, caption);
                out += "</th>";
            }
            out += "</tr></thead><tbody>";
            const std::size_t columns = table->Columns().size();
            for (const auto& row : table->Rows()) {
                out += "<tr>";
                // Cells are written up to the column count only, so every row has the header's
                // width.
                for (std::size_t i = 0; i < columns; ++i) {
                    const TExportCell* cell = CellAt(row, i);
                    if (cell == nullptr) {
                        out += "<td></td>";
                        continue;
                    }
                    // Numbers use the right-aligned num class and the invariant number text; dates
                    // get the nowrap date class, every other kind its AsText, escaped.
                    if (cell->Kind == TExportCellKind::ckNumber) {
                        out += "<td class=\"num\">";
                        out += InvariantFloatToStr(cell->Number);
                    } else {
                        out += cell->Kind == TExportCellKind::ckDate ? "<td class=\"date\">" : "<td>";
                        AppendXmlEscaped(out, cell->AsText());
                    }
                    out += "</td>";
                }
                out += "</tr>";
                output.Spill();
            }
            out += "</tbody></table>";
        }
        out += "</body></html>";
    });
}

void ExportTablesToJson(const TExportTableList& tables, std::string_view title, const std::filesystem::path& fileName,
                        TDateTime now) {
    // The JSON is laid out by hand, two spaces per level, so each row can be spilled as it is
    // written; every array prints as [] when empty.
    WriteBomTextFile(fileName, [&](TTextOutput& output, std::string& out) {
        out += "{\n  \"title\": ";
        AppendJsonUtf8String(out, title);
        out += ",\n  \"created\": \"" + IsoLocalTime(now) + "\",\n  \"tables\": [";
        bool firstTable = true;
        for (const TExportTable* table : tables) {
            out += firstTable ? "\n" : ",\n";
            firstTable = false;
            Indent(out, 2);
            out += "{\n";
            Indent(out, 3);
            out += "\"name\": ";
            AppendJsonUtf8String(out, table->Name());
            out += ",\n";
            Indent(out, 3);
            out += "\"columns\": [";
            for (std::size_t i = 0; i < table->Columns().size(); ++i) {
                out += i == 0 ? "\n" : ",\n";
                Indent(out, 4);
                AppendJsonUtf8String(out, table->Columns()[i]);
            }
            if (!table->Columns().empty()) {
                out += '\n';
                Indent(out, 3);
            }
            out += "],\n";
            Indent(out, 3);
            out += fmt::format("\"row_count\": {},\n", table->RowCount());
            Indent(out, 3);
            out += "\"rows\": [";
            // Keys come from UniqueJsonKeys, so duplicate captions still give one member each;
            // there is one key per column, and a missing cell is written as null like an empty
            // one.
            const std::vector<std::string> keys = UniqueJsonKeys(table->Columns());
            bool firstRow = true;
            for (const auto& row : table->Rows()) {
                out += firstRow ? "\n" : ",\n";
                firstRow = false;
                Indent(out, 4);
                out += '{';
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    out += i == 0 ? "\n" : ",\n";
                    Indent(out, 5);
                    AppendJsonUtf8String(out, keys[i]);
                    out += ": ";
                    const TExportCell* cell = CellAt(row, i);
                    AppendJsonScalar(out, cell ? CellToJSON(*cell) : Json());
                }
                if (!keys.empty()) {
                    out += '\n';
                    Indent(out, 4);
                }
                out += '}';
                output.Spill();
            }
            if (!firstRow) {
                out += '\n';
                Indent(out, 3);
            }
            out += "]\n";
            Indent(out, 2);
            out += '}';
        }
        if (!firstTable) out += "\n  ";
        out += "]\n}";
    });
}

void ExportTablesToXml(const TExportTableList& tables, std::string_view title, const std::filesystem::path& fileName,
                       TDateTime now) {
    WriteBomTextFile(fileName, [&](TTextOutput& output, std::string& out) {
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<export title=\"";
        AppendXmlEscaped(out, title);
        out += "\" created=\"" + IsoLocalTime(now) + "\">\n";
        for (const TExportTable* table : tables) {
            out += "  <table name=\"";
            AppendXmlEscaped(out, table->Name());
            out += fmt::format("\" rows=\"{}\">\n", table->RowCount());
            // The opening text of each column's element, computed once per table.
            std::vector<std::string> opens, names;
            for (const auto& caption : table->Columns()) {
                std::string name = XmlElementName(caption);
                std::string open = "      <" + name;
                // When the element name differs from the caption the caption is kept in a name
                // attribute, so the renaming loses nothing; matching names leave the element
                // plain.
                if (name != caption) {
                    open += " name=\"";
                    AppendXmlEscaped(open, caption);
                    open += '"';
                }
                opens.push_back(std::move(open));
                names.push_back(std::move(name));
            }
            for (const auto& row : table->Rows()) {
                out += "    <row>\n";
                for (std::size_t i = 0; i < names.size(); ++i) {
                    out += opens[i];
                    const TExportCell* cell = CellAt(row, i);
                    // Missing and empty cells both become a self-closing element, so every row
                    // lists every column.
                    if (cell != nullptr && cell->Kind != TExportCellKind::ckEmpty) {
                        out += '>';
                        AppendXmlEscaped(out, CellToXmlText(*cell));
                        out += "</";
                        out += names[i];
                        out += ">\n";
                    } else {
                        out += "/>\n";
                    }
                }
                out += "    </row>\n";
                output.Spill();
            }
            out += "  </table>\n";
        }
        out += "</export>\n";
    });
}

}  // namespace quarvel
