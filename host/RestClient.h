#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/Exception.h"
#include "common/Json.h"

namespace quarvel {

// A worker answer: the HTTP status and the body decoded as UTF-8.
struct TRestResponse {
    int Status = 0;
    std::string Body;
    bool IsSuccess() const noexcept { return Status >= 200 && Status <= 299; }
};

// A failed worker request. Status 0 marks failures found before or without an
// HTTP answer; Code is the worker's error code or one of "BadRequest",
// "BadResponse", "Unauthorized", "HTTP<status>".
class ERestError : public EQuarvel {
public:
    ERestError(int status, std::string code, const std::string& message)
        : EQuarvel(message), status_(status), code_(std::move(code)) {}
    const char* ClassName() const noexcept override { return "ERestError"; }
    int Status() const noexcept { return status_; }
    const std::string& Code() const noexcept { return code_; }

private:
    int status_;
    std::string code_;
};

class TRestClient;
using TRestLogEvent = std::function<void(TRestClient& sender, const std::string& message)>;

// A parsed worker answer; nullopt for an empty body.
using TRestAnswer = std::optional<Json>;

// The HTTP/JSON client of the worker diZoruVezize: signs in, keeps the session's
// bearer token, signs in again once when a request meets 401, and turns every
// failed request into an ERestError with a German message.
class TRestClient {
public:
    TRestClient();
    ~TRestClient();
    TRestClient(const TRestClient&) = delete;
    TRestClient& operator=(const TRestClient&) = delete;

    static std::string NormalizeBaseURL(std::string_view url);
    static std::string EncodeURLPart(std::string_view text);
    static std::string ExtractErrorMessage(std::string_view body, std::string& code);

    void Login(std::string_view baseUrl, std::string_view apiKey, std::string_view user, std::string_view password);
    bool LoggedIn() const noexcept { return !token_.empty(); }

    // Relative URLs are paths below the base URL, already percent-encoded. An
    // absolute URL is accepted only on the worker's own scheme, host and port,
    // so the session's token never leaves for another server.
    TRestAnswer Get(std::string_view relativeUrl, std::size_t maxAnswerBytes = kMaxAnswerBytes);
    TRestAnswer Post(std::string_view relativeUrl, const Json* body = nullptr);
    TRestAnswer Post(std::string_view relativeUrl, const Json& body) { return Post(relativeUrl, &body); }
    void Delete(std::string_view relativeUrl);
    // Raises EFileError for a file over kMaxUploadBytes, before reading it.
    Json UploadFile(std::string_view className, std::string_view oid, const std::filesystem::path& file);
    void Logout();

    // The worker URL for display: without "user:password@".
    std::string BaseURL() const;
    const std::string& UserName() const noexcept { return user_; }
    const std::string& VersionInfo() const noexcept { return versionInfo_; }
    const std::string& WorkerVersion() const noexcept { return workerVersion_; }
    const Json* LoginInfo() const noexcept { return loginInfo_ ? &*loginInfo_ : nullptr; }
    int TimeoutMs() const noexcept { return timeoutMs_; }
    void SetTimeoutMs(int ms) noexcept { timeoutMs_ = ms; }
    void SetOnLog(TRestLogEvent handler) { onLog_ = std::move(handler); }
    // A flag (the model client's shut-down flag) that ends every request at once
    // when it is raised; null for none.
    void SetAbortFlag(const std::atomic<bool>* flag) noexcept { abort_ = flag; }
    // Shut-down: each later request ends after this many ms at the latest, however
    // slowly the worker still sends (0: no such limit).
    void SetTotalTimeoutMs(int ms) noexcept { totalTimeoutMs_ = ms; }
    // Every later request ends by this point at the latest, however many the
    // operation sends (a logout with its re-login); none leaves after it. The
    // default time point means none.
    void SetDeadline(std::chrono::steady_clock::time_point at) noexcept { deadline_ = at; }

    static constexpr int kConnectTimeoutMs = 30000;
    // The most a worker answer may hold (unpacked); a document download carries
    // the whole file in Base64 and gets more.
    static constexpr std::size_t kMaxAnswerBytes = 64u << 20;
    static constexpr std::size_t kMaxDocumentAnswerBytes = 256u << 20;
    // The largest file stored in a document store: it travels Base64-encoded
    // in one request, held whole in memory.
    static constexpr std::uint64_t kMaxUploadBytes = 100ull << 20;
    static const char* UserAgent();

private:
    void DoLog(const std::string& message);
    TRestResponse SendRaw(std::string_view method, std::string_view relativeUrl,
                          const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body,
                          std::size_t maxAnswerBytes = kMaxAnswerBytes);
    TRestAnswer PostText(std::string_view relativeUrl, std::string_view jsonText);
    TRestResponse SendAuthorized(std::string_view method, std::string_view relativeUrl, std::string_view body,
                                 std::size_t maxAnswerBytes = kMaxAnswerBytes);
    [[noreturn]] void RaiseHttpError(const TRestResponse& response, std::string_view context);
    static TRestAnswer ParseJSONBody(std::string_view body);
    std::string ResolveUrl(std::string_view relativeUrl) const;

    std::string baseUrl_;     // normalised; may hold user information, never shown
    std::string apiKey_;
    std::string user_;
    std::string password_;
    std::string token_;
    std::optional<Json> loginInfo_;
    std::string versionInfo_;
    std::string workerVersion_;
    int timeoutMs_ = 120000;
    const std::atomic<bool>* abort_ = nullptr;
    int totalTimeoutMs_ = 0;
    std::chrono::steady_clock::time_point deadline_{};
    TRestLogEvent onLog_;
};

}  // namespace quarvel
