#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Json.h"

namespace httplib { class Server; }

namespace quarvel::fakes {

struct TScriptedReply {
    int Status = 200;
    std::string Body;
    std::string ContentType = "application/json";
    int DelayMs = 0;
    bool Stall = false;  // a provider that hangs: nothing is sent until ReleaseStalled or the end
};

struct TRecordedRequest {
    std::string Method;
    std::string Target;                                         // raw request target
    std::vector<std::pair<std::string, std::string>> Headers;   // as parsed (sorted by name)
    std::string Body;
    std::string Header(const std::string& name) const;
    Json BodyJson() const;
};

// The scripted model endpoint: POST /v1/messages (below any base path) answers
// from a queue; every request is recorded. An empty queue answers 500.
class TFakeModelEndpoint {
public:
    // A port of 0 takes any free one.
    explicit TFakeModelEndpoint(std::string basePath = "", int port = 0);
    ~TFakeModelEndpoint();
    TFakeModelEndpoint(const TFakeModelEndpoint&) = delete;
    TFakeModelEndpoint& operator=(const TFakeModelEndpoint&) = delete;

    std::string BaseUrl() const;  // http://127.0.0.1:<port><basePath>, no trailing "/"
    void Queue(TScriptedReply reply);
    void QueueJson(const Json& body, int status = 200);
    std::vector<TRecordedRequest> Requests() const;
    std::size_t RequestCount() const;
    // Runs on the server thread for each request, before the reply is sent.
    void SetOnRequest(std::function<void(const TRecordedRequest&)> hook);
    // Answers what the queue does not hold (the fake model program's own replies).
    void SetResponder(std::function<TScriptedReply(const TRecordedRequest&)> responder);
    // Lets every stalled reply go (also done when the endpoint goes).
    void ReleaseStalled();

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::string basePath_;
    mutable std::mutex mutex_;
    std::deque<TScriptedReply> replies_;
    std::vector<TRecordedRequest> requests_;
    std::function<void(const TRecordedRequest&)> onRequest_;
    std::function<TScriptedReply(const TRecordedRequest&)> responder_;
    std::condition_variable stallEnd_;
    bool stallReleased_ = false;
};

// Accepts exactly one HTTP request on 127.0.0.1 and keeps its raw bytes, so a
// test can check header order, which a parsing server does not keep. It answers
// with a fixed reply, or through a responder that writes raw bytes to the
// connection (a dripping or malformed server) until `stop` is raised.
class TRawRequestRecorder {
public:
    using TResponder = std::function<void(int fd, const std::atomic<bool>& stop)>;
    explicit TRawRequestRecorder(std::string replyBody, int status = 200);
    explicit TRawRequestRecorder(TResponder responder);
    ~TRawRequestRecorder();
    std::string BaseUrl() const;
    int Port() const { return port_; }
    std::string RawRequest();  // waits for the request to arrive (bounded)
    std::vector<std::string> HeaderLines();  // without the request line
    bool Accepted() const { return accepted_; }  // a connection came in (does not wait)

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    TResponder responder_;
    std::string raw_;
    std::mutex mutex_;
    std::atomic<bool> done_{false};
    std::atomic<bool> accepted_{false};
    std::atomic<bool> stop_{false};
};

}  // namespace quarvel::fakes
