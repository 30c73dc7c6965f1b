/*
 * Builds rich text into a QTextDocument through TRichWriter, whose fresh flag records that the
 * cursor stands on an empty block the next paragraph should adopt rather than open a new one.
 * Every writer method keeps that flag consistent, so calls can be mixed in any order. The style
 * helpers turn plain parameters into formats, partly as custom properties our view paints. The
 * table helpers start from one plain format, insert through a writer and fill each cell with a
 * fresh writer of its own.
 */
#include "ui/RichText.h"

#include "ui/DrawingKit.h"

#include <QFontMetrics>
#include <QLocale>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QTextTable>
#include <cmath>

namespace quarvel {

// Under the default rounding mode std::nearbyint sends halves to the even neighbour: 17.5 gives
// 18, 16.5 gives 16.
int RoundEven(double value) { return int(std::nearbyint(value)); }

// Fresh means the cursor's empty block is adopted; otherwise a new block opens with an empty char
// format, so the previous run's style does not carry over.
void TRichWriter::Paragraph(const QTextBlockFormat& format) {
    if (FFresh) {
        // The block's char format is left alone: in a table cell it carries the
        // cell's own format (its fill).
        FCursor.setBlockFormat(format);
        FFresh = false;
    } else {
        FCursor.insertBlock(format, QTextCharFormat());
    }
}

void TRichWriter::Text(const QString& text, const QTextCharFormat& format) {
    // Text with no paragraph yet adopts the fresh block with a default format, which clears the
    // flag so later runs join that same paragraph.
    if (FFresh) Paragraph(QTextBlockFormat());
    FCursor.insertText(text, format);
}

void TRichWriter::Object(const QTextCharFormat& format) {
    if (FFresh) Paragraph(QTextBlockFormat());
    FCursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
}

QTextTable* TRichWriter::Table(int rows, int columns, const QTextTableFormat& format) {
    QTextTable* table = FCursor.insertTable(rows, columns, format);
    // The cursor lands in the last cell; moving one block on reaches the empty block after the
    // table, which the fresh flag lets the next paragraph adopt.
    FCursor = table->lastCursorPosition();
    FCursor.movePosition(QTextCursor::NextBlock);
    FFresh = true;
    return table;
}

void TRichWriter::Fragment(const QTextDocument& source) {
    // The fragment's first paragraph must not run into the current one.
    if (FFresh) FCursor.setBlockFormat(QTextBlockFormat());
    else FCursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    const int start = FCursor.position();
    FCursor.insertFragment(QTextDocumentFragment(&source));
    // Qt merges the first paragraph into the block at the cursor, which keeps
    // that block's format: give it the paragraph's own format (and list) back.
    const QTextBlock first = source.begin();
    QTextCursor head(FCursor.document());
    head.setPosition(start);
    head.setBlockFormat(first.blockFormat());
    // When the source began with a list item, the merged block joins a list of the same format
    // among the inserted blocks, so it numbers together with the items after it, or else starts a
    // new list with that format.
    if (const QTextList* list = first.textList()) {
        QTextList* joined = nullptr;
        for (QTextBlock b = head.block().next(); b.isValid() && b.position() <= FCursor.position(); b = b.next())
            if (b.textList() && b.textList()->format() == list->format()) {
                joined = b.textList();
                break;
            }
        if (joined) joined->add(head.block());
        else head.createList(list->format());
    }
    // Fresh again only if the insertion ended on an empty block (length 1 is just its separator)
    // with the cursor at its start, so the next paragraph adopts it and no blank line is left.
    FFresh = FCursor.block().length() <= 1 && FCursor.atBlockStart();
}

QStringList SplitLines(const QString& text) {
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return normalised.split(QLatin1Char('\n'));
}

QTextCharFormat TextStyleFor(const QString& fontName, double sizePt, unsigned styles, const QColor& colour,
                             const QColor& background, bool hotLink, int halfPoints) {
    QTextCharFormat f;
    // The SemiBold name is not used as a family: it becomes Albert Sans at DemiBold weight, while
    // fsBold still gives Bold.
    const bool semibold = fontName == QLatin1String("Albert Sans SemiBold");
    f.setFontFamilies(WithEmoji(semibold ? QStringLiteral("Albert Sans") : fontName));
    f.setFontWeight((styles & fsBold) ? QFont::Bold : (semibold ? QFont::DemiBold : QFont::Normal));
    f.setFontItalic(styles & fsItalic);
    f.setFontUnderline(styles & fsUnderline);
    // halfPoints wins over sizePt whenever it is positive: 21 gives 10.5 pt.
    f.setFontPointSize(halfPoints > 0 ? halfPoints / 2.0 : sizePt);
    if (colour.isValid()) f.setForeground(colour);
    if (background.isValid()) f.setBackground(background);
    if (hotLink) {
        f.setAnchor(true);
        f.setProperty(kHoverColor, kClAccent);
    }
    return f;
}

QTextBlockFormat ParaStyleFor(Qt::Alignment alignment, int spaceBefore, int spaceAfter, int leftIndent, int rightIndent,
                              int lineSpacingPercent, const QColor& border, const QColor& background, int inset,
                              int firstLineIndent) {
    QTextBlockFormat f;
    f.setAlignment(alignment);
    f.setTopMargin(spaceBefore);
    f.setBottomMargin(spaceAfter);
    f.setLeftMargin(leftIndent);
    f.setRightMargin(rightIndent);
    f.setTextIndent(firstLineIndent);
    // Zero or less keeps Qt's default line height; 130 gives 130 % proportional height.
    if (lineSpacingPercent > 0) f.setLineHeight(lineSpacingPercent, QTextBlockFormat::ProportionalHeight);
    // The border exists only as our properties, always 1 wide, with inset as its distance from the
    // text; Qt itself draws none of it.
    if (border.isValid()) {
        f.setProperty(kParaBorderColor, border);
        f.setProperty(kParaBorderWidth, 1);
        f.setProperty(kParaBorderOffset, inset);
    }
    if (background.isValid()) f.setBackground(background);
    return f;
}

// Base of every table here: no border, spacing, margin or frame padding, and 8 of padding inside
// each cell, which callers may widen.
static QTextTableFormat PlainTableFormat() {
    QTextTableFormat f;
    f.setBorder(0);
    f.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    f.setCellSpacing(0);
    f.setCellPadding(8);
    f.setMargin(0);
    f.setPadding(0);
    f.setBorderCollapse(true);
    return f;
}

QTextTable* NewRoundTable(TRichWriter& writer, int rows, int columns, int radius, const QColor& fill,
                          const QColor& border) {
    QTextTableFormat f = PlainTableFormat();
    f.setProperty(kRoundRadius, radius);
    if (fill.isValid()) f.setProperty(kRoundFill, fill);
    if (border.isValid()) f.setProperty(kRoundBorder, border);
    return writer.Table(rows, columns, f);
}

QTextTable* NewPlainTable(TRichWriter& writer, int rows, int columns) {
    return writer.Table(rows, columns, PlainTableFormat());
}

TRichWriter CellWriter(QTextTable* table, int row, int column) {
    return TRichWriter(table->cellAt(row, column).firstCursorPosition(), true);
}

void AddSectionHeader(TRichWriter& writer, const QString& text) {
    writer.Paragraph(ParaStyleFor(Qt::AlignLeft, 12, 4, 0, 0, 0, kClNone, kClNone, 0, 0));
    writer.Text(QLocale().toUpper(text), TextStyleFor(QStringLiteral("Albert Sans SemiBold"), 8, fsNone, kClMuted,
                                                       kClNone, false));
}

void AddChipLine(TRichWriter& writer, const QStringList& items, bool accent) {
    if (items.isEmpty()) return;
    writer.Paragraph(ParaStyleFor(Qt::AlignLeft, 2, 4, 0, 0, 150, kClNone, kClNone, 0, 0));
    const QTextCharFormat chip = TextStyleFor(QStringLiteral("Albert Sans"), 9, fsNone, accent ? kClAccent : kClInk,
                                              kClSurface, false);
    const QTextCharFormat gap = TextStyleFor(QStringLiteral("Albert Sans"), 9, fsNone, kClInk, kClNone, false);
    // A chip wraps as a whole ("15.000 ein · 120 aus Token" never leaves "Token"
    // alone on the next line): only the gap between two chips may break.
    const QChar keep(0x00A0);
    // Example with "a b" and "c": the space inside "a b" and both ends of each chip become U+00A0,
    // so the only break points are the two plain spaces of the gap.
    for (int i = 0; i < items.size(); ++i) {
        if (i > 0) writer.Text(QStringLiteral("  "), gap);
        QString item = items[i];
        item.replace(QLatin1Char(' '), keep);
        writer.Text(keep + item + keep, chip);
    }
}

// Below 1 nothing is set and the table keeps no width constraint; the added 40 matches the left
// margin AddBubble gives a fitted bubble.
static void SetFittedWidth(QTextTableFormat& format, int width) {
    // Qt counts the left margin into a fixed table width.
    if (width >= 1) format.setWidth(QTextLength(QTextLength::FixedLength, width + 40));
}

bool RefitBubble(QTextTable* table, int maxWidth) {
    QTextTableFormat f = table->format();
    if (!f.hasProperty(kBubbleFitWidth) || maxWidth < 1) return false;
    const int width = std::min(f.intProperty(kBubbleFitWidth), maxWidth);
    // Returns false when the table is already fixed at width + 40. Example: stored 240 and
    // maxWidth 180 fix it at 220; maxWidth 300 later fixes 280, the bubble's own width again.
    if (f.width().type() == QTextLength::FixedLength && std::lround(f.width().rawValue()) == width + 40) return false;
    SetFittedWidth(f, width);
    table->setFormat(f);
    return true;
}

QTextTable* AddBubble(TRichWriter& writer, const QString& text, const QColor& fill, bool fit, int maxWidth) {
    const QStringList lines = SplitLines(text);
    QTextTableFormat f = PlainTableFormat();
    f.setProperty(kRoundRadius, fit ? 10 : 8);
    f.setProperty(kRoundFill, fill);
    f.setCellPadding(12);
    int width = 0;
    // Without a positive maxWidth nothing is measured and width stays 0, so no fixed width is set.
    if (fit && maxWidth > 0) {
        const QFontMetrics fm(UIFontPx(14, false));
        int widest = 0;
        for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
        // Kept, so that the bubble can follow the view's width later.
        f.setProperty(kBubbleFitWidth, widest + 40);
        width = std::min(widest + 40, maxWidth);
    }
    if (fit) {
        SetFittedWidth(f, width);
        f.setAlignment(Qt::AlignRight);
        f.setTopMargin(4);
        f.setBottomMargin(0);
        f.setLeftMargin(40);
    } else {
        f.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        f.setAlignment(Qt::AlignLeft);
        f.setTopMargin(4);
        f.setBottomMargin(4);
    }
    QTextTable* table = writer.Table(1, 1, f);
    TRichWriter cell = CellWriter(table, 0, 0);
    const QTextCharFormat style = TextStyleFor(QStringLiteral("Albert Sans"), 0, fsNone, kClInk, kClNone, false, 21);
    const QTextBlockFormat para = ParaStyleFor(Qt::AlignLeft, 0, 0, 4, 4, 130, kClNone, kClNone, 0, 0);
    // One paragraph per source line; the first adopts the cell's empty block.
    for (const QString& line : lines) {
        cell.Paragraph(para);
        // An empty line takes the run style into its block's char format, so the blank paragraph
        // keeps the size of the text lines.
        if (!line.isEmpty()) cell.Text(line, style);
        else cell.Cursor().mergeBlockCharFormat(style);
    }
    return table;
}

QTextTable* AddDataTable(TRichWriter& writer, const QStringList& headers, const std::vector<QStringList>& rows,
                         bool highlightLast, int leftIndent) {
    // Without headers nothing is written and null is returned.
    if (headers.isEmpty()) return nullptr;
    const int columns = int(headers.size());
    QTextTableFormat f = PlainTableFormat();
    f.setBorder(1);
    f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    f.setBorderBrush(kClBorderLight);
    f.setCellPadding(10);
    f.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    f.setHeaderRowCount(1);
    f.setAlignment(Qt::AlignLeft);
    f.setTopMargin(4);
    f.setBottomMargin(6);
    f.setLeftMargin(leftIndent);
    QVector<QTextLength> widths;
    // The first column takes 30 %, the others share 70 through RoundEven: three columns give 30,
    // 35, 35; five give 30 and four times 18.
    for (int c = 0; c < columns; ++c)
        widths << QTextLength(QTextLength::PercentageLength,
                              c == 0 ? 30 : (columns > 1 ? RoundEven(70.0 / (columns - 1)) : 0));
    f.setColumnWidthConstraints(widths);
    QTextTable* table = writer.Table(int(rows.size()) + 1, columns, f);
    const QTextCharFormat header =
        TextStyleFor(QStringLiteral("Albert Sans SemiBold"), 10, fsNone, kClMuted, kClNone, false);
    const QTextCharFormat body = TextStyleFor(QStringLiteral("Albert Sans"), 0, fsNone, kClInk, kClNone, false, 21);
    const QTextCharFormat strong =
        TextStyleFor(QStringLiteral("Albert Sans SemiBold"), 0, fsNone, kClInk, kClNone, false, 21);
    const QTextBlockFormat cellPara = ParaStyleFor(Qt::AlignLeft, 0, 0, 0, 0, 0, kClNone, kClNone, 0, 0);
    // Each cell gets a fresh writer adopting its empty block; an empty value only merges the
    // style, and a valid fill colours the whole cell through its cell format.
    auto fillCell = [&](int r, int c, const QString& text, const QTextCharFormat& style, const QColor& fill) {
        QTextTableCell cell = table->cellAt(r, c);
        TRichWriter w(cell.firstCursorPosition(), true);
        w.Paragraph(cellPara);
        if (!text.isEmpty()) w.Text(text, style);
        else w.Cursor().mergeBlockCharFormat(style);
        if (fill.isValid()) {
            QTextTableCellFormat cf = table->cellAt(r, c).format().toTableCellFormat();
            cf.setBackground(fill);
            table->cellAt(r, c).setFormat(cf);
        }
    };
    for (int c = 0; c < columns; ++c) fillCell(0, c, headers[c], header, kClSurface);
    for (int r = 0; r < int(rows.size()); ++r) {
        for (int c = 0; c < columns; ++c) {
            // Short rows get empty cells; values past the last header are never read.
            const QString value = c < rows[r].size() ? rows[r][c] : QString();
            const bool highlighted = highlightLast && c == columns - 1;
            fillCell(r + 1, c, value, highlighted ? strong : body, highlighted ? kClNewValue : kClNone);
        }
    }
    return table;
}

}  // namespace quarvel
