#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "common/HttpClient.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeModelEndpoint.h"

using namespace quarvel;

TEST(Http, PostsBodyAndReturnsStatusAndBody) {
    fakes::TFakeModelEndpoint endpoint;
    endpoint.Queue({201, "{\"ok\":\"\xC3\xA4\"}", "application/json", 0});
    const std::string body = R"({"x":1})";
    THttpRequest req;
    req.Method = "POST";
    req.Url = endpoint.BaseUrl() + "/v1/messages";
    req.Headers = {{"Content-Type", "application/json"}, {"x-api-key", "k"}};
    req.Body = body;
    const THttpResponse res = HttpExecute(req);
    EXPECT_EQ(res.Status, 201);
    EXPECT_EQ(res.Body, "{\"ok\":\"\xC3\xA4\"}");
    EXPECT_EQ(res.Header("content-type"), "application/json");
    ASSERT_EQ(endpoint.RequestCount(), 1u);
    EXPECT_EQ(endpoint.Requests()[0].Body, body);
    EXPECT_EQ(endpoint.Requests()[0].Header("X-Api-Key"), "k");

    // A compressed answer arrives decompressed.
    const std::string large(5000, 'a');
    endpoint.Queue({200, large, "application/json", 0});
    const THttpResponse zipped = HttpExecute(req);
    EXPECT_EQ(zipped.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(zipped.Body, large);
}

// A long answer whose unpacked length is announced nowhere (the fake packs it
// with gzip) outgrows its first room: it arrives whole and in order.
TEST(Http, ALongPackedAnswerArrivesWholeAndInOrder) {
    std::string large;
    for (int i = 0; large.size() < (9u << 20); ++i) large += std::to_string(i) + ',';
    fakes::TFakeModelEndpoint endpoint;
    endpoint.Queue({200, large, "application/json", 0});
    THttpRequest req;
    req.Method = "POST";
    req.Url = endpoint.BaseUrl() + "/v1/messages";
    const THttpResponse res = HttpExecute(req);
    EXPECT_EQ(res.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(res.Body.size(), large.size());
    EXPECT_TRUE(res.Body == large);
}

TEST(Http, HeadersGoOutInTheGivenOrder) {
    fakes::TRawRequestRecorder recorder("{}");
    THttpRequest req;
    req.Method = "POST";
    req.Url = recorder.BaseUrl() + "/v1/messages";
    req.Headers = {{"Content-Type", "application/json"}, {"x-api-key", "k"}, {"anthropic-version", "2023-06-01"}};
    req.UserAgent = "Quarvel3/1.0 (Linux)";
    req.Body = "{}";
    EXPECT_EQ(HttpExecute(req).Status, 200);
    std::vector<std::string> ours;
    for (const auto& line : recorder.HeaderLines())
        if (line.starts_with("Content-Type") || line.starts_with("x-api-key") || line.starts_with("anthropic-"))
            ours.push_back(line);
    EXPECT_EQ(ours, (std::vector<std::string>{"Content-Type: application/json", "x-api-key: k",
                                              "anthropic-version: 2023-06-01"}));
    EXPECT_NE(recorder.RawRequest().find("User-Agent: Quarvel3/1.0 (Linux)\r\n"), std::string::npos);
    EXPECT_EQ(recorder.RawRequest().find("Expect:"), std::string::npos);
}

TEST(Http, BarePostAnnouncesNoForm) {
    fakes::TRawRequestRecorder recorder("{}");
    THttpRequest req;
    req.Method = "POST";
    req.Url = recorder.BaseUrl() + "/logout";
    EXPECT_EQ(HttpExecute(req).Status, 200);
    EXPECT_EQ(recorder.RawRequest().find("Content-Type"), std::string::npos) << recorder.RawRequest();
}

TEST(Http, TransportFailureKeepsLibcurlTextForTheLog) {
    THttpRequest req;
    req.Url = "http://user:geheim@127.0.0.1:" + std::to_string(fakes::ClosedLoopbackPort()) + "/x";
    try {
        HttpExecute(req);
        FAIL();
    } catch (const EHttpError& e) {
        const std::string msg = e.what();
        EXPECT_TRUE(msg.starts_with("HTTP-Anfrage an http://127.0.0.1:")) << msg;
        EXPECT_NE(msg.find("fehlgeschlagen: "), std::string::npos) << msg;
        EXPECT_EQ(msg.find("geheim"), std::string::npos) << msg;
        EXPECT_FALSE(e.LibraryText().empty());
        EXPECT_EQ(LogText(e), msg + " [" + e.LibraryText() + "]");
    }
}

TEST(Http, CommonTransportFailuresSayWhatHappenedInGermanFirst) {
    fakes::TFakeModelEndpoint plainHttp;
    const struct {
        std::string url;
        const char* sentence;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(fakes::ClosedLoopbackPort()) + "/x",
         "Der Server nimmt keine Verbindung an. Läuft der Dienst unter dieser Adresse und diesem Port?"},
        {"http://local host/api/v1/login", "Die Adresse ist ungültig. Bitte ihre Schreibweise prüfen."},
        {"gopherx://127.0.0.1/", "Die Adresse nutzt ein Protokoll, das hier nicht unterstützt wird (erwartet: http "
                                 "oder https)."},
        // A plain HTTP server asked for TLS.
        {"https://" + plainHttp.BaseUrl().substr(std::string("http://").size()) + "/v1/messages",
         "Die verschlüsselte Verbindung (TLS) zum Server kam nicht zustande."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        THttpRequest req;
        req.Url = c.url;
        req.ConnectTimeoutMs = 5000;
        try {
            HttpExecute(req);
            ADD_FAILURE() << "no failure";
        } catch (const EHttpError& e) {
            const std::string msg = e.what();
            // The German prefix and the sentence; libcurl's own text only for the log.
            EXPECT_TRUE(msg.starts_with("HTTP-Anfrage an ")) << msg;
            EXPECT_TRUE(msg.ends_with(std::string(" fehlgeschlagen: ") + c.sentence)) << msg;
            EXPECT_FALSE(e.LibraryText().empty());
        }
    }
}

TEST(Http, FailureSentencesByLibcurlCodeAndSystemError) {
    // libcurl's result codes: 6 host not resolved, 7 no connection, 28 time-out,
    // 60 certificate not verified, 35 TLS handshake, 56 receive error, 48 unknown option.
    const struct {
        int code;
        int osError;
        const char* starts;
    } cases[] = {
        {6, 0, "Der Server wurde nicht gefunden."},
        {7, ECONNREFUSED, "Der Server nimmt keine Verbindung an."},
        {7, EACCES, "Das System hat die Verbindung nicht erlaubt"},
        {7, EPERM, "Das System hat die Verbindung nicht erlaubt"},
        {7, ENETUNREACH, "Der Server ist über das Netz nicht erreichbar."},
        {7, 0, "Die Verbindung zum Server kam nicht zustande."},
        {28, 0, "Zeitüberschreitung: Der Server hat sich nicht rechtzeitig gemeldet."},
        {60, 0, "Das Zertifikat des Servers wurde nicht anerkannt"},
        {35, 0, "Die verschlüsselte Verbindung (TLS) zum Server kam nicht zustande."},
        {56, 0, "Die Verbindung zum Server ist abgebrochen."},
        {18, 0, "Die Antwort des Servers kam nicht vollständig an."},
        {8, 0, "Die Antwort des Servers ist keine gültige HTTP-Antwort."},
        {61, 0, "Die gepackte Antwort des Servers lässt sich nicht entpacken."},
        {47, 0, "Der Server leitet zu oft auf andere Adressen weiter."},
        {48, 0, "Die Übertragung ist fehlgeschlagen (Fehler 48 der HTTP-Bibliothek)."},
    };
    for (const auto& c : cases) {
        const std::string sentence = HttpFailureSentence(c.code, c.osError);
        EXPECT_TRUE(sentence.starts_with(c.starts)) << c.code << "/" << c.osError << ": " << sentence;
    }
}

TEST(Http, IdleReceiveTimeoutAndAbort) {
    fakes::TFakeModelEndpoint endpoint;
    endpoint.Queue({200, "{}", "application/json", 2500});
    THttpRequest req;
    req.Method = "POST";
    req.Url = endpoint.BaseUrl() + "/v1/messages";
    req.ReceiveTimeoutMs = 1000;
    try {
        HttpExecute(req);
        FAIL();
    } catch (const EHttpError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Zeitüberschreitung bei der HTTP-Anfrage")) << e.what();
    }
    std::atomic<bool> abort{true};
    endpoint.Queue({200, "{}", "application/json", 2500});
    req.ReceiveTimeoutMs = 60000;
    req.Abort = &abort;
    try {
        HttpExecute(req);
        FAIL();
    } catch (const EHttpError& e) {
        EXPECT_NE(std::string(e.what()).find("abgebrochen"), std::string::npos) << e.what();
    }
}

namespace {

// gzip of `size` zero bytes: about a thousandth of that on the wire.
std::string GzipOfZeros(std::size_t size) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buf[1 << 16];
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(zeros.size(), size - done);
        done += n;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(n);
        const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

// A raw answer: status line, the given extra header lines, the body as it is.
fakes::TRawRequestRecorder::TResponder RawAnswer(std::string headers, std::string body) {
    return [headers = std::move(headers), body = std::move(body)](int fd, const std::atomic<bool>&) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
                                 "Connection: close\r\n\r\n";
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        ::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
    };
}

// Announces a long answer and sends one byte every 100 ms until the client goes.
void Drip(int fd, const std::atomic<bool>& stop) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    while (!stop && ::send(fd, " ", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::string FailureOf(const THttpRequest& req) {
    try {
        HttpExecute(req);
    } catch (const EHttpError& e) {
        return e.what();
    }
    return "(no failure)";
}

// Sets (or, with nullptr, removes) an environment variable for one scope.
class TEnvVar {
public:
    TEnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~TEnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(Http, AnswersAreBoundedAfterUnpacking) {
    struct Case { const char* name; std::string headers; std::string body; bool fits; };
    const std::vector<Case> cases = {
        {"plain, within", "", std::string(1 << 20, 'a'), true},
        {"plain, just over", "", std::string((1 << 20) + 1024, 'a'), false},
        {"gzip bomb: 64 MiB from a few KB", "Content-Encoding: gzip\r\n", GzipOfZeros(64u << 20), false},
    };
    for (const auto& c : cases) {
        fakes::TRawRequestRecorder server(RawAnswer(c.headers, c.body));
        THttpRequest req;
        req.Url = server.BaseUrl() + "/x";
        req.MaxAnswerBytes = (1 << 20) + 512;  // the body and the few header lines
        req.BinaryAnswer = true;
        const std::string failure = FailureOf(req);
        if (c.fits) EXPECT_EQ(failure, "(no failure)") << c.name;
        else EXPECT_EQ(failure, "Die Antwort von " + req.Url + " ist größer als 1049088 Bytes und wurde verworfen.")
                 << c.name;
    }
}

TEST(Http, ADrippingServerEndsAtTheAbortAndAtTheTotalLimit) {
    {
        fakes::TRawRequestRecorder server(Drip);
        std::atomic<bool> abort{false};
        THttpRequest req;
        req.Url = server.BaseUrl() + "/x";
        req.ReceiveTimeoutMs = 1000;  // never runs out: a byte comes every 100 ms
        req.Abort = &abort;
        std::thread closing([&] {
            while (!server.Accepted()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            abort = true;
        });
        EXPECT_EQ(FailureOf(req), "HTTP-Anfrage an " + req.Url + " abgebrochen");
        closing.join();
    }
    {
        fakes::TRawRequestRecorder server(Drip);
        THttpRequest req;
        req.Url = server.BaseUrl() + "/x";
        req.ReceiveTimeoutMs = 1000;
        req.TotalTimeoutMs = 700;
        EXPECT_EQ(FailureOf(req), "Zeitüberschreitung bei der HTTP-Anfrage an " + req.Url +
                                      ": keine vollständige Antwort nach 700 ms");
    }
}

TEST(Http, ANulByteMakesATextAnswerInvalid) {
    fakes::TFakeModelEndpoint endpoint;
    THttpRequest req;
    req.Method = "POST";
    req.Url = endpoint.BaseUrl() + "/v1/messages";
    const std::string invalid = "Ungültige Antwort von " + req.Url;
    endpoint.Queue({500, std::string("Fehler\0verdeckt", 15), "text/plain", 0});
    EXPECT_EQ(FailureOf(req), invalid + " (HTTP 500): sie enthält NUL-Zeichen.");
    endpoint.Queue({200, std::string(8, '\0'), "application/json", 0});
    EXPECT_EQ(FailureOf(req), invalid + " (HTTP 200): sie enthält NUL-Zeichen.");
    // Raw bytes are what a download asks for.
    endpoint.Queue({200, std::string(8, '\0'), "application/octet-stream", 0});
    req.BinaryAnswer = true;
    EXPECT_EQ(HttpExecute(req).Body, std::string(8, '\0'));
}

// The environment's proxy carries everything except the hosts of no_proxy and
// loopback in every spelling; a proxy that must not see a request sees nothing.
TEST(Http, ProxyFromTheEnvironmentSparesNoProxyHostsAndLoopback) {
    fakes::TRawRequestRecorder proxy("{\"via\":\"proxy\"}");
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
    const TEnvVar httpProxy("http_proxy", proxyUrl.c_str());
    const TEnvVar allProxy("ALL_PROXY", nullptr), allProxyLower("all_proxy", nullptr);
    fakes::TFakeModelEndpoint target;
    const std::string port = std::to_string(std::stoi(target.BaseUrl().substr(target.BaseUrl().rfind(':') + 1)));

    struct Case { const char* name; const char* noProxy; const char* noProxyUpper; std::string host; };
    const std::vector<Case> direct = {
        {"no_proxy names the worker", "example.org,worker.localhost", nullptr, "worker.localhost"},
        {"NO_PROXY names its domain", nullptr, ".localhost", "worker.localhost"},
        {"127.0.0.1", nullptr, nullptr, "127.0.0.1"},
        {"localhost", nullptr, nullptr, "localhost"},
        {"IPv4 mapped into IPv6", nullptr, nullptr, "[::ffff:127.0.0.1]"},
        {"IPv4 mapped, hex", nullptr, nullptr, "[::ffff:7f00:1]"},
        {"loopback next to the environment's list", "example.org", nullptr, "127.0.0.1"},
    };
    for (const auto& c : direct) {
        const TEnvVar lower("no_proxy", c.noProxy), upper("NO_PROXY", c.noProxyUpper);
        target.Queue({200, "{\"via\":\"direct\"}", "application/json", 0});
        THttpRequest req;
        req.Method = "POST";
        req.Url = "http://" + c.host + ":" + port + "/v1/messages";
        EXPECT_EQ(HttpExecute(req).Body, "{\"via\":\"direct\"}") << c.name;
    }
    {
        // The rest of 127.0.0.0/8 goes direct too (nothing listens there).
        const TEnvVar lower("no_proxy", nullptr), upper("NO_PROXY", nullptr);
        THttpRequest req;
        req.Url = "http://127.0.0.2:" + port + "/v1/messages";
        req.ConnectTimeoutMs = 2000;
        FailureOf(req);
    }
    EXPECT_FALSE(proxy.Accepted()) << proxy.RawRequest();

    // Without a no_proxy entry the worker's name goes through the proxy.
    const TEnvVar lower("no_proxy", nullptr), upper("NO_PROXY", nullptr);
    THttpRequest req;
    req.Url = "http://worker.localhost:" + port + "/v1/messages";
    EXPECT_EQ(HttpExecute(req).Body, "{\"via\":\"proxy\"}");
    EXPECT_TRUE(proxy.RawRequest().starts_with("GET http://worker.localhost:" + port + "/v1/messages"));
}

TEST(Http, UrlForDisplayDropsUserInformation) {
    EXPECT_EQ(UrlForDisplay("http://a:b@host:9002/api/v1/"), "http://host:9002/api/v1/");
    EXPECT_EQ(UrlForDisplay("https://host/p@x"), "https://host/p@x");
    EXPECT_EQ(UrlForDisplay("host:1"), "host:1");
}
