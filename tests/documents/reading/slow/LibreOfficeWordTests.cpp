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
#include "common/Text.h"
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

// Ruby, soft hyphens and a field whose separator a deletion holds, read by
// LibreOffice as they stand: the same words. LibreOffice keeps U+00AD (it
// shows nothing) and exports deleted text and a page number it computes, so
// its soft hyphens are taken out, and of the deleted field only what follows
// it is compared.
TEST_F(LibreOfficeWordTest, RubySoftHyphensAndDeletedFieldsReadAsLibreOfficeReadsThem) {
    if (!testkit::ProgramAvailable("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
    const std::string ruby =
        R"(<w:p><w:r><w:t>東京の</w:t></w:r><w:r><w:ruby><w:rubyPr><w:hps w:val="10"/><w:hpsRaise w:val="18"/>)"
        R"(<w:hpsBaseText w:val="21"/><w:lid w:val="ja-JP"/></w:rubyPr><w:rt><w:r><w:t>かんじ</w:t></w:r></w:rt>)"
        R"(<w:rubyBase><w:r><w:t>漢字</w:t></w:r></w:rubyBase></w:ruby></w:r><w:r><w:t>です</w:t></w:r></w:p>)";
    const std::string hyphens =
        "<w:p><w:r><w:t>Silben\xC2\xADtrennung und Fort&#173;bil</w:t><w:softHyphen/><w:t>dung</w:t></w:r></w:p>";
    const std::string field =
        R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>)"
        R"(<w:del w:id="1" w:author="A"><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:delText>3</w:delText></w:r>)"
        R"(<w:r><w:fldChar w:fldCharType="end"/></w:r></w:del><w:r><w:t xml:space="preserve"> Rest</w:t></w:r></w:p>)" +
        testkit::PlainParagraph("Danach");
    const std::string bodies[] = {ruby, hyphens, field};
    std::vector<std::string> argv = {"soffice", "-env:UserInstallation=file://" + (FDir / "profil").string(),
                                     "--headless", "--convert-to", "txt:Text (encoded):UTF8", "--outdir",
                                     (FDir / "txt").string()};
    for (std::size_t i = 0; i < std::size(bodies); ++i)
        argv.push_back(Package("merkmal" + std::to_string(i) + ".docx",
                               testkit::WordPackageParts(testkit::WordDocument(bodies[i]))));
    const auto r = testkit::RunProgram(argv);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    for (std::size_t i = 0; i < std::size(bodies); ++i) {
        std::string theirs = ReadTextFile(FDir / "txt" / ("merkmal" + std::to_string(i) + ".txt"));
        if (theirs.starts_with("\xEF\xBB\xBF")) theirs.erase(0, 3);
        theirs = ReplaceAll(theirs, "\xC2\xAD", "");
        bool cut = true;
        const std::string ours = DocxToText(FDir / ("merkmal" + std::to_string(i) + ".docx"), cut);
        EXPECT_FALSE(cut);
        if (i + 1 < std::size(bodies)) {
            EXPECT_EQ(Words(ours), Words(theirs));
        } else {
            EXPECT_EQ(Words(ours), "Rest Danach");
            EXPECT_TRUE(Words(theirs).ends_with("Rest Danach")) << theirs;
        }
    }
}
