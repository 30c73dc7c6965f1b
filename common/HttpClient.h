#pragma once
#include <atomic>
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
    const std::atomic<bool>* Abort = nullptr;  // set only at shut-down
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
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "EHttpError"; }
};

// One exchange on its own libcurl handle. TLS verification stays on; loopback
// addresses never go through a proxy; redirects are not followed.
THttpResponse HttpExecute(const THttpRequest& request);

// The URL without "user:password@", for logs and messages.
std::string UrlForDisplay(std::string_view url);

}  // namespace quarvel
