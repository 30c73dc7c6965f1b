#include "tests/host/BridgeFixture.h"

#include "common/JsonWriter.h"
#include "common/Text.h"

using namespace quarvel;
using fakes::TFakeReply;
using fakes::TFakeWorker;
using BridgeTest = quarvel::testing::BridgeTest;

TEST(KYBridgeConnect, MapsTheLoginAnswer) {
    std::vector<std::string> log;
    TFakeWorker worker;
    TKYBridge bridge;
    bridge.SetOnLog([&](TKYBridge&, const std::string& line) { log.push_back(line); });
    EXPECT_FALSE(bridge.Connected());
    bridge.Connect(" " + worker.BaseUrl(), "", " anna ", TFakeWorker::kPassword, " Schulung ");
    EXPECT_TRUE(bridge.Connected());
    EXPECT_EQ(bridge.UserName(), "anna");
    EXPECT_EQ(bridge.UserDisplayName(), "Anna Berger");
    EXPECT_EQ(bridge.UserFirstName(), "Anna");
    EXPECT_EQ(bridge.UserClassName(), "Mitarbeiter");
    EXPECT_EQ(bridge.UserOID(), worker.Data().OidOf("Mitarbeiter", "Berger, Anna"));
    EXPECT_EQ(bridge.DatabaseName(), "Akademie Süd (Test)");
    EXPECT_EQ(bridge.DatabaseOID(), worker.Data().Database["oid"]);
    EXPECT_EQ(bridge.ServiceURL(), worker.BaseUrl());
    EXPECT_EQ(bridge.WorkerVersion(), "3.2.1");
    EXPECT_EQ(bridge.ClassCount(), 9);
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.front(), "Verbinde mit diZoruVezize " + worker.BaseUrl() + " als \"anna\"");
    EXPECT_EQ(log[log.size() - 2], "Modellübersicht geladen: 9 Klassen");
    EXPECT_EQ(log.back(),
              "Verbunden mit \"Akademie Süd (Test)\" als \"Anna Berger\" (Worker 3.2.1, Framework 9.4, Datenbank 2026.1)");

    bridge.Disconnect();
    EXPECT_FALSE(bridge.Connected());
    EXPECT_EQ(bridge.DatabaseName(), "");
    EXPECT_EQ(bridge.DatabaseOID(), "");
    EXPECT_EQ(bridge.UserDisplayName(), "Anna Berger");
    EXPECT_EQ(bridge.ServerVersion(), "Worker 3.2.1, Framework 9.4, Datenbank 2026.1");
    EXPECT_EQ(bridge.ClassCount(), 0);
    EXPECT_EQ(worker.ActiveSessions(), 0u);
}

TEST(KYBridgeConnect, FallsBackToTheServiceHostAndTheGivenUser) {
    TFakeWorker worker;
    worker.Script("POST", "login",
                  TFakeReply::Ok(Json{{"token", "t"}, {"user", {{"login", "a.berger"}, {"displayName", "  "}}},
                                      {"database", {{"displayName", " "}, {"name", ""}}}}));
    worker.Script("GET", "model", TFakeReply::Ok(worker.Data().Overview));  // the scripted token is no real session
    TKYBridge bridge;
    bridge.Connect("geheim:pw@127.0.0.1:" + std::to_string(worker.Port()), "", "  anna ", "x", "");
    EXPECT_EQ(bridge.DatabaseName(), "127.0.0.1:" + std::to_string(worker.Port()));
    EXPECT_EQ(bridge.UserName(), "a.berger");
    EXPECT_EQ(bridge.UserDisplayName(), "anna");
    EXPECT_EQ(bridge.ServiceURL().find("geheim"), std::string::npos);
}

TEST(KYBridgeConnect, FailuresLeaveNoSessionBehind) {
    TFakeWorker worker;
    TKYBridge bridge;
    // A failed login becomes an EKYBridge with the client's message.
    try {
        bridge.Connect(worker.BaseUrl(), "", "anna", "falsch", "");
        FAIL();
    } catch (const EKYBridge& e) {
        EXPECT_STREQ(e.what(), "Anmeldung am diZoruVezize: Benutzername oder Passwort falsch. (HTTP 401 LoginFailed)");
    }
    // A failed model overview passes its own error through, after signing out again.
    worker.Script("GET", "model", TFakeReply::ErrorObject(500, "ModelError", "Modell defekt"));
    try {
        bridge.Connect(worker.BaseUrl(), "", "anna", "geheim", "");
        FAIL();
    } catch (const ERestError& e) {
        EXPECT_EQ(e.Code(), "ModelError");
        const EQuarvel& base = e;  // catchable as the common base
        EXPECT_STREQ(base.ClassName(), "ERestError");
    }
    EXPECT_FALSE(bridge.Connected());
    EXPECT_EQ(worker.CountRequests("POST", "logout"), 1u);
    EXPECT_EQ(worker.ActiveSessions(), 0u);
}

TEST_F(BridgeTest, RefusalsSendNoRequest) {
    const std::string kurs = Oid("Kurs", "Excel Aufbau");
    const std::string shortOid = kurs.substr(0, 43);
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { bridge.GetObject("Planet", kurs); },
         "Unbekannte Datenobjekt-Klasse \"Planet\". Mit list_classes die gültigen Klassennamen ermitteln."},
        {[&] { bridge.GetObject("Kurs", shortOid); },
         "Ungültige OID \"" + shortOid + "\" (erwartet wird die 44-stellige oid aus search_objects)."},
        {[&] { bridge.ExecuteFunction("Kurs", "  ", nullptr, ""); },
         "Für execute_function muss eine function_oid angegeben werden (siehe list_functions)."},
        {[&] { bridge.CreateObject("Termin", nullptr, nullptr, "Kurs", kurs, "Gibtsnicht"); },
         "Collection \"Gibtsnicht\" existiert nicht in Klasse \"Kurs\"."},
        {[&] { bridge.CreateObject("Termin", nullptr, nullptr, "Kurs", "kurz", "Termine"); },
         "Ungültige OID \"kurz\" (erwartet wird die 44-stellige oid aus search_objects)."},
    };
    for (const auto& [call, message] : cases) EXPECT_EQ(BridgeError(call), message);
    // Only the owner's class description was loaded (once), nothing else reached the worker.
    EXPECT_EQ(worker.RequestCount(), 1u);
    EXPECT_EQ(worker.LastRequest().Target, "/api/v1/model/Kurs");

    worker.ClearRequests();
    EXPECT_EQ(bridge.DisplayNameOf("Kurs", shortOid), shortOid);
    bridge.Disconnect();
    worker.ClearRequests();
    EXPECT_EQ(BridgeError([&] { bridge.ListClasses(); }), "Keine Verbindung zum diZoruVezize.");
    EXPECT_EQ(BridgeError([&] { bridge.SearchObjects("Kurs", nullptr, "", "", 0, nullptr, 0); }),
              "Keine Verbindung zum diZoruVezize.");
    EXPECT_EQ(worker.RequestCount(), 0u);
}

TEST_F(BridgeTest, ListAndDescribeClasses) {
    const Json classes = bridge.ListClasses();
    ASSERT_EQ(classes.size(), 9u);
    EXPECT_EQ(classes[0], (Json{{"name", "Kurs"}, {"display_name", "Kurs"}, {"plural", "Kurse"}}));
    EXPECT_EQ(worker.RequestCount(), 0u);

    const Json kurs = bridge.DescribeClass("kurse", "");
    EXPECT_EQ(kurs["properties"][0]["name"], "Titel");
    bridge.DescribeClass("Kurs", "");  // cached: loaded once per connection
    EXPECT_EQ(worker.CountRequests("GET", "model/Kurs"), 1u);
    const Json found = bridge.DescribeClass("Kurs", " Beg ");
    EXPECT_EQ(Last().Target, "/api/v1/model/Kurs?search=Beg");
    EXPECT_EQ(found["properties"].size(), 1u);
}

TEST_F(BridgeTest, SearchSendsItsBodyAndShapesTheResult) {
    const Json filters = Json::parse(R"([{"property":"Status","operator":"Equal","value":"geplant"}])");
    const Json props = Json::array({"Beginn", "Kurstyp.Titel"});
    const Json result = bridge.SearchObjects("Kurse", &filters, " Beginn ", "Absteigend", 2, &props, 0);
    EXPECT_EQ(Last().Target, "/api/v1/classes/Kurs/search");
    EXPECT_EQ(Last().Body,
              R"({"select":["Beginn","Kurstyp.Titel"],"filter":[{"property":"Status","operator":"Equal","value":"geplant"}],)"
              R"("orderBy":"Beginn","orderDirection":"desc","top":2,"skip":0,"count":true,"mode":"items"})");
    EXPECT_EQ(result["class_name"], "Kurs");
    EXPECT_EQ(result["total_count"], 4);
    EXPECT_EQ(result["returned_count"], 2);
    EXPECT_EQ(result["truncated"], true);
    ASSERT_EQ(result["items"].size(), 2u);
    EXPECT_EQ(JsonToText(result["items"][0]),
              R"({"class_name":"Kurs","oid":")" + Oid("Kurs", "Erste Hilfe Auffrischung") +
                  R"(","display_name":"Erste Hilfe Auffrischung","Beginn":"2026-05-04","Kurstyp.Titel":"Erste Hilfe"})");
}

TEST_F(BridgeTest, SearchLimitsAndDirections) {
    struct TCase {
        int max, hard;
        std::string order, direction, tail;
    };
    const std::vector<TCase> cases = {
        {0, 0, "", "desc", R"("top":20,)"},
        {50, 10, "", "", R"("top":10,)"},
        {1000, 0, "", "", R"("top":500,)"},
        {5, 0, "Titel", "DOWN", R"("orderBy":"Titel","orderDirection":"desc","top":5,)"},
        {5, 0, "Titel", "", R"("orderBy":"Titel","orderDirection":"asc","top":5,)"},
        {5, 0, "Titel", "rückwärts", R"("orderBy":"Titel","orderDirection":"asc","top":5,)"},
    };
    for (const auto& c : cases) {
        bridge.SearchObjects("Kurs", nullptr, c.order, c.direction, c.max, nullptr, c.hard);
        EXPECT_EQ(Last().Body, "{" + c.tail + R"("skip":0,"count":true,"mode":"items"})");
    }
}

TEST_F(BridgeTest, SearchResultShapes) {
    worker.Script("POST", "classes/Kurs/search",
                  TFakeReply::Ok(Json::parse(R"({"count":120,"returned":0,"items":[
                      {"oid":"a","displayName":"Alt","Preis":1,"class_name":"Sonderkurs"},
                      "kein Objekt",
                      {"oid":"b","display_name":null,"displayName":"ignoriert"}]})")));
    Json r = bridge.SearchObjects("Kurs", nullptr, "", "", 0, nullptr, 0);
    EXPECT_EQ(JsonToText(r), R"({"class_name":"Kurs","total_count":120,"returned_count":2,"truncated":true,"items":[)"
                             R"({"class_name":"Sonderkurs","oid":"a","display_name":"Alt","Preis":1},)"
                             R"({"class_name":"Kurs","oid":"b","display_name":null}]})");
    worker.Script("POST", "classes/Kurs/search", TFakeReply::Ok(Json::parse(R"({"returned":7,"items":[{"oid":"c"}]})")));
    r = bridge.SearchObjects("Kurs", nullptr, "", "", 0, nullptr, 0);
    EXPECT_EQ(JsonToText(r), R"({"class_name":"Kurs","returned_count":7,"items":[{"class_name":"Kurs","oid":"c","display_name":""}]})");
    worker.Script("POST", "classes/Kurs/search", TFakeReply::Ok(Json::array()));
    EXPECT_EQ(BridgeError([&] { bridge.SearchObjects("Kurs", nullptr, "", "", 0, nullptr, 0); }),
              "Unerwartete Antwort des Workers (search Kurs).");
}

TEST_F(BridgeTest, AggregateSendsItsBodyAndDropsServerTime) {
    const Json result = bridge.AggregateObjects("Teilnehmer", nullptr, " ", "", " Kurs ", 0, "");
    EXPECT_EQ(Last().Body, R"({"function":"count","groupBy":"Kurs"})");
    EXPECT_FALSE(result.contains("serverMs"));
    EXPECT_EQ(result["total_count"], 12);
    EXPECT_EQ(result["groups"][0]["group"], "Deutsch B1 Intensiv");
    EXPECT_EQ(result["groups"][0]["count"], 3);

    const Json filters = Json::parse(R"([{"property":"Aktiv","operator":"Equal","value":"true"}])");
    const Json cross = bridge.AggregateObjects("Teilnehmer", &filters, "count", "", "Ort", 50, "Kurs.Kurstyp");
    EXPECT_EQ(Last().Body, R"({"filter":[{"property":"Aktiv","operator":"Equal","value":"true"}],"function":"count",)"
                           R"("groupBy":"Ort","columnBy":"Kurs.Kurstyp","maxGroups":50})");
    EXPECT_EQ(cross["columns"], Json::array({"EDV-Kurs", "Erste Hilfe", "Sprachkurs"}));
    EXPECT_EQ(cross["total_count"], 10);
}

TEST_F(BridgeTest, ObjectPathsKeepOidsWhole) {
    const std::string oid = Oid("Kurs", "Excel Aufbau");
    ASSERT_NE(oid.find('/'), std::string::npos);
    const Json object = bridge.GetObject("Kurs", "  " + oid + " ");
    EXPECT_EQ(object["display_name"], "Excel Aufbau");
    std::string encoded = oid;
    for (const auto& [from, to] : {std::pair{"/", "%2F"}, {"+", "%2B"}, {"=", "%3D"}}) encoded = ReplaceAll(encoded, from, to);
    EXPECT_EQ(Last().Target, "/api/v1/objects/Kurs/" + encoded);
    EXPECT_EQ(bridge.DisplayNameOf("Kurs", oid), "Excel Aufbau");
    EXPECT_EQ(Last().Target, "/api/v1/objects/Kurs/" + encoded + "/displayname");
}

TEST_F(BridgeTest, CreateUpdateDelete) {
    const std::string kurs = Oid("Kurs", "Excel Aufbau");
    const std::string mitarbeiter = Oid("Mitarbeiter", "Berger, Anna");
    const Json props{{"Betreff", "Excel Aufbau Tag 2"}, {"Beginn", "2026-03-03T08:30:00"}};
    const Json assocs{{"Anwender", Json::array({mitarbeiter})}};
    const Json created = bridge.CreateObject("termine", &props, &assocs, "Kurs", kurs, "collTermine");
    EXPECT_EQ(Last().Target, "/api/v1/objects/Termin");
    EXPECT_EQ(Last().Body, R"({"properties":{"Betreff":"Excel Aufbau Tag 2","Beginn":"2026-03-03T08:30:00"},)"
                           R"("associations":{"Anwender":[")" + mitarbeiter + R"("]},"ownerClass":"Kurs","ownerOID":")" +
                               kurs + R"(","collection":"collTermine"})");
    const std::string oid = created["oid"];
    EXPECT_EQ(log.back(), "Objekt angelegt: Termin \"Excel Aufbau Tag 2\" (" + oid + ")");

    const Json change{{"Betreff", "Excel Aufbau – Tag 2"}};
    const Json updated = bridge.UpdateObject("Termin", oid, &change, nullptr);
    EXPECT_EQ(Last().Body, R"({"properties":{"Betreff":"Excel Aufbau \u2013 Tag 2"}})");
    EXPECT_EQ(updated["display_name"], "Excel Aufbau – Tag 2");
    EXPECT_EQ(log.back(), "Objekt geändert: Termin \"Excel Aufbau – Tag 2\"");
    bridge.UpdateObject("Termin", oid, nullptr, nullptr);
    EXPECT_EQ(Last().Body, "{}");

    bridge.DeleteObject("Termin", oid);
    EXPECT_EQ(Last().Method, "POST");
    EXPECT_EQ(Last().Body, "{}");
    EXPECT_EQ(log.back(), "Objekt gelöscht: Termin \"Excel Aufbau – Tag 2\"");
    EXPECT_EQ(worker.Data().FindObject("Termin", oid), nullptr);

    // A worker error travels as the bridge's error with the client's message.
    EXPECT_EQ(BridgeError([&] { bridge.DeleteObject("Termin", oid); }),
              "POST objects/Termin/" + TRestClient::EncodeURLPart(oid) + "/delete: Objekt Termin \"" + oid +
                  "\" nicht gefunden. (HTTP 404 NotFound)");
}

TEST_F(BridgeTest, Functions) {
    const Json functions = bridge.ListFunctions("Kurs");
    ASSERT_EQ(functions.size(), 2u);
    const std::string fn = functions[1]["oid"];
    EXPECT_EQ(bridge.FunctionDisplayName("Kurs", " " + AsciiLower(fn) + " "), "Teilnehmerliste drucken");
    EXPECT_EQ(bridge.FunctionDisplayName("Kurs", "unbekannt"), "unbekannt");

    const Json oids = Json::parse(R"(["a1", 42, null, "  ", " b2 "])");
    const Json answer = bridge.ExecuteFunction("Kurs", fn, &oids, " x=1 ");
    EXPECT_EQ(Last().Target, "/api/v1/classes/Kurs/functions/" + TRestClient::EncodeURLPart(fn));
    EXPECT_EQ(Last().Body, R"({"oids":["a1","42","b2"]})");
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "ExecuteFunction: Parameter \" x=1 \" werden vom Worker nicht unterstützt und ignoriert."),
              log.end());
    EXPECT_EQ(log.back(), "Funktion " + fn + " ausgeführt: " + JsonToText(answer));

    worker.Script("GET", "classes/Kurs/functions", TFakeReply::Ok(Json{{"functions", Json::array()}}));
    EXPECT_EQ(bridge.ListFunctions("Kurs"), Json::array());
}

TEST_F(BridgeTest, DisplayNamesNeverRaise) {
    const std::string kurs = Oid("Kurs", "Excel Aufbau");
    EXPECT_EQ(bridge.PropertyDisplayName("Kurs", "MaxTeilnehmer"), "Max. Teilnehmer");
    EXPECT_EQ(bridge.PropertyDisplayName("Planet", "Masse"), "Masse");
    worker.Script("GET", "objects/Kurs/*", TFakeReply::Ok(Json{{"displayName", "  "}}));
    EXPECT_EQ(bridge.DisplayNameOf("Kurs", kurs), kurs);
    worker.Script("GET", "objects/Kurs/*", TFakeReply::HtmlPage(500));
    EXPECT_EQ(bridge.DisplayNameOf("Kurs", kurs), kurs);
}

TEST_F(BridgeTest, SessionRenewalKeepsTheConnection) {
    worker.ExpireSessions();
    EXPECT_EQ(bridge.GetObject("Kurs", Oid("Kurs", "Excel Aufbau"))["display_name"], "Excel Aufbau");
    EXPECT_TRUE(bridge.Connected());

    worker.ExpireSessions();
    worker.Script("POST", "login", TFakeReply::ErrorObject(503, "Down", "Wartung"));
    EXPECT_EQ(BridgeError([&] { bridge.ListFunctions("Kurs"); }), "Anmeldung am diZoruVezize: Wartung (HTTP 503 Down)");
    EXPECT_FALSE(bridge.Connected());
    EXPECT_EQ(BridgeError([&] { bridge.ListFunctions("Kurs"); }), "Keine Verbindung zum diZoruVezize.");
}
