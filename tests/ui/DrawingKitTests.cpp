/*
 * Pins down the drawing helpers with GoogleTest cases: point-to-pixel conversion, the
 * glyph-to-icon-name table and its flip flag, German digit grouping, eliding text, spinner timing,
 * the icon bitmap cache, glyph and rounded-shape painting, font registration and fallback, and the
 * embedded logo images. Most painting tests draw onto a white RGB32 image and then compare it with
 * a plain white one or probe single pixels. The icon cache test empties the shared cache first,
 * because its size counts assume an empty start. The font tests depend on the embedded fonts and
 * the colour emoji family being registered with the font database.
 */
#include "ui/DrawingKit.h"
#include "ui/RichText.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>
#include <limits>

using namespace quarvel;

// Table-driven: each failing case prints its point size, so the bad entry is named in the output;
// note that 11 pt and 12 pt both give 16 px.
TEST(DrawingKit, PointsToIconPixels) {
    const struct {
        double pt;
        int px;
    } cases[] = {{11, 16}, {12, 16}, {9, 12}, {8, 11}, {26, 35}};
    for (const auto& c : cases) EXPECT_EQ(PtToPx(c.pt), c.px) << c.pt;
}

// A glyph code maps to an icon name and reports through the out-parameter whether the icon is
// drawn mirrored; two codes share the chevron name and differ only in the flip, and an unmapped
// code yields an empty name with flip left false.
TEST(DrawingKit, GlyphTableAndFlip) {
    const struct {
        char16_t glyph;
        const char* name;
        bool flip;
    } cases[] = {{0xE70D, "chevron-down", false}, {0xE70E, "chevron-down", true}, {0xE74D, "trash-can", false},
                 {0xE7B3, "view", false},         {0xED1A, "view-off", false},         {0xF3B1, "logout", false},      {0xE000, "", false}};
    for (const auto& c : cases) {
        // Reset before each call so a true left over from the previous case cannot pass the flip
        // check.
        bool flip = false;
        EXPECT_EQ(GlyphToIconName(c.glyph, flip), QString::fromLatin1(c.name));
        EXPECT_EQ(flip, c.flip);
    }
}

// Grouping uses a dot every three digits whatever the process locale; both int64 extremes are
// included, so all 19 digits get grouped, including the minimum, whose magnitude is one more than
// the maximum.
TEST(DrawingKit, FormatThousandsGermanWhateverTheLocale) {
    const struct {
        std::int64_t value;
        const char* text;
    } cases[] = {{0, "0"},
                 {999, "999"},
                 {1000, "1.000"},
                 {1234567, "1.234.567"},
                 {-1234, "-1.234"},
                 {std::numeric_limits<std::int64_t>::min(), "-9.223.372.036.854.775.808"},
                 {std::numeric_limits<std::int64_t>::max(), "9.223.372.036.854.775.807"}};
    for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.value), QString::fromLatin1(c.text));
}

TEST(DrawingKit, EllipsizeDropsTrailingBlankAndKeepsSurrogatePairs) {
    const QFontMetrics fm(UIFontPx(14, false));
    EXPECT_EQ(EllipsizeText(fm, QStringLiteral("kurz"), 500), QStringLiteral("kurz"));
    const QString text = QStringLiteral("Datenbank Schulung");
    // This width fits "Datenbank", the blank and the ellipsis; the expected result shows the blank
    // is dropped instead of standing before the ellipsis.
    const int upToBlank = fm.horizontalAdvance(QStringLiteral("Datenbank …"));
    EXPECT_EQ(EllipsizeText(fm, text, upToBlank), QStringLiteral("Datenbank…"));
    // At 1 px not even one letter fits, so only the ellipsis remains.
    EXPECT_EQ(EllipsizeText(fm, text, 1), QStringLiteral("…"));
    // The emoji lies outside the BMP, so it is stored as a high and low surrogate pair at indices
    // 2 and 3.
    const QString emoji = QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("cdefgh");
    // Every width up to the full advance is tried, so whichever width would cut between the two
    // halves of the pair is covered.
    for (int w = 1; w < fm.horizontalAdvance(emoji); ++w) {
        const QString cut = EllipsizeText(fm, emoji, w);
        for (int i = 0; i < cut.size(); ++i)
            if (cut[i].isHighSurrogate()) {
                ASSERT_TRUE(i + 1 < cut.size() && cut[i + 1].isLowSurrogate()) << w;
            }
    }
}

// The expected frames fit 40 frames of 20 ms each: 19 ms is still frame 1, 20 ms is frame 2, 799
// ms gives 799 / 20 = 39 plus 1 = 40, and 800 ms starts over at 1.
TEST(DrawingKit, SpinnerFramesRunOneToFortyAndWrapAfter800ms) {
    EXPECT_EQ(SpinnerFrameAt(0), 1);
    EXPECT_EQ(SpinnerFrameAt(19), 1);
    EXPECT_EQ(SpinnerFrameAt(20), 2);
    EXPECT_EQ(SpinnerFrameAt(799), 40);
    EXPECT_EQ(SpinnerFrameAt(800), 1);
    EXPECT_EQ(SpinnerFrameAt(12345), SpinnerFrameAt(12345 + 800));
    EXPECT_FALSE(GetSpinnerFrame(true, 16).isNull());
    EXPECT_FALSE(GetSpinnerFrame(false, 16).isNull());
}

TEST(DrawingKit, IconCacheKeysColourSizeAndFlip) {
    // The cache is shared across tests, so it is emptied first to make the counts absolute.
    ClearBitmapCache();
    EXPECT_FALSE(GetIconBitmap(QStringLiteral("chevron-down"), 16, kClMuted, false).isNull());
    EXPECT_EQ(BitmapCacheSize(), 1);
    // Same name, size, colour and flip as before: served from the cache, the count stays 1.
    GetIconBitmap(QStringLiteral("chevron-down"), 16, kClMuted, false);
    EXPECT_EQ(BitmapCacheSize(), 1);
    GetIconBitmap(QStringLiteral("chevron-down"), 16, kClMuted, true);
    GetIconBitmap(QStringLiteral("chevron-down"), 16, kClAccent, false);
    GetIconBitmap(QStringLiteral("chevron-down"), 20, kClMuted, false);
    // Flip, colour and size each formed a new key: 1 + 3 = 4.
    EXPECT_EQ(BitmapCacheSize(), 4);
    // An unknown name yields a null pixmap and adds no cache entry.
    EXPECT_TRUE(GetIconBitmap(QStringLiteral("no-such-icon"), 16, kClMuted, false).isNull());
    EXPECT_EQ(BitmapCacheSize(), 4);
    // Flipped chevron points up: its ink sits lower in the down arrow.
    const QImage down = GetIconBitmap(QStringLiteral("chevron-down"), 16, kClInk, false).toImage();
    const QImage up = GetIconBitmap(QStringLiteral("chevron-down"), 16, kClInk, true).toImage();
    // mirrored(false, true) flips vertically only, so the flipped bitmap must equal the unflipped
    // one turned upside down, pixel for pixel.
    EXPECT_EQ(up, down.mirrored(false, true));
}

// Mapped glyphs draw their icon; an unmapped glyph and glyph 0 paint nothing and measure 0 px,
// because there is no icon font to fall back on.
TEST(DrawingKit, GlyphWithoutIconDrawsNothingHere) {
    // The Windows icon font is neither shipped nor imitated.
    ASSERT_FALSE(IconFontAvailable());
    QImage img(24, 24, QImage::Format_RGB32);
    img.fill(kClWhite);
    {
        QPainter p(&img);
        DrawGlyph(p, img.rect(), 0xE000, kClInk, 16);
        DrawGlyph(p, img.rect(), 0, kClInk, 16);
    }
    QImage white(24, 24, QImage::Format_RGB32);
    white.fill(kClWhite);
    EXPECT_EQ(img, white);
    EXPECT_EQ(GlyphWidth(0xE000, 11), 0);
    EXPECT_EQ(GlyphWidth(0, 11), 0);
    // A mapped glyph at 11 pt measures 16 px, the same value PtToPx gives for 11 pt.
    EXPECT_EQ(GlyphWidth(0xE713, 11), 16);
    {
        QPainter p(&img);
        DrawGlyph(p, img.rect(), 0xE713, kClInk, 16);
    }
    // A mapped glyph does leave ink, so the white result above comes from the missing mapping and
    // not from a painter that draws nothing.
    EXPECT_NE(img, white);
}

TEST(DrawingKit, TintKeepsOnlyTheAlpha) {
    const QImage icon = GetGlyphBitmap(0xE74D, kClDanger, 24);
    ASSERT_EQ(icon.size(), QSize(24, 24));
    int opaque = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const QRgb px = icon.pixel(x, y);
            if (qAlpha(px) == 255) {
                ++opaque;
                // Masking to the low 24 bits compares only red, green and blue: every fully opaque
                // pixel must carry exactly the tint colour.
                EXPECT_EQ(QColor(px).rgb() & 0xFFFFFF, kClDanger.rgb() & 0xFFFFFF);
            }
        }
    // More than 20 opaque pixels keeps a nearly empty bitmap from passing the colour loop with
    // almost nothing checked.
    EXPECT_GT(opaque, 20);
    EXPECT_TRUE(GetGlyphBitmap(0xE000, kClInk, 16).isNull());
    const QImage bad = LoadPngBitmap(QByteArray("not a png"), 8);
    // Bytes that are not a PNG must not come back in the premultiplied format that a decoded
    // picture has, as the logo test below shows.
    EXPECT_NE(bad.format(), QImage::Format_ARGB32_Premultiplied);
}

TEST(DrawingKit, RoundRectColoursAndCornersByPixelProbes) {
    struct TCase {
        QRect rect;
        int radius;
        QColor fill, border;
        QPoint inside, corner;
        QColor insideColour;
    };
    // In the second case a radius of 10 means a diameter of 20, more than the 12 px height, so the
    // corners are capped and the shape becomes a pill; (1,1) still lies outside it.
    const TCase cases[] = {
        {{0, 0, 60, 40}, 10, kClAccent, kClNone, {30, 20}, {0, 0}, kClAccent},
        {{0, 0, 60, 12}, 10, kClSurface, kClNone, {30, 6}, {1, 1}, kClSurface},  // diameter capped: pill
        {{0, 0, 60, 40}, 8, kClNone, kClBorder, {30, 20}, {0, 0}, kClWhite},      // outline only
        {{0, 0, 60, 40}, 8, kClNone, kClNone, {30, 20}, {0, 0}, kClWhite},        // nothing at all
    };
    for (const TCase& c : cases) {
        QImage img(60, 40, QImage::Format_RGB32);
        img.fill(kClWhite);
        {
            QPainter p(&img);
            DrawRoundRect(p, c.rect, c.radius, c.fill, c.border, 1.0);
        }
        EXPECT_EQ(img.pixelColor(c.inside), c.insideColour);
        // The corner lies outside the rounded shape (anti-aliasing may tint it a hair).
        EXPECT_GE(qGray(img.pixel(c.corner)), 250);
        if (!IsNone(c.border)) {
            // With a border, the midpoint of the top edge at (30,0) must be clearly darker than
            // white.
            EXPECT_LT(qGray(img.pixel(30, 0)), 240);
        }
    }
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(kClWhite);
    {
        QPainter p(&img);
        FillCircle(p, 10, 10, 4, kClSuccess);
    }
    EXPECT_EQ(img.pixelColor(10, 10), kClSuccess);
    // (2,2) lies about 11.3 px from the centre (the square root of 8² + 8²), well beyond the
    // radius of 4.
    EXPECT_EQ(img.pixelColor(2, 2), kClWhite);
    // Alpha 128 is 0x80 and goes into the top byte, ahead of the colour's red, green and blue
    // bytes.
    EXPECT_EQ(ColorToARGB(kClAccent, 128), 0x801D4BFFu);
}

TEST(DrawingKit, EmbeddedFontsAreRegistered) {
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Albert Sans")));
    // The code font comes with its first use.
    EXPECT_EQ(MonoFamily(), QStringLiteral("JetBrains Mono"));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("JetBrains Mono")));
    const QFontInfo semibold(UIFontPx(14, true));
    // QFontInfo reports the font actually matched, so these checks fail if the database
    // substituted another family or weight.
    EXPECT_EQ(semibold.weight(), int(QFont::DemiBold));
    EXPECT_EQ(QFontInfo(UIFontPx(14, false)).family(), QStringLiteral("Albert Sans"));
    EXPECT_EQ(QFontInfo(MonoFont(10)).family(), QStringLiteral("JetBrains Mono"));
    EXPECT_EQ(MonoFont(10).pixelSize(), 13);
    // 9 pt gives 12 px, the same as PtToPx(9).
    EXPECT_EQ(UIFont(9, false).pixelSize(), 12);
}

// The colour emoji font (fonts-noto-color-emoji) stands right behind each text
// font, so emoji never go to a monochrome symbol font that fontconfig may list
// first; characters neither has still fall back to every other system font.
TEST(DrawingKit, ColourEmojiFollowEveryTextFont) {
    // The test stops here when the emoji family is missing, and its message names the package to
    // install.
    ASSERT_EQ(ColourEmojiFamily(), QStringLiteral("Noto Color Emoji")) << "fonts-noto-color-emoji is not installed";
    const QStringList text{QStringLiteral("Albert Sans"), QStringLiteral("Noto Color Emoji")};
    EXPECT_EQ(UIFont(10.5, false).families(), text);
    EXPECT_EQ(UIFontPx(14, true).families(), text);
    EXPECT_EQ(MonoFont(10).families(), (QStringList{QStringLiteral("JetBrains Mono"), QStringLiteral("Noto Color Emoji")}));
    // A style name that carries the weight still yields the plain text family, followed by the
    // emoji family.
    EXPECT_EQ(TextStyleFor(QStringLiteral("Albert Sans SemiBold"), 10, fsNone, kClInk, kClNone, false).fontFamilies().toStringList(), text);
}

// Widgets that set no font, Qt's own line edits and menus among them, speak in
// the text font at body size (9 pt = 12 px), never in a system font.
TEST(DrawingKit, WidgetsWithoutAFontOfTheirOwnSpeakTheTextFont) {
    QLineEdit edit;
    QMenu menu;
    // Neither widget gets a font of its own, so what they report is the application default.
    for (const QWidget* widget : {static_cast<const QWidget*>(&edit), static_cast<const QWidget*>(&menu)}) {
        EXPECT_EQ(QFontInfo(widget->font()).family(), QStringLiteral("Albert Sans"));
        EXPECT_EQ(widget->font().pixelSize(), 12);
    }
}

// The logo is embedded at each size the window draws it (sidebar 28, login card
// 44, empty chat 36, answers' avatar 26), each a PNG of exactly that size (as
// its header says) that decodes to the drawing: the accent tile left of the ring.
TEST(DrawingKit, TheLogoComesAtEverySizeTheWindowDrawsIt) {
    for (const int size : {26, 28, 36, 44}) {
        const QByteArray png = EmbeddedResource(QStringLiteral("KYLOGO_%1").arg(size));
        // More than 24 bytes keeps the reads at offsets 16 to 23 below inside the array.
        ASSERT_GT(png.size(), 24) << size;
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n")) << size;
        // Handed out in place, the bytes are the whole file of the tree.
        QFile file(QStringLiteral(QUARVEL_SOURCE_ROOT "/resources/logo/KYLOGO_%1.png").arg(size));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << size;
        EXPECT_EQ(png, file.readAll()) << size;
        // PNG stores integers big-endian; after the 8-byte signature come the 4-byte IHDR length
        // and the 4-byte chunk type, so the width starts at byte 16 and the height at byte 20.
        const auto bigEndian = [&png](int at) {
            return (quint32(quint8(png[at])) << 24) | (quint32(quint8(png[at + 1])) << 16) |
                   (quint32(quint8(png[at + 2])) << 8) | quint32(quint8(png[at + 3]));
        };
        EXPECT_EQ(bigEndian(16), quint32(size)) << "width";
        EXPECT_EQ(bigEndian(20), quint32(size)) << "height";
        const QImage picture = LoadPngBitmap(png, size);
        ASSERT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied) << size;
        // 30/256 of the width in, half-way down: inside the tile, outside the ring.
        const QColor tile = picture.pixelColor(size * 30 / 256 + 1, size / 2);
        // Each channel may differ by up to 8 from the accent bytes that ColorToARGB shows above.
        EXPECT_NEAR(tile.red(), 0x1D, 8) << size;
        EXPECT_NEAR(tile.green(), 0x4B, 8) << size;
        EXPECT_NEAR(tile.blue(), 0xFF, 8) << size;
    }
}
