// Our reading of generated Word documents against python-docx's. Where
// python-docx and Word differ, Word decides: python-docx reads hidden runs and
// field codes kept in w:t, keeps soft hyphens (U+00AD), and drops no-break
// hyphens, symbols, text boxes and ruby (its base too).
// So it reads the plain form of each document (what Word shows, said with
// plain runs and paragraphs), and our reading of the featured form must give
// the same lines; on the featured form it shows the hidden words we leave out.
#include <gtest/gtest.h>

#include "AttachmentTestKit.h"
#include "WordFeatureDocuments.h"

#include "tests/documents/DocumentTestKit.h"
#include "common/Json.h"
#include "common/Text.h"
#include "documents/reading/TextExtraction.h"

using namespace quarvel;

namespace {

using WordDifferentialTest = testkit::TFileFolderTest;

// The lines that are not blank.
std::vector<std::string> ShownLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string& line : SplitText(ReplaceAll(text, "\r\n", "\n"), '\n'))
        if (!TrimmedView(line).empty()) lines.push_back(std::move(line));
    return lines;
}

// python-docx's lines of each file.
Json PythonDocxLines(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(QUARVEL_TEST_DATA) + "/docx_text.py"};
    argv.insert(argv.end(), files.begin(), files.end());
    const auto r = testkit::RunProgram(argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Output.substr(0, 2000);
    return Json::parse(r.Output, nullptr, false);
}

std::vector<std::string> Strings(const Json& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.get<std::string>());
    return out;
}

}  // namespace

TEST_F(WordDifferentialTest, FeaturedDocumentsReadAsPythonDocxReadsWhatWordShows) {
    testkit::TWordFeatureGenerator generator(20261213);
    std::vector<testkit::TWordFeatureDocument> docs;
    std::vector<std::string> featured, plain;
    for (int i = 0; i < 120; ++i) {
        docs.push_back(generator.Document(true));
        const std::string n = std::to_string(i);
        featured.push_back(Package("wort" + n + ".docx", docs.back().FeaturedParts()));
        plain.push_back(Package("schlicht" + n + ".docx", docs.back().PlainParts()));
    }
    const Json shown = PythonDocxLines(plain);
    const Json unhidden = PythonDocxLines(featured);
    ASSERT_EQ(shown.size(), docs.size());
    ASSERT_EQ(unhidden.size(), docs.size());
    std::size_t hiddenWords = 0;
    for (std::size_t i = 0; i < docs.size(); ++i) {
        bool cut = true;
        const std::string ours = DocxToText(featured[i], cut);
        EXPECT_FALSE(cut) << featured[i];
        ASSERT_EQ(ShownLines(ours), Strings(shown[i])) << featured[i] << "\n" << docs[i].Featured;
        // python-docx reads what Word hides; we do not.
        std::string theirs;
        for (const auto& line : unhidden[i]) theirs += line.get<std::string>() + "\n";
        for (const std::string& word : docs[i].HiddenWords) {
            EXPECT_EQ(ours.find(word), std::string::npos) << word;
            if (theirs.find(word) != std::string::npos) ++hiddenWords;
        }
    }
    EXPECT_GT(hiddenWords, 50u);
}
