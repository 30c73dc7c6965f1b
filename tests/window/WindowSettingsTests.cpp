/*
 * Tests reading and writing the window settings against an INI document, using a codec that marks
 * protected values so each test can see which keys went through it. Reading takes a parsed INI, a
 * defaults object, the codec and a warnings list, and returns the settings; writing updates an
 * existing INI in place. The cases cover first-start defaults, the fallback and raising of bad
 * values, a write-then-read round trip, clear and undecodable stored keys, keys removed when
 * storing is off, keys taken from the environment, and keeping the normal size while maximised.
 */
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "tests/fakes/TempFolder.h"
#include "ui/window/WindowSettings.h"

using namespace quarvel;

namespace {

// Stands in for the per-user protector: marks values, refuses a broken one.
TSecretCodec MarkingCodec() {
    // The encoder prepends "ENC:" and the decoder strips it. Text without the prefix comes back
    // unchanged, so clear values still read. The one value "ENC:kaputt" throws, which lets a test
    // force a decode failure.
    return TSecretCodec{
        [](std::string_view clear) { return "ENC:" + std::string(clear); },
        [](std::string_view stored) {
            if (stored == "ENC:kaputt") throw EQuarvel("Schlüssel passt nicht");
            // On input shorter than four characters, substr(0, 4) yields the whole shorter string,
            // so such values take the unchanged branch.
            return stored.substr(0, 4) == "ENC:" ? std::string(stored.substr(4)) : std::string(stored);
        }};
}

// Reads over default-constructed settings and copies the warnings out only when the caller passes
// a vector for them.
TWindowSettings ReadText(const std::string& text, std::vector<std::string>* warnings = nullptr) {
    std::vector<std::string> w;
    TWindowSettings s = ReadWindowSettings(TIniFile::Parse(text), TWindowSettings{}, MarkingCodec(), w);
    if (warnings) *warnings = w;
    return s;
}

}  // namespace

// An empty INI must yield the built-in defaults, including each provider's own default model in
// Models slots 0 and 1.
TEST(WindowSettings, FirstStartDefaults) {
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

// An unknown Effort falls back to "medium", while sizes below a minimum are raised to it:
// Breite=100 becomes 960 and WissenListe=1 becomes 200.
TEST(WindowSettings, FallbacksAndMinimumSizes) {
    const TWindowSettings s = ReadText(
        "[Claude]\nEffort=extreme\nAnbieter=DeutschlandGPT\n[Fenster]\nBreite=100\nHoehe=5\nArchivListe=100\nWissenListe=1\n");
    EXPECT_EQ(s.Effort, "medium");
    EXPECT_EQ(s.Provider, TClaudeProvider::cpDeutschlandGPT);
    EXPECT_EQ(s.Breite, 960);
    EXPECT_EQ(s.Hoehe, 640);
    EXPECT_EQ(s.ArchivListe, 240);
    EXPECT_EQ(s.WissenListe, 200);
    // A URL of only spaces counts as empty and falls back to the default URL.
    EXPECT_EQ(ReadText("[Worker]\nURL=   \n").WorkerURL, "http://127.0.0.1:9002/api/v1/");
    // Maximiert=1 sets the state even though the width beside it is raised.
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
    // The write is expected to drop the existing "Sprache" section while the unrelated "Eigenes"
    // section survives.
    TIniFile ini = TIniFile::Parse("[Sprache]\nCode=de\n[Eigenes]\nX=1\n");
    WriteWindowSettings(ini, s, MarkingCodec());
    EXPECT_FALSE(ini.SectionExists("Sprache"));
    EXPECT_EQ(ini.ReadString("Eigenes", "X", ""), "1");
    EXPECT_EQ(ini.ReadString("Worker", "ApiKey", ""), "ENC:wk");
    EXPECT_EQ(ini.ReadString("Claude", "ApiKey", ""), "ENC:ka");
    EXPECT_EQ(ini.ReadString("DeutschlandGPT", "ApiKey", ""), "ENC:kd");
    // The searched text pins the exact key order, the CRLF line endings and the codec-marked key
    // within the Claude section.
    EXPECT_NE(ini.ToText().find("[Claude]\r\nAnbieter=DeutschlandGPT\r\nModell=claude-x\r\nApiKey=ENC:ka\r\n"
                                "Effort=high\r\nOhneRueckfrage=1\r\nFallbacks=1\r\nGedaechtnis=1\r\nKeySpeichern=1\r\n"),
              std::string::npos);
    std::vector<std::string> warnings;
    // Reading the written text back through the same codec must give the clear values and raise no
    // warning.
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
    // A worker key without the prefix is taken as it stands.
    EXPECT_EQ(s.WorkerApiKey, "klar");
    // The undecodable key leaves its slot empty and adds exactly one warning that carries the
    // codec's own message.
    EXPECT_EQ(s.ApiKeys[0], "");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("konnte nicht gelesen werden: Schlüssel passt nicht"), std::string::npos);
}

TEST(WindowSettings, KeySpeichernOffRemovesKeysAndEnvironmentKeysStayOffDisk) {
    TIniFile ini = TIniFile::Parse("[Claude]\nApiKey=ENC:alt\n[DeutschlandGPT]\nApiKey=ENC:alt2\n");
    TWindowSettings s;
    s.ApiKeys = {"a", "b"};
    // KeySpeichern is false in default settings, as FirstStartDefaults shows, so this write
    // removes both stored keys.
    WriteWindowSettings(ini, s, MarkingCodec());
    EXPECT_FALSE(ini.ValueExists("Claude", "ApiKey"));
    EXPECT_FALSE(ini.ValueExists("DeutschlandGPT", "ApiKey"));

    fakes::TScopedEnv env("ANTHROPIC_API_KEY", "aus-der-umgebung");
    // Only the Anthropic variable has a value; the DeutschlandGPT one is set empty and must not
    // fill slot 1.
    fakes::TScopedEnv env2("DEUTSCHLANDGPT_API_KEY", "");
    TWindowSettings e = ReadText("[Claude]\nKeySpeichern=1\n");
    FillApiKeysFromEnvironment(e);
    EXPECT_EQ(e.ApiKeys[0], "aus-der-umgebung");
    EXPECT_TRUE(e.ApiKeyFromEnv[0]);
    e.ApiKeys[1] = "getippt";
    TIniFile out;
    WriteWindowSettings(out, e, MarkingCodec());
    // The environment's key is flagged ApiKeyFromEnv and stays off disk, while the typed key in
    // slot 1 is written in protected form.
    EXPECT_FALSE(out.ValueExists("Claude", "ApiKey"));
    EXPECT_EQ(out.ReadString("DeutschlandGPT", "ApiKey", ""), "ENC:getippt");
    // A key typed over the environment's is the user's own and is stored.
    e.ApiKeys[0] = "neu";
    WriteWindowSettings(out, e, MarkingCodec());
    EXPECT_EQ(out.ReadString("Claude", "ApiKey", ""), "ENC:neu");
}

TEST(WindowSettings, MaximisedKeepsTheLastNormalSize) {
    TIniFile ini = TIniFile::Parse("[Fenster]\nBreite=1111\nHoehe=777\n");
    TWindowSettings s;
    s.State = TWindowState::wsMaximized;
    s.Breite = 3000;
    // While maximised, the written Breite and Hoehe keep the existing 1111 by 777 rather than the
    // 3000 width, and Maximiert becomes "1".
    WriteWindowSettings(ini, s, MarkingCodec());
    EXPECT_EQ(ini.ReadString("Fenster", "Maximiert", ""), "1");
    EXPECT_EQ(ini.ReadString("Fenster", "Breite", ""), "1111");
    EXPECT_EQ(ini.ReadString("Fenster", "Hoehe", ""), "777");
}
