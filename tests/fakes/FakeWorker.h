#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/Json.h"
#include "tests/fakes/FakeModelEndpoint.h"
#include "tests/fakes/FakeWorkerData.h"

namespace httplib { class Server; }

namespace quarvel::fakes {

// One request as a route sees it. The path is split on the raw target and each
// segment decoded on its own, so an OID with an encoded "/" stays one segment.
struct TFakeCall {
    std::string Method;
    std::string Target;                          // raw request target
    std::string Path;                            // raw path below "api/v1/", without query
    std::vector<std::string> Segments;           // decoded segments of Path
    std::map<std::string, std::string> Params;   // "{name}" segments of the route pattern
    std::map<std::string, std::string> Query;    // decoded query values (the last of a name wins)
    std::string Body;
    Json BodyJson;                               // discarded when the body is no JSON
    std::string User;                            // login of the session (empty for login itself)
    const std::string& Param(const std::string& name) const;
    std::string QueryValue(const std::string& name) const;
    bool HasQuery(const std::string& name) const { return Query.count(name) > 0; }
};

struct TFakeReply {
    int Status = 200;
    std::string Body;
    std::string ContentType = "application/json";
    int DelayMs = 0;  // a stall: the answer is sent after this wait
    int DripMs = 0;   // a worker that sends one byte every DripMs ms and never finishes

    static TFakeReply Ok(const Json& body, int status = 200);
    // The worker's error shapes.
    static TFakeReply ErrorObject(int status, const std::string& code, const std::string& message,
                                  const std::string& detail = {});
    static TFakeReply MessageOnly(int status, const std::string& message);
    static TFakeReply HtmlPage(int status);
    static TFakeReply PlainText(int status, const std::string& text);
    static TFakeReply Empty(int status);
    static TFakeReply Stall(int delayMs, const Json& body = Json::object());
    static TFakeReply Drip(int intervalMs);
};

// A scripted answer: replaces the answer of the next `Times` requests whose method
// (empty: any) and raw path below "api/v1/" (exact, or a prefix when it ends in
// "*"; empty: any) match. Scripts are checked before the session, so a scripted
// login or a scripted 401 works too.
struct TFakeScript {
    std::string Method;
    std::string Path;
    TFakeReply Reply;
    int Times = 1;
};

using TFakeRoute = std::function<TFakeReply(TFakeCall& call, TFakeWorkerData& data)>;

// The fake diZoruVezize worker: a real HTTP server on 127.0.0.1 with a seeded
// data set, sessions with bearer tokens, scripted answers and a request log.
// Every route runs under one lock, so the data set changes one request at a time.
class TFakeWorker {
public:
    static constexpr const char* kUser = "anna";
    static constexpr const char* kPassword = "geheim";

    explicit TFakeWorker(int port = 0);
    ~TFakeWorker();
    TFakeWorker(const TFakeWorker&) = delete;
    TFakeWorker& operator=(const TFakeWorker&) = delete;

    std::string BaseUrl() const;  // http://127.0.0.1:<port>/api/v1/
    std::string RootUrl() const;  // http://127.0.0.1:<port>
    int Port() const { return port_; }

    // Routes: the pattern is the path below "api/v1/"; "{name}" matches one segment.
    // Authorised routes answer 401 without a valid bearer token.
    void AddRoute(const std::string& method, const std::string& pattern, TFakeRoute route, bool authorized = true);

    // Accounts and sessions.
    void AddAccount(const std::string& login, const std::string& password, Json user);
    void SetApiKey(const std::string& key);    // when set, login needs this X-Api-Key
    void ExpireSessions();                     // every token issued so far answers 401 from now on
    void SetRejectAllTokens(bool reject);      // every authorised request answers 401
    std::size_t ActiveSessions() const;

    // Scripted answers.
    void Script(TFakeScript script);
    void Script(const std::string& method, const std::string& path, TFakeReply reply, int times = 1);
    void ClearScripts();

    // Request log (every request, login included).
    std::vector<TRecordedRequest> Requests() const;
    std::size_t RequestCount() const;
    // Requests whose method (empty: any) and path below "api/v1/" match as in TFakeScript.
    std::size_t CountRequests(const std::string& method, const std::string& path) const;
    TRecordedRequest LastRequest() const;
    void ClearRequests();

    // The data set. Use it from the test thread while no request is in flight, or
    // through WithData, which takes the worker's lock.
    TFakeWorkerData& Data() { return data_; }
    template <class F>
    auto WithData(F&& f) {
        std::lock_guard lock(mutex_);
        return f(data_);
    }

private:
    struct TRoute {
        std::string Method;
        std::vector<std::string> Pattern;
        TFakeRoute Handler;
        bool Authorized = true;
    };
    struct TAccount {
        std::string Password;
        Json User;
    };
    TFakeReply Handle(TFakeCall& call, const std::string& authorization, const std::string& apiKey);
    TFakeReply Login(TFakeCall& call, const std::string& apiKey);
    static bool PathMatches(const std::string& wanted, const std::string& path);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
    mutable std::mutex mutex_;
    TFakeWorkerData data_;
    std::vector<TRoute> routes_;
    std::map<std::string, TAccount> accounts_;
    std::map<std::string, std::string> sessions_;  // token -> login
    std::string apiKey_;
    bool rejectAllTokens_ = false;
    int nextToken_ = 1;
    std::vector<TFakeScript> scripts_;
    std::vector<TRecordedRequest> requests_;
};

// Routes of the worker, one registration function per area.
void RegisterFakeObjectRoutes(TFakeWorker& worker);
void RegisterFakeDomainRoutes(TFakeWorker& worker);
// Areas that live in files of their own (for example the memory endpoints) add
// their registration call to this function.
void RegisterFakeWorkerExtensions(TFakeWorker& worker);

// Helpers for routes.
TFakeReply FakeNotFound(const std::string& what);
TFakeReply FakeBadRequest(const std::string& message);
std::string FakePercentDecode(std::string_view text, bool plusIsBlank);

}  // namespace quarvel::fakes
