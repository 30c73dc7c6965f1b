// The workbook reader finds by hand what the extraction's patterns describe;
// here the patterns themselves (PCRE, dot-all) read the same damaged and
// spliced parts, and both must agree.
#include <gtest/gtest.h>

#include "AttachmentTestKit.h"
#include "HostileWorkbooks.h"

#include <algorithm>
#include <unordered_map>

#include "common/Regex.h"
#include "common/Text.h"
#include "documents/XmlTextDecoder.h"
#include "documents/reading/CellTextFolder.h"
#include "documents/reading/TextExtraction.h"
#include "documents/reading/XlsxDateFlags.h"
#include "documents/reading/XlsxSheetList.h"

using namespace quarvel;

namespace {

using PatternEquivalenceTest = testkit::TFileFolderTest;

// Texts spliced from pieces of markup, the same ones on every run.
class TSplicer {
public:
    explicit TSplicer(std::vector<std::string> pieces) : FPieces(std::move(pieces)) {}
    std::string Next(std::size_t maxPieces) {
        std::string s;
        for (std::size_t n = Draw() % (maxPieces + 1); n > 0; --n) s += FPieces[Draw() % FPieces.size()];
        return s;
    }
    std::size_t Draw() {
        FState = FState * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>(FState >> 33);
    }

private:
    std::vector<std::string> FPieces;
    std::uint64_t FState = 20240115;
};

bool ReferenceIsDate(const std::string& code) {
    static const TRegex literals("\\[[^\\]]*\\]|\"[^\"]*\"", roDotAll);
    const std::string rest = AsciiLower(literals.Replace(code, ""));
    return (Contains(rest, "y") || Contains(rest, "d")) && !Contains(rest, "#") && !Contains(rest, "0.");
}

std::vector<bool> ReferenceDateFlags(const std::string& xml) {
    static const TRegex numFmt("<numFmt\\b[^>]*numFmtId=\"(\\d+)\"[^>]*formatCode=\"([^\"]*)\"", roDotAll);
    static const TRegex cellXfs("<cellXfs\\b[^>]*>(.*?)</cellXfs>", roDotAll);
    static const TRegex xf("<xf\\b[^>]*>", roDotAll);
    static const TRegex fmtId("numFmtId=\"(\\d+)\"", roDotAll);
    std::unordered_map<std::int64_t, std::string> custom;
    numFmt.ForEach(xml, [&](const TRegexMatch& m) {
        std::int64_t id = -1;
        if (!TryParseInt64(m.Group(1), id)) id = -1;
        custom[id] = XmlUnescape(m.Group(2));
        return true;
    });
    std::vector<bool> flags;
    std::string list;
    if (!cellXfs.Search(xml, list, 1)) return flags;
    xf.ForEach(list, [&](const TRegexMatch& m) {
        std::string idText;
        std::int64_t id = 0;
        if (fmtId.Search(m.Group(0), idText, 1) && !TryParseInt64(idText, id)) id = -1;
        bool date = (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
        if (const auto it = custom.find(id); !date && it != custom.end()) date = ReferenceIsDate(it->second);
        flags.push_back(date);
        return true;
    });
    return flags;
}

std::vector<std::string> ReferenceSharedStrings(const std::string& xml) {
    static const TRegex si("<si\\b[^>]*>(.*?)</si>", roDotAll);
    static const TRegex t("<t\\b[^>]*>(.*?)</t>", roDotAll);
    std::vector<std::string> strings;
    si.ForEach(xml, [&](const TRegexMatch& m) {
        std::string text;
        t.ForEach(m.Group(1), [&](const TRegexMatch& run) {
            text += XmlUnescape(run.Group(1));
            return true;
        });
        std::string folded;
        TCellTextFolder::AppendWhole(folded, text);
        strings.push_back(folded);
        return true;
    });
    return strings;
}

std::vector<std::pair<std::string, std::string>> ReferenceSheets(const std::string& workbook, const std::string& rels) {
    static const TRegex sheetTag("<sheet\\b[^>]*>", roDotAll);
    static const TRegex relTag("<Relationship\\b[^>]*>", roDotAll);
    static const TRegex rId("r:id=\"([^\"]+)\"", roDotAll);
    static const TRegex target("Target=\"([^\"]+)\"", roDotAll);
    static const TRegex name("\\bname=\"([^\"]*)\"", roDotAll);
    std::vector<std::pair<std::string, std::string>> sheets;
    sheetTag.ForEach(workbook, [&](const TRegexMatch& m) {
        std::string id;
        if (!rId.Search(m.Group(0), id, 1) || id.empty()) return true;
        // "\bId=\"" followed by the id, escaped, and a quote.
        std::string escaped;
        for (const char c : id) {
            if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) escaped += '\\';
            escaped += c;
        }
        const TRegex idAttr("\\bId=\"" + escaped + "\"", roDotAll);
        std::string path;
        relTag.ForEach(rels, [&](const TRegexMatch& rel) {
            std::string found;
            if (!idAttr.Search(rel.Group(0), found, 0)) return true;
            target.Search(rel.Group(0), path, 1);
            return false;
        });
        if (path.empty()) return true;
        if (path.starts_with('/')) path.erase(0, 1);
        else if (!path.starts_with("xl/")) path.insert(0, "xl/");
        std::string raw;
        name.Search(m.Group(0), raw, 1);
        sheets.emplace_back(XmlUnescape(raw), path);
        return true;
    });
    return sheets;
}

// Windows-1252 for the references 128..159, as browsers read them.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The references as a pattern of their own, in one pass: the five named
// entities and numeric references of at most 32 bytes; U+000D is dropped, no
// character (0, a surrogate, beyond U+10FFFF) reads U+FFFD, 128..159 read as
// Windows-1252.
std::string ReferenceDecode(std::string_view text) {
    static const TRegex reference("&(?:(lt|gt|quot|apos|amp)|#([0-9]{1,29})|#[xX]([0-9A-Fa-f]{1,28}));");
    static const std::unordered_map<std::string_view, std::string_view> named = {
        {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"amp", "&"}};
    std::string out;
    std::size_t last = 0;
    reference.ForEach(text, [&](const TRegexMatch& m) {
        out.append(text.substr(last, m.Begin() - last));
        last = m.End();
        if (!m.Group(1).empty()) {
            out += named.at(m.Group(1));
            return true;
        }
        const bool hex = m.Group(2).empty();
        std::uint64_t value = 0;
        for (const char c : hex ? m.Group(3) : m.Group(2)) {
            const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            value = std::min<std::uint64_t>(value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d), 0x7FFFFFFF);
        }
        if (value == 0x0D) return true;
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
        if (value >= 0x80 && value < 0xA0) value = kWindows1252High[value - 0x80];
        AppendCodePoint(out, static_cast<char32_t>(value));
        return true;
    });
    out.append(text.substr(last));
    return out;
}

// The page's steps as patterns, on pages without scripts, styles, quoted
// values or a "<" before anything but a letter or "/": there the browser's
// reading of a page and the patterns agree but for three points, which the
// patterns below take over. A comment runs to "-->" ("<!-->" and "<!--->"
// close at once) or to the end; a tag
// that the page's end leaves open takes the rest; and an end tag counts by its
// name ("</p >" ends a paragraph, "<br x>" breaks a line), and a paragraph
// that starts right after a word starts a line. One scan from left
// to right tries, at each place, a comment, a tag, "</" before any other
// character up to its ">" (or the end), in this order; a tag then becomes a
// tab, a line break or nothing by its name.
std::string ReferenceHtmlText(const std::string& html) {
    static const TRegex markup("<!--(?:-?>|.*?-->|.*)"
                               "|</?[A-Za-z][^>]*(?:>|\\z)"
                               "|</(?:>|[^>]+(?:>|\\z))",
                               roDotAll | roIgnoreCase);
    static const TRegex cellEnd("^</t[dh](?:[ \\t\\n\\f\\r/][^>]*)?>$", roIgnoreCase);
    static const TRegex lineEnd("^(?:</?br|</(tr|p|div|li|h[1-6]|table))(?:[ \\t\\n\\f\\r/][^>]*)?>$", roIgnoreCase);
    static const TRegex blockStart("^<p[ \\t\\n\\f\\r/>]", roIgnoreCase);
    static const TRegex nbsp("&nbsp;");
    static const TRegex blankRuns("(\\r\\n\\s*){3,}");
    static const TRegex endsInBlank("[ \\t\\n\\v\\f\\r]$");
    std::string text;
    std::size_t last = 0;
    markup.ForEach(html, [&](const TRegexMatch& m) {
        text += nbsp.Replace(ReferenceDecode(html.substr(last, m.Begin() - last)), " ");
        last = m.End();
        const std::string_view found = m.Group(0);
        if (cellEnd.Matches(found)) text += "\t";
        else if (lineEnd.Matches(found)) text += "\r\n";
        else if (blockStart.Matches(found) && !text.empty() && !endsInBlank.Matches(text)) text += "\r\n";
        return true;
    });
    text += nbsp.Replace(ReferenceDecode(html.substr(last)), " ");
    return blankRuns.Replace(text, "\r\n\r\n");
}

}  // namespace

TEST(PatternEquivalence, HtmlAsItsPatternsReadIt) {
    TSplicer splice({"<br", "<BR", "<bR ", "/", ">", " ", "\t", "\v", "\f", "\r", "\n", "\r\n", "\r\n \r\n", "</td>",
                     "</TH>", "</tdx>", "</t", "</", "td", "tr", "p", "div", "li", "table", "h3", "h7", "H1",
                     "<p>", "</p>", "</Table>", "</script>", "</scripts>", "</STYLE>", "<styles>", "<!--", "<!-->",
                     "-->", "--", "&nbsp;", "&amp;", "&#252;", "&#150;", "&#0;", "&", ";", "x", "ü", "<A ", "<b",
                     "</script >", "</SCRIPT\t>", "&#x1F600;", "&#xD800;", "&#1114112;", "&lt;", "&#x;",
                     "&#99999999999999999999999999999;"});
    for (int i = 0; i < 12000; ++i) {
        const std::string html = splice.Next(i % 3 == 0 ? 12 : 40);
        ASSERT_EQ(HtmlToText(html), ReferenceHtmlText(html)) << html;
    }
}

TEST(PatternEquivalence, DateFlagsAsTheStylePatternsReadThem) {
    TSplicer splice({"<numFmt ", "<numFmt", "<numFmts>", "numFmtId=\"164\" ", "numFmtId=\"165\"", "numFmtId=\"x\" ",
                     "numFmtId=\"99999999999999999999\" ", "formatCode=\"yyyy\"", "formatCode=\"0.0\" ", "formatCode=\"",
                     "[Red]", "\"", "d", ">", "/>", " ", "<cellXfs>", "<cellXfs count=\"2\">", "</cellXfs>", "<xf ",
                     "<xf numFmtId=\"164\"/>", "<xf numFmtId=\"165\">", "<xfs>", "<xf>", "&quot;", "#", "["});
    // A fixed list of cell formats before spliced number formats (so that a
    // code may stay open to the end), and spliced parts of every kind.
    const std::string list = R"(<cellXfs><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="14"/><xf/></cellXfs>)";
    for (int i = 0; i < 4000; ++i) {
        const std::string xml = i % 4 == 0 ? splice.Next(40) : list + splice.Next(24);
        ASSERT_EQ(XlsxDateFlags(xml), ReferenceDateFlags(xml)) << xml;
    }
}

TEST(PatternEquivalence, SheetsAsTheWorkbookPatternsReadThem) {
    TSplicer workbooks({"<sheet ", "<sheet", "<sheets>", "name=\"A\" ", "name=\"B&amp;C\" ", "name=\"", "r:id=\"r1\" ",
                        "r:id=\"r2\"", "r:id=\"\" ", "r:id=\"r(1)\" ", "r:id=\"", ">", "/>", " ", "\""});
    TSplicer rels({"<Relationship ", "<Relationship", "<Relationships>", "Id=\"r1\" ", "Id=\"r2\" ", "Id=\"r(1)\" ",
                   "xId=\"r1\" ", "Id=\"", "Target=\"a.xml\" ", "Target=\"/xl/b.xml\"", "Target=\"xl/c.xml\" ",
                   "Target=\"\" ", "Target=\"", ">", "/>", " ", "\""});
    for (int i = 0; i < 3000; ++i) {
        const std::string workbook = workbooks.Next(30);
        const std::string relsXml = rels.Next(30);
        std::vector<std::pair<std::string, std::string>> sheets;
        TXlsxSheetList(workbook, relsXml).ForEach([&](const std::string& name, std::size_t, std::string_view part) {
            sheets.emplace_back(name, std::string(part));
            return true;
        });
        ASSERT_EQ(sheets, ReferenceSheets(workbook, relsXml)) << workbook << "\n" << relsXml;
    }
}

TEST_F(PatternEquivalenceTest, SharedStringsAsTheirPatternsReadThem) {
    TSplicer splice({"<si>", "<si ", "<si", "</si>", "<si/>", "<sis>", "<t>", "<t xml:space=\"preserve\">", "<t", "</t>",
                     "<t/>", "<tx>", "<r>", "</r>", ">", "<", "/", "&amp;", "&#252;", "&#", "&lt;", "\r", "\n", "\r\n",
                     "\t", "x", "é", " "});
    constexpr int kCells = 24;
    std::string cells;
    for (int i = 1; i <= kCells; ++i)
        cells += "<c r=\"A" + std::to_string(i) + "\" t=\"s\"><v>" + std::to_string(i) + "</v></c>";
    for (int i = 0; i < 500; ++i) {
        // Half of the parts begin with a long first string, so that their
        // markup meets the boundaries of the pieces the part is read in.
        const std::string pad = i % 2 == 0 ? "" : "<si><t>" + std::string(65400 + splice.Draw() % 200, 'p') + "</t></si>";
        const std::string sst = "<sst>" + pad + splice.Next(60) + "</sst>";
        const std::string path = Package("s.xlsx", {
            {"xl/workbook.xml", testkit::HostileWorkbookXml(R"(<sheet name="S" r:id="rId1"/>)")},
            {"xl/_rels/workbook.xml.rels", testkit::kHostileRels},
            {"xl/sharedStrings.xml", sst},
            {"xl/worksheets/sheet1.xml", testkit::HostileSheetXml(cells)},
        });
        const std::vector<std::string> strings = ReferenceSharedStrings(sst);
        std::string expected = "=== Tabellenblatt \"S\" (" + std::to_string(kCells) +
                               " Zeilen, Spalten durch Tabulator getrennt) ===\r\n";
        for (int k = 1; k <= kCells; ++k)
            expected += (static_cast<std::size_t>(k) < strings.size() ? strings[k] : std::to_string(k)) + "\r\n";
        expected += "\r\n";
        bool truncated = false;
        ASSERT_EQ(XlsxToText(path, 5000, truncated), expected) << sst.substr(pad.size());
    }
}
