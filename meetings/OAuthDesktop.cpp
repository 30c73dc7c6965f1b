/*
 * Helpers for a desktop OAuth sign-in through the browser: PKCE values built from a random source,
 * base64url coding, reading JSON members as text, protected token files and form posts to a token
 * endpoint. RunBrowserSignIn ties the flow together: it starts a loopback receiver, builds the
 * redirect URI from that receiver's port, opens the browser on the authorize URL and waits while
 * pumping the shell's events. The random source is one global guarded by a mutex, so tests can
 * replace it while sign-ins draw from it.
 */
#include "meetings/OAuthDesktop.h"

#include "common/CryptoLibrary.h"

#include <cmath>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "common/AppFolders.h"
#include "common/HttpClient.h"
#include "common/JsonRead.h"
#include "common/JsonWriter.h"
#include "common/Sha256.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "meetings/DesktopShell.h"
#include "meetings/LoopbackReceiver.h"
#include "platform/Base64.h"
#include "platform/SecretProtector.h"

namespace quarvel {

namespace {

std::mutex gRandomMutex;
TRandomSource gRandomSource;

}  // namespace

std::string UrlEncode(std::string_view text) { return PercentEncode(text); }

// Maps '+' to '-' and '/' to '_' and strips padding: 32 bytes give 44 base64 characters ending in
// one '=', so 43 remain.
std::string Base64UrlEncode(std::string_view bytes) {
    std::string out = Base64Encode(bytes);
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

std::string Base64UrlDecode(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    while (standard.size() % 4 != 0) standard += '=';
    std::string out;
    Base64DecodeStrict(standard, out);
    return out;
}

void SetRandomSource(TRandomSource source) {
    std::lock_guard lock(gRandomMutex);
    gRandomSource = std::move(source);
}

std::string RandomBytes(std::size_t count) {
    std::string out(count, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    bool ok = false;
    {
        std::lock_guard lock(gRandomMutex);
        // The lock is held while generating, so SetRandomSource cannot swap the source mid-call;
        // RAND_bytes reports success only by returning 1.
        ok = gRandomSource ? gRandomSource(p, count) : CryptoLibrary().RAND_bytes(p, static_cast<int>(count)) == 1;
    }
    if (!ok)
        throw EOAuthDesktop("Der Zufallsgenerator des Systems ist nicht verfügbar; ohne ihn ist keine sichere "
                            "Anmeldung möglich.");
    return out;
}

// 32 random bytes give 43 base64url characters.
std::string NewCodeVerifier() { return Base64UrlEncode(RandomBytes(32)); }

// The 32-byte SHA-256 digest of the verifier text, base64url-coded without padding: 43 characters.
std::string CodeChallengeS256(std::string_view verifier) { return Base64UrlEncode(Sha256Bytes(verifier)); }

std::string HtmlEscape(std::string_view text) {
    // '&' is replaced first so the entities added afterwards are not escaped again.
    std::string out = ReplaceAll(std::string(text), "&", "&amp;");
    out = ReplaceAll(std::move(out), "<", "&lt;");
    out = ReplaceAll(std::move(out), ">", "&gt;");
    return ReplaceAll(std::move(out), "\"", "&quot;");
}

std::string JsonString(const Json* obj, std::string_view name) {
    if (!obj || !obj->is_object()) return {};
    const auto it = obj->find(name);
    if (it == obj->end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return it->dump();
    if (it->is_number_float()) {
        // Meeting ids are 64-bit integers; a sender that wrote one as a float
        // must not get it back in exponent form.
        const double v = it->get<double>();
        // The 9.2e18 bound keeps the cast below the int64 maximum of about 9.223e18; 123456789.0
        // gives "123456789", while 1.5 keeps its float text.
        if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.2e18) return IntToText(static_cast<std::int64_t>(v));
        return FloatToText(v);
    }
    if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
    return JsonToText(*it);
}

std::string ReadMeetingTimes(const Json& data, TLocalDateTime& start, TLocalDateTime& end, bool& allDay) {
    std::string error;
    if (!ParseAppointmentTime(JsonString(&data, "start"), true, start, error)) return error;
    if (!ParseAppointmentTime(JsonString(&data, "end"), false, end, error)) return error;
    allDay = JsonBool(data, "all_day", false);  // only a JSON true counts
    return {};
}

Json ParseJsonObject(std::string_view text) {
    // Blank text gives an empty object without being parsed.
    if (TrimmedView(text).empty()) return Json::object();
    auto parsed = ParseJsonLenient(text);
    if (parsed && parsed->is_object()) return std::move(*parsed);
    return Json::object();
}

std::string FormatLocalIsoWithOffset(TDateTime when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff counts seconds east of UTC: 3600 gives 60 minutes and "+01:00", -16200 gives -270
    // and "-04:30".
    const long offset = local.tm_gmtoff / 60;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms % 1000),
                       offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
}

void SaveProtectedJson(const std::filesystem::path& file, const Json& value) {
    // The text is protected before the folder is created; the file is written atomically with
    // private access.
    const std::string protectedText = TSecretProtector::ForUser().Protect(JsonToText(value));
    EnsurePrivateFolder(file.parent_path());
    WriteFileAtomic(file, protectedText, TFileAccess::Private);
}

std::optional<Json> LoadProtectedJson(const std::filesystem::path& file) {
    try {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
        const std::string stored = ReadFileBytes(file);
        // A file in clear was not written by us; it counts as no sign-in.
        if (!TSecretProtector::IsProtected(stored)) return std::nullopt;
        auto parsed = ParseJsonLenient(TSecretProtector::ForUser().Unprotect(stored));
        if (parsed && parsed->is_object()) return std::move(*parsed);
    } catch (const std::exception&) {
        // Unreadable or undecryptable (another user's key, a damaged file):
        // the caller signs in anew, which rewrites the file.
    }
    return std::nullopt;
}

std::filesystem::path TokenFolderPath(std::string_view providerFolder) {
    return LocalAppDataFolder() / "VEXOObjects" / std::string(providerFolder);
}

std::filesystem::path TokenFilePath(std::string_view providerFolder, std::string_view cacheKey) {
    // Only 16 hex digits of the hash go into the name, so the cache key text itself never appears
    // on disk.
    return TokenFolderPath(providerFolder) / ("anmeldung-" + Sha256Hex(cacheKey).substr(0, 16) + ".dat");
}

TOAuthAnswer PostTokenForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string body;
    for (const auto& [name, value] : pairs) {
        if (!body.empty()) body += '&';
        // Only values are percent-encoded; names are appended as they stand.
        body += name + "=" + UrlEncode(value);
    }
    THttpRequest request;
    request.Method = "POST";
    request.Url = url;
    request.Headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.Body = body;
    request.ConnectTimeoutMs = 30000;
    request.ReceiveTimeoutMs = 60000;
    request.SendTimeoutMs = 60000;
    const THttpResponse response = HttpExecute(request);
    return {response.Status, ParseJsonObject(response.Body)};
}

std::string SignInTimeoutText(const std::string& provider, int timeoutSeconds) {
    // Integer division rounds down: 90 seconds read as 1 minute, 59 seconds as 0.
    return fmt::format("Die Anmeldung bei {} wurde nicht innerhalb von {} Minuten abgeschlossen.", provider,
                       timeoutSeconds / 60);
}

TOAuthBrowserSignIn RunBrowserSignIn(const std::string& provider, const std::string& redirectHost,
                                     const std::string& redirectPath, const std::string& expectedState,
                                     int timeoutSeconds,
                                     const std::function<std::string(const std::string& redirectUri)>& buildAuthorizeUrl,
                                     IDesktopShell& shell) {
    // An empty path becomes "/", and the receiver and the redirect URI use that same path.
    const std::string path = redirectPath.empty() ? "/" : redirectPath;
    TLoopbackReceiver receiver(provider, path, expectedState);
    receiver.Start(SameTextAscii(redirectHost, "localhost"));
    // The port is known only after Start, so the URI is built here and handed unchanged to the
    // authorize URL builder and to the result.
    const std::string redirectUri = "http://" + redirectHost + ":" + std::to_string(receiver.Port()) + path;
    if (!shell.OpenUrl(buildAuthorizeUrl(redirectUri)))
        throw EOAuthDesktop(fmt::format("Der Browser für die Anmeldung bei {} konnte nicht geöffnet werden.", provider));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // False when the deadline passes; the callback keeps the shell's events running during the
    // wait.
    if (!receiver.Wait(deadline, [&shell] { shell.ProcessEvents(); }))
        throw EOAuthDesktop(SignInTimeoutText(provider, timeoutSeconds));
    if (!receiver.Error().empty())
        throw EOAuthDesktop(fmt::format("Die Anmeldung bei {} ist fehlgeschlagen: {}", provider, receiver.Error()));
    // The receiver took only a redirect with this sign-in's state.
    return {receiver.Code(), redirectUri};
}

}  // namespace quarvel
