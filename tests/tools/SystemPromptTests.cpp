/*
 * Tests BuildSystemPrompt on a fixed set of user, database and clock inputs. The prompt starts
 * with a fixed block of 33 CR LF lines. Optional memory and knowledge sections follow it, and then
 * the German-language rule, the daily overview rule, a blank line and a status sentence. The tests
 * pin the exact status sentence and its variants for missing user fields. They also check that
 * weekday names stay German under any C locale, and that blank memory hints fall back to a default
 * text.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "common/Text.h"
#include "host/SystemPrompt.h"

namespace quarvel {
namespace {

// tm_year counts from 1900 and tm_mon from zero, so 11 is the twelfth month. tm_wday 6 is the last
// of the seven names listed in the weekday test, where index 0 is Sonntag.
TSystemPromptInputs Inputs() {
    TSystemPromptInputs in;
    in.UserDisplayName = "Anna Berger";
    in.UserName = "anna";
    in.UserFirstName = "Anna";
    in.UserClassName = "Mitarbeiter";
    in.UserOID = "OID-ANNA";
    in.DatabaseName = "Schulung";
    in.Now.tm_year = 2026 - 1900;
    in.Now.tm_mon = 11;
    in.Now.tm_mday = 12;
    in.Now.tm_hour = 9;
    in.Now.tm_min = 5;
    in.Now.tm_wday = 6;
    return in;
}

// Counts CR LF pairs only; stepping p + 2 skips the pair just found, and a bare LF is never
// counted.
std::size_t CountLines(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++n;
    return n;
}

// The exact status sentence for Inputs(), which every prompt must end with after a blank line.
constexpr const char* kStatus =
    "Heutiges Datum: 2026-12-12 (Samstag), aktuelle Uhrzeit 09:05. Angemeldeter Benutzer: Anna Berger (Vorname "
    "Anna, Loginname anna; Benutzerobjekt: Klasse Mitarbeiter, OID OID-ANNA - nur intern für Filter verwenden). "
    "Datenbank (diZoruVezize): Schulung.";

// With memory off and no table of contents, exactly 33 lines come before the language rule, and
// neither optional section appears.
TEST(SystemPrompt, WithoutMemoryAndKnowledgeTheFixedBlockIsFollowedByNameLineDailyRuleAndStatus) {
    const std::string s = BuildSystemPrompt(Inputs());
    const std::size_t language = s.find("- Antworte immer auf Deutsch");
    ASSERT_NE(language, std::string::npos);
    EXPECT_EQ(CountLines(std::string_view(s).substr(0, language)), 33u);
    EXPECT_EQ(s.find("- Gedächtnis"), std::string::npos);
    EXPECT_EQ(s.find("- Fachwissen"), std::string::npos);
    const std::string tail = s.substr(language);
    EXPECT_TRUE(StartsWith(tail,
                           "- Antworte immer auf Deutsch und sprich den Anwender per \"du\" an (nicht \"Sie\"). Wenn "
                           "du dich selbst nennst, heißt du \"Quarvel3\" (nicht \"Claude\").\r\n- Tagesübersicht: "));
    EXPECT_TRUE(EndsWith(s, std::string(".\r\n\r\n") + kStatus)) << s.substr(s.size() - 400);
    // The first LF sits right after the first CR, and no LF follows another LF, so blank lines
    // appear only as CR LF CR LF.
    EXPECT_EQ(s.find('\n'), s.find("\r\n") + 1);  // CR LF everywhere
    EXPECT_EQ(s.find("\n\n"), std::string::npos);
}

// Each case blanks some user fields. An empty first name drops the "Vorname" part, and a missing
// class or OID drops the whole user-object part. Either field alone is not enough to show it.
TEST(SystemPrompt, StatusLineVariants) {
    struct Case {
        const char* first;
        const char* cls;
        const char* oid;
        const char* parenthesis;
    } cases[] = {
        {"", "Mitarbeiter", "OID-ANNA",
         "(Loginname anna; Benutzerobjekt: Klasse Mitarbeiter, OID OID-ANNA - nur intern für Filter verwenden)"},
        {"Anna", "", "OID-ANNA", "(Vorname Anna, Loginname anna)"},
        {"", "Mitarbeiter", "", "(Loginname anna)"},
    };
    for (const auto& c : cases) {
        TSystemPromptInputs in = Inputs();
        in.UserFirstName = c.first;
        in.UserClassName = c.cls;
        in.UserOID = c.oid;
        const std::string s = BuildSystemPrompt(in);
        EXPECT_TRUE(EndsWith(s, std::string("Anna Berger ") + c.parenthesis + ". Datenbank (diZoruVezize): Schulung."))
            << c.parenthesis;
    }
}

// The current locale is saved and restored at the end, so the other tests keep their locale. The
// name must be German for every tm_wday from 0 to 6, even under an English locale.
TEST(SystemPrompt, WeekdayIsGermanWhateverTheLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    // A locale with English day names where the machine has one; C otherwise.
    if (!std::setlocale(LC_ALL, "en_US.UTF-8")) std::setlocale(LC_ALL, "C");
    const char* names[] = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
    for (int d = 0; d < 7; ++d) {
        TSystemPromptInputs in = Inputs();
        in.Now.tm_wday = d;
        EXPECT_NE(BuildSystemPrompt(in).find(std::string("(") + names[d] + "), aktuelle Uhrzeit"), std::string::npos);
    }
    std::setlocale(LC_ALL, saved.c_str());
}

// An empty or whitespace-only hint gives the default layout text. A non-blank hint is trimmed and
// placed after "Gesprächsprotokolle." before "Aktualisiere". The memory section always comes
// before the language rule.
TEST(SystemPrompt, MemorySectionUsesTheTrimmedHintOrTheDefault) {
    const std::string def =
        "Ordne das Wissen nach Themen in wenigen Dateien (z.B. /memories/kurse.md, /memories/teilnehmer.md, "
        "/memories/anwender.md). Aktualisiere";
    const std::pair<const char*, std::string> cases[] = {
        {"", def},
        {"   \t ", def},
        {"  Eine Datei je Klasse.  ", "Gesprächsprotokolle. Eine Datei je Klasse. Aktualisiere"},
    };
    for (const auto& [hint, expected] : cases) {
        TSystemPromptInputs in = Inputs();
        in.MemoryEnabled = true;
        in.MemoryLayoutHint = hint;
        const std::string s = BuildSystemPrompt(in);
        const std::size_t memory = s.find("\r\n- Gedächtnis (Werkzeug memory, Verzeichnis /memories): ");
        ASSERT_NE(memory, std::string::npos);
        EXPECT_LT(memory, s.find("- Antworte immer"));
        EXPECT_NE(s.find(expected), std::string::npos) << hint;
    }
}

// The table of contents is copied verbatim after "Vorhandene Kapitel:", and the language rule
// follows it with no extra line. The knowledge section also comes after the memory section.
TEST(SystemPrompt, KnowledgeSectionListsTheTableOfContentsBeforeTheNameLine) {
    TSystemPromptInputs in = Inputs();
    in.MemoryEnabled = true;
    in.Inhaltsverzeichnis = "  - anmeldung: Anmeldungen\r\n  - rechnung: Rechnungslauf - kurz\r\n";
    const std::string s = BuildSystemPrompt(in);
    const std::size_t memory = s.find("- Gedächtnis");
    const std::size_t knowledge = s.find("\r\n- Fachwissen (Werkzeug fachwissen): ");
    ASSERT_NE(knowledge, std::string::npos);
    EXPECT_LT(memory, knowledge);
    EXPECT_NE(s.find("Vorhandene Kapitel:\r\n  - anmeldung: Anmeldungen\r\n  - rechnung: Rechnungslauf - kurz\r\n"
                     "- Antworte immer auf Deutsch"),
              std::string::npos);
}

}  // namespace
}  // namespace quarvel
