/*
 * Checks the text helpers against tables of inputs and exact outputs: UTF-16 length and cutting of
 * UTF-8 text, replacement of invalid UTF-8, trimming, ASCII and Unicode case changes, number text
 * and parsing without the locale, and German display numbers. Each failing row is reported
 * together with its input.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "common/Text.h"
#include "common/Utf8.h"

using namespace quarvel;

// Utf16Length counts UTF-16 units, so the four-byte emoji counts 2 and "a😀b" gives 1+2+1 = 4.
// Utf16Cut keeps at most cutAt units and drops a code point that would not fit whole, so a cut at
// 2 keeps only "a". A single invalid byte such as \xFF counts as one unit and is kept as it is.
TEST(Utf16, LengthAndCutNeverSplitACodePoint) {
    struct Case { std::string text; std::size_t units; std::size_t cutAt; std::string cut; };
    const std::vector<Case> cases = {
        {"", 0, 3, ""},
        {"abc", 3, 2, "ab"},
        {"äöü", 3, 2, "äö"},
        {"a😀b", 4, 2, "a"},         // the emoji needs two units: not cut in half
        {"a😀b", 4, 3, "a😀"},
        {"\xE2\x82", 1, 1, "\xE2\x82"},  // a truncated sequence counts as one U+FFFD
        {"x\xFFy", 3, 2, "x\xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16Length(c.text), c.units) << c.text;
        EXPECT_EQ(std::string(Utf16Cut(c.text, c.cutAt)), c.cut) << c.text;
    }
}

TEST(Utf8, SanitizeReplacesInvalidSequences) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"ä€😀", "ä€😀"},
        {"a\xC3", "a\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                   // overlong slash
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                           // a real U+FFFD stays
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(SanitizeUtf8(in), out);
        // IsValidUtf8 must agree with SanitizeUtf8: an input counts as valid exactly when
        // sanitizing leaves it unchanged.
        EXPECT_EQ(IsValidUtf8(in), in == out);
    }
}

TEST(Text, TrimmedRemovesEverythingUpToBlank) {
    // Any byte up to and including the blank, control bytes among them, is trimmed at both ends.
    // The blank between x and y stays.
    EXPECT_EQ(Trimmed(" \t\r\n\x01x y\x1F "), "x y");
    EXPECT_EQ(Trimmed("\xC2\xA0x"), "\xC2\xA0x");  // a no-break space is not trimmed
    EXPECT_EQ(Trimmed("   "), "");
}

TEST(Text, CaseFolding) {
    // The Ascii functions change only A to Z and a to z and leave multibyte letters alone.
    // UnicodeFold also expands ß to ss.
    EXPECT_EQ(AsciiLower("ÄBC-xyZ"), "Äbc-xyz");
    EXPECT_EQ(AsciiUpper("äbc"), "äBC");
    EXPECT_TRUE(SameTextAscii("Anthropic", "aNTHROPIC"));
    EXPECT_FALSE(SameTextAscii("Ä", "ä"));
    EXPECT_EQ(UnicodeLower("ÜBUNG"), "übung");
    EXPECT_EQ(UnicodeFold("Straße"), "strasse");
}

TEST(Text, NumbersIgnoreTheLocale) {
    // The lowest int64 is the edge case, because negating it would overflow.
    EXPECT_EQ(IntToText(-9223372036854775807LL - 1), "-9223372036854775808");
    EXPECT_EQ(FloatToText(1.5), "1.5");
    EXPECT_EQ(FloatToText(0.1), "0.1");
    std::int64_t v = 0;
    // Blanks around the digits are accepted, but trailing characters and empty text are refused.
    EXPECT_TRUE(TryParseInt64(" 42 ", v));
    EXPECT_EQ(v, 42);
    EXPECT_FALSE(TryParseInt64("4x", v));
    EXPECT_FALSE(TryParseInt64("", v));
}

// Points group the thousands and a comma separates the decimals. Rounding to the given decimals
// comes first, and a result that rounds to zero shows no sign: -0.001 with 2 decimals gives
// "0,00", and -1234.567 rounds to "-1.234,57".
TEST(Text, GermanDisplayNumbers) {
    const std::vector<std::tuple<double, int, std::string>> cases = {
        {1234.5, 2, "1.234,50"}, {2.5, 2, "2,50"}, {3, 0, "3"}, {1234567, 0, "1.234.567"},
        {-1234.567, 2, "-1.234,57"}, {-0.001, 2, "0,00"}, {999, 0, "999"}, {0, 2, "0,00"},
    };
    for (const auto& [value, decimals, text] : cases) EXPECT_EQ(FormatGermanNumber(value, decimals), text) << value;
}
