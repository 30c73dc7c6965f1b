#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CollidingPackages.h"
#include "documents/ZipReader.h"
#include "documents/reading/TextExtraction.h"
#include "tests/fakes/CollidingNames.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;

namespace {

// Names that all share one value of std::hash cost what as many ordinary names
// cost: a reader that hashed them with it would walk all earlier ones for each
// (40,000 entry names of a Word document took 6 s, ordinary ones 0.3 s). The
// cost is counted in compared names, which such a walk makes n²/2 of: some
// eight million for these 4000 names, against a bound of a few ten thousand.
constexpr std::size_t kNames = 4000;
constexpr std::uint64_t kMostCostRatio = 2;

struct TPackages {
    fakes::TTempFolder Temp;
    std::vector<std::string> Colliding, Ordinary;
    std::filesystem::path CollidingFile = Temp.Path() / "kollidierend";
    std::filesystem::path OrdinaryFile = Temp.Path() / "gewoehnlich";
};

template <typename FWrite>
void WriteBoth(TPackages& p, fakes::TByteFilter allowed, const char* extension, FWrite write) {
    p.Colliding = fakes::StdHashCollidingNames(kNames, allowed);
    p.Ordinary = fakes::StdHashOrdinaryNames(kNames, allowed);
    p.CollidingFile += extension;
    p.OrdinaryFile += extension;
    write(p.CollidingFile, p.Colliding);
    write(p.OrdinaryFile, p.Ordinary);
}

template <typename FRead>
void ExpectSameCost(const TPackages& p, FRead read) {
    const std::uint64_t colliding = fakes::WorkSteps([&] { read(p.CollidingFile); });
    const std::uint64_t ordinary = fakes::WorkSteps([&] { read(p.OrdinaryFile); });
    // Ordinary names cost a few comparisons each at most; so do colliding ones.
    EXPECT_LE(ordinary, 4 * kNames);
    EXPECT_LE(colliding, kMostCostRatio * (ordinary + kNames)) << colliding << " against " << ordinary;
}

}  // namespace

TEST(CollidingNames, WordDocumentEntryNamesCostWhatOrdinaryNamesCost) {
    TPackages p;
    WriteBoth(p, fakes::ZipNameByte, ".docx", testkit::WriteDocxWithEntryNames);
    for (const auto& file : {p.CollidingFile, p.OrdinaryFile})
        EXPECT_NE(DocxToText(file).find(testkit::kCollidingDocumentText), std::string::npos);
    // Every entry is still found by its name, also ignoring case.
    TZipReader archive(p.CollidingFile);
    ASSERT_EQ(archive.Entries().size(), kNames + 1);
    for (std::size_t i : {std::size_t{0}, kNames / 2, kNames - 1}) {
        EXPECT_EQ(archive.Read(p.Colliding[i]), "x");
        EXPECT_EQ(archive.FindIgnoringCase(p.Colliding[i]), &archive.Entries()[i]);
    }
    EXPECT_EQ(archive.Find("word/document.xml"), &archive.Entries()[kNames]);
    ExpectSameCost(p, [](const std::filesystem::path& file) { DocxToText(file); });
}

TEST(CollidingNames, WorkbookRelationshipIdsCostWhatOrdinaryIdsCost) {
    TPackages p;
    WriteBoth(p, fakes::XmlValueByte, ".xlsx", testkit::WriteXlsxWithRelationshipIds);
    for (const auto& file : {p.CollidingFile, p.OrdinaryFile}) {
        bool truncated = true;
        EXPECT_NE(XlsxToText(file, 100, truncated).find("42"), std::string::npos);
        EXPECT_FALSE(truncated);
    }
    ExpectSameCost(p, [](const std::filesystem::path& file) {
        bool truncated = false;
        XlsxToText(file, 100, truncated);
    });
}
