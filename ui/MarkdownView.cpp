/*
 * Turns Markdown text into formatted rich text and appends it through a writer or into a view.
 * AppendMarkdownTo marks line ends as hard breaks with KeepLineBreaks and imports the result into
 * a scratch document that loads no resources. TMarkdownStyleHook then restyles paragraphs, quotes
 * and code, TidyMarkdownTables restyles the top-level tables, and the writer inserts the whole
 * document as one fragment. Text that imports as nothing is appended line by line instead.
 * AppendMarkdown places the writer at the view's end and scrolls there when the view asks for it.
 */
#include "ui/MarkdownView.h"

#include "ui/DrawingKit.h"
#include "ui/KyRichView.h"
#include "ui/RichText.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <cmath>
#include <map>

namespace quarvel {

namespace {

// The scratch document of one import: it must not read what an answer names.
class TImportDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};


// A block counts as code when the importer marked a fence or a language. It also counts when its
// lines are unbreakable, it holds text, and every run is fixed-pitch or names the monospace
// family. An empty block (length 1, only its separator) is not code.
bool IsCodeBlock(const QTextBlock& block) {
    const QTextBlockFormat f = block.blockFormat();
    if (f.hasProperty(QTextFormat::BlockCodeFence) || f.hasProperty(QTextFormat::BlockCodeLanguage)) return true;
    if (!f.nonBreakableLines() || block.length() <= 1) return false;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (!it.fragment().charFormat().fontFixedPitch() &&
            !it.fragment().charFormat().fontFamilies().toStringList().contains(QStringLiteral("monospace")))
            return false;
    return true;
}

struct TRunFormat {
    int From, To;
    QTextCharFormat Format;
};

// Each run selects From..To and replaces the whole character format there; one cursor is reused
// for all runs.
void ApplyRunFormats(QTextDocument& document, const std::vector<TRunFormat>& runs) {
    QTextCursor cursor(&document);
    for (const TRunFormat& run : runs) {
        cursor.setPosition(run.From);
        cursor.setPosition(run.To, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.Format);
    }
}

// GitHub's dialect as Qt offers it, but with underscores read as emphasis the
// way CommonMark and GitHub read them: Qt's dialect turns "_wort_" into an
// underline, which in an answer looks like a link.
constexpr int kUnderscoreUnderlines = 0x4000;
// MarkdownNoHTML keeps raw HTML in an answer from being read as markup.
const QTextDocument::MarkdownFeatures kMarkdownFeatures(
    (QTextDocument::MarkdownDialectGitHub & ~kUnderscoreUnderlines) | QTextDocument::MarkdownNoHTML);

// Qt's importer aligns the body cells of a column as its delimiter row says
// but leaves the header cell at the left; the header follows its column.
void AlignHeadersLikeTheirColumns(QTextTable* table, int headerRows) {
    // With no body row there is no alignment to copy from.
    if (table->rows() <= headerRows) return;
    for (int c = 0; c < table->columns(); ++c) {
        const QTextTableCell body = table->cellAt(headerRows, c);
        // A body cell covered by a span from the left reports another column; such a column is
        // skipped.
        if (body.column() != c) continue;
        const Qt::Alignment alignment =
            table->document()->findBlock(body.firstPosition()).blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        for (int r = 0; r < headerRows; ++r) {
            const QTextTableCell head = table->cellAt(r, c);
            if (head.row() != r || head.column() != c) continue;
            QTextBlockFormat align;
            align.setAlignment(alignment);
            QTextCursor cells(table->document());
            cells.setPosition(head.firstPosition());
            cells.setPosition(head.lastPosition(), QTextCursor::KeepAnchor);
            // Merging changes only the alignment of every block in the header cell and keeps its
            // other block properties.
            cells.mergeBlockFormat(align);
        }
    }
}

bool IsCodeRun(const QTextCharFormat& f) {
    return f.fontFixedPitch() || f.fontFamilies().toStringList().contains(QStringLiteral("monospace"));
}

}  // namespace

// Each non-blank line that is not the last, outside code fences, gets two trailing blanks. For
// example, "a\nb\n\nc" becomes "a  \nb  \n\nc". Fence lines and the lines between fences are
// copied unchanged.
QString KeepLineBreaks(const QString& markdown) {
    const QStringList lines = SplitLines(markdown);
    static const QRegularExpression fence(QStringLiteral("^\\s{0,3}(```|~~~)"));
    QString out;
    out.reserve(markdown.size() + lines.size() * 2);
    bool inFence = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const bool isFence = fence.match(line).hasMatch();
        out += line;
        // Two trailing blanks make a hard break; a paragraph's last line ignores it.
        if (!inFence && !isFence && !line.trimmed().isEmpty() && i + 1 < lines.size()) out += QStringLiteral("  ");
        // The flag flips after the fence line has been written, so both the opening and the
        // closing fence are left without blanks.
        if (isFence) inFence = !inFence;
        if (i + 1 < lines.size()) out += QLatin1Char('\n');
    }
    return out;
}

// This returns false and leaves the format untouched for code, table headers, headings, list items
// and explicitly aligned blocks. Otherwise it builds a fresh format: a proportional line height
// when the percent is positive, no top margin and a bottom margin of 10. A quote block also gets a
// left-only bar 3 px wide, drawn 14 px left of the text.
bool TMarkdownStyleHook::GetParaStyle(bool isCode, bool isTableHeader, int headingLevel, int listLevel, int quoteLevel,
                                      bool explicitAlignment, QTextBlockFormat& format) const {
    if (isCode || isTableHeader || headingLevel > 0 || listLevel >= 0 || explicitAlignment) return false;
    QTextBlockFormat f;
    if (FPercent > 0) f.setLineHeight(FPercent, QTextBlockFormat::ProportionalHeight);
    f.setTopMargin(0);
    f.setBottomMargin(10);
    if (quoteLevel >= 0) {
        f.setLeftMargin(0);
        f.setProperty(kParaBorderColor, kClSuccess);
        f.setProperty(kParaBorderWidth, 3);
        f.setProperty(kParaBorderOffset, 14);
        f.setProperty(kParaBorderLeftOnly, true);
    }
    format = f;
    return true;
}

bool TMarkdownStyleHook::GetTextStyle(bool isCode, bool isTableHeader, int headingLevel, int listLevel, int quoteLevel,
                                      bool isCodeRun, bool isLink, QTextCharFormat& format) const {
    // Only plain runs inside a quote are restyled; links, code runs and every other kind of block
    // keep their imported look.
    if (isCode || isTableHeader || headingLevel > 0 || listLevel >= 0 || quoteLevel < 0 || isCodeRun || isLink)
        return false;
    // Emphasis and strong emphasis stay as imported; the colour is muted.
    format.setForeground(kClMuted);
    return true;
}

void TMarkdownStyleHook::Apply(QTextDocument& document) const {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat bf = block.blockFormat();
        const bool isCode = IsCodeBlock(block);
        QTextCursor cursor(block);
        QTextTable* table = cursor.currentTable();
        // Any cell in a table's first row counts as a header, whatever the header row count says.
        const bool isHeader = table && table->cellAt(block.position()).row() < 1;
        const int heading = bf.headingLevel();
        // Levels are zero-based: list indent 1 and BlockQuoteLevel 1 both give level 0. A block
        // outside any list or quote gets -1 (an absent quote level reads as 0, minus 1).
        const int listLevel = block.textList() ? block.textList()->format().indent() - 1 : -1;
        const int quoteLevel = bf.property(QTextFormat::BlockQuoteLevel).toInt() - 1;
        const Qt::Alignment h = bf.alignment() & Qt::AlignHorizontal_Mask;
        const bool explicitAlignment = h == Qt::AlignRight || h == Qt::AlignHCenter || h == Qt::AlignJustify;
        QTextBlockFormat para;
        if (GetParaStyle(isCode, isHeader, heading, listLevel, quoteLevel, explicitAlignment, para)) {
            // The fresh format replaces the imported one, so a table cell carries its own
            // alignment across.
            if (table) para.setAlignment(bf.alignment());
            cursor.setBlockFormat(para);
        } else if (isCode) {
            QTextBlockFormat code = bf;
            code.setBackground(kClCodeBackground);
            // The importer keeps a code line whole; in a view that wraps at its
            // width a long line (a tool's JSON answer) would make the whole
            // transcript scroll sideways instead.
            code.setNonBreakableLines(false);
            cursor.setBlockFormat(code);
        }
        // Formats are collected first and applied afterwards: changing a run
        // while walking the block would split or merge the runs under the walk.
        std::vector<TRunFormat> runs;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat cf = fragment.charFormat();
            // A run is code when its block is code or when the run itself is monospace; it then
            // gets MonoFamily passed through WithEmoji.
            const bool codeRun = isCode || IsCodeRun(cf);
            bool changed = false;
            if (codeRun) {
                cf.setFontFamilies(WithEmoji(MonoFamily()));
                cf.setFontFixedPitch(true);
                changed = true;
            }
            // GetTextStyle edits cf in place and reports whether it did.
            if (GetTextStyle(isCode, isHeader, heading, listLevel, quoteLevel, codeRun, cf.isAnchor(), cf)) changed = true;
            if (changed) runs.push_back({fragment.position(), fragment.position() + fragment.length(), cf});
        }
        ApplyRunFormats(document, runs);
    }
}

// Makes a table borderless and full width, with 4 px cell padding and margins of 24 left, 8 right
// and 4 above and below. Columns are weighted by their text, rows get header and stripe
// backgrounds, and every font size in the cells is reduced.
void TidyMarkdownTable(QTextTable* table) {
    QTextDocument* doc = table->document();
    QTextTableFormat tf = table->format();
    tf.setBorder(0);
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    tf.setCellSpacing(0);
    tf.setPadding(0);
    tf.setCellPadding(4);
    tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    tf.setLeftMargin(24);
    tf.setRightMargin(8);
    tf.setTopMargin(4);
    tf.setBottomMargin(4);
    // Markdown tables always have their heading row.
    if (tf.headerRowCount() < 1) tf.setHeaderRowCount(1);
    const int rows = table->rows(), columns = table->columns();
    // Each column starts at a weight of 6, takes its longest cell's character count (bold runs
    // count 1.1 each) capped at 40, then adds 4. Cells of 10 and 50 characters give weights 14 and
    // 44, so the columns get about 24% and 76% of the width.
    std::vector<int> weights(columns, 6);
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r) {
            const QTextTableCell cell = table->cellAt(r, c);
            // Skipping cells covered by a merge measures each spanning cell once, at its own row
            // and column.
            if (cell.row() != r || cell.column() != c) continue;  // removed by a merge
            double length = 0;
            for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
                const QTextBlock block = it.currentBlock();
                for (auto f = block.begin(); !f.atEnd(); ++f) {
                    const QTextFragment fragment = f.fragment();
                    const bool bold = fragment.charFormat().fontWeight() >= QFont::DemiBold;
                    length += RoundEven(fragment.length() * (bold ? 1.1 : 1.0));
                }
            }
            weights[c] = std::max(weights[c], std::min(40, int(length)));
        }
        weights[c] += 4;
    }
    int total = 0;
    for (int w : weights) total += w;
    QVector<QTextLength> widths;
    for (int c = 0; c < columns; ++c)
        widths << (total > 0 ? QTextLength(QTextLength::PercentageLength, RoundEven(100.0 * weights[c] / total))
                             : QTextLength());
    tf.setColumnWidthConstraints(widths);
    table->setFormat(tf);
    // pointSizeF is not positive for a font sized in pixels; in that case 10.5 is assumed.
    const double basePt = doc->defaultFont().pointSizeF() > 0 ? doc->defaultFont().pointSizeF() : 10.5;
    std::map<double, double> smaller;  // old size -> new size, for this call
    const int headerRows = tf.headerRowCount();
    AlignHeadersLikeTheirColumns(table, headerRows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() != r || cell.column() != c) continue;
            QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
            // Header rows take the header colour; body rows alternate, with the second, fourth and
            // later even-numbered body rows striped and the rest cleared.
            if (r < headerRows) cellFormat.setBackground(kClTableHeader);
            else if ((r - headerRows) % 2 == 1) cellFormat.setBackground(kClTableStripe);
            else cellFormat.clearBackground();
            cell.setFormat(cellFormat);
            std::vector<TRunFormat> runs;
            for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
                const QTextBlock block = it.currentBlock();
                for (auto f = block.begin(); !f.atEnd(); ++f) {
                    const QTextFragment fragment = f.fragment();
                    QTextCharFormat cf = fragment.charFormat();
                    const double size = cf.fontPointSize() > 0 ? cf.fontPointSize() : basePt;
                    auto found = smaller.find(size);
                    if (found == smaller.end()) {
                        const double whole = std::floor(size);
                        // A size is floored and then lowered by 1 when the floor is above 6: 10.5
                        // becomes 9 and 7 becomes 6, while 6.5 stays 6.5. The map gives every run
                        // of the same old size the same answer.
                        found = smaller.emplace(size, whole > 6 ? whole - 1 : size).first;
                    }
                    cf.setFontPointSize(found->second);
                    runs.push_back({fragment.position(), fragment.position() + fragment.length(), cf});
                }
            }
            ApplyRunFormats(*doc, runs);
        }
    }
}

void TidyMarkdownTables(QTextDocument& document) {
    // Only frames directly under the root are examined, so a table nested in another frame keeps
    // its imported look.
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame)) TidyMarkdownTable(table);
}

void SetupMarkdownView(TKyRichView* view) {
    view->SetScrollToEndOnAppend(true);
    view->KeepWithinWidth();
    QFont base = UIFont(10.5, false);
    base.setPointSizeF(10.5);
    view->document()->setDefaultFont(base);
    QPalette pal = view->palette();
    // The palette's Dark colour is what this view paints horizontal rules with.
    pal.setColor(QPalette::Dark, kClRule);
    view->setPalette(pal);
}

static void AppendPlain(TRichWriter& writer, const QString& text) {
    for (const QString& line : SplitLines(text)) {
        // Each line becomes its own paragraph, so an empty line still leaves an empty paragraph.
        writer.Paragraph(QTextBlockFormat());
        if (!line.isEmpty()) writer.Text(line, QTextCharFormat());
    }
}

bool AppendMarkdownTo(TRichWriter& writer, const QString& text, int lineSpacingPercent) {
    TImportDocument imported;
    // The scratch document shares the writer's default font, so the table tidying reads the same
    // base size the text will be shown at.
    imported.setDefaultFont(writer.Document()->defaultFont());
    imported.setMarkdown(KeepLineBreaks(text), kMarkdownFeatures);
    // Qt's importer accepts every text; one that yields nothing goes in plainly.
    if (imported.isEmpty()) {
        AppendPlain(writer, text);
        return true;
    }
    TMarkdownStyleHook(lineSpacingPercent).Apply(imported);
    // Table tidying never costs the answer: on failure the imported look stays.
    try {
        TidyMarkdownTables(imported);
    } catch (...) {
    }
    writer.Fragment(imported);
    return true;
}

bool AppendMarkdown(TKyRichView* view, const QString& text, bool clear, int lineSpacingPercent) {
    if (clear) view->clear();
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    // The writer is fresh when the document is empty, or, when not clearing, when its last block
    // holds no text.
    const bool fresh = view->document()->isEmpty() || (end.block().length() <= 1 && !clear);
    TRichWriter writer(end, fresh);
    const bool result = AppendMarkdownTo(writer, text, lineSpacingPercent);
    // ScrollToEnd finishes the layout first, so the maximum it scrolls to already includes the
    // appended text.
    if (view->ScrollToEndOnAppend()) view->ScrollToEnd();
    return result;
}

}  // namespace quarvel
