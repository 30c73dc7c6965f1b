#pragma once
// The one painting layer of the desktop client: palette, anti-aliased shapes,
// glyphs from the embedded icons, the spinner, text fitting, number format and
// the embedded fonts. Controls, transcript and lists paint only through it so
// that every surface shares colours, radii and icons. UI thread only.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <cstdint>

class QFontMetrics;
class QPainter;
class QPainterPath;
class QWidget;

namespace quarvel {

// Palette. An invalid QColor stands for "none": that part is not painted.
inline const QColor kClAccent{0x1D, 0x4B, 0xFF};
inline const QColor kClAccentHover{0x1A, 0x42, 0xE6};
inline const QColor kClAccentPressed{0x16, 0x38, 0xCC};
inline const QColor kClAccentSoft{0xEE, 0xF2, 0xFF};
inline const QColor kClInk{0x0B, 0x12, 0x33};
inline const QColor kClMuted{0x4A, 0x52, 0x70};
inline const QColor kClDisabled{0x8A, 0x91, 0xA6};
inline const QColor kClSurface{0xF3, 0xF5, 0xFA};
inline const QColor kClBorderLight{0xE2, 0xE6, 0xF0};
inline const QColor kClBorder{0xC9, 0xCF, 0xDC};
inline const QColor kClFocus{0x7C, 0x98, 0xFF};
inline const QColor kClDanger{0xC8, 0x32, 0x2B};
inline const QColor kClSuccess{0x2D, 0xD4, 0xA7};
inline const QColor kClSuccessText{0x0F, 0x7A, 0x5E};
inline const QColor kClSpinnerTrack{0xC9, 0xD5, 0xFF};
inline const QColor kClErrorBubble{0xFC, 0xE9, 0xE8};
inline const QColor kClNewValue{0xCF, 0xF5, 0xEA};
inline const QColor kClWhite{0xFF, 0xFF, 0xFF};
inline const QColor kClNone{};

inline bool IsNone(const QColor& c) { return !c.isValid(); }

// The ground behind a control: the nearest card's colour, else the nearest
// parent's background, else white.
QColor EffectiveParentColor(const QWidget* control);

// The platform icon font, when the system has one (never shipped by us).
QString IconFontName();
bool IconFontAvailable();

// The system's colour emoji font, empty when it has none.
QString ColourEmojiFamily();
// A text font followed by the colour emoji font: a character the text font
// lacks is looked for in colour emoji first, then in every other font of the
// system, so emoji come out in colour and nothing the system can draw is a box.
QStringList WithEmoji(const QString& family);

// ARGB packing for the alpha-aware surfaces (alpha in bits 24-31).
std::uint32_t ColorToARGB(const QColor& colour, int alpha);

void AddRoundRectPath(QPainterPath& path, qreal x, qreal y, qreal w, qreal h, qreal d);
void DrawRoundRect(QPainter& p, const QRect& rect, int radius, const QColor& fill,
                   const QColor& border, qreal borderWidth);
void FillCircle(QPainter& p, qreal cx, qreal cy, qreal r, const QColor& colour);
// Angles in degrees, clockwise from the positive x axis; round caps.
void DrawArc(QPainter& p, const QRectF& rect, qreal startDeg, qreal sweepDeg, const QColor& colour,
             qreal penWidth, int alpha);

// Code points of the icon glyph table; 0 means no glyph.
using TGlyph = char16_t;
QString GlyphToIconName(TGlyph glyph, bool& flip);
// Points to pixels at 96 DPI; 15 becomes 16 so that 11 pt draws a 16 px icon.
int PtToPx(double pt);

// The cached tinted icon of exactly size x size pixels, or a null pixmap.
QPixmap GetIconBitmap(const QString& name, int size, const QColor& colour, bool flip);
// A copy of the glyph's icon, or a null image when the glyph has none.
QImage GetGlyphBitmap(TGlyph glyph, const QColor& colour, int size);
// Frame 1..40 shown at a clock reading: 50 frames per second, one turn in 800 ms.
int SpinnerFrameAt(std::int64_t milliseconds);
int CurrentSpinnerFrame();
QPixmap GetSpinnerFrame(bool white, int size);
void DrawSpinner(QPainter& p, const QRect& rect, bool white, int size);
void DrawGlyph(QPainter& p, const QRect& rect, TGlyph glyph, const QColor& colour, int sizePx);
void DrawGlyphPt(QPainter& p, const QRect& rect, TGlyph glyph, const QColor& colour, double sizePt);
int GlyphWidth(TGlyph glyph, double sizePt);

// Points at 96 DPI to logical pixels, halves to the even neighbour.
int PointsToPixels(double pt);
// A font's size in points (from its pixel size when it has one).
double FontPoints(const QFont& font);
// "Albert Sans" (semibold by weight) at a size in points or in pixels.
QFont UIFont(double sizePt, bool semibold);
QFont UIFontPx(int px, bool semibold);
QFont MonoFont(double sizePt);
void SetUIFont(QFont& font, double sizePt, bool semibold);

// "#,##0" with "." as thousands separator, whatever the locale.
QString FormatThousands(std::int64_t value);
// The text, or its longest prefix (never splitting a surrogate pair) with
// trailing blanks removed and "…" appended, that fits maxWidth.
QString EllipsizeText(const QFontMetrics& metrics, const QString& text, int maxWidth);

// One of our own embedded PNG pictures, decoded without Qt's image plugins:
// asking Qt's reader loads every image format plugin (SVG with its Qt library,
// GIF, ICO, JPEG), which the start of the window need not wait for.
QImage LoadPngBitmap(const QByteArray& png, int size);
// Decodes, optionally flips vertically, scales to size x size and, with a tint,
// replaces every colour by the tint keeping only the PNG's alpha. The result is
// premultiplied ARGB32; an undecodable PNG gives a white square.
QImage LoadPngBitmapTinted(const QByteArray& png, int size, const QColor& tint, bool flip);

// Registers the text fonts KYFONT1..4 for this process and makes the text font
// at body size the application's default; safe to call more than once.
void UseEmbeddedFonts();
// "JetBrains Mono", registered (KYFONT5..6) on the first call.
QString MonoFamily();
// The embedded resource bytes (":/quarvel/<name>"), empty when missing.
QByteArray EmbeddedResource(const QString& name);

// Shared by the kit's opaque controls: no background erase, ground first.
void InitOpaqueControl(QWidget* control);
void PaintGround(QPainter& p, const QWidget* control);
// Text with its top-left corner at (x, y) in the painter's font and pen.
void DrawTextAt(QPainter& p, int x, int y, const QString& text);
// Height of "X" in a font, the kit's unit for vertical placement.
int TextHeight(const QFont& font);

// Bitmap cache housekeeping (shut-down and tests).
int BitmapCacheSize();
void ClearBitmapCache();

}  // namespace quarvel
