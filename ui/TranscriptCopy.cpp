/*
 * Turns selected ranges of the transcript's text documents into a list of plain-text lines and a
 * matching HTML fragment. Add walks a document's frames from the root. Children goes into each
 * frame that touches the selection and skips the frozen frame. It hands each touching block to
 * Block, which reads the block's character runs through Runs. Tables are split into data tables,
 * written by Table as rows of tab-separated cells, and layout tables, whose cells Box reads as
 * paragraphs. Open HTML lists are kept in FLists and are closed when a plain block, a table or the
 * end of a piece comes. FBreak asks Text for a blank line between the items of a chunk.
 */
#include "ui/TranscriptCopy.h"

#include "ui/RichText.h"
#include "ui/TranscriptFrames.h"

#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <functional>

namespace quarvel {

namespace {

const QString kControlTag = QStringLiteral("action:");

// Both ranges are inclusive. For example, 5..9 and 9..12 overlap, while 5..9 and 10..12 do not.
bool Overlaps(int first, int last, int from, int to) { return first <= to && last >= from; }

// A table that only lays text out (a card, a bubble, a card's state line
// beside its "Details"), as against a table of data with its rules or its
// heading row.
bool IsLayoutTable(const QTextTable* table) {
    const QTextTableFormat f = table->format();
    // A round radius marks a layout table outright. Otherwise a table with neither a border nor
    // heading rows counts as layout, so a borderless table with one header row is copied as data.
    return f.hasProperty(kRoundRadius) || (f.border() <= 0 && f.headerRowCount() <= 0);
}

bool IsWebLink(const QString& href) {
    // Only http, https and mailto targets become HTML links. Any other anchor keeps just its text
    // formatting.
    return href.startsWith(QLatin1String("http://")) || href.startsWith(QLatin1String("https://")) ||
           href.startsWith(QLatin1String("mailto:"));
}

// What a reader sees of a run's characters: no object placeholders, no frame
// marks, no icon-font glyphs (private use), line separators as line breaks.
QString ReadableText(const QString& raw) {
    QString text;
    text.reserve(raw.size());
    for (const QChar c : raw) {
        const char16_t u = c.unicode();
        // Object placeholders, the two frame marks and the whole private use area are dropped, so
        // pictures, badges and icon glyphs leave nothing behind.
        if (u == QChar::ObjectReplacementCharacter || u == 0xFDD0 || u == 0xFDD1 || (u >= 0xE000 && u <= 0xF8FF))
            continue;
        if (u == QChar::LineSeparator || u == QChar::ParagraphSeparator) text += QLatin1Char('\n');
        else if (u == QChar::Nbsp) text += QLatin1Char(' ');
        else text += c;
    }
    return text;
}

bool IsBold(const QTextCharFormat& f) {
    // A weight of DemiBold or more counts as bold, and so does a first font family with Bold in
    // its name, which includes semibold faces.
    if (f.fontWeight() >= QFont::DemiBold) return true;
    const QStringList families = f.fontFamilies().toStringList();
    return !families.isEmpty() && (families.first().contains(QLatin1String("SemiBold")) ||
                                   families.first().contains(QLatin1String("Bold")));
}

QString Trimmed(const QString& text, bool left) {
    // Trailing whitespace is always cut, and leading whitespace only when left is set. For
    // example, "  a b  " gives "  a b", or "a b" with left set.
    qsizetype from = 0, to = text.size();
    while (to > 0 && text[to - 1].isSpace()) --to;
    if (left)
        while (from < to && text[from].isSpace()) ++from;
    return text.mid(from, to - from);
}

// Every block of a frame's content, nested frames and tables included, in order.
void ForEachBlock(QTextFrame::iterator it, const std::function<void(const QTextBlock&)>& fn) {
    // Recurses into every child frame, tables included, so the blocks of nested tables are visited
    // in document order.
    for (; !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) ForEachBlock(child->begin(), fn);
        else fn(it.currentBlock());
    }
}

bool Ordered(const QTextList* list) {
    const QTextListFormat::Style style = list->format().style();
    // Every style other than the three bullet styles counts as ordered, so decimal, letter and
    // roman lists become ol.
    return style != QTextListFormat::ListDisc && style != QTextListFormat::ListCircle &&
           style != QTextListFormat::ListSquare;
}

}  // namespace

void TTranscriptCopy::Add(const QTextCursor& piece) {
    // A cursor without a selection, or with no document left, adds nothing.
    if (!piece.hasSelection() || !piece.document()) return;
    const int from = piece.selectionStart(), to = piece.selectionEnd();
    Children(piece.document()->rootFrame(), from, to);
    // Lists still open at the end of a piece are closed, so the HTML of each piece is balanced on
    // its own.
    CloseLists(0);
}

void TTranscriptCopy::Children(QTextFrame* frame, int from, int to) {
    // Only the direct children of a chunk frame are items. Entering each of them sets a break, so
    // items are parted by a blank line.
    const bool items = frame->frameFormat().hasProperty(kChunkProperty);
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            // The frame's range is widened by one position on each side to take in its frame
            // marks. A selection that ends right at a frame's edge therefore still counts as
            // touching it.
            if (!Overlaps(child->firstPosition() - 1, child->lastPosition() + 1, from, to)) continue;
            // The frozen frame holds only place holders and is never copied.
            if (child->frameFormat().hasProperty(kFrozenProperty)) continue;
            if (auto* table = qobject_cast<QTextTable*>(child)) {
                // A table closes any open list before its own markup is written.
                CloseLists(0);
                if (IsLayoutTable(table)) Box(table, from, to);
                else Table(table);
                continue;
            }
            if (items) ItemBreak();
            Children(child, from, to);
        } else {
            const QTextBlock block = it.currentBlock();
            // A block runs from its position to position + length - 1, so its last position is the
            // block separator.
            if (Overlaps(block.position(), block.position() + block.length() - 1, from, to)) Block(block, from, to);
        }
    }
}

void TTranscriptCopy::Runs(const QTextBlock& block, int from, int to, QString& text, QString& html) const {
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // Each fragment is clipped to the selection, with the end exclusive. For example, a
        // fragment at 10 of length 8 with a selection of 12..15 yields characters 12 to 14.
        const int start = std::max(from, fragment.position());
        const int end = std::min(to, fragment.position() + fragment.length());
        if (start >= end) continue;
        const QTextCharFormat f = fragment.charFormat();
        if (f.isImageFormat()) continue;
        const QString href = f.isAnchor() ? f.anchorHref() : QString();
        // A card's "Details" is a control of the view, not text of the talk.
        if (href.startsWith(kControlTag)) continue;
        const QString part = ReadableText(fragment.text().mid(start - fragment.position(), end - start));
        if (part.isEmpty()) continue;
        text += part;
        // The text is escaped first, so the tags added below are its only markup, and line breaks
        // inside a run become br.
        QString marked = part.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
        // Each wrap goes around the one before it, so bold ends up outermost and code innermost.
        // For example, a bold italic fixed-pitch run becomes <b><i><code>x</code></i></b>, and a
        // link wraps all of it.
        if (f.fontFixedPitch()) marked = QLatin1String("<code>") + marked + QLatin1String("</code>");
        if (f.fontStrikeOut()) marked = QLatin1String("<s>") + marked + QLatin1String("</s>");
        if (f.fontItalic()) marked = QLatin1String("<i>") + marked + QLatin1String("</i>");
        if (IsBold(f)) marked = QLatin1String("<b>") + marked + QLatin1String("</b>");
        if (IsWebLink(href))
            marked = QLatin1String("<a href=\"") + href.toHtmlEscaped() + QLatin1String("\">") + marked +
                     QLatin1String("</a>");
        html += marked;
    }
}

void TTranscriptCopy::Block(const QTextBlock& block, int from, int to) {
    QString text, html;
    Runs(block, from, to, text, html);
    // Inside a layout cell the leading space is cut as well. Elsewhere it is kept here, and Text
    // trims only the right side.
    text = Trimmed(text, FCellDepth > 0);
    const QTextList* list = block.textList();
    // An empty list item is still written, so its marker shows as a line of its own. An empty
    // plain block is dropped.
    if (text.isEmpty() && !list) return;
    if (!list) {
        CloseLists(0);
        // Heading levels 1 to 6 map to h1 to h6. Any other level becomes a paragraph.
        const int level = block.blockFormat().headingLevel();
        const QString tag = level >= 1 && level <= 6 ? QStringLiteral("h%1").arg(level) : QStringLiteral("p");
        Text(text);
        FHtml += QLatin1Char('<') + tag + QLatin1Char('>') + html + QLatin1String("</") + tag + QLatin1String(">\n");
        return;
    }
    const int depth = std::max(1, list->format().indent());
    const QString tag = Ordered(list) ? QStringLiteral("ol") : QStringLiteral("ul");
    // Deeper lists are closed first. If the list open at this depth has the other tag, it is
    // closed too and reopened. For example, open [ul, ul] followed by an ordered item at depth 2
    // leaves [ul, ol].
    CloseLists(depth);
    if (FLists.size() == depth && FLists.last() != tag) CloseLists(depth - 1);
    // The item's own tag fills every missing level. A depth-3 item with no list open therefore
    // opens three nested lists of its kind.
    while (FLists.size() < depth) {
        FLists << tag;
        FHtml += QLatin1Char('<') + tag + QLatin1String(">\n");
    }
    QString marker = ListMarker(list, block);
    // A checkbox marker takes the place of the bullet or the number.
    switch (block.blockFormat().marker()) {
        case QTextBlockFormat::MarkerType::Checked: marker = QStringLiteral("[x]"); break;
        case QTextBlockFormat::MarkerType::Unchecked: marker = QStringLiteral("[ ]"); break;
        default: break;
    }
    // The plain text indents two spaces for each level below the first, so depth 3 gives four
    // spaces before the marker.
    Text(QString(2 * (depth - 1), QLatin1Char(' ')) + marker + QLatin1Char(' ') + text);
    FHtml += QLatin1String("<li>") + html + QLatin1String("</li>\n");
}

QString TTranscriptCopy::ListMarker(const QTextList* list, const QTextBlock& block) {
    switch (list->format().style()) {
        case QTextListFormat::ListDisc: return QStringLiteral("•");
        case QTextListFormat::ListCircle: return QStringLiteral("◦");
        case QTextListFormat::ListSquare: return QStringLiteral("▪");
        case QTextListFormat::ListDecimal: {
            // Qt finds an item's number by a look along its list: a long list
            // is looked along once, at its first item here, and counted on.
            auto found = FListItems.find(list);
            // Qt's item index starts at 0. The first item met of a list asks for it once, and each
            // later item of that list adds one to the stored index, even in later pieces. For
            // example, a first item at index 4 shows 5 and the next shows 6.
            if (found == FListItems.end()) found = FListItems.insert(list, list->itemNumber(block));
            else ++*found;
            const QTextListFormat f = list->format();
            // The suffix comes from the format only when it is set, and is a dot otherwise. With
            // no prefix and no suffix, the third item gives "3.".
            return f.numberPrefix() + QString::number(1 + *found) +
                   (f.hasProperty(QTextFormat::ListNumberSuffix) ? f.numberSuffix() : QStringLiteral("."));
        }
        // Letter, roman and other styles use Qt's own item text.
        default: return list->itemText(block);
    }
}

void TTranscriptCopy::CellText(const QTextTableCell& cell, QString& text, QString& html) const {
    QStringList texts, htmls;
    // Every block of the cell is read whole, including those in nested frames, whatever the
    // selection.
    ForEachBlock(cell.begin(), [&](const QTextBlock& block) {
        QString t, h;
        Runs(block, block.position(), block.position() + block.length() - 1, t, h);
        t = Trimmed(t, true);
        if (t.isEmpty()) return;
        texts << t;
        htmls << h;
    });
    // In plain text the block texts are joined by spaces, so a cell stays within one tab-separated
    // line. In HTML they are kept apart by br.
    text = texts.join(QLatin1Char(' '));
    html = htmls.join(QLatin1String("<br>"));
}

void TTranscriptCopy::Table(QTextTable* table) {
    const int headerRows = table->format().headerRowCount();
    // A data table is always copied whole. The border and padding attributes let the pasted HTML
    // show its grid.
    FHtml += QLatin1String("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">\n");
    for (int r = 0; r < table->rows(); ++r) {
        QStringList cells;
        FHtml += QLatin1String("<tr>");
        // The first headerRowCount rows use th cells, and the rest use td.
        const QLatin1String tag = r < headerRows ? QLatin1String("th") : QLatin1String("td");
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() != r || cell.column() != c) continue;  // covered by a merged cell
            QString text, html;
            CellText(cell, text, html);
            cells << text;
            FHtml += QLatin1Char('<') + tag;
            if (cell.columnSpan() > 1) FHtml += QStringLiteral(" colspan=\"%1\"").arg(cell.columnSpan());
            FHtml += QLatin1Char('>') + html + QLatin1String("</") + tag + QLatin1Char('>');
        }
        FHtml += QLatin1String("</tr>\n");
        // The row is not trimmed, so leading empty cells keep their tabs. A row made only of tabs
        // and spaces is still dropped by Text.
        Text(cells.join(QLatin1Char('\t')), false);
    }
    FHtml += QLatin1String("</table>\n");
}

void TTranscriptCopy::Box(QTextTable* table, int from, int to) {
    // A bubble or a card is a shape around text, not a table of the talk: its
    // cells read as paragraphs (a card's state line is its first cell; the
    // second holds only its "Details").
    for (int r = 0; r < table->rows(); ++r) {
        // In each row only cells with text count. A card's Details cell yields no text, because
        // Runs drops control links, so the card's state line stands alone.
        std::vector<QTextTableCell> shown;
        QStringList texts, htmls;
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() != r || cell.column() != c) continue;
            QString text, html;
            CellText(cell, text, html);
            if (text.isEmpty()) continue;
            shown.push_back(cell);
            texts << text;
            htmls << html;
        }
        // With exactly one shown cell, that cell is walked block by block, so its lists and
        // headings survive. With several, they share one paragraph, three spaces apart.
        if (shown.size() == 1) {
            // FCellDepth makes Block cut leading space while inside the cell. Lists opened there
            // are closed before Box moves on.
            ++FCellDepth;
            Children(shown.front(), from, to);
            --FCellDepth;
            CloseLists(0);
        } else if (!shown.empty()) {
            Text(texts.join(QLatin1String("   ")));
            FHtml += QLatin1String("<p>") + htmls.join(QLatin1String("&nbsp;&nbsp; ")) + QLatin1String("</p>\n");
        }
    }
}

// The given range is not used. Each block is read from its first position to its last.
void TTranscriptCopy::Children(const QTextTableCell& cell, int, int) {
    // A cell is taken whole, as a selection with an end inside its table takes it.
    for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(child)) {
                CloseLists(0);
                // Nested tables and frames get the whole document as their range, so they are
                // copied entire as well.
                if (IsLayoutTable(table)) Box(table, 0, child->document()->characterCount());
                else Table(table);
            } else {
                Children(child, 0, child->document()->characterCount());
            }
        } else {
            const QTextBlock block = it.currentBlock();
            Block(block, block.position(), block.position() + block.length() - 1);
        }
    }
}

void TTranscriptCopy::CloseLists(int depth) {
    while (FLists.size() > depth) FHtml += QLatin1String("</") + FLists.takeLast() + QLatin1String(">\n");
}

void TTranscriptCopy::Text(const QString& line, bool trim) {
    const QString text = trim ? Trimmed(line, false) : line;
    // With trim, trailing space is cut and empty lines are dropped. Without it, the line is kept
    // as it is unless it holds only whitespace.
    if (text.isEmpty() || (trim == false && text.trimmed().isEmpty())) return;
    // A pending item break adds one blank line, but never before the first line. The next line
    // written clears the flag.
    if (FBreak && !FLines.isEmpty()) FLines << QString();
    FBreak = false;
    FLines << text;
}

void TTranscriptCopy::ItemBreak() { FBreak = true; }

// Lines are joined by newlines, with none added after the last.
QString TTranscriptCopy::PlainText() const { return FLines.join(QLatin1Char('\n')); }

QString TTranscriptCopy::Html() const {
    return QLatin1String("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n") + FHtml +
           QLatin1String("</body></html>\n");
}

}  // namespace quarvel
