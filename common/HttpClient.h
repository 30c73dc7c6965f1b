#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Exception.h"

namespace quarvel {

using THttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct THttpRequest {
    std::string Method = "GET";
    std::string Url;
    THttpHeaders Headers;            // sent in this order; an empty value sends none
    std::string_view Body;           // not copied: must stay alive for the call
    std::string UserAgent;
    int ConnectTimeoutMs = 30000;
    int SendTimeoutMs = 120000;      // idle limits, never a limit on the whole exchange
    int ReceiveTimeoutMs = 120000;
    const std::atomic<bool>* Abort = nullptr;  // cancel or shut-down: the exchange ends at once
    // A limit on the whole exchange (0: none), so a peer that keeps sending a
    // byte now and then cannot hold a request, or the closing, up without end.
    // It ends the exchange as an abort does.
    int TotalTimeoutMs = 0;
    // The most an answer may hold, headers and unpacked body together; more ends
    // the exchange with an error. Each caller sets the bound of its answers.
    std::size_t MaxAnswerBytes = 64u << 20;
    // Text answers (every caller today) hold no NUL byte; one marks the answer
    // as invalid. A caller that downloads raw bytes sets this.
    bool BinaryAnswer = false;
    // Streaming: when set, the body goes here piece by piece instead of into
    // THttpResponse::Body; false stops the transfer (the sink could not keep it).
    std::function<bool(std::string_view piece)> OnBody;
    // Called on the transfer's thread while it runs, also while nothing arrives:
    // the announced length (0 when none was announced) and the bytes received.
    std::function<void(std::int64_t total, std::int64_t received)> OnProgress;
    // Redirects are followed (at most five), and only to https addresses.
    bool FollowHttpsRedirects = false;
};

struct THttpResponse {
    int Status = 0;
    std::string Body;                // the bytes as received (after gzip/deflate)
    THttpHeaders Headers;            // of the final response, names as sent
    std::string Header(std::string_view name) const;  // ASCII case-insensitive, empty when missing
};

// A transport failure (no connection, time-out, abort). HTTP statuses are never errors here.
class EHttpError : public EQuarvel {
public:
    explicit EHttpError(const std::string& message, bool pastDeadline = false, std::string libraryText = {})
        : EQuarvel(message, std::move(libraryText)), FPastDeadline(pastDeadline) {}
    const char* ClassName() const noexcept override { return "EHttpError"; }
    // The exchange ran into the request's TotalTimeoutMs.
    bool PastDeadline() const noexcept { return FPastDeadline; }

private:
    bool FPastDeadline = false;
};

// One exchange on its own libcurl handle. TLS verification stays on; redirects
// are not followed unless the request asks for https-only redirects. A proxy from the environment (http_proxy, https_proxy,
// all_proxy) is used except for the hosts of no_proxy/NO_PROXY and for loopback
// (127.0.0.0/8, ::1, ::ffff:127.x.y.z, localhost), which always go direct.
THttpResponse HttpExecute(const THttpRequest& request);

// The host of a URL is a loopback address or "localhost" (such a target never
// goes through a proxy).
bool IsLoopbackUrl(std::string_view url);

// The German sentence of a transport failure, for libcurl's result code and
// the system's error number of a failed connect (libcurl's own text goes to the
// log through the error's LibraryText).
std::string HttpFailureSentence(int curlCode, int osError);

// The URL without "user:password@", for logs and messages.
std::string UrlForDisplay(std::string_view url);

}  // namespace quarvel
