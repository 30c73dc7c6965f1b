#include "common/HttpClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <netinet/in.h>
#include <fmt/format.h>
#include <memory>
#include <mutex>

#include "common/CurlLibrary.h"
#include "common/Text.h"

namespace quarvel {

namespace {

using Clock = std::chrono::steady_clock;

struct TTransfer {
    const THttpRequest* Request = nullptr;
    THttpResponse* Response = nullptr;
    Clock::time_point LastActivity = Clock::now();
    Clock::time_point Deadline = Clock::time_point::max();
    curl_off_t LastUp = 0, LastDown = 0;
    std::size_t Received = 0;  // header and unpacked body bytes
    bool IdleTimeout = false;
    bool Aborted = false;
    bool PastDeadline = false;
    bool TooLarge = false;
    bool OutOfMemory = false;
    bool Sending = true;
    bool SinkRefused = false;
};

// Whether the transfer must end now; notes why.
bool MustStop(TTransfer& t) {
    if (t.Request->Abort && t.Request->Abort->load()) t.Aborted = true;
    else if (Clock::now() >= t.Deadline) t.PastDeadline = true;
    return t.Aborted || t.PastDeadline;
}

// Counts what arrives against the caller's bound; libcurl unpacks gzip and
// deflate before it hands bytes over, so the bound holds for the unpacked size.
bool Admit(TTransfer& t, std::size_t bytes) {
    t.Received += bytes;
    if (t.Received <= t.Request->MaxAnswerBytes) return true;
    t.TooLarge = true;
    return false;
}

// libcurl's functions under their own names, from the library loaded on first use.
namespace lib {
CURL* curl_easy_init() { return CurlLibrary().EasyInit(); }
void curl_easy_cleanup(CURL* c) { CurlLibrary().EasyCleanup(c); }
template <class T>
CURLcode curl_easy_setopt(CURL* c, CURLoption option, T value) {
    return CurlLibrary().EasySetopt(c, option, value);
}
template <class T>
CURLcode curl_easy_getinfo(CURL* c, CURLINFO info, T value) {
    return CurlLibrary().EasyGetinfo(c, info, value);
}
const char* curl_easy_strerror(CURLcode code) { return CurlLibrary().EasyStrerror(code); }
void curl_free(void* p) { CurlLibrary().Free(p); }
CURLM* curl_multi_init() { return CurlLibrary().MultiInit(); }
CURLMcode curl_multi_cleanup(CURLM* m) { return CurlLibrary().MultiCleanup(m); }
CURLMcode curl_multi_add_handle(CURLM* m, CURL* c) { return CurlLibrary().MultiAddHandle(m, c); }
CURLMcode curl_multi_remove_handle(CURLM* m, CURL* c) { return CurlLibrary().MultiRemoveHandle(m, c); }
CURLMcode curl_multi_perform(CURLM* m, int* running) { return CurlLibrary().MultiPerform(m, running); }
CURLMcode curl_multi_poll(CURLM* m, curl_waitfd* fds, unsigned count, int timeoutMs, int* ready) {
    return CurlLibrary().MultiPoll(m, fds, count, timeoutMs, ready);
}
CURLMsg* curl_multi_info_read(CURLM* m, int* left) { return CurlLibrary().MultiInfoRead(m, left); }
curl_slist* curl_slist_append(curl_slist* list, const char* text) { return CurlLibrary().SlistAppend(list, text); }
void curl_slist_free_all(curl_slist* list) { CurlLibrary().SlistFreeAll(list); }
CURLU* curl_url() { return CurlLibrary().Url(); }
void curl_url_cleanup(CURLU* u) { CurlLibrary().UrlCleanup(u); }
CURLUcode curl_url_get(CURLU* u, CURLUPart part, char** out, unsigned flags) {
    return CurlLibrary().UrlGet(u, part, out, flags);
}
CURLUcode curl_url_set(CURLU* u, CURLUPart part, const char* text, unsigned flags) {
    return CurlLibrary().UrlSet(u, part, text, flags);
}
}  // namespace lib

// A body that outgrows its room from 1 MiB on takes room for the caller's
// bound at once (address space; memory only as it fills): moving tens of MiB
// to a larger block at each doubling would hold up a cancel for as long, and
// a packed answer announces no length to reserve from. A bound far above any
// answer kept in memory (a download's) reserves no more than 64 MiB at once.
constexpr std::size_t kRoomForTheBoundFrom = 1u << 20;
constexpr std::size_t kMostRoomAtOnce = std::size_t(64) << 20;

void AppendBody(TTransfer& t, const char* data, std::size_t n) {
    std::string& body = t.Response->Body;
    const std::size_t room = std::min(t.Request->MaxAnswerBytes, kMostRoomAtOnce);
    // Past that room the string grows as strings do, by doubling.
    if (body.size() + n > body.capacity() && body.size() >= kRoomForTheBoundFrom && room > body.size() + n)
        body.reserve(room);
    body.append(data, n);
}

// No exception may pass through libcurl's C frames: the callbacks note a
// failure, stop the transfer (a short count or a non-zero result) and
// HttpExecute raises it afterwards.
size_t OnBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<TTransfer*>(user);
    const std::size_t n = size * count;
    if (!Admit(*t, n)) return n == 0 ? 1 : 0;
    // libcurl may hand over many pieces of a fast answer in one go: an abort
    // ends it at the next piece, not after the whole answer.
    if (t->Request->Abort && t->Request->Abort->load()) {
        t->Aborted = true;
        return n == 0 ? 1 : 0;
    }
    try {
        if (t->Request->OnBody) {
            if (!t->Request->OnBody(std::string_view(data, n))) {
                t->SinkRefused = true;
                return n == 0 ? 1 : 0;  // libcurl ends the transfer with a write error
            }
            return n;
        }
        AppendBody(*t, data, n);
    } catch (...) {
        t->OutOfMemory = true;
        return n == 0 ? 1 : 0;
    }
    return n;
}

// The body's room taken once from its announced length, within the caller's
// bound: a long answer is not copied at every doubling while it arrives.
void ReserveAnnouncedBody(TTransfer& t, const std::pair<std::string, std::string>& header) {
    if (t.Request->OnBody || !SameTextAscii(header.first, "Content-Length")) return;
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(header.second.data(), header.second.data() + header.second.size(), length);
    if (error != std::errc() || end != header.second.data() + header.second.size()) return;
    if (length <= t.Request->MaxAnswerBytes) t.Response->Body.reserve(length);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<TTransfer*>(user);
    const std::size_t n = size * count;
    if (!Admit(*t, n)) return n == 0 ? 1 : 0;
    try {
        std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            t->Response->Headers.clear();  // a new status line (100 Continue, …) starts over
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            t->Response->Headers.emplace_back(std::string(TrimmedView(line.substr(0, colon))),
                                              std::string(TrimmedView(line.substr(colon + 1))));
            ReserveAnnouncedBody(*t, t->Response->Headers.back());
        }
    } catch (...) {
        t->OutOfMemory = true;
        return n == 0 ? 1 : 0;
    }
    return n;
}

int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) noexcept {
    auto* t = static_cast<TTransfer*>(user);
    if (t->Request->OnProgress) {
        try {
            t->Request->OnProgress(dltotal, dlnow);
        } catch (...) {
            // A failing progress report must not end or break the transfer.
        }
    }
    if (MustStop(*t)) return 1;
    const auto now = Clock::now();
    if (dlnow != t->LastDown || ulnow != t->LastUp) {
        t->LastActivity = now;
        t->LastDown = dlnow;
        t->LastUp = ulnow;
    }
    t->Sending = ulnow < ultotal;
    const int limit = t->Sending ? t->Request->SendTimeoutMs : t->Request->ReceiveTimeoutMs;
    if (limit > 0 && now - t->LastActivity > std::chrono::milliseconds(limit)) {
        t->IdleTimeout = true;
        return 1;
    }
    return 0;
}

struct TMultiDeleter {
    void operator()(CURLM* m) const { lib::curl_multi_cleanup(m); }
};

// Runs the transfer on a multi handle that wakes up every few milliseconds, so
// an abort (cancel, closing) ends even a silent exchange at once; libcurl's own
// progress calls slow down to one a second while nothing arrives.
CURLcode Perform(CURL* h, TTransfer& transfer) {
    constexpr int kWakeMs = 25;
    std::unique_ptr<CURLM, TMultiDeleter> multi(lib::curl_multi_init());
    if (!multi || lib::curl_multi_add_handle(multi.get(), h) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    while (true) {
        int running = 0;
        if (lib::curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = lib::curl_multi_info_read(multi.get(), &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result = msg->data.result;
            break;
        }
        if (MustStop(transfer)) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (lib::curl_multi_poll(multi.get(), nullptr, 0, kWakeMs, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    lib::curl_multi_remove_handle(multi.get(), h);
    return result;
}

struct TCurlDeleter {
    void operator()(CURL* c) const { lib::curl_easy_cleanup(c); }
};
struct TUrlDeleter {
    void operator()(CURLU* u) const { lib::curl_url_cleanup(u); }
};

bool IsLoopbackHost(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (const auto zone = host.find('%'); zone != std::string::npos) host.erase(zone);
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (SameTextAscii(host, "localhost")) return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

std::string SizeText(std::size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
    return fmt::format("{} Bytes", bytes);
}
struct TSlistDeleter {
    void operator()(curl_slist* l) const { lib::curl_slist_free_all(l); }
};

}  // namespace

std::string THttpResponse::Header(std::string_view name) const {
    for (const auto& [k, v] : Headers)
        if (SameTextAscii(k, name)) return v;
    return {};
}

bool IsLoopbackUrl(std::string_view url) {
    // libcurl's own reading of the URL (numeric forms like 127.1 made plain), so
    // the decision is about the host libcurl will connect to.
    std::unique_ptr<CURLU, TUrlDeleter> parsed(lib::curl_url());
    if (!parsed) return false;
    const std::string text(url);
    if (lib::curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK)
        return false;
    char* host = nullptr;
    if (lib::curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return false;
    const std::string hostText(host);
    lib::curl_free(host);
    return IsLoopbackHost(hostText);
}

std::string UrlForDisplay(std::string_view url) {
    const auto scheme = url.find("://");
    const std::size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t hostEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
    const auto at = url.substr(hostStart, hostEnd - hostStart).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, hostStart)) + std::string(url.substr(hostStart + at + 1));
}

std::string HttpFailureSentence(int curlCode, int osError) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "Die Adresse nutzt ein Protokoll, das hier nicht unterstützt wird (erwartet: http oder https).";
        case CURLE_URL_MALFORMAT: return "Die Adresse ist ungültig. Bitte ihre Schreibweise prüfen.";
        case CURLE_COULDNT_RESOLVE_PROXY: return "Der Proxy-Server wurde nicht gefunden.";
        case CURLE_COULDNT_RESOLVE_HOST: return "Der Server wurde nicht gefunden. Bitte die Adresse prüfen.";
        case CURLE_COULDNT_CONNECT:
            switch (osError) {
                case ECONNREFUSED:
                    return "Der Server nimmt keine Verbindung an. Läuft der Dienst unter dieser Adresse und "
                           "diesem Port?";
                case EACCES:
                case EPERM:
                    return "Das System hat die Verbindung nicht erlaubt (keine Berechtigung, etwa durch eine "
                           "Firewall).";
                case ENETUNREACH:
                case EHOSTUNREACH: return "Der Server ist über das Netz nicht erreichbar.";
                default: return "Die Verbindung zum Server kam nicht zustande.";
            }
        case CURLE_OPERATION_TIMEDOUT: return "Zeitüberschreitung: Der Server hat sich nicht rechtzeitig gemeldet.";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "Das Zertifikat des Servers wurde nicht anerkannt; die verschlüsselte Verbindung (TLS) wurde "
                   "nicht aufgebaut.";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
            return "Die verschlüsselte Verbindung (TLS) zum Server kam nicht zustande.";
        case CURLE_GOT_NOTHING: return "Der Server hat die Verbindung ohne Antwort beendet.";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: return "Die Verbindung zum Server ist abgebrochen.";
        case CURLE_PARTIAL_FILE: return "Die Antwort des Servers kam nicht vollständig an.";
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3: return "Die Antwort des Servers ist keine gültige HTTP-Antwort.";
        case CURLE_BAD_CONTENT_ENCODING: return "Die gepackte Antwort des Servers lässt sich nicht entpacken.";
        case CURLE_TOO_MANY_REDIRECTS: return "Der Server leitet zu oft auf andere Adressen weiter.";
        case CURLE_OUT_OF_MEMORY: return "Für die Übertragung reicht der Arbeitsspeicher nicht.";
        case CURLE_PROXY: return "Der Proxy-Server hat die Verbindung nicht hergestellt.";
        default: return fmt::format("Die Übertragung ist fehlgeschlagen (Fehler {} der HTTP-Bibliothek).", curlCode);
    }
}

THttpResponse HttpExecute(const THttpRequest& request) {
    std::unique_ptr<CURL, TCurlDeleter> curl(lib::curl_easy_init());
    if (!curl) throw EHttpError("HTTP-Anfrage konnte nicht vorbereitet werden: libcurl nicht verfügbar");
    CURL* h = curl.get();

    THttpResponse response;
    TTransfer transfer;
    transfer.Request = &request;
    transfer.Response = &response;
    if (request.TotalTimeoutMs > 0) transfer.Deadline = Clock::now() + std::chrono::milliseconds(request.TotalTimeoutMs);

    std::unique_ptr<curl_slist, TSlistDeleter> headers;
    auto addHeader = [&headers](const std::string& line) {
        curl_slist* next = lib::curl_slist_append(headers.get(), line.c_str());
        if (next) {
            headers.release();
            headers.reset(next);
        }
    };
    bool hasContentType = false;
    for (const auto& [name, value] : request.Headers) {
        hasContentType = hasContentType || SameTextAscii(name, "Content-Type");
        addHeader(value.empty() ? name + ":" : name + ": " + value);
    }
    addHeader("Expect:");  // no 100-continue round trip before large uploads
    // libcurl would announce a form for every POST; a request that names no type sends none.
    if (!hasContentType && !SameTextAscii(request.Method, "GET")) addHeader("Content-Type:");

    char errorText[CURL_ERROR_SIZE] = {0};
    lib::curl_easy_setopt(h, CURLOPT_URL, request.Url.c_str());
    lib::curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    lib::curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    lib::curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.ConnectTimeoutMs));
    // Loopback never goes through a proxy; everything else follows the
    // environment, no_proxy included, as libcurl reads it.
    if (IsLoopbackUrl(request.Url)) lib::curl_easy_setopt(h, CURLOPT_PROXY, "");
    lib::curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    if (request.FollowHttpsRedirects) {
        lib::curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        lib::curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
        lib::curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    } else {
        lib::curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    }
    lib::curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    lib::curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.UserAgent.empty()) lib::curl_easy_setopt(h, CURLOPT_USERAGENT, request.UserAgent.c_str());
    lib::curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    lib::curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    lib::curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    lib::curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    lib::curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    lib::curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    lib::curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    lib::curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    const std::string method = AsciiUpper(request.Method);
    if (method == "GET") {
        lib::curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        if (method == "POST") lib::curl_easy_setopt(h, CURLOPT_POST, 1L);
        else lib::curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        lib::curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
        lib::curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.Body.data());
    }

    const CURLcode rc = Perform(h, transfer);
    if (rc != CURLE_OK) {
        const std::string target = UrlForDisplay(request.Url);
        if (transfer.TooLarge)
            throw EHttpError(fmt::format("Die Antwort von {} ist größer als {} und wurde verworfen.", target,
                                         SizeText(request.MaxAnswerBytes)));
        if (transfer.OutOfMemory)
            throw EHttpError(fmt::format("Die Antwort von {} passt nicht in den Arbeitsspeicher und wurde verworfen.",
                                         target));
        if (transfer.Aborted) throw EHttpError(fmt::format("HTTP-Anfrage an {} abgebrochen", target));
        if (transfer.PastDeadline)
            throw EHttpError(fmt::format("Zeitüberschreitung bei der HTTP-Anfrage an {}: keine vollständige Antwort "
                                         "nach {} ms",
                                         target, request.TotalTimeoutMs),
                             true);
        if (transfer.SinkRefused)
            throw EHttpError(fmt::format("HTTP-Anfrage an {} fehlgeschlagen: Die empfangenen Daten konnten nicht abgelegt werden", target));
        if (transfer.IdleTimeout) {
            const int limit = transfer.Sending ? request.SendTimeoutMs : request.ReceiveTimeoutMs;
            throw EHttpError(fmt::format("Zeitüberschreitung bei der HTTP-Anfrage an {}: {} s ohne Daten {}", target,
                                         limit / 1000, transfer.Sending ? "gesendet" : "empfangen"));
        }
        const std::string detail = errorText[0] ? std::string(errorText) : std::string(lib::curl_easy_strerror(rc));
        long osError = 0;
        lib::curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osError);
        // The user reads German; libcurl's own words are for the log.
        throw EHttpError(fmt::format("HTTP-Anfrage an {} fehlgeschlagen: {}", target,
                                     HttpFailureSentence(static_cast<int>(rc), static_cast<int>(osError))),
                         false, detail);
    }
    long status = 0;
    lib::curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.Status = static_cast<int>(status);
    // A NUL byte has no place in a text answer: it would cut every message made
    // from it, and an answer of NUL bytes alone would pass for an empty one.
    if (!request.BinaryAnswer && response.Body.find('\0') != std::string::npos)
        throw EHttpError(fmt::format("Ungültige Antwort von {} (HTTP {}): sie enthält NUL-Zeichen.",
                                     UrlForDisplay(request.Url), response.Status));
    return response;
}

}  // namespace quarvel
