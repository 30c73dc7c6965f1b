#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/HttpClient.h"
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

TEST(Http, TransportFailureKeepsLibcurlTextAfterAColon) {
    // A port that was just free: nothing listens there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    THttpRequest req;
    req.Url = "http://user:geheim@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
    try {
        HttpExecute(req);
        FAIL();
    } catch (const EHttpError& e) {
        const std::string msg = e.what();
        EXPECT_TRUE(msg.starts_with("HTTP-Anfrage an http://127.0.0.1:")) << msg;
        EXPECT_NE(msg.find("fehlgeschlagen: "), std::string::npos) << msg;
        EXPECT_EQ(msg.find("geheim"), std::string::npos) << msg;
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

TEST(Http, UrlForDisplayDropsUserInformation) {
    EXPECT_EQ(UrlForDisplay("http://a:b@host:9002/api/v1/"), "http://host:9002/api/v1/");
    EXPECT_EQ(UrlForDisplay("https://host/p@x"), "https://host/p@x");
    EXPECT_EQ(UrlForDisplay("host:1"), "host:1");
}
