#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/HttpClient.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "host/RestClient.h"
#include "tests/fakes/FakeWorker.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
using fakes::TFakeReply;
using fakes::TFakeWorker;

namespace {

class RestClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        client.SetOnLog([this](TRestClient&, const std::string& line) { log.push_back(line); });
    }
    void SignIn() { client.Login(worker.BaseUrl(), "", TFakeWorker::kUser, TFakeWorker::kPassword); }
    std::size_t Logins() const { return worker.CountRequests("POST", "login"); }

    TFakeWorker worker;
    TRestClient client;
    std::vector<std::string> log;
};

template <class F>
ERestError CatchRest(F&& f) {
    try {
        f();
    } catch (const ERestError& e) {
        return e;
    }
    ADD_FAILURE() << "no ERestError";
    return ERestError(-1, "", "");
}

}  // namespace

TEST(RestClientStatic, NormalizeBaseURL) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"server:9002", "http://server:9002/api/v1/"},
        {"  https://server/api/v2 ", "https://server/api/v2/"},
        {"https://server/myapi", "https://server/myapi/api/v1/"},
        {"HTTP://Host/API", "HTTP://Host/API/"},
        {"http://server:9002/api/v1/", "http://server:9002/api/v1/"},
        {"127.0.0.1:9002/", "http://127.0.0.1:9002/api/v1/"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(TRestClient::NormalizeBaseURL(in), out) << in;
        EXPECT_EQ(TRestClient::NormalizeBaseURL(out), out) << "idempotent: " << out;
    }
    const ERestError e = CatchRest([] { TRestClient::NormalizeBaseURL("   "); });
    EXPECT_STREQ(e.what(), "Keine Service-URL angegeben.");
    EXPECT_EQ(e.Code(), "BadRequest");
    EXPECT_EQ(e.Status(), 0);
}

TEST(RestClientStatic, EncodeURLPart) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Straße 1/2", "Stra%C3%9Fe%201%2F2"},
        {"AZaz09-_.~", "AZaz09-_.~"},
        {"a+b=c/d", "a%2Bb%3Dc%2Fd"},
        {"?&#%", "%3F%26%23%25"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TRestClient::EncodeURLPart(in), out) << in;
}

TEST(RestClientStatic, ExtractErrorMessage) {
    struct TCase {
        std::string body, message, code;
    };
    const std::vector<TCase> cases = {
        {R"({"error":{"code":"X1","message":"Kaputt","detail":"Zeile 3"}})", "Kaputt [Zeile 3]", "X1"},
        {R"({"error":{"code":"X1","message":"Kaputt","detail":"Kaputt"}})", "Kaputt", "X1"},
        {R"({"error":{"code":"X2","detail":"nur Detail"}})", " [nur Detail]", "X2"},
        {R"({"message":"Oben"})", "Oben", ""},
        {R"({"error":"Text statt Objekt","message":"Oben"})", "Oben", ""},
        {R"({"error":{"code":7,"message":42}})", "42", "7"},
        {"  \n<!DOCTYPE html><html>...</html>", "(HTML-Fehlerseite)", ""},
        {"<HTML><body>x</body></HTML>", "(HTML-Fehlerseite)", ""},
        {"  Service Unavailable \r\n", "Service Unavailable", ""},
        {R"({"status":"kaputt"})", R"({"status":"kaputt"})", ""},
        {"  ", "", ""},
        {std::string(500, 'x'), std::string(400, 'x'), ""},
    };
    for (const auto& c : cases) {
        std::string code = "vorher";
        EXPECT_EQ(TRestClient::ExtractErrorMessage(c.body, code), c.message) << c.body;
        EXPECT_EQ(code, c.code) << c.body;
    }
}

TEST_F(RestClientTest, LoginSendsCredentialsAndReadsTheAnswer) {
    worker.SetApiKey("k-123");
    client.Login(" " + worker.BaseUrl() + " ", " k-123 ", " anna ", TFakeWorker::kPassword);
    EXPECT_TRUE(client.LoggedIn());
    EXPECT_EQ(client.VersionInfo(), "Worker 3.2.1, Framework 9.4, Datenbank 2026.1");
    EXPECT_EQ(client.WorkerVersion(), "3.2.1");
    EXPECT_EQ(client.UserName(), "anna");
    ASSERT_NE(client.LoginInfo(), nullptr);
    EXPECT_EQ((*client.LoginInfo())["user"]["displayName"], "Anna Berger");

    const auto req = worker.LastRequest();
    EXPECT_EQ(req.Method, "POST");
    EXPECT_EQ(req.Target, "/api/v1/login");
    EXPECT_EQ(req.Body, R"({"user":"anna","password":"geheim"})");
    EXPECT_EQ(req.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(req.Header("Accept"), "application/json");
    EXPECT_EQ(req.Header("X-Api-Key"), "k-123");
    EXPECT_EQ(req.Header("Authorization"), "");
    EXPECT_EQ(req.Header("User-Agent"), "Quarvel3/1.0 (Linux)");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "POST login an " + worker.BaseUrl() + " als \"anna\"");
    EXPECT_EQ(log[1], "Angemeldet (Worker 3.2.1, Framework 9.4, Datenbank 2026.1)");
}

TEST_F(RestClientTest, LoginWithoutKeySendsNoKeyHeaderAndEscapesTheBody) {
    worker.AddAccount("jörg", "p\"w\\\n", Json{{"login", "jörg"}});
    client.Login(worker.BaseUrl(), "  ", "jörg", "p\"w\\\n");
    const auto req = worker.LastRequest();
    EXPECT_EQ(req.Header("X-Api-Key"), "");
    EXPECT_EQ(req.Body, R"({"user":"j\u00F6rg","password":"p\"w\\\n"})");
}

TEST_F(RestClientTest, LoginFailures) {
    struct TCase {
        TFakeReply reply;
        std::string message, code;
        int status;
    };
    const std::vector<TCase> cases = {
        {TFakeReply::Empty(204), "Anmeldung am diZoruVezize: keine Fehlerbeschreibung (HTTP 204 HTTP204)", "HTTP204", 204},
        {TFakeReply::Ok(Json{{"version", {{"worker", "1"}}}}),
         R"(Die Anmeldung lieferte kein Token: {"version":{"worker":"1"}})", "BadResponse", 200},
        {TFakeReply::Ok(Json::array()), "Die Anmeldung lieferte kein JSON-Objekt.", "BadResponse", 200},
        {TFakeReply::Empty(200), "Die Anmeldung lieferte kein JSON-Objekt.", "BadResponse", 200},
        {TFakeReply::ErrorObject(401, "LoginFailed", "Benutzername oder Passwort falsch."),
         "Anmeldung am diZoruVezize: Benutzername oder Passwort falsch. (HTTP 401 LoginFailed)", "LoginFailed", 401},
    };
    for (const auto& c : cases) {
        worker.Script("POST", "login", c.reply);
        const ERestError e = CatchRest([&] { SignIn(); });
        EXPECT_EQ(e.what(), c.message);
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Status(), c.status);
        EXPECT_FALSE(client.LoggedIn());
    }
    // A real rejection by the worker, and a key the worker does not accept.
    const ERestError wrong = CatchRest([&] { client.Login(worker.BaseUrl(), "", "anna", "falsch"); });
    EXPECT_EQ(wrong.Code(), "LoginFailed");
    worker.SetApiKey("richtig");
    const ERestError key = CatchRest([&] { client.Login(worker.BaseUrl(), "falsch", "anna", "geheim"); });
    EXPECT_STREQ(key.what(), "Anmeldung am diZoruVezize: API-Schlüssel ungültig. (HTTP 403 InvalidApiKey)");
}

TEST_F(RestClientTest, ErrorShapesBecomeGermanMessages) {
    SignIn();
    struct TCase {
        TFakeReply reply;
        std::string message, code;
    };
    const std::vector<TCase> cases = {
        {TFakeReply::ErrorObject(404, "NotFound", "Objekt fehlt", "oid=abc"),
         "GET model: Objekt fehlt [oid=abc] (HTTP 404 NotFound)", "NotFound"},
        {TFakeReply::MessageOnly(422, "Ungültige Eingabe"), "GET model: Ungültige Eingabe (HTTP 422 HTTP422)", "HTTP422"},
        {TFakeReply::HtmlPage(502), "GET model: (HTML-Fehlerseite) (HTTP 502 HTTP502)", "HTTP502"},
        {TFakeReply::PlainText(503, "Wartung bis 12 Uhr"), "GET model: Wartung bis 12 Uhr (HTTP 503 HTTP503)", "HTTP503"},
        {TFakeReply::Empty(500), "GET model: keine Fehlerbeschreibung (HTTP 500 HTTP500)", "HTTP500"},
    };
    for (const auto& c : cases) {
        worker.Script("GET", "model", c.reply);
        const ERestError e = CatchRest([&] { client.Get("model"); });
        EXPECT_EQ(e.what(), c.message);
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Status(), c.reply.Status);
    }
    worker.Script("POST", "objects/Kurs", TFakeReply::ErrorObject(400, "X", "nein"));
    EXPECT_STREQ(CatchRest([&] { client.Post("objects/Kurs"); }).what(), "POST objects/Kurs: nein (HTTP 400 X)");
}

TEST_F(RestClientTest, AnswersThatAreNoJson) {
    SignIn();
    worker.Script("GET", "model", TFakeReply::PlainText(200, "kein json"));
    const ERestError e = CatchRest([&] { client.Get("model"); });
    EXPECT_STREQ(e.what(), "Antwort des Workers ist kein gültiges JSON: kein json");
    EXPECT_EQ(e.Code(), "BadResponse");
    EXPECT_EQ(e.Status(), 0);

    worker.Script("GET", "model", TFakeReply::Empty(200));
    EXPECT_FALSE(client.Get("model").has_value());

    // Bad UTF-8 from the worker is read with U+FFFD instead of failing.
    worker.Script("GET", "model", TFakeReply::PlainText(200, "{\"name\":\"K\xFFrs\"}"));
    const auto answer = client.Get("model");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["name"], "K\xEF\xBF\xBDrs");
}

TEST_F(RestClientTest, AuthorisedRequestsCarryTheToken) {
    SignIn();
    log.clear();
    const auto model = client.Get("model");
    ASSERT_TRUE(model && model->is_object());
    auto req = worker.LastRequest();
    EXPECT_EQ(req.Header("Authorization"), "Bearer tok-1-anna");
    EXPECT_EQ(req.Header("Accept"), "application/json");
    EXPECT_EQ(req.Header("Content-Type"), "");
    EXPECT_EQ(log, std::vector<std::string>{"GET model"});

    client.Post("classes/Kurs/search");
    req = worker.LastRequest();
    EXPECT_EQ(req.Body, "{}");
    EXPECT_EQ(req.Header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(RestClientTest, OneSilentReLoginAfter401) {
    SignIn();
    worker.ExpireSessions();
    log.clear();
    EXPECT_TRUE(client.Get("model").has_value());
    EXPECT_EQ(Logins(), 2u);
    EXPECT_EQ(worker.LastRequest().Header("Authorization"), "Bearer tok-2-anna");
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "GET model");
    EXPECT_EQ(log[1], "HTTP 401 - Sitzung abgelaufen oder Worker neu gestartet, erneute Anmeldung ...");
    EXPECT_EQ(log[4], "GET model");
}

TEST_F(RestClientTest, ASecond401FailsAfterExactlyOneReLogin) {
    SignIn();
    worker.SetRejectAllTokens(true);
    const ERestError e = CatchRest([&] { client.Get("model"); });
    EXPECT_EQ(e.Status(), 401);
    EXPECT_EQ(e.Code(), "Unauthorized");
    EXPECT_EQ(Logins(), 2u);
    EXPECT_EQ(worker.CountRequests("GET", "model"), 2u);
}

TEST_F(RestClientTest, A401WithoutStoredUserRaisesAtOnce) {
    worker.Script("POST", "login", TFakeReply::Ok(Json{{"token", "t"}}));
    client.Login(worker.BaseUrl(), "", "  ", "");
    EXPECT_EQ(client.VersionInfo(), "");  // no version object
    EXPECT_EQ(log.back(), "Angemeldet ()");
    worker.Script("GET", "model", TFakeReply::ErrorObject(401, "Unauthorized", "abgelaufen"));
    EXPECT_EQ(CatchRest([&] { client.Get("model"); }).Status(), 401);
    EXPECT_EQ(Logins(), 1u);
}

TEST_F(RestClientTest, AFailedReLoginLeavesTheClientSignedOut) {
    SignIn();
    worker.ExpireSessions();
    worker.Script("POST", "login", TFakeReply::ErrorObject(503, "Down", "Wartung"));
    EXPECT_EQ(CatchRest([&] { client.Get("model"); }).Code(), "Down");
    EXPECT_FALSE(client.LoggedIn());
}

TEST_F(RestClientTest, RefusalsSendNoRequest) {
    const ERestError e = CatchRest([&] { client.Get("model"); });
    EXPECT_STREQ(e.what(), "Nicht am diZoruVezize angemeldet.");
    EXPECT_EQ(e.Code(), "Unauthorized");
    EXPECT_EQ(e.Status(), 0);
    EXPECT_EQ(worker.RequestCount(), 0u);

    SignIn();
    worker.ClearRequests();
    // The token goes only to the worker: another host, port or scheme is refused.
    for (const std::string& url : std::vector<std::string>{"http://127.0.0.2:" + std::to_string(worker.Port()) + "/api/v1/model",
                                  "http://127.0.0.1:1/api/v1/model",
                                  "https://127.0.0.1:" + std::to_string(worker.Port()) + "/api/v1/model"}) {
        EXPECT_EQ(CatchRest([&] { client.Get(url); }).Code(), "BadRequest") << url;
    }
    EXPECT_EQ(worker.RequestCount(), 0u);
    // The worker's own origin, in any case, is fine.
    EXPECT_TRUE(client.Get("HTTP://127.0.0.1:" + std::to_string(worker.Port()) + "/api/v1/model").has_value());
}

TEST_F(RestClientTest, UserInformationNeverReachesTheLog) {
    const std::string url = "http://geheim:passwort@127.0.0.1:" + std::to_string(worker.Port()) + "/api/v1/";
    client.Login(url, "", TFakeWorker::kUser, TFakeWorker::kPassword);
    EXPECT_EQ(client.BaseURL(), worker.BaseUrl());
    // An absolute URL on the worker's own origin is accepted; its user information
    // stays out of the request log line and out of the error message.
    const std::string absolute = "http://geheim:passwort@127.0.0.1:" + std::to_string(worker.Port()) + "/api/v1/";
    EXPECT_TRUE(client.Get(absolute + "model").has_value());
    const ERestError e = CatchRest([&] { client.Post(absolute + "fehlt"); });
    EXPECT_EQ(std::string(e.what()).find("passwort"), std::string::npos) << e.what();
    EXPECT_EQ(log.back(), "POST http://127.0.0.1:" + std::to_string(worker.Port()) + "/api/v1/fehlt");
    for (const auto& line : log) EXPECT_EQ(line.find("passwort"), std::string::npos) << line;
}

TEST_F(RestClientTest, LogoutSendsNoContentTypeAndKeepsTheVersion) {
    SignIn();
    client.Logout();
    const auto req = worker.LastRequest();
    EXPECT_EQ(req.Target, "/api/v1/logout");
    for (const auto& [name, value] : req.Headers) EXPECT_NE(AsciiLower(name), "content-type") << value;
    EXPECT_EQ(req.Body, "");
    EXPECT_FALSE(client.LoggedIn());
    EXPECT_EQ(client.VersionInfo(), "Worker 3.2.1, Framework 9.4, Datenbank 2026.1");
    EXPECT_EQ(log.back(), "Abgemeldet.");
    EXPECT_EQ(worker.ActiveSessions(), 0u);

    // The logout answer's status is not examined; a failure on the way is logged,
    // never raised; without a token nothing is sent.
    SignIn();
    worker.Script("POST", "logout", TFakeReply::ErrorObject(500, "E", "weg"));
    client.Logout();
    EXPECT_EQ(log.back(), "Abgemeldet.");
    SignIn();
    worker.ExpireSessions();
    worker.Script("POST", "login", TFakeReply::ErrorObject(503, "Down", "Wartung"));
    client.Logout();
    EXPECT_EQ(log.back(), "Abmeldung fehlgeschlagen: Anmeldung am diZoruVezize: Wartung (HTTP 503 Down)");
    EXPECT_FALSE(client.LoggedIn());
    const auto count = worker.RequestCount();
    client.Logout();
    EXPECT_EQ(worker.RequestCount(), count);
}

TEST_F(RestClientTest, UploadSendsBase64InLinesOf76) {
    SignIn();
    fakes::TTempFolder temp;
    const auto file = temp.Path() / "Bericht 1.bin";
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i * 7);
    WriteFileAtomic(file, bytes);
    worker.Script("POST", "objects/*", TFakeReply::Empty(200));
    const std::string oid = "ab/c+d=";
    log.clear();
    const Json answer = client.UploadFile("Kurs", oid, file);
    EXPECT_EQ(answer, (Json{{"status", 1}}));
    const auto req = worker.LastRequest();
    EXPECT_EQ(req.Target, "/api/v1/objects/Kurs/ab%2Fc%2Bd%3D/files");
    const auto body = req.BodyJson();
    EXPECT_EQ(body["fileName"], "Bericht 1.bin");
    const std::string b64 = body["contentBase64"];
    EXPECT_EQ(b64.size(), 136u + 2u);  // 100 bytes: 136 characters, one CR LF after 76
    EXPECT_EQ(b64.substr(76, 2), "\r\n");
    EXPECT_EQ(log.front(), "Upload Bericht 1.bin -> Kurs");

    const auto before = worker.RequestCount();
    EXPECT_THROW(client.UploadFile("Kurs", oid, temp.Path() / "fehlt.txt"), EFileError);
    EXPECT_EQ(worker.RequestCount(), before);
}

TEST_F(RestClientTest, AFileTooLargeToStoreIsRefusedBeforeItIsRead) {
    SignIn();
    fakes::TTempFolder temp;
    // A hole of the size, so nothing is written: only the size counts.
    const auto file = temp.Path() / "Protokoll.log";
    WriteFileAtomic(file, "x");
    std::filesystem::resize_file(file, TRestClient::kMaxUploadBytes + 1);
    const auto before = worker.RequestCount();
    try {
        client.UploadFile("Kurs", "abc", file);
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        EXPECT_STREQ(e.what(), "Die Datei \"Protokoll.log\" ist zu groß für die Dokumentablage (100,0 MB, höchstens 100 MB).");
    }
    std::filesystem::resize_file(file, 2ull << 30);
    EXPECT_THROW(client.UploadFile("Kurs", "abc", file), EFileError);
    EXPECT_EQ(worker.RequestCount(), before);
}

TEST_F(RestClientTest, ATransportFailureIsTheHttpError) {
    SignIn();
    client.SetTimeoutMs(300);
    worker.Script("GET", "model", TFakeReply::Stall(1500));
    EXPECT_THROW(client.Get("model"), EHttpError);
}

TEST_F(RestClientTest, ADrippingWorkerHoldsUpNeitherClosingNorTheAbort) {
    SignIn();
    // The logout on the way out is bounded as a whole, whatever still trickles in.
    worker.Script("POST", "logout", TFakeReply::Drip(100));
    client.SetTimeoutMs(1000);
    client.SetTotalTimeoutMs(700);
    client.Logout();
    EXPECT_FALSE(client.LoggedIn());
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(StartsWith(log.back(), "Abmeldung fehlgeschlagen: Zeitüberschreitung bei der HTTP-Anfrage"))
        << log.back();

    // A request still running when closing begins ends with the shared flag.
    client.SetTotalTimeoutMs(0);
    SignIn();
    std::atomic<bool> closing{false};
    client.SetAbortFlag(&closing);
    worker.Script("GET", "model", TFakeReply::Drip(100));
    std::thread window([&] {
        while (worker.CountRequests("GET", "model") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        closing = true;
    });
    try {
        client.Get("model");
        ADD_FAILURE() << "the dripping answer was taken";
    } catch (const EHttpError& e) {
        EXPECT_NE(std::string(e.what()).find("abgebrochen"), std::string::npos) << e.what();
    }
    window.join();
}

TEST_F(RestClientTest, AnswerBoundsPerCaller) {
    SignIn();
    // Sent gzip-packed by the fake: small on the wire, over the bound unpacked.
    const std::string big = "{\"a\":1}" + std::string(TRestClient::kMaxAnswerBytes, ' ');
    worker.Script("GET", "model", TFakeReply{200, big, "application/json", 0});
    try {
        client.Get("model");
        ADD_FAILURE() << "an answer over the bound was taken";
    } catch (const EHttpError& e) {
        EXPECT_NE(std::string(e.what()).find("ist größer als 64 MiB und wurde verworfen."), std::string::npos)
            << e.what();
    }
    // A document download may be larger.
    worker.Script("GET", "model", TFakeReply{200, big, "application/json", 0});
    const auto answer = client.Get("model", TRestClient::kMaxDocumentAnswerBytes);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["a"], 1);
}

TEST_F(RestClientTest, NulBytesMakeAWorkerAnswerInvalid) {
    SignIn();
    worker.Script("GET", "model", TFakeReply::PlainText(500, std::string("Fehler\0verdeckt", 15)));
    EXPECT_THROW(client.Get("model"), EHttpError);
    // Not an empty success.
    worker.Script("GET", "model", TFakeReply::PlainText(200, std::string(4, '\0')));
    EXPECT_THROW(client.Get("model"), EHttpError);
}

TEST_F(RestClientTest, ADeadlineBoundsAWholeOperationAndSendsNothingAfterIt) {
    SignIn();
    // The logout meets a worker that restarted (401) and whose login then trickles:
    // the re-login gets only what is left of the bound, not a bound of its own.
    worker.Script("POST", "logout", TFakeReply::MessageOnly(401, "Sitzung abgelaufen"));
    worker.Script("POST", "login", TFakeReply::Drip(100));
    client.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(700));
    client.Logout();
    EXPECT_FALSE(client.LoggedIn());
    ASSERT_FALSE(log.empty());
    const std::string& last = log.back();
    EXPECT_TRUE(StartsWith(last, "Abmeldung fehlgeschlagen: Zeitüberschreitung bei der HTTP-Anfrage")) << last;
    const auto after = last.find("nach ");
    ASSERT_NE(after, std::string::npos) << last;
    EXPECT_LT(std::stoi(last.substr(after + 5)), 700) << last;

    // Past the deadline a request does not leave at all.
    worker.ClearScripts();
    client.SetDeadline({});
    SignIn();
    const std::size_t before = worker.RequestCount();
    client.SetDeadline(std::chrono::steady_clock::now());
    EXPECT_THROW(client.Get("model"), EHttpError);
    EXPECT_EQ(worker.RequestCount(), before);
}
