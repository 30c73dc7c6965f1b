#pragma once
// Markdown answers in our rich-text views: the importer's result adjusted to
// the interface (paragraph spacing, green quote bar, code and rule colours,
// borderless zebra tables sized by content), plain text when nothing imports.
#include <QColor>
#include <QString>

class QTextDocument;
class QTextBlock;
class QTextBlockFormat;
class QTextCharFormat;
class QTextTable;

namespace quarvel {

class TKyRichView;
class TRichWriter;

inline const QColor kClCodeBackground{0xF2, 0xF2, 0xF2};
inline const QColor kClRule{0xC0, 0xC0, 0xC0};
inline const QColor kClTableHeader{0xDA, 0xE2, 0xE9};
inline const QColor kClTableStripe{0xED, 0xF2, 0xF6};

// Once per view: follow appended content, wrap at the visible width, our
// defaults for quotes, code, rules and tables.
void SetupMarkdownView(TKyRichView* view);
// Appends Markdown to the end of the view's document; returns whether the
// importer accepted the text (an accepted text that yields nothing, such as an
// empty one, is appended plainly, line by line).
bool AppendMarkdown(TKyRichView* view, const QString& text, bool clear, int lineSpacingPercent);
// The same into a writer (a frame of the transcript).
bool AppendMarkdownTo(TRichWriter& writer, const QString& text, int lineSpacingPercent);

// Turns single line breaks into hard breaks outside fenced code, so that a
// line break in the source stays a line break.
QString KeepLineBreaks(const QString& markdown);

// The importer's styles adjusted for one import.
class TMarkdownStyleHook {
public:
    explicit TMarkdownStyleHook(int percent) : FPercent(percent) {}

    // Paragraph style: false keeps the importer's own.
    bool GetParaStyle(bool isCode, bool isTableHeader, int headingLevel, int listLevel, int quoteLevel,
                      bool explicitAlignment, QTextBlockFormat& format) const;
    // Run style inside quotes: false keeps the importer's own.
    bool GetTextStyle(bool isCode, bool isTableHeader, int headingLevel, int listLevel, int quoteLevel, bool isCodeRun,
                      bool isLink, QTextCharFormat& format) const;
    // Applies both callbacks to every block and run of an imported document.
    void Apply(QTextDocument& document) const;

private:
    int FPercent;
};

// Borderless, zebra-striped tables one point smaller, columns sized by their
// content; for every top-level table of the document.
void TidyMarkdownTables(QTextDocument& document);
// Column weights of a table as used by the tidy step (before percentages).
void TidyMarkdownTable(QTextTable* table);

}  // namespace quarvel
