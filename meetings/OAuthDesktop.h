#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/Exception.h"
#include "common/Json.h"
#include "meetings/LocalDateTime.h"

namespace quarvel {

class IDesktopShell;

// Failures of the browser sign-in; the meeting clients pass the message on in
// their own exception.
class EOAuthDesktop : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "EOAuthDesktop"; }
};

struct TOAuthBrowserSignIn {
    std::string Code;
    std::string RedirectURI;  // the exact one the browser was sent to; the token request repeats it
};

std::string UrlEncode(std::string_view text);
std::string Base64UrlEncode(std::string_view bytes);
std::string Base64UrlDecode(std::string_view text);  // empty for text that is no base64url

// Bytes from OpenSSL's generator. Raises EOAuthDesktop when it fails: a sign-in
// with guessable values would be worse than none.
std::string RandomBytes(std::size_t count);
// Test seam: replaces the generator (nullptr restores OpenSSL).
using TRandomSource = std::function<bool(unsigned char* out, std::size_t count)>;
void SetRandomSource(TRandomSource source);

std::string NewCodeVerifier();                            // 43 characters
std::string CodeChallengeS256(std::string_view verifier);  // 43 characters
std::string HtmlEscape(std::string_view text);

// The member's plain text: a string as it stands, a whole number as integer
// text (also when the sender wrote it as a float), other numbers and Booleans
// as their JSON text; empty when missing or null.
std::string JsonString(const Json* obj, std::string_view name);
// "start", "end" and "all_day" of the worker's appointment data; the German
// error text, or empty when both times are valid.
std::string ReadMeetingTimes(const Json& data, TLocalDateTime& start, TLocalDateTime& end, bool& allDay);
// A JSON object from the text; anything else gives an empty object.
Json ParseJsonObject(std::string_view text);
// Local date and time with milliseconds and the local offset: 2026-03-04T09:15:00.000+01:00.
std::string FormatLocalIsoWithOffset(TDateTime when);

// Token files: the JSON text protected with the per-user secret protector,
// written 0600 into a 0700 folder. Loading gives nullopt for a missing,
// unreadable, undecryptable or non-object file.
void SaveProtectedJson(const std::filesystem::path& file, const Json& value);
std::optional<Json> LoadProtectedJson(const std::filesystem::path& file);
// <LocalAppData>/VEXOObjects/<provider>, the folder of a provider's token files.
std::filesystem::path TokenFolderPath(std::string_view providerFolder);
// <LocalAppData>/VEXOObjects/<provider>/anmeldung-<first 16 hex digits of SHA-256(cache key)>.dat
std::filesystem::path TokenFilePath(std::string_view providerFolder, std::string_view cacheKey);

// A form POST to a token endpoint and its answer. Raises EHttpError on transport failures.
struct TOAuthAnswer {
    int Status = 0;
    Json Body = Json::object();
    bool Refused() const { return Status == 400 || Status == 401; }  // the grant itself was rejected
};
TOAuthAnswer PostTokenForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& pairs);

// "Die Anmeldung bei X wurde nicht innerhalb von N Minuten abgeschlossen." (whole minutes, rounded down)
std::string SignInTimeoutText(const std::string& provider, int timeoutSeconds);

// The browser sign-in: opens the authorize URL built for the loopback redirect
// and waits for the redirect. Raises EOAuthDesktop.
TOAuthBrowserSignIn RunBrowserSignIn(const std::string& provider, const std::string& redirectHost,
                                     const std::string& redirectPath, const std::string& expectedState,
                                     int timeoutSeconds,
                                     const std::function<std::string(const std::string& redirectUri)>& buildAuthorizeUrl,
                                     IDesktopShell& shell);

}  // namespace quarvel
