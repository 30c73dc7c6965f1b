/*
 * Shared drawing helpers for the widgets: round rectangles, circles, arcs, glyphs, spinner frames,
 * font setup, point-to-pixel conversion, number formatting and text ellipsis. Icons and spinner
 * frames come from PNGs embedded as Qt resources. EmbeddedResource reads the bytes, stb_image
 * decodes them and SquareBitmap scales and tints them. The results are kept in one pixmap cache
 * keyed by name, size, colour and flip, which is emptied while the application still exists. A
 * glyph code is first mapped to an icon name, and only a glyph without an icon falls back to an
 * installed icon font. The embedded text fonts are registered once, and the code font only on its
 * first request.
 */
#include "ui/DrawingKit.h"

#include "ui/KyCard.h"

#include <QResource>
#include <QFontDatabase>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <chrono>
#include <cmath>

#include <stb_image.h>

// The resource initialiser lives in the global namespace; a static library
// needs it called explicitly so the linker keeps the embedded data.
static void InitQuarvelResources() {
    // The static's initialiser runs once however often resources are asked for, so Q_INIT_RESOURCE
    // is called a single time.
    static const bool done = [] {
        Q_INIT_RESOURCE(quarvel);
        return true;
    }();
    (void)done;
}

namespace quarvel {

namespace {

QHash<QString, QPixmap>& BitmapCache() {
    static QHash<QString, QPixmap> cache;
    // Pixmaps must go while the application still exists, not with the statics.
    static const bool cleanup = [] {
        // Registered the first time the cache is reached; the post routine runs as the core
        // application is torn down, so cached pixmaps are freed before the graphics system goes.
        qAddPostRoutine([] { BitmapCache().clear(); });
        return true;
    }();
    (void)cleanup;
    return cache;
}

}  // namespace

QColor EffectiveParentColor(const QWidget* control) {
    // The walk starts at the parent, not at the control. A card's own colour wins first, then the
    // first ancestor that fills its background or is a window; with none of these the result is
    // white.
    for (const QWidget* w = control ? control->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (const auto* card = qobject_cast<const TKyCard*>(w)) return card->Color();
        if (w->autoFillBackground() || w->isWindow()) return w->palette().color(w->backgroundRole());
    }
    return kClWhite;
}

QString IconFontName() {
    static const QString name = [] {
        const QStringList families = QFontDatabase::families();
        // Chosen once from the installed families and kept for the rest of the run.
        return families.contains(QStringLiteral("Segoe Fluent Icons")) ? QStringLiteral("Segoe Fluent Icons")
                                                                        : QStringLiteral("Segoe MDL2 Assets");
    }();
    return name;
}

bool IconFontAvailable() {
    static const bool available = QFontDatabase::families().contains(IconFontName());
    return available;
}

QString ColourEmojiFamily() {
    static const QString family = [] {
        // Qt reads fonts through fontconfig, whose order of fallbacks may put
        // a monochrome symbol font before the colour one; so it is named.
        const QStringList families = QFontDatabase::families();
        // The first installed family of this list wins. With none, the result is empty and
        // WithEmoji adds no fallback.
        for (const char* name : {"Noto Color Emoji", "Twemoji", "JoyPixels", "Apple Color Emoji", "Segoe UI Emoji"})
            if (families.contains(QLatin1String(name))) return QString::fromLatin1(name);
        return QString();
    }();
    return family;
}

QStringList WithEmoji(const QString& family) {
    const QString emoji = ColourEmojiFamily();
    return emoji.isEmpty() ? QStringList{family} : QStringList{family, emoji};
}

std::uint32_t ColorToARGB(const QColor& colour, int alpha) {
    // toRgb first, so colours given in other specs yield RGB channels. Only the low eight bits of
    // alpha are kept: alpha 300 becomes 44.
    const QColor c = colour.toRgb();
    return (std::uint32_t(alpha & 0xFF) << 24) | (std::uint32_t(c.red()) << 16) | (std::uint32_t(c.green()) << 8) |
           std::uint32_t(c.blue());
}

void AddRoundRectPath(QPainterPath& path, qreal x, qreal y, qreal w, qreal h, qreal d) {
    if (d <= 0) {
        path.addRect(QRectF(x, y, w, h));
        return;
    }
    // Qt counts angles counter-clockwise: the clockwise arcs of the outline
    // become negative start angles with negative sweeps.
    path.arcMoveTo(QRectF(x, y, d, d), -180);
    path.arcTo(QRectF(x, y, d, d), -180, -90);
    path.arcTo(QRectF(x + w - d, y, d, d), -270, -90);
    path.arcTo(QRectF(x + w - d, y + h - d, d, d), 0, -90);
    path.arcTo(QRectF(x, y + h - d, d, d), -90, -90);
    path.closeSubpath();
}

void DrawRoundRect(QPainter& p, const QRect& rect, int radius, const QColor& fill, const QColor& border,
                   qreal borderWidth) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    if (IsNone(fill) && IsNone(border)) return;
    qreal x = rect.left(), y = rect.top(), w = rect.width(), h = rect.height();
    if (!IsNone(border)) {
        // The border is stroked on the path's centre line, so the path is inset by half the pen
        // width to keep the stroke inside rect.
        x += borderWidth / 2;
        y += borderWidth / 2;
        w -= borderWidth;
        h -= borderWidth;
    }
    // d is the corner diameter, clamped to the shorter side. For example, rect 100x30 with radius
    // 20 and a 1 px border gives w 99, h 29 and d 29, which makes fully rounded ends.
    const qreal d = std::min<qreal>(2.0 * radius, std::min(w, h));
    QPainterPath path;
    AddRoundRectPath(path, x, y, w, h, d);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Fill and border are drawn opaque, whatever alpha the colours carry.
    if (!IsNone(fill)) p.fillPath(path, QColor(fill.red(), fill.green(), fill.blue(), 255));
    if (!IsNone(border)) {
        QPen pen(QColor(border.red(), border.green(), border.blue(), 255), borderWidth);
        p.strokePath(path, pen);
    }
    p.restore();
}

void FillCircle(QPainter& p, qreal cx, qreal cy, qreal r, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // Drawn opaque, like DrawRoundRect, with no outline.
    p.setBrush(QColor(colour.red(), colour.green(), colour.blue(), 255));
    p.drawEllipse(QRectF(cx - r, cy - r, 2 * r, 2 * r));
    p.restore();
}

void DrawArc(QPainter& p, const QRectF& rect, qreal startDeg, qreal sweepDeg, const QColor& colour, qreal penWidth,
             int alpha) {
    // Inset by half the pen, so the stroked arc stays within rect.
    const QRectF box(rect.left() + penWidth / 2, rect.top() + penWidth / 2, rect.width() - penWidth,
                     rect.height() - penWidth);
    QPainterPath path;
    // startDeg and sweepDeg run clockwise from three o'clock; Qt counts counter-clockwise, hence
    // the negated angles.
    path.arcMoveTo(box, -startDeg);
    path.arcTo(box, -startDeg, -sweepDeg);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor(colour.red(), colour.green(), colour.blue(), alpha), penWidth);
    pen.setCapStyle(Qt::RoundCap);
    p.strokePath(path, pen);
    p.restore();
}

QString GlyphToIconName(TGlyph glyph, bool& flip) {
    struct TEntry {
        char16_t glyph;
        const char* name;
    };
    static const TEntry kTable[] = {
        {0xE70D, "chevron-down"}, {0xE70E, "chevron-down"}, {0xE70F, "edit"},
        {0xE710, "add"},          {0xE711, "close"},        {0xE713, "settings"},
        {0xE720, "microphone"},   {0xE721, "search"},       {0xE723, "attachment"},
        {0xE724, "send-alt"},     {0xE72C, "renew"},        {0xE73E, "checkmark"},
        {0xE74D, "trash-can"},    {0xE74E, "save"},         {0xE756, "terminal"},
        {0xE768, "arrow-right"},  {0xE77B, "user"},         {0xE7C3, "data-base"},
        {0xE81C, "archive"},      {0xE823, "time"},         {0xE82D, "notebook"},
        {0xE838, "folder-open"},  {0xE8A5, "document"},     {0xE8A7, "launch"},
        {0xE8BD, "chat"},         {0xE8C8, "copy"},         {0xE8D7, "connect"},
        {0xE930, "checkmark-filled"}, {0xE946, "information"}, {0xE9D9, "machine-learning-model"},
        {0xF3B1, "logout"},       {0xE7B3, "view"},         {0xED1A, "view-off"},
        {0xE7BA, "warning-alt"},
    };
    for (const TEntry& e : kTable) {
        if (e.glyph == glyph) {
            // Only this entry is drawn from a mirrored bitmap. flip is set here and never cleared,
            // so callers start it at false.
            if (glyph == 0xE70E) flip = true;
            return QString::fromLatin1(e.name);
        }
    }
    return {};
}

int PtToPx(double pt) {
    const int px = int(std::nearbyint(pt * 96.0 / 72.0));
    // Pixels at 96 per inch, with a result of 15 raised to 16. For example, 11 pt gives 14.67,
    // which rounds to 15 and is returned as 16.
    return px == 15 ? 16 : px;
}

QByteArray EmbeddedResource(const QString& name) {
    InitQuarvelResources();
    const QResource resource(QStringLiteral(":/quarvel/") + name);
    // A missing resource gives an empty array, which the callers here take as not found.
    if (!resource.isValid()) return {};
    // Stored uncompressed, the bytes stay in the program's image for its whole
    // run and are handed out in place: a copy of the four text fonts alone
    // would be 200 KB of fresh memory at every start.
    if (resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
    // A compressed resource is unpacked into a new array.
    return resource.uncompressedData();
}

namespace {

// Null when the bytes are no PNG.
QImage DecodeEmbeddedPng(const QByteArray& png) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.constData()),
                                            static_cast<int>(png.size()), &w, &h, &channels, 4);
    if (!pixels) return {};
    // The image owns the decoder's buffer from here on.
    return QImage(pixels, w, h, static_cast<qsizetype>(w) * 4, QImage::Format_RGBA8888, stbi_image_free, pixels);
}

QImage SquareBitmap(QImage decoded, int size, const QColor& tint, bool flip) {
    // A failed decode or a non-positive size gives an opaque white square of at least 1 px in
    // RGB32. GetIconBitmap and GetSpinnerFrame reject that format, so such a result is never
    // cached.
    if (decoded.isNull() || size <= 0) {
        QImage white(std::max(size, 1), std::max(size, 1), QImage::Format_RGB32);
        white.fill(Qt::white);
        return white;
    }
    // mirrored(false, true) flips the image top to bottom.
    if (flip) decoded = decoded.mirrored(false, true);
    QImage surface(size, size, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    {
        QPainter p(&surface);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Scaled smoothly to fill the square, whatever the source's size.
        p.drawImage(QRectF(0, 0, size, size), decoded);
    }
    if (!IsNone(tint)) {
        const QColor t = tint.toRgb();
        for (int y = 0; y < size; ++y) {
            auto* row = reinterpret_cast<QRgb*>(surface.scanLine(y));
            for (int x = 0; x < size; ++x) {
                const int a = qAlpha(row[x]);
                // The tint replaces the colour and keeps the alpha. The surface is premultiplied,
                // so each channel is scaled by alpha: red 255 at alpha 128 is stored as 128.
                row[x] = qRgba(t.red() * a / 255, t.green() * a / 255, t.blue() * a / 255, a);
            }
        }
    }
    return surface;
}

}  // namespace

QImage LoadPngBitmap(const QByteArray& png, int size) { return LoadPngBitmapTinted(png, size, kClNone, false); }

QImage LoadPngBitmapTinted(const QByteArray& png, int size, const QColor& tint, bool flip) {
    return SquareBitmap(DecodeEmbeddedPng(png), size, tint, flip);
}

QPixmap GetIconBitmap(const QString& name, int size, const QColor& colour, bool flip) {
    if (name.isEmpty() || size <= 0) return {};
    // An invalid colour means the ink colour. The key keeps only RGB, so colours that differ only
    // in alpha share one entry.
    const QColor rgb = colour.isValid() ? colour.toRgb() : kClInk;
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(name)
                            .arg(size)
                            .arg(rgb.rgb() & 0xFFFFFF)
                            .arg(flip ? 1 : 0);
    auto& cache = BitmapCache();
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    // The smallest stored resolution at or above the asked size, capped at 32: 16 and below use
    // 16, 17 to 24 use 24, and larger sizes use 32. The PNG is then scaled to size, so name
    // send-alt at size 20 reads KYICON_SEND_ALT_24.
    const int resSize = size <= 16 ? 16 : (size > 24 ? 32 : 24);
    QString resName = QStringLiteral("KYICON_") + name.toUpper().replace(QLatin1Char('-'), QLatin1Char('_')) +
                      QStringLiteral("_") + QString::number(resSize);
    const QByteArray png = EmbeddedResource(resName);
    if (png.isEmpty()) return {};
    const QImage img = LoadPngBitmapTinted(png, size, rgb, flip);
    if (img.format() != QImage::Format_ARGB32_Premultiplied) return {};
    QPixmap pm = QPixmap::fromImage(img);
    cache.insert(key, pm);
    return pm;
}

QImage GetGlyphBitmap(TGlyph glyph, const QColor& colour, int size) {
    bool flip = false;
    const QString name = GlyphToIconName(glyph, flip);
    if (name.isEmpty()) return {};
    const QPixmap pm = GetIconBitmap(name, size, colour, flip);
    if (pm.isNull()) return {};
    // Handed out as a premultiplied ARGB32 image whatever format the pixmap converts back to.
    return pm.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Twenty milliseconds per frame, with frames numbered 1 to 40, so one turn takes 800 ms. For
// example, 1000 ms gives 50 % 40 = 10, which is frame 11.
int SpinnerFrameAt(std::int64_t milliseconds) { return int((milliseconds / 20) % 40) + 1; }

static std::int64_t MillisecondsSinceStart() {
    using namespace std::chrono;
    // The clock's epoch does not matter here: frames repeat every 800 ms, so only the passing time
    // shows.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int CurrentSpinnerFrame() { return SpinnerFrameAt(MillisecondsSinceStart()); }

QPixmap GetSpinnerFrame(bool white, int size) {
    if (size <= 0) return {};
    const int frame = CurrentSpinnerFrame();
    // The frame is part of the key, so at most 40 pixmaps per colour and size are cached.
    const QString key = QStringLiteral("spin|%1|%2|%3").arg(white ? 1 : 0).arg(size).arg(frame);
    auto& cache = BitmapCache();
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    const QString resName =
        QStringLiteral("KYSPIN_%1_%2").arg(white ? QStringLiteral("W") : QStringLiteral("B")).arg(frame, 2, 10, QLatin1Char('0'));
    const QByteArray png = EmbeddedResource(resName);
    if (png.isEmpty()) return {};
    const QImage img = LoadPngBitmapTinted(png, size, kClNone, false);
    if (img.format() != QImage::Format_ARGB32_Premultiplied) return {};
    QPixmap pm = QPixmap::fromImage(img);
    cache.insert(key, pm);
    return pm;
}

void DrawSpinner(QPainter& p, const QRect& rect, bool white, int size) {
    // Centred in rect. A size larger than rect spills out equally on both sides.
    const int x = rect.left() + (rect.width() - size) / 2;
    const int y = rect.top() + (rect.height() - size) / 2;
    const QPixmap frame = GetSpinnerFrame(white, size);
    if (!frame.isNull()) {
        p.drawPixmap(x, y, frame);
        return;
    }
    const QRectF box(x, y, size, size);
    // Without a frame, the spinner is drawn instead. The same 20 ms steps at 9 degrees each turn a
    // 100 degree arc once every 800 ms over a full track ring.
    const qreal start = qreal((MillisecondsSinceStart() / 20) % 40) * 9.0;
    if (white) {
        DrawArc(p, box, 0, 360, kClWhite, 2.0, 90);
        DrawArc(p, box, start, 100, kClWhite, 2.0, 255);
    } else {
        DrawArc(p, box, 0, 360, kClSpinnerTrack, 2.0, 255);
        DrawArc(p, box, start, 100, kClAccent, 2.0, 255);
    }
}

void DrawGlyph(QPainter& p, const QRect& rect, TGlyph glyph, const QColor& colour, int sizePx) {
    // Glyph 0 means no glyph and draws nothing.
    if (glyph == 0) return;
    bool flip = false;
    const QString name = GlyphToIconName(glyph, flip);
    if (!name.isEmpty()) {
        const QPixmap icon = GetIconBitmap(name, sizePx, colour, flip);
        if (!icon.isNull()) {
            p.drawPixmap(rect.left() + (rect.width() - sizePx) / 2, rect.top() + (rect.height() - sizePx) / 2, icon);
            return;
        }
    }
    // The icon font is a Windows font that we neither ship nor imitate: where it
    // is missing a glyph without icon draws nothing.
    if (!IconFontAvailable()) return;
    QFont font(IconFontName());
    font.setPixelSize(std::max(sizePx, 1));
    p.save();
    p.setFont(font);
    p.setPen(colour);
    // The glyph code is drawn as a character of the icon font, centred in rect.
    p.drawText(rect, Qt::AlignCenter, QString(QChar(glyph)));
    p.restore();
}

void DrawGlyphPt(QPainter& p, const QRect& rect, TGlyph glyph, const QColor& colour, double sizePt) {
    DrawGlyph(p, rect, glyph, colour, PtToPx(sizePt));
}

int GlyphWidth(TGlyph glyph, double sizePt) {
    if (glyph == 0) return 0;
    bool flip = false;
    // An icon is drawn as a square of PtToPx pixels, so that is its width. A glyph with neither an
    // icon nor the font has width 0.
    if (!GlyphToIconName(glyph, flip).isEmpty()) return PtToPx(sizePt);
    if (!IconFontAvailable()) return 0;
    QFont font(IconFontName());
    font.setPixelSize(std::max(1, PointsToPixels(sizePt)));
    return QFontMetrics(font).horizontalAdvance(QChar(glyph));
}

QFont UIFontPx(int px, bool semibold) {
    QFont font(QStringLiteral("Albert Sans"));
    // The colour emoji family, when found, follows as the fallback for characters the text font
    // lacks.
    font.setFamilies(WithEmoji(font.family()));
    font.setPixelSize(std::max(px, 1));
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    font.setItalic(false);
    return font;
}

// 96 pixels per 72 points, so 9 pt gives 12 px.
int PointsToPixels(double pt) { return int(std::nearbyint(pt * 96.0 / 72.0)); }

double FontPoints(const QFont& font) {
    // The inverse of PointsToPixels for fonts sized in pixels: 12 px reads as 9 pt.
    if (font.pixelSize() > 0) return font.pixelSize() * 72.0 / 96.0;
    return font.pointSizeF();
}

QFont UIFont(double sizePt, bool semibold) { return UIFontPx(PointsToPixels(sizePt), semibold); }

QFont MonoFont(double sizePt) {
    QFont font(MonoFamily());
    font.setFamilies(WithEmoji(font.family()));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(std::max(1, PointsToPixels(sizePt)));
    return font;
}

void SetUIFont(QFont& font, double sizePt, bool semibold) { font = UIFont(sizePt, semibold); }

QString FormatThousands(std::int64_t value) {
    // Through the unsigned magnitude, so the most negative value has a text too.
    std::uint64_t magnitude = value < 0 ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
    QString digits = QString::number(magnitude);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        // A dot goes before each digit whose count of digits from it to the end is a multiple of
        // three. So 1234567 becomes 1.234.567 and -1234 becomes -1.234.
        if (i > 0 && (n - i) % 3 == 0) out += QLatin1Char('.');
        out += digits[i];
    }
    return value < 0 ? QStringLiteral("-") + out : out;
}

namespace {

QString EllipsizeWhole(const QFontMetrics& metrics, const QString& text, int maxWidth) {
    if (metrics.horizontalAdvance(text) <= maxWidth) return text;
    static const QString kEllipsis = QStringLiteral("…");
    auto fits = [&](int n) { return metrics.horizontalAdvance(text.left(n) + kEllipsis) <= maxWidth; };
    auto splitsPair = [&](int n) { return n > 0 && n < text.size() && text[n - 1].isHighSurrogate(); };
    // The widths grow with n, so the longest fitting prefix is found by halving.
    int lo = 0, hi = int(text.size()) - 1;
    while (lo < hi) {
        // Rounding mid up keeps the loop moving when lo and hi differ by one.
        const int mid = (lo + hi + 1) / 2;
        if (fits(mid)) lo = mid;
        else hi = mid - 1;
    }
    int n = lo;
    while (n > 0 && splitsPair(n)) --n;
    if (n <= 0) return kEllipsis;
    QString head = text.left(n);
    while (!head.isEmpty() && head.back() == QLatin1Char(' ')) head.chop(1);
    return head + kEllipsis;
}

}  // namespace

QString EllipsizeText(const QFontMetrics& metrics, const QString& text, int maxWidth) {
    // A long text is measured only up to a start that is already too wide: the
    // rest is cut anyway, and measuring all of it on every paint cost frames.
    for (qsizetype cut = 128; cut < text.size(); cut *= 2) {
        // A prefix ending on a high surrogate takes its low half too, so no pair is cut.
        const qsizetype end = text[cut - 1].isHighSurrogate() ? cut + 1 : cut;
        const QString start = text.left(end);
        // Once a prefix is too wide, the result comes from that prefix alone. If none is too wide,
        // the whole text is measured.
        if (metrics.horizontalAdvance(start) > maxWidth) return EllipsizeWhole(metrics, start, maxWidth);
    }
    return EllipsizeWhole(metrics, text, maxWidth);
}

namespace {
void RegisterFontResources(int first, int last) {
    for (int i = first; i <= last; ++i) {
        const QByteArray data = EmbeddedResource(QStringLiteral("KYFONT%1").arg(i));
        // Missing resources are skipped. Numbers 1 to 4 are the text fonts and 5 and 6 the code
        // font.
        if (!data.isEmpty()) QFontDatabase::addApplicationFontFromData(data);
    }
}
}  // namespace

void UseEmbeddedFonts() {
    static const bool done = [] {
        // Registered once per run; the application font below is set again on every call.
        RegisterFontResources(1, 4);
        return true;
    }();
    (void)done;
    // Widgets that set no font of their own, Qt's menus and dialogs among them,
    // speak in the program's text font, and the start loads no system font: a
    // line edit lays out its empty text in the default font as it is built.
    QApplication::setFont(UIFont(9, false));
}

QString MonoFamily() {
    // The code font is four times the size of the text fonts and nothing the
    // first window shows uses it: it is read when first asked for.
    static const QString family = [] {
        // Registration sits in the static's initialiser, so the code font's resources are read at
        // the first call only.
        RegisterFontResources(5, 6);
        return QStringLiteral("JetBrains Mono");
    }();
    return family;
}

void InitOpaqueControl(QWidget* control) {
    // The control paints every pixel itself, so Qt neither clears nor fills its background first.
    // PaintGround fills it with the colour the control sits on.
    control->setAttribute(Qt::WA_OpaquePaintEvent, true);
    control->setAutoFillBackground(false);
}

void PaintGround(QPainter& p, const QWidget* control) { p.fillRect(control->rect(), EffectiveParentColor(control)); }

void DrawTextAt(QPainter& p, int x, int y, const QString& text) {
    // y is the top of the text line, and the baseline lies one ascent below it.
    p.drawText(QPoint(x, y + p.fontMetrics().ascent()), text);
}

int TextHeight(const QFont& font) { return QFontMetrics(font).height(); }

int BitmapCacheSize() { return int(BitmapCache().size()); }
void ClearBitmapCache() { BitmapCache().clear(); }

}  // namespace quarvel
