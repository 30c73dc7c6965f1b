/*
 * Drives the assistant's tool dispatcher through a rig that pairs it with a fake worker, a bridge,
 * a log and a fixed signed-in user, and checks what each call sends and answers. Every tool is
 * reached by name through Execute, directly or through the rig's Run wrapper. Execute sets the
 * isError flag, returns the text the model reads and logs one line per call, plus a second line
 * when a known tool fails. The tests check the worker request built from the input, the JSON
 * passed back, the error texts, and that read-only or failing calls leave no writes. The last
 * tests check the system prompt's user, database, chapter list and clock-derived date and time.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "common/JsonWriter.h"
#include "common/Text.h"
#include "host/RestClient.h"
#include "tests/fakes/TempFolder.h"
#include "tests/tools/ToolsHostRig.h"

namespace quarvel {
namespace {

using testing::TToolsHostRig;

TEST(ToolDispatch, ReadOnlyToolsAnswerWithTheBridgesJsonAndLogTheCall) {
    TToolsHostRig rig;
    // isError starts true, so the assertion below proves Execute clears it on success rather than
    // leaving it as it was.
    bool isError = true;
    // A null input pointer means no arguments, so the log line holds only the tool name with
    // nothing after it.
    const std::string classes = rig.Tools.Execute("list_classes", nullptr, isError);
    EXPECT_FALSE(isError);
    // The tool answers with the bridge's own JSON rendered through JsonToText, so dispatch adds
    // nothing around it.
    EXPECT_EQ(classes, JsonToText(rig.Bridge.ListClasses()));
    EXPECT_EQ(rig.Log.front(), "Werkzeug list_classes");

    // Oid looks up a fixture object's oid by class and title, so tests never hard-code one.
    const std::string kurs = rig.Oid("Kurs", "Deutsch B1 Intensiv");
    const std::string object = rig.Run("get_object", {{"class_name", "Kurs"}, {"oid", kurs}});
    EXPECT_EQ(object, JsonToText(rig.Bridge.GetObject("Kurs", kurs)));
    EXPECT_NE(object.find("Deutsch B1 Intensiv"), std::string::npos);
    EXPECT_EQ(object.find("ü"), std::string::npos);  // umlauts travel escaped
}

TEST(ToolDispatch, SearchAsksForTwentyHitsUnlessANumberIsGiven) {
    // Each pair is a max_results value and the top the worker must receive: text, a fraction, null
    // and a boolean fall back to 20, while an integer or integer text is taken, and 1000 arrives
    // as 500.
    const std::pair<Json, int> cases[] = {
        {"viele", 20}, {20.5, 20}, {nullptr, 20}, {true, 20}, {"7", 7}, {3, 3}, {1000, 500}};
    for (const auto& [value, expected] : cases) {
        // A new rig per case keeps LastRequest pointing at this case's search and nothing earlier.
        TToolsHostRig rig;
        Json input = {{"class_name", "Kurs"}};
        // The null case leaves max_results out entirely instead of sending JSON null.
        if (!value.is_null()) input["max_results"] = value;
        rig.Run("search_objects", input);
        const Json body = rig.Worker.LastRequest().BodyJson();
        // top is read with -1 as default, so a missing field fails against every expected value.
        EXPECT_EQ(body.value("top", -1), expected) << value.dump() << " " << body.dump();
    }
}

TEST(ToolDispatch, AggregateCountsByDefault) {
    TToolsHostRig rig;
    const std::string result = rig.Run("aggregate_objects", {{"class_name", "Kurs"}, {"group_by", "Status"}});
    // Without a function in the input, the aggregate request asks the worker for count.
    EXPECT_EQ(rig.Worker.LastRequest().BodyJson().value("function", ""), "count");
    EXPECT_NE(result.find("groups"), std::string::npos) << result;
}

// The read-only tools as the model calls them, through Execute: the request the
// worker saw for the input, and what the model reads back.
TEST(ToolDispatch, ReadOnlyToolsAskTheWorkerAndAnswerWithItsData) {
    TToolsHostRig rig;
    // The first Kurs object of the fake data supplies the oid, and kursPath is its object URL with
    // the oid escaped by EncodeURLPart.
    const std::string kurs = rig.Worker.Data().Objects.at("Kurs")[0]["oid"];
    const std::string kursPath = "/api/v1/objects/Kurs/" + TRestClient::EncodeURLPart(kurs);
    // Each case gives the input, the exact method and target the worker must see (query keys in
    // this order, boolean true sent as 1), an optional POST body, and pieces that must or must not
    // appear in the answer.
    struct Case {
        const char* Tool;
        Json Input;
        std::string Request;  // method and raw target
        Json Body;            // of a POST
        std::vector<std::string> Answer;
        std::vector<std::string> NotInAnswer;
    } cases[] = {
        {"describe_class", {{"class_name", "Kurs"}, {"search", "Preis"}}, "GET /api/v1/model/Kurs?search=Preis", {},
         {"\"Preis\""}, {"\"Titel\""}},
        {"get_rich_text", {{"class_name", "Kurs"}, {"oid", kurs}, {"field", "BeschreibungRTF"}},
         "GET " + kursPath + "/richtext?field=BeschreibungRTF&format=markdown", {},
         {"Intensivkurs zur Vorbereitung", "\"format\":\"markdown\""}, {}},
        {"list_word_templates", {{"class_name", "Kurs"}, {"oid", kurs}, {"search", "bescheinigung"}},
         "GET " + kursPath + "/wordtemplates?search=bescheinigung", {}, {"Teilnahmebescheinigung"},
         {"Anmeldebest"}},
        {"list_ablage_documents", {{"class_name", "Kurs"}, {"oid", kurs}, {"search", "plan"}, {"limit", 5}},
         "GET " + kursPath + "/documents?search=plan&limit=5", {}, {"Kursplan.pdf"}, {"contentBase64"}},
        {"list_functions", {{"class_name", "Kurs"}}, "GET /api/v1/classes/Kurs/functions", {}, {"\"oid\""}, {}},
        {"list_rechenfaelle", {{"basis", "Vertrag"}, {"search", "raten"}},
         "GET /api/v1/rechenfaelle?basis=Vertrag&search=raten", {}, {"Ratenzahlung monatlich"}, {"Vollzahler"}},
        {"describe_rechenfall", {{"rechenfall", "2001"}}, "GET /api/v1/rechenfaelle/2001", {},
         {"Bildungsgutschein", "\"rfid\":\"2001\""}, {}},
        {"list_buchungsfaelle", {{"search", "a"}, {"alle", true}}, "GET /api/v1/buchen/buchungsfaelle?search=a&alle=1",
         {}, {"Altbuchung Kasse", "Zahlungseingang Bank"}, {}},
        {"list_konten", {{"search", "100"}, {"debitorensystem", "TN"}, {"art", "Debitor"}},
         "GET /api/v1/buchen/konten?search=100&debitorensystem=TN&art=Debitor", {}, {"10001", "10002"},
         {"\"1200\""}},
        {"list_offene_posten", {{"konto", "10001"}}, "GET /api/v1/buchen/offene-posten?konto=10001", {},
         {"R-2026-0001"}, {"R-2025-0917"}},
        {"preview_buchung", {{"konto", "10001"}, {"betrag", 445}}, "POST /api/v1/buchen/vorschau",
         {{"konto", "10001"}, {"betrag", 445}}, {"\"buchbar\":true", "\"haben\":\"1200\""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Tool);
        // Requests are cleared per case so the single-request assertion below counts only this
        // tool's call.
        rig.Worker.ClearRequests();
        bool isError = true;
        const std::string answer = rig.Run(c.Tool, c.Input, isError);
        EXPECT_FALSE(isError) << answer;
        // ASSERT ends this case when the count is off, since LastRequest would then describe some
        // other call.
        ASSERT_EQ(rig.Worker.Requests().size(), 1u);
        const auto request = rig.Worker.LastRequest();
        EXPECT_EQ(request.Method + " " + request.Target, c.Request);
        // Only the POST case sets Body; a default Json is null, so the GET cases skip the body
        // check.
        if (!c.Body.is_null()) {
            EXPECT_EQ(request.BodyJson(), c.Body);
        }
        for (const auto& part : c.Answer) EXPECT_NE(answer.find(part), std::string::npos) << part << " in " << answer;
        for (const auto& part : c.NotInAnswer) EXPECT_EQ(answer.find(part), std::string::npos) << part;
    }
    // None of these tools may write, preview_buchung included, although it posts.
    EXPECT_TRUE(rig.Writes().empty());
}

TEST(ToolDispatch, FailuresBecomeErrorResultsWithTheirMessage) {
    TToolsHostRig rig;
    // MakeOid builds an oid that no fake object has, so the worker itself answers 404 rather than
    // the dispatcher refusing the input.
    const std::string missing = fakes::TFakeWorkerData::MakeOid("Kurs", 99);
    // The worker's error quotes the target with the oid percent-encoded, while the assertion below
    // pins its raw form.
    const std::string missingPath = "objects/Kurs/rt310e%2FjQd%2F6rUbKi2HP%2BlURqNpOgoic7DxVnGy%2FtDk%3D";
    ASSERT_EQ(missing, "rt310e/jQd/6rUbKi2HP+lURqNpOgoic7DxVnGy/tDk=");
    // logsFailure is false only for the unknown name, whose call logs its tool line but no failure
    // line; that message also lacks the "Fehler: " prefix, and "Get_Object" shows names are
    // case-sensitive.
    struct Case {
        const char* name;
        Json input;
        std::string expected;
        bool logsFailure;
    } cases[] = {
        {"Get_Object", Json::object(), "Unbekanntes Werkzeug \"Get_Object\".", false},
        {"get_object", {{"class_name", "Kurs"}, {"oid", "gibt-es-nicht"}},
         "Fehler: Ungültige OID \"gibt-es-nicht\" (erwartet wird die 44-stellige oid aus search_objects).", true},
        {"describe_class", {{"class_name", "Raumschiff"}},
         "Fehler: Unbekannte Datenobjekt-Klasse \"Raumschiff\". Mit list_classes die gültigen Klassennamen ermitteln.",
         true},
        {"get_object", {{"class_name", "Kurs"}, {"oid", missing}},
         "Fehler: GET " + missingPath + ": Objekt Kurs \"" + missing + "\" nicht gefunden. (HTTP 404 NotFound)", true},
        {"attach_file_to_object", {{"class_name", "Kurs"}, {"file_name", "Bericht.pdf"}},
         "Fehler: Anhang \"Bericht.pdf\" nicht gefunden. Verfügbar: (keine)", true},
        {"create_teams_meeting", {{"oid", "gibt-es-nicht"}},
         "Fehler: Ungültige OID \"gibt-es-nicht\" (erwartet wird die 44-stellige oid aus search_objects).", true},
        {"insert_rich_text_image", {{"class_name", "Kurs"}}, "Fehler: Anhang \"\" nicht gefunden. Verfügbar: (keine)",
         true},
    };
    for (const auto& c : cases) {
        bool isError = false;
        // The log is cleared per case so the size check covers only this call.
        rig.Log.clear();
        EXPECT_EQ(rig.Run(c.name, c.input, isError), c.expected);
        EXPECT_TRUE(isError) << c.name;
        ASSERT_EQ(rig.Log.size(), c.logsFailure ? 2u : 1u) << c.name;
        if (c.logsFailure) {
            // substr(8) drops the eight characters of "Fehler: ", so the failure log line carries
            // the message without that prefix.
            EXPECT_EQ(rig.Log[1], std::string("Werkzeug ") + c.name + " fehlgeschlagen: " + c.expected.substr(8));
        }
    }
    EXPECT_TRUE(rig.Writes().empty());
}

TEST(ToolDispatch, WorkerFailureOfAWriteIsAnErrorResult) {
    TToolsHostRig rig;
    // AutoConfirm answers the consent question yes, so the create reaches the worker and meets the
    // scripted 500.
    rig.Tools.SetAutoConfirm(true);
    // The scripted error reply's message must come through into the result text.
    rig.Worker.Script("POST", "objects/Kurs", fakes::TFakeReply::ErrorObject(500, "Boom", "Interner Fehler im Worker."));
    bool isError = false;
    const std::string result = rig.Run("create_object", {{"class_name", "Kurs"}, {"properties", {{"Titel", "X"}}}}, isError);
    EXPECT_TRUE(isError);
    EXPECT_TRUE(StartsWith(result, "Fehler: ")) << result;
    EXPECT_NE(result.find("Interner Fehler im Worker."), std::string::npos) << result;
}

TEST(ToolDispatch, AWorkerAnswerNestedTooDeeplyIsAnErrorResultAndTheToolsRunOn) {
    TToolsHostRig rig;
    const std::string kurs = rig.Oid("Kurs", "Deutsch B1 Intensiv");
    // 40,000 levels in 80 KB: refused before anything reads, copies or writes it.
    const std::string deep = R"({"oid":"x","Titel":)" + std::string(40000, '[') + std::string(40000, ']') + "}";
    // The script answers every GET under objects/Kurs/ with status 200 and a JSON content type, so
    // the failure comes from the body alone.
    rig.Worker.Script("GET", "objects/Kurs/*", fakes::TFakeReply{200, deep, "application/json", 0});
    bool isError = false;
    const std::string result = rig.Run("get_object", {{"class_name", "Kurs"}, {"oid", kurs}}, isError);
    EXPECT_TRUE(isError);
    EXPECT_TRUE(StartsWith(result, "Fehler: Antwort des Workers ist kein gültiges JSON: ")) << result.substr(0, 200);
    // The error stays under 1000 bytes, so the 80 KB body is not echoed back to the model.
    EXPECT_LT(result.size(), 1000u);
    // The next call is answered as usual.
    EXPECT_NE(rig.Run("get_object", {{"class_name", "Kurs"}, {"oid", kurs}}).find("Deutsch B1 Intensiv"),
              std::string::npos);
}

TEST(ToolDispatch, SystemPromptNamesTheSignedInUserAndDatabase) {
    TToolsHostRig rig;
    const std::string prompt = rig.Tools.SystemPrompt();
    // The user line names display name, first name, login, and the user object's class and oid
    // looked up in the fixture.
    EXPECT_NE(prompt.find("Angemeldeter Benutzer: Anna Berger (Vorname Anna, Loginname anna; Benutzerobjekt: Klasse "
                          "Mitarbeiter, OID " +
                          rig.Oid("Mitarbeiter", "Berger, Anna") +
                          " - nur intern für Filter verwenden). Datenbank (diZoruVezize): Akademie Süd (Test)."),
              std::string::npos);
    // Chapters appear as indented "  - id: title" lines with an optional " - subtitle", joined by
    // \r\n, and the next prompt rule follows directly after them.
    EXPECT_NE(prompt.find("Vorhandene Kapitel:\r\n  - anmeldung: Anmeldungen\r\n  - fakturierung-rechnungslauf: "
                          "Rechnungslauf - Rechnungen für Vertragsposten gesammelt erzeugen\r\n- Antworte"),
              std::string::npos);
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

// A clock whose Now returns the same instant on every call, so the prompt's date and time can be
// matched exactly.
class TFixedClock : public IClock {
public:
    TDateTime Now() const override { return std::chrono::system_clock::from_time_t(1797066300); }  // 2026-12-12 09:05 UTC
};

// Sets the process time zone for one scope and puts the old one back.
class TScopedTimeZone {
public:
    // tzset makes the C library reread TZ once TScopedEnv has set it, so local-time conversions
    // see the new zone straight away.
    explicit TScopedTimeZone(const std::string& zone) : env_("TZ", zone) { tzset(); }
    ~TScopedTimeZone() { tzset(); }

private:
    fakes::TScopedEnv env_;
};

TEST(ToolDispatch, SystemPromptTakesDateAndTimeFromTheClockInLocalTime) {
    // Held in a unique_ptr so the UTC scope can end in the middle of the test while the rig lives
    // on.
    auto utc = std::make_unique<TScopedTimeZone>("UTC");
    TToolsHostRig rig;
    TFixedClock clock;
    // SetClock takes a pointer to the stack clock, which outlives every SystemPrompt call below.
    rig.Tools.SetClock(&clock);
    // Under UTC the fixed instant prints as 09:05, and the date line follows a blank line
    // (\r\n\r\n).
    EXPECT_NE(rig.Tools.SystemPrompt().find("\r\n\r\nHeutiges Datum: 2026-12-12 (Samstag), aktuelle Uhrzeit 09:05. "),
              std::string::npos);
    // Ending the UTC scope first keeps the two TZ guards from overlapping.
    utc.reset();
    TScopedTimeZone berlin("Europe/Berlin");
    // The same instant in Berlin, one hour ahead of UTC in winter, reads 10:05, so the prompt
    // converts to local time on each call instead of reusing earlier text.
    EXPECT_NE(rig.Tools.SystemPrompt().find("Heutiges Datum: 2026-12-12 (Samstag), aktuelle Uhrzeit 10:05. "),
              std::string::npos);
}

}  // namespace
}  // namespace quarvel
