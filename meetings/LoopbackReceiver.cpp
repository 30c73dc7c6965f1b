/*
 * Runs the loopback endpoint that receives a browser sign-in's redirect. Start binds a random high
 * port and routes every request target to Handle through the server callback. Handle checks the
 * path, the query and the state, then records the first code or error under FMutex. It sets FDone
 * and wakes Wait, where the signing-in thread blocks while pumping window events. Code and Error
 * read the result afterwards. SignInErrorText and its helpers reduce what a redirect may show to
 * one short line of printable text.
 */
#include "meetings/LoopbackReceiver.h"

#include <map>

#include <fmt/format.h>

#include "common/Text.h"
#include "common/Utf8.h"
#include "meetings/OAuthDesktop.h"

namespace quarvel {

namespace {

constexpr int kFirstPort = 49200;
constexpr int kPortRange = 15000;
constexpr int kAttempts = 20;
// Counted in UTF-16 units, since Utf16Cut applies it.
constexpr std::size_t kMaxErrorUnits = 200;

// Query values of the raw target; the last of a name wins.
std::map<std::string, std::string> QueryValues(std::string_view query) {
    std::map<std::string, std::string> out;
    for (const std::string& pair : SplitText(query, '&')) {
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        // Both name and value are percent-decoded. A pair without "=" stores an empty value, and a
        // repeated name overwrites the earlier one.
        out[PercentDecode(pair.substr(0, eq), true)] =
            eq == std::string::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true);
    }
    return out;
}

std::string Value(const std::map<std::string, std::string>& query, const char* name) {
    const auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

int RandomPort() {
    const std::string bytes = RandomBytes(2);
    // Two random bytes give 0..65535. Modulo 15000 maps, for example, 65535 to 5535, which is port
    // 54735.
    const unsigned value = static_cast<unsigned char>(bytes[0]) * 256u + static_cast<unsigned char>(bytes[1]);
    return kFirstPort + static_cast<int>(value % kPortRange);
}

// RFC 6749 4.1.2.1: error = 1*( %x20-21 / %x23-5B / %x5D-7E ).
bool IsOAuthErrorCode(std::string_view code) {
    if (code.empty()) return false;
    for (const char c : code) {
        const auto u = static_cast<unsigned char>(c);
        // Refuses controls, DEL, every byte above 0x7e, and the double quote and backslash.
        if (u < 0x20 || u > 0x7e || u == '"' || u == '\\') return false;
    }
    return true;
}

// The first line, without control characters, at most kMaxErrorUnits characters.
std::string OneShortLine(std::string_view text) {
    // Sanitized first, so DecodeUtf8 only steps over valid sequences.
    const std::string valid = SanitizeUtf8(text);
    std::string line;
    const char* p = valid.data();
    const char* end = p + valid.size();
    while (p < end) {
        char32_t cp = 0;
        const std::size_t n = DecodeUtf8(p, end, cp);
        if (cp == '\r' || cp == '\n') break;
        // Drops C0 controls (tab included), DEL and the C1 range. Everything else is copied byte
        // for byte.
        if (!(cp < 0x20 || (cp >= 0x7f && cp <= 0x9f))) line.append(p, n);
        p += n;
    }
    // Trimmed after filtering, then cut to kMaxErrorUnits.
    return std::string(Utf16Cut(Trimmed(line), kMaxErrorUnits));
}

}  // namespace

std::string SignInErrorText(std::string_view error, std::string_view description) {
    // The description wins whenever anything printable remains. The code is used only if every one
    // of its characters is in the allowed set.
    if (std::string text = OneShortLine(description); !text.empty()) return text;
    if (IsOAuthErrorCode(error)) {
        if (std::string text = OneShortLine(error); !text.empty()) return text;
    }
    return "unbekannter Fehler";
}

TLoopbackReceiver::TLoopbackReceiver(std::string provider, std::string path, std::string expectedState)
    : FProvider(std::move(provider)), FPath(path.empty() ? "/" : std::move(path)), FExpectedState(std::move(expectedState)) {}

TLoopbackReceiver::~TLoopbackReceiver() {
    // The server's handler captures this, so the server must stop before the members go away.
    if (FServer) FServer->Stop(kStopGrace);
}

void TLoopbackReceiver::Start(bool withIPv6) {
    std::string error;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int port = RandomPort();
        auto server = std::make_unique<TLoopbackServer>([this](const std::string& target) { return Handle(target); });
        bool bound = false;
        if (withIPv6) {
            // With IPv6, both listeners need the one port that Port() reports. If either fails,
            // both are closed and IPv4 alone is tried on the same port.
            bound = server->Listen("127.0.0.1", port, error) && server->Listen("::1", port, error);
            if (!bound) server->CloseListeners();
        }
        FListensOnIPv6 = bound;
        // FListensOnIPv6 is already false here, so a fallback bind records IPv4 only.
        if (!bound) bound = server->Listen("127.0.0.1", port, error);
        if (!bound) {
            // The next attempt draws a new port. The error variable keeps the last failure for the
            // exception text.
            server->CloseListeners();
            continue;
        }
        FServer = std::move(server);
        FPort = port;
        FServer->Start();
        return;
    }
    throw EOAuthDesktop(fmt::format("Für die Anmeldung bei {} konnte kein lokaler Port geöffnet werden: {}", FProvider,
                                    error));
}

TLoopbackAnswer TLoopbackReceiver::Handle(const std::string& rawTarget) {
    const std::string_view target = rawTarget;
    const auto q = target.find('?');
    const std::string_view path = target.substr(0, q);
    // Only the part before "?" is compared. A target that starts with "?" counts for the root
    // path.
    if (!(SameTextAscii(path, FPath) || (FPath == "/" && path.empty()))) return {404, {}, {}};
    const auto query = QueryValues(q == std::string_view::npos ? std::string_view() : target.substr(q + 1));
    const bool hasError = !Value(query, "error").empty();
    // A redirect with neither a code nor an error is no answer at all.
    if (!hasError && Value(query, "code").empty()) return {400, {}, {}};
    // Only the provider knows the state. A redirect without it, from any local
    // process or page that found the port, neither ends the sign-in nor puts
    // its text in front of the user; the genuine one still comes.
    if (Value(query, "state") != FExpectedState)
        return {400, "text/html; charset=utf-8",
                Page("Diese Antwort gehört nicht zur laufenden Anmeldung bei " + HtmlEscape(FProvider) + ".")};
    std::string text;
    {
        std::lock_guard lock(FMutex);
        // Only the first accepted redirect sets FCode or FError, so neither changes once Done() is
        // true. A later redirect still gets a page.
        const bool done = FDone.load(std::memory_order_acquire);
        if (hasError) {
            const std::string error = SignInErrorText(Value(query, "error"), Value(query, "error_description"));
            if (!done) FError = error;
            text = "Die Anmeldung bei " + HtmlEscape(FProvider) + " ist fehlgeschlagen: " + HtmlEscape(error);
        } else {
            if (!done) FCode = Value(query, "code");
            text = "Die Anmeldung bei " + HtmlEscape(FProvider) +
                   " ist abgeschlossen. Sie können dieses Fenster schließen und zu VEXO/Objects zurückkehren.";
        }
        // Stored while holding FMutex, so Wait, which tests FDone under the same mutex, cannot
        // miss the notify.
        FDone.store(true, std::memory_order_release);
    }
    FDoneSignal.notify_all();
    return {200, "text/html; charset=utf-8", Page(text)};
}

std::string TLoopbackReceiver::Page(const std::string& text) const {
    // The text is inserted unescaped. Handle escapes the provider and the error before passing
    // them in.
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>VEXO/Objects - " + HtmlEscape(FProvider) +
           "</title></head><body style=\"font-family:Segoe UI,Arial,sans-serif;margin:48px;color:#0B1233\">"
           "<h2>VEXO/Objects</h2><p>" +
           text + "</p></body></html>";
}

bool TLoopbackReceiver::Wait(std::chrono::steady_clock::time_point deadline, const std::function<void()>& pump) {
    std::unique_lock lock(FMutex);
    while (!FDone.load(std::memory_order_acquire)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        if (pump) {
            // Unlocked during pump so Handle can record a result in the meantime. FDone is read
            // again afterwards.
            lock.unlock();
            pump();
            lock.lock();
            if (FDone.load(std::memory_order_acquire)) break;
        }
        // Waits at most 40 ms, or less when less time is left. With 25 ms to the deadline it waits
        // 25 ms, and the next pass returns false.
        FDoneSignal.wait_for(lock, std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(40),
                                                                                 deadline - now));
    }
    return true;
}

std::string TLoopbackReceiver::Code() const {
    std::lock_guard lock(FMutex);
    return FCode;
}

std::string TLoopbackReceiver::Error() const {
    std::lock_guard lock(FMutex);
    return FError;
}

}  // namespace quarvel
