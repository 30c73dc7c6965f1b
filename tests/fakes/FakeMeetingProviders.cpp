/*
 * Runs a loopback HTTP server that stands in for two meeting providers' OAuth and meeting APIs.
 * Around it sit an environment that points the app's base-URL variables at the server, and a fake
 * browser that plays the sign-in redirect. The GET and POST handlers share all state under one
 * mutex. Authorize hands out codes bound to a PKCE challenge and a redirect URI; the token
 * endpoint redeems those codes or refresh tokens for new tokens; the event and meeting endpoints
 * accept only access tokens that were issued and not revoked. Replies that tests queue take
 * precedence, and locked accessors return copies of what was recorded.
 */
#include "tests/fakes/FakeMeetingProviders.h"

#include <httplib.h>

#include <ctime>

#include "common/HttpClient.h"
#include "common/JsonWriter.h"
#include "common/Text.h"
#include "meetings/MeetingTimeZone.h"
#include "meetings/OAuthDesktop.h"
#include "meetings/TeamsMeetingClient.h"
#include "meetings/ZoomMeetingClient.h"

namespace quarvel::fakes {

namespace {

// Splits on '&' and skips empty pieces. A pair without '=' maps to an empty value, a repeated key
// keeps its last value, and keys and values are both percent-decoded. For example, "a=1&&b" gives
// a="1" and b="".
std::map<std::string, std::string> FormOf(std::string_view text) {
    std::map<std::string, std::string> out;
    for (const std::string& pair : SplitText(text, '&')) {
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        out[PercentDecode(pair.substr(0, eq), true)] =
            eq == std::string::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true);
    }
    return out;
}

std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

void Reply(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(JsonToText(body), "application/json");
}

// An unsigned ID token: a header, a payload naming the account, and a fixed signature part,
// base64url-encoded and joined by dots.
std::string IdToken(const std::string& account) {
    return Base64UrlEncode(R"({"alg":"none"})") + "." +
           Base64UrlEncode(JsonToText(Json{{"preferred_username", account}, {"name", "Anna Berger"}})) + ".sig";
}

}  // namespace

// For example, "x?state=s1&code=c" with "state" gives "s1". A URL without '?' or without that key
// gives an empty string.
std::string QueryValueOf(const std::string& url, const std::string& name) {
    const auto q = url.find('?');
    if (q == std::string::npos) return {};
    const auto form = FormOf(std::string_view(url).substr(q + 1));
    const auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

TFakeMeetingProviders::TFakeMeetingProviders() : server_(std::make_unique<httplib::Server>()) {
    // Runs with mutex_ already held by the handler. Every request is recorded before dispatch,
    // those answered 404 included, so CountRequests sees them all.
    const auto record = [this](const httplib::Request& req) {
        TRecordedRequest rec;
        rec.Method = req.method;
        rec.Target = req.target;
        rec.Body = req.body;
        for (const auto& [k, v] : req.headers) rec.Headers.emplace_back(k, v);
        requests_.push_back(std::move(rec));
    };
    server_->Get(".*", [this, record](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        record(req);
        const std::string path = PathOf(req.target);
        // The microsoft authorize path is matched by suffix, so any tenant prefix works; the zoom
        // path must match exactly.
        if (path.ends_with("/oauth2/v2.0/authorize") || path == "/oauth/authorize") {
            authorizeTargets_.push_back(req.target);
            const std::string redirect = QueryValueOf(req.target, "redirect_uri");
            if (redirect.empty()) return Reply(res, 400, Json{{"error", "invalid_request"}});
            // next_ also numbers tokens in IssueTokens, so codes and tokens never share a number
            // within one server.
            const std::string code = "code-" + std::to_string(next_++);
            // The code remembers its challenge and redirect URI so the token request can be
            // checked against them.
            codes_[code] = {QueryValueOf(req.target, "code_challenge"), redirect};
            res.status = 302;
            res.set_header("Location", redirect + "?code=" + PercentEncode(code) +
                                           "&state=" + PercentEncode(QueryValueOf(req.target, "state")));
            return;
        }
        if (path.starts_with("/v1.0/me/events/")) {
            if (!Authorized(req.get_header_value("Authorization")))
                return Reply(res, 401, Json{{"error", Json{{"code", "InvalidAuthenticationToken"}, {"message", "Access token has expired."}}}});
            // Drops the 16 characters of "/v1.0/me/events/" and decodes the rest, because event
            // ids contain '='.
            const std::string id = PercentDecode(path.substr(16), false);
            ++polls_;
            // Polls are counted per id, and the join link appears once this id has been polled
            // joinLinkAfterPolls_ times. With 2, the first poll gets null and the second gets the
            // link; a negative setting never gives a link.
            const int seen = ++pollsOf_[id];
            Json meeting = joinLinkAfterPolls_ >= 0 && seen >= joinLinkAfterPolls_
                               ? Json{{"joinUrl", "https://teams.microsoft.com/l/meetup-join/" + id}}
                               : Json(nullptr);
            return Reply(res, 200, Json{{"id", id}, {"onlineMeeting", meeting}});
        }
        Reply(res, 404, Json{{"error", "not_found"}});
    });
    server_->Post(".*", [this, record](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        record(req);
        const std::string path = PathOf(req.target);
        if (path.ends_with("/oauth2/v2.0/token") || path == "/oauth/token") {
            const std::string provider = path == "/oauth/token" ? "zoom" : "microsoft";
            const auto form = FormOf(req.body);
            // The form is recorded before any queued reply is taken, so tests see token requests
            // even when those requests are answered with an error.
            tokenRequests_[provider].push_back(form);
            auto& queue = tokenReplies_[provider];
            if (!queue.empty()) {
                auto [status, body] = queue.front();
                queue.pop_front();
                return Reply(res, status, body);
            }
            const auto value = [&](const char* name) {
                const auto it = form.find(name);
                return it == form.end() ? std::string() : it->second;
            };
            if (value("grant_type") == "authorization_code") {
                const auto it = codes_.find(value("code"));
                // The verifier's S256 hash must equal the challenge stored at authorize, and the
                // redirect URI must match. The code is erased on success, so a second redemption
                // fails.
                if (it == codes_.end() || CodeChallengeS256(value("code_verifier")) != it->second.Challenge ||
                    value("redirect_uri") != it->second.RedirectUri)
                    return Reply(res, 400, Json{{"error", "invalid_grant"}, {"error_description", "PKCE check failed"}});
                codes_.erase(it);
            } else if (value("grant_type") == "refresh_token") {
                if (!refreshTokens_.count(value("refresh_token")))
                    return Reply(res, 400, Json{{"error", "invalid_grant"}, {"error_description", "refresh token unknown"}});
                // The old refresh token is removed, so each refresh token works only once. Access
                // tokens issued earlier stay valid.
                refreshTokens_.erase(value("refresh_token"));  // rotating, as Zoom does
            } else {
                return Reply(res, 400, Json{{"error", "unsupported_grant_type"}});
            }
            Json answer;
            IssueTokens(answer, provider);
            return Reply(res, 200, answer);
        }
        if (path == "/v1.0/me/events") {
            if (!Authorized(req.get_header_value("Authorization")))
                return Reply(res, 401, Json{{"error", Json{{"code", "InvalidAuthenticationToken"}, {"message", "Access token has expired."}}}});
            if (!graphReplies_.empty()) {
                auto [status, body] = graphReplies_.front();
                graphReplies_.pop_front();
                return Reply(res, status, body);
            }
            const Json body = Json::parse(req.body, nullptr, false);
            events_.push_back(body);
            // Ids follow the count of events created so far: the first event is AAMkEvent=1.
            const std::string id = "AAMkEvent=" + std::to_string(events_.size());
            Json answer{{"id", id}, {"webLink", "https://outlook.office365.com/owa/?itemid=" + std::to_string(events_.size())}};
            // A setting of 0 puts the join link in the creation reply itself; any other setting
            // leaves it null, so clients must poll.
            answer["onlineMeeting"] = joinLinkAfterPolls_ == 0
                                          ? Json{{"joinUrl", "https://teams.microsoft.com/l/meetup-join/" + id}}
                                          : Json(nullptr);
            return Reply(res, 201, answer);
        }
        if (path == "/v2/users/me/meetings") {
            if (!Authorized(req.get_header_value("Authorization")))
                return Reply(res, 401, Json{{"code", 124}, {"message", "Invalid access token."}});
            if (!zoomReplies_.empty()) {
                auto [status, body] = zoomReplies_.front();
                zoomReplies_.pop_front();
                return Reply(res, status, body);
            }
            const Json body = Json::parse(req.body, nullptr, false);
            zoomMeetings_.push_back(body);
            // Each new meeting gets the next id above a fixed base.
            const std::int64_t id = 9007199254740993LL + static_cast<std::int64_t>(zoomMeetings_.size());
            return Reply(res, 201, Json{{"id", id},
                                        {"join_url", "https://us02web.zoom.us/j/" + std::to_string(id) + "?pwd=abc"},
                                        {"password", "k3Y9x"},
                                        {"timezone", body.is_object() ? body.value("timezone", "UTC") : "UTC"},
                                        {"host_email", kAccount}});
        }
        Reply(res, 404, Json{{"error", "not_found"}});
    });
    // Binds to a free loopback port and listens on its own thread. The constructor waits until the
    // server runs, so BaseUrl and requests work as soon as construction ends.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TFakeMeetingProviders::~TFakeMeetingProviders() {
    // The server is stopped before the join, since listen_after_bind does not return until then.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string TFakeMeetingProviders::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string TFakeMeetingProviders::IssueTokens(Json& answer, const std::string& provider) {
    const std::string n = std::to_string(next_++);
    const std::string access = provider + "-at-" + n;
    const std::string refresh = provider + "-rt-" + n;
    accessTokens_.insert(access);
    refreshTokens_.insert(refresh);
    // expires_in is whatever Json SetTokenLifetime stored, so tests can send values that are not
    // numbers.
    answer = Json{{"token_type", "Bearer"}, {"access_token", access}, {"expires_in", tokenLifetime_}, {"refresh_token", refresh}};
    if (provider == "microsoft") answer["id_token"] = IdToken(kAccount);
    return access;
}

bool TFakeMeetingProviders::Authorized(const std::string& header) const {
    // Skips the 7 characters of "Bearer ". Only tokens still in accessTokens_ pass, so
    // RevokeAccessTokens turns every existing token into a 401.
    return header.starts_with("Bearer ") && accessTokens_.count(header.substr(7)) > 0;
}

void TFakeMeetingProviders::QueueTokenReply(const std::string& provider, int status, const Json& body) {
    std::lock_guard lock(mutex_);
    tokenReplies_[provider].emplace_back(status, body);
}

void TFakeMeetingProviders::SetTokenLifetime(const Json& expiresIn) {
    std::lock_guard lock(mutex_);
    tokenLifetime_ = expiresIn;
}

std::vector<std::map<std::string, std::string>> TFakeMeetingProviders::TokenRequests(const std::string& provider) const {
    std::lock_guard lock(mutex_);
    const auto it = tokenRequests_.find(provider);
    return it == tokenRequests_.end() ? std::vector<std::map<std::string, std::string>>() : it->second;
}

std::vector<std::string> TFakeMeetingProviders::AuthorizeTargets() const {
    std::lock_guard lock(mutex_);
    return authorizeTargets_;
}

void TFakeMeetingProviders::RevokeAccessTokens() {
    std::lock_guard lock(mutex_);
    accessTokens_.clear();
}

void TFakeMeetingProviders::SetJoinLinkAfterPolls(int polls) {
    std::lock_guard lock(mutex_);
    joinLinkAfterPolls_ = polls;
}

void TFakeMeetingProviders::QueueGraphReply(int status, const Json& body) {
    std::lock_guard lock(mutex_);
    graphReplies_.emplace_back(status, body);
}

std::vector<Json> TFakeMeetingProviders::GraphEvents() const {
    std::lock_guard lock(mutex_);
    return events_;
}

int TFakeMeetingProviders::GraphPolls() const {
    std::lock_guard lock(mutex_);
    return polls_;
}

void TFakeMeetingProviders::QueueZoomReply(int status, const Json& body) {
    std::lock_guard lock(mutex_);
    zoomReplies_.emplace_back(status, body);
}

std::vector<Json> TFakeMeetingProviders::ZoomMeetings() const {
    std::lock_guard lock(mutex_);
    return zoomMeetings_;
}

std::vector<TRecordedRequest> TFakeMeetingProviders::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// The prefix is compared with the whole target, query string included.
std::size_t TFakeMeetingProviders::CountRequests(const std::string& method, const std::string& pathPrefix) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : requests_)
        if (r.Method == method && r.Target.starts_with(pathPrefix)) ++n;
    return n;
}

// Redirects the app-data variables into the test home, fixes TZ, and points all four provider base
// URLs at the one fake server for the object's lifetime.
TFakeMeetingEnvironment::TFakeMeetingEnvironment()
    : AppData("APPDATA", (Home.Path() / "roaming").string()),
      LocalAppData("LOCALAPPDATA", (Home.Path() / "local").string()),
      Tz("TZ", "Europe/Berlin"),
      Login("QUARVEL_MICROSOFT_LOGIN_BASE_URL", Providers.BaseUrl()),
      Graph("QUARVEL_GRAPH_BASE_URL", Providers.BaseUrl()),
      ZoomOAuth("QUARVEL_ZOOM_OAUTH_BASE_URL", Providers.BaseUrl()),
      ZoomApi("QUARVEL_ZOOM_API_BASE_URL", Providers.BaseUrl()) {
    // tzset re-reads TZ, so local-time conversions use the zone that was just set.
    tzset();
    // Token caches are cleared so tokens from an earlier test are not reused against this server.
    TTeamsMeetingClient::ResetTokenCache();
    TZoomMeetingClient::ResetTokenCache();
    SetDesktopShell(&Browser);
}

TFakeMeetingEnvironment::~TFakeMeetingEnvironment() {
    SetDesktopShell(nullptr);
    TTeamsMeetingClient::ResetTokenCache();
    TZoomMeetingClient::ResetTokenCache();
    SetZoneIcuEnabled(true);
}

TFakeBrowser::~TFakeBrowser() { Join(); }

// The threads are swapped out under the lock and joined outside it. Each thread takes mutex_ at
// its end, so joining while holding the lock would deadlock.
void TFakeBrowser::Join() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

// The URL is always recorded. Refuse reports failure. Silent mode, and any URL that is not an
// authorize URL, succeed without doing anything more. Otherwise a thread plays the browser's side
// of the redirect.
bool TFakeBrowser::OpenUrl(const std::string& url) {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    if (Mode == TMode::Refuse) return false;
    if (Mode == TMode::Silent || !Contains(url, "/authorize?")) return true;
    // The mode is copied, so the thread acts on the mode in force when the URL was opened.
    const TMode mode = Mode;
    threads_.emplace_back([this, url, mode] {
        const std::string redirect = QueryValueOf(url, "redirect_uri");
        const std::string state = QueryValueOf(url, "state");
        std::string target;
        THttpResponse page;
        try {
        // SignIn really requests the authorize URL and follows its Location header. Deny builds an
        // access_denied redirect carrying the original state. Any other mode sends a code and a
        // state that were never issued.
        if (mode == TMode::SignIn) {
            // The provider's sign-in page answers with its redirect.
            THttpRequest authorize;
            authorize.Url = url;
            target = HttpExecute(authorize).Header("Location");
        } else if (mode == TMode::Deny) {
            target = redirect + "?error=access_denied&error_description=" + PercentEncode("Der Benutzer hat abgebrochen.") +
                     "&state=" + PercentEncode(state);
        } else {
            target = redirect + "?code=stolen&state=other";
        }
        THttpRequest back;
        back.Url = target;
            page = HttpExecute(back);
        } catch (const std::exception& e) {
            page.Body = e.what();
        }
        std::lock_guard l(mutex_);
        lastStatus_ = page.Status;
        lastPage_ = page.Body;
    });
    return true;
}

std::vector<std::string> TFakeBrowser::Opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

// Joins first, so the result reflects every browser thread started so far.
int TFakeBrowser::LastStatus() {
    Join();
    std::lock_guard lock(mutex_);
    return lastStatus_;
}

std::string TFakeBrowser::LastPage() {
    Join();
    std::lock_guard lock(mutex_);
    return lastPage_;
}

}  // namespace quarvel::fakes
