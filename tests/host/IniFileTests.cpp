#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "tests/fakes/CollidingNames.h"

using namespace quarvel;

namespace {

struct TLookup {
    const char* section;
    const char* key;
    const char* value;  // nullptr: no such value
};

void ExpectLookups(const TIniFile& ini, const std::vector<TLookup>& lookups) {
    for (const TLookup& l : lookups) {
        SCOPED_TRACE(std::string(l.section) + "/" + l.key);
        EXPECT_EQ(ini.ValueExists(l.section, l.key), l.value != nullptr);
        EXPECT_EQ(ini.ReadString(l.section, l.key, "-"), l.value ? l.value : "-");
    }
}

}  // namespace

TEST(IniFile, KeepsTheWrittenOrderAndFindsNamesIgnoringCase) {
    TIniFile ini = TIniFile::Parse(
        "\xEF\xBB\xBF" "vorher=weg\r\n[Zweite]\r\nB=2\r\n; Anmerkung\r\nA=1\r\nb=doppelt\r\n\r\n"
        "[Erste]\nX = x \n[ZWEITE]\nC=3\n[Dritte]\nkaputt\n");
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Zweite", "Erste", "Dritte"}));
    ExpectLookups(ini, {{"zweite", "b", "2"}, {"Zweite", "A", "1"}, {"zweite", "c", "3"}, {"erste", "X", " x "},
                        {"Dritte", "kaputt", nullptr}, {"Vierte", "A", nullptr}, {"Erste", "Y", nullptr}});
    EXPECT_EQ(ini.ToText(), "[Zweite]\r\nB=2\r\n; Anmerkung\r\nA=1\r\nb=doppelt\r\nC=3\r\n\r\n"
                            "[Erste]\r\nX = x \r\n\r\n[Dritte]\r\nkaputt\r\n");

    // Changes after an erase and a deletion still find what follows them.
    ini.EraseSection("ZWEITE");
    ini.WriteString("dritte", "Neu", "n\r\neu");
    ini.WriteString("ERSTE", "x", "y");
    ini.WriteString("Vierte", "Z", "z");
    ini.WriteString("Vierte", "A", "a");
    ini.DeleteKey("vierte", "z");
    ini.WriteString("Vierte", "B", "b");
    ini.WriteString("Vierte", "a", "A");
    ini.WriteString("Erste\t", "T", "t");  // written as "Erste " beside "Erste"
    ini.WriteString("Erste\t", "T", "u");  // and found there again
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Erste", "Dritte", "Vierte", "Erste "}));
    ExpectLookups(ini, {{"Zweite", "B", nullptr}, {"erste", "X", "y"}, {"Dritte", "neu", "n  eu"},
                        {"Vierte", "Z", nullptr}, {"VIERTE", "a", "A"}, {"Vierte", "B", "b"}, {"Erste ", "T", "u"}});
    EXPECT_EQ(ini.ToText(), "[Erste]\r\nX=y\r\n\r\n[Dritte]\r\nkaputt\r\nNeu=n  eu\r\n\r\n"
                            "[Vierte]\r\nA=A\r\nB=b\r\n\r\n[Erste ]\r\nT=u\r\n");
}

// 400000 sections: a lookup that walks the sections for every header takes
// many minutes for this file (and 12 s already for 80000).
TEST(IniFile, AFileOfManySectionsReadsWhole) {
    constexpr int kSections = 400000;
    std::string text;
    for (int i = 1; i <= kSections; ++i) text += "[Service" + std::to_string(i) + "]\r\nURL=http://h" + std::to_string(i) + "\r\n\r\n";
    text.resize(text.size() - 2);
    const TIniFile ini = TIniFile::Parse(text);
    const std::vector<std::string> sections = ini.Sections();
    ASSERT_EQ(sections.size(), static_cast<std::size_t>(kSections));
    for (int i : {1, 2, 199999, kSections}) {
        EXPECT_EQ(sections[static_cast<std::size_t>(i - 1)], "Service" + std::to_string(i));
        EXPECT_EQ(ini.ReadString("SERVICE" + std::to_string(i), "url"), "http://h" + std::to_string(i));
    }
    EXPECT_EQ(ini.ToText(), text);
}

// A damaged file: every header twice in other case, the second time after all
// others, headers that never close, lines without "=", one key written many
// times and many keys in one section.
TEST(IniFile, ADamagedFileOfManySectionsReadsWhole) {
    constexpr int kSections = 200000;
    std::string text = "[Alles\n";
    for (int i = 0; i < kSections; ++i) text += "[Teil" + std::to_string(i) + "]\nA=" + std::to_string(i) + "\n[kaputt\n";
    for (int i = 0; i < kSections; ++i) text += "[TEIL" + std::to_string(i) + "]\nB=" + std::to_string(i) + "\nA=x\nohne\n";
    text += "[Viele]\n";
    for (int i = 0; i < kSections; ++i) text += "K" + std::to_string(i) + "=" + std::to_string(i) + "\nk0=spaet\n";
    TIniFile ini = TIniFile::Parse(text);
    EXPECT_EQ(ini.Sections().size(), static_cast<std::size_t>(kSections) + 1);
    for (int i : {0, 1, 123456, kSections - 1}) {
        const std::string s = "teil" + std::to_string(i);
        EXPECT_EQ(ini.ReadString(s, "A"), std::to_string(i));  // the first value of a key given twice
        EXPECT_EQ(ini.ReadString(s, "b"), std::to_string(i));
        EXPECT_EQ(ini.ReadString("viele", "k" + std::to_string(i)), std::to_string(i));
    }
    EXPECT_FALSE(ini.SectionExists("kaputt"));
    // Writing every key of the big section again keeps its lines where they are.
    for (int i = 0; i < kSections; ++i) ini.WriteString("Viele", "K" + std::to_string(i), "neu");
    const std::string out = ini.ToText();
    EXPECT_NE(out.find("[Viele]\r\nK0=neu\r\nk0=spaet\r\nK1=neu\r\nk0=spaet\r\n"), std::string::npos);
    EXPECT_EQ(out.find("k0=neu"), std::string::npos);
}

// Section names and keys that a damaged or planted settings.ini or services.ini
// chooses, all of one std::hash value, cost what as many ordinary ones cost
// (40,000 such sections took 9 s and more, ordinary ones 0.5 s). Counted, 4000
// names show it: kept by std::hash they would cost some eight million compared
// names against a few thousand.
TEST(IniFile, CollidingSectionsAndKeysCostWhatOrdinaryOnesCost) {
    constexpr std::size_t kNames = 4000;
    const auto colliding = fakes::StdHashCollidingNames(kNames, fakes::IniNameByte);
    const auto ordinary = fakes::StdHashOrdinaryNames(kNames, fakes::IniNameByte);
    struct TShape {
        const char* Kind;
        std::string (*Line)(const std::string& name, std::size_t i);
        std::string (*Read)(const TIniFile& ini, const std::string& name);
    };
    const TShape shapes[] = {
        {"sections", [](const std::string& name, std::size_t i) { return "[" + name + "]\r\nURL=" + std::to_string(i) + "\r\n"; },
         [](const TIniFile& ini, const std::string& name) { return ini.ReadString(name, "url"); }},
        {"keys", [](const std::string& name, std::size_t i) { return name + "=" + std::to_string(i) + "\r\n"; },
         [](const TIniFile& ini, const std::string& name) { return ini.ReadString("Viele", name); }},
    };
    for (const TShape& shape : shapes) {
        SCOPED_TRACE(shape.Kind);
        auto textOf = [&](const std::vector<std::string>& names) {
            std::string text = "[Viele]\r\n";
            for (std::size_t i = 0; i < names.size(); ++i) text += shape.Line(names[i], i);
            return text;
        };
        auto readAll = [&](const std::string& text, const std::vector<std::string>& names) {
            const TIniFile ini = TIniFile::Parse(text);
            for (std::size_t i = 0; i < names.size(); ++i)
                if (shape.Read(ini, names[i]) != std::to_string(i)) ADD_FAILURE() << "name " << i;
        };
        const std::vector<std::string> quarter(ordinary.begin(), ordinary.begin() + kNames / 4);
        const std::string collidingText = textOf(colliding), ordinaryText = textOf(ordinary),
                          quarterText = textOf(quarter);
        // Counted in compared names: each lookup compares about one; a walk
        // along a bucket of colliding names would compare all earlier ones.
        const std::uint64_t collidingCost = fakes::WorkSteps([&] { readAll(collidingText, colliding); });
        const std::uint64_t ordinaryCost = fakes::WorkSteps([&] { readAll(ordinaryText, ordinary); });
        const std::uint64_t quarterCost = fakes::WorkSteps([&] { readAll(quarterText, quarter); });
        EXPECT_GE(ordinaryCost, kNames);  // every name was looked up and found
        EXPECT_LT(collidingCost, 2 * ordinaryCost) << collidingCost << " against " << ordinaryCost;
        EXPECT_LT(ordinaryCost, 6 * quarterCost) << ordinaryCost << " against " << quarterCost;
    }
}
