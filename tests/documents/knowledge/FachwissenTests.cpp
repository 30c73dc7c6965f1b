/*
 * Tests TFachwissen, which loads the .md files of a folder into chapters of sections, together
 * with the search pieces it uses. Suchbegriffe turns a query into terms, ZaehleVorkommen counts a
 * term in a text, Textausschnitt cuts a snippet, and TFachwissenIndex and TFachwissenSuche count
 * and rank hits. Fixed cases pin the loading rules, the scoring and the German answer texts. Two
 * randomised tests with fixed seeds then compare the index and the search with a plain scan
 * written here (ScannedHits, HitList). Each folder is written completely before it is opened.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/Text.h"
#include "common/TextFile.h"
#include "common/Utf8.h"
#include "documents/knowledge/FachwissenText.h"
#include "documents/knowledge/Fachwissen.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;

namespace {

// A temporary knowledge folder: Write replaces a file atomically, and Open builds a TFachwissen
// over the folder as it stands at that moment.
struct TWissenFolder {
    fakes::TTempFolder Tmp;
    void Write(const std::string& name, const std::string& content) { WriteFileAtomic(Tmp.Path() / name, content); }
    TFachwissen Open() { return TFachwissen(Tmp.Path()); }
};

// One "id|title|section count" string per chapter, in the order Kapitel() gives them.
std::vector<std::string> Ids(TFachwissen& w) {
    std::vector<std::string> ids;
    for (const auto& k : w.Kapitel()) ids.push_back(k.Id + "|" + k.Titel + "|" + std::to_string(k.Abschnitte.size()));
    return ids;
}

}  // namespace

TEST(Fachwissen, LoadingRules) {
    TWissenFolder f;
    // readme.MD and notiz.txt produce no chapter while Gross.MD does, so the extension matches
    // without regard to case yet the readme is left out.
    f.Write("readme.MD", "## A\nText");
    // The front matter gives only the id, so the title falls back to the file name:
    // zahlung|nur-id.
    f.Write("nur-id.md", "---\nid: zahlung\n---\n## Zahlungen\nText über Zahlungen.");
    // Headings with no text under them yield no chapter at all.
    f.Write("leer.md", "# Titel\n## Eins\n## Zwei\n");
    // Front matter that is never closed with --- yields no chapter.
    f.Write("offen.md", "---\ntitel: Nie geschlossen\n## A\nText");
    // Only the unindented kurz line counts, and ":leer" has no key. Text before the first "## "
    // becomes the section Einleitung, "##Kein Kopf" without a blank is not a heading, "# Weg" is
    // dropped, and "### Unterteil" stays in the text.
    f.Write("Gross.MD", "---\ntitel: Groß\nkurz: Kurzfassung\n kurz: eingerueckt\n:leer\n---\nVorwort\n##Kein Kopf\n# Weg\n## Teil\n### Unterteil\nMehr");
    f.Write("kaputt.md", "## Umlaute\nPr\xFC" "fung bestanden");
    f.Write("notiz.txt", "## A\nB");
    TFachwissen w = f.Open();
    // Gross has two sections, Einleitung and Teil.
    EXPECT_EQ(Ids(w), (std::vector<std::string>{"Gross|Groß|2", "kaputt|kaputt|1", "zahlung|nur-id|1"}));
    const auto& gross = w.Kapitel()[0];
    EXPECT_EQ(gross.Kurz, "Kurzfassung");
    EXPECT_EQ(gross.Abschnitte[0].Titel, "Einleitung");
    // Line breaks are stored as \r\n.
    EXPECT_EQ(gross.Abschnitte[0].Text, "Vorwort\r\n##Kein Kopf");
    EXPECT_EQ(gross.Abschnitte[1].Text, "### Unterteil\r\nMehr");
    // The search text is the lowercased section title, a blank and the lowercased text.
    EXPECT_EQ(gross.Abschnitte[1].Suchtext, "teil ### unterteil\r\nmehr");
    // The invalid byte is replaced by U+FFFD (EF BF BD), and the chapter still loads.
    EXPECT_EQ(w.Kapitel()[1].Abschnitte[0].Text, "Pr\xEF\xBF\xBD" "fung bestanden");
    // Each table of contents line is two blanks, "- id: title", then " - short text" when the
    // chapter has one.
    EXPECT_EQ(w.Inhaltsverzeichnis(), "  - Gross: Groß - Kurzfassung\r\n  - kaputt: kaputt\r\n  - zahlung: nur-id\r\n");
}

TEST(Fachwissen, EmptyFolderAnswers) {
    // A missing folder is not an error; it has no chapters, and every answer says so.
    TFachwissen missing("/nonexistent/Wissen");
    EXPECT_EQ(missing.Count(), 0);
    EXPECT_EQ(missing.Inhaltsverzeichnis(), "");
    EXPECT_EQ(missing.Liste(), "Es ist kein Fachwissen vorhanden (Ordner /nonexistent/Wissen fehlt oder ist leer).");
    EXPECT_EQ(missing.Suche("Rechnungslauf", 5), "Es ist kein Fachwissen vorhanden.");
}

TEST(Fachwissen, SearchTerms) {
    // Stop words ("wie", "wird", "der") and the question mark are gone, and the remaining words
    // are lowercased.
    EXPECT_EQ(Suchbegriffe("Wie wird der Rechnungslauf gestartet?"), (std::vector<std::string>{"rechnungslauf", "gestartet"}));
    // "fuer" is a stop word.
    EXPECT_EQ(Suchbegriffe("Prüfung für Größe ÄRGER ab"), (std::vector<std::string>{"pruefung", "groesse", "aerger"}));
    // Thirteen distinct words plus a repeated aaa: the repeat is not counted again and the list
    // stops at 12, so mmm is lost.
    const auto many = Suchbegriffe("aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm aaa");
    EXPECT_EQ(many.size(), 12u);
    EXPECT_EQ(many.back(), "lll");
    // Occurrences do not overlap, so "aa" fits twice in "aaaaa"; the third argument caps the
    // count, so 8 x's give 5.
    EXPECT_EQ(ZaehleVorkommen("aa", "aaaaa", 5), 2);
    EXPECT_EQ(ZaehleVorkommen("x", "xxxxxxxx", 5), 5);
}

TEST(Fachwissen, ScoringAndAnswers) {
    TWissenFolder f;
    f.Write("rl.md", "---\ntitel: Rechnungslauf\nschlagworte: Abrechnung\n---\n"
                     "## Rechnungslauf starten\nDer Rechnungslauf rechnungslauf Rechnungslauf Rechnungslauf Rechnungslauf "
                     "Rechnungslauf. Die Berechnung fehlt.\n"
                     "## Sonstiges\nNur fehlt hier.\n");
    // This chapter's title holds "rechnungslauf", but its only section holds neither term. The
    // chapter bonus needs a hit in the section, so this chapter never appears.
    f.Write("titel.md", "---\ntitel: Rechnungslauf Nebenkapitel\n---\n## Allgemein\nNichts davon.\n");
    TFachwissen w = f.Open();
    // A limit of 0 lists every hit, as both sections below show.
    const std::string answer = w.Suche("Rechnungslauf fehlt", 0);
    // (5 capped + 8 title + 2 chapter) + 1 for "fehlt", two terms: 32; "Sonstiges": 1 × 1.
    EXPECT_EQ(answer,
              "Treffer (mit \"read\" und kapitel/abschnitt den vollständigen Abschnitt lesen):\r\n"
              "1. kapitel \"rl\", abschnitt \"Rechnungslauf starten\"\r\n"
              "   Der Rechnungslauf rechnungslauf Rechnungslauf Rechnungslauf Rechnungslauf Rechnungslauf. Die Berechnung fehlt.\r\n"
              "2. kapitel \"rl\", abschnitt \"Sonstiges\"\r\n"
              "   Nur fehlt hier.\r\n");
    // A query of stop words only leaves no terms, and the answer asks for search terms.
    EXPECT_EQ(w.Suche("der die das", 5), "Bitte Suchbegriffe angeben (z.B. \"Rechnungslauf Berechnung fehlt\").");
    EXPECT_EQ(w.Suche("Zoom Meeting", 5),
              "Keine Treffer für \"Zoom Meeting\". Andere Stichworte versuchen oder mit \"list\" die Kapitel ansehen. "
              "Steht das Thema nicht im Fachwissen, dem Anwender das offen sagen.");
    // A limit of 1 keeps only the best hit.
    EXPECT_EQ(w.Suche("Rechnungslauf fehlt", 1).find("2. kapitel"), std::string::npos);
}

TEST(Fachwissen, PhraseBonusNeedsTheWholeQuestion) {
    TWissenFolder f;
    // Both sections hold the same words. Only Start holds the normalised question with its
    // question mark, so only Start earns the 200 phrase points.
    f.Write("a.md", "## Start\nWie wird der Rechnungslauf gestartet? So.\n## Anders\nWie wird der Rechnungslauf gestartet. So.\n");
    TFachwissen w = f.Open();
    const std::string answer = w.Suche("Wie wird der Rechnungslauf gestartet?", 5);
    // The first "1. " in the answer must be the Start line.
    EXPECT_EQ(answer.find("1. kapitel \"a\", abschnitt \"Start\""), answer.find("1. "));
}

TEST(Fachwissen, SnippetWindow) {
    const std::string as(30, 'a');
    std::string umlauts;
    for (int i = 0; i < 30; ++i) umlauts += "ä";
    struct Case { std::string text; std::vector<std::string> terms; std::string snippet; };
    // Further cases: short text stays whole, line breaks become blanks, and a long text without a
    // hit keeps its first 220 characters plus "...". In the 100-x case the hit starts at 101 and
    // 60 back is 41, so x's 41 to 99 (59 of them) and the blank remain.
    const std::vector<Case> cases = {
        {"kurz ohne Treffer", {"zzz"}, "kurz ohne Treffer"},
        // 60 back from the hit lands in the a's; the window starts after the blank
        // within 30. The folded umlauts before the hit do not shift it.
        {as + " " + umlauts + " c d Ziel ist wichtig", {"ziel"}, "..." + umlauts + " c d Ziel ist wichtig"},
        {as + " " + umlauts + " c d Größenprüfung ist wichtig", {"groessenpruefung"},
         "..." + umlauts + " c d Größenprüfung ist wichtig"},
        // No blank within 30: the window starts 60 before the hit.
        {std::string(100, 'x') + " Ziel", {"ziel"}, "..." + std::string(59, 'x') + " Ziel"},
        {"Zeile eins\r\nZeile zwei\nZeile drei", {"zwei"}, "Zeile eins Zeile zwei Zeile drei"},
        {std::string(300, 'a'), {"zzz"}, std::string(220, 'a') + "..."},
        // A two-unit character is never cut in half at the end of the window.
        {std::string(219, 'a') + "😀b", {"zzz"}, std::string(219, 'a') + "..."},
    };
    // The case index in the message names the failing case.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(Textausschnitt(cases[i].text, cases[i].terms), cases[i].snippet) << i;
}

TEST(Fachwissen, Reading) {
    TWissenFolder f;
    f.Write("kasse.md", "Vorab.\n## Eins\nErster.\n## Zweiter Teil\nZweiter.\n## Drei\nDritter.\n");
    f.Write("einzeln.md", "---\ntitel: Allein\n---\n## Nur\nText.\n");
    TFachwissen w = f.Open();
    EXPECT_EQ(w.Lies("KASSE", " "),
              "# kasse\r\n## Einleitung\r\nVorab.\r\n\r\n## Eins\r\nErster.\r\n\r\n"
              "Weitere Abschnitte (mit \"read\" und abschnitt lesen):\r\n- Zweiter Teil\r\n- Drei\r\n");
    EXPECT_EQ(w.Lies("allein", ""), "# Allein\r\n## Nur\r\nText.\r\n\r\n");
    EXPECT_EQ(w.Lies("kasse", "zweiter"), "# kasse - Zweiter Teil\r\nZweiter.\r\n");
    EXPECT_EQ(w.Lies("kasse", "rei"), "# kasse - Drei\r\nDritter.\r\n");
    EXPECT_EQ(w.Lies("kasse", "Fehlt"),
              "Abschnitt \"Fehlt\" gibt es im Kapitel \"kasse\" nicht. Vorhandene Abschnitte:\r\n"
              "- Einleitung\r\n- Eins\r\n- Zweiter Teil\r\n- Drei\r\n");
    EXPECT_EQ(w.Lies("nix", ""), "Kapitel \"nix\" gibt es nicht. Mit \"list\" die Kapitel ansehen.");
    EXPECT_EQ(w.Liste(), "# einzeln: Allein\r\n- Nur\r\n\r\n# kasse: kasse\r\n- Einleitung\r\n- Eins\r\n- Zweiter Teil\r\n- Drei\r\n\r\n");
}

// The index must count exactly what a scan of each search text counts.
TEST(Fachwissen, IndexCountsEqualAScan) {
    // Pieces that repeat and overlap, whose joins form the terms searched below, so that
    // occurrences can start inside one another.
    const std::vector<std::string> pieces = {"aa", "a", "ab", "b", " ", "-", "ä", "ue", "\r\n", "x1", "?"};
    std::vector<std::string> texts;
    unsigned seed = 12345;
    // A linear congruential generator with a fixed seed gives the same texts on every run.
    auto next = [&seed] { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7FFF; };
    TFachwissenIndex index;
    for (int s = 0; s < 40; ++s) {
        std::string text;
        for (int i = 0; i < 60; ++i) text += pieces[next() % pieces.size()];
        // The index receives the same normalised text that the scan counts in.
        texts.push_back(Normalisiere(text));
        index.Add(texts.back());
    }
    for (const std::string term : {"aa", "aaa", "ab", "aba", "ae", "aeue", "x1a", "bb"}) {
        // counts is indexed by text position; touched collects the positions Count reached.
        std::vector<std::uint32_t> counts(texts.size(), 0), touched;
        index.Count(term, counts, touched);
        for (std::size_t s = 0; s < texts.size(); ++s) {
            // A cap of 1 << 20 never binds on 60 pieces, so the scan gives the full count.
            EXPECT_EQ(counts[s], static_cast<std::uint32_t>(ZaehleVorkommen(term, texts[s], 1 << 20))) << term << " in " << texts[s];
            // A text with hits must appear in touched exactly once, and a text without hits not at
            // all.
            EXPECT_EQ(std::count(touched.begin(), touched.end(), s), counts[s] > 0 ? 1 : 0) << term << " in " << texts[s];
        }
    }
}

namespace {

// The phrase of a query: normalised, without quotes and exclamation marks,
// trimmed; none up to 11 characters.
std::string PhraseOf(const std::string& query) {
    std::string phrase = Normalisiere(query);
    std::erase_if(phrase, [](char c) { return c == '"' || c == '!'; });
    phrase = Trimmed(phrase);
    // Utf16Length counts UTF-16 units, so "ä" counts as one character, not two bytes.
    return Utf16Length(phrase) > 11 ? phrase : std::string();
}

// The search as its rules read, by a scan of every section: per term its
// occurrences in the search text (at most 5), 8 more when the section title
// holds it, 2 more when the chapter's title with keywords holds it; the sum
// times the terms found; 200 more when the search text holds the whole phrase.
std::vector<TFachwissenTreffer> ScannedHits(TFachwissen& w, const std::vector<std::string>& terms, const std::string& phrase) {
    std::vector<TFachwissenTreffer> hits;
    for (const auto& k : w.Kapitel())
        for (const auto& a : k.Abschnitte) {
            int score = 0, matched = 0;
            for (const auto& term : terms) {
                // Counts are capped at 5, so a term repeated in a section cannot outweigh a title
                // match of 8.
                int s = ZaehleVorkommen(term, a.Suchtext, 5);
                if (a.NormTitel.find(term) != std::string::npos) s += 8;
                // The chapter bonus is only added when the section itself matched the term, so a
                // chapter title alone scores nothing.
                if (s > 0 && k.NormKapitel.find(term) != std::string::npos) s += 2;
                if (s > 0) ++matched;
                score += s;
            }
            // Multiplying by the number of terms found favours sections holding several terms: 15
            // + 1 over two terms gives 32.
            score *= matched;
            if (!phrase.empty() && a.Suchtext.find(phrase) != std::string::npos) score += 200;
            // The hits point into w.Kapitel() and stay valid while w lives unchanged; they come in
            // chapter order, then section order.
            if (score > 0) hits.push_back({&k, &a, score});
        }
    return hits;
}

std::string HitList(std::vector<TFachwissenTreffer> hits, const std::vector<std::string>& terms) {
    // stable_sort keeps scan order among equal scores, and the answer of Suche must match that
    // order.
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.Punkte > b.Punkte; });
    std::string out = "Treffer (mit \"read\" und kapitel/abschnitt den vollständigen Abschnitt lesen):\r\n";
    for (std::size_t i = 0; i < hits.size(); ++i)
        out += std::to_string(i + 1) + ". kapitel \"" + hits[i].Kapitel->Id + "\", abschnitt \"" + hits[i].Abschnitt->Titel +
               "\"\r\n   " + Textausschnitt(hits[i].Abschnitt->Text, terms) + "\r\n";
    return out;
}

// Scores are listed in the order given, so comparing two lists also checks the order of the hits.
std::string Scores(const std::vector<TFachwissenTreffer>& hits) {
    std::string out;
    for (const auto& h : hits) out += h.Kapitel->Id + "/" + h.Abschnitt->Titel + "=" + std::to_string(h.Punkte) + " ";
    return out;
}

}  // namespace

// Generated chapters of words that share pieces (so terms sit inside other
// words), umlauts, punctuation and line breaks, with queries of random words
// and queries cut out of a section (so the phrase is there): the scores of
// every section and every answer are those of the scan above.
TEST(Fachwissen, SearchAnswersWhatAScanOfEverySectionGives) {
    // Words that contain one another (Kurs/Kurse, Rechnung/Rechnungslauf/lauf, aaa/aaaa), plus
    // spelled-out and folded forms of the same word.
    const std::vector<std::string> words = {"Kurs", "Kurse", "Rechnung", "Rechnungslauf", "lauf", "Prüfung", "pruefung",
                                            "Größe", "Gebühr", "der", "die", "und", "mit", "Termin", "Termine", "ab",
                                            "Raum", "Räume", "Storno", "Vertrag", "a1", "1a", "aaa", "aaaa", "Ärger"};
    // A plain blank appears three times so it is picked most often; the quotes and "!" test what
    // PhraseOf strips, and "\n" makes line breaks.
    const std::vector<std::string> separators = {" ", " ", " ", ", ", ". ", "\n", "? ", "! ", " \"", "\" ", "-", " (", ") "};
    // A fixed seed keeps the generated chapters and queries the same on every run.
    std::mt19937 random(2024);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    TWissenFolder f;
    std::vector<std::string> texts;
    for (int file = 0; file < 30; ++file) {
        // Front matter with a two-word title and one keyword, which feed the chapter bonus.
        std::string content = "---\ntitel: " + pick(words) + " " + pick(words) + "\nschlagworte: " + pick(words) + "\n---\n";
        const int sections = 1 + static_cast<int>(random() % 5);
        for (int s = 0; s < sections; ++s) {
            // The first section gets a heading only half the time; without one it becomes
            // Einleitung.
            if (s > 0 || random() % 2) content += "## " + pick(words) + " " + pick(words) + "\n";
            std::string text;
            const int length = 5 + static_cast<int>(random() % 80);
            for (int i = 0; i < length; ++i) text += pick(words) + pick(separators);
            texts.push_back(text);
            content += text + "\n";
        }
        f.Write("k" + std::to_string(file) + ".md", content);
    }
    TFachwissen w = f.Open();
    TFachwissenSuche suche;
    // The search is built over the chapters before any Treffer call.
    suche.Aufbauen(w.Kapitel());
    int withPhrase = 0;
    for (int q = 0; q < 400; ++q) {
        std::string query;
        if (q % 2 == 0) {
            const std::string& text = texts[random() % texts.size()];
            // Even queries are cut from a section text, 12 to 41 bytes from a random start (fewer
            // near the end), so their phrase often lies in that section.
            query = text.substr(random() % text.size(), 12 + random() % 30);
        } else {
            const int length = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < length; ++i) query += pick(words) + pick(separators);
        }
        // A cut can split a multi-byte character; such queries are skipped.
        if (!IsValidUtf8(query)) continue;
        const std::vector<std::string> terms = Suchbegriffe(query);
        // Queries of stop words only have no terms and are skipped.
        if (terms.empty()) continue;
        const std::string phrase = PhraseOf(query);
        const std::vector<TFachwissenTreffer> expected = ScannedHits(w, terms, phrase);
        for (const auto& h : expected) withPhrase += h.Punkte >= 200 ? 1 : 0;
        // Treffer must give the same sections with the same points, in the same order, as the
        // scan.
        EXPECT_EQ(Scores(suche.Treffer(w.Kapitel(), terms, phrase)), Scores(expected)) << query;
        // At most 30 files of 5 sections make 150 sections, so a limit of 1000 lets the whole hit
        // list be compared.
        const std::string answer = w.Suche(query, 1000);
        if (expected.empty()) EXPECT_TRUE(answer.starts_with("Keine Treffer")) << query;
        else EXPECT_EQ(answer, HitList(expected, terms)) << query;
    }
    EXPECT_GT(withPhrase, 100);  // the phrase was found often enough to count
}
