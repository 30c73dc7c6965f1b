/*
 * Tests the writing tools of the tool layer against the fake worker through TToolsHostRig. Cases()
 * lists one TWriteCase per tool, with its input, the exact consent question expected, the sentence
 * returned on decline, and an optional check of the stored data. ForEachWriteCase runs each case
 * on a fresh rig in four ways: approved, declined, auto-confirmed, and with no consent event set.
 * In every run exactly one write or none must reach the worker. The remaining tests cover single
 * rules: previews that need no change, malformed previews, owner checks, the rich-text replace
 * guard, long function target lists, and the plain OnConfirm event.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/Text.h"
#include "tests/tools/ToolsHostRig.h"

namespace quarvel {
namespace {

using testing::TToolsHostRig;

// Info is compared field by field with the question the tool raised. Declined is the exact result
// text when the user says no. CheckWritten may be null and is only run after a write happened.
struct TWriteCase {
    std::string Tool;
    Json Input;
    TAssistantConfirmInfo Info;
    std::string Declined;
    std::function<void(TToolsHostRig&)> CheckWritten;
};

TAssistantConfirmRow Row(std::string name, std::string oldValue, std::string newValue, bool hasOld) {
    return TAssistantConfirmRow{std::move(name), std::move(oldValue), std::move(newValue), hasOld};
}

// SCOPED_TRACE names the tool in every failure. The row count is asserted first, so the loop never
// indexes past the shorter list.
void ExpectInfo(const TAssistantConfirmInfo& actual, const TAssistantConfirmInfo& expected, const std::string& tool) {
    SCOPED_TRACE(tool);
    EXPECT_EQ(actual.Kind, expected.Kind);
    EXPECT_EQ(actual.Title, expected.Title);
    EXPECT_EQ(actual.Headline, expected.Headline);
    EXPECT_EQ(actual.Subline, expected.Subline);
    EXPECT_EQ(actual.Details, expected.Details);
    EXPECT_EQ(actual.Scope, expected.Scope);
    ASSERT_EQ(actual.Rows.size(), expected.Rows.size());
    for (std::size_t i = 0; i < actual.Rows.size(); ++i) {
        EXPECT_EQ(actual.Rows[i].Name, expected.Rows[i].Name) << i;
        EXPECT_EQ(actual.Rows[i].OldValue, expected.Rows[i].OldValue) << i;
        EXPECT_EQ(actual.Rows[i].NewValue, expected.Rows[i].NewValue) << i;
        EXPECT_EQ(actual.Rows[i].HasOld, expected.Rows[i].HasOld) << i;
    }
}

// Returns null when the object is gone, which the delete case uses to prove the deletion.
const Json* Prop(TToolsHostRig& rig, const std::string& cls, const std::string& oid) {
    const Json* object = rig.Worker.Data().FindObject(cls, oid);
    return object ? &(*object)["properties"] : nullptr;
}

// Cases reads oids and the first function of Kurs from the given rig, so it must be built from the
// same rig that runs it. The ListFunctions call itself sends a request to the worker.
std::vector<TWriteCase> Cases(TToolsHostRig& rig) {
    const std::string kurs = rig.Oid("Kurs", "Deutsch B1 Intensiv");
    const std::string excel = rig.Oid("Kurs", "Excel Grundlagen");
    const std::string muc = rig.Oid("Standort", "Zentrale München");
    const std::string aug = rig.Oid("Standort", "Filiale Augsburg");
    const std::string termin = rig.Oid("Termin", "Dozentenbesprechung");
    const std::string deniz = rig.Oid("Mitarbeiter", "Öztürk, Deniz");
    const std::string huber = rig.Oid("Person", "Huber, Maria");
    const std::string koch = rig.Oid("Teilnehmer", "Koch, Hannah");
    const std::string vertrag = rig.Oid("Vertrag", "V-2026-101");
    const std::string vorlage = fakes::TFakeWorkerData::MakeOid("WordVorlage", 1);
    const std::string function = rig.Bridge.ListFunctions("Kurs")[0]["oid"];
    std::vector<TWriteCase> cases;

    cases.push_back({"create_object",
                     {{"class_name", "Kurs"},
                      {"properties", {{"Titel", "Deutsch C1"}, {"Preis", 990}}},
                      {"associations", {{"Standort", muc}}}},
                     {"create", "Objekt anlegen", "Neues Objekt der Klasse \"Kurs\" anlegen", "",
                      {Row("Titel", "", "Deutsch C1", false), Row("Preis", "", "990", false),
                       Row("Standort", "", "Zentrale München", false)},
                      "Neues Objekt der Klasse \"Kurs\" anlegen:\r\n  Titel = Deutsch C1\r\n  Preis = 990\r\n  "
                      "Standort: Zentrale München\r\n",
                      "Objekt anlegen|Kurs"},
                     "Der Benutzer hat das Anlegen abgelehnt. Nichts wurde gespeichert.",
                     [](TToolsHostRig& r) { EXPECT_NE(r.Oid("Kurs", "Deutsch C1"), ""); }});

    // Setting Status to null shows the old value "geplant" against an empty new value. After the
    // write, the stored Status must be JSON null, not absent or an empty string.
    cases.push_back({"update_object",
                     {{"class_name", "Kurs"},
                      {"oid", kurs},
                      {"properties", {{"Preis", 950}, {"Status", nullptr}}},
                      {"associations", {{"Standort", aug}}}},
                     {"update", "Objekt ändern", "Kurs \"Deutsch B1 Intensiv\" ändern", "",
                      {Row("Preis", "890", "950", true), Row("Status", "geplant", "", true),
                       Row("Standort", "Zentrale München", "Filiale Augsburg", true)},
                      "Kurs \"Deutsch B1 Intensiv\" ändern:\r\n  Preis = 950\r\n  Status = \r\n  Standort: Filiale "
                      "Augsburg\r\n",
                      "Objekt ändern|Kurs"},
                     "Der Benutzer hat die Änderung abgelehnt. Nichts wurde gespeichert.",
                     [kurs](TToolsHostRig& r) { EXPECT_TRUE((*Prop(r, "Kurs", kurs))["Status"].is_null()); }});

    // Adding to a multiple association shows the old list and the new list. The existing entry is
    // marked as the main entry in the new value.
    cases.push_back({"set_association_items",
                     {{"class_name", "Termin"}, {"oid", termin}, {"association", "Anwender"}, {"mode", "add"},
                      {"oids", {deniz}}},
                     {"update", "Zuordnung ändern", "Termin \"Dozentenbesprechung\": Anwender ändern", "",
                      {Row("Anwender", "Berger, Anna", "Berger, Anna (Haupteintrag); Öztürk, Deniz", true)},
                      "Termin \"Dozentenbesprechung\": Anwender ändern\r\n  Anwender: Berger, Anna -> Berger, Anna "
                      "(Haupteintrag); Öztürk, Deniz",
                      "Zuordnung ändern|Termin"},
                     "Der Benutzer hat die Änderung abgelehnt. Nichts wurde gespeichert.", nullptr});

    // A distribution list uses "(keine)" for an empty old list, and the details split the change
    // into added and removed entries.
    cases.push_back({"set_verteiler_items",
                     {{"class_name", "Termin"}, {"oid", termin}, {"items", {{{"class_name", "Person"}, {"oid", huber}}}}},
                     {"update", "Verteiler ändern", "Termin \"Dozentenbesprechung\": Verteiler ändern", "",
                      {Row("Verteiler", "(keine)", "Huber, Maria", true)},
                      "Termin \"Dozentenbesprechung\": Verteiler ändern\r\n  aufnehmen: Huber, Maria\r\n  entfernen: "
                      "(keine)",
                      "Verteiler ändern|Termin"},
                     "Der Benutzer hat die Änderung abgelehnt. Nichts wurde gespeichert.", nullptr});

    cases.push_back({"set_rich_text",
                     {{"class_name", "Kurs"}, {"oid", kurs}, {"field", "BeschreibungRTF"}, {"content", "**Neu**"},
                      {"mode", "Append"}},
                     {"update", "Text anhängen", "Kurs \"Deutsch B1 Intensiv\": BeschreibungRTF", "",
                      {Row("BeschreibungRTF", "Intensivkurs zur Vorbereitung auf die Prüfung B1.", "**Neu**", true)},
                      "Text anhängen: Kurs \"Deutsch B1 Intensiv\": BeschreibungRTF\r\n**Neu**",
                      "Text anhängen|Kurs"},
                     "Der Benutzer hat die Änderung abgelehnt. Nichts wurde gespeichert.", nullptr});

    // A delete has no rows; its details are a question ending in "?".
    cases.push_back({"delete_object",
                     {{"class_name", "Teilnehmer"}, {"oid", koch}},
                     {"delete", "Objekt löschen", "Teilnehmer \"Koch, Hannah\" unwiderruflich löschen", "", {},
                      "Teilnehmer \"Koch, Hannah\" unwiderruflich löschen?", "Objekt löschen|Teilnehmer"},
                     "Der Benutzer hat das Löschen abgelehnt. Nichts wurde gelöscht.",
                     [koch](TToolsHostRig& r) { EXPECT_EQ(Prop(r, "Teilnehmer", koch), nullptr); }});

    // Only the function question puts the function oid into the scope, after the kind and class.
    cases.push_back({"execute_function",
                     {{"class_name", "Kurs"}, {"function_oid", function}, {"oids", {kurs, excel}}, {"params", "Stichtag=2026-01-31"}},
                     {"function", "Funktion ausführen", "Funktion \"Kurs abschließen\" (Kurs) ausführen auf 2 Objekt(en):", "",
                      {},
                      "Funktion \"Kurs abschließen\" (Kurs) ausführen auf 2 Objekt(en):\r\n  Deutsch B1 Intensiv\r\n  "
                      "Excel Grundlagen\r\n  Parameter: Stichtag=2026-01-31\r\n",
                      "Funktion ausführen|Kurs|" + function},
                     "Der Benutzer hat die Ausführung abgelehnt.", nullptr});

    // Only this case fills Subline. The template row shows "(gewählte Vorlage)" rather than a
    // template name.
    cases.push_back({"create_document_from_template",
                     {{"class_name", "Kurs"}, {"oid", kurs}, {"template_oid", vorlage}},
                     {"create", "Dokument erstellen", "Dokument für Kurs \"Deutsch B1 Intensiv\" erstellen",
                      "Das Dokument wird in der Ablage abgelegt.", {Row("Word-Vorlage", "", "(gewählte Vorlage)", false)},
                      "Dokument für Kurs \"Deutsch B1 Intensiv\" erstellen\r\n  Vorlage: (gewählte Vorlage)",
                      "Dokument erstellen|Kurs"},
                     "Der Benutzer hat das Erstellen abgelehnt. Es wurde kein Dokument erstellt.", nullptr});

    // The rechenfall input is the string "2". The new value shown and the stored RechenfallName
    // come from the worker's data, not from that string.
    cases.push_back({"assign_rechenfall",
                     {{"class_name", "Vertrag"}, {"oid", vertrag}, {"rechenfall", "2"}},
                     {"update", "Rechenfall zuordnen", "Vertrag \"V-2026-101\": Rechenfall zuordnen", "",
                      {Row("Rechenfall", "Vollzahler", "Ratenzahlung monatlich (1002)", true)},
                      "Vertrag \"V-2026-101\": Rechenfall zuordnen\r\n  Rechenfall: Vollzahler -> Ratenzahlung "
                      "monatlich (1002)",
                      "Rechenfall zuordnen|Vertrag"},
                     "Der Benutzer hat die Zuordnung abgelehnt. Nichts wurde gespeichert.",
                     [vertrag](TToolsHostRig& r) {
                         EXPECT_EQ((*Prop(r, "Vertrag", vertrag))["RechenfallName"], "Ratenzahlung monatlich");
                     }});
    return cases;
}

// Runs the check once per write case, each on a fresh rig prepared by setup.
void ForEachWriteCase(const std::function<void(TToolsHostRig&)>& setup,
                      const std::function<void(TToolsHostRig&, const TWriteCase&)>& check) {
    // The probe rig only counts the cases. Each case then gets its own rig, and setup runs before
    // Cases so the case sees the prepared rig. Requests are cleared after Cases, so the
    // ListFunctions call made there does not count as one of the tool's requests.
    TToolsHostRig probe;
    const std::size_t count = Cases(probe).size();
    for (std::size_t i = 0; i < count; ++i) {
        TToolsHostRig rig;
        setup(rig);
        const TWriteCase c = Cases(rig)[i];
        rig.Worker.ClearRequests();
        SCOPED_TRACE(c.Tool);
        check(rig, c);
    }
}

// Approved: exactly one question with the case's texts, one write, and a JSON result; then the
// stored data is checked where the case has a check.
TEST(WriteTools, EachAsksWithItsConsentTextsAndWritesOnceWhenApproved) {
    ForEachWriteCase([](TToolsHostRig&) {}, [](TToolsHostRig& rig, const TWriteCase& c) {
        const std::string result = rig.Run(c.Tool, c.Input);
        ASSERT_EQ(rig.Asked.size(), 1u);
        ExpectInfo(rig.Asked[0], c.Info, c.Tool);
        EXPECT_EQ(rig.Writes().size(), 1u);
        EXPECT_TRUE(StartsWith(result, "{")) << result;
        if (c.CheckWritten) c.CheckWritten(rig);
    });
}

// Declined: the result is the case's sentence with isError cleared, not an error, and the worker
// sees no write.
TEST(WriteTools, DeclinedQuestionsAnswerWithASentenceAndWriteNothing) {
    ForEachWriteCase([](TToolsHostRig& rig) { rig.Answer = false; }, [](TToolsHostRig& rig, const TWriteCase& c) {
        bool isError = true;
        EXPECT_EQ(rig.Run(c.Tool, c.Input, isError), c.Declined);
        EXPECT_FALSE(isError);
        EXPECT_EQ(rig.Asked.size(), 1u);
        EXPECT_TRUE(rig.Writes().empty());
    });
}

// AutoConfirm skips the question but still writes exactly once.
TEST(WriteTools, AutoConfirmWritesWithoutAsking) {
    ForEachWriteCase([](TToolsHostRig& rig) { rig.Tools.SetAutoConfirm(true); },
                     [](TToolsHostRig& rig, const TWriteCase& c) {
                         rig.Run(c.Tool, c.Input);
                         EXPECT_TRUE(rig.Asked.empty());
                         EXPECT_EQ(rig.Writes().size(), 1u);
                         if (c.CheckWritten) c.CheckWritten(rig);
                     });
}

// With OnConfirmEx removed and no OnConfirm set, every writing tool refuses with an error and
// writes nothing.
TEST(WriteTools, WithoutAnyConsentEventNothingIsWritten) {
    ForEachWriteCase([](TToolsHostRig& rig) { rig.Tools.OnConfirmEx = nullptr; },
                     [](TToolsHostRig& rig, const TWriteCase& c) {
                         bool isError = false;
                         EXPECT_EQ(rig.Run(c.Tool, c.Input, isError),
                                   "Fehler: Die Änderung kann nicht bestätigt werden, weil keine Rückfrage an den "
                                   "Benutzer möglich ist. Es wurde nichts geändert.");
                         EXPECT_TRUE(isError);
                         EXPECT_TRUE(rig.Writes().empty());
                     });
}

// When the preview shows the list is already as requested, the tool answers at once: no question
// and no write. This holds with AutoConfirm too.
TEST(WriteTools, PreviewWithoutChangeSkipsTheQuestion) {
    TToolsHostRig rig;
    const std::string termin = rig.Oid("Termin", "Dozentenbesprechung");
    const std::string anna = rig.Oid("Mitarbeiter", "Berger, Anna");
    EXPECT_EQ(rig.Run("set_association_items", {{"class_name", "Termin"}, {"oid", termin}, {"association", "Anwender"},
                                                {"oids", {anna}}}),
              "Keine Änderung nötig: die Zuordnung \"Anwender\" ist bereits so (Berger, Anna).");
    EXPECT_EQ(rig.Run("set_verteiler_items", {{"class_name", "Termin"}, {"oid", termin}, {"mode", "replace"},
                                              {"items", Json::array()}}),
              "Keine Änderung nötig: der Verteiler enthält bereits (keine).");
    rig.Tools.SetAutoConfirm(true);  // previews run with AutoConfirm too
    EXPECT_EQ(rig.Run("set_verteiler_items", {{"class_name", "Termin"}, {"oid", termin}, {"mode", "remove"},
                                              {"items", Json::array()}}),
              "Keine Änderung nötig: der Verteiler enthält bereits (keine).");
    EXPECT_TRUE(rig.Asked.empty());
    EXPECT_TRUE(rig.Writes().empty());
}

// The scripted preview reply lacks the geaendert flag. Both tools must treat that as an error, not
// as "no change", and must write nothing.
TEST(WriteTools, PreviewWithoutTheChangeFlagIsAnErrorAndWritesNothing) {
    TToolsHostRig rig;
    rig.Tools.SetAutoConfirm(true);
    const std::string termin = rig.Oid("Termin", "Dozentenbesprechung");
    rig.Worker.Script("POST", "objects/Termin/*", fakes::TFakeReply::Ok(Json{{"display_name", "X"}, {"nachher", Json::array()}}), 2);
    for (const char* tool : {"set_association_items", "set_verteiler_items"}) {
        bool isError = false;
        EXPECT_EQ(rig.Run(tool, {{"class_name", "Termin"}, {"oid", termin}, {"association", "Anwender"}, {"oids", Json::array()},
                                 {"items", Json::array()}},
                          isError),
                  "Fehler: Der Worker hat keine Vorschau der Änderung geliefert; es wurde nichts geändert.")
            << tool;
        EXPECT_TRUE(isError);
    }
    EXPECT_TRUE(rig.Writes().empty());
}

// A shortened preview lists only some entries, so both rows append the full counts from
// anzahl_vorher and anzahl_nachher. The details list only the entries that were added or removed.
TEST(WriteTools, VerteilerPreviewThatWasShortenedShowsTheTotals) {
    TToolsHostRig rig;
    const std::string termin = rig.Oid("Termin", "Dozentenbesprechung");
    rig.Worker.Script("POST", "objects/Termin/*",
                      fakes::TFakeReply::Ok(Json::parse(R"({"geaendert":true,"display_name":"Dozentenbesprechung",
                        "verteiler_display_name":"Teilnehmer","gekuerzt":true,"anzahl_vorher":120,"anzahl_nachher":121,
                        "vorher":[{"display_name":"A"}],"nachher":[{"display_name":"A"},{"display_name":"B"}],
                        "hinzugefuegt":[{"display_name":"B"}],"entfernt":[]})")));
    rig.Answer = false;
    rig.Run("set_verteiler_items", {{"class_name", "Termin"}, {"oid", termin}, {"items", Json::array()}});
    ASSERT_EQ(rig.Asked.size(), 1u);
    EXPECT_EQ(rig.Asked[0].Rows[0].Name, "Teilnehmer");
    EXPECT_EQ(rig.Asked[0].Rows[0].OldValue, "A (insgesamt 120)");
    EXPECT_EQ(rig.Asked[0].Rows[0].NewValue, "A; B (insgesamt 121)");
    EXPECT_EQ(rig.Asked[0].Details,
              "Termin \"Dozentenbesprechung\": Teilnehmer ändern\r\n  aufnehmen: B\r\n  entfernen: (keine)");
}

// Giving only owner_oid, or an owner_oid of blanks, is refused before any question. When both
// owner fields are given, the owner fills the subline and the details. Properties that are not an
// object give no rows, but the question is still asked.
TEST(WriteTools, CreateWithHalfAnOwnerIsRefusedBeforeAnyQuestion) {
    TToolsHostRig rig;
    const std::string kurs = rig.Oid("Kurs", "Deutsch B1 Intensiv");
    for (const Json& owner : {Json{{"owner_oid", kurs}}, Json{{"owner_class_name", "Kurs"}, {"owner_oid", "  "}}}) {
        Json input = {{"class_name", "Termin"}, {"properties", {{"Betreff", "X"}}}, {"collection", "Termine"}};
        input.update(owner);
        bool isError = false;
        EXPECT_EQ(rig.Run("create_object", input, isError),
                  "Fehler: owner_oid und owner_class_name gehören zusammen: entweder beide angeben (mit collection) "
                  "oder keinen. Es wurde nichts angelegt.");
        EXPECT_TRUE(isError);
    }
    EXPECT_TRUE(rig.Asked.empty());

    rig.Run("create_object", {{"class_name", "Termin"}, {"properties", "kein Objekt"}, {"owner_class_name", "Kurs"},
                              {"owner_oid", kurs}, {"collection", "Termine"}});
    ASSERT_EQ(rig.Asked.size(), 1u);
    EXPECT_EQ(rig.Asked[0].Subline, "Kurs: Deutsch B1 Intensiv (Collection \"Termine\")");
    EXPECT_EQ(rig.Asked[0].Details,
              "Neues Objekt der Klasse \"Termin\" anlegen:\r\n  Kurs: Deutsch B1 Intensiv (Collection \"Termine\")\r\n");
    EXPECT_TRUE(rig.Asked[0].Rows.empty());
}

// A blank owner is no owner for the bridge, so the question shows none either.
TEST(WriteTools, CreateWithABlankOwnerShowsNoOwner) {
    TToolsHostRig rig;
    rig.Answer = false;
    rig.Run("create_object", {{"class_name", "Termin"}, {"properties", {{"Betreff", "X"}}}, {"owner_oid", "  "}});
    ASSERT_EQ(rig.Asked.size(), 1u);
    EXPECT_EQ(rig.Asked[0].Subline, "");
    EXPECT_EQ(rig.Asked[0].Details, "Neues Objekt der Klasse \"Termin\" anlegen:\r\n  Betreff = X\r\n");
}

// An oid the worker cannot read still gets a question. The headline shows the raw oid, and the row
// has HasOld false and an empty old value.
TEST(WriteTools, UpdateOfAnUnreadableObjectStillAsksWithoutOldValues) {
    TToolsHostRig rig;
    rig.Answer = false;
    rig.Run("update_object", {{"class_name", "Kurs"}, {"oid", "unbekannt"}, {"properties", {{"Titel", "X"}}}});
    ASSERT_EQ(rig.Asked.size(), 1u);
    EXPECT_EQ(rig.Asked[0].Headline, "Kurs \"unbekannt\" ändern");
    ASSERT_EQ(rig.Asked[0].Rows.size(), 1u);
    EXPECT_FALSE(rig.Asked[0].Rows[0].HasOld);
    EXPECT_EQ(rig.Asked[0].Rows[0].OldValue, "");
}

// With a formatted field and mode Replace, only overwrite_formatting given as "ja" or true passes
// the guard. A missing value, "nein" or any other string is refused with the exact error, and no
// question is asked.
TEST(WriteTools, RichTextReplaceGuardOnFormattedFields) {
    struct Case {
        Json overwrite;
        bool passes;
    } cases[] = {{nullptr, false}, {"ja", true}, {true, true}, {"nein", false}, {"vielleicht", false}};
    for (const auto& c : cases) {
        TToolsHostRig rig;
        rig.Answer = false;
        const std::string kurs = rig.Oid("Kurs", "Deutsch B1 Intensiv");
        rig.Worker.Data().RichText[kurs + "|BeschreibungRTF"] =
            Json{{"inhalt", "Alt"}, {"formatiert", true}, {"bilder", 2}, {"tabellen", 1}};
        Json input = {{"class_name", "Kurs"}, {"oid", kurs}, {"field", "BeschreibungRTF"}, {"content", "Neu"},
                      {"mode", "Replace"}};
        if (!c.overwrite.is_null()) input["overwrite_formatting"] = c.overwrite;
        bool isError = false;
        const std::string result = rig.Run("set_rich_text", input, isError);
        if (c.passes) {
            EXPECT_FALSE(isError) << c.overwrite;
            EXPECT_EQ(rig.Asked.size(), 1u);
        } else {
            EXPECT_EQ(result,
                      "Fehler: Das Feld \"BeschreibungRTF\" enthält formatierten Text (Bilder: 2, Tabellen: 1). "
                      "Ersetzen würde Formatierung und Bilder verlieren. Frage den Benutzer, ob der Inhalt ersetzt "
                      "werden soll, und rufe set_rich_text dann mit overwrite_formatting=true auf - oder verwende "
                      "mode append bzw. prepend.")
                << c.overwrite;
            EXPECT_TRUE(rig.Asked.empty());
        }
    }
}

// The bridge sends the mode trimmed, and the worker takes an empty mode as a
// replacement; the guard and the consent title have to read it the same way,
// or a formatted field is replaced without the guard and under a wrong title.
TEST(WriteTools, RichTextModeIsReadAsTheWorkerReadsIt) {
    struct Case {
        Json mode;
        const char* title;  // nullptr: the guard refuses before any question
    } cases[] = {{" replace ", nullptr}, {"", nullptr}, {"REPLACE\t", nullptr}, {" append ", "Text anhängen"},
                 {"prepend ", "Text voranstellen"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.dump());
        TToolsHostRig rig;
        const std::string kurs = rig.Oid("Kurs", "Deutsch B1 Intensiv");
        rig.Worker.Data().RichText[kurs + "|BeschreibungRTF"] =
            Json{{"inhalt", "Alt"}, {"formatiert", true}, {"bilder", 2}, {"tabellen", 1}};
        bool isError = false;
        const std::string result = rig.Run("set_rich_text",
                                           {{"class_name", "Kurs"}, {"oid", kurs}, {"field", "BeschreibungRTF"},
                                            {"content", "Neu"}, {"mode", c.mode}},
                                           isError);
        if (!c.title) {
            EXPECT_TRUE(isError);
            EXPECT_TRUE(StartsWith(result, "Fehler: Das Feld \"BeschreibungRTF\" enthält formatierten Text")) << result;
            EXPECT_TRUE(rig.Asked.empty());
            EXPECT_TRUE(rig.Writes().empty());
            EXPECT_EQ(rig.Worker.Data().RichText[kurs + "|BeschreibungRTF"]["inhalt"], "Alt");
        } else {
            EXPECT_FALSE(isError) << result;
            ASSERT_EQ(rig.Asked.size(), 1u);
            EXPECT_EQ(rig.Asked[0].Title, c.title);
            EXPECT_EQ(rig.Asked[0].Scope, std::string(c.title) + "|Kurs");
        }
    }
}

// At most 20 target objects are listed. With 21 the details add one "... und 1 weitere" line,
// while the headline still counts all n. Oids that are not a list give the "keinen Objekten" text.
TEST(WriteTools, ExecuteFunctionListsTwentyObjectsAndCountsTheRest) {
    for (const std::size_t n : {std::size_t{20}, std::size_t{21}}) {
        TToolsHostRig rig;
        rig.Answer = false;
        const std::string kurs = rig.Oid("Kurs", "Deutsch B1 Intensiv");
        Json oids = Json::array();
        for (std::size_t i = 0; i < n; ++i) oids.push_back(kurs);
        rig.Run("execute_function", {{"class_name", "Kurs"}, {"function_oid", "f"}, {"oids", oids}});
        ASSERT_EQ(rig.Asked.size(), 1u);
        const std::string& d = rig.Asked[0].Details;
        std::size_t lines = 0;
        for (std::size_t p = d.find("  Deutsch B1 Intensiv\r\n"); p != std::string::npos;
             p = d.find("  Deutsch B1 Intensiv\r\n", p + 1))
            ++lines;
        EXPECT_EQ(lines, 20u);
        EXPECT_EQ(d.find("  ... und 1 weitere\r\n") != std::string::npos, n == 21);
        EXPECT_EQ(rig.Asked[0].Headline, "Funktion \"f\" (Kurs) ausführen auf " + std::to_string(n) + " Objekt(en):");
    }
    TToolsHostRig rig;
    rig.Answer = false;
    rig.Run("execute_function", {{"class_name", "Kurs"}, {"function_oid", "f"}, {"oids", "keine Liste"}});
    EXPECT_EQ(rig.Asked[0].Details, "Funktion \"f\" (Kurs) ausführen auf keinen Objekten");
}

// An unknown template oid still gives the placeholder "(gewählte Vorlage)" in the question.
TEST(WriteTools, DocumentTemplateWithoutANameShowsTheChosenTemplate) {
    TToolsHostRig rig;
    rig.Answer = false;
    rig.Run("create_document_from_template",
            {{"class_name", "Kurs"}, {"oid", rig.Oid("Kurs", "Deutsch B1 Intensiv")}, {"template_oid", "unbekannt"}});
    ASSERT_EQ(rig.Asked.size(), 1u);
    EXPECT_EQ(rig.Asked[0].Rows[0].NewValue, "(gewählte Vorlage)");
}

// Without OnConfirmEx, the plain OnConfirm gets the question's title and details. Its false answer
// prevents the delete.
TEST(WriteTools, PlainConsentEventGetsTitleAndDetails) {
    TToolsHostRig rig;
    rig.Tools.OnConfirmEx = nullptr;
    std::vector<std::pair<std::string, std::string>> asked;
    rig.Tools.OnConfirm = [&](TAssistantTools*, const std::string& t, const std::string& d) {
        asked.emplace_back(t, d);
        return false;
    };
    rig.Run("delete_object", {{"class_name", "Teilnehmer"}, {"oid", rig.Oid("Teilnehmer", "Koch, Hannah")}});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "Objekt löschen");
    EXPECT_EQ(asked[0].second, "Teilnehmer \"Koch, Hannah\" unwiderruflich löschen?");
    EXPECT_TRUE(rig.Writes().empty());
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

// The old value of a multiple association lists all current entries joined by "; ", without the
// main-entry mark the new list shows in the set_association_items case.
TEST(WriteTools, OldValueOfAMultipleAssociationNamesMainEntryAndFurtherEntries) {
    TToolsHostRig rig;
    rig.Answer = false;
    const std::string kurs = rig.Oid("Kurs", "Deutsch B1 Intensiv");
    const std::string joerg = rig.Oid("Mitarbeiter", "Schmidt, Jörg");
    rig.Run("update_object", {{"class_name", "Kurs"}, {"oid", kurs}, {"associations", {{"dozenten", joerg}}}});
    ASSERT_EQ(rig.Asked.size(), 1u);
    ASSERT_EQ(rig.Asked[0].Rows.size(), 1u);
    const TAssistantConfirmRow& row = rig.Asked[0].Rows[0];
    EXPECT_EQ(row.Name, "dozenten");
    EXPECT_TRUE(row.HasOld);
    EXPECT_EQ(row.OldValue, "Berger, Anna; Öztürk, Deniz");
    EXPECT_EQ(row.NewValue, "Schmidt, Jörg");
}

}  // namespace
}  // namespace quarvel
