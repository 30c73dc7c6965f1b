/*
 * Builds export cells from values and supplies the date and XML text helpers the writers use.
 * Dates are serial day numbers with 1899-12-30 as serial 0, converted to and from civil dates
 * through days since 1970-01-01. FromJSON turns yyyy-mm-dd strings into date cells. AppendXmlText
 * is the single pass behind XmlSafeText, AppendXmlEscaped and XmlEscape: it copies runs of plain
 * ASCII in bulk and treats only the bytes NeedsXmlCare flags.
 */
#include "documents/exports/ExportTable.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

#include "common/JsonWriter.h"
#include "common/Text.h"
#include "common/Utf8.h"
#include "documents/FileNameRules.h"

namespace quarvel {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the previous year and a
    // leap day is the last day of its year.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // This counts days from March 1: March 1 gives (153*0 + 2)/5 + 0 = 0; February 29 gives
    // (153*11 + 2)/5 + 28 = 365.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant shifts the origin so that 1970-01-01 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// Serial numbers count days from this day. DateSerialFromYmd(1900, 3, 1) is 61: 2 days to New
// Year, then 31 + 28 more.
const std::int64_t kSerialEpoch = DaysFromCivil(1899, 12, 30);

// The digit check comes first because from_chars would accept a leading '-'. Empty text passes the
// loop but fails in from_chars.
bool ParseDigits(std::string_view text, int& value) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc();
}

// Bytes that need a look in XML text: markup characters, controls, non-ASCII.
constexpr bool NeedsXmlCare(unsigned char c) {
    // Tab, line feed and carriage return are below 0x20 too; they come here and are kept by the
    // switch in AppendXmlText.
    return c < 0x20 || c >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"';
}

}  // namespace

bool IsValidCalendarDate(int year, int month, int day) {
    // Month is checked before it indexes kDays. February has 29 days under the Gregorian leap
    // rule: 2000 yes, 1900 no.
    if (month < 1 || month > 12 || day < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int last = kDays[month - 1];
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) last = 29;
    return day <= last;
}

double DateSerialFromYmd(int year, int month, int day) {
    return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                               kSerialEpoch);
}

void YmdFromDateSerial(double serial, int& year, int& month, int& day) {
    // The whole-day part counts; the fraction is the time of day even before 1899-12-30.
    double whole = std::trunc(serial);
    // NaN and infinity become day 0 (1899-12-30). The clamp keeps the cast to int64 and the
    // resulting year within range.
    if (!std::isfinite(whole)) whole = 0;
    whole = std::clamp(whole, -1.0e8, 1.0e8);
    CivilFromDays(static_cast<std::int64_t>(whole) + kSerialEpoch, year, month, day);
}

std::string FormatSerialDate(double serial) {
    int y, m, d;
    YmdFromDateSerial(serial, y, m, d);
    return fmt::format("{:02}.{:02}.{:04}", d, m, y);
}

std::string FormatSerialDateIso(double serial) {
    int y, m, d;
    YmdFromDateSerial(serial, y, m, d);
    return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

TExportCell TExportCell::FromText(std::string text) {
    TExportCell cell;
    // Empty text makes an empty cell, which the sheet writer leaves out.
    cell.Kind = text.empty() ? TExportCellKind::ckEmpty : TExportCellKind::ckText;
    cell.Text = std::move(text);
    return cell;
}

TExportCell TExportCell::FromNumber(double value) {
    return TExportCell{TExportCellKind::ckNumber, InvariantFloatToStr(value), value};
}

TExportCell TExportCell::FromDate(double value) {
    return TExportCell{TExportCellKind::ckDate, FormatSerialDate(value), value};
}

TExportCell TExportCell::FromBool(bool value) {
    return TExportCell{TExportCellKind::ckBool, value ? "Ja" : "Nein", value ? 1.0 : 0.0};
}

// Null or absent values become empty, numbers and bools keep their kind, and any other JSON
// becomes text. A 10-character yyyy-mm-dd naming a real day becomes a date cell; an impossible day
// such as the 30th of February stays text.
TExportCell TExportCell::FromJSON(const Json* value) {
    if (value == nullptr || value->is_null()) return FromText({});
    if (value->is_number()) return FromNumber(value->get<double>());
    if (value->is_boolean()) return FromBool(value->get<bool>());
    std::string text = value->is_string() ? value->get<std::string>() : JsonToText(*value);
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        int y, m, d;
        if (ParseDigits(std::string_view(text).substr(0, 4), y) && ParseDigits(std::string_view(text).substr(5, 2), m) &&
            ParseDigits(std::string_view(text).substr(8, 2), d) && IsValidCalendarDate(y, m, d))
            return FromDate(DateSerialFromYmd(y, m, d));
    }
    return FromText(std::move(text));
}

namespace {

// Copies text, dropping what XML 1.0 cannot hold and, when asked, escaping markup.
void AppendXmlText(std::string& out, std::string_view text, bool escapeMarkup) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* run = p;
        while (p < end && !NeedsXmlCare(static_cast<unsigned char>(*p))) ++p;
        out.append(run, p);
        if (p == end) break;
        const unsigned char c = static_cast<unsigned char>(*p);
        // Without escaping, markup characters pass through unchanged.
        if (!escapeMarkup && (c == '&' || c == '<' || c == '>' || c == '"')) {
            out.push_back(static_cast<char>(c));
            ++p;
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; ++p; continue;
            case '<': out += "&lt;"; ++p; continue;
            case '>': out += "&gt;"; ++p; continue;
            case '"': out += "&quot;"; ++p; continue;
            case '\t': case '\n': case '\r': out.push_back(static_cast<char>(c)); ++p; continue;
            default: break;
        }
        // All other control characters are dropped.
        if (c < 0x20) { ++p; continue; }
        char32_t cp;
        // A malformed sequence decodes to the replacement character and is dropped. A literal
        // U+FFFD, encoded EF BF BD, is kept, and the noncharacters U+FFFE and U+FFFF are dropped.
        const std::size_t n = DecodeUtf8(p, end, cp);
        const bool literalReplacement = n == 3 && c == 0xEF && static_cast<unsigned char>(p[1]) == 0xBF &&
                                        static_cast<unsigned char>(p[2]) == 0xBD;
        const bool invalid = cp == kReplacementChar && !literalReplacement;
        if (!invalid && cp != 0xFFFE && cp != 0xFFFF) out.append(p, n);
        p += n;
    }
}

}  // namespace

void AppendXmlEscaped(std::string& out, std::string_view text) { AppendXmlText(out, text, true); }

std::string XmlSafeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendXmlText(out, text, false);
    return out;
}

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendXmlEscaped(out, text);
    return out;
}

// The name is trimmed, forbidden characters are replaced, it is trimmed again, and finally it is
// cut to 120 UTF-16 units.
std::string SafeExportFileName(std::string_view name) {
    std::string out(TrimmedView(name));
    ReplaceForbiddenFileNameChars(out);
    out = Trimmed(out);
    return std::string(Utf16Cut(out, 120));
}

}  // namespace quarvel
