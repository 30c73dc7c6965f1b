/*
 * Exercises the markdown rendering path: text is appended to a rich view set up for markdown, and
 * the tests then inspect the resulting block, character and table formats, or grab the widget and
 * probe pixels. Small helpers find the first block containing a text, the character format of the
 * first fragment containing a run, and the first table in the document. Each markdown test builds
 * its own view through TView, which sizes the view and applies the markdown setup before any text
 * is appended. The RichText tests instead drive the writer directly on a plain document for
 * tables, chip lines and section headers.
 */
#include "ui/DrawingKit.h"
#include "ui/KyRichView.h"
#include "ui/MarkdownView.h"
#include "ui/RichText.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextFrame>
#include <QTextTable>
#include <gtest/gtest.h>

using namespace quarvel;

namespace {

// Returns the first block in document order whose text contains the string, or an invalid block
// when none does, which callers check with isValid.
QTextBlock FindBlock(const QTextDocument* doc, const QString& text) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.text().contains(text)) return b;
    return {};
}

// The run must lie within one fragment; text split over fragments with different formats is not
// found, and the result is then a default-constructed format.
QTextCharFormat FormatOf(const QTextBlock& block, const QString& run) {
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().text().contains(run)) return it.fragment().charFormat();
    return {};
}

// A cursor at a block's start reports the table around that block, so the first block inside a
// table yields that table.
QTextTable* FirstTable(QTextDocument* doc) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (QTextTable* t = QTextCursor(b).currentTable()) return t;
    return nullptr;
}

struct TView {
    TKyRichView view;
    // Each instance owns one view, fixed at 700 by 500 px so layout widths are predictable, and
    // gets the markdown setup before any text is appended.
    TView() {
        view.resize(700, 500);
        SetupMarkdownView(&view);
    }
    QTextDocument* Doc() { return view.document(); }
};

}  // namespace

TEST(MarkdownView, ParagraphSpacingAndImporterOwnStyles) {
    TView v;
    // The last argument is a proportional line height in percent for paragraph blocks; the heading
    // and the list item are checked to keep their own block formats.
    EXPECT_TRUE(AppendMarkdown(&v.view, QStringLiteral("# Titel\n\nErster Absatz.\n\n- Punkt\n"), false, 130));
    const QTextBlockFormat para = FindBlock(v.Doc(), QStringLiteral("Erster")).blockFormat();
    EXPECT_EQ(para.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    EXPECT_EQ(para.lineHeight(), 130);
    EXPECT_EQ(para.bottomMargin(), 10);
    EXPECT_NE(FindBlock(v.Doc(), QStringLiteral("Titel")).blockFormat().headingLevel(), 0);
    EXPECT_NE(FindBlock(v.Doc(), QStringLiteral("Punkt")).blockFormat().lineHeightType(),
              int(QTextBlockFormat::ProportionalHeight));
    // With 0 the base spacing stays.
    AppendMarkdown(&v.view, QStringLiteral("Zweiter Absatz."), false, 0);
    EXPECT_NE(FindBlock(v.Doc(), QStringLiteral("Zweiter")).blockFormat().lineHeightType(),
              int(QTextBlockFormat::ProportionalHeight));
}

TEST(MarkdownView, QuoteGetsGreenBarAndMutedText) {
    TView v;
    // The text starts 44 px from the left, which leaves room for the bar painted outside it.
    v.view.SetMargins(44, 12, 8, 16);
    AppendMarkdown(&v.view, QStringLiteral("> Ein *Hinweis* mit `code` und [Link](https://example.org)\n"), false, 130);
    const QTextBlock quote = FindBlock(v.Doc(), QStringLiteral("Hinweis"));
    const QTextBlockFormat f = quote.blockFormat();
    EXPECT_EQ(f.colorProperty(kParaBorderColor), kClSuccess);
    EXPECT_EQ(f.intProperty(kParaBorderWidth), 3);
    // The bar is placed by this offset, while the block itself gets no left margin.
    EXPECT_EQ(f.intProperty(kParaBorderOffset), 14);
    EXPECT_TRUE(f.boolProperty(kParaBorderLeftOnly));
    EXPECT_EQ(f.leftMargin(), 0);
    EXPECT_FALSE(f.hasProperty(QTextFormat::BackgroundBrush));
    EXPECT_EQ(FormatOf(quote, QStringLiteral("Ein")).foreground().color(), kClMuted);
    const QTextCharFormat em = FormatOf(quote, QStringLiteral("Hinweis"));
    EXPECT_TRUE(em.fontItalic());
    EXPECT_EQ(em.foreground().color(), kClMuted);
    // Inline code and links keep their own colours; only plain and emphasised text turn muted.
    EXPECT_NE(FormatOf(quote, QStringLiteral("code")).foreground().color(), kClMuted);
    EXPECT_NE(FormatOf(quote, QStringLiteral("Link")).foreground().color(), kClMuted);
    // The bar is painted 14 px left of the text.
    const QImage img = v.view.grab().toImage();
    bool green = false;
    for (int y = 0; y < 60 && !green; ++y)
        if (img.pixelColor(44 - 14 - 2, y) == kClSuccess) green = true;
    EXPECT_TRUE(green);
}

TEST(MarkdownView, CodeUsesTheMonospacedFontAndGreyGround) {
    TView v;
    AppendMarkdown(&v.view, QStringLiteral("Rufe `kurs.start` auf.\n\n```\nSELECT 1\n```\n"), false, 130);
    // Inline code gets a family list containing the monospaced family, while the fenced block gets
    // the code background on its block format.
    EXPECT_TRUE(FormatOf(FindBlock(v.Doc(), QStringLiteral("Rufe")), QStringLiteral("kurs.start"))
                    .fontFamilies()
                    .toStringList()
                    .contains(QStringLiteral("JetBrains Mono")));
    const QTextBlock code = FindBlock(v.Doc(), QStringLiteral("SELECT"));
    EXPECT_EQ(code.blockFormat().background().color(), kClCodeBackground);
    EXPECT_TRUE(FormatOf(code, QStringLiteral("SELECT")).fontFamilies().toStringList().contains(
        QStringLiteral("JetBrains Mono")));
}

// A tool's JSON answer quoted in a code block is one long line: it wraps at
// the view's width like every other text, and the view never scrolls sideways.
TEST(MarkdownView, ALongCodeLineWrapsAtTheViewWidth) {
    const QString json = QStringLiteral("{\"created\":true,\"termin\":\"Deutsch B1 \\u2013 Auftakt\",") +
                         QStringLiteral("\"host\":\"anna.berger@akademie.example\",").repeated(6) +
                         QStringLiteral("\"join_url\":\"https://zoom.example/j/") + QString(120, QLatin1Char('7')) +
                         QStringLiteral("\"}");
    // Both markdown forms of a code block are tried: fenced, and indented by four spaces.
    for (const QString& markdown : {QStringLiteral("Das Werkzeug hat geantwortet:\n\n```\n") + json + QStringLiteral("\n```\n"),
                                    QStringLiteral("Eingerückt:\n\n    ") + json + QStringLiteral("\n")}) {
        SCOPED_TRACE(markdown.left(20).toStdString());
        TView v;
        // The view is shown and the event loop gets one pass, so the document is laid out at the
        // real viewport width.
        v.view.show();
        ASSERT_TRUE(AppendMarkdown(&v.view, markdown, false, 130));
        QCoreApplication::processEvents();
        const QTextBlock code = FindBlock(v.Doc(), QStringLiteral("join_url"));
        ASSERT_TRUE(code.isValid());
        EXPECT_EQ(code.blockFormat().background().color(), kClCodeBackground);
        EXPECT_GT(code.layout()->lineCount(), 1);
        // One pixel of slack allows for rounding between the layout's floating-point width and the
        // integer viewport width.
        EXPECT_LE(v.Doc()->documentLayout()->documentSize().width(), v.view.viewport()->width() + 1);
        EXPECT_EQ(v.view.horizontalScrollBar()->maximum(), 0);
    }
}

TEST(MarkdownView, TablesAreTidied) {
    TView v;
    const QString long1 = QStringLiteral("Ein recht langer Beschreibungstext für die Spalte");
    // Two long descriptions make the second column the heavy one.
    AppendMarkdown(&v.view,
                   QStringLiteral("| ID | Beschreibung |\n|---|---|\n| 1 | %1 |\n| 2 | %1 |\n| 3 | x |\n| 4 | y |\n")
                       .arg(long1),
                   false, 130);
    QTextTable* table = FirstTable(v.Doc());
    ASSERT_NE(table, nullptr);
    const QTextTableFormat f = table->format();
    EXPECT_EQ(f.border(), 0);
    EXPECT_EQ(f.cellSpacing(), 0);
    EXPECT_EQ(f.cellPadding(), 4);
    EXPECT_EQ(f.leftMargin(), 24);
    EXPECT_EQ(f.rightMargin(), 8);
    ASSERT_EQ(f.columnWidthConstraints().size(), 2);
    // "ID" weighs 6 + 4 = 10, the long text 40 + 4 = 44: 19 % and 81 %.
    EXPECT_EQ(f.columnWidthConstraints()[0].rawValue(), 19);
    EXPECT_EQ(f.columnWidthConstraints()[1].rawValue(), 81);
    // Row 0 is the header; data rows 1 and 3 have no brush, and rows 2 and 4 get the stripe.
    EXPECT_EQ(table->cellAt(0, 0).format().background().color(), kClTableHeader);
    EXPECT_EQ(table->cellAt(1, 0).format().background().style(), Qt::NoBrush);
    EXPECT_EQ(table->cellAt(2, 0).format().background().color(), kClTableStripe);
    EXPECT_EQ(table->cellAt(3, 1).format().background().style(), Qt::NoBrush);
    EXPECT_EQ(table->cellAt(4, 1).format().background().color(), kClTableStripe);
}

// Emphasis as CommonMark reads it: underscores and asterisks alike, and no
// underline that would make a word look like a link.
TEST(MarkdownView, EmphasisByUnderscoreOrAsteriskIsItalicOrBold) {
    const struct {
        const char* markdown;
        const char* word;
        bool italic, bold;
    } cases[] = {
        {"Ein _wort_ hier.", "wort", true, false},
        {"Ein *stern* hier.", "stern", true, false},
        {"Ein __stark__ hier.", "stark", false, true},
        {"Ein **fett** hier.", "fett", false, true},
        {"Ein ___beides___ hier.", "beides", true, true},
        {"snake_case_name bleibt.", "snake_case_name", false, false},
    };
    // A fresh view for each case, so a block left over from one case cannot be found by the next.
    for (const auto& c : cases) {
        TView v;
        AppendMarkdown(&v.view, QString::fromUtf8(c.markdown), false, 130);
        const QString word = QString::fromUtf8(c.word);
        const QTextBlock block = FindBlock(v.Doc(), word);
        ASSERT_TRUE(block.isValid()) << c.markdown;
        // The markers must be consumed: underscores may stay in the block only when the word
        // itself contains them, as snake_case_name does.
        EXPECT_FALSE(block.text().contains(QLatin1Char('_')) && word.indexOf(QLatin1Char('_')) < 0) << c.markdown;
        const QTextCharFormat f = FormatOf(block, word);
        EXPECT_EQ(f.fontItalic(), c.italic) << c.markdown;
        // Any weight from DemiBold up counts as bold.
        EXPECT_EQ(f.fontWeight() >= QFont::DemiBold, c.bold) << c.markdown;
        EXPECT_FALSE(f.fontUnderline()) << c.markdown;
        EXPECT_FALSE(f.isAnchor()) << c.markdown;
    }
}

// A header cell stands as its column's delimiter row says, like the cells below it.
TEST(MarkdownView, TableHeadersAlignLikeTheirColumns) {
    TView v;
    AppendMarkdown(&v.view,
                   QStringLiteral("| Name | Betrag | Mitte |\n|:---|---:|:---:|\n| Kurs | 1.200,00 | x |\n"), false, 130);
    QTextTable* table = FirstTable(v.Doc());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columns(), 3);
    // Reads the horizontal part of the alignment of a cell's first block; header row 0 must match
    // data row 1 in every column.
    auto alignment = [&](int row, int column) {
        return v.Doc()->findBlock(table->cellAt(row, column).firstPosition()).blockFormat().alignment() &
               Qt::AlignHorizontal_Mask;
    };
    const Qt::Alignment expected[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(alignment(1, c), expected[c]) << c;
        EXPECT_EQ(alignment(0, c), expected[c]) << c;
    }
}

TEST(MarkdownView, TableCellsBecomeOneWholePointSmaller) {
    const struct {
        double before, after;
    } cases[] = {{6, 6}, {10, 9}, {10.5, 9}, {12, 11}};
    for (const auto& c : cases) {
        QTextDocument doc;
        QTextCursor cursor(&doc);
        // A plain two-row table that the markdown importer never touched; row 1 holds the data
        // cell.
        QTextTable* table = cursor.insertTable(2, 1);
        QTextCharFormat run;
        run.setFontPointSize(c.before);
        table->cellAt(1, 0).firstCursorPosition().insertText(QStringLiteral("Wert"), run);
        TidyMarkdownTable(table);
        const QTextBlock block = doc.findBlock(table->cellAt(1, 0).firstPosition());
        EXPECT_EQ(FormatOf(block, QStringLiteral("Wert")).fontPointSize(), c.after) << c.before;
    }
}

TEST(MarkdownView, AnswersCarryNoHtmlAndLoadNoFiles) {
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("geheim.png"));
    QImage(8, 8, QImage::Format_RGB32).save(secret);
    TView v;
    // Both the HTML tag and the markdown image point at a real file in a temporary directory, so
    // any attempt to load it would succeed.
    AppendMarkdown(&v.view,
                   QStringLiteral("<b>fett</b> <img src=\"%1\">\n\n![Bild](file://%1)\n").arg(secret), false, 130);
    const QString text = v.Doc()->toPlainText();
    // The HTML is kept as literal text, tags included.
    EXPECT_TRUE(text.contains(QStringLiteral("<b>fett</b>")));
    v.view.grab();  // lays out and paints, which would fetch images
    EXPECT_FALSE(v.view.loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(secret)).isValid());
    EXPECT_FALSE(v.Doc()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(secret)).isValid());
    EXPECT_FALSE(v.Doc()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("file://") + secret)).isValid());
}

TEST(MarkdownView, EmptyTextTakesThePlainPathAndLineBreaksStay) {
    TView v;
    const int before = v.Doc()->blockCount();
    // Empty text reports success and adds no block.
    EXPECT_TRUE(AppendMarkdown(&v.view, QString(), false, 130));
    EXPECT_EQ(v.Doc()->blockCount(), before);
    AppendMarkdown(&v.view, QStringLiteral("Zeile eins\nZeile zwei"), false, 130);
    const QTextBlock block = FindBlock(v.Doc(), QStringLiteral("Zeile eins"));
    // Passes when the single newline became a line separator inside the block, or when the second
    // line is not in that block at all.
    EXPECT_TRUE(block.text().contains(QChar(QChar::LineSeparator)) || !block.text().contains(QStringLiteral("zwei")));
    // Two trailing spaces turn each line outside a fence into a hard break; the blank line and the
    // fenced lines x and y stay unchanged.
    EXPECT_EQ(KeepLineBreaks(QStringLiteral("a\nb\n\n```\nx\ny\n```\n")), QStringLiteral("a  \nb  \n\n```\nx\ny\n```\n"));
}

TEST(RichText, SplitLinesAndDataTableWidths) {
    // CRLF and LF both split, an empty line between them stays as an empty string, and empty input
    // gives one empty line rather than none.
    EXPECT_EQ(SplitLines(QStringLiteral("a\r\nb\n\nc")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("c")}));
    EXPECT_EQ(SplitLines(QString()), QStringList{QString()});
    QTextDocument doc;
    TRichWriter writer(QTextCursor(&doc), true);
    // Three headers fix three columns: the surplus fourth cell of the first row is dropped, and
    // the short second row is padded with empty cells, as checked at (2,1).
    QTextTable* table = AddDataTable(writer, {QStringLiteral("Feld"), QStringLiteral("Bisher"), QStringLiteral("Neu")},
                                     {{QStringLiteral("Beginn"), QStringLiteral("1"), QStringLiteral("2"),
                                       QStringLiteral("zu viel")},
                                      {QStringLiteral("Ende")}},
                                     true, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->columns(), 3);
    EXPECT_EQ(table->rows(), 3);
    const auto widths = table->format().columnWidthConstraints();
    EXPECT_EQ(widths[0].rawValue(), 30);
    EXPECT_EQ(widths[1].rawValue(), 35);
    EXPECT_EQ(table->cellAt(1, 2).format().background().color(), kClNewValue);
    // The header row gets the surface colour.
    EXPECT_EQ(table->cellAt(0, 0).format().background().color(), kClSurface);
    EXPECT_EQ(doc.findBlock(table->cellAt(2, 1).firstPosition()).text(), QString());
    // No headers and no rows yield no table.
    EXPECT_EQ(AddDataTable(writer, {}, {}, false, 0), nullptr);
    // Halves round to the even neighbour: 2.5 goes down to 2, 3.5 goes up to 4.
    EXPECT_EQ(RoundEven(2.5), 2);
    EXPECT_EQ(RoundEven(3.5), 4);
}

TEST(RichText, AChipWrapsAsAWhole) {
    QTextDocument doc;
    // At 260 px the three chips cannot share one line, which the assertion below requires.
    doc.setTextWidth(260);
    TRichWriter writer(QTextCursor(&doc), true);
    const QStringList items{QStringLiteral("Bildungszentrum Lahnau"), QStringLiteral("8.000 ms"),
                            QStringLiteral("15.000 ein · 120 aus Token")};
    AddChipLine(writer, items, false);
    doc.documentLayout();  // lays the block out
    const QTextBlock block = doc.begin();
    QTextLayout* layout = block.layout();
    ASSERT_GT(layout->lineCount(), 1) << "the test needs a line break";
    const QString text = block.text();
    // Each break falls right after a joining space and before a chip's opening no-break space, so
    // no line splits a chip.
    for (int i = 1; i < layout->lineCount(); ++i) {
        // Every line after the first starts with a chip's first character.
        const int start = layout->lineAt(i).textStart();
        EXPECT_EQ(text.at(start), QChar(0x00A0)) << text.mid(start).toStdString();
        EXPECT_EQ(text.at(start - 1), QLatin1Char(' ')) << text.mid(start).toStdString();
    }
}

TEST(RichText, SectionHeaderAndChipLine) {
    QTextDocument doc;
    TRichWriter writer(QTextCursor(&doc), true);
    AddSectionHeader(writer, QStringLiteral("Geänderte Felder"));
    // An empty item list adds no block, which is why the document has exactly two blocks.
    AddChipLine(writer, {}, true);
    AddChipLine(writer, {QStringLiteral("kurs.xlsx"), QStringLiteral("liste.docx")}, true);
    ASSERT_EQ(doc.blockCount(), 2);
    const QTextBlock header = doc.begin();
    // The header text comes out in upper case, umlaut included.
    EXPECT_EQ(header.text(), QStringLiteral("GEÄNDERTE FELDER"));
    EXPECT_EQ(header.blockFormat().topMargin(), 12);
    EXPECT_EQ(header.blockFormat().bottomMargin(), 4);
    const QTextBlock chips = header.next();
    // Each item is framed by a no-break space on both sides, and items are joined by two ordinary
    // spaces.
    EXPECT_EQ(chips.text(), QStringLiteral("\u00A0kurs.xlsx\u00A0  \u00A0liste.docx\u00A0"));
    EXPECT_EQ(chips.blockFormat().lineHeight(), 150);
    const QTextCharFormat chip = FormatOf(chips, QStringLiteral("kurs"));
    EXPECT_EQ(chip.foreground().color(), kClAccent);
    EXPECT_EQ(chip.background().color(), kClSurface);
    // The joining spaces carry no background, so the chips stand apart.
    EXPECT_EQ(FormatOf(chips, QStringLiteral("  ")).background().style(), Qt::NoBrush);
    // A hot style is an anchor with a hover colour; with size 0 the point size comes out as 10.5.
    const QTextCharFormat hot = TextStyleFor(QStringLiteral("Albert Sans"), 0, fsNone, kClMuted, kClNone, true, 21);
    EXPECT_TRUE(hot.isAnchor());
    EXPECT_EQ(hot.fontPointSize(), 10.5);
    EXPECT_EQ(hot.colorProperty(kHoverColor), kClAccent);
    const QTextBlockFormat boxed = ParaStyleFor(Qt::AlignLeft, 0, 0, 0, 0, 0, kClBorder, kClSurface, 6, 0);
    EXPECT_EQ(boxed.colorProperty(kParaBorderColor), kClBorder);
    EXPECT_EQ(boxed.intProperty(kParaBorderOffset), 6);
    EXPECT_EQ(boxed.background().color(), kClSurface);
    // With these arguments no line height property is set at all.
    EXPECT_FALSE(boxed.hasProperty(QTextFormat::LineHeight));
}
