/*
 * Checks the tool class's static input readers, the texts built for consent dialogs, the consent
 * policy and the fachwissen tool, with the tools built from a null first argument and the
 * knowledge fixture. The readers turn one named member of a possibly null JSON input into a
 * string, int, bool, array or object, or fall back to a default. ChangeRows and ChangeSummary turn
 * requested property changes into rows and lines for the dialog. Confirm and ConfirmEx choose
 * between auto-confirm, the structured handler, the plain handler or an exception. The fachwissen
 * tests pin the exact list, read and search texts with their \r\n line breaks.
 */
#include <gtest/gtest.h>

#include "host/AssistantTools.h"
#include "tests/tools/ToolsTestSupport.h"

namespace quarvel {
namespace {

using T = TAssistantTools;

TEST(ToolInput, ReadersTable) {
    // One object covers every JSON type, yes and no words, and integer text, including
    // 99999999999.
    const Json in = Json::parse(R"({"s":"Text","n":20,"f":20.5,"t":true,"z":null,"o":{"a":1},"a":[1,"x"],
                                    "ja":"JA","eins":"1","nein":"nein","num":"42","neg":"-7","big":"99999999999"})");
    EXPECT_EQ(T::InputStr(&in, "s"), "Text");
    // Numbers, booleans, objects and arrays come back as compact JSON text; only null, a missing
    // key, a differently cased key or a null input yield the default.
    EXPECT_EQ(T::InputStr(&in, "n"), "20");
    EXPECT_EQ(T::InputStr(&in, "f"), "20.5");
    EXPECT_EQ(T::InputStr(&in, "t"), "true");
    EXPECT_EQ(T::InputStr(&in, "o"), R"({"a":1})");
    EXPECT_EQ(T::InputStr(&in, "a"), R"([1,"x"])");
    EXPECT_EQ(T::InputStr(&in, "z", "def"), "def");
    EXPECT_EQ(T::InputStr(&in, "fehlt", "def"), "def");
    EXPECT_EQ(T::InputStr(&in, "S", "def"), "def");  // names are case-sensitive
    EXPECT_EQ(T::InputStr(nullptr, "s", "def"), "def");

    EXPECT_EQ(T::InputInt(&in, "n", 5), 20);
    EXPECT_EQ(T::InputInt(&in, "num", 5), 42);
    EXPECT_EQ(T::InputInt(&in, "neg", 5), -7);
    // InputInt takes only an integer or integer text: a fraction, a boolean, other text, null, a
    // missing key, an object and 99999999999 all give the fallback 5.
    for (const char* name : {"f", "t", "s", "z", "fehlt", "o", "big"}) EXPECT_EQ(T::InputInt(&in, name, 5), 5) << name;
    EXPECT_EQ(T::InputInt(nullptr, "n", 5), 5);

    // true, "JA" and "1" count as yes, "nein" and the number 20 as no, while null or a missing key
    // keep the given default.
    EXPECT_TRUE(T::InputBool(&in, "t", false));
    EXPECT_TRUE(T::InputBool(&in, "ja", false));
    EXPECT_TRUE(T::InputBool(&in, "eins", false));
    EXPECT_FALSE(T::InputBool(&in, "nein", true));
    EXPECT_FALSE(T::InputBool(&in, "n", true));  // 20 is not a yes word
    EXPECT_TRUE(T::InputBool(&in, "z", true));
    EXPECT_TRUE(T::InputBool(&in, "fehlt", true));

    // InputArray and InputObject return a pointer into the input itself, or nullptr when the
    // member has another type or the input is null.
    EXPECT_EQ(T::InputArray(&in, "a"), &in["a"]);
    EXPECT_EQ(T::InputArray(&in, "o"), nullptr);
    EXPECT_EQ(T::InputObject(&in, "o"), &in["o"]);
    EXPECT_EQ(T::InputObject(&in, "s"), nullptr);
    EXPECT_EQ(T::InputObject(nullptr, "o"), nullptr);
}

TEST(ConfirmText, AssociationItemsShortTextAndModes) {
    // Non-object entries such as 7 are skipped and the rest joined with "; "; the main-entry mark
    // shows here with two names but not on the lone entry below.
    EXPECT_EQ(AssociationItemsText(Json::parse(R"([{"display_name":"Anna","haupteintrag":true},{"display_name":"Ben"},7])")),
              "Anna (Haupteintrag); Ben");
    EXPECT_EQ(AssociationItemsText(Json::parse(R"([{"display_name":"Anna","haupteintrag":true}])")), "Anna");
    // No object entries, a null value or an object in place of an array all give "(keine)".
    EXPECT_EQ(AssociationItemsText(Json::parse(R"([1,"x"])")), "(keine)");
    EXPECT_EQ(AssociationItemsText(nullptr), "(keine)");
    EXPECT_EQ(AssociationItemsText(Json::parse(R"({"display_name":"x"})")), "(keine)");

    // Whitespace including line breaks is trimmed; nothing left gives "(leer)".
    EXPECT_EQ(ShortText("  \r\n "), "(leer)");
    EXPECT_EQ(ShortText("  kurz "), "kurz");
    const std::string umlauts(399, 'a');
    EXPECT_EQ(ShortText(umlauts + "üü"), umlauts + "ü ...");  // cut counts characters, not bytes
    // Exactly 400 characters stays whole, so only longer text is cut to 400 with " ..." appended.
    EXPECT_EQ(ShortText(std::string(400, 'x')), std::string(400, 'x'));

    // Mode names match regardless of case, and any unknown mode reads as replace.
    EXPECT_EQ(RichTextModeText("APPEND"), "Text anhängen");
    EXPECT_EQ(RichTextModeText("prepend"), "Text voranstellen");
    EXPECT_EQ(RichTextModeText("replace"), "Text ersetzen");
    EXPECT_EQ(RichTextModeText("irgendwas"), "Text ersetzen");
}

TEST(ToolConsent, PolicyTable) {
    TAssistantTools tools(nullptr, testing::ToolsData("Wissen"));
    TAssistantConfirmInfo info;
    info.Title = "Objekt ändern";
    info.Details = "Kurs \"A\" ändern:";

    // Neither event and no AutoConfirm: nothing may be written.
    EXPECT_THROW(tools.ConfirmEx(info), EAssistantTools);
    EXPECT_THROW(tools.Confirm("t", "d"), EAssistantTools);

    std::vector<std::string> plain;
    // The plain handler receives Title and Details, and its false answer becomes ConfirmEx's
    // result.
    tools.OnConfirm = [&](TAssistantTools*, const std::string& t, const std::string& d) {
        plain.push_back(t + "|" + d);
        return false;
    };
    EXPECT_FALSE(tools.ConfirmEx(info));
    EXPECT_EQ(plain, std::vector<std::string>{"Objekt ändern|Kurs \"A\" ändern:"});

    int structured = 0;
    // Once OnConfirmEx is set it answers in place of the plain handler, which keeps its single
    // recorded call.
    tools.OnConfirmEx = [&](TAssistantTools*, const TAssistantConfirmInfo&) { return ++structured > 0; };
    EXPECT_TRUE(tools.ConfirmEx(info));
    EXPECT_EQ(structured, 1);

    // AutoConfirm answers yes without calling either handler, as the unchanged counters show.
    tools.SetAutoConfirm(true);
    EXPECT_TRUE(tools.ConfirmEx(info));
    EXPECT_TRUE(tools.Confirm("t", "d"));
    EXPECT_EQ(structured, 1);
    EXPECT_EQ(plain.size(), 1u);
}

// Tools on the knowledge fixture with a log handler that collects every message in order.
struct TToolsRig {
    TAssistantTools Tools{nullptr, testing::ToolsData("Wissen")};
    std::vector<std::string> Log;
    TToolsRig() {
        Tools.OnLog = [this](TAssistantTools*, const std::string& m) { Log.push_back(m); };
    }
    std::string Run(const std::string& name, const Json& input, bool& isError) {
        // A null Json stands for no input, so Execute gets nullptr and logs the tool name alone.
        return Tools.Execute(name, input.is_null() ? nullptr : &input, isError);
    }
};

TEST(ToolExecute, UnknownNamesAndCaseAreErrors) {
    TToolsRig rig;
    bool isError = false;
    // Tool names are case-sensitive: Fachwissen is unknown although fachwissen exists, and the
    // message carries no "Fehler: " prefix.
    EXPECT_EQ(rig.Run("gibt_es_nicht", Json(), isError), "Unbekanntes Werkzeug \"gibt_es_nicht\".");
    EXPECT_TRUE(isError);
    EXPECT_EQ(rig.Run("Fachwissen", Json::object(), isError), "Unbekanntes Werkzeug \"Fachwissen\".");
    EXPECT_TRUE(isError);
    // An empty object is logged as {} after the name, while the null input adds nothing.
    EXPECT_EQ(rig.Log, (std::vector<std::string>{"Werkzeug gibt_es_nicht", "Werkzeug Fachwissen {}"}));
}

TEST(ToolExecute, LoggedInputIsCutOnACharacter) {
    TToolsRig rig;
    bool isError = false;
    const Json input = {{"query", std::string(3000, 'x')}};
    rig.Run("fachwissen", input, isError);
    ASSERT_FALSE(rig.Log.empty());
    // The logged input is the dumped JSON cut to 2000 characters plus an ellipsis: {"query":"
    // takes 10 of them, leaving 1990 x.
    EXPECT_EQ(rig.Log[0], "Werkzeug fachwissen {\"query\":\"" + std::string(2000 - 10, 'x') + "…");
}

TEST(ToolExecute, FachwissenCommands) {
    TToolsRig rig;
    bool isError = true;
    // Command and chapter names match regardless of case; LIST prints each chapter heading, its
    // optional subtitle line and its section names.
    const std::string list = rig.Run("fachwissen", {{"command", "LIST"}}, isError);
    EXPECT_FALSE(isError);
    EXPECT_EQ(list,
              "# anmeldung: Anmeldungen\r\n- Anmeldung stornieren\r\n\r\n"
              "# fakturierung-rechnungslauf: Rechnungslauf\r\nRechnungen für Vertragsposten gesammelt erzeugen\r\n"
              "- Einleitung\r\n- Rechnungslauf starten\r\n- Berechnung fehlt\r\n\r\n");
    // Part of a section name, such as storn, selects the section; read prints chapter title,
    // section title and the full text.
    EXPECT_EQ(rig.Run("fachwissen", {{"command", "read"}, {"kapitel", "ANMELDUNG"}, {"abschnitt", "storn"}}, isError),
              "# Anmeldungen - Anmeldung stornieren\r\nEine Anmeldung wird über die Funktion Stornieren beendet. "
              "Bereits gestellte Rechnungen bleiben bestehen und müssen mit einer Gutschrift ausgeglichen werden.\r\n");
    // An unknown command searches.
    const std::string found =
        rig.Run("fachwissen", {{"command", "finde"}, {"query", "Rechnungslauf Prüfung"}, {"max_results", "1"}}, isError);
    EXPECT_FALSE(isError);
    EXPECT_EQ(found,
              "Treffer (mit \"read\" und kapitel/abschnitt den vollständigen Abschnitt lesen):\r\n"
              "1. kapitel \"fakturierung-rechnungslauf\", abschnitt \"Rechnungslauf starten\"\r\n"
              "   Im Menü Abrechnung den Punkt Rechnungslauf wählen, den Zeitraum eingeben und mit Starten bestätigen. "
              "Der Rechnungslauf prüft zuerst alle Vertragsposten auf eine gültige Abrechnungsregel; Posten ohne Regel "
              "werden später ü...\r\n");  // the 220th character is a two-byte umlaut
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

TEST(ConfirmText, ChangeRowsTakeOldValuesIgnoringCaseAndSummaryKeepsInputOrder) {
    TAssistantTools tools(nullptr, testing::ToolsData("Wissen"));
    // Keys match current properties ignoring case; with Titel and TITEL both present, the later
    // one supplies the old value.
    const Json props = Json::parse(R"({"titel":"Neu","Preis":12.5,"Leer":null,"Fehlt":"x"})");
    const Json current = Json::parse(R"({"properties":{"Titel":"Alt","TITEL":"Letzter","Preis":10,"Leer":"war"}})");
    const auto rows = tools.ChangeRows("Kurs", &props, nullptr, &current);
    ASSERT_EQ(rows.size(), 4u);
    const std::tuple<const char*, const char*, const char*> expected[] = {
        {"titel", "Letzter", "Neu"}, {"Preis", "10", "12.5"}, {"Leer", "war", ""}, {"Fehlt", "", "x"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Name, std::get<0>(expected[i]));
        EXPECT_EQ(rows[i].OldValue, std::get<1>(expected[i]));
        EXPECT_EQ(rows[i].NewValue, std::get<2>(expected[i]));
        EXPECT_TRUE(rows[i].HasOld);
    }
    // When properties is not an object, the rows carry no old value, as the first row shows.
    const Json noProps = Json::parse(R"({"properties":[1]})");
    EXPECT_FALSE(tools.ChangeRows("Kurs", &props, nullptr, &noProps)[0].HasOld);
    // The summary lists "name = value" lines in input order, without old values.
    EXPECT_EQ(tools.ChangeSummary("Kurs", &props, nullptr), "  titel = Neu\r\n  Preis = 12.5\r\n  Leer = \r\n  Fehlt = x\r\n");
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

// Scores on the fixture: "Rechnungslauf starten" 3 + 8 (title) + 2 (chapter) = 13,
// "Berechnung fehlt" 3 + 8 = 11, the introduction 1 + 2 = 3.
TEST(ToolExecute, FachwissenSearchRanksByScore) {
    TAssistantTools tools(nullptr, testing::ToolsData("Wissen"));
    bool isError = true;
    const Json input = {{"query", "Rechnungslauf Berechnung"}};
    const std::string found = tools.Execute("fachwissen", &input, isError);
    EXPECT_FALSE(isError);
    const auto first = found.find("1. kapitel \"fakturierung-rechnungslauf\", abschnitt \"Rechnungslauf starten\"");
    const auto second = found.find("2. kapitel \"fakturierung-rechnungslauf\", abschnitt \"Berechnung fehlt\"");
    // The introduction matches only through the chapter and still ranks third.
    const auto third = found.find("3. kapitel \"fakturierung-rechnungslauf\", abschnitt \"Einleitung\"");
    EXPECT_NE(first, std::string::npos) << found;
    EXPECT_NE(second, std::string::npos) << found;
    EXPECT_NE(third, std::string::npos) << found;
    // Each hit is followed by an indented excerpt line, here the introduction's text.
    EXPECT_NE(found.find("\r\n   Der Rechnungslauf erzeugt Rechnungen für alle fälligen Vertragsposten eines "
                         "Zeitraums.\r\n"),
              std::string::npos)
        << found;
}

}  // namespace
}  // namespace quarvel
