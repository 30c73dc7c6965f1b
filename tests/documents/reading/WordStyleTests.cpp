// Styles of Word documents: what a chain of them says of hiding a run, and
// what reading them costs, counted in steps from a style to the one it is
// based on (a document's cost must not grow with how long its chains are).
#include <gtest/gtest.h>

#include "AttachmentTestKit.h"
#include "HostileDocuments.h"
#include "WordMarkup.h"

#include "documents/ZipReader.h"
#include "documents/reading/Attachment.h"
#include "documents/reading/TextExtraction.h"
#include "documents/reading/WordStyles.h"

using namespace quarvel;

namespace {

class WordStyleTest : public testkit::TFileFolderTest {
protected:
    // The styles of a document whose styles part holds `styles` (the bodies of
    // w:style elements, each with its id).
    TWordStyles Styles(const std::string& styles) {
        const std::string path = Package("stile.docx", {{"word/styles.xml",
            R"(<?xml version="1.0"?><w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)" +
                styles + "</w:styles>"}});
        TZipReader archive(path);
        TWordStyles read;
        read.Read(archive);
        return read;
    }
};

std::string Style(const std::string& id, const std::string& basedOn, const std::string& rPr = "") {
    std::string s = R"(<w:style w:type="character" w:styleId=")" + id + R"(">)";
    if (!basedOn.empty()) s += R"(<w:basedOn w:val=")" + basedOn + R"("/>)";
    return s + "<w:rPr>" + rPr + "</w:rPr></w:style>";
}

// A chain of `length` styles, K0 based on nothing and each Kn on K(n-1); the
// first says `rPr`.
std::string Chain(std::size_t length, const std::string& rPr) {
    std::string styles;
    for (std::size_t k = 0; k < length; ++k)
        styles += Style("K" + std::to_string(k), k == 0 ? "" : "K" + std::to_string(k - 1), k == 0 ? rPr : "");
    return styles;
}

}  // namespace

// The nearest style of a chain that says hidden or not decides, however far
// up the chain it stands; a loop in which nobody says anything says nothing,
// one in which somebody does says what the nearest says.
TEST_F(WordStyleTest, TheNearestStyleThatSaysDecides) {
    const TWordStyles chain = Styles(Chain(300, "<w:vanish/>"));
    EXPECT_EQ(chain.Style("K0"), TVanish::On);
    EXPECT_EQ(chain.Style("K299"), TVanish::On);
    EXPECT_EQ(chain.Style("K300"), TVanish::Unset);

    const TWordStyles loops = Styles(
        Style("A", "B") + Style("B", "C") + Style("C", "A") + Style("D", "A") +                 // nobody says
        Style("E", "F") + Style("F", "G", R"(<w:vanish w:val="0"/>)") + Style("G", "H") +      // a loop with two
        Style("H", "E", "<w:vanish/>") + Style("I", "I") + Style("J", "fehlt"));               // that say
    for (const char* id : {"A", "B", "C", "D", "I", "J"}) EXPECT_EQ(loops.Style(id), TVanish::Unset) << id;
    EXPECT_EQ(loops.Style("E"), TVanish::Off);
    EXPECT_EQ(loops.Style("F"), TVanish::Off);
    EXPECT_EQ(loops.Style("G"), TVanish::On);
    EXPECT_EQ(loops.Style("H"), TVanish::On);
}

// Each style's chain is walked once, when the styles are read: asking for a
// style at the end of a long chain takes no step, and a chain four times as
// long takes four times the steps.
TEST_F(WordStyleTest, EveryChainIsWalkedOnce) {
    TWordStyles shortChain = Styles(Chain(1000, "<w:vanish/>"));
    TWordStyles longChain = Styles(Chain(4000, "<w:vanish/>"));
    const std::size_t readShort = shortChain.BasedOnSteps();
    const std::size_t readLong = longChain.BasedOnSteps();
    EXPECT_LE(readShort, 1000u);
    EXPECT_LE(readLong, 4 * (readShort + 1));
    for (int i = 0; i < 10000; ++i) {
        EXPECT_EQ(shortChain.Style("K999"), TVanish::On);
        EXPECT_EQ(longChain.Style("K3999"), TVanish::On);
    }
    EXPECT_EQ(shortChain.BasedOnSteps(), readShort);
    EXPECT_EQ(longChain.BasedOnSteps(), readLong);
}

// A document whose runs are of styles at the end of a chain of 20000 reads as
// the same document whose styles are based on none.
TEST_F(WordStyleTest, ALongChainReadsAsNoChain) {
    testkit::WriteStyleChains(FDir / "kette.docx", 20000, 500);
    testkit::WriteStyleChains(FDir / "flach.docx", 20000, 500, false);
    bool cut = true;
    const std::string text = DocxToText(FDir / "kette.docx", cut);
    EXPECT_FALSE(cut);
    EXPECT_EQ(text, std::string(500, 'a') + "\r\n");
    EXPECT_EQ(text, DocxToText(FDir / "flach.docx"));
}

// Markup costs what it costs whether it yields text or not: a document whose
// 80,000 runs of one letter each name a style of 200 bytes (20 MB of markup,
// a few kilobytes packed) is read only as far as kMarkupPerTextByte bytes of markup for each
// byte of the text's bound and of the text read, marked cut, as an ordinary
// document of that much text would be; the letters it keeps are its first.
TEST_F(WordStyleTest, MarkupThatYieldsLittleTextIsReadOnlyToItsBound) {
    const auto file = FDir / "kette.docx";
    testkit::WriteStyleChains(file, 100, 80000);
    constexpr std::size_t kTextBound = 64 * 1024;
    constexpr std::size_t kRunBytes = 250;  // the markup of one run, at least
    bool cut = false;
    const std::string text = DocxToText(file, cut, kTextBound);
    EXPECT_TRUE(cut);
    EXPECT_EQ(text.find_first_not_of('a'), std::string::npos);
    // Markup up to kMarkupPerTextByte times the bound and the text, and a
    // piece of 64 KiB more; never all 80,000 letters.
    EXPECT_GE(text.size(), 1000u);
    EXPECT_LE(text.size() * kRunBytes, kMarkupPerTextByte * (kTextBound + text.size()) + 64 * 1024);

    // As an attachment: the letters of about 15 MB of markup and the mark.
    TAttachment a(file.string());
    a.Load();
    ASSERT_EQ(a.Error(), "");
    EXPECT_TRUE(a.Truncated());
    ASSERT_TRUE(a.Text().ends_with("\r\n... (gekürzt)"));
    EXPECT_LT(a.Text().size(), 80000u);
}

// The styles part is read only as far as its share of that bound, and no further
// than the last style that can be kept: a part of one style repeated (10 MB)
// costs its first megabyte, and the document's text still comes through.
TEST_F(WordStyleTest, TheStylesPartIsReadOnlyToItsBound) {
    const auto file = FDir / "stilflut.docx";
    testkit::WriteStylesFlood(file, 20000);
    {
        TZipReader archive(file);
        TWordStyles styles;
        const std::uint64_t read = styles.Read(archive, 1u << 20);
        EXPECT_GE(read, 1u << 20);
        EXPECT_LE(read, (1u << 20) + 64 * 1024);
    }
    {
        // 20,000 styles and one more, of ids that differ in their last bytes:
        // the part after the last one kept is not read.
        std::string part;
        for (std::size_t k = 0; k <= TWordStyles::kMaxStyles; ++k) part += Style(testkit::ChainStyleId(k), "");
        const std::string path = Package("viele.docx", {{"word/styles.xml", R"(<w:styles xmlns:w="w">)" + part +
                                                                                std::string(4u << 20, ' ') + "</w:styles>"}});
        TZipReader archive(path);
        TWordStyles styles;
        EXPECT_LT(styles.Read(archive), part.size() + (1u << 20));
        EXPECT_TRUE(styles.Full());
    }
    bool cut = true;
    EXPECT_EQ(DocxToText(file, cut, 64 * 1024), "Text\r\n");
    EXPECT_FALSE(cut);
}
