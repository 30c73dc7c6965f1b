/*
 * Shared OAuth plumbing for the meeting clients. An access token lives in a process-wide cache
 * struct, a refresh token lives in a protected JSON file, and API calls carry the bearer token.
 * AccessToken is the entry point. It returns the cached token while that token is this client's
 * and unexpired; otherwise it runs Refresh with the stored refresh token and falls back to the
 * subclass's InteractiveSignIn, which uses BrowserSignIn, PostToken and AcceptTokens. AcceptTokens
 * writes the new access token, its expiry and the refresh-token file. Errors leave through the
 * subclass's Fail, which throws.
 */
#include "meetings/OAuthSession.h"

#include <algorithm>
#include <cstdlib>

#include "common/HttpClient.h"
#include "common/JsonWriter.h"
#include "common/Text.h"
#include "meetings/DesktopShell.h"
#include "meetings/OAuthDesktop.h"

namespace quarvel {

namespace {

// One day in seconds; AcceptTokens clamps every answer's lifetime into 0 to this.
constexpr std::int64_t kMaxTokenLifetimeSeconds = 86400;

}  // namespace

// The cache is held by reference and shared with every session of the same provider; cacheKey
// tells whether its contents are this client's, and together with providerFolder it names the
// token file.
TOAuthSession::TOAuthSession(TOAuthTokenCache& cache, std::string cacheKey, std::string providerFolder,
                             std::string tokenServiceUnreachable)
    : FCache(cache),
      FCacheKey(std::move(cacheKey)),
      FProviderFolder(std::move(providerFolder)),
      FTokenServiceUnreachable(std::move(tokenServiceUnreachable)) {}

std::filesystem::path TOAuthSession::TokenFile() const { return TokenFilePath(FProviderFolder, FCacheKey); }

// Without a shell set through the test seam, the process desktop shell is used.
IDesktopShell& TOAuthSession::Shell() const { return FShell ? *FShell : DesktopShell(); }

void TOAuthSession::Status(const std::string& line) const {
    if (OnStatus) OnStatus(line);
}

// Reads only the file, never the cache; empty when LoadProtectedJson yields nothing or the file
// has no account.
std::string TOAuthSession::StoredAccount() const {
    const auto stored = LoadProtectedJson(TokenFile());
    return stored ? JsonString(&*stored, "account") : std::string();
}

// The cache counts only when it carries this client's key; the file's account counts only next to
// a non-empty refresh token, so a file without one reads as signed out.
std::string TOAuthSession::SignedInAccount() const {
    if (FCache.Key == FCacheKey && !FCache.Account.empty()) return FCache.Account;
    const auto stored = LoadProtectedJson(TokenFile());
    if (stored && !JsonString(&*stored, "refresh_token").empty()) return JsonString(&*stored, "account");
    return {};
}

// The file goes whatever the cache holds, but the cache is cleared only for this client's key, so
// another client's token stays; an empty AccessToken already makes the next AccessToken call
// refresh.
void TOAuthSession::SignOut() {
    std::error_code ec;
    std::filesystem::remove(TokenFile(), ec);  // a file that is gone already is what we want
    if (FCache.Key == FCacheKey) {
        FCache.AccessToken.clear();
        FCache.Account.clear();
    }
}

// The save time comes from the injectable clock; a failed save is reported, not thrown, so the
// current sign-in still works from the cache.
void TOAuthSession::SaveTokenFile(const std::string& refreshToken, const std::string& account) {
    try {
        SaveProtectedJson(TokenFile(), Json{{"refresh_token", refreshToken},
                                            {"account", account},
                                            {"saved", FormatLocalIsoWithOffset(FClock->Now())}});
    } catch (const std::exception& e) {
        // Zoom hands out a new refresh token with every refresh and voids the old
        // one, so a lost save means a browser sign-in next time: say so. The
        // message names the file, never the token.
        Status("Die Anmeldung konnte nicht für den nächsten Programmstart gespeichert werden: " + std::string(e.what()));
    }
}

// Does nothing when no refresh token is stored, since the file would have nothing to keep.
void TOAuthSession::StoreAccount(const std::string& account) {
    const auto stored = LoadProtectedJson(TokenFile());
    const std::string refreshToken = stored ? JsonString(&*stored, "refresh_token") : std::string();
    if (!refreshToken.empty()) SaveTokenFile(refreshToken, account);
}

void TOAuthSession::AcceptTokens(const Json& answer) {
    // Claims the shared cache for this client before filling it.
    FCache.Key = FCacheKey;
    FCache.AccessToken = JsonString(&answer, "access_token");
    std::int64_t seconds = 3600;
    // A missing or non-numeric expires_in counts as one hour.
    if (!TryParseInt64(JsonString(&answer, "expires_in"), seconds)) seconds = 3600;
    // The answer is the service's word, not a trusted number: a lifetime beyond
    // a day, or below nothing, would overflow the clock or keep a token forever.
    seconds = std::clamp<std::int64_t>(seconds, 0, kMaxTokenLifetimeSeconds);
    // Renews 120 seconds early: expires_in 3600 leaves the token valid for 3480 seconds, while 120
    // or less gives an expiry at or before now, so the next AccessToken call refreshes.
    FCache.Expiry = FClock->Now() + std::chrono::seconds(seconds - 120);
    // Account order: the one the answer names, then the one already cached, then the one in the
    // file.
    if (std::string account = AccountFromTokenAnswer(answer); !account.empty()) FCache.Account = std::move(account);
    if (FCache.Account.empty()) FCache.Account = StoredAccount();
    // Only an answer with a refresh token rewrites the file; otherwise the stored token and
    // account stay.
    if (const std::string refreshToken = JsonString(&answer, "refresh_token"); !refreshToken.empty())
        SaveTokenFile(refreshToken, FCache.Account);
}

TOAuthSession::TPkceSignIn TOAuthSession::BrowserSignIn(const std::string& provider, const std::string& host,
                                                        const std::string& path, const TAuthorizeUrlBuilder& build) {
    // Every attempt gets a new verifier, its S256 challenge and a 16-byte random state; the
    // builder sees the redirect URI the loopback listener chose, and the verifier is returned for
    // the code exchange.
    try {
        TPkceSignIn result;
        result.Verifier = NewCodeVerifier();
        const std::string challenge = CodeChallengeS256(result.Verifier);
        const std::string state = Base64UrlEncode(RandomBytes(16));
        Status("Anmeldung bei " + provider + " im Browser ...");
        const TOAuthBrowserSignIn signIn = RunBrowserSignIn(
            provider, host, path, state, FTimeoutSeconds,
            [&](const std::string& redirectUri) { return build(redirectUri, state, challenge); }, Shell());
        result.Code = signIn.Code;
        result.RedirectURI = signIn.RedirectURI;
        return result;
    } catch (const EOAuthDesktop& e) {
        // Turns the desktop sign-in's error into the provider's exception.
        Fail(e.what());
    }
    __builtin_unreachable();  // Fail raises
}

TOAuthAnswer TOAuthSession::PostToken(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    try {
        // Only transport failures become Fail; an HTTP error status comes back in the answer for
        // the caller to judge.
        return PostTokenForm(TokenUrl(), pairs);
    } catch (const EHttpError& e) {
        Fail(FTokenServiceUnreachable + e.what());
    }
    __builtin_unreachable();  // Fail raises
}

// False means no token was obtained (none stored, refused, or the service failed); an unreachable
// service raises through PostToken instead.
bool TOAuthSession::Refresh() {
    const auto stored = LoadProtectedJson(TokenFile());
    const std::string refreshToken = stored ? JsonString(&*stored, "refresh_token") : std::string();
    if (refreshToken.empty()) return false;
    // A service that cannot be reached says nothing about the stored sign-in:
    // the file stays, and the failure is reported rather than sending the user
    // to a browser that cannot reach the service either.
    const TOAuthAnswer answer = PostToken(RefreshPairs(refreshToken));
    if (answer.Status == 200 && !JsonString(&answer.Body, "access_token").empty()) {
        AcceptTokens(answer.Body);
        return true;
    }
    // Only a refused grant voids the stored token; a busy service (5xx, 429)
    // or a proxy's page says nothing about it.
    if (answer.Refused()) {
        std::error_code ec;
        std::filesystem::remove(TokenFile(), ec);
    }
    return false;
}

std::string TOAuthSession::AccessToken() {
    if (FCache.Key == FCacheKey && !FCache.AccessToken.empty() && FClock->Now() < FCache.Expiry)
        return FCache.AccessToken;
    FCache.AccessToken.clear();
    // Another client's entry is dropped so AcceptTokens cannot carry its account over when the new
    // answer names none.
    if (FCache.Key != FCacheKey) {
        FCache.Key.clear();
        FCache.Account.clear();
    }
    // The interactive sign-in runs only when refreshing yields nothing, and it throws on its own
    // failures.
    if (!Refresh()) InteractiveSignIn();
    // Catches a sign-in that returned without filling the cache for this key.
    if (FCache.Key != FCacheKey || FCache.AccessToken.empty()) Fail("Die Anmeldung hat kein Zugriffstoken geliefert.");
    return FCache.AccessToken;
}

TOAuthSession::TApiAnswer TOAuthSession::ApiRequest(const std::string& method, const std::string& url, const Json* body,
                                                    const std::string& unreachableText) {
    // Serialised once and resent unchanged on the retry.
    const std::string text = body ? JsonToText(*body) : std::string();
    for (int attempt = 0;; ++attempt) {
        THttpRequest request;
        request.Method = method;
        request.Url = url;
        // AccessToken is asked on each attempt, so after a 401 has cleared the token the second
        // attempt first refreshes or signs in.
        request.Headers = {{"Authorization", "Bearer " + AccessToken()},
                           {"Content-Type", body ? "application/json" : ""},
                           {"Accept", "application/json"}};
        request.Body = text;
        request.ConnectTimeoutMs = 30000;
        request.SendTimeoutMs = 60000;
        request.ReceiveTimeoutMs = 60000;
        THttpResponse response;
        try {
            response = HttpExecute(request);
        } catch (const EHttpError& e) {
            Fail(unreachableText + e.what());
        }
        // Only the first 401 retries; a second one returns to the caller like any other status.
        if (response.Status == 401 && attempt == 0) {
            FCache.AccessToken.clear();
            continue;
        }
        return {response.Status, ParseJsonObject(response.Body)};
    }
}

std::string ProviderBaseUrl(const char* environmentVariable, const char* publicDefault) {
    const char* value = std::getenv(environmentVariable);
    // An empty variable counts as unset; all trailing slashes go, so a value ending in two slashes
    // loses both and callers can append paths beginning with one.
    std::string url = value && *value ? Trimmed(value) : std::string(publicDefault);
    while (url.ends_with('/')) url.pop_back();
    return url;
}

}  // namespace quarvel
