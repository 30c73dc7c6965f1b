// Our reading of generated Word documents against LibreOffice's text export.
// LibreOffice differs from Word on what these documents use: it exports
// hidden runs, leaves floating text boxes out, writes a symbol's private-use
// code instead of the character its font draws, and a no-break hyphen as
// U+2011. What Word shows decides, so LibreOffice reads the plain form of each
// document (what Word shows, said with plain runs and paragraphs) and our
// reading of the featured form must give the same words. Skipped when soffice
// is missing (Debian libreoffice-writer-nogui).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/documents/DocumentTestKit.h"
#include "tests/documents/reading/AttachmentTestKit.h"
#include "tests/documents/reading/WordFeatureDocuments.h"
#include "common/TextFile.h"
#include "documents/reading/TextExtraction.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

using LibreOfficeWordTest = testkit::TFileFolderTest;

// The words, separated by one blank.
std::string Words(std::string_view text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

}  // namespace

TEST_F(LibreOfficeWordTest, FeaturedDocumentsReadAsLibreOfficeReadsWhatWordShows) {
    if (!testkit::ProgramAvailable("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
    testkit::TWordFeatureGenerator generator(4711);
    std::vector<testkit::TWordFeatureDocument> docs;
    std::vector<std::string> argv = {"soffice", "-env:UserInstallation=file://" + (FDir / "profil").string(),
                                     "--headless", "--convert-to", "txt:Text (encoded):UTF8", "--outdir",
                                     (FDir / "txt").string()};
    for (int i = 0; i < 40; ++i) {
        docs.push_back(generator.Document(false));
        Package("wort" + std::to_string(i) + ".docx", docs.back().FeaturedParts());
        argv.push_back(Package("schlicht" + std::to_string(i) + ".docx", docs.back().PlainParts()));
    }
    const auto r = testkit::RunProgram(argv);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const fs::path theirs = FDir / "txt" / ("schlicht" + std::to_string(i) + ".txt");
        ASSERT_TRUE(fs::exists(theirs)) << r.Output;
        std::string text = ReadTextFile(theirs);
        if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
        bool cut = true;
        const std::string ours = DocxToText(FDir / ("wort" + std::to_string(i) + ".docx"), cut);
        EXPECT_FALSE(cut);
        EXPECT_EQ(Words(ours), Words(text)) << docs[i].Featured;
        for (const std::string& word : docs[i].HiddenWords) EXPECT_EQ(ours.find(word), std::string::npos) << word;
    }
}
