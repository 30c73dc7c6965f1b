#include <fstream>
#include <gtest/gtest.h>

#include "documents/ZipReader.h"
#include "documents/ZipWriter.h"
#include "tests/documents/DocumentTestKit.h"
#include "tests/fakes/TempFolder.h"

namespace quarvel {
namespace {

TEST(Zip, StreamedEntriesReadBackAndPassUnzipTest) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "a.zip";
    std::string big;
    {
        TZipWriter zip(path);
        zip.AddEntry("small.txt", "hallo");
        TZipEntryStream stream(zip, "dir/big.xml");
        for (int i = 0; i < 100000; ++i) {
            const std::string line = "<r n=\"" + std::to_string(i) + "\"/>";
            big += line;
            stream << line;
        }
        stream.Finish();
        zip.AddEntry("empty", "");
        zip.Close();
    }
    TZipReader reader(path);
    ASSERT_EQ(reader.Entries().size(), 3u);
    EXPECT_EQ(reader.Read("small.txt"), "hallo");
    EXPECT_EQ(reader.Read("dir/big.xml"), big);
    EXPECT_EQ(reader.Read("empty"), "");
    EXPECT_TRUE(reader.Contains("empty"));
    EXPECT_THROW(reader.Read("missing"), EZipError);
    EXPECT_EQ(testkit::RunProgram({"unzip", "-tq", path.string()}).ExitCode, 0);
}

TEST(Zip, ReadingStopsAtTheLimits) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "bomb.zip";
    {
        TZipWriter zip(path, 9);
        zip.AddEntry("a", std::string(1 << 20, 'a'));
        zip.AddEntry("b", std::string(1 << 20, 'b'));
        zip.Close();
    }
    struct Case {
        TZipLimits limits;
        bool firstOk, secondOk;
    };
    const Case cases[] = {
        {{(1 << 20) - 1, 100 << 20}, false, false},  // each entry over the per-entry cap
        {{1 << 20, (3 << 20) / 2}, true, false},     // together over the total cap
        {{1 << 20, 2 << 20}, true, true},
    };
    for (const auto& c : cases) {
        TZipReader reader(path, c.limits);
        if (c.firstOk) EXPECT_EQ(reader.Read("a").size(), 1u << 20);
        else EXPECT_THROW(reader.Read("a"), EZipError);
        if (c.secondOk) EXPECT_EQ(reader.Read("b").size(), 1u << 20);
        else EXPECT_THROW(reader.Read("b"), EZipError);
    }
}

// Names of any length come back whole: a name beyond a fixed buffer must not
// be cut, nor read past its end.
TEST(Zip, LongEntryNamesAreReadWhole) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "long.zip";
    const std::string longName = "dir/" + std::string(3000, 'n') + ".xml";
    {
        TZipWriter zip(path);
        zip.AddEntry(longName, "lang");
        zip.AddEntry(std::string(1023, 'k'), "grenze");
        zip.Close();
    }
    TZipReader reader(path);
    ASSERT_EQ(reader.Entries().size(), 2u);
    EXPECT_EQ(reader.Entries()[0].Name, longName);
    EXPECT_EQ(reader.Entries()[1].Name, std::string(1023, 'k'));
    EXPECT_EQ(reader.Read(longName), "lang");
    EXPECT_EQ(reader.Read(std::string(1023, 'k')), "grenze");
}

TEST(Zip, NotAnArchiveIsAGermanError) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "x.zip";
    std::ofstream(path) << "kein zip";
    try {
        TZipReader reader(path);
        FAIL();
    } catch (const EZipError& e) {
        EXPECT_NE(std::string(e.what()).find("kein lesbares ZIP-Archiv"), std::string::npos);
    }
}

}  // namespace
}  // namespace quarvel
