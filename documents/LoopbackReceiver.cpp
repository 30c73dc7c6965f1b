/*
 * A small HTTP server on loopback that catches the browser's redirect after a sign-in. Start picks
 * a random port and binds IPv4, and IPv6 as well when asked, each server on its own thread. Handle
 * checks the path, records the code and state or an error only once, and signals. Wait blocks,
 * pumping if asked, until that signal or a deadline, and Code, State and Error then read the
 * result under the mutex. The destructor stops and joins every server.
 */
#include "documents/LoopbackReceiver.h"

#include <httplib.h>

#include <map>

#include <fmt/format.h>

#include "common/Text.h"
#include "documents/OAuthDesktop.h"

namespace quarvel {

namespace {

// Ports 49200 to 64199: the first port plus an offset of up to 14999.
constexpr int kFirstPort = 49200;
constexpr int kPortRange = 15000;
constexpr int kAttempts = 20;

// Query values of the raw target; the last of a name wins.
std::map<std::string, std::string> QueryValues(std::string_view query) {
    std::map<std::string, std::string> out;
    // Empty pairs from "&&" are skipped; a pair without "=" maps its name to an empty value.
    for (const std::string& pair : SplitText(query, '&')) {
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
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
    // Two random bytes give 0..65535, which is reduced modulo the range.
    const unsigned value = static_cast<unsigned char>(bytes[0]) * 256u + static_cast<unsigned char>(bytes[1]);
    return kFirstPort + static_cast<int>(value % kPortRange);
}

}  // namespace

TLoopbackReceiver::TLoopbackReceiver(std::string provider, std::string path, std::string expectedState)
    : FProvider(std::move(provider)), FPath(path.empty() ? "/" : std::move(path)), FExpectedState(std::move(expectedState)) {}

TLoopbackReceiver::~TLoopbackReceiver() { StopAll(); }

void TLoopbackReceiver::StopAll() {
    // Every server is told to stop before any is joined, so they wind down together.
    for (auto& l : FServers) l.Server->stop();
    // Joining waits for a connection that is still being answered, so the
    // browser gets its page before the server goes away.
    for (auto& l : FServers)
        if (l.Thread.joinable()) l.Thread.join();
    FServers.clear();
}

bool TLoopbackReceiver::Listen(const char* address, int port, std::string& error) {
    TListener l;
    l.Server = std::make_unique<httplib::Server>();
    // One request per connection, so a redirect that has been answered keeps no connection open.
    l.Server->set_keep_alive_max_count(1);
    l.Server->set_read_timeout(2, 0);  // a browser's idle pre-connection must not hold the stop for long
    l.Server->set_socket_options([](socket_t) {});  // no SO_REUSEPORT: nobody else may share this port
    // Every GET path reaches Handle, which does the path check itself.
    l.Server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
    if (!l.Server->bind_to_port(address, port)) {
        error = fmt::format("{} Port {} nicht verfügbar", address, port);
        return false;
    }
    httplib::Server* server = l.Server.get();
    l.Thread = std::thread([server] { server->listen_after_bind(); });
    // Waits up to about two seconds for the thread to start accepting, so the port is served once
    // Start returns.
    for (int i = 0; i < 2000 && !server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FServers.push_back(std::move(l));
    return true;
}

void TLoopbackReceiver::Start(bool withIPv6) {
    std::string error;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int port = RandomPort();
        if (withIPv6) {
            // Both addresses must get the same port; if ::1 fails, the IPv4 server is stopped and
            // IPv4 alone is tried on that port.
            if (Listen("127.0.0.1", port, error) && Listen("::1", port, error)) {
                FPort = port;
                return;
            }
            StopAll();
        }
        if (Listen("127.0.0.1", port, error)) {
            FPort = port;
            return;
        }
        StopAll();
    }
    // error holds the message of the last failed bind.
    throw EOAuthDesktop(fmt::format("Für die Anmeldung bei {} konnte kein lokaler Port geöffnet werden: {}", FProvider,
                                    error));
}

void TLoopbackReceiver::Handle(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Connection", "close");
    const std::string_view target = req.target;
    const auto q = target.find('?');
    const std::string_view path = target.substr(0, q);
    // With the path "/", a target that starts directly with "?" also matches.
    if (!(SameTextAscii(path, FPath) || (FPath == "/" && path.empty()))) {
        res.status = 404;
        return;
    }
    const auto query = QueryValues(q == std::string_view::npos ? std::string_view() : target.substr(q + 1));
    const std::string state = Value(query, "state");
    std::string text;
    {
        std::lock_guard lock(FMutex);
        const bool done = FDone.load(std::memory_order_acquire);
        if (!Value(query, "error").empty()) {
            // Only the provider knows the state; an error from anywhere else may
            // neither end the sign-in nor put its text in front of the user.
            if (state != FExpectedState) {
                res.status = 400;
                res.set_content(Page("Diese Antwort gehört nicht zur laufenden Anmeldung bei " + HtmlEscape(FProvider) + "."),
                                "text/html; charset=utf-8");
                return;
            }
            std::string error = Value(query, "error_description");
            if (error.empty()) error = Value(query, "error");
            // Only the first completed answer is recorded; later redirects still get a page but
            // change nothing.
            if (!done) FError = error;
            text = "Die Anmeldung bei " + HtmlEscape(FProvider) + " ist fehlgeschlagen: " + HtmlEscape(error);
        } else if (Value(query, "code").empty()) {
            // Neither an error nor a code: nothing is recorded and the sign-in is not ended.
            res.status = 400;
            return;
        } else {
            if (!done) {
                FCode = Value(query, "code");
                // The state is stored as received, for the caller to read through State().
                FState = state;
            }
            text = "Die Anmeldung bei " + HtmlEscape(FProvider) +
                   " ist abgeschlossen. Sie können dieses Fenster schließen und zu VEXO/Objects zurückkehren.";
        }
        res.status = 200;
        res.set_content(Page(text), "text/html; charset=utf-8");
        // Set while the mutex is held and notified after it is released, so Wait sees the result
        // fields complete.
        FDone.store(true, std::memory_order_release);
    }
    FDoneSignal.notify_all();
}

std::string TLoopbackReceiver::Page(const std::string& text) const {
    // text goes in as it is, so callers escape it; only the provider name is escaped here.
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
            // The lock is released while pump runs, so Handle can record a redirect meanwhile; the
            // flag is checked again afterwards.
            lock.unlock();
            pump();
            lock.lock();
            if (FDone.load(std::memory_order_acquire)) break;
        }
        // Waits at most 40 ms, or less when the deadline is nearer.
        FDoneSignal.wait_for(lock, std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(40),
                                                                                 deadline - now));
    }
    return true;
}

std::string TLoopbackReceiver::Code() const {
    std::lock_guard lock(FMutex);
    return FCode;
}

std::string TLoopbackReceiver::State() const {
    std::lock_guard lock(FMutex);
    return FState;
}

std::string TLoopbackReceiver::Error() const {
    std::lock_guard lock(FMutex);
    return FError;
}

}  // namespace quarvel
