/*
 * Runs a fake worker as a real HTTP server on the loopback address. The constructor seeds the data
 * set, binds the account to the first seeded Mitarbeiter, registers the routes, binds the port and
 * waits until the listen thread runs. Every request goes through one handler: it logs the request
 * and, under the single mutex, calls Handle. Handle tries scripts first, then login, then route
 * matching with 404/405, the bearer-session check and placeholder parameters, and finally the
 * route's handler. Delays and drips run after the lock is released. The test-side methods share
 * that mutex.
 */
#include "tests/fakes/FakeWorker.h"

#include <httplib.h>

#include "common/JsonWriter.h"
#include "common/Text.h"

namespace quarvel::fakes {

namespace {

// Targets outside this prefix are answered 404 by Handle, and CountRequests strips it so that
// counted paths look like script paths.
constexpr std::string_view kApiPrefix = "/api/v1/";

}  // namespace

// Query parts are decoded with plusIsBlank true and path segments with false, so a '+' inside an
// OID segment stays a '+'.
std::string FakePercentDecode(std::string_view text, bool plusIsBlank) { return PercentDecode(text, plusIsBlank); }

// The function-local static gives a reference that stays valid when the name is absent, so callers
// can hold the result.
const std::string& TFakeCall::Param(const std::string& name) const {
    static const std::string empty;
    auto it = Params.find(name);
    return it == Params.end() ? empty : it->second;
}

// Returns an empty string both for a missing name and for a name given without a value; HasQuery
// tells the two apart.
std::string TFakeCall::QueryValue(const std::string& name) const {
    auto it = Query.find(name);
    return it == Query.end() ? std::string() : it->second;
}

TFakeReply TFakeReply::Ok(const Json& body, int status) { return {status, JsonToText(body), "application/json", 0}; }

// Produces {"error":{"code":…,"message":…}} and adds "detail" only when it is non-empty.
TFakeReply TFakeReply::ErrorObject(int status, const std::string& code, const std::string& message,
                                   const std::string& detail) {
    Json error{{"code", code}, {"message", message}};
    if (!detail.empty()) error["detail"] = detail;
    return Ok(Json{{"error", error}}, status);
}

TFakeReply TFakeReply::MessageOnly(int status, const std::string& message) {
    return Ok(Json{{"message", message}}, status);
}

// The body is an HTML page with content type text/html, whatever the status, so a client meets a
// non-JSON error body.
TFakeReply TFakeReply::HtmlPage(int status) {
    return {status, "<!DOCTYPE html>\n<html><head><title>Fehler</title></head><body><h1>Interner Fehler</h1></body></html>",
            "text/html", 0};
}

TFakeReply TFakeReply::PlainText(int status, const std::string& text) { return {status, text, "text/plain", 0}; }

// The handler skips set_content for an empty body, so the response carries no content even though
// the content type says JSON.
TFakeReply TFakeReply::Empty(int status) { return {status, "", "application/json", 0}; }

// DelayMs is slept in the handler after the lock is released, so other requests are served during
// the stall.
TFakeReply TFakeReply::Stall(int delayMs, const Json& body) {
    TFakeReply r = Ok(body);
    r.DelayMs = delayMs;
    return r;
}

// Only DripMs matters here: the handler takes the chunked path and returns before the empty JSON
// body is ever set.
TFakeReply TFakeReply::Drip(int intervalMs) {
    TFakeReply r = Ok(Json::object());
    r.DripMs = intervalMs;
    return r;
}

TFakeReply FakeNotFound(const std::string& what) { return TFakeReply::ErrorObject(404, "NotFound", what); }
TFakeReply FakeBadRequest(const std::string& message) { return TFakeReply::ErrorObject(400, "BadRequest", message); }

// Login works only for kUser with kPassword until a test adds more accounts. The account's "oid"
// is copied from the first seeded Mitarbeiter, so seeding order matters.
TFakeWorker::TFakeWorker(int port) : server_(std::make_unique<httplib::Server>()), data_(TFakeWorkerData::Seeded()) {
    const Json& anna = data_.Objects["Mitarbeiter"][0];
    AddAccount(kUser, kPassword,
               Json{{"oid", anna["oid"]}, {"login", kUser}, {"displayName", "Anna Berger"}, {"firstName", "Anna"},
                    {"className", "Mitarbeiter"}});
    // All routes are registered before the server listens, so no request sees a half-built route
    // table.
    RegisterFakeObjectRoutes(*this);
    RegisterFakeDomainRoutes(*this);
    RegisterFakeWorkerExtensions(*this);

    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        TFakeCall call;
        call.Method = req.method;
        call.Target = req.target;
        call.Body = req.body;
        // Parsing runs with exceptions off. A body that is not JSON leaves a discarded value, so
        // routes must check is_object before reading it.
        call.BodyJson = Json::parse(req.body, nullptr, false);
        TRecordedRequest rec;
        rec.Method = req.method;
        rec.Target = req.target;
        rec.Body = req.body;
        for (const auto& [k, v] : req.headers) rec.Headers.emplace_back(k, v);
        TFakeReply reply;
        {
            // One lock covers both the log append and Handle. Requests are therefore logged in the
            // order they are handled, and route handlers change data_ one at a time.
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(rec));
            // Any exception from Handle or a route becomes a 500 error object carrying the
            // exception text, so the client sees an answer instead of a dropped connection.
            try {
                reply = Handle(call, req.get_header_value("Authorization"), req.get_header_value("X-Api-Key"));
            } catch (const std::exception& e) {
                // A fault of the fake itself shows up in the test's error message.
                reply = TFakeReply::ErrorObject(500, "FakeWorkerFault", e.what());
            }
        }
        // The sleep runs after the lock_guard's scope has ended, so a stalled reply does not hold
        // up other requests or test calls.
        if (reply.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.DelayMs));
        res.status = reply.Status;
        if (reply.DripMs > 0) {
            // Each byte comes before any idle limit runs out; only the client's
            // abort or a bound on the whole exchange ends it.
            const auto interval = std::chrono::milliseconds(reply.DripMs);
            // Each provider call waits in 10 ms steps until the interval has passed, then writes
            // one blank. Returning false ends the stream. With DripMs 200, one byte goes out
            // roughly every 200 ms, and after the destructor sets stopping_ the loop notices
            // within about 10 ms.
            res.set_chunked_content_provider(reply.ContentType, [this, interval](std::size_t, httplib::DataSink& sink) {
                const auto next = std::chrono::steady_clock::now() + interval;
                while (!stopping_ && std::chrono::steady_clock::now() < next)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return !stopping_ && sink.write(" ", 1);
            });
            return;
        }
        // An empty body leaves the response without content and without a content type.
        if (!reply.Body.empty()) res.set_content(reply.Body, reply.ContentType.c_str());
    };
    // The catch-all pattern for all four methods hands every request to the handler, so Handle
    // alone decides between 404, 405 and a real answer.
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Delete(".*", handler);
    server_->Put(".*", handler);
    // A positive port is bound exactly, or gives -1 when the bind fails. Port 0 takes any free
    // port, and the port actually bound is stored.
    port_ = port > 0 ? (server_->bind_to_port("127.0.0.1", port) ? port : -1) : server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("Fake-Worker: Port " + std::to_string(port) + " nicht verfügbar");
    // The wait loop ensures that BaseUrl and RootUrl are reachable as soon as the constructor
    // returns.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stopping_ is set before stop() so that running drip providers stop waiting and return false.
// Otherwise join could block on an endless chunked reply.
TFakeWorker::~TFakeWorker() {
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string TFakeWorker::RootUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string TFakeWorker::BaseUrl() const { return RootUrl() + std::string(kApiPrefix); }

// The pattern is split once here. Routes are matched in the order they were added, and the first
// one whose segments and method fit wins.
void TFakeWorker::AddRoute(const std::string& method, const std::string& pattern, TFakeRoute route, bool authorized) {
    std::lock_guard lock(mutex_);
    routes_.push_back({method, SplitText(pattern, '/'), std::move(route), authorized});
}

void TFakeWorker::AddAccount(const std::string& login, const std::string& password, Json user) {
    std::lock_guard lock(mutex_);
    accounts_[AsciiUpper(login)] = {password, std::move(user)};  // login names ignore letter case
}

void TFakeWorker::SetApiKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    apiKey_ = key;
}

// Only the session map is cleared. nextToken_ keeps counting, so tokens issued later never equal
// an expired one.
void TFakeWorker::ExpireSessions() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
}

void TFakeWorker::SetRejectAllTokens(bool reject) {
    std::lock_guard lock(mutex_);
    rejectAllTokens_ = reject;
}

std::size_t TFakeWorker::ActiveSessions() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

void TFakeWorker::Script(TFakeScript script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
}

// The default of one use makes the script answer just the next matching request.
void TFakeWorker::Script(const std::string& method, const std::string& path, TFakeReply reply, int times) {
    Script(TFakeScript{method, path, std::move(reply), times});
}

void TFakeWorker::ClearScripts() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
}

std::vector<TRecordedRequest> TFakeWorker::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t TFakeWorker::RequestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool TFakeWorker::PathMatches(const std::string& wanted, const std::string& path) {
    if (wanted.empty()) return true;
    if (wanted.back() == '*') return path.starts_with(std::string_view(wanted).substr(0, wanted.size() - 1));
    return path == wanted;
}

std::size_t TFakeWorker::CountRequests(const std::string& method, const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : requests_) {
        // Strips the API prefix and the query so the path compares the same way a script's path
        // does: "/api/v1/objects/Kurs?x=1" becomes "objects/Kurs".
        std::string p = r.Target.starts_with(kApiPrefix) ? r.Target.substr(kApiPrefix.size()) : r.Target;
        p = p.substr(0, p.find('?'));
        if ((method.empty() || method == r.Method) && PathMatches(path, p)) ++n;
    }
    return n;
}

TRecordedRequest TFakeWorker::LastRequest() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? TRecordedRequest{} : requests_.back();
}

void TFakeWorker::ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Runs under the lock from Handle and checks in a fixed order: method (405), API key (403, and
// only when one is set), body shape (400), then credentials (401). The login name is matched
// without regard to case, but the session stores the name exactly as sent.
TFakeReply TFakeWorker::Login(TFakeCall& call, const std::string& apiKey) {
    if (call.Method != "POST") return TFakeReply::ErrorObject(405, "MethodNotAllowed", "Anmeldung nur mit POST.");
    if (!apiKey_.empty() && apiKey != apiKey_)
        return TFakeReply::ErrorObject(403, "InvalidApiKey", "API-Schlüssel ungültig.");
    if (!call.BodyJson.is_object()) return FakeBadRequest("Anmeldedaten fehlen.");
    const std::string user = call.BodyJson.value("user", "");
    const std::string password = call.BodyJson.value("password", "");
    auto it = accounts_.find(AsciiUpper(user));
    if (it == accounts_.end() || it->second.Password != password)
        return TFakeReply::ErrorObject(401, "LoginFailed", "Benutzername oder Passwort falsch.");
    // Tokens are numbered from 1, so the first successful login as "anna" gets "tok-1-anna".
    const std::string token = "tok-" + std::to_string(nextToken_++) + "-" + user;
    sessions_[token] = user;
    return TFakeReply::Ok(Json{{"token", token}, {"version", data_.Version}, {"user", it->second.User},
                               {"database", data_.Database}});
}

// Must be called with mutex_ held. It fills call's Path, Query, Segments, User and Params before
// the route handler runs.
TFakeReply TFakeWorker::Handle(TFakeCall& call, const std::string& authorization, const std::string& apiKey) {
    const std::string_view target = call.Target;
    if (!target.starts_with(kApiPrefix)) return FakeNotFound("Unbekannter Endpunkt: " + call.Target);
    const std::string_view rest = target.substr(kApiPrefix.size());
    const auto q = rest.find('?');
    // Path stays raw, not decoded; scripts and the logout check compare against this raw form.
    call.Path = std::string(rest.substr(0, q));
    if (q != std::string_view::npos) {
        // Empty pairs are skipped and a name without '=' gets an empty value; a later duplicate
        // overwrites an earlier one. So "a=1&&b&a=2" yields a="2" and b="".
        for (const auto& pair : SplitText(rest.substr(q + 1), '&')) {
            if (pair.empty()) continue;
            const auto eq = pair.find('=');
            call.Query[FakePercentDecode(pair.substr(0, eq), true)] =
                eq == std::string::npos ? std::string() : FakePercentDecode(pair.substr(eq + 1), true);
        }
    }
    // Splitting the raw path before decoding keeps an encoded "/" inside one segment.
    const std::vector<std::string> rawSegments = SplitText(call.Path, '/');
    for (const auto& s : rawSegments) call.Segments.push_back(FakePercentDecode(s, false));

    // Scripts take precedence over login, route matching and the session check, and the earliest
    // matching script answers. Times counts down per use. A script with Times 2 answers two
    // requests and is then removed, and one with Times 0 or less still answers once. The erase
    // invalidates the iterator, which is why the function returns right away.
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
        if ((it->Method.empty() || it->Method == call.Method) && PathMatches(it->Path, call.Path)) {
            TFakeReply reply = it->Reply;
            if (--it->Times <= 0) scripts_.erase(it);
            return reply;
        }
    }

    // Login is not a route, so it needs no session, and it is reached only when no script matched.
    if (call.Path == "login") return Login(call, apiKey);

    const TRoute* route = nullptr;
    bool pathKnown = false;
    // A route matches on segment count and on each segment being a literal that equals the
    // request's segment or a "{…}" placeholder. pathKnown records that some route fits the path
    // under any method.
    for (const auto& r : routes_) {
        if (r.Pattern.size() != call.Segments.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < r.Pattern.size() && match; ++i)
            match = r.Pattern[i].starts_with('{') || r.Pattern[i] == call.Segments[i];
        if (!match) continue;
        pathKnown = true;
        if (r.Method == call.Method) {
            route = &r;
            break;
        }
    }
    // A path that fits some route but not with this method gets 405; anything else gets 404.
    if (!route) {
        if (pathKnown) return TFakeReply::ErrorObject(405, "MethodNotAllowed", "Methode nicht erlaubt: " + call.Method);
        return FakeNotFound("Unbekannter Endpunkt: " + call.Method + " " + call.Path);
    }
    // Anything other than "Bearer <token>" yields an empty token, which is never issued because
    // tokens start with "tok-", so it gets 401. rejectAllTokens_ forces 401 even for a valid
    // session.
    if (route->Authorized) {
        const std::string token = authorization.starts_with("Bearer ") ? authorization.substr(7) : std::string();
        auto session = sessions_.find(token);
        if (rejectAllTokens_ || session == sessions_.end())
            return TFakeReply::ErrorObject(401, "Unauthorized", "Sitzung ungültig oder abgelaufen.");
        call.User = session->second;
        // The raw path "logout" on an authorised route is answered here by removing only the
        // caller's token, and the route's own handler is not called.
        if (call.Path == "logout") {
            sessions_.erase(session);
            return TFakeReply::Ok(Json{{"ok", true}});
        }
    }
    // Only segments written as "{name}" fill Params, using the decoded segment. A pattern segment
    // that starts with '{' but lacks the closing '}' still matches any segment but sets no
    // parameter.
    for (std::size_t i = 0; i < route->Pattern.size(); ++i) {
        const std::string& p = route->Pattern[i];
        if (p.starts_with('{') && p.ends_with('}')) call.Params[p.substr(1, p.size() - 2)] = call.Segments[i];
    }
    // The handler runs while mutex_ is still held, so it can change data_ without further locking.
    return route->Handler(call, data_);
}

}  // namespace quarvel::fakes
