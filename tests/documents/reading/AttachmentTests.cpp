/*
 * Tests how TAttachment turns a file on disk into a block that can be sent. The kind comes from
 * the lower-cased extension, and size and type limits are checked against the file's length and
 * its first bytes. BMP pictures are converted to PNG, text is cut at a UTF-16 limit, and HTML is
 * cut so that no open markup remains. Each test writes files into the fixture's folder with Write
 * or WriteSparse, then calls Load before reading Error, MediaType, Text, Summary or ContentBlock.
 * Sent pictures are checked by decoding the Base64 data and reading the PNG with an independent
 * reader, not with the codec under test.
 */
#include <gtest/gtest.h>

#include "AttachmentTestKit.h"
#include "BitmapFiles.h"
#include "IndependentPngReader.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Utf8.h"
#include "documents/reading/Attachment.h"
#include "documents/reading/TextExtraction.h"
#include "platform/Base64.h"
#include "platform/BitmapCodec.h"

using namespace quarvel;
using testkit::MakeBmp;
using testkit::MakeRleBmp;
namespace fs = std::filesystem;

namespace {

// The eight-byte PNG signature; the cases below accept a file that is only this signature plus
// filler as a PNG.
const std::string kPngMagic = "\x89PNG\r\n\x1A\n";

// Fixture that adds sparse files to the folder behind Write and FDir.
class AttachmentTest : public testkit::TFileFolderTest {
protected:
    // A file of the given size that starts with `head`; the rest is a hole, so
    // 30 MiB cost nothing on disk.
    std::string WriteSparse(const std::string& name, const std::string& head, std::uintmax_t size) {
        // The head is written first, so the start of the file is real content; resize_file then
        // extends the file, and the extension reads back as zero bytes.
        const std::string p = Write(name, head);
        fs::resize_file(p, size);
        return p;
    }
};

// The picture the attachment sends, decoded again.
TBitmap SentPicture(const TAttachment& a) {
    // A default-constructed TBitmap comes back when the data is not strict Base64, so a test that
    // checks Width or Channels fails instead of throwing.
    std::string png;
    if (!Base64DecodeStrict(a.ContentBlock()["source"]["data"].get<std::string>(), png)) return {};
    return testkit::ReadPngIndependently(png);
}

}  // namespace

// Only the last extension counts, whatever its case: a dot in a folder name or no extension gives
// akUnsupported, and so does archiv.tar.gz.
TEST(AttachmentKinds, ByLowerCasedExtension) {
    struct Case { const char* name; TAttachmentKind kind; };
    const Case cases[] = {
        {"Photo.JPG", TAttachmentKind::akImage},   {"a.jpeg", TAttachmentKind::akImage},
        {"scan.bmp", TAttachmentKind::akImage},    {"x.WebP", TAttachmentKind::akImage},
        {"SCAN.PDF", TAttachmentKind::akPdf},      {"t.xlsm", TAttachmentKind::akText},
        {"brief.rtf", TAttachmentKind::akText},    {"seite.HTM", TAttachmentKind::akText},
        {"README", TAttachmentKind::akUnsupported}, {"prog.exe", TAttachmentKind::akUnsupported},
        {"/ordner.mit.punkt/datei", TAttachmentKind::akUnsupported}, {"archiv.tar.gz", TAttachmentKind::akUnsupported},
    };
    // The streamed name labels a failing case in the gtest output.
    for (const Case& c : cases) EXPECT_EQ(AttachmentKindOf(c.name), c.kind) << c.name;
}

// The filter is a list of groups separated by "|", opening with all supported types and closing
// with an all-files entry. rtf is read as text (see AttachmentKinds), yet it is absent from the
// filter.
TEST(AttachmentTexts, FilterAndKindTexts) {
    EXPECT_TRUE(AttachmentFileFilter().starts_with("Alle unterstützten Dateien|*.png;*.jpg;"));
    EXPECT_EQ(AttachmentFileFilter().find("rtf"), std::string::npos);
    EXPECT_TRUE(AttachmentFileFilter().ends_with("|Alle Dateien|*.*"));
    EXPECT_EQ(TAttachment("a.png").KindText(), "Bild");
    EXPECT_EQ(TAttachment("a.pdf").KindText(), "PDF");
    EXPECT_EQ(TAttachment("a.csv").KindText(), "Text");
    EXPECT_EQ(TAttachment("a.zip").KindText(), "nicht unterstützt");
}

// Below 1024 the size is given in bytes. Below 1 MiB it is given in whole KB rounded down, so
// 1048575 / 1024 = 1023.99 becomes "1023 KB". From 1 MiB on it is given in MB with one decimal and
// a comma: 1572864 = 1.5 × 1048576 gives "1,5 MB", and 2 GiB stays in MB as "2048,0 MB".
TEST(AttachmentTexts, SizeText) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1 KB"}, {1048575, "1023 KB"}, {1572864, "1,5 MB"},
        {1048576, "1,0 MB"}, {31457280, "30,0 MB"}, {2147483648LL, "2048,0 MB"},
    };
    for (const auto& [size, text] : cases) EXPECT_EQ(TAttachment::SizeTextOf(size), text) << size;
}

// An empty mediaType means the case does not check MediaType; hasBlock says whether ContentBlock
// must be non-null. 30 MiB = 31457280 bytes is the largest image or PDF taken, and one byte more
// is refused.
TEST_F(AttachmentTest, EdgeCasesOfLoading) {
    const std::string png = kPngMagic + std::string(100, 'x');
    struct Case {
        std::string path;
        std::string mediaType;
        std::string error;
        bool hasBlock;
    };
    // The kilobyte rule is inclusive: with 1019 leading blanks, "%PDF-" occupies offsets 1019 to
    // 1023, inside the first 1024 bytes, while 1020 blanks push its last byte to offset 1024. An
    // unsupported type names its extension in parentheses, which are empty when there is none.
    const Case cases[] = {
        {WriteSparse("genau.png", kPngMagic, 31457280), "image/png", "", true},
        {WriteSparse("zu-gross.png", kPngMagic, 31457281), "", "Bild ist zu groß (mehr als 30 MB)", false},
        {WriteSparse("genau.pdf", "%PDF-1.7\n", 31457280), "application/pdf", "", true},
        {WriteSparse("zu-gross.pdf", "%PDF-1.7\n", 31457281), "", "PDF ist zu groß (mehr als 30 MB)", false},
        {Write("Photo.JPG", "\xFF\xD8\xFF\xE0 jpeg"), "image/jpeg", "", true},
        {Write("bild.png", png), "image/png", "", true},
        {Write("anim.gif", "GIF89a..."), "image/gif", "", true},
        {Write("x.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)), "image/webp", "", true},
        {Write("falsch.jpg", png), "image/jpeg", "Inhalt passt nicht zur Dateiendung (ist ein PNG-Bild)", false},
        {Write("kaputt.pdf", "<html>"), "application/pdf", "Inhalt ist kein gültiges PDF-Dokument", false},
        // Readers take a header that begins within the first kilobyte.
        {Write("vorspann.pdf", "\r\nX-Scanner: 7\r\n%PDF-1.4\n"), "application/pdf", "", true},
        {Write("vorspann-1019.pdf", std::string(1019, ' ') + "%PDF-1.4\n"), "application/pdf", "", true},
        {Write("vorspann-1020.pdf", std::string(1020, ' ') + "%PDF-1.4\n"), "application/pdf",
         "Inhalt ist kein gültiges PDF-Dokument", false},
        {Write("leer.txt", ""), "text/plain", "Kein Textinhalt gefunden", false},
        {Write("blank.md", " \r\n\t "), "text/plain", "Kein Textinhalt gefunden", false},
        {Write("README", "Hallo"), "", "Dateityp wird nicht unterstützt ()", false},
        {Write("setup.EXE", "MZ"), "", "Dateityp wird nicht unterstützt (.exe)", false},
        {(FDir / "fehlt.txt").string(), "", "Datei nicht gefunden", false},
        // Only a BMP is decoded: anything else named .bmp is refused from its first bytes.
        {Write("kaputt.bmp", "BM nonsense"), "", "Inhalt ist kein gültiges BMP-Bild", false},
        {Write("foto.bmp", png), "", "Inhalt passt nicht zur Dateiendung (ist ein PNG-Bild)", false},
        {Write("foto-2.bmp", "\xFF\xD8\xFF\xE0 jpeg"), "", "Inhalt passt nicht zur Dateiendung (ist ein JPEG-Bild)", false},
        {Write("scan.png", MakeBmp(1, 1, "abc")), "", "Inhalt passt nicht zur Dateiendung (ist ein BMP-Bild)", false},
        {WriteSparse("zu-gross.bmp", MakeBmp(1, 1, "abc"), 31457281), "", "Bild ist zu groß (mehr als 30 MB)", false},
    };
    for (const Case& c : cases) {
        // A fresh attachment per case, so no state carries from one case into the next.
        TAttachment a(c.path);
        a.Load();
        SCOPED_TRACE(a.Name());
        EXPECT_EQ(a.Error(), c.error);
        // Oversized and unsupported files are refused without a type the case could rely on, so
        // only a non-empty expectation is compared.
        if (!c.mediaType.empty()) {
            EXPECT_EQ(a.MediaType(), c.mediaType);
        }
        const Json block = a.ContentBlock();
        // Each case that expects an error also expects no block, and each case without an error
        // expects one.
        EXPECT_EQ(!block.is_null(), c.hasBlock);
    }
}

// The data field is the Base64 of the file exactly as written: 8 signature bytes plus 4 payload
// bytes, including a zero byte.
TEST_F(AttachmentTest, PngIsSentUnchangedAndSummaryHasNoCharacterCount) {
    const std::string png = kPngMagic + std::string("\0\x01\x02\xFF", 4);
    TAttachment a(Write("bild.png", png));
    a.Load();
    const Json block = a.ContentBlock();
    EXPECT_EQ(block.dump(), Json({{"type", "image"},
                                  {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", Base64Encode(png)}}}})
                                .dump());
    // 12 B is the file size. An image summary has kind and size but no character count, unlike the
    // text summary in EmptyFileSummary.
    EXPECT_EQ(a.Summary(), "bild.png (Bild, 12 B)");
}

// PDFs go as a base64 document source and text goes as a text source with its bytes unchanged, CR
// LF included; both carry the file name as title, and an unsupported file yields a null block.
TEST_F(AttachmentTest, ContentBlockShapes) {
    TAttachment pdf(Write("Rechnung.pdf", "%PDF-1.4 x"));
    pdf.Load();
    EXPECT_EQ(pdf.ContentBlock().dump(),
              R"({"type":"document","source":{"type":"base64","media_type":"application/pdf","data":"JVBERi0xLjQgeA=="},"title":"Rechnung.pdf"})");
    TAttachment txt(Write("notiz.txt", "Grüße\r\n"));
    txt.Load();
    EXPECT_EQ(txt.ContentBlock().dump(),
              R"({"type":"document","source":{"type":"text","media_type":"text/plain","data":"Grüße\r\n"},"title":"notiz.txt"})");
    TAttachment unsupported(Write("a.zip", "PK"));
    unsupported.Load();
    EXPECT_TRUE(unsupported.ContentBlock().is_null());
}

// Each stored BMP row is 5 × 3 = 15 bytes padded to 16. The PNG must hold exactly the 15 pixel
// bytes per row, top row first. Size and SizeText still report the BMP file, not the PNG that is
// sent.
TEST_F(AttachmentTest, BmpBecomesPngWithTheSamePixelsAndKeepsItsSize) {
    const int w = 5, h = 3;  // odd width: rows carry padding
    std::string rgb;
    // Each channel has its own formula, so the bytes vary by pixel and channel and a swapped
    // channel or shifted row shows up as a mismatch.
    for (int i = 0; i < w * h; ++i) {
        rgb += char(i * 17);
        rgb += char(255 - i * 13);
        rgb += char((i * 59) & 0xFF);
    }
    const std::string bmp = MakeBmp(w, h, rgb);
    TAttachment a(Write("scan.bmp", bmp));
    a.Load();
    ASSERT_EQ(a.Error(), "");
    EXPECT_EQ(a.MediaType(), "image/png");
    EXPECT_EQ(a.Size(), static_cast<std::int64_t>(bmp.size()));
    EXPECT_EQ(a.SizeText(), TAttachment::SizeTextOf(static_cast<std::int64_t>(bmp.size())));
    const Json block = a.ContentBlock();
    std::string png;
    ASSERT_TRUE(Base64DecodeStrict(block["source"]["data"].get<std::string>(), png));
    ASSERT_TRUE(png.starts_with(kPngMagic));
    const TBitmap decoded = testkit::ReadPngIndependently(png);
    ASSERT_EQ(decoded.Width, w);
    ASSERT_EQ(decoded.Height, h);
    ASSERT_EQ(decoded.Channels, 3);
    // Compared against the RGB input byte for byte: the BGR order and the bottom-up rows of the
    // file must both be undone.
    for (int i = 0; i < w * h * 3; ++i)
        ASSERT_EQ(static_cast<unsigned char>(decoded.Pixels[i]), static_cast<unsigned char>(rgb[i])) << "byte " << i;
}

TEST_F(AttachmentTest, RunLengthEncodedBmpIsSentAsPng) {
    // A colour table of four RGB triples; the constants below are indices into it, three bytes per
    // entry.
    const std::string table("\0\0\0" "\xFF\0\0" "\0\xFF\0" "\0\0\xFF", 12);
    const char K = 0, R = 1, G = 2, B = 3, T = -1;  // black, red, green, blue, undrawn
    {
        // 8 bits, 6 x 4, bottom row first: a run, three pixels as they are (padded),
        // end of line; a run, a jump two right and one up, a run; a run past the
        // row's end; end of bitmap.
        const std::string data("\x03\x01" "\x00\x03\x02\x03\x00\x00" "\x00\x00"
                               "\x02\x02" "\x00\x02\x02\x01" "\x02\x03" "\x00\x00"
                               "\x08\x01" "\x00\x01", 24);
        TAttachment a(Write("rle8.bmp", MakeRleBmp(6, 4, 8, table, data)));
        a.Load();
        ASSERT_EQ(a.Error(), "");
        EXPECT_EQ(a.MediaType(), "image/png");
        const TBitmap picture = SentPicture(a);
        ASSERT_EQ(picture.Width, 6);
        ASSERT_EQ(picture.Height, 4);
        ASSERT_EQ(picture.Channels, 4);  // pixels the jump passed stay transparent
        // Rows are listed top to bottom while the runs draw the bottom row first, so expected[3]
        // is the first line of the data.
        const char expected[4][6] = {{R, R, R, R, R, R}, {T, T, T, T, B, B}, {G, G, T, T, T, T}, {R, R, R, G, B, K}};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                // Four bytes per pixel (RGBA), with row y counted from the top: the offset is 4 ×
                // (y × 6 + x).
                const auto* px = reinterpret_cast<const unsigned char*>(picture.Pixels.Data()) + 4 * (y * 6 + x);
                const char want = expected[y][x];
                SCOPED_TRACE(testing::Message() << "x " << x << ", y " << y);
                // An undrawn pixel only needs alpha 0; its colour bytes are not checked.
                if (want == T) {
                    EXPECT_EQ(px[3], 0);
                    continue;
                }
                EXPECT_EQ(px[3], 255);
                // table[3 × index] is the red byte of that entry, and the next two bytes are green
                // and blue.
                EXPECT_EQ(px[0], static_cast<unsigned char>(table[3 * want]));
                EXPECT_EQ(px[1], static_cast<unsigned char>(table[3 * want + 1]));
                EXPECT_EQ(px[2], static_cast<unsigned char>(table[3 * want + 2]));
            }
    }
    {
        // 4 bits, 5 x 2: a run of two alternating indices, end of line; five
        // indices as they are (three bytes, padded to four); end of bitmap.
        const std::string data("\x05\x12" "\x00\x00" "\x00\x05\x32\x10\x30\x00" "\x00\x01", 12);
        TAttachment a(Write("rle4.bmp", MakeRleBmp(5, 2, 4, table, data)));
        a.Load();
        ASSERT_EQ(a.Error(), "");
        const TBitmap picture = SentPicture(a);
        ASSERT_EQ(picture.Channels, 3);  // every pixel drawn
        // Again top to bottom: the first line of runs is the bottom row, expected[1].
        const char expected[2][5] = {{B, G, R, K, B}, {R, G, R, G, R}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(static_cast<unsigned char>(picture.Pixels[3 * (y * 5 + x) + c]),
                              static_cast<unsigned char>(table[3 * expected[y][x] + c]))
                        << "x " << x << ", y " << y;
    }
    {
        // A header that claims 20000 x 20000 pixels is refused before anything is drawn.
        TAttachment a(Write("riesig-rle.bmp", MakeRleBmp(20000, 20000, 8, table, std::string("\x00\x01", 2))));
        // 20000 × 20000 = 400 million pixels. Both sides also pass 8000, yet for this header the
        // error names the pixel count.
        a.Load();
        EXPECT_EQ(a.Error(), "Bild ist zu groß (mehr als 100 Millionen Bildpunkte)");
        // So is one that claims far more than its runs could draw: 80 bytes
        // would otherwise cost hundreds of megabytes.
        TAttachment b(Write("leer-rle.bmp", MakeRleBmp(5000, 5000, 4, table, std::string("\x00\x01", 2))));
        // 5000 × 5000 = 25 million pixels is under the pixel limit, but the data ends at once, so
        // Load gives the decoder's short-data message.
        b.Load();
        EXPECT_EQ(b.Error(), "Bild kann nicht gelesen werden: die Bilddaten reichen nicht für die angegebene Größe");
        // A large picture drawn by long runs is read.
        std::string runs;
        // Each of the 1000 rows draws 4 × 250 = 1000 pixels and then ends its line, so every pixel
        // is drawn and the PNG needs no alpha channel.
        for (int y = 0; y < 1000; ++y) {
            for (int k = 0; k < 4; ++k) runs += std::string("\xFA\x02", 2);  // 4 x 250 pixels
            runs += std::string("\x00\x00", 2);
        }
        TAttachment c(Write("gross-rle.bmp", MakeRleBmp(1000, 1000, 8, table, runs + std::string("\x00\x01", 2))));
        c.Load();
        EXPECT_EQ(c.Error(), "");
        EXPECT_EQ(SentPicture(c).Channels, 3);
    }
}

// What the providers cannot take is refused in German before anything is
// decoded: a side past 8000 pixels. A picture of 8000 pixels on a side is sent.
TEST_F(AttachmentTest, BmpWiderOrHigherThanProvidersTakeIsRefused) {
    const std::string table("\0\0\0" "\xFF\xFF\xFF", 6);
    const std::string runs("\xFF\x01\x00\x00\x00\x01", 6);
    struct Case {
        const char* name;
        std::string bmp;
        std::string error;
    };
    // A negative height marks a top-down file, and its 8001 still counts as a side. For 8001 × 1
    // at 24 bits, 8001 × 3 = 24003 bytes pad to 24004, so that file is complete and only the side
    // limit refuses it. 8000 passes, so the limit is inclusive.
    const Case cases[] = {
        {"9000 x 2 in runs", MakeRleBmp(9000, 2, 8, table, runs), "Bild ist zu groß (breiter oder höher als 8000 Bildpunkte)"},
        {"2 x 8001 top-down in runs", MakeRleBmp(2, -8001, 4, table, runs),
         "Bild ist zu groß (breiter oder höher als 8000 Bildpunkte)"},
        {"8001 x 1 at 24 bits", testkit::BmpFile(8001, 1, 24, 0, {}, std::string(24004, '\x7F')),
         "Bild ist zu groß (breiter oder höher als 8000 Bildpunkte)"},
        {"8000 x 2 in runs", MakeRleBmp(8000, 2, 8, table, runs), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAttachment a(Write("bild.bmp", c.bmp));
        a.Load();
        EXPECT_EQ(a.Error(), c.error);
        // A block exists exactly when no error was set.
        EXPECT_EQ(a.ContentBlock().is_null(), !c.error.empty());
    }
}

// The decoder's own reasons are English; the user reads German.
TEST_F(AttachmentTest, ABmpTheDecoderRefusesGetsAGermanError) {
    std::string bmp = MakeBmp(2, 2, std::string(12, '\x40'));
    // 14 bytes of file header plus 12 for size, width and height put the planes field at offset
    // 26. Its high byte is already 0, so the field becomes 0.
    bmp[26] = 0;  // no colour planes
    TAttachment a(Write("ebenen.bmp", bmp));
    a.Load();
    EXPECT_EQ(a.Error(), "Bild kann nicht gelesen werden: beschädigte oder nicht unterstützte BMP-Datei");
}

TEST_F(AttachmentTest, BitmapHeaderClaimingGiantSizeIsRefusedBeforeDecoding) {
    std::string bmp = MakeBmp(1, 1, "abc");
    // 20000 x 20000 pixels claimed by a file of a few bytes.
    for (int off : {18, 22}) {
        // Width sits at offset 18 and height at 22; the four bytes are written little-endian.
        bmp[off] = char(0x20); bmp[off + 1] = char(0x4E); bmp[off + 2] = 0; bmp[off + 3] = 0;
    }
    TAttachment a(Write("riesig.bmp", bmp));
    a.Load();
    // Any error will do here; the text is not fixed.
    EXPECT_FALSE(a.Error().empty());
    EXPECT_TRUE(a.ContentBlock().is_null());
}

TEST_F(AttachmentTest, TextOver300000UnitsIsCutOnACodePointBoundary) {
    struct Case { std::string name; std::string text; std::size_t keptUnits; };
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    // The cap counts UTF-16 units, not bytes. 150001 "ä" are 300002 bytes but 150001 units, so
    // they are kept whole. 400000 "€" are 400000 units and are cut to 300000. In "paar", 299999 +
    // 2 = 300001 units, so the emoji is dropped.
    const Case cases[] = {
        {"genau.txt", std::string(300000, 'a'), 300000},
        {"eins-mehr.txt", std::string(300001, 'a'), 300000},
        // A pair that would straddle the cut is left out whole.
        {"paar.txt", std::string(299999, 'a') + emoji + "b", 299999},
        {"umlaute.txt", [] { std::string s; for (int i = 0; i < 150001; ++i) s += "ä"; return s; }(), 150001},
        {"umlaute-lang.txt", [] { std::string s; for (int i = 0; i < 400000; ++i) s += "€"; return s; }(), 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAttachment a(Write(c.name, c.text));
        a.Load();
        ASSERT_EQ(a.Error(), "");
        // Whether a cut is expected is derived in the same unit the cap counts.
        const bool cut = Utf16Length(c.text) > 300000;
        EXPECT_EQ(a.Truncated(), cut);
        EXPECT_TRUE(IsValidUtf8(a.Text()));
        if (cut) {
            ASSERT_TRUE(a.Text().ends_with("\r\n... (gekürzt)"));
            const std::string kept = a.Text().substr(0, a.Text().size() - std::string("\r\n... (gekürzt)").size());
            EXPECT_EQ(Utf16Length(kept), c.keptUnits);
            // The kept part must be a prefix of the original: a cut only shortens the text and
            // never rewrites it.
            EXPECT_TRUE(c.text.starts_with(kept));
            EXPECT_TRUE(a.Summary().ends_with(", gekürzt)")) << a.Summary();
        } else {
            EXPECT_EQ(a.Text(), c.text);
        }
    }
}

TEST_F(AttachmentTest, HugeLogIsReadOnlyAsFarAsTheCutNeeds) {
    // 2 GiB of log, nearly all of it a hole: reading it whole would take seconds
    // and gigabytes; the load must touch only its first megabyte.
    const std::string head(1 << 20, 'x');
    // 2ull << 30 bytes is 2 GiB, of which only the first 1 MiB is real "x" bytes.
    const std::string p = WriteSparse("riesig.log", head, 2ull << 30);
    TAttachment a(p);
    a.Load();
    EXPECT_EQ(a.Error(), "");
    EXPECT_TRUE(a.Truncated());
    // Size is the full file length even though only the head was read.
    EXPECT_EQ(a.Size(), static_cast<std::int64_t>(2ull << 30));
    // Each "x" is one unit, so the text is exactly 300000 units plus the marker.
    EXPECT_EQ(Utf16Length(a.Text()), 300000 + Utf16Length("\r\n... (gekürzt)"));
    EXPECT_EQ(a.SizeText(), "2048,0 MB");
}

TEST_F(AttachmentTest, EmptyFileSummary) {
    TAttachment a(Write("leer.txt", ""));
    a.Load();
    // A text summary adds a character count and, when loading failed, the error after "FEHLER:".
    EXPECT_EQ(a.Summary(), "leer.txt (Text, 0 B, 0 Zeichen, FEHLER: Kein Textinhalt gefunden)");
}

// The first load fails on an empty file, the second succeeds after the file is filled, and the
// third fails after the file is removed. Each load must replace, not keep, what the previous one
// left.
TEST_F(AttachmentTest, LoadAgainClearsTheOldState) {
    const std::string p = Write("wechsel.txt", "");
    TAttachment a(p);
    a.Load();
    EXPECT_FALSE(a.Error().empty());
    // The temporary stream writes and closes at the end of this statement, before the next Load.
    std::ofstream(p, std::ios::binary) << "jetzt mit Inhalt";
    a.Load();
    EXPECT_EQ(a.Error(), "");
    EXPECT_EQ(a.Text(), "jetzt mit Inhalt");
    fs::remove(p);
    a.Load();
    EXPECT_EQ(a.Error(), "Datei nicht gefunden");
    EXPECT_EQ(a.Text(), "");
    EXPECT_TRUE(a.ContentBlock().is_null());
}

// The entity is decoded and the paragraph ends in CR LF; the text ends with the cut marker.
TEST_F(AttachmentTest, HtmlIsReadUpToItsCap) {
    // 60 MiB of page: only the first 50 MiB are read and made text.
    TAttachment a(WriteSparse("seite.html", "<html><body><p>Hallo &amp; willkommen</p>", 60ull << 20));
    a.Load();
    EXPECT_EQ(a.Error(), "");
    EXPECT_TRUE(a.Truncated());
    EXPECT_TRUE(a.Text().starts_with("Hallo & willkommen\r\n"));
    EXPECT_TRUE(a.Text().ends_with("\r\n... (gekürzt)"));
}

// A page in the encoding its meta element declares (KOI8-R here), not in
// Windows-1252, and without the NUL byte a browser drops.
TEST_F(AttachmentTest, HtmlIsReadInItsDeclaredEncoding) {
    using namespace std::string_literals;
    // The "s" literal keeps the embedded NUL in the string; a plain C string would end the page at
    // that byte.
    TAttachment a(Write("russisch.html", "<html><head><meta charset=\"koi8-r\"></head><body><p>\xF0\xD2\xC9\0\xD7\xC5\xD4</p>"s));
    a.Load();
    EXPECT_EQ(a.Error(), "");
    EXPECT_EQ(a.Text(), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n");  // Привет
}

// Bytes before "%PDF-" within the first kilobyte are accepted and, as the comparison below shows,
// are not stripped from what is sent.
TEST_F(AttachmentTest, PdfWithBytesBeforeItsHeaderIsSentUnchanged) {
    const std::string bytes = std::string("Received: by gateway\r\n\r\n") + "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj";
    TAttachment a(Write("rechnung.pdf", bytes));
    a.Load();
    ASSERT_EQ(a.Error(), "");
    std::string sent;
    ASSERT_TRUE(Base64DecodeStrict(a.ContentBlock()["source"]["data"].get<std::string>(), sent));
    EXPECT_EQ(sent, bytes);
}

TEST_F(AttachmentTest, PageCutInsideATagEndsBeforeIt) {
    // 60 MiB of report: a line of text, then one picture in the page as Base64
    // (here a hole), then the end. Read up to 50 MiB, the cut falls inside the
    // picture's tag; the rest of that tag is no text.
    TAttachment a(WriteSparse("bericht.html",
                              "<html><body><p>Anfang des Berichts</p><img alt=\"Diagramm\" src=\"data:image/png;base64,",
                              60ull << 20));
    a.Load();
    EXPECT_EQ(a.Error(), "");
    EXPECT_TRUE(a.Truncated());
    // The paragraph ends in CR LF, and the marker brings its own leading CR LF.
    EXPECT_EQ(a.Text(), "Anfang des Berichts\r\n\r\n... (gekürzt)");
}

// DropCutMarkup trims a page in place back to before anything its end leaves open. A "<" followed
// by a blank is text, so "a < b" stays, while "c<d" opens a tag and is dropped. A comment stays
// open until "-->", even across a ">". Script and style match in any case, and everything inside
// them counts, but <scripts> is an ordinary tag. Empty input stays empty.
TEST(HtmlCut, WhatTheCutLeftOpenIsDropped) {
    struct Case {
        const char* page;
        const char* kept;
    };
    const Case cases[] = {
        {"<p>a</p><img src=\"xyz", "<p>a</p>"},
        {"<p>a</p><!-- Notiz > noch", "<p>a</p>"},
        {"<p>a</p><!-- x --><p>b", "<p>a</p><!-- x --><p>b"},
        {"<p>a</p><script>var s = '<p>';", "<p>a</p>"},
        {"<p>a</p><STYLE>p {", "<p>a</p>"},
        {"<script>x</script><style>y</style>z<", "<script>x</script><style>y</style>z"},
        {"<p>a</p><", "<p>a</p>"},
        {"a < b und c<d", "a < b und c"},
        {"a < b", "a < b"},
        {"<p>ganz</p>", "<p>ganz</p>"},
        {"<scripts>a</scripts><b", "<scripts>a</scripts>"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string page = c.page;
        DropCutMarkup(page);
        EXPECT_EQ(page, c.kept) << c.page;
    }
}

// mkfifo creates a named pipe with mode 0600. Load has to tell it from a regular file before
// opening it, and one message covers devices, pipes and sockets alike.
TEST_F(AttachmentTest, NamedPipeIsRefusedWithoutReading) {
    const std::string p = (FDir / "pipe.txt").string();
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    TAttachment a(p);
    a.Load();  // would block forever if it opened the pipe for reading
    EXPECT_EQ(a.Error(), "Keine gewöhnliche Datei (Gerät, Pipe oder Socket)");
}
