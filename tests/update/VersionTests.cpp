/*
 * Tests for the version helpers used by the update check. ParseVersion turns dotted integers into
 * parts, and CompareVersions compares two such texts part by part. BuildPart takes the text after
 * the first dot, and VersionForDisplay squeezes any text into one short printable line. The cases
 * pin trimming, overflow and invalid input, and a fuzz run bounds the display form for random
 * bytes.
 */
#include <gtest/gtest.h>

#include <random>

#include "common/Utf8.h"
#include "platform/UpdateCheck.h"

using namespace quarvel;

TEST(UpdateVersion, ParsesDottedIntegersOnly) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<int> parts;
    };
    // Negative numbers parse; 2147483648 is one past INT_MAX and fails; blanks around each piece
    // are trimmed before conversion.
    const Case cases[] = {
        {"3.1", true, {3, 1}},
        {"3.1.0.0", true, {3, 1, 0, 0}},
        {" 3.0 ", true, {3, 0}},
        {"3. 1", true, {3, 1}},          // every piece is trimmed
        {"3..1", false, {}},             // an empty piece is a piece that does not convert
        {"3.a", false, {}},
        {"3.1-beta", false, {}},
        {"-1", true, {-1}},
        {"2147483647", true, {2147483647}},
        {"2147483648", false, {}},       // past 32 bits
        {"", false, {}},
        {"  ", false, {}},
    };
    for (const Case& c : cases) {
        // Seeded with 99 so a success proves the parts are replaced, not appended to.
        std::vector<int> parts{99};
        EXPECT_EQ(ParseVersion(c.text, parts), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(parts, c.parts) << '"' << c.text << '"';
        }
    }
}

TEST(UpdateVersion, ComparesPartByPartWithMissingPartsAsZero) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {
        {"3.1", "3.1.0.0", 0},
        {"3.2", "3.1.9", 1},
        {"3.1.9", "3.2", -1},
        {"10.0", "9.9", 1},              // numbers, not letters
        {" 3.0 ", "3", 0},
        {"3.2.1", "3.2.1.1", -1},
        {"-1", "0", -1},
        {"3..1", "1.0", 0},              // what does not parse offers nothing
        {"3.a", "1.0", 0},
        {"9.9", "2147483648", 0},
        {"", "3.1", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(UpdateVersion, BuildPartIsTheTextAfterTheFirstDot) {
    EXPECT_EQ(BuildPart("1.0.0.10890"), "0.0.10890");
    EXPECT_EQ(BuildPart(" 3.2.1.0 "), "2.1.0");
    EXPECT_EQ(BuildPart("12345"), "12345");
    EXPECT_EQ(BuildPart("3."), "");
    EXPECT_EQ(BuildPart(""), "");
}

TEST(UpdateVersion, OwnVersionHasFourParts) {
    std::vector<int> parts;
    ASSERT_TRUE(ParseVersion(GetOwnVersion(), parts)) << GetOwnVersion();
    EXPECT_EQ(parts.size(), 4u);
}

// Up to 40 characters pass; beyond that 40 are kept plus "…". Line breaks become spaces and other
// control characters go. The emoji is two UTF-16 units, so 39 + 2 = 41 exceeds 40 and it is
// dropped whole.
TEST(UpdateVersion, ForDisplayAVersionIsOneShortLine) {
    const struct {
        std::string in, out;
    } cases[] = {
        {" 3.2.1.0 ", "3.2.1.0"},
        {std::string(40, '9'), std::string(40, '9')},
        {std::string(41, '9'), std::string(40, '9') + "…"},
        {"3.1\nFehler: eingeschleust", "3.1 Fehler: eingeschleust"},
        {"3.1\r\t\x7F", "3.1"},
        {std::string(39, '1') + "ä" + "x", std::string(39, '1') + "ä…"},
        {std::string(39, '1') + "\xF0\x9F\x98\x80", std::string(39, '1') + "…"},  // never half a code point
    };
    for (const auto& c : cases) EXPECT_EQ(VersionForDisplay(c.in), c.out) << c.in;
}

// Whatever a worker sends, up to a megabyte of any bytes: one line of valid
// UTF-8 of at most 40 characters and the ellipsis.
TEST(UpdateVersion, ForDisplayAnyWorkerTextIsBounded) {
    // Fixed seed, so every run feeds the same bytes.
    std::mt19937 random(20);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{64} << 10,
                                   std::size_t{1} << 20}) {
        std::string text(size, '\0');
        for (char& c : text) c = static_cast<char>(random() & 0xFF);
        const std::string shown = VersionForDisplay(text);
        EXPECT_TRUE(IsValidUtf8(shown)) << size;
        // The length is counted in UTF-16 units; the +1 allows the ellipsis.
        EXPECT_LE(Utf16Length(shown), kMaxVersionDisplay + 1) << size;
        // No byte below 0x20 may remain; the bytes of multibyte UTF-8 sequences are all 0x80 or
        // above and pass.
        for (const char c : shown) EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << size;
    }
}
