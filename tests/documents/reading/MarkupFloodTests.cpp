// Word documents and workbooks of markup floods, and an ordinary Word document
// larger than a part may be when read whole. Their time is measured in
// documents_reading_bench; here what they give and the memory they take. (They run
// after the hostile workbooks: under AddressSanitizer what they free stays
// resident for a while and would weigh on those workbooks' memory bounds.)
#include <gtest/gtest.h>

#include "AttachmentTestKit.h"
#include "HostileDocuments.h"

#include <filesystem>

#include "common/Utf8.h"
#include "documents/reading/Attachment.h"
#include "documents/reading/TextExtraction.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

using MarkupFloodTest = testkit::TFileFolderTest;

const std::string kCutMark = "\r\n... (gekürzt)";

// The attachment holds the first 300000 characters and says that it was cut.
void ExpectCutAttachment(const fs::path& p, const std::string& start) {
    TAttachment a(p.string());
    a.Load();
    EXPECT_EQ(a.Error(), "");
    EXPECT_TRUE(a.Truncated());
    EXPECT_TRUE(a.Text().starts_with(start)) << a.Text().substr(0, 200);
    EXPECT_TRUE(a.Text().ends_with(kCutMark));
    EXPECT_EQ(Utf16Length(a.Text()), kAttachmentMaxTextUnits + Utf16Length(kCutMark));
}

// The most memory that loading the file as an attachment takes (KiB), in a
// child of its own; -1 when it fails or is not cut. The sanitizer build leaves
// the memory bounds out, so it uses none of this.
[[maybe_unused]] long PeakKbOfLoad(const fs::path& p) {
    return testkit::PeakKbOfChild([&] {
        TAttachment a(p.string());
        a.Load();
        if (!a.Truncated()) throw 1;
    });
}

}  // namespace

// 63 MiB of "<" in one run of a document of a few kilobytes, and as long a tag
// that never ends: markup no XML reader goes on from. The text read before it
// stays, marked cut, and the memory taken is what the text keeps, not the part.
TEST_F(MarkupFloodTest, AFloodInAWordDocumentKeepsOnlyWhatTheTextShows) {
    const std::string before = "<w:p><w:r><w:t>Vor der Flut</w:t></w:r></w:p>";
    for (const std::string& start : {before + "<w:p><w:r><w:t>", before + "<w:p w:x=\""}) {
        const fs::path p = FDir / "flut.docx";
        testkit::WriteDocumentFlood(p, start.ends_with('"') ? "y" : "<", 63u << 20, "", start);
        EXPECT_LT(fs::file_size(p), 128u << 10);
        bool cut = false;
        EXPECT_EQ(DocxToText(p, cut, 1u << 20), "Vor der Flut\r\n") << start;
        EXPECT_TRUE(cut);
        TAttachment a(p.string());
        a.Load();
        EXPECT_EQ(a.Error(), "");
        EXPECT_TRUE(a.Truncated());
        EXPECT_EQ(a.Text(), "Vor der Flut\r\n" + kCutMark);
#if !defined(__SANITIZE_ADDRESS__)  // its shadow memory says nothing of ours
        const long peakKb = PeakKbOfLoad(p);
        ASSERT_GT(peakKb, 0);
        EXPECT_LT(peakKb, 100 * 1024);
#endif
    }
}

// The same bound for text that ends: a flood of paragraphs, of tags that close
// and of references.
TEST_F(MarkupFloodTest, EveryFloodStopsAtTheBound) {
    struct TCase {
        std::string Piece, Tail, Start;
    };
    const TCase cases[] = {
        {"x</w:t></w:r></w:p><w:p><w:r><w:t>", "", "x\r\nx\r\n"},
        {"&amp;", "</w:t></w:r></w:p>", "&&&"},
        {"a</w:t><w:tab/><w:t>", "</w:t></w:r></w:p>", "a\ta\t"},
        {"ä</w:t><w:br></w:br><w:t>", "", "ä\r\nä\r\n"},
    };
    for (const TCase& c : cases) {
        const fs::path p = FDir / "flut.docx";
        testkit::WriteDocumentFlood(p, c.Piece, (4u << 20) / c.Piece.size(), c.Tail);
        bool cut = false;
        const std::string text = DocxToText(p, cut, 100000);
        EXPECT_TRUE(cut) << c.Piece;
        EXPECT_LE(text.size(), 100000u) << c.Piece;
        EXPECT_GE(text.size(), 100000u - 3) << c.Piece;
        EXPECT_TRUE(IsValidUtf8(text)) << c.Piece;
        EXPECT_TRUE(text.starts_with(c.Start)) << c.Piece;
        ExpectCutAttachment(p, c.Start);
    }
}

// A document.xml larger than the archive's limit for one part, as an ordinary
// document of a million paragraphs has: its first 300000 characters are sent.
TEST_F(MarkupFloodTest, AnOrdinaryDocumentLargerThanAPartMayBeIsRead) {
    const fs::path p = FDir / "gross.docx";
    testkit::WriteManyParagraphs(p, 420000);  // about 70 MB of document.xml
    ExpectCutAttachment(p, "Absatz 1 mit etwas Text\r\nAbsatz 2 mit etwas Text\r\n");
    bool cut = false;
    const std::string text = DocxToText(p, cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(text.size(), kDocxDefaultOutputBytes);
}

// 60 MiB of "<" in one cell, as its value and as an inline string: the cell's
// text stops at the bound, and no copy of the flood is made beside the part's
// own piece.
TEST_F(MarkupFloodTest, AFloodInACellKeepsOnlyWhatTheTextShows) {
    const std::string heading = "=== Tabellenblatt \"Daten\" (1 Zeilen, Spalten durch Tabulator getrennt) ===\r\n";
    for (const bool inlineString : {false, true}) {
        const fs::path p = FDir / "flut.xlsx";
        testkit::WriteCellFlood(p, "<", 60u << 20, inlineString);
        EXPECT_LT(fs::file_size(p), 128u << 10);
        bool truncated = false;
        const std::string text = XlsxToText(p, 5000, truncated, 1u << 20);
        EXPECT_TRUE(truncated);
        EXPECT_TRUE(text == heading + std::string((1u << 20) - heading.size() + 1, '<')) << text.size();
        ExpectCutAttachment(p, heading + "<<<<");
#if !defined(__SANITIZE_ADDRESS__)  // its shadow memory says nothing of ours
        const long peakKb = PeakKbOfLoad(p);
        ASSERT_GT(peakKb, 0);
        EXPECT_LT(peakKb, 120 * 1024) << inlineString;
#endif
    }
}

// The same flood in a shared string, and many sheets with names and
// relationships of their own on one part: the text is the same as ever.
TEST_F(MarkupFloodTest, SharedStringFloodsAndSheetsOnOnePartKeepTheirText) {
    const fs::path p = FDir / "flut.xlsx";
    testkit::WriteSharedStringFlood(p, "<", 8u << 20);
    bool truncated = false;
    const std::string heading = "=== Tabellenblatt \"Daten\" (1 Zeilen, Spalten durch Tabulator getrennt) ===\r\n";
    const std::string text = XlsxToText(p, 5000, truncated, 1u << 20);
    EXPECT_TRUE(text == heading + std::string((1u << 20) - heading.size() + 1, '<')) << text.size();
    EXPECT_TRUE(truncated);

    testkit::WriteManyNamedSheets(p, 3000, 2);
    std::string expected;
    for (int i = 1; i <= 3000; ++i)
        expected += "=== Tabellenblatt \"Blatt " + std::to_string(i) +
                    "\" (1 Zeilen, Spalten durch Tabulator getrennt) ===\r\n" + std::to_string((i - 1) % 2 + 1) + "\r\n\r\n";
    EXPECT_EQ(XlsxToText(p, 5000, truncated), expected);
    EXPECT_FALSE(truncated);
}

// A tag longer than the bound that ends after all costs nothing of the text.
TEST_F(MarkupFloodTest, ALongTagThatEndsCutsNothing) {
    const std::string p = Package("lang.docx", {{"word/document.xml",
        testkit::kDocumentHead + "<w:p><w:r><w:t>a</w:t><w:rPr w:x=\"" + std::string(2u << 20, 'y') +
            "\"/><w:t>b</w:t></w:r></w:p></w:body></w:document>"}});
    bool cut = true;
    EXPECT_EQ(DocxToText(p, cut, 1u << 20), "ab\r\n");
    EXPECT_FALSE(cut);
}
