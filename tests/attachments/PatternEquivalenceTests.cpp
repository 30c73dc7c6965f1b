// The workbook reader finds by hand what the extraction's patterns describe;
// here the patterns themselves (PCRE, dot-all) read the same damaged and
// spliced parts, and both must agree.
#include <gtest/gtest.h>

#include "AttachmentTestKit.h"
#include "HostileWorkbooks.h"

#include <unordered_map>

#include "common/Regex.h"
#include "common/Text.h"
#include "documents/CellTextFolder.h"
#include "documents/TextExtraction.h"
#include "documents/XlsxDateFlags.h"
#include "documents/XlsxSheetList.h"
#include "documents/XmlTextDecoder.h"

using namespace quarvel;

namespace {

using PatternEquivalenceTest = testkit::TFileFolderTest;

// Texts spliced from pieces of markup, the same ones on every run.
class TSplicer {
public:
    // Keeps the pieces; each Next call joins randomly chosen pieces into one text. The list must
    // not be empty, because Next takes a draw modulo its size.
    explicit TSplicer(std::vector<std::string> pieces) : FPieces(std::move(pieces)) {}
    std::string Next(std::size_t maxPieces) {
        std::string s;
        // The count is drawn from 0 to maxPieces inclusive, so an empty text can come out. Each
        // piece is then chosen by a further draw.
        for (std::size_t n = Draw() % (maxPieces + 1); n > 0; --n) s += FPieces[Draw() % FPieces.size()];
        return s;
    }
    std::size_t Draw() {
        // A 64-bit linear congruential step, where unsigned wraparound is defined behaviour. Only
        // the top 31 bits are returned, because the low bits of a power-of-two-modulus generator
        // repeat with short periods.
        FState = FState * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>(FState >> 33);
    }

private:
    std::vector<std::string> FPieces;
    // The fixed seed makes every run splice the same texts, so a failing input comes back the same
    // way.
    std::uint64_t FState = 20240115;
};

// Drops bracketed sections and quoted literals, lowercases the rest, and calls the code a date if
// it has a y or d but no '#' and no "0.". For example, "[Red]dd" becomes "dd" and is a date, "0.0"
// is not, and "\"day\"" becomes empty and is not.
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
    // Maps each custom format id to its unescaped code. A later numFmt with the same id overwrites
    // the earlier one, and ids that fail to parse are all filed under -1.
    numFmt.ForEach(xml, [&](const TRegexMatch& m) {
        std::int64_t id = -1;
        if (!TryParseInt64(m.Group(1), id)) id = -1;
        custom[id] = XmlUnescape(m.Group(2));
        return true;
    });
    std::vector<bool> flags;
    std::string list;
    // Only the first cellXfs block is read. Without one there are no flags at all, not a list of
    // false values.
    if (!cellXfs.Search(xml, list, 1)) return flags;
    xf.ForEach(list, [&](const TRegexMatch& m) {
        std::string idText;
        std::int64_t id = 0;
        // An xf without numFmtId keeps id 0. One whose id does not parse gets -1, which can still
        // match a custom entry filed under -1.
        if (fmtId.Search(m.Group(0), idText, 1) && !TryParseInt64(idText, id)) id = -1;
        // Ids in these built-in ranges count as dates whatever custom codes say. Custom codes are
        // consulted only for other ids.
        bool date = (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
        if (const auto it = custom.find(id); !date && it != custom.end()) date = ReferenceIsDate(it->second);
        flags.push_back(date);
        return true;
    });
    return flags;
}

// For each si element, joins the unescaped text of all its t runs, including runs inside r, then
// folds the result with TCellTextFolder::AppendWhole. The lazy match means each si ends at the
// first closing tag after it.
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

// For each sheet tag with a non-empty r:id, takes the first Relationship tag whose Id equals it
// exactly. The \b stops "xId" from counting. That tag's Target, normalised, is paired with the
// sheet's unescaped name; a missing name gives an empty one.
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
            // Escapes regex metacharacters so an id such as r(1) is matched literally, not as a
            // group.
            if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) escaped += '\\';
            escaped += c;
        }
        const TRegex idAttr("\\bId=\"" + escaped + "\"", roDotAll);
        std::string path;
        relTag.ForEach(rels, [&](const TRegexMatch& rel) {
            std::string found;
            // found is not used; the search only tests for a match. Returning false stops at the
            // first matching relationship even when it has no Target, and then the sheet is
            // skipped.
            if (!idAttr.Search(rel.Group(0), found, 0)) return true;
            target.Search(rel.Group(0), path, 1);
            return false;
        });
        if (path.empty()) return true;
        // For example, "/xl/b.xml" becomes "xl/b.xml", "a.xml" becomes "xl/a.xml" and "xl/c.xml"
        // stays as it is. An empty Target never matches the pattern, so such sheets are dropped.
        if (path.starts_with('/')) path.erase(0, 1);
        else if (!path.starts_with("xl/")) path.insert(0, "xl/");
        std::string raw;
        name.Search(m.Group(0), raw, 1);
        sheets.emplace_back(XmlUnescape(raw), path);
        return true;
    });
    return sheets;
}

// The page's steps as patterns, one after another; only the references are
// decoded by the one decoder there is.
std::string ReferenceHtmlText(const std::string& html) {
    // "<!" followed by "--" is removed up to the first "-->". With no closer, it is removed to the
    // end of the text.
    static const TRegex comments("<!(?=--)(?:.*?-->|.*)", roDotAll);
    // The backreference requires the closing tag to have the same name. So "</scripts>" does not
    // end a script, and "</STYLE>" ends a style because case is ignored.
    static const TRegex scripts("<(script|style)\\b.*?</\\1>", roDotAll | roIgnoreCase);
    static const TRegex cellEnd("</t[dh]>", roIgnoreCase);
    static const TRegex lineEnd("<br\\s*/?>|</(tr|p|div|li|h[1-6]|table)>", roIgnoreCase);
    static const TRegex tags("<[^>]*>");
    static const TRegex nbsp("&nbsp;");
    static const TRegex blankRuns("(\\r\\n\\s*){3,}");
    // The order matters. Comments and script or style blocks go first, so tags inside them never
    // become tabs or line breaks. Then cell ends become tabs, line ends become CRLF, and the
    // remaining tags are stripped before decoding.
    std::string text = scripts.Replace(comments.Replace(html, ""), "");
    text = tags.Replace(lineEnd.Replace(cellEnd.Replace(text, "\t"), "\r\n"), "");
    std::string decoded;
    AppendXmlUnescaped(decoded, text, TCharRefRules::Html);
    // Runs of three or more CRLFs, each followed by optional whitespace, collapse to two. For
    // example, "a\r\n\r\n \r\nb" becomes "a\r\n\r\nb".
    return blankRuns.Replace(nbsp.Replace(decoded, " "), "\r\n\r\n");
}

}  // namespace

TEST(PatternEquivalence, HtmlAsItsPatternsReadIt) {
    // Near misses such as "</tdx>", "h7", "<styles>", "<!-->" and "&amp;nbsp;" sit beside the real
    // markup, so both readers must also agree on what does not count.
    TSplicer splice({"<br", "<BR", "<bR ", "/", ">", " ", "\t", "\v", "\f", "\r", "\n", "\r\n", "\r\n \r\n", "</td>",
                     "</TH>", "</tdx>", "</t", "<", "</", "td", "tr", "p", "div", "li", "table", "h3", "h7", "H1",
                     "<p>", "</p>", "</Table>", "<script>", "<SCRIPT type=\"x\">", "</script>", "</scripts>", "<style",
                     "</STYLE>", "<styles>", "<!--", "<!-->", "-->", "--", "&nbsp;", "&amp;", "&amp;nbsp;", "&#252;",
                     "&#150;", "&#0;", "&", ";", "x", "ü"});
    // Every third input joins at most 12 pieces and the rest at most 40. The first mismatch stops
    // the test and prints the input.
    for (int i = 0; i < 6000; ++i) {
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
        // Every fourth input is fully spliced; the others put the fixed cell-format list first.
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
        // The callback gets the sheet name, an index that is ignored here, and the part path.
        // Returning true asks for the next sheet.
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
        // The workbook has one sheet whose cells A1 to A24 hold the shared-string indexes 1 to 24.
        const std::string path = Package("s.xlsx", {
            {"xl/workbook.xml", testkit::HostileWorkbookXml(R"(<sheet name="S" r:id="rId1"/>)")},
            {"xl/_rels/workbook.xml.rels", testkit::kHostileRels},
            {"xl/sharedStrings.xml", sst},
            {"xl/worksheets/sheet1.xml", testkit::HostileSheetXml(cells)},
        });
        const std::vector<std::string> strings = ReferenceSharedStrings(sst);
        std::string expected = "=== Tabellenblatt \"S\" (" + std::to_string(kCells) +
                               " Zeilen, Spalten durch Tabulator getrennt) ===\r\n";
        // Cell k shows strings[k] when the reference found that many strings, otherwise its raw
        // number. With three strings, for example, cells 1 and 2 show text and cells 3 to 24 show
        // numbers.
        for (int k = 1; k <= kCells; ++k)
            expected += (static_cast<std::size_t>(k) < strings.size() ? strings[k] : std::to_string(k)) + "\r\n";
        expected += "\r\n";
        bool truncated = false;
        ASSERT_EQ(XlsxToText(path, 5000, truncated), expected) << sst.substr(pad.size());
    }
}
