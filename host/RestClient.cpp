/*
 * Talks to the worker over HTTP with JSON bodies. Login posts the credentials and keeps the
 * returned bearer token, the version text and the login answer. Get, Post, Delete and UploadFile
 * go through SendAuthorized, which adds the token and signs in once more on a 401. SendAuthorized
 * in turn calls SendRaw, which resolves the URL against the base, applies the time-outs, abort
 * flag and deadline, and runs the request. A non-2xx answer becomes an ERestError through
 * RaiseHttpError, and a 2xx body is parsed by ParseJSONBody. Login must come before the other
 * requests, and Logout ends the session and wipes the password.
 */
#include "host/RestClient.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "common/HttpClient.h"
#include "common/JsonRead.h"
#include "common/JsonWriter.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "common/Utf8.h"
#include "host/WorkerJson.h"
#include "platform/Base64.h"
#include "platform/UpdateCheck.h"

namespace quarvel {

namespace {

bool HasHttpScheme(std::string_view url) {
    const std::string lower = AsciiLower(url.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// Scheme, host and port of an absolute URL, lower-cased, with the default port
// filled in and any user information dropped.
std::string OriginOf(std::string_view url) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) return {};
    const std::string scheme = AsciiLower(url.substr(0, sep));
    std::string_view authority = url.substr(sep + 3);
    // The authority ends at the first path, query or fragment sign. Everything up to the last "@"
    // is user information and is cut off.
    authority = authority.substr(0, std::min(authority.find_first_of("/?#"), authority.size()));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string host = AsciiLower(authority);
    const auto closeBracket = host.rfind(']');
    const auto colon = host.rfind(':');
    const bool hasPort = colon != std::string::npos && (closeBracket == std::string::npos || colon > closeBracket);
    if (!hasPort) host += scheme == "https" ? ":443" : ":80";
    return scheme + "://" + host;
}

// A request target as logs and messages show it: an absolute URL loses its user information.
std::string TargetForDisplay(std::string_view relativeUrl) {
    return HasHttpScheme(relativeUrl) ? UrlForDisplay(relativeUrl) : std::string(relativeUrl);
}

std::string CutChars(std::string_view text, std::size_t units) { return std::string(Utf16Cut(text, units)); }

}  // namespace

TRestClient::TRestClient() = default;

TRestClient::~TRestClient() {
    // The password is kept for the silent re-login only; don't leave it in freed memory.
    std::fill(password_.begin(), password_.end(), '\0');
}

const char* TRestClient::UserAgent() { return "Quarvel3/1.0 (Linux)"; }

std::string TRestClient::NormalizeBaseURL(std::string_view url) {
    std::string result = Trimmed(url);
    if (result.empty()) throw ERestError(0, "BadRequest", "Keine Service-URL angegeben.");
    if (!HasHttpScheme(result)) result = "http://" + result;
    if (!result.ends_with('/')) result += '/';
    if (!Contains(AsciiLower(result), "/api/")) result += "api/v1/";
    return result;
}

std::string TRestClient::EncodeURLPart(std::string_view text) { return PercentEncode(text); }

std::string TRestClient::ExtractErrorMessage(std::string_view body, std::string& code) {
    // code is cleared first, so it stays empty unless the body holds an "error" object with a
    // code.
    code.clear();
    const std::string_view trimmed = TrimmedView(body);
    if (trimmed.empty()) return {};
    std::string message;
    // The preferred shape is an "error" object with code, message and detail, with a top-level
    // "message" as the fallback. A detail that differs from the message is appended in brackets.
    if (const auto parsed = ParseJsonLenient(body); parsed && parsed->is_object()) {
        if (const Json* error = JsonObjectMember(*parsed, "error")) {
            code = WorkerText(*error, "code");
            message = WorkerText(*error, "message");
            const std::string detail = WorkerText(*error, "detail");
            if (!detail.empty() && detail != message) message += " [" + detail + "]";
        } else {
            message = WorkerText(*parsed, "message");
        }
    }
    if (!message.empty()) return message;
    // The HTML test skips leading control bytes and spaces of the raw body. Any other text that is
    // not JSON comes back cut to 400 UTF-16 units.
    std::string_view start = body;
    while (!start.empty() && static_cast<unsigned char>(start.front()) <= ' ') start.remove_prefix(1);
    if (AsciiLower(start.substr(0, 9)) == "<!doctype" || AsciiLower(start.substr(0, 5)) == "<html")
        return "(HTML-Fehlerseite)";
    return CutChars(trimmed, 400);
}

std::string TRestClient::BaseURL() const { return UrlForDisplay(baseUrl_); }

void TRestClient::DoLog(const std::string& message) {
    if (onLog_) onLog_(*this, message);
}

std::string TRestClient::ResolveUrl(std::string_view relativeUrl) const {
    // A relative URL is appended to the base, which always ends in "/" after NormalizeBaseURL. An
    // absolute URL must have the base's origin as OriginOf computes it, or it throws before
    // anything is sent.
    if (!HasHttpScheme(relativeUrl)) return baseUrl_ + std::string(relativeUrl);
    if (OriginOf(relativeUrl) != OriginOf(baseUrl_))
        throw ERestError(0, "BadRequest",
                         fmt::format("Die Adresse \"{}\" gehört nicht zum diZoruVezize {}; die Anfrage wurde nicht gesendet.",
                                     UrlForDisplay(relativeUrl), BaseURL()));
    return std::string(relativeUrl);
}

TRestResponse TRestClient::SendRaw(std::string_view method, std::string_view relativeUrl,
                                   const std::vector<std::pair<std::string, std::string>>& headers,
                                   std::string_view body, std::size_t maxAnswerBytes) {
    // Only these three methods pass, and a body is sent with POST alone.
    if (method != "GET" && method != "POST" && method != "DELETE")
        throw ERestError(0, "BadRequest", "Unbekannte HTTP-Methode " + std::string(method));
    THttpRequest request;
    request.Method = std::string(method);
    request.Url = ResolveUrl(relativeUrl);
    request.Headers = headers;
    if (method == "POST") request.Body = body;
    request.UserAgent = UserAgent();
    // A short time-out (logout at shut-down) also bounds the connection attempt.
    request.ConnectTimeoutMs = std::min(kConnectTimeoutMs, timeoutMs_);
    request.SendTimeoutMs = timeoutMs_;
    request.ReceiveTimeoutMs = timeoutMs_;
    request.Abort = abort_;
    request.TotalTimeoutMs = totalTimeoutMs_;
    // The default time point means no deadline. Otherwise the time left bounds both the total and
    // the connect time-out: with 1500 ms left and a total limit of 5000, both become 1500. A
    // deadline that has already passed throws before the request is sent.
    if (deadline_ != std::chrono::steady_clock::time_point{}) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw EHttpError(fmt::format("Zeitüberschreitung bei der HTTP-Anfrage an {}: nicht mehr gesendet",
                                         UrlForDisplay(request.Url)));
        // Clamped to the int range before the narrowing cast.
        const int leftMs = static_cast<int>(std::min<std::int64_t>(left.count(), std::numeric_limits<int>::max()));
        request.TotalTimeoutMs = request.TotalTimeoutMs > 0 ? std::min(request.TotalTimeoutMs, leftMs) : leftMs;
        request.ConnectTimeoutMs = std::min(request.ConnectTimeoutMs, leftMs);
    }
    request.MaxAnswerBytes = maxAnswerBytes;
    THttpResponse http = HttpExecute(request);
    TRestResponse response;
    response.Status = http.Status;
    // A valid body is moved without a copy; any other body goes through SanitizeUtf8.
    response.Body = IsValidUtf8(http.Body) ? std::move(http.Body) : SanitizeUtf8(http.Body);
    return response;
}

void TRestClient::Login(std::string_view baseUrl, std::string_view apiKey, std::string_view user,
                        std::string_view password) {
    std::string normalized = NormalizeBaseURL(baseUrl);
    std::string key = Trimmed(apiKey);
    std::string name = Trimmed(user);
    std::string secret(password);  // copies first: the arguments may be our own fields
    baseUrl_ = std::move(normalized);
    apiKey_ = std::move(key);
    user_ = std::move(name);
    password_ = std::move(secret);

    // The old session is cleared before sending, so a failed login leaves LoggedIn false and no
    // stale version text.
    token_.clear();
    versionInfo_.clear();
    workerVersion_.clear();
    loginInfo_.reset();

    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "application/json; charset=utf-8"}, {"Accept", "application/json"}};
    // The API key header is sent only when a key was given.
    if (!apiKey_.empty()) headers.emplace_back("X-Api-Key", apiKey_);
    Json body = Json::object();
    body["user"] = user_;
    body["password"] = password_;
    const std::string text = JsonToText(body);

    DoLog("POST login an " + BaseURL() + " als \"" + user_ + "\"");
    const TRestResponse response = SendRaw("POST", "login", headers, text);
    // Only 200 counts as a successful login; any other status, other 2xx codes included, is raised
    // as an error.
    if (response.Status != 200) RaiseHttpError(response, "Anmeldung am diZoruVezize");

    TRestAnswer answer = ParseJSONBody(response.Body);
    if (!answer || !answer->is_object())
        throw ERestError(200, "BadResponse", "Die Anmeldung lieferte kein JSON-Objekt.");
    loginInfo_ = std::move(answer);
    std::string token = WorkerText(*loginInfo_, "token");
    if (const Json* version = JsonObjectMember(*loginInfo_, "version")) {
        workerVersion_ = WorkerText(*version, "worker");
        // Shown in the sidebar and logged: each part at a length a line can hold.
        versionInfo_ = fmt::format("Worker {}, Framework {}, Datenbank {}",
                                   VersionForDisplay(WorkerText(*version, "worker", "?")),
                                   VersionForDisplay(WorkerText(*version, "framework", "?")),
                                   VersionForDisplay(WorkerText(*version, "database", "?")));
    }
    // Without a token no session opens: token_ is still empty from the clearing above.
    if (token.empty())
        throw ERestError(200, "BadResponse", "Die Anmeldung lieferte kein Token: " + CutChars(response.Body, 300));
    token_ = std::move(token);
    DoLog("Angemeldet (" + versionInfo_ + ")");
}

TRestResponse TRestClient::SendAuthorized(std::string_view method, std::string_view relativeUrl,
                                          std::string_view body, std::size_t maxAnswerBytes) {
    if (token_.empty()) throw ERestError(0, "Unauthorized", "Nicht am diZoruVezize angemeldet.");
    for (int attempt = 1;; ++attempt) {
        // The headers are built inside the loop, so the retry carries the token from the re-login.
        std::vector<std::pair<std::string, std::string>> headers = {{"Authorization", "Bearer " + token_},
                                                                    {"Accept", "application/json"}};
        if (!body.empty()) headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        DoLog(std::string(method) + " " + TargetForDisplay(relativeUrl));
        TRestResponse response = SendRaw(method, relativeUrl, headers, body, maxAnswerBytes);
        // There is at most one re-login per call, and only when a user name is stored. A second
        // 401 is returned, and the caller raises it.
        if (response.Status == 401 && attempt == 1 && !user_.empty()) {
            DoLog("HTTP 401 - Sitzung abgelaufen oder Worker neu gestartet, erneute Anmeldung ...");
            const std::string url = baseUrl_, key = apiKey_, user = user_, password = password_;
            // If the re-login fails, its ERestError ends this request.
            Login(url, key, user, password);
            continue;
        }
        return response;
    }
}

void TRestClient::RaiseHttpError(const TRestResponse& response, std::string_view context) {
    std::string code;
    std::string message = ExtractErrorMessage(response.Body, code);
    if (response.Status >= 300 && response.Status <= 399) {
        // Not the worker's own answer but a server or proxy in front of it
        // (its text, mostly English, goes to the log): the address is the thing to check.
        if (!message.empty()) DoLog(fmt::format("HTTP {} auf „{}“: {}", response.Status, context, message));
        message = "Der Server leitet die Anfrage an eine andere Adresse weiter. Bitte die Service-URL prüfen "
                  "(etwa https statt http).";
    }
    // For example, a 502 with an empty body on "GET x" raises code "HTTP502" with the text "GET x:
    // keine Fehlerbeschreibung (HTTP 502 HTTP502)".
    if (message.empty()) message = "keine Fehlerbeschreibung";
    if (code.empty()) code = "HTTP" + std::to_string(response.Status);
    throw ERestError(response.Status, code,
                     fmt::format("{}: {} (HTTP {} {})", context, message, response.Status, code));
}

TRestAnswer TRestClient::ParseJSONBody(std::string_view body) {
    // An empty or blank body gives nullopt. A body that is not JSON raises an error that shows its
    // first 300 UTF-16 units.
    if (TrimmedView(body).empty()) return std::nullopt;
    auto parsed = ParseJsonLenient(body);
    if (!parsed)
        throw ERestError(0, "BadResponse", "Antwort des Workers ist kein gültiges JSON: " + CutChars(body, 300));
    return parsed;
}

TRestAnswer TRestClient::Get(std::string_view relativeUrl, std::size_t maxAnswerBytes) {
    const TRestResponse response = SendAuthorized("GET", relativeUrl, {}, maxAnswerBytes);
    // Only 2xx passes, so a 401 that the re-login could not cure is raised here.
    if (!response.IsSuccess()) RaiseHttpError(response, "GET " + TargetForDisplay(relativeUrl));
    return ParseJSONBody(response.Body);
}

TRestAnswer TRestClient::Post(std::string_view relativeUrl, const Json* body) {
    // A null body posts the empty object "{}".
    return PostText(relativeUrl, body ? JsonToText(*body) : std::string("{}"));
}

TRestAnswer TRestClient::PostText(std::string_view relativeUrl, std::string_view text) {
    const TRestResponse response = SendAuthorized("POST", relativeUrl, text);
    if (!response.IsSuccess()) RaiseHttpError(response, "POST " + TargetForDisplay(relativeUrl));
    return ParseJSONBody(response.Body);
}

void TRestClient::Delete(std::string_view relativeUrl) {
    const TRestResponse response = SendAuthorized("DELETE", relativeUrl, {});
    if (!response.IsSuccess()) RaiseHttpError(response, "DELETE " + TargetForDisplay(relativeUrl));
}

Json TRestClient::UploadFile(std::string_view className, std::string_view oid, const std::filesystem::path& file) {
    const std::string fileName = file.filename().string();
    // The file travels whole in one request and is held whole meanwhile: a
    // larger one is refused before a byte of it is read.
    auto tooLarge = [&](std::uint64_t size) {
        return EFileError(fmt::format("Die Datei \"{}\" ist zu groß für die Dokumentablage ({} MB, höchstens {} MB).",
                                      fileName, FormatGermanNumber(static_cast<double>(size) / 1048576.0, 1),
                                      kMaxUploadBytes >> 20));
    };
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    // A failed size query is not an error here, because the read below still stops at the limit.
    if (!ec && size > kMaxUploadBytes) throw tooLarge(size);
    // The body is written as its JSON text at once, the line breaks of the
    // Base64 already escaped, so the file's bytes are held once and its
    // encoding once, never a third copy.
    std::string body = "{\"fileName\":" + JsonToText(Json(fileName)) + ",\"contentBase64\":\"";
    {
        bool more = false;
        const std::string bytes = ReadFilePrefix(file, kMaxUploadBytes, more);
        // More bytes exist than the limit allows, so the size in the message is never below the
        // limit plus one byte.
        if (more) throw tooLarge(std::max<std::uint64_t>(size, kMaxUploadBytes + 1));
        // The Base64 text is written in lines of 76 characters, joined by the escape sequence for
        // CR LF, because it sits inside a JSON string.
        body += Base64EncodeLines(bytes, 76, "\\r\\n");
    }
    body += "\"}";
    DoLog("Upload " + fileName + " -> " + std::string(className));
    // Both the class name and the oid are percent-encoded into the path.
    TRestAnswer answer = PostText("objects/" + EncodeURLPart(className) + "/" + EncodeURLPart(oid) + "/files", body);
    if (answer && answer->is_object()) return std::move(*answer);
    // An empty answer or one that is not an object still counts as success and is reported as
    // {"status":1}.
    return Json{{"status", 1}};
}

void TRestClient::Logout() {
    // This is best effort: a failing logout is only logged, and the token and password are cleared
    // in any case.
    if (!token_.empty()) {
        try {
            SendAuthorized("POST", "logout", {});
            DoLog("Abgemeldet.");
        } catch (const std::exception& e) {
            DoLog(std::string("Abmeldung fehlgeschlagen: ") + e.what());
        }
    }
    token_.clear();
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
}

}  // namespace quarvel
