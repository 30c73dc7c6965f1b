#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <fstream>
#include <sstream>

#include "AttachmentTestKit.h"
#include "tests/documents/DocumentTestKit.h"
#include "common/Json.h"
#include "common/Text.h"
#include "common/Utf8.h"
#include "documents/exports/ExcelWorkbookBuilder.h"
#include "documents/reading/HtmlEncoding.h"
#include "documents/reading/TextExtraction.h"
#include "documents/exports/WordDocumentBuilder.h"

using namespace quarvel;

namespace {

class IndependentReaderTest : public testkit::TFileFolderTest {};

std::vector<std::string> ExpectedLines(const std::string& kind, const std::string& path) {
    const auto r = testkit::RunProgram({"/usr/bin/python3",
                                        std::string(QUARVEL_TEST_DATA) + "/independent_text.py", kind, path});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    std::vector<std::string> lines;
    const Json parsed = Json::parse(r.Output, nullptr, false);
    if (parsed.is_array())
        for (const auto& line : parsed) lines.push_back(line.get<std::string>());
    return lines;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string& line : SplitText(ReplaceAll(text, "\r\n", "\n"), '\n'))
        if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace

// Packages our own writers make, read by openpyxl and python-docx: every row and
// paragraph they see is a line of our text.
TEST_F(IndependentReaderTest, WorkbookRowsMatchOpenpyxl) {
    TExcelWorkbookBuilder book;
    TExportTable& t = book.AddSheet("Kurse");
    for (const char* c : {"Nr", "Name", "Preis", "Beginn", "Aktiv"}) t.AddColumn(c);
    t.AddRow({TExportCell::FromNumber(1), TExportCell::FromText("Müller & Söhne"), TExportCell::FromNumber(1234.5),
              TExportCell::FromDate(45306), TExportCell::FromBool(true)});
    t.AddRow({TExportCell::FromNumber(2), TExportCell::FromText("Zeile\nzwei\tmit Tab"), TExportCell::FromNumber(0.25),
              TExportCell::FromDate(45306.75), TExportCell::FromBool(false)});
    t.AddRow({TExportCell::FromNumber(-3), TExportCell(), TExportCell::FromNumber(1e6), TExportCell(),
              TExportCell::FromText("<b>&amp;</b>")});
    TExportTable& u = book.AddSheet("Zweites Blatt");
    u.AddColumn("Ort");
    u.AddRow({TExportCell::FromText("Köln")});
    const std::string path = (FDir / "export.xlsx").string();
    book.SaveToFile(path);

    bool truncated = false;
    const std::vector<std::string> ours = Lines(XlsxToText(path, 5000, truncated));
    const std::vector<std::string> theirs = ExpectedLines("xlsx", path);
    ASSERT_FALSE(theirs.empty());
    for (const std::string& line : theirs)
        EXPECT_NE(std::find(ours.begin(), ours.end(), line), ours.end()) << "missing: " << line;
}

TEST_F(IndependentReaderTest, DocumentParagraphsAndTableRowsMatchPythonDocx) {
    TWordDocumentBuilder doc;
    doc.AddHeading("Bericht für März", 1);
    doc.AddParagraph("Erster Absatz mit <Zeichen> & Umlauten: äöü ß.");
    doc.AddBullets({"Punkt eins", "Punkt zwei"});
    TExportTable& t = doc.AddTable("Teilnehmer");
    for (const char* c : {"Name", "Ort"}) t.AddColumn(c);
    t.AddRow({TExportCell::FromText("Anna"), TExportCell::FromText("Köln")});
    t.AddRow({TExportCell::FromText("Jürgen"), TExportCell::FromNumber(3.5)});
    doc.AddParagraph("Schluss.");
    const std::string path = (FDir / "bericht.docx").string();
    doc.SaveToFile(path);

    const std::vector<std::string> ours = Lines(DocxToText(path));
    const std::vector<std::string> theirs = ExpectedLines("docx", path);
    ASSERT_FALSE(theirs.empty());
    for (const std::string& line : theirs)
        EXPECT_NE(std::find(ours.begin(), ours.end(), line), ours.end()) << "missing: " << line;
}

namespace {

// A deterministic stream of numbers, so every run makes the same files.
struct TDraw {
    std::uint64_t State;
    std::size_t operator()(std::size_t n) {
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>(State >> 33) % n;
    }
};

// Runs a reader of tests/documents/reading/data over the files; one JSON value per file.
Json ReadersVerdict(const std::string& script, const std::vector<std::string>& files,
                    const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(QUARVEL_TEST_DATA) + "/" + script};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), files.begin(), files.end());
    const auto r = testkit::RunProgram(argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    const Json parsed = Json::parse(r.Output, nullptr, false);
    EXPECT_TRUE(parsed.is_array() && parsed.size() == files.size()) << r.Output.substr(0, 2000);
    return parsed;
}

// Blanks of any kind (no-break spaces too) as one, none at either end.
std::string Words(std::string_view text) {
    std::string out;
    bool blank = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool nbsp = text.compare(i, 2, "\xC2\xA0") == 0;
        if (nbsp || text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' || text[i] == '\f') {
            blank = true;
            if (nbsp) ++i;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += text[i];
    }
    return out;
}

const char* const kWords[] = {"Kurs", "Anmeldung", "Müller", "Größe", "Köln", "Teilnehmer", "März", "Rechnung",
                              "a&amp;b", "x &lt; y", "&quot;zitiert&quot;", "&#252;ber", "&#x20AC;5", "1&nbsp;000",
                              "z &gt; 3", "O&apos;Neil"};

// References cut short as pages hold them: browsers read a number without its
// ";" and the four oldest names too, as long as no letter or digit follows.
const char* const kCutReferences[] = {"Gr&#246sse", "&#252ber", "K&#xF6ln", "a&amp b", "x &lt y", "z &gt 3",
                                      "&quot;zitiert&quot", "1&nbsp 000", "&# und &#x;", "Preis & Leistung"};

// Words with references; "&nbsp;" and references cut short only for pages
// (XML has neither).
std::string Sentence(TDraw& draw, bool page = true) {
    std::string s;
    for (std::size_t n = 1 + draw(6); n > 0; --n) {
        if (page && draw(5) == 0) {
            s += std::string(kCutReferences[draw(std::size(kCutReferences))]) + " ";
            continue;
        }
        const std::string_view word = kWords[draw(std::size(kWords))];
        s += std::string(!page && word.find("&nbsp;") != std::string_view::npos ? "1000" : word) + " ";
    }
    return s;
}

// Pages as they come from the web: paragraphs, headings, tables and lists with
// scripts, styles, comments, templates and attribute values that hold markup
// of every kind, comments closed as browsers close them, "<" that opens no tag,
// and titles and text fields whose text holds markup.
std::string GeneratedPage(TDraw& draw) {
    static const char* const kHidden[] = {
        "<script>var a = '<!--'; if (a < b && c > d) x('</p>');</script>",
        "<script type=\"text/javascript\">document.write(\"<td>Zelle</td>\"); // -->\n</script>",
        "<script><!-- document.write('<script>x = 1</script>'); t('</p>') --></script>",
        "<script><!--\nif (a <!--b) c(); // --></script>",
        "<style>/* <!-- */ p > a { color: red }</style>",
        "<style><!-- td { x: '</td>' } --></style>",
        "<!-- <script> alert(1) </script> <p>versteckt</p> -->",
        "<!-- Stand: 1 > 0 -->",
        "<!-- alt --!>",
        "<!-- a --!-- b -- c -> d -->",
        "<!---->",
        "<!--->",
        "<!-->",
        "<SCRIPT>var s = \"<style>\";</SCRIPT>",
        "<style type='text/css'>td:after { content: \"</td>\" }</style>",
        "<template><p>Vorlage mit <b>Wort</b></p><div>unsichtbar</div></template>",
        "<template><table><tr><td>Zeile</td></tr></table></template>",
        "<?xml-stylesheet href=\"a.css\"?>",
        "<![CDATA[ alt ]]>",
    };
    static const char* const kOpen[] = {
        "<a href=\"x?a=1&amp;b=2\" title=\"<!--\">", "<span data-x=\"<script>\">", "<img alt='1 > 0' src=x.png>",
        "<b class=\"a>b\">", "<em title='<p>'>", "<a href='/'>", "<span>", "<span title=\"a --!> b\">",
        "<a title = \"<title>\" href=/x/>",
    };
    static const char* const kTitles[] = {
        "Bericht", "Tipps zu <!-- Kommentaren", "A &amp B &#252ber <b>fett</b>", "Seite", "a < b -->", "</p>Titel",
    };
    static const char* const kLooseText[] = {
        "3 <5 und 7 > 2", "Kosten <1000 EUR", "a < b", "x <= y", "<-- Pfeil", "Herz <3", "1<2", "</ 3>",
    };
    std::string page = "<!DOCTYPE html><html><head><title>";
    page += std::string(kTitles[draw(std::size(kTitles))]) + "</title>";
    page += kHidden[draw(std::size(kHidden))];
    page += "</head><body>\n";
    for (std::size_t block = 3 + draw(10); block > 0; --block) {
        if (draw(3) == 0) page += kHidden[draw(std::size(kHidden))];
        switch (draw(7)) {
        case 0:
            page += "<h2>" + Sentence(draw) + "</h2>\n";
            break;
        case 1: {
            page += "<table>";
            for (std::size_t row = 1 + draw(3); row > 0; --row) {
                page += "<tr>";
                for (std::size_t cell = 1 + draw(3); cell > 0; --cell)
                    page += std::string(draw(4) == 0 ? "<th>" : "<td>") + Sentence(draw) +
                            (draw(3) == 0 ? kHidden[draw(std::size(kHidden))] : "") + "</td>";
                page += "</tr>\n";
            }
            page += "</table>\n";
            break;
        }
        case 2:
            page += "<ul>";
            for (std::size_t item = 1 + draw(3); item > 0; --item) page += "<li>" + Sentence(draw) + "</li>";
            page += "</ul>\n";
            break;
        case 3:
            page += "<div class=\"k\">" + Sentence(draw) + "<br>" + Sentence(draw) + "<br/></div>\n";
            break;
        case 4:
            page += "<p>" + Sentence(draw) + "<textarea name=\"t\">Notiz <!-- mit <b>Markup</b> " + Sentence(draw) +
                    "</textarea> " + Sentence(draw) + "</p>\n";
            break;
        case 5:
            page += "<p>" + Sentence(draw) + kLooseText[draw(std::size(kLooseText))] + " " + Sentence(draw) + "</p>\n";
            break;
        default:
            page += "<p>" + Sentence(draw);
            page += kOpen[draw(std::size(kOpen))];
            page += Sentence(draw) + "</a></span></b></em> " + Sentence(draw) + "</p>\n";
        }
    }
    return page + "</body></html>\n";
}

// Pages written to the folder and read by html5lib, which parses them as
// browsers do: the same words, in the same order.
void ExpectPagesReadAsHtml5libReadsThem(const std::filesystem::path& folder, const std::vector<std::string>& pages) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        files.push_back((folder / ("seite" + std::to_string(i) + ".html")).string());
        std::ofstream(files.back(), std::ios::binary) << pages[i];
    }
    const Json theirs = ReadersVerdict("html_text.py", files);
    ASSERT_EQ(theirs.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
        ASSERT_EQ(Words(HtmlToText(pages[i])), Words(theirs[i].get<std::string>())) << i << ": " << pages[i];
}

}  // namespace

TEST_F(IndependentReaderTest, PageTextMatchesHtml5lib) {
    TDraw draw{20261213};
    std::vector<std::string> pages;
    for (int i = 0; i < 400; ++i) pages.push_back(GeneratedPage(draw));
    ExpectPagesReadAsHtml5libReadsThem(FDir, pages);
}

namespace {

std::string ForeignContent(TDraw& draw, bool math, int depth);

// HTML as pages put it into a drawing's foreignObject or desc, or a formula's
// text and HTML annotations: closed as written, with raw text elements, whose
// rules hold again there, and drawings in it.
std::string HtmlInsideForeign(TDraw& draw, int depth) {
    std::string html;
    for (std::size_t n = 1 + draw(3); n > 0; --n) {
        switch (draw(8)) {
        case 0:
            html += "<p>" + Sentence(draw) + "</p>";
            break;
        case 1:
            html += "<b>" + Sentence(draw) + "</b>";
            break;
        case 2:
            html += "<style>p { content: '<g>' } <!-- </p> --></style>";
            break;
        case 3:
            html += "<script>if (a < b) x('<text>versteckt</text>');</script>";
            break;
        case 4:
            html += "<textarea>Notiz <!-- mit --> <b>Markup</b></textarea>";
            break;
        case 5:
            if (depth < 3) html += "<svg>" + ForeignContent(draw, false, depth + 1) + "</svg>";
            break;
        case 6:
            html += "<span>a\0b " + Sentence(draw) + "</span>";
            break;
        default:
            html += Sentence(draw);
        }
    }
    return html;
}

// What drawings and formulas hold: elements named like HTML's raw text
// elements, which are ordinary ones there; CDATA sections; HTML tags that end
// the drawing or formula; integration points back to HTML; NUL bytes.
std::string ForeignContent(TDraw& draw, bool math, int depth) {
    static const char* const kOrdinary[] = {"style", "script", "title", "xmp", "textarea", "iframe", "noembed",
                                            "noframes", "noscript", "plaintext", "listing"};
    static const char* const kRawLooking[] = {
        "Kopf <!-- Kommentar --> Ende", "a { color: red } /* <b>fett</b> */", "<g>innen</g> &amp; mehr", "x < y > z",
        "<!-- offen", "</q> Rest", "<![CDATA[ roh <i>x</i> ]]> danach",
    };
    // Formatting elements closed again: one left open is cloned by the tree
    // builder into later blocks, which is no matter of foreign content.
    static const std::pair<const char*, const char*> kBreakouts[] = {
        {"<b>", "</b>"}, {"<p>", ""},     {"<div>", ""},  {"<br>", ""},  {"<span>", "</span>"},
        {"<i>", "</i>"}, {"<font color=\"red\">", "</font>"}, {"<h2>", ""}, {"<FONT size=3>", "</font>"},
        {"<ul>", ""},    {"<em>", "</em>"}, {"<pre>", ""},
    };
    std::string content;
    for (std::size_t n = 1 + draw(4); n > 0; --n) {
        switch (draw(math ? 13 : 12)) {
        case 0:
            content += Sentence(draw);
            break;
        case 1:
            content += math ? "<mi>" + Sentence(draw) + "</mi><mo>&lt;</mo>" : "<text x=\"1\">" + Sentence(draw) + "</text>";
            break;
        case 2:
            if (depth < 4)
                content += std::string(math ? "<mrow>" : "<g class=\"a\">") + ForeignContent(draw, math, depth + 1) +
                           (math ? "</mrow>" : "</g>");
            break;
        case 3: {
            const std::string name = kOrdinary[draw(std::size(kOrdinary))];
            content += "<" + name + ">" + kRawLooking[draw(std::size(kRawLooking))] + "</" + name + "> ";
            break;
        }
        case 4:
            content += "<![CDATA[ Wert x < y && <b>z</b> ]]>";
            break;
        case 5:
            content += math ? "<mtext>" + HtmlInsideForeign(draw, depth) + "</mtext>"
                            : "<foreignObject width=\"9\">" + HtmlInsideForeign(draw, depth) + "</foreignObject>";
            break;
        case 6:
            content += math ? "<annotation-xml encoding=\"text/html\">" + HtmlInsideForeign(draw, depth) +
                                  "</annotation-xml>"
                            : "<desc>" + HtmlInsideForeign(draw, depth) + "</desc>";
            break;
        case 7:
            // Past a breakout tag the rest of the drawing's markup is HTML's.
        {
            const auto& [open, close] = kBreakouts[draw(std::size(kBreakouts))];
            content += open + Sentence(draw) + close;
            break;
        }
        case 8:
            content += math ? "<mspace/><mglyph/>" : "<path d=\"M0 0\"/><circle r=\"1\"/>";
            break;
        case 9:
            content += "<font>" + Sentence(draw) + "</font>";
            break;
        case 10:
            content += std::string("Null\0Byte ", 10) + "<!-- <b>kein</b> -->";
            break;
        case 11:
            content += math ? "<annotation-xml encoding=\"image/svg+xml\"><svg><text>" + Sentence(draw) +
                                  "</text></svg><style>versteckt</style></annotation-xml>"
                            : "<title>" + Sentence(draw) + "<!-- nicht --></title>";
            break;
        default:
            content += "<mi><style>mi { }</style><mglyph/>" + Sentence(draw) + "</mi>";
        }
    }
    return content;
}

// Pages with drawings and formulas among paragraphs, in cells and lists, some
// left open, and the raw text elements of HTML after them.
std::string GeneratedForeignPage(TDraw& draw) {
    std::string page = "<!DOCTYPE html><html><head><title>Zeichnung</title></head><body>\n";
    for (std::size_t block = 2 + draw(5); block > 0; --block) {
        const bool math = draw(3) == 0;
        const std::string open = math ? "<math>" : "<svg viewBox=\"0 0 9 9\">";
        const std::string close = draw(8) == 0 ? "" : math ? "</math>" : "</svg>";
        const std::string foreign = open + ForeignContent(draw, math, 0) + close;
        switch (draw(4)) {
        case 0:
            page += "<table><tr><td>" + Sentence(draw) + "</td><td>" + foreign + "</td></tr></table>\n";
            break;
        case 1:
            page += "<ul><li>" + foreign + "</li></ul>\n";
            break;
        default:
            page += "<p>" + Sentence(draw) + foreign + " " + Sentence(draw) + "</p>\n";
        }
        if (draw(3) == 0) page += "<style>p { x: '<b>' }</style><p>danach " + Sentence(draw) + "</p>";
        if (draw(4) == 0) page += "<textarea>Feld <!-- x --></textarea>";
    }
    return page + "</body></html>\n";
}

}  // namespace

// Drawings and formulas read by html5lib: their raw-text-looking elements,
// CDATA sections, breakout tags and integration points as a browser reads
// them, NUL bytes dropped in HTML's text and U+FFFD in theirs.
TEST_F(IndependentReaderTest, ForeignContentMatchesHtml5lib) {
    TDraw draw{20261214};
    std::vector<std::string> pages;
    for (int i = 0; i < 300; ++i) pages.push_back(GeneratedForeignPage(draw));
    ExpectPagesReadAsHtml5libReadsThem(FDir, pages);
}

// Each rule of foreign content and of NUL bytes on its own, as html5lib reads it.
TEST_F(IndependentReaderTest, ForeignContentAndNulCasesMatchHtml5lib) {
    using namespace std::string_literals;
    const std::string cases[] = {
        "<p>a<svg><style>b<b>c</b>d</style>e</svg>f",  // a breakout tag leaves the style and the drawing
        "<svg><style>versteckt</style><text>gezeigt</text></svg> danach",
        "<svg><script>x = 1 < 2</script>y</svg><script>z</script>w",
        "<svg><title>t <!-- c --> u</title></svg>",           // no RCDATA in a drawing
        "<svg><iframe><!-- c -->i</iframe></svg>j",
        "<svg><![CDATA[a <b> & c]]>d</svg><![CDATA[e]]>f",   // CDATA is text in a drawing only
        "<svg><g><![CDATA[offen <b>bis zum Ende",
        "<svg><xmp><!-- c -->x</xmp><noembed>n<!-- c --></noembed></svg>",
        "a<svg><textarea>\nt</textarea></svg>",
        "<svg><foreignObject><style>s</style>v<xmp><!--c--></xmp></foreignObject></svg>",
        "<svg><desc><title>t <!-- c --></title></desc></svg>",  // HTML's title inside desc
        "<math><mi><style>s</style>m</mi><mo><!--c-->o</mo><mi><mglyph><style>g</style></mglyph></mi></math>",
        "<math><annotation-xml encoding=\"TEXT/html\"><xmp><!--a--></xmp></annotation-xml>"
        "<annotation-xml><xmp><!--b--></xmp></annotation-xml></math>",
        "<math><annotation-xml><svg><title><!--c-->t</title></svg></annotation-xml></math>",
        "<svg><font color=\"red\">f</font><xmp><!--x--></xmp></svg>",  // font with a colour breaks out
        "<svg><font>f</font><xmp><!--x--></xmp></svg>",
        "<svg><g><p>p</p><xmp><!--x--></xmp></g></svg>",
        "<div><svg><g>offen</div><xmp><!--x--></xmp>",  // the block's end closes the drawing left open
        "<svg><desc><p>a</desc><xmp><!--x--></xmp>",     // an HTML block keeps desc open
        "<svg><g/><path/>t<style>s</style></svg>u",
        "a\0b<p>c\0d</p>"s,                               // NUL in HTML's text is dropped
        "<title>a\0b</title><textarea>c\0d</textarea><xmp>e\0f</xmp>"s,
        "<svg>a\0b<![CDATA[c\0d]]><desc>e\0f</desc></svg><math><mi>g\0h</mi></math>"s,
        "<table>a\0b<tr><td>c\0d</td></tr></table><plaintext>e\0f"s,
        "x&#0;y<svg>&#0;</svg>",
    };
    ExpectPagesReadAsHtml5libReadsThem(FDir, {std::begin(cases), std::end(cases)});
}

namespace {

// A page's text in an encoding, by ICU's encoder; what it cannot encode
// becomes its substitute, which html5lib then reads as we do.
std::string Encoded(std::string_view utf8, const char* converter) {
    UErrorCode error = U_ZERO_ERROR;
    std::u16string units(utf8.size(), u'\0');
    int32_t length = 0;
    UConverter* from = ucnv_open("UTF-8", &error);
    length = ucnv_toUChars(from, reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()),
                           utf8.data(), static_cast<int32_t>(utf8.size()), &error);
    ucnv_close(from);
    units.resize(static_cast<std::size_t>(length));
    UConverter* to = ucnv_open(converter, &error);
    std::string bytes(units.size() * 4 + 16, '\0');
    length = ucnv_fromUChars(to, bytes.data(), static_cast<int32_t>(bytes.size()),
                             reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), &error);
    ucnv_close(to);
    EXPECT_TRUE(U_SUCCESS(error)) << converter << ": " << u_errorName(error);
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

struct TPageEncoding {
    const char* Label;      // as the page declares it
    const char* Converter;  // ICU's name, to write the bytes
    std::vector<const char*> Words;
};

const TPageEncoding kPageEncodings[] = {
    {"iso-8859-2", "ISO-8859-2", {"Zażółć", "gęślą", "jaźń", "Příliš", "žluťoučký", "kůň", "Łódź"}},
    {"ISO-8859-15", "ISO-8859-15", {"5 €", "Œuvre", "Šárka", "Žofie", "Grüße"}},
    {"koi8-r", "KOI8-R", {"Съешь", "же", "ещё", "мягких", "французских", "булок", "ёлка"}},
    {"Shift_JIS", "Shift_JIS", {"日本語", "東京都", "テキスト", "ひらがな", "漢字"}},
    {"sjis", "Shift_JIS", {"日本語", "大阪", "カタカナ"}},
    {"windows-1251", "windows-1251", {"Привет", "мир", "Україна", "їжак"}},
    {"euc-kr", "EUC-KR", {"한국어", "서울", "안녕하세요"}},
    {"gb2312", "GBK", {"中文", "北京", "你好"}},
    {"big5", "Big5", {"繁體", "臺北", "中文"}},
    {"euc-jp", "EUC-JP", {"日本語", "東京", "ひらがな"}},
    {"windows-1250", "windows-1250", {"Zażółć", "Příliš", "Ostrava"}},
    {"iso-8859-7", "ISO-8859-7", {"Ελληνικά", "Αθήνα"}},
    {"latin1", "windows-1252", {"Grüße", "5 €", "naïve", "Straße"}},
    {"utf-8", "UTF-8", {"Grüße", "日本語", "Привет"}},
    // A page that says UTF-16 is read as UTF-8: it would not get this far otherwise.
    {"utf-16", "UTF-8", {"Grüße", "Αθήνα"}},
};

// Pages in the encodings above, declared in the ways pages declare them, or
// by a byte-order mark (UTF-16 both ways, UTF-8), or not at all and not UTF-8.
std::string GeneratedEncodedPage(TDraw& draw) {
    const std::size_t kind = draw(std::size(kPageEncodings) + 4);
    const TPageEncoding& encoding = kPageEncodings[kind % std::size(kPageEncodings)];
    const bool bom = kind >= std::size(kPageEncodings) && kind < std::size(kPageEncodings) + 3;
    const bool undeclared = kind == std::size(kPageEncodings) + 3;
    std::string head = "<!DOCTYPE html><html><head>";
    if (draw(3) == 0) head += "<!-- <meta charset=\"koi8-r\"> steht hier nur --><title>Seite</title>";
    if (!bom && !undeclared) {
        const std::string label = encoding.Label;
        switch (draw(4)) {
        case 0:
            head += "<meta charset=\"" + label + "\">";
            break;
        case 1:
            head += "<meta charset=" + label + " />";
            break;
        case 2:
            head += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + label + "\">";
            break;
        default:
            head += "<meta name=\"viewport\" content=\"width=device-width\"><meta content='text/html;charset=" +
                    label + "' HTTP-EQUIV='content-type'>";
        }
    }
    std::string body = "</head><body>\n";
    const std::vector<const char*> words =
        bom ? std::vector<const char*>{"Grüße", "日本語", "Привет", "Ελληνικά", "한국어"}
            : undeclared ? std::vector<const char*>{"Grüße", "Straße", "naïve", "Œuvre", "5 €"} : encoding.Words;
    for (std::size_t block = 2 + draw(4); block > 0; --block) {
        body += "<p>";
        for (std::size_t n = 2 + draw(6); n > 0; --n) body += std::string(words[draw(words.size())]) + " ";
        // ASCII beside them, references too: every encoding has it.
        static const char* const kAscii[] = {"Kurs", "a&amp;b", "&#252;ber", "&#x20AC;5", "x &lt; y", "1&nbsp;000"};
        body += std::string(kAscii[draw(std::size(kAscii))]) + "</p>\n";
    }
    const std::string page = head + body + "</body></html>\n";
    if (kind == std::size(kPageEncodings)) return "\xFF\xFE" + Encoded(page, "UTF-16LE");
    if (kind == std::size(kPageEncodings) + 1) return "\xFE\xFF" + Encoded(page, "UTF-16BE");
    if (kind == std::size(kPageEncodings) + 2) return "\xEF\xBB\xBF" + page;
    if (undeclared) return Encoded(page, "windows-1252");
    return Encoded(page, encoding.Converter);
}

}  // namespace

// Pages in Latin-2, Latin-9, KOI8-R, Shift_JIS, UTF-16 and more, handed to
// html5lib as bytes: it decides their encoding as a browser does, from the
// byte-order mark or the meta element. The same encoding, the same words.
TEST_F(IndependentReaderTest, PageEncodingsMatchHtml5lib) {
    TDraw draw{20261215};
    std::vector<std::string> files, pages;
    for (int i = 0; i < 240; ++i) {
        pages.push_back(GeneratedEncodedPage(draw));
        files.push_back((FDir / ("kodiert" + std::to_string(i) + ".html")).string());
        std::ofstream(files.back(), std::ios::binary) << pages.back();
    }
    const Json theirs = ReadersVerdict("html_text.py", files, {"--bytes"});
    ASSERT_EQ(theirs.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(AsciiLower(HtmlFileEncoding(pages[i])), theirs[i]["encoding"].get<std::string>());
        ASSERT_EQ(Words(HtmlToText(DecodeHtmlFile(std::string(pages[i])))),
                  Words(theirs[i]["text"].get<std::string>()));
    }
}

// How the look ahead at a page's first bytes finds (or does not find) its
// declaration, each against html5lib's. "\xE4" makes a page that declares
// nothing no UTF-8, where both fall back to Windows-1252.
TEST_F(IndependentReaderTest, DeclaredEncodingCasesMatchHtml5lib) {
    using namespace std::string_literals;
    const std::string cases[] = {
        "<meta charset='koi8-r'><p>\xF0\xD2\xC9",
        "<meta   charset = \" KOI8-R \" ><p>\xF0\xD2\xC9",
        "<!-- <meta charset=\"gbk\"> --><meta charset=\"koi8-r\"><p>x",
        "<meta name=\"description\" content=\"text/html; charset=iso-8859-2\"><p>\xE4",  // no http-equiv
        "<meta http-equiv=\"refresh\" content=\"text/html; charset=iso-8859-2\"><p>\xE4",
        "<meta content=\"text/html; charset=iso-8859-2\" http-equiv=\"Content-Type\"><p>\xB1",
        "<meta http-equiv=content-type content='text/html;charset=\"euc-jp\"'><p>x",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=\"><p>\xE4",
        "<meta charset=\"bogus\"><p>\xE4",
        "<meta charset=\"bogus\"><meta charset=\"koi8-r\"><p>x",
        "<meta charset=\"gbk\"><meta charset=\"koi8-r\"><p>x",
        "<meta charset=\"utf-16le\"><p>Gr\xC3\xBC\xC3\x9F" "e",  // UTF-16 declared in ASCII bytes: UTF-8
        "<meta charset=\"UTF-16\"><p>x",
        "<meta charset=\"latin1\"><p>\x80",
        "<meta charset=\"iso-8859-1\"><p>\x80",
        "<?xml version=\"1.0\" encoding=\"koi8-r\"?><p>\xE4",
        "<script>var s = '<meta charset=koi8-r>';</script><p>x",
        "<title>a</title><div class=\"<meta charset=gbk>\"><meta charset=\"koi8-r\"><p>x",
        "\xEF\xBB\xBF<meta charset=\"koi8-r\"><p>x",  // the mark decides
        "\xFF\xFE<\0p\0>\0x\0"s,
        "\xFE\xFF\0<\0p\0>\0x"s,
        "<p>\xE4 and no declaration",
    };
    std::vector<std::string> files;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        files.push_back((FDir / ("deklariert" + std::to_string(i) + ".html")).string());
        std::ofstream(files.back(), std::ios::binary) << cases[i];
    }
    const Json theirs = ReadersVerdict("html_text.py", files, {"--bytes"});
    ASSERT_EQ(theirs.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i]);
        EXPECT_EQ(AsciiLower(HtmlFileEncoding(cases[i])), theirs[i]["encoding"].get<std::string>());
        EXPECT_EQ(Words(HtmlToText(DecodeHtmlFile(std::string(cases[i])))),
                  Words(theirs[i]["text"].get<std::string>()));
    }
}

// Where html5lib (1.1, without chardet) and browsers part: then the web's
// encoding standard decides, as browsers follow it.
TEST(HtmlEncoding, WhereHtml5libDiffersTheEncodingStandardDecides) {
    struct TCase {
        std::string Bytes;
        std::string_view Encoding;
        std::string Text;
    };
    const TCase cases[] = {
        // Undeclared UTF-8 is UTF-8, as browsers read local files; html5lib says Windows-1252.
        {"<p>Gr\xC3\xBC\xC3\x9F" "e", "UTF-8", "Gr\xC3\xBC\xC3\x9F" "e"},
        // x-user-defined declared in a page is Windows-1252.
        {"<meta charset=\"x-user-defined\"><p>\xE4", "windows-1252", "\xC3\xA4"},
        // A label of an encoding that is not decoded gives the replacement encoding: one U+FFFD.
        {"<meta charset=\"hz-gb-2312\"><p>x", "replacement", "\xEF\xBF\xBD"},
        {"<meta charset=\"iso-2022-kr\"><p>x", "replacement", "\xEF\xBF\xBD"},
        // "<meta/" starts a meta element too; html5lib wants a blank.
        {"<meta/charset=\"koi8-r\"><p>\xF0\xD2\xC9", "KOI8-R", "\xD0\x9F\xD1\x80\xD0\xB8"},
        // Upper-case META; html5lib looks for "<meta" as written.
        {"<META CHARSET=\"KOI8-R\"><p>\xF0\xD2\xC9", "KOI8-R", "\xD0\x9F\xD1\x80\xD0\xB8"},
        // A declaration past the first 1024 bytes is not looked at.
        {"<!--" + std::string(1100, '-') + "--><meta charset=\"koi8-r\"><p>\xE4", "windows-1252", "\xC3\xA4"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bytes.substr(0, 60));
        EXPECT_EQ(HtmlFileEncoding(c.Bytes), c.Encoding);
        EXPECT_EQ(Trimmed(HtmlToText(DecodeHtmlFile(std::string(c.Bytes)))), c.Text);
    }
}

// A read limit that splits a character of a multi-byte encoding drops it, and
// a byte no character of the encoding starts with is U+FFFD, never lost text.
TEST(HtmlEncoding, ACutCharacterIsDroppedAndAStrayByteIsReplaced) {
    const std::string page = "<meta charset=\"shift_jis\"><p>\x93\xfa\x96\x7b";  // 日本
    EXPECT_EQ(Trimmed(HtmlToText(DecodeHtmlFile(page + "\x8c", true))), "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(Trimmed(HtmlToText(DecodeHtmlFile(page + "\x8c", false))), "\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBF\xBD");
    // A lead byte without its trail: U+FFFD, and the blank after it stays.
    EXPECT_EQ(Trimmed(HtmlToText(DecodeHtmlFile("<meta charset=\"shift_jis\"><p>a\x93 b"))), "a\xEF\xBF\xBD b");
    EXPECT_EQ(Trimmed(HtmlToText(DecodeHtmlFile("<meta charset=\"utf-8\"><p>a\xE4" "b"))), "a\xEF\xBF\xBD" "b");
}

namespace {

const std::string kSheetNamespaces = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
                                     R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

// A string of Japanese text as Japanese input writes it: plain or in runs,
// each form with phonetic readings ("<rPh>", their own runs inside) that are
// no text of the cell.
std::string PhoneticString(TDraw& draw, const std::string& tag) {
    static const char* const kBases[][2] = {{"東京都", "トウキョウト"}, {"大阪", "オオサカ"}, {"漢字", "カンジ"},
                                           {"京都府", "キョウトフ"}, {"Müller &amp; 山田", "ヤマダ"}};
    const auto& [base, reading] = kBases[draw(std::size(kBases))];
    const std::string rph = std::string(R"(<rPh sb="0" eb="2"><t>)") + reading + "</t></rPh>";
    const std::string pr = R"(<phoneticPr fontId="1" type="noConversion"/>)";
    switch (draw(4)) {
    case 0:
        return "<" + tag + "><t>" + base + "</t>" + rph + pr + "</" + tag + ">";
    case 1:
        return "<" + tag + "><t>" + base + "</t>" + rph + rph + "</" + tag + ">";
    case 2:
        return "<" + tag + R"(><r><rPr><b/></rPr><t xml:space="preserve">)" + base + "</t></r>" + rph +
               "<r><t>市</t></r>" + pr + "</" + tag + ">";
    default:
        return "<" + tag + "><t>" + base + "</t></" + tag + ">";
    }
}

// A workbook of one sheet for openpyxl: Japanese strings with readings, shared
// and inline, and dates of four formats, counted from 1899-12-30 or, when the
// workbook says so, from 1904-01-01. Times are whole multiples of 45 minutes
// (exact in binary, so no reader rounds them to another minute); dates of the
// 1900 system start after 1900-03-01, where Excel's leap day of 1900 lies behind.
std::map<std::string, std::string> GeneratedWorkbook(TDraw& draw) {
    static const char* const kSystems[] = {"", R"(<workbookPr date1904="1"/>)", R"(<workbookPr date1904="true"/>)",
                                           R"(<workbookPr date1904="0" defaultThemeVersion="124226"/>)",
                                           R"(<workbookPr defaultThemeVersion="124226"/>)"};
    const std::string system = kSystems[draw(std::size(kSystems))];
    std::string shared, sheet;
    std::size_t strings = 0;
    for (std::size_t row = 1 + draw(8); row > 0; --row) {
        sheet += "<row r=\"" + std::to_string(row) + "\">";
        const std::size_t cells = 1 + draw(5);
        for (std::size_t c = 0; c < cells; ++c) {
            const std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(row);
            switch (draw(3)) {
            case 0:
                shared += PhoneticString(draw, "si");
                sheet += R"(<c r=")" + ref + R"(" t="s"><v>)" + std::to_string(strings++) + "</v></c>";
                break;
            case 1:
                sheet += R"(<c r=")" + ref + R"(" t="inlineStr">)" + PhoneticString(draw, "is") + "</c>";
                break;
            default: {
                const std::size_t day = 61 + draw(60000);
                const std::size_t style = 1 + draw(4);
                std::string value = std::to_string(day);
                if (style != 1 && draw(2) == 0) value += "." + std::to_string(static_cast<double>(1 + draw(31)) / 32).substr(2);
                sheet += R"(<c r=")" + ref + R"(" s=")" + std::to_string(style) + R"("><v>)" + value + "</v></c>";
            }
            }
        }
        sheet += "</row>";
    }
    return {
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
         R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
         R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
         R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
         R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
         R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)"},
        {"xl/workbook.xml", R"(<?xml version="1.0"?><workbook )" + kSheetNamespaces + ">" + system +
                                R"(<sheets><sheet name="Tabelle1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/styles.xml",
         R"(<?xml version="1.0"?><styleSheet )" + kSheetNamespaces +
             R"(><numFmts count="1"><numFmt numFmtId="164" formatCode="dd.mm.yyyy hh:mm"/></numFmts>)"
             R"(<fonts count="1"><font><sz val="11"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills>)"
             R"(<borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0"/></cellStyleXfs>)"
             R"(<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14" applyNumberFormat="1"/><xf numFmtId="22" applyNumberFormat="1"/>)"
             R"(<xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="47" applyNumberFormat="1"/></cellXfs>)"
             R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)"},
        {"xl/sharedStrings.xml", R"(<?xml version="1.0"?><sst )" + kSheetNamespaces + ">" + shared + "</sst>"},
        {"xl/worksheets/sheet1.xml",
         R"(<?xml version="1.0"?><worksheet )" + kSheetNamespaces + "><sheetData>" + sheet + "</sheetData></worksheet>"},
    };
}

}  // namespace

// Generated workbooks with phonetic readings and dates of both date systems,
// read by openpyxl: the same rows. (openpyxl reads a cell's text without its
// readings, and counts dates from 1904-01-01 where the workbook says so.)
TEST_F(IndependentReaderTest, GeneratedWorkbookRowsMatchOpenpyxl) {
    TDraw draw{19040101};
    std::vector<std::map<std::string, std::string>> books;
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(QUARVEL_TEST_DATA) + "/independent_text.py",
                                     "xlsx-each"};
    std::size_t from1904 = 0;
    for (int i = 0; i < 80; ++i) {
        books.push_back(GeneratedWorkbook(draw));
        const std::string& workbook = books.back().at("xl/workbook.xml");
        if (workbook.find(R"(date1904="1")") != std::string::npos || workbook.find(R"(date1904="true")") != std::string::npos)
            ++from1904;
        argv.push_back(Package("mappe" + std::to_string(i) + ".xlsx", books.back()));
    }
    EXPECT_GT(from1904, 20u);
    const auto r = testkit::RunProgram(argv);
    ASSERT_EQ(r.ExitCode, 0) << r.Output.substr(0, 2000);
    const Json theirs = Json::parse(r.Output, nullptr, false);
    ASSERT_TRUE(theirs.is_array() && theirs.size() == books.size()) << r.Output.substr(0, 2000);
    for (std::size_t i = 0; i < books.size(); ++i) {
        bool truncated = true;
        std::vector<std::string> ours = Lines(XlsxToText(argv[i + 3], 5000, truncated));
        EXPECT_FALSE(truncated);
        ASSERT_FALSE(ours.empty());
        ours.erase(ours.begin());  // the sheet's heading
        std::vector<std::string> expected;
        for (const auto& line : theirs[i]) expected.push_back(line.get<std::string>());
        ASSERT_EQ(ours, expected) << books[i].at("xl/workbook.xml") << "\n" << books[i].at("xl/worksheets/sheet1.xml");
    }
}

namespace {

const std::string kWordNamespaces =
    R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

// A run of text, or of what a reader does not see beside it.
std::string GeneratedRuns(TDraw& draw, bool inCell) {
    std::string runs;
    for (std::size_t n = 1 + draw(5); n > 0; --n) {
        switch (draw(inCell ? 5 : 10)) {
        case 0:
            runs += R"(<w:r><w:tab/></w:r>)";
            break;
        case 1:
            runs += R"(<w:r><w:rPr><w:b/></w:rPr><w:tab></w:tab><w:t>nach Tab</w:t></w:r>)";
            break;
        case 2:
            runs += R"(<w:del w:id="1" w:author="A" w:date="2024-01-01T00:00:00Z"><w:r><w:delText xml:space="preserve">gelöscht </w:delText></w:r></w:del>)";
            break;
        case 3:
            runs += R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> HYPERLINK "https://example.org/kurs?id=1&amp;x=2" </w:instrText></w:r>)"
                    R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>Verweis</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>)";
            break;
        case 5:
            runs += R"(<w:r><w:t>Zeile</w:t><w:br/><w:t>zwei</w:t></w:r>)";
            break;
        case 6:
            runs += R"(<w:r><w:t>vor</w:t><w:cr/><w:t>nach</w:t></w:r>)";
            break;
        case 7:
            runs += R"(<w:r><w:br></w:br><w:t xml:space="preserve"> Umbruch</w:t></w:r>)";
            break;
        default:
            runs += "<w:r><w:t xml:space=\"preserve\">" + Sentence(draw, false) + "</w:t></w:r>";
        }
    }
    return runs;
}

std::string GeneratedParagraph(TDraw& draw, bool inCell) {
    std::string p = "<w:p>";
    if (draw(3) == 0) p += R"(<w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/><w:tab w:val="right" w:pos="9000"/></w:tabs></w:pPr>)";
    return p + GeneratedRuns(draw, inCell) + "</w:p>";
}

std::string GeneratedDocument(TDraw& draw) {
    std::string body;
    for (std::size_t block = 2 + draw(8); block > 0; --block) {
        if (draw(4) != 0) {
            body += GeneratedParagraph(draw, false);
            continue;
        }
        body += "<w:tbl><w:tblPr/><w:tblGrid>";
        const std::size_t columns = 1 + draw(3);
        for (std::size_t c = 0; c < columns; ++c) body += R"(<w:gridCol w:w="2000"/>)";
        body += "</w:tblGrid>";
        for (std::size_t row = 1 + draw(3); row > 0; --row) {
            body += "<w:tr>";
            for (std::size_t c = 0; c < columns; ++c) {
                body += "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>";
                for (std::size_t k = 1 + draw(2); k > 0; --k) body += GeneratedParagraph(draw, true);
                body += "</w:tc>";
            }
            body += "</w:tr>";
        }
        body += "</w:tbl>";
    }
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document)" + kWordNamespaces + "><w:body>" +
           body + "<w:sectPr/></w:body></w:document>";
}

}  // namespace

// Generated documents with deleted text, field codes, tab stops, breaks and
// tabs of both forms, read by python-docx: the same lines in the same order.
TEST_F(IndependentReaderTest, DocumentLinesMatchPythonDocx) {
    TDraw draw{4711};
    std::vector<std::string> files;
    for (int i = 0; i < 60; ++i) {
        files.push_back(Package("dokument" + std::to_string(i) + ".docx", {
            {"[Content_Types].xml",
             R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
             R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
             R"(<Default Extension="xml" ContentType="application/xml"/>)"
             R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
            {"_rels/.rels",
             R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
             R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
            {"word/document.xml", GeneratedDocument(draw)},
        }));
    }
    const Json theirs = ReadersVerdict("docx_text.py", files);
    ASSERT_EQ(theirs.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::vector<std::string> ours;
        for (std::string& line : Lines(DocxToText(files[i])))
            if (!TrimmedView(line).empty()) ours.push_back(std::move(line));
        std::vector<std::string> expected;
        for (const auto& line : theirs[i]) expected.push_back(line.get<std::string>());
        ASSERT_EQ(ours, expected) << files[i];
    }
}

namespace {

// The readers get a part in pieces of 64 KiB: the cuts below rely on it.
constexpr std::size_t kPieceBytes = 64 * 1024;

std::size_t FirstPieceBytes(const std::string& file, const std::string& entry) {
    TZipReader archive(file);
    std::size_t first = 0;
    archive.ReadChunks(entry, [&](std::string_view piece) {
        if (first == 0) first = piece.size();
    });
    return first;
}

}  // namespace

// UTF-8 sequences, whole and broken, that the end of the first read piece cuts
// at every byte, and the same at the entry's end: the text in pieces, each of
// them valid UTF-8, is the text Python's zipfile reads.
TEST_F(IndependentReaderTest, SequencesCutBetweenReadPiecesMatchPythonsZipfile) {
    const std::string sequences[] = {"\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82",
                                     "\xED\xA0\x80", "\xC0\xAF", "\x80", "\xF0\x80\x80\x80"};
    std::map<std::string, std::string> entries;
    for (std::size_t k = 0; k < std::size(sequences); ++k)
        for (std::size_t before = 0; before <= sequences[k].size(); ++before) {
            const std::string padding(kPieceBytes - before, 'a');
            const std::string name = "text" + std::to_string(k) + "-" + std::to_string(before);
            // Sequences follow, so the first bytes after the cut end inside one too.
            entries[name + ".txt"] = padding + sequences[k] + "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80z";
            entries[name + "-ende.txt"] = padding + sequences[k];
        }
    const std::string file = Package("texte.zip", entries);
    ASSERT_EQ(FirstPieceBytes(file, "text0-0.txt"), kPieceBytes);
    const Json theirs = ReadersVerdict("zip_entry_text.py", {file});
    ASSERT_EQ(theirs.size(), 1u);
    TZipReader archive(file);
    for (const auto& [name, bytes] : entries) {
        std::string ours;
        bool valid = true;
        ASSERT_TRUE(ZipEntryTextChunks(archive, name, [&](std::string_view piece) {
            valid = valid && IsValidUtf8(piece);
            ours += piece;
        }));
        const std::string expected = theirs[0]["entries"][name].get<std::string>();
        EXPECT_TRUE(valid) << name;
        EXPECT_EQ(ours.size(), expected.size()) << name;
        // Only the end differs where they differ: the padding is ASCII.
        EXPECT_EQ(ours.substr(kPieceBytes - 8), expected.substr(kPieceBytes - 8)) << name;
    }
}

// A shared string whose tags, references, phonetic readings and UTF-8
// sequences the end of the first read piece cuts at every byte: the cells read
// the strings that Python's xml.etree reads from the same part.
TEST_F(IndependentReaderTest, SharedStringsCutBetweenReadPiecesMatchPythonsXmlReader) {
    const std::string head = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    const std::string element =
        R"(<si><r><t>Gr&#246;&#223;e </t></r><rPh sb="0" eb="1"><t>グ</t></rPh><r><t xml:space="preserve">&amp; Müller</t></r>)"
        R"(<rPh sb="1" eb="2"/></si>)";
    std::vector<std::string> files;
    for (std::size_t before = 0; before <= element.size(); ++before) {
        const std::string shared =
            head + std::string(kPieceBytes - before - head.size(), ' ') + element + "<si><t>danach</t></si></sst>";
        files.push_back(Package("geteilt" + std::to_string(before) + ".xlsx", {
            {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="T" r:id="rId1"/></sheets></workbook>)"},
            {"xl/_rels/workbook.xml.rels",
             R"(<Relationships><Relationship Id="rId1" Type="ws" Target="worksheets/sheet1.xml"/></Relationships>)"},
            {"xl/sharedStrings.xml", shared},
            {"xl/worksheets/sheet1.xml", R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c>)"
                                         R"(<c r="B1" t="s"><v>1</v></c></row></sheetData></worksheet>)"},
        }));
    }
    ASSERT_EQ(FirstPieceBytes(files[0], "xl/sharedStrings.xml"), kPieceBytes);
    const Json theirs = ReadersVerdict("zip_entry_text.py", files);
    ASSERT_EQ(theirs.size(), files.size());
    EXPECT_EQ(theirs[0]["shared"][0].get<std::string>(), "Gr\xC3\xB6\xC3\x9F" "e & M\xC3\xBCller");
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Json& strings = theirs[i]["shared"];
        ASSERT_EQ(strings.size(), 2u);
        bool truncated = false;
        EXPECT_EQ(XlsxToText(files[i], 10, truncated),
                  "=== Tabellenblatt \"T\" (1 Zeilen, Spalten durch Tabulator getrennt) ===\r\n" +
                      strings[0].get<std::string>() + "\t" + strings[1].get<std::string>() + "\r\n\r\n")
            << "cut after " << i << " bytes of the string";
    }
}
