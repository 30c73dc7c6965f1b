#pragma once
// Rich-text building blocks shared by the transcript, the confirmation panel
// and the archive page: styles, bubbles, data tables, section headers, chip
// lines and tables with a corner radius, written into a QTextDocument.
#include <QColor>
#include <QStringList>
#include <QTextCursor>
#include <QTextFormat>
#include <vector>

class QTextTable;

namespace quarvel {

// Properties our own painting reads from the document (the view draws them).
enum TRichProperty : int {
    kRoundRadius = QTextFormat::UserProperty + 1,  // table: corner radius of the painted shape
    kRoundFill,                                    // table: fill colour
    kRoundBorder,                                  // table: 1 px border colour
    kBubbleFitWidth,                               // table: a fitted bubble's own width (widest line + 40)
    kParaBorderColor = QTextFormat::UserProperty + 10,  // block: border colour
    kParaBorderWidth,                                  // block: border width
    kParaBorderOffset,                                 // block: distance between text and border
    kParaBorderLeftOnly,                               // block: only the left side
    kParaBorderBottomOnly,                             // block: only a rule below its last line
    kAvatarLine = QTextFormat::UserProperty + 20,      // block: an author line beside which the avatar stands
    kHoverColor = QTextFormat::UserProperty + 30,      // run: colour of a hot link under the pointer
    kRestColor,                                        // run: its colour otherwise
};

enum TFontStyle : unsigned { fsNone = 0, fsBold = 1, fsItalic = 2, fsUnderline = 4 };

// Appends paragraphs and tables at a position (document end, a frame or a
// table cell). A document, frame or cell starts with one empty block, which the
// first paragraph takes over; a table leaves an empty block behind it, which
// the next paragraph takes over, so no stray empty lines appear.
class TRichWriter {
public:
    explicit TRichWriter(const QTextCursor& at, bool fresh = true) : FCursor(at), FFresh(fresh) {}

    // Starts a new paragraph with the format; text goes in through Text.
    void Paragraph(const QTextBlockFormat& format);
    void Text(const QString& text, const QTextCharFormat& format);
    // Inserts an object or image character with the format into the current paragraph.
    void Object(const QTextCharFormat& format);
    QTextTable* Table(int rows, int columns, const QTextTableFormat& format);
    // Inserts the content of another document (an imported Markdown answer).
    void Fragment(const QTextDocument& source);

    QTextCursor& Cursor() { return FCursor; }
    QTextDocument* Document() const { return FCursor.document(); }
    bool Fresh() const { return FFresh; }

private:
    QTextCursor FCursor;
    bool FFresh;
};

// Every CR LF becomes LF, then the text is split at LF; empty lines stay.
QStringList SplitLines(const QString& text);

// A run style: font name "Albert Sans", "Albert Sans SemiBold" (by weight) or
// another family; size in points unless halfPoints > 0 (21 = 10.5 pt).
QTextCharFormat TextStyleFor(const QString& fontName, double sizePt, unsigned styles, const QColor& colour,
                             const QColor& background, bool hotLink, int halfPoints = 0);
QTextBlockFormat ParaStyleFor(Qt::Alignment alignment, int spaceBefore, int spaceAfter, int leftIndent, int rightIndent,
                              int lineSpacingPercent, const QColor& border, const QColor& background, int inset,
                              int firstLineIndent);

// A table whose background our view paints as a rounded shape; cell inset 8.
QTextTable* NewRoundTable(TRichWriter& writer, int rows, int columns, int radius, const QColor& fill,
                          const QColor& border);
// A table without borders and spacing; cell inset 8.
QTextTable* NewPlainTable(TRichWriter& writer, int rows, int columns);
// A writer at the start of a cell of a table.
TRichWriter CellWriter(QTextTable* table, int row, int column);

void AddSectionHeader(TRichWriter& writer, const QString& text);
void AddChipLine(TRichWriter& writer, const QStringList& items, bool accent);
// A text bubble; fit sizes it to its widest line + 40 (at most maxWidth) and
// puts it on the right, as the user's bubble.
QTextTable* AddBubble(TRichWriter& writer, const QString& text, const QColor& fill, bool fit, int maxWidth);
// Sizes a fitted bubble for a new maximum (the view's width changed): its own
// width again, at most maxWidth. False when the bubble is not fitted or keeps
// its width.
bool RefitBubble(QTextTable* table, int maxWidth);
// Header row plus rows; values beyond the headers are ignored, missing ones empty.
QTextTable* AddDataTable(TRichWriter& writer, const QStringList& headers, const std::vector<QStringList>& rows,
                         bool highlightLast, int leftIndent);

// Rounding of computed widths and percentages: halves to the even neighbour.
int RoundEven(double value);

}  // namespace quarvel
