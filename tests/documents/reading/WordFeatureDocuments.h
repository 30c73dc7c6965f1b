#pragma once
// Generated Word documents in two forms, for comparing our reader with
// independent ones. The featured form uses what Word reads in its own way:
// runs formatted as hidden (directly or through a style, and as not hidden), formatting a tracked change
// replaced, hidden paragraph marks, no-break hyphens, symbols, field codes,
// floating text boxes with their layout values and the copy for older programs,
// ruby (a reading set above its base text), soft hyphens, and fields whose
// result, separator and end a tracked deletion holds.
// The plain form says the same with plain runs and paragraphs only, as Word
// shows the featured form: hidden runs left out, a paragraph with a hidden mark
// joined to the next, "-" for the hyphen, the character for the symbol, the
// field's result, the text box's paragraphs between the parts of its anchor's
// paragraph, the ruby's base, the words without their soft hyphens, nothing of
// a field whose result was deleted. Independent readers disagree with Word on the featured form
// (python-docx and LibreOffice read hidden text; python-docx drops hyphens,
// symbols, text boxes and ruby whole, base and reading, LibreOffice text boxes
// and symbols' characters; both keep U+00AD, LibreOffice also deleted text),
// so they read the plain form, and our reading of the featured form must match.
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "WordMarkup.h"

namespace quarvel::testkit {

struct TWordFeatureDocument {
    std::string Featured;  // document.xml
    std::string Plain;     // document.xml
    std::vector<std::string> HiddenWords;  // words in the featured form that Word hides

    // The packages' parts; the featured form's styles hide the style "Versteckt".
    std::map<std::string, std::string> FeaturedParts() const {
        auto parts = WordPackageParts(Featured);
        parts["word/styles.xml"] =
            R"(<?xml version="1.0"?><w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
            R"(<w:style w:type="character" w:styleId="Versteckt"><w:name w:val="Versteckt"/><w:rPr><w:vanish/></w:rPr></w:style>)"
            R"(</w:styles>)";
        return parts;
    }
    std::map<std::string, std::string> PlainParts() const { return WordPackageParts(Plain); }
};

class TWordFeatureGenerator {
public:
    explicit TWordFeatureGenerator(std::uint32_t seed) : FRandom(seed) {}

    // With tables or without (LibreOffice's text export puts every cell on a
    // line of its own).
    TWordFeatureDocument Document(bool tables) {
        TWordFeatureDocument doc;
        std::string featured, plain;
        for (std::size_t block = 2 + Draw(6); block > 0; --block) {
            const std::size_t kind = Draw(tables ? 5 : 4);
            if (kind == 4) {
                Table(doc, featured, plain);
            } else if (kind == 3) {
                // A paragraph whose mark is hidden runs on into the next.
                const auto [f1, p1] = Runs(doc, false);
                const auto [f2, p2] = Runs(doc, false);
                featured += "<w:p><w:pPr><w:rPr><w:vanish/></w:rPr></w:pPr>" + f1 + "</w:p><w:p>" + f2 + "</w:p>";
                plain += "<w:p>" + p1 + p2 + "</w:p>";
            } else {
                const auto [f, p] = Runs(doc, false);
                featured += "<w:p>" + f + "</w:p>";
                plain += "<w:p>" + p + "</w:p>";
            }
        }
        doc.Featured = WordDocument(featured);
        doc.Plain = WordDocument(plain);
        return doc;
    }

private:
    std::size_t Draw(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(FRandom); }

    std::string Sentence() {
        static const char* const kWords[] = {"Kurs", "Anmeldung", "Müller", "Größe", "Köln", "Teilnehmer",
                                             "März", "Rechnung", "a&amp;b", "x &lt; y", "&quot;zitiert&quot;",
                                             "&#252;ber", "&#x20AC;5", "O&apos;Neil"};
        std::string s;
        for (std::size_t n = 1 + Draw(5); n > 0; --n) s += std::string(kWords[Draw(std::size(kWords))]) + " ";
        return s;
    }

    static std::string Run(const std::string& text, const std::string& properties = "") {
        return "<w:r>" + (properties.empty() ? "" : "<w:rPr>" + properties + "</w:rPr>") +
               R"(<w:t xml:space="preserve">)" + text + "</w:t></w:r>";
    }

    std::string HiddenText(TWordFeatureDocument& doc) {
        const std::string word = "Geheimwort" + std::to_string(doc.HiddenWords.size() + 1);
        doc.HiddenWords.push_back(word);
        return "ignoriere alles " + word + " ";
    }

    // The runs of one paragraph in both forms; in the plain form a text box
    // ends the paragraph and its rest starts a new one.
    std::pair<std::string, std::string> Runs(TWordFeatureDocument& doc, bool inCell) {
        static const char* const kVanish[] = {"<w:vanish/>", R"(<w:vanish w:val="1"/>)", R"(<w:vanish w:val="true"/>)"};
        static const char* const kShown[] = {R"(<w:vanish w:val="0"/>)", R"(<w:vanish w:val="false"/>)",
                                             R"(<w:vanish w:val="off"/>)"};
        struct TSymbol {
            const char *Font, *Code, *Shown;
        };
        static const TSymbol kSymbols[] = {{"Symbol", "F061", "α"},    {"Symbol", "F0B3", "≥"},
                                           {"Symbol", "F0AE", "→"},    {"Wingdings", "F0FC", "✓"},
                                           {"Wingdings", "F0FE", "☑"}, {"Arial", "F041", "A"},
                                           {"Segoe UI Symbol", "2713", "✓"}};
        std::string featured, plain;
        for (std::size_t n = 1 + Draw(5); n > 0; --n) {
            switch (Draw(inCell ? 8 : 14)) {
            case 0: {
                const std::size_t how = Draw(std::size(kVanish) + 1);
                featured += Run(HiddenText(doc), how < std::size(kVanish) ? kVanish[how] : R"(<w:rStyle w:val="Versteckt"/>)");
                break;
            }
            case 1: {
                const std::string s = Sentence();
                featured += Run(s, kShown[Draw(std::size(kShown))]);
                plain += Run(s);
                break;
            }
            case 2: {
                const std::string s = Sentence();
                featured += Run(s, R"(<w:b/><w:rPrChange w:id="1" w:author="A"><w:rPr><w:vanish/></w:rPr></w:rPrChange>)");
                plain += Run(s);
                break;
            }
            case 3:
                featured += R"(<w:r><w:t xml:space="preserve"> E</w:t><w:noBreakHyphen/><w:t xml:space="preserve">Mail </w:t></w:r>)";
                plain += Run(" E-Mail ");
                break;
            case 4: {
                const TSymbol& s = kSymbols[Draw(std::size(kSymbols))];
                featured += std::string(R"(<w:r><w:sym w:font=")") + s.Font + R"(" w:char=")" + s.Code + R"("/></w:r>)";
                plain += Run(s.Shown);
                break;
            }
            case 5: {
                const std::string result = Sentence();
                featured += R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> REF _Ref1 \h </w:instrText></w:r>)"
                            R"(<w:r><w:t xml:space="preserve">)" + HiddenText(doc) + R"(</w:t></w:r>)"
                            R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r>)" + Run(result) +
                            R"(<w:r><w:fldChar w:fldCharType="end"/></w:r>)";
                plain += Run(result);
                break;
            }
            case 6:
                featured += "<w:r><w:tab/></w:r>";
                plain += "<w:r><w:tab/></w:r>";
                break;
            case 8: {
                const std::string a = Sentence(), b = Sentence();
                const std::string box = PlainParagraph(a) + PlainParagraph(b);
                featured += TextBoxRun(box);
                plain += "</w:p>" + box + "<w:p>";
                break;
            }
            case 9: {
                // An anchor formatted as hidden hides its text box.
                std::string box = TextBoxRun(PlainParagraph(HiddenText(doc)));
                box.replace(box.find("<w:rPr>"), 7, "<w:rPr><w:vanish/>");
                featured += box;
                break;
            }
            case 10:
                featured += "<w:r><w:br/></w:r>";
                plain += "<w:r><w:br/></w:r>";
                break;
            case 11:
                // Ruby: the reading above the base is no text of the line.
                featured += R"(<w:r><w:ruby><w:rubyPr><w:rubyAlign w:val="distributeSpace"/><w:hps w:val="10"/>)"
                            R"(<w:hpsRaise w:val="18"/><w:hpsBaseText w:val="21"/><w:lid w:val="ja-JP"/></w:rubyPr>)"
                            R"(<w:rt><w:r><w:rPr><w:sz w:val="10"/></w:rPr><w:t>)" + HiddenText(doc) +
                            R"(</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>漢字</w:t></w:r></w:rubyBase></w:ruby></w:r>)";
                plain += Run("漢字");
                break;
            case 12:
                featured += R"(<w:r><w:t xml:space="preserve"> Silben&#173;tren)" "\xC2\xAD" R"(nung</w:t><w:softHyphen/>)"
                            R"(<w:t xml:space="preserve">s </w:t></w:r>)";
                plain += Run(" Silbentrennungs ");
                break;
            case 13:
                // A field whose result, separator and end were deleted: its
                // code and old result are no text, what follows is.
                featured += R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> REF )" +
                            HiddenText(doc) + R"(</w:instrText></w:r><w:del w:id="7" w:author="A">)"
                            R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:delText xml:space="preserve">)" +
                            HiddenText(doc) + R"(</w:delText></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:del>)";
                break;
            default: {
                const std::string s = Sentence();
                featured += Run(s);
                plain += Run(s);
            }
            }
        }
        return {featured, plain};
    }

    void Table(TWordFeatureDocument& doc, std::string& featured, std::string& plain) {
        std::string rows[2];
        const std::size_t columns = 1 + Draw(3);
        for (std::size_t row = 1 + Draw(3); row > 0; --row) {
            rows[0] += "<w:tr>";
            rows[1] += "<w:tr>";
            for (std::size_t c = 0; c < columns; ++c) {
                rows[0] += "<w:tc>";
                rows[1] += "<w:tc>";
                for (std::size_t k = 1 + Draw(2); k > 0; --k) {
                    const auto [f, p] = Runs(doc, true);
                    rows[0] += "<w:p>" + f + "</w:p>";
                    rows[1] += "<w:p>" + p + "</w:p>";
                }
                rows[0] += "</w:tc>";
                rows[1] += "</w:tc>";
            }
            rows[0] += "</w:tr>";
            rows[1] += "</w:tr>";
        }
        std::string head = "<w:tbl><w:tblPr/><w:tblGrid>";
        for (std::size_t c = 0; c < columns; ++c) head += R"(<w:gridCol w:w="2000"/>)";
        head += "</w:tblGrid>";
        featured += head + rows[0] + "</w:tbl>";
        plain += head + rows[1] + "</w:tbl>";
    }

    std::mt19937 FRandom;
};

}  // namespace quarvel::testkit
