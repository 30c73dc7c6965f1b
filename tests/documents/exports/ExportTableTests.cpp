/*
 * Tests that pin the text rules of the table export: column letters, invariant number text, XML
 * escaping, file and sheet name cleaning, and the date, boolean and JSON cell constructors. Most
 * tests run a table of inputs through one free function and stream the input into the failure
 * message, so a changed rule shows up as one mismatched case.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "documents/exports/ExcelWorkbookBuilder.h"
#include "documents/exports/ExportTable.h"

namespace quarvel {
namespace {

TEST(ExportTable, ColumnLettersAreBijectiveBase26) {
    // There is no zero digit, so 26 is "Z". 703 = 26*26 + 26 + 1 gives "AAA", and 16384 = 24*676 +
    // 6*26 + 4 gives X, F, D. Zero and negative indexes give an empty string.
    const std::pair<int, const char*> cases[] = {{0, ""}, {-3, ""}, {1, "A"}, {26, "Z"}, {27, "AA"},
                                                 {28, "AB"}, {52, "AZ"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
    for (const auto& [index, letters] : cases) EXPECT_EQ(ColumnLetters(index), letters) << index;
}

TEST(ExportTable, InvariantFloatToStrUsesFifteenDigitsAndAPoint) {
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints "0.3", and
    // 1234567890.123456789 keeps 10 + 5 digits. Negative zero drops its sign, and small values get
    // a two-digit exponent.
    const std::pair<double, const char*> cases[] = {
        {1234.5, "1234.5"}, {3, "3"}, {0.1, "0.1"}, {-0.0, "0"}, {0.1 + 0.2, "0.3"}, {-2.25, "-2.25"},
        {123456789012345, "123456789012345"}, {1.5e-7, "1.5e-07"}, {NAN, "NaN"},
        {INFINITY, "INF"}, {-INFINITY, "-INF"}, {1234567890.123456789, "1234567890.12346"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(InvariantFloatToStr(value), text) << value;
}

// Whole numbers keep every digit up to 2^53, where a double still holds each one.
TEST(ExportTable, InvariantFloatToStrKeepsWholeNumbersUpTo2Pow53) {
    // 2^53 has sixteen digits, one more than the general rule allows, yet it prints in full; 1e17
    // lies past that bound and takes exponent form.
    const std::pair<double, const char*> cases[] = {
        {1e15, "1000000000000000"},
        {1234567890123456, "1234567890123456"},
        {9007199254740992.0, "9007199254740992"},
        {-9007199254740992.0, "-9007199254740992"},
        {1e17, "1e+17"},
        {42, "42"},
        {0.5, "0.5"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(InvariantFloatToStr(value), text) << value;
}

TEST(ExportTable, XmlEscapeDropsWhatXmlCannotHold) {
    // The apostrophe stays unescaped. Tab, LF and CR survive while the other control bytes and NUL
    // are removed. The explicit length 7 keeps the embedded NUL inside the std::string.
    const std::pair<std::string, std::string> cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {std::string("v\x0B" "f\x0C" "n\x00" "x", 7), "vfnx"},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"bad\xC3(", "bad("},                     // truncated sequence
        {"sur\xED\xA0\x80x", "surx"},             // encoded lone surrogate
        {"nc\xEF\xBF\xBE\xEF\xBF\xBFx", "ncx"},   // U+FFFE, U+FFFF
        {"rep\xEF\xBF\xBD", "rep\xEF\xBF\xBD"},   // a real U+FFFD stays
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(XmlEscape(in), out) << in;
}

TEST(ExportTable, SafeExportFileName) {
    // The 120 limit counts characters, not bytes: 119 x plus two two-byte letters is 121
    // characters, so one letter goes and 121 bytes remain. A name of only spaces becomes empty.
    EXPECT_EQ(SafeExportFileName(" Bericht: Q1/2024 "), "Bericht_ Q1_2024");
    EXPECT_EQ(SafeExportFileName("a*b?c<d>e|f\\g\"h\ti"), "a_b_c_d_e_f_g_h_i");
    EXPECT_EQ(SafeExportFileName(std::string(200, 'x')), std::string(120, 'x'));
    EXPECT_EQ(SafeExportFileName(std::string(119, 'x') + "\xC3\xA4\xC3\xA4"), std::string(119, 'x') + "\xC3\xA4");
    EXPECT_EQ(SafeExportFileName("   "), "");
}

TEST(ExportTable, SheetNameForm) {
    // '[' becomes a space and the trailing ']' is trimmed. The cut to 31 characters comes before
    // trimming, so the second long name ends in "mit" plus two spaces that are then removed. A
    // name with nothing usable becomes Tabelle plus index + 1.
    EXPECT_EQ(SheetNameForm("Umsatz [2024]", 0), "Umsatz  2024");
    EXPECT_EQ(SheetNameForm("???", 0), "Tabelle1");
    EXPECT_EQ(SheetNameForm("???", 2), "Tabelle3");
    EXPECT_EQ(SheetNameForm("Lange Tabellenbezeichnung mit 40 Zeichen!", 0), "Lange Tabellenbezeichnung mit 4");
    EXPECT_EQ(SheetNameForm("Lange Tabellenbezeichnung mit  0 Zeichen", 0), "Lange Tabellenbezeichnung mit");
    EXPECT_EQ(SheetNameForm("'Quartal'", 0), "Quartal");
    EXPECT_EQ(SheetNameForm("A\x01" "B\xFF", 0), "AB");
    // Collisions are found ignoring letter case, umlauts included, and taken suffixes are skipped.
    // A 31-character name is cut to 27 so " (2)" still fits in 31.
    EXPECT_EQ(UniqueSheetName("Daten", {"daten"}), "Daten (2)");
    EXPECT_EQ(UniqueSheetName("ÜBER", {"über", "Über (2)"}), "ÜBER (3)");
    EXPECT_EQ(UniqueSheetName(std::string(31, 'a'), {std::string(31, 'A')}), std::string(27, 'a') + " (2)");
}

TEST(ExportTable, CellConstructors) {
    const auto d = TExportCell::FromDate(DateSerialFromYmd(2024, 1, 15) + 0.75);
    EXPECT_EQ(d.Kind, TExportCellKind::ckDate);
    EXPECT_EQ(d.Text, "15.01.2024");
    EXPECT_DOUBLE_EQ(d.Number, 45306.75);
    EXPECT_EQ(TExportCell::FromBool(true).Text, "Ja");
    EXPECT_EQ(TExportCell::FromBool(false).Number, 0);
    EXPECT_EQ(TExportCell::FromText("").Kind, TExportCellKind::ckEmpty);
    EXPECT_EQ(TExportCell::FromNumber(1234.5).AsText(), "1234.5");
    // Serial 1 is 31.12.1899, so -1.25 lands on 29.12.1899: the day of its whole part -1, not of
    // its floor -2.
    EXPECT_EQ(FormatSerialDate(-1.25), "29.12.1899");
    EXPECT_EQ(FormatSerialDateIso(1), "1899-12-31");
}

TEST(ExportTable, FromJson) {
    struct Case {
        Json value;
        TExportCellKind kind;
        std::string text;
        double number;
    };
    const Case cases[] = {
        {Json("2024-02-30"), TExportCellKind::ckText, "2024-02-30", 0},
        {Json("2024-02-29"), TExportCellKind::ckDate, "29.02.2024", 45351},
        {Json("2024-1a-01"), TExportCellKind::ckText, "2024-1a-01", 0},
        {Json("2024-01-15T10:00:00"), TExportCellKind::ckText, "2024-01-15T10:00:00", 0},
        {Json(7), TExportCellKind::ckNumber, "7", 7},
        {Json(2.5), TExportCellKind::ckNumber, "2.5", 2.5},
        {Json(true), TExportCellKind::ckBool, "Ja", 1},
        {Json(nullptr), TExportCellKind::ckEmpty, "", 0},
        {Json(""), TExportCellKind::ckEmpty, "", 0},
        {Json::parse(R"({"a":"ä"})"), TExportCellKind::ckText, R"({"a":"\u00E4"})", 0},
    };
    for (const auto& c : cases) {
        const auto cell = TExportCell::FromJSON(c.value);
        EXPECT_EQ(cell.Kind, c.kind) << c.value.dump();
        EXPECT_EQ(cell.Text, c.text) << c.value.dump();
        EXPECT_DOUBLE_EQ(cell.Number, c.number) << c.value.dump();
    }
    EXPECT_EQ(TExportCell::FromJSON(nullptr).Kind, TExportCellKind::ckEmpty);
}

}  // namespace
}  // namespace quarvel
