#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/Json.h"
#include "meetings/DesktopShell.h"
#include "tests/fakes/FakeModelEndpoint.h"
#include "tests/fakes/TempFolder.h"

namespace httplib { class Server; }

namespace quarvel::fakes {

// The meeting providers on 127.0.0.1, all on one server: the Microsoft identity
// platform (/{tenant}/oauth2/v2.0/authorize and /token), Microsoft Graph
// (/v1.0/me/events and the onlineMeeting poll) and Zoom (/oauth/authorize,
// /oauth/token, /v2/users/me/meetings). The authorize pages answer with the
// redirect a provider sends after a successful sign-in (302 to redirect_uri
// with code and state), so any browser, or curl -L, completes a sign-in. Token
// requests check the PKCE verifier against the challenge of their code.
class TFakeMeetingProviders {
public:
    static constexpr const char* kAccount = "anna.berger@akademie.example";

    TFakeMeetingProviders();
    ~TFakeMeetingProviders();
    TFakeMeetingProviders(const TFakeMeetingProviders&) = delete;
    TFakeMeetingProviders& operator=(const TFakeMeetingProviders&) = delete;

    std::string BaseUrl() const;  // http://127.0.0.1:<port>, for every provider host

    // Scripted token answers ("microsoft" or "zoom"), used before the default
    // answer (a new access token valid for 3600 s and a new refresh token).
    void QueueTokenReply(const std::string& provider, int status, const Json& body);
    // Form fields of every token request of a provider, in order.
    std::vector<std::map<std::string, std::string>> TokenRequests(const std::string& provider) const;
    std::vector<std::string> AuthorizeTargets() const;
    // Every access token issued so far answers 401 from now on.
    void RevokeAccessTokens();
    // The "expires_in" of the tokens issued from now on (3600 at first).
    void SetTokenLifetime(const Json& expiresIn);

    // Graph: the join link appears after this many polls (0: in the create
    // answer; negative: never).
    void SetJoinLinkAfterPolls(int polls);
    void QueueGraphReply(int status, const Json& body);  // for the next POST /v1.0/me/events
    std::vector<Json> GraphEvents() const;               // bodies of created events
    int GraphPolls() const;

    // Zoom: scripted answers for the next POST /v2/users/me/meetings.
    void QueueZoomReply(int status, const Json& body);
    std::vector<Json> ZoomMeetings() const;  // bodies of created meetings

    std::vector<TRecordedRequest> Requests() const;
    std::size_t CountRequests(const std::string& method, const std::string& pathPrefix) const;

private:
    struct TCode {
        std::string Challenge;
        std::string RedirectUri;
    };
    bool Authorized(const std::string& header) const;
    std::string IssueTokens(Json& answer, const std::string& provider);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<std::pair<int, Json>>> tokenReplies_;
    std::map<std::string, std::vector<std::map<std::string, std::string>>> tokenRequests_;
    std::vector<std::string> authorizeTargets_;
    std::map<std::string, TCode> codes_;
    std::set<std::string> accessTokens_;
    std::set<std::string> refreshTokens_;
    Json tokenLifetime_ = 3600;
    int joinLinkAfterPolls_ = 0;
    std::deque<std::pair<int, Json>> graphReplies_;
    std::deque<std::pair<int, Json>> zoomReplies_;
    std::vector<Json> events_;
    std::map<std::string, int> pollsOf_;
    int polls_ = 0;
    std::vector<Json> zoomMeetings_;
    std::vector<TRecordedRequest> requests_;
    int next_ = 1;
};

// A browser for tests: records the addresses it is asked to open and, for an
// authorize address, answers the sign-in from a thread of its own as the
// provider and the user would.
class TFakeBrowser : public IDesktopShell {
public:
    enum class TMode {
        SignIn,      // follows the provider's redirect back to the loopback receiver
        Deny,        // the provider's error redirect (access_denied) with the right state
        WrongState,  // the redirect with a code but another state
        Silent,      // opens, never comes back (time-out)
        Refuse,      // the desktop cannot start a browser
    };
    ~TFakeBrowser() override;
    TMode Mode = TMode::SignIn;
    bool SchemeHandler = false;

    bool OpenUrl(const std::string& url) override;
    void ProcessEvents() override { ++pumped_; }
    bool HasSchemeHandler(const std::string&) override { return SchemeHandler; }

    std::vector<std::string> Opened() const;
    int Pumped() const { return pumped_; }
    // The redirect's answer as the browser showed it (after the thread is done).
    int LastStatus();
    std::string LastPage();

private:
    void Join();
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    std::vector<std::thread> threads_;
    std::atomic<int> pumped_{0};
    int lastStatus_ = 0;
    std::string lastPage_;
};

// Everything a meeting test needs around the clients: a private home for the
// token files and the secret key, Berlin as the host zone, the providers as the
// environment's base addresses, the fake browser as the desktop, empty token caches.
struct TFakeMeetingEnvironment {
    TFakeMeetingEnvironment();
    ~TFakeMeetingEnvironment();
    TTempFolder Home;
    TScopedEnv AppData;
    TScopedEnv LocalAppData;
    TScopedEnv Tz;
    TFakeMeetingProviders Providers;
    TScopedEnv Login;
    TScopedEnv Graph;
    TScopedEnv ZoomOAuth;
    TScopedEnv ZoomApi;
    TFakeBrowser Browser;
};

// One query value of a URL (decoded), empty when missing.
std::string QueryValueOf(const std::string& url, const std::string& name);

}  // namespace quarvel::fakes
