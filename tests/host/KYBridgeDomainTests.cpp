/*
 * Checks the bridge's domain calls against the fixture's fake worker: billing rules, bookings,
 * associations, distribution lists, rich text, templates and documents, conference links and
 * uploads. For each call it checks the exact request target and body sent, the log line written,
 * how worker errors come back as EKYBridge messages, and which bad arguments are refused before
 * any request. Objects are found by display name through Oid(), and the last request is read
 * through Last().
 */
#include "tests/host/BridgeFixture.h"

#include "common/JsonWriter.h"
#include "common/TextFile.h"
#include "platform/Base64.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
using fakes::TFakeReply;
using BridgeTest = quarvel::testing::BridgeTest;

namespace {

// Percent-encodes an OID as the bridge does in object paths, so expected targets match byte for
// byte.
std::string Enc(const std::string& text) { return TRestClient::EncodeURLPart(text); }

}  // namespace

// Arguments are trimmed, and blank optional parameters are dropped (ListKonten sends only
// "search=100"). A limit of 0 omits "limit", and flags add "alle=1" only when true. "search" is
// percent-encoded: a space becomes %20 and "ä" becomes its UTF-8 bytes %C3%A4. Some parameters
// stay even when empty, such as "basis=", "search=" for the Buchungsfaelle and "format=".
TEST_F(BridgeTest, QueryStringsOfTheLookups) {
    const std::string kurs = Oid("Kurs", "Deutsch B1 Intensiv");
    const std::string obj = "/api/v1/objects/Kurs/" + Enc(kurs);
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { bridge.ListRechenfaelle("", ""); }, "/api/v1/rechenfaelle?basis="},
        {[&] { bridge.ListRechenfaelle(" Vertrag ", " voll zahler "); }, "/api/v1/rechenfaelle?basis=Vertrag&search=voll%20zahler"},
        {[&] { bridge.RechenfallInfo(" 1001 "); }, "/api/v1/rechenfaelle/1001"},
        {[&] { bridge.ListBuchungsfaelle("", false); }, "/api/v1/buchen/buchungsfaelle?search="},
        {[&] { bridge.ListBuchungsfaelle("Bank", true); }, "/api/v1/buchen/buchungsfaelle?search=Bank&alle=1"},
        {[&] { bridge.ListKonten("100", "  ", " "); }, "/api/v1/buchen/konten?search=100"},
        {[&] { bridge.ListKonten("100", "TN", "Debitor"); }, "/api/v1/buchen/konten?search=100&debitorensystem=TN&art=Debitor"},
        {[&] { bridge.ListOffenePosten("10001", "", false); }, "/api/v1/buchen/offene-posten?konto=10001"},
        {[&] { bridge.ListOffenePosten("10001", "TN", true); }, "/api/v1/buchen/offene-posten?konto=10001&debitorensystem=TN&alle=1"},
        {[&] { bridge.ListWordTemplates("Kurs", kurs, ""); }, obj + "/wordtemplates"},
        {[&] { bridge.ListWordTemplates("Kurs", kurs, "Bestät"); }, obj + "/wordtemplates?search=Best%C3%A4t"},
        {[&] { bridge.ListDocuments("Kurs", kurs, "", 20); }, obj + "/documents?limit=20"},
        {[&] { bridge.ListDocuments("Kurs", kurs, "Vertrag", 5); }, obj + "/documents?search=Vertrag&limit=5"},
        {[&] { bridge.ListDocuments("Kurs", kurs, "", 0); }, obj + "/documents"},
        {[&] { bridge.GetRichText("Kurs", kurs, " BeschreibungRTF ", ""); }, obj + "/richtext?field=BeschreibungRTF&format="},
    };
    // Each case is checked right after its call, so Last() is the request that call just sent.
    for (const auto& [call, target] : cases) {
        call();
        EXPECT_EQ(Last().Method, "GET");
        EXPECT_EQ(Last().Target, target);
    }
}

// SetUp cleared the request count. A count of 0 after all six cases therefore shows that every
// refusal was raised before anything reached the worker. DownloadDocument also empties its output
// string ("alt" becomes "") when it refuses.
TEST_F(BridgeTest, DomainRefusalsSendNoRequest) {
    const std::string kurs = Oid("Kurs", "Deutsch B1 Intensiv");
    std::string content = "alt";
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { bridge.RechenfallInfo("  "); }, "Kein Rechenfall angegeben (id, rfid oder Name)."},
        {[&] { bridge.ListKonten(" ", "TN", ""); },
         "Für list_konten einen Suchtext angeben (Kontonummer, Anfang der Nummer oder Inhaber)."},
        {[&] { bridge.ListOffenePosten("", "", true); },
         "Für list_offene_posten das Konto angeben (Kontonummer oder Inhaber)."},
        {[&] { bridge.CreateDocumentFromTemplate("Kurs", kurs, " "); },
         "Für create_document_from_template muss eine template_oid angegeben werden (siehe list_word_templates)."},
        {[&] { bridge.DownloadDocument("Kurs", kurs, "", content); },
         "Für download_document muss eine document_oid angegeben werden (siehe list_ablage_documents)."},
        {[&] { bridge.TerminKonferenz("Termin", "abc"); },
         "Ungültige OID \"abc\" (erwartet wird die 44-stellige oid aus search_objects)."},
    };
    for (const auto& [call, message] : cases) EXPECT_EQ(BridgeError(call), message);
    EXPECT_EQ(content, "");
    EXPECT_EQ(worker.RequestCount(), 0u);
}

// RechenfallDisplayName gives "name (key)" for a known key and returns an unknown argument
// untouched, spaces included. A worker 404 becomes an EKYBridge whose text holds the method, the
// path, the worker's message and the HTTP status.
TEST_F(BridgeTest, BillingRules) {
    const Json list = bridge.ListRechenfaelle("Vertrag", "");
    EXPECT_EQ(list["count"], 3);
    EXPECT_EQ(bridge.RechenfallDisplayName("1001"), "Vollzahler (1001)");
    EXPECT_EQ(bridge.RechenfallDisplayName(" unbekannt "), " unbekannt ");
    EXPECT_EQ(BridgeError([&] { bridge.RechenfallInfo("x"); }),
              "GET rechenfaelle/x: Rechenfall \"x\" nicht gefunden. (HTTP 404 NotFound)");

    // The key " 2001 " is trimmed in the body. The log line joins the contract's display name with
    // the rule name taken from the worker's answer.
    const std::string vertrag = worker.Data().ObjectsOf("Vertrag")[1]["oid"];
    const Json answer = bridge.AssignRechenfall("Vertrag", vertrag, " 2001 ");
    EXPECT_EQ(Last().Body, R"({"rechenfall":"2001"})");
    EXPECT_EQ(answer["rechenfall_name"], "Förderung Bildungsgutschein");
    EXPECT_EQ(log.back(), "Rechenfall zugeordnet: Vertrag \"V-2026-102\" -> Förderung Bildungsgutschein");
    // An empty key goes to the worker, which decides.
    EXPECT_THROW(bridge.AssignRechenfall("Vertrag", vertrag, " "), EKYBridge);
    // The blank key is trimmed to "" and still sent, so the throw comes from the worker's reply.
    EXPECT_EQ(Last().Body, R"({"rechenfall":""})");
}

// Association and mode are trimmed and "preview" is always in the body. A preview writes only the
// request line to the log, while a real change adds a change line. A null oids pointer is sent as
// an empty array.
TEST_F(BridgeTest, AssociationItems) {
    const std::string termin = Oid("Termin", "Dozentenbesprechung");
    const std::string deniz = Oid("Mitarbeiter", "Öztürk, Deniz");
    const Json oids = Json::array({deniz});
    const Json preview = bridge.SetAssociationItems("Termin", termin, " Anwender ", " add ", &oids, true);
    EXPECT_EQ(Last().Body, R"({"association":"Anwender","mode":"add","oids":[")" + deniz + R"("],"preview":true})");
    EXPECT_TRUE(preview["geaendert"].get<bool>());
    EXPECT_EQ(preview["nachher"].size(), 2u);
    EXPECT_TRUE(log.back().starts_with("POST "));  // no change line for a preview

    bridge.SetAssociationItems("Termin", termin, "Anwender", "add", &oids, false);
    EXPECT_EQ(log.back(), "Mehrfachassoziation geändert: Termin \"Dozentenbesprechung\" Anwender (add)");
    const Json object = bridge.GetObject("Termin", termin);
    EXPECT_EQ(object["associations"][1]["items"][0]["display_name"], "Öztürk, Deniz");

    bridge.SetAssociationItems("Termin", termin, "Anwender", "replace", nullptr, true);
    EXPECT_EQ(Last().Body, R"({"association":"Anwender","mode":"replace","oids":[],"preview":true})");
}

// A blank verteiler name leaves "verteiler" out of the body, and a given name is sent. An add that
// changes nothing ("geaendert" false) logs only the request line, shown by the log holding exactly
// one entry after the clear. Replace with null items sends an empty array, and the preview then
// reports both earlier items as removed and 0 afterwards.
TEST_F(BridgeTest, DistributionListItems) {
    const std::string termin = Oid("Termin", "Dozentenbesprechung");
    const Json items = Json::array({Json{{"class_name", "Person"}, {"oid", Oid("Person", "Huber, Maria")}},
                                    Json{{"class_name", "Teilnehmer"}, {"oid", Oid("Teilnehmer", "Müller, Jonas")}}});
    bridge.SetVerteilerItems("Termin", termin, "  ", "add", &items, false);
    EXPECT_EQ(Last().Body, R"({"mode":"add","items":)" + JsonToText(items) + "}");
    EXPECT_EQ(log.back(), "Verteiler geändert: Termin \"Dozentenbesprechung\" (add)");

    log.clear();
    const Json again = bridge.SetVerteilerItems("Termin", termin, "Verteiler", "add", &items, false);
    EXPECT_EQ(Last().Body, R"({"verteiler":"Verteiler","mode":"add","items":)" + JsonToText(items) + "}");
    EXPECT_FALSE(again["geaendert"].get<bool>());
    // The request line gives the path relative to /api/v1/, with the OID encoded by Enc.
    EXPECT_EQ(log, std::vector<std::string>{"POST objects/Termin/" + Enc(termin) + "/verteiler-items"});

    const Json removed = bridge.SetVerteilerItems("Termin", termin, "", "replace", nullptr, true);
    EXPECT_EQ(Last().Body, R"({"mode":"replace","items":[],"preview":true})");
    EXPECT_EQ(removed["anzahl_nachher"], 0);
    EXPECT_EQ(removed["entfernt"].size(), 2u);
}

TEST_F(BridgeTest, RichText) {
    const std::string kurs = Oid("Kurs", "Deutsch B1 Intensiv");
    const Json current = bridge.GetRichText("Kurs", kurs, "BeschreibungRTF", "text");
    EXPECT_TRUE(current["formatiert"].get<bool>());

    EXPECT_EQ(BridgeError([&] { bridge.SetRichText("Kurs", kurs, "BeschreibungRTF", "neu", "markdown", "replace", false); }),
              "POST objects/Kurs/" + Enc(kurs) +
                  "/richtext: Das Feld enthält Formatierungen oder Bilder, die beim Ersetzen verloren gehen. (HTTP 409 "
                  "FormattingWouldBeLost)");
    bridge.SetRichText("Kurs", kurs, " BeschreibungRTF ", "# Ziel\nB1 – sicher", " markdown ", " append ", false);
    EXPECT_EQ(Last().Body, R"({"field":"BeschreibungRTF","content":"# Ziel\nB1 \u2013 sicher","format":"markdown","mode":"append"})");
    EXPECT_EQ(log.back(), "RTF-Feld geschrieben: Kurs \"Deutsch B1 Intensiv\"  BeschreibungRTF  (append)");
    bridge.SetRichText("Kurs", kurs, "BeschreibungRTF", "x", "text", "replace", true);
    EXPECT_EQ(Last().Body, R"({"field":"BeschreibungRTF","content":"x","format":"text","mode":"replace","overwrite_formatting":true})");

    // An 8-byte PNG signature plus 100 NUL bytes, 108 bytes in all, which "bytes" in the answer
    // must report. Only the file name of the path is sent, and the content is sent as base64. The
    // caption is trimmed; an empty caption and a width of 0 are left out of the body.
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(100, '\0');
    const Json image = bridge.InsertRichTextImage("Kurs", kurs, "BeschreibungRTF", png, "/tmp/ablage/Zwischenablage 1.png",
                                                  "append", " Bild 1 ", 640, false);
    EXPECT_EQ(Last().Body, R"({"field":"BeschreibungRTF","file_name":"Zwischenablage 1.png","content_base64":")" +
                               Base64Encode(png) + R"(","mode":"append","caption":"Bild 1","width":640})");
    EXPECT_EQ(image["bytes"], png.size());
    EXPECT_EQ(log.back(), "Bild in RTF-Feld eingefügt: Kurs \"Deutsch B1 Intensiv\" BeschreibungRTF (Zwischenablage 1.png)");
    bridge.InsertRichTextImage("Kurs", kurs, "BeschreibungRTF", png, "a.png", "replace", "", 0, true);
    EXPECT_EQ(Last().Body, R"({"field":"BeschreibungRTF","file_name":"a.png","content_base64":")" + Base64Encode(png) +
                               R"(","mode":"replace","overwrite_formatting":true})");
}

// The caller's object is sent unchanged, in its key order and with 445.5 kept as a number. The log
// writes buchbar as "True" or "False", and an empty object gets false from the fake.
TEST_F(BridgeTest, BookingPreviewSendsTheCallersObject) {
    const Json body{{"konto", "10001"}, {"betrag", 445.5}, {"text", "Zahlung"}};
    const Json answer = bridge.BuchungVorschau(body);
    EXPECT_EQ(Last().Body, R"({"konto":"10001","betrag":445.5,"text":"Zahlung"})");
    EXPECT_TRUE(answer["buchbar"].get<bool>());
    EXPECT_EQ(log.back(), "Buchungsvorschau: buchbar=True");
    bridge.BuchungVorschau(Json::object());
    EXPECT_EQ(log.back(), "Buchungsvorschau: buchbar=False");
}

// The template OID is trimmed, and the log names the template by its display name.
// DownloadDocument decodes contentBase64 into content, drops that key from the returned JSON, and
// logs the byte count: "%PDF-1.4\n" is 9 bytes.
TEST_F(BridgeTest, TemplatesAndDocuments) {
    const std::string kurs = Oid("Kurs", "Deutsch B1 Intensiv");
    const Json templates = bridge.ListWordTemplates("Kurs", kurs, "");
    ASSERT_EQ(templates["items"].size(), 2u);
    const std::string tpl = templates["items"][0]["oid"];
    const Json created = bridge.CreateDocumentFromTemplate("Kurs", kurs, " " + tpl + " ");
    EXPECT_EQ(Last().Body, R"({"template_oid":")" + tpl + R"("})");
    EXPECT_EQ(log.back(), "Dokument erstellt: Kurs \"Deutsch B1 Intensiv\" <- Vorlage \"Anmeldebestätigung\"");

    const Json docs = bridge.ListDocuments("Kurs", kurs, "pdf", 0);
    ASSERT_EQ(docs["items"].size(), 1u);
    std::string content;
    const std::string docOid = docs["items"][0]["oid"];
    const Json doc = bridge.DownloadDocument("Kurs", kurs, docOid, content);
    EXPECT_EQ(content, "%PDF-1.4\n");  // sent in lines with CR LF
    EXPECT_FALSE(doc.contains("contentBase64"));
    EXPECT_EQ(doc["datei"], "Kursplan.pdf");
    EXPECT_EQ(log.back(), "Dokument geladen: Kursplan.pdf (9 Bytes)");

    // A scripted reply answers any GET under objects/Kurs/. A reply without contentBase64 still
    // succeeds and leaves content empty.
    worker.Script("GET", "objects/Kurs/*", TFakeReply::Ok(Json{{"datei", "leer.txt"}}));
    EXPECT_TRUE(bridge.DownloadDocument("Kurs", kurs, docOid, content).contains("datei"));
    EXPECT_EQ(content, "");
    // A damaged payload is an error, never a shorter file.
    worker.Script("GET", "objects/Kurs/*", TFakeReply::Ok(Json{{"datei", "x.pdf"}, {"contentBase64", "JVBE!Rg=="}}));
    // The '!' makes the base64 invalid, so the call throws and content stays empty rather than
    // holding a partial decode.
    EXPECT_EQ(BridgeError([&] { bridge.DownloadDocument("Kurs", kurs, docOid, content); }),
              "Das Dokument \"x.pdf\" kam beschädigt vom Worker (ungültiges Base64) und wurde nicht übernommen.");
    EXPECT_EQ(content, "");
}

// The URL is trimmed but the label is sent with its spaces. TerminKonferenz then returns both
// exactly as stored.
TEST_F(BridgeTest, ConferenceLink) {
    const std::string termin = Oid("Termin", "Excel Aufbau Tag 1");
    EXPECT_EQ(bridge.TerminKonferenz("Termin", termin)["konferenz_link"], "");
    bridge.TerminKonferenzlinkEintragen("Termin", termin, " https://zoom.example/j/1 ", " Zoom ");
    EXPECT_EQ(Last().Body, R"({"url":"https://zoom.example/j/1","beschriftung":" Zoom "})");
    EXPECT_EQ(bridge.TerminKonferenz("Termin", termin)["konferenz_link"], "https://zoom.example/j/1");
    EXPECT_EQ(bridge.TerminKonferenz("Termin", termin)["konferenz_anbieter"], " Zoom ");
}

// A relative name is joined to the folder and gives 1. A full path is used as given, even with a
// folder that does not exist, and gives 2. A missing file and a directory both give 12 with no
// request, even beside an invalid OID, so the file is checked before the OID. A worker status 13
// becomes an error, an empty 200 reply still gives 1, and an existing file with a short OID
// throws.
TEST_F(BridgeTest, UploadFile) {
    const std::string kurs = Oid("Kurs", "Deutsch B1 Intensiv");
    fakes::TTempFolder temp;
    WriteFileAtomic(temp.Path() / "Bericht.pdf", "%PDF");
    WriteFileAtomic(temp.Path() / "Bild.png", "PNG");
    std::filesystem::create_directories(temp.Path() / "Ordner.pdf");

    EXPECT_EQ(bridge.UploadFile("Kurs", kurs, temp.Path(), "Bericht.pdf"), 1);
    EXPECT_EQ(Last().BodyJson()["fileName"], "Bericht.pdf");
    EXPECT_EQ(bridge.UploadFile("Kurs", kurs, "/gibt/es/nicht", temp.Path() / "Bild.png"), 2);
    const auto before = worker.RequestCount();
    EXPECT_EQ(bridge.UploadFile("Kurs", "keine oid", temp.Path(), "Fehlt.pdf"), 12);
    EXPECT_EQ(bridge.UploadFile("Kurs", kurs, temp.Path(), "Ordner.pdf"), 12);
    EXPECT_EQ(worker.RequestCount(), before);

    worker.Script("POST", "objects/*", TFakeReply::Ok(Json{{"status", 13}}));
    EXPECT_EQ(BridgeError([&] { bridge.UploadFile("Kurs", kurs, temp.Path(), "Bericht.pdf"); }),
              "Die Datei \"Bericht.pdf\" konnte nicht abgelegt werden (Status 13).");
    worker.Script("POST", "objects/*", TFakeReply::Empty(200));
    EXPECT_EQ(bridge.UploadFile("Kurs", kurs, temp.Path(), "Bericht.pdf"), 1);
    EXPECT_EQ(BridgeError([&] { bridge.UploadFile("Kurs", "kurz", temp.Path(), "Bericht.pdf"); }),
              "Ungültige OID \"kurz\" (erwartet wird die 44-stellige oid aus search_objects).");
}

// A null pointer, JSON null and an empty array all give "(keine)", and an array joins its names
// with "; ". An object that names its class is resolved without the association. Otherwise an
// association unknown on Termin returns the OID itself, and an OID the worker does not know comes
// back unchanged.
TEST_F(BridgeTest, AssociationTargetDisplayNames) {
    const std::string anna = Oid("Mitarbeiter", "Berger, Anna"), deniz = Oid("Mitarbeiter", "Öztürk, Deniz");
    const std::string person = Oid("Person", "Huber, Maria");
    const Json null, empty = Json::array(), two = Json::array({anna, deniz});
    const Json object{{"oid", person}, {"class_name", "Person"}};
    const Json single(anna), unknown("nicht-da");
    struct TCase {
        std::string association;
        const Json* value;
        std::string expected;
    };
    const std::vector<TCase> cases = {
        {"Anwender", nullptr, "(keine)"},
        {"Anwender", &null, "(keine)"},
        {"Anwender", &empty, "(keine)"},
        {"Anwender", &two, "Berger, Anna; Öztürk, Deniz"},
        {"Anwender", &single, "Berger, Anna"},
        {"Gibtsnicht", &object, "Huber, Maria"},        // names its class: no association look-up
        {"Gibtsnicht", &single, anna},                  // unknown association: the OID
        {"Anwender", &unknown, "nicht-da"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bridge.AssociationTargetDisplayName("Termin", c.association, c.value), c.expected) << c.association;
}
