#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/Json.h"
#include "meetings/OAuthDesktop.h"

namespace quarvel {

class IDesktopShell;

// The access token of one provider for the program's run. It belongs to the
// client whose cache key it holds; only the UI thread touches it.
struct TOAuthTokenCache {
    std::string Key;
    std::string AccessToken;
    std::string Account;
    TDateTime Expiry{};
};

// What the Teams and the Zoom client share: the cached access token, the
// protected refresh-token file, the refresh, and API requests with one retry
// after a 401. The provider supplies its endpoints, its browser sign-in and its
// exception.
class TOAuthSession {
public:
    virtual ~TOAuthSession() = default;

    int TimeoutSeconds() const { return FTimeoutSeconds; }
    void SetTimeoutSeconds(int value) { FTimeoutSeconds = value; }
    std::function<void(const std::string& line)> OnStatus;
    // Test seams.
    void SetClock(IClock* clock) { FClock = clock ? clock : &SystemClock(); }
    void SetShell(IDesktopShell* shell) { FShell = shell; }

    // The cached account of this client, else the one stored with a refresh token; empty when signed out.
    std::string SignedInAccount() const;
    // Forgets the stored refresh token and, when it is this client's, the cached access token.
    void SignOut();

protected:
    // tokenServiceUnreachable: the provider's "Der …-Anmeldedienst ist nicht erreichbar: ",
    // followed by the transport's message when a token request cannot be sent.
    TOAuthSession(TOAuthTokenCache& cache, std::string cacheKey, std::string providerFolder,
                  std::string tokenServiceUnreachable);

    struct TApiAnswer {
        int Status = 0;
        Json Body = Json::object();
    };
    // Sends with the bearer token; a 401 clears the token and sends once more.
    // A transport failure fails with unreachableText + ": "-less message appended.
    TApiAnswer ApiRequest(const std::string& method, const std::string& url, const Json* body,
                          const std::string& unreachableText);
    std::string AccessToken();
    // Takes a successful token answer into the cache and keeps its refresh token.
    void AcceptTokens(const Json& answer);
    void Status(const std::string& line) const;
    IDesktopShell& Shell() const;
    TOAuthTokenCache& Cache() const { return FCache; }
    const std::string& CacheKey() const { return FCacheKey; }
    std::filesystem::path TokenFile() const;
    std::string StoredAccount() const;

    // The browser sign-in with fresh PKCE values; the builder gets the
    // redirect URI, the state and the challenge. Fails with the provider's exception.
    struct TPkceSignIn {
        std::string Code;
        std::string RedirectURI;
        std::string Verifier;
    };
    using TAuthorizeUrlBuilder =
        std::function<std::string(const std::string& redirectUri, const std::string& state, const std::string& challenge)>;
    TPkceSignIn BrowserSignIn(const std::string& provider, const std::string& host, const std::string& path,
                              const TAuthorizeUrlBuilder& build);
    // A token request; a transport failure fails with the token service's unreachable text.
    TOAuthAnswer PostToken(const std::vector<std::pair<std::string, std::string>>& pairs) const;
    void StoreAccount(const std::string& account);

    virtual std::string TokenUrl() const = 0;
    virtual std::vector<std::pair<std::string, std::string>> RefreshPairs(const std::string& refreshToken) const = 0;
    virtual void InteractiveSignIn() = 0;
    // The account named in a token answer (Microsoft's id token); empty when it names none.
    virtual std::string AccountFromTokenAnswer(const Json&) const { return {}; }
    [[noreturn]] virtual void Fail(const std::string& message) const = 0;

private:
    bool Refresh();
    void SaveTokenFile(const std::string& refreshToken, const std::string& account);

    TOAuthTokenCache& FCache;
    std::string FCacheKey;
    std::string FProviderFolder;
    std::string FTokenServiceUnreachable;
    int FTimeoutSeconds = 300;
    IClock* FClock = &SystemClock();
    IDesktopShell* FShell = nullptr;
};

// A provider's base address: the environment variable when set (tests, proxies), else the public default.
std::string ProviderBaseUrl(const char* environmentVariable, const char* publicDefault);

}  // namespace quarvel
