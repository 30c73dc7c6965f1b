#pragma once
// What a copy of the talk puts on the clipboard: the selected text as another
// program takes it, in plain text and in HTML, as a browser's copy offers both.
// Plain text holds no object placeholders (pictures, the working badge) and
// no controls (a card's "Details"); a card is its state and title line (and
// its details when open), a data table its rows with tabs between the cells,
// a list item keeps its marker. The HTML keeps bold, italics, lists, links
// and tables, so a paste into a mail or an office program looks like the talk.
#include <QHash>
#include <QString>
#include <QStringList>

class QTextBlock;
class QTextCursor;
class QTextFrame;
class QTextList;
class QTextTable;
class QTextTableCell;

namespace quarvel {

class TTranscriptCopy {
public:
    // Adds the selected text of one piece (a part of an item, or whole items
    // of one document), in the order of the talk.
    void Add(const QTextCursor& piece);
    bool IsEmpty() const { return FLines.isEmpty(); }
    QString PlainText() const;
    // A whole HTML document (UTF-8 declared) of what was added.
    QString Html() const;

private:
    void Children(QTextFrame* frame, int from, int to);
    // A cell of a card or a bubble, taken whole.
    void Children(const QTextTableCell& cell, int from, int to);
    void Block(const QTextBlock& block, int from, int to);
    // A table of data: its rows, the cells apart by tabs.
    void Table(QTextTable* table);
    // A card, a bubble or a table that lays text out: its cells as paragraphs.
    void Box(QTextTable* table, int from, int to);
    // A cell's text on one line, and its HTML.
    void CellText(const QTextTableCell& cell, QString& text, QString& html) const;
    // The text and the HTML of a block's runs between two positions.
    void Runs(const QTextBlock& block, int from, int to, QString& text, QString& html) const;
    // A list item's marker: its bullet, or its number.
    QString ListMarker(const QTextList* list, const QTextBlock& block);
    void CloseLists(int depth);
    // One line of the plain text (blank lines are left out).
    void Text(const QString& line, bool trim = true);
    // Items are kept apart by an empty line.
    void ItemBreak();

    QStringList FLines;
    QString FHtml;
    // Open lists: their tags ("ul", "ol") from the outermost.
    QStringList FLists;
    bool FBreak = false;
    // The number of the last item read of each numbered list.
    QHash<const QTextList*, int> FListItems;
    int FCellDepth = 0;
};

}  // namespace quarvel
