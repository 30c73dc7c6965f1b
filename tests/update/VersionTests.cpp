#include <gtest/gtest.h>

#include "platform/UpdateCheck.h"

using namespace quarvel;

TEST(UpdateVersion, ParsesDottedIntegersOnly) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<int> parts;
    };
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
