/*
 * Tests reading, writing and merging TWindowSettings against TIniFile without any window. A
 * marking TSecretCodec prefixes protected values with "ENC:" on write and strips the prefix on
 * read, throwing for one chosen value, so protection and its failures show up in plain text. The
 * tests cover first-start defaults and minimum sizes, a full round trip, when keys are stored or
 * dropped, keys that could not be read at load, a key that cannot be protected, the size kept
 * while maximised, and merging one copy's changes over another copy's file, either directly or
 * through a saved changes file.
 */
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "common/Exception.h"
#include "tests/fakes/TempFolder.h"
#include "ui/window/settings/WindowSettings.h"

using namespace quarvel;

namespace {

// Stands in for the per-user protector: marks values, refuses a broken one.
TSecretCodec MarkingCodec() {
    // The first lambda protects and the second unprotects; the refusing codec further down reuses
    // only the second as Unprotect.
    return TSecretCodec{
        [](std::string_view clear) { return "ENC:" + std::string(clear); },
        [](std::string_view stored) {
            // This one stored value fails to unprotect, which reaches the warning and problem
            // paths.
            if (stored == "ENC:kaputt") throw EQuarvel("Schlüssel passt nicht");
            // Values without the prefix come back unchanged, which is how a key stored in clear
            // text is still read.
            return stored.substr(0, 4) == "ENC:" ? std::string(stored.substr(4)) : std::string(stored);
        }};
}

// Reads over a default TWindowSettings as the base; warnings are copied out only when the caller
// passes a vector.
TWindowSettings ReadText(const std::string& text, std::vector<std::string>* warnings = nullptr) {
    std::vector<std::string> w;
    TWindowSettings s = ReadWindowSettings(TIniFile::Parse(text), TWindowSettings{}, MarkingCodec(), w);
    if (warnings) *warnings = w;
    return s;
}

}  // namespace

TEST(WindowSettings, FirstStartDefaults) {
    // An empty text means nothing was stored, so every field keeps its default.
    const TWindowSettings s = ReadText("");
    EXPECT_EQ(s.WorkerURL, "http://127.0.0.1:9002/api/v1/");
    EXPECT_EQ(s.Effort, "medium");
    EXPECT_TRUE(s.Fallbacks);
    EXPECT_TRUE(s.Gedaechtnis);
    EXPECT_FALSE(s.OhneRueckfrage);
    EXPECT_FALSE(s.KeySpeichern);
    EXPECT_EQ(s.Provider, TClaudeProvider::cpAnthropic);
    EXPECT_EQ(s.Models[0], TClaudeClient::ProviderDefaultModel(TClaudeProvider::cpAnthropic));
    EXPECT_EQ(s.Models[1], TClaudeClient::ProviderDefaultModel(TClaudeProvider::cpDeutschlandGPT));
    EXPECT_EQ(s.Breite, 1240);
    EXPECT_EQ(s.ArchivListe, 380);
}

TEST(WindowSettings, FallbacksAndMinimumSizes) {
    // Out-of-range values do not survive. The unknown effort "extreme" falls back to "medium", and
    // the sizes are raised to their minimums: 100 by 5 becomes 960 by 640, and the list widths 100
    // and 1 become 240 and 200.
    const TWindowSettings s = ReadText(
        "[Claude]\nEffort=extreme\nAnbieter=DeutschlandGPT\n[Fenster]\nBreite=100\nHoehe=5\nArchivListe=100\nWissenListe=1\n");
    EXPECT_EQ(s.Effort, "medium");
    EXPECT_EQ(s.Provider, TClaudeProvider::cpDeutschlandGPT);
    EXPECT_EQ(s.Breite, 960);
    EXPECT_EQ(s.Hoehe, 640);
    EXPECT_EQ(s.ArchivListe, 240);
    EXPECT_EQ(s.WissenListe, 200);
    // A URL of only spaces counts as empty and yields the default address.
    EXPECT_EQ(ReadText("[Worker]\nURL=   \n").WorkerURL, "http://127.0.0.1:9002/api/v1/");
    // Maximiert=1 sets the state even when the stored width is below its minimum.
    EXPECT_EQ(ReadText("[Fenster]\nMaximiert=1\nBreite=100\n").State, TWindowState::wsMaximized);
}

TEST(WindowSettings, RoundTripWithProtectedKeysAndOrder) {
    TWindowSettings s;
    s.WorkerURL = "http://worker:9002/api/v1/";
    s.WorkerApiKey = "wk";
    s.WorkerName = "Schulung";
    s.WorkerBenutzer = "MEIER";
    s.Provider = TClaudeProvider::cpDeutschlandGPT;
    s.Models = {"claude-x", "dgpt-y"};
    s.ApiKeys = {"ka", "kd"};
    s.Effort = "high";
    s.KeySpeichern = true;
    s.OhneRueckfrage = true;
    s.Breite = 1300;
    // The write drops the existing [Sprache] section but leaves the unknown [Eigenes] section
    // untouched.
    TIniFile ini = TIniFile::Parse("[Sprache]\nCode=de\n[Eigenes]\nX=1\n");
    WriteWindowSettings(ini, s, MarkingCodec());
    EXPECT_FALSE(ini.SectionExists("Sprache"));
    EXPECT_EQ(ini.ReadString("Eigenes", "X", ""), "1");
    EXPECT_EQ(ini.ReadString("Worker", "ApiKey", ""), "ENC:wk");
    EXPECT_EQ(ini.ReadString("Claude", "ApiKey", ""), "ENC:ka");
    EXPECT_EQ(ini.ReadString("DeutschlandGPT", "ApiKey", ""), "ENC:kd");
    // Checks the order of keys in [Claude] and the CRLF line ends. Anbieter names the chosen
    // provider while Modell and ApiKey belong to provider 0.
    EXPECT_NE(ini.ToText().find("[Claude]\r\nAnbieter=DeutschlandGPT\r\nModell=claude-x\r\nApiKey=ENC:ka\r\n"
                                "Effort=high\r\nOhneRueckfrage=1\r\nFallbacks=1\r\nGedaechtnis=1\r\nKeySpeichern=1\r\n"),
              std::string::npos);
    std::vector<std::string> warnings;
    // Reading the written text back through the codec returns the clear values and gives no
    // warnings.
    const TWindowSettings back = ReadWindowSettings(TIniFile::Parse(ini.ToText()), TWindowSettings{}, MarkingCodec(), warnings);
    EXPECT_EQ(back.WorkerApiKey, "wk");
    EXPECT_EQ(back.ApiKeys[1], "kd");
    EXPECT_EQ(back.Models[1], "dgpt-y");
    EXPECT_EQ(back.Effort, "high");
    EXPECT_TRUE(back.OhneRueckfrage);
    EXPECT_EQ(back.Breite, 1300);
    EXPECT_TRUE(warnings.empty());
}

TEST(WindowSettings, ClearOldKeysAreReadAndBrokenOnesWarn) {
    std::vector<std::string> warnings;
    const TWindowSettings s =
        ReadText("[Worker]\nApiKey=klar\n[Claude]\nKeySpeichern=1\nApiKey=ENC:kaputt\n", &warnings);
    EXPECT_EQ(s.WorkerApiKey, "klar");
    EXPECT_EQ(s.ApiKeys[0], "");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("konnte nicht gelesen werden: Schlüssel passt nicht"), std::string::npos);
}

TEST(WindowSettings, KeySpeichernOffRemovesKeysAndEnvironmentKeysStayOffDisk) {
    TIniFile ini = TIniFile::Parse("[Claude]\nApiKey=ENC:alt\n[DeutschlandGPT]\nApiKey=ENC:alt2\n");
    TWindowSettings s;
    s.ApiKeys = {"a", "b"};
    // KeySpeichern is false by default, so the write removes both stored keys even though ApiKeys
    // holds values.
    WriteWindowSettings(ini, s, MarkingCodec());
    EXPECT_FALSE(ini.ValueExists("Claude", "ApiKey"));
    EXPECT_FALSE(ini.ValueExists("DeutschlandGPT", "ApiKey"));

    // Provider 0's variable holds a value while provider 1's is empty, so only index 0 is filled
    // and flagged in ApiKeyFromEnv.
    fakes::TScopedEnv env("ANTHROPIC_API_KEY", "aus-der-umgebung");
    fakes::TScopedEnv env2("DEUTSCHLANDGPT_API_KEY", "");
    TWindowSettings e = ReadText("[Claude]\nKeySpeichern=1\n");
    FillApiKeysFromEnvironment(e);
    EXPECT_EQ(e.ApiKeys[0], "aus-der-umgebung");
    EXPECT_TRUE(e.ApiKeyFromEnv[0]);
    e.ApiKeys[1] = "getippt";
    TIniFile out;
    WriteWindowSettings(out, e, MarkingCodec());
    // The key taken from the environment is not written, while the key typed for provider 1 is
    // stored under protection.
    EXPECT_FALSE(out.ValueExists("Claude", "ApiKey"));
    EXPECT_EQ(out.ReadString("DeutschlandGPT", "ApiKey", ""), "ENC:getippt");
    // A key typed over the environment's is the user's own and is stored.
    e.ApiKeys[0] = "neu";
    // Once index 0 holds a value other than the environment's, it is written despite the
    // ApiKeyFromEnv flag.
    WriteWindowSettings(out, e, MarkingCodec());
    EXPECT_EQ(out.ReadString("Claude", "ApiKey", ""), "ENC:neu");
}

TEST(WindowSettings, KeysThatCouldNotBeReadAreWrittenBackAsTheyStood) {
    const std::string text =
        "[Worker]\nApiKey=ENC:kaputt\n[Claude]\nKeySpeichern=1\nApiKey=ENC:kaputt\n[DeutschlandGPT]\nApiKey=ENC:kd\n";
    std::vector<std::string> warnings;
    // Two keys fail to unprotect and give two warnings. The reason is kept per key, and the
    // readable key of provider 1 loads normally.
    TWindowSettings s = ReadText(text, &warnings);
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_EQ(s.WorkerApiKeyProblem, "Schlüssel passt nicht");
    EXPECT_EQ(s.ApiKeyProblems[0], "Schlüssel passt nicht");
    EXPECT_TRUE(s.ApiKeyProblems[1].empty());
    EXPECT_EQ(s.ApiKeys[1], "kd");

    // Saved with the fields as they were loaded: both unreadable keys stay; a key
    // from the environment standing in for one does not remove it either.
    fakes::TScopedEnv env("ANTHROPIC_API_KEY", "aus-der-umgebung");
    // The environment fills index 0, where the stored key could not be read.
    FillApiKeysFromEnvironment(s);
    TIniFile ini = TIniFile::Parse(text);
    // The write reports no problems and puts both unreadable values back unchanged, even with an
    // environment key loaded for one of them.
    EXPECT_TRUE(WriteWindowSettings(ini, s, MarkingCodec()).empty());
    EXPECT_EQ(ini.ReadString("Worker", "ApiKey", ""), "ENC:kaputt");
    EXPECT_EQ(ini.ReadString("Claude", "ApiKey", ""), "ENC:kaputt");
    EXPECT_EQ(ini.ReadString("DeutschlandGPT", "ApiKey", ""), "ENC:kd");
    // The problem stays recorded while the field is unchanged, so later writes keep the old value
    // too.
    EXPECT_FALSE(s.WorkerApiKeyProblem.empty());

    // A key the user types replaces it, and from then on it is an ordinary key.
    s.WorkerApiKey = "wk-neu";
    // A typed key replaces the stored value, and the write clears the recorded problem, so from
    // then on the field acts as an ordinary key.
    EXPECT_TRUE(WriteWindowSettings(ini, s, MarkingCodec()).empty());
    EXPECT_EQ(ini.ReadString("Worker", "ApiKey", ""), "ENC:wk-neu");
    EXPECT_TRUE(s.WorkerApiKeyProblem.empty());
    s.WorkerApiKey.clear();
    // With the problem gone, clearing the field no longer brings the old protected value back.
    WriteWindowSettings(ini, s, MarkingCodec());
    EXPECT_EQ(ini.ReadString("Worker", "ApiKey", ""), "");
}

TEST(WindowSettings, AKeyThatCannotBeProtectedLeavesTheRestWritten) {
    TIniFile ini = TIniFile::Parse("[Claude]\nKeySpeichern=1\nApiKey=ENC:alt\nEffort=low\n");
    TWindowSettings s;
    s.KeySpeichern = true;
    s.ApiKeys = {"neu", ""};
    s.Effort = "high";
    s.Gedaechtnis = false;
    // Protect always throws here, while unprotect is the marking one.
    const TSecretCodec refusing{[](std::string_view) -> std::string { throw EQuarvel("Schlüsseldatei unbrauchbar"); },
                                MarkingCodec().Unprotect};
    // The thrown message is returned as the only problem; the old protected key stays on disk and
    // the other values are still written.
    const std::vector<std::string> problems = WriteWindowSettings(ini, s, refusing);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "Schlüsseldatei unbrauchbar");
    EXPECT_EQ(ini.ReadString("Claude", "ApiKey", ""), "ENC:alt");
    EXPECT_EQ(ini.ReadString("Claude", "Effort", ""), "high");
    EXPECT_EQ(ini.ReadString("Claude", "Gedaechtnis", ""), "0");
    // ApiKeys[1] is empty, so provider 1's key reads back empty rather than as the "-" default.
    EXPECT_EQ(ini.ReadString("DeutschlandGPT", "ApiKey", "-"), "");
}

TEST(WindowSettings, MaximisedKeepsTheLastNormalSize) {
    TIniFile ini = TIniFile::Parse("[Fenster]\nBreite=1111\nHoehe=777\n");
    TWindowSettings s;
    s.State = TWindowState::wsMaximized;
    s.Breite = 3000;
    // When maximised, only Maximiert is written; Breite and Hoehe keep the last normal size on
    // disk, and the 3000 is not stored.
    WriteWindowSettings(ini, s, MarkingCodec());
    EXPECT_EQ(ini.ReadString("Fenster", "Maximiert", ""), "1");
    EXPECT_EQ(ini.ReadString("Fenster", "Breite", ""), "1111");
    EXPECT_EQ(ini.ReadString("Fenster", "Hoehe", ""), "777");
}

// What a copy of the program writes over a file that another copy changed meanwhile.
TEST(WindowSettings, AMergeWritesOnlyTheKeysThisCopyChanged) {
    // before is what this copy loaded; each case changes a copy of it and compares the result
    // against the other copy's file.
    TWindowSettings before;
    before.KeySpeichern = true;
    before.ApiKeys = {"ka", ""};
    // The other copy's file: its own effort, width and key, and a section of its own.
    const std::string other =
        "[Claude]\r\nEffort=high\r\nKeySpeichern=1\r\nApiKey=ENC:vom-anderen\r\nFallbacks=1\r\n"
        "[Fenster]\r\nBreite=1500\r\n[Eigenes]\r\nX=1\r\n";
    struct TCase {
        const char* Name;
        std::function<void(TWindowSettings&)> Change;
        // Each expectation is a section, a key and a value, where "-" means the key must be
        // absent.
        std::vector<std::tuple<std::string, std::string, std::string>> Expected;  // section, key, value ("-": absent)
    } cases[] = {
        {"nothing", [](TWindowSettings&) {},
         {{"Claude", "Effort", "high"}, {"Claude", "ApiKey", "ENC:vom-anderen"}, {"Fenster", "Breite", "1500"},
          {"Claude", "Gedaechtnis", "-"}, {"Eigenes", "X", "1"}}},
        {"one switch", [](TWindowSettings& s) { s.Fallbacks = false; },
         {{"Claude", "Fallbacks", "0"}, {"Claude", "Effort", "high"}, {"Claude", "ApiKey", "ENC:vom-anderen"},
          {"Fenster", "Breite", "1500"}, {"Worker", "URL", "-"}}},
        {"a key typed", [](TWindowSettings& s) { s.ApiKeys[0] = "neu"; },
         {{"Claude", "ApiKey", "ENC:neu"}, {"Claude", "Effort", "high"}, {"DeutschlandGPT", "ApiKey", "-"}}},
        {"keys no longer kept", [](TWindowSettings& s) { s.KeySpeichern = false; },
         {{"Claude", "KeySpeichern", "0"}, {"Claude", "ApiKey", "-"}, {"Claude", "Effort", "high"}}},
        {"maximised", [](TWindowSettings& s) { s.State = TWindowState::wsMaximized; },
         {{"Fenster", "Maximiert", "1"}, {"Fenster", "Breite", "1500"}, {"Fenster", "Hoehe", "-"}}},
        {"resized", [](TWindowSettings& s) { s.Hoehe = 700; },
         {{"Fenster", "Hoehe", "700"}, {"Fenster", "Breite", "1500"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a fresh parse of the other copy's file, so no case sees another's
        // writes.
        TIniFile disk = TIniFile::Parse(other);
        TWindowSettings now = before;
        c.Change(now);
        // Only fields where now differs from before are written. In "nothing" the other copy's
        // effort, width and key survive, and no Gedaechtnis key is added.
        EXPECT_TRUE(MergeWindowSettings(disk, before, now, MarkingCodec()).empty());
        for (const auto& [section, key, value] : c.Expected)
            EXPECT_EQ(disk.ValueExists(section, key) ? disk.ReadString(section, key) : "-", value) << section << "/" << key;

        // The same change kept in a file of its own (a copy that could not save
        // before it ended) and written onto the file later comes to the same.
        std::vector<std::string> problems;
        TWindowSettings kept = before;
        c.Change(kept);
        // WindowSettingsChanges holds only the differences as INI text; applying it to the other
        // copy's file later must give the same expectations as the direct merge.
        const std::string changes = WindowSettingsChanges(before, kept, MarkingCodec(), problems).ToText();
        EXPECT_TRUE(problems.empty());
        TIniFile later = TIniFile::Parse(other);
        ApplyWindowSettingsChanges(later, TIniFile::Parse(changes));
        for (const auto& [section, key, value] : c.Expected)
            EXPECT_EQ(later.ValueExists(section, key) ? later.ReadString(section, key) : "-", value)
                << "aufbewahrt: " << section << "/" << key << "\n" << changes;
    }
}
