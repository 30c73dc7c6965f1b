#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace quarvel::fakes {

// One scripted answer of the fake download server.
struct TUpdateReply {
    TUpdateReply(int status = 200, std::string body = {}, bool chunked = false, bool stall = false,
                 std::string contentType = "application/octet-stream", std::string location = {})
        : Status(status), Body(std::move(body)), Chunked(chunked), Stall(stall), ContentType(std::move(contentType)),
          Location(std::move(location)) {}
    int Status;
    std::string Body;
    bool Chunked;  // no announced length
    // The first 4096 bytes, then nothing until the server is stopped (with
    // Chunked false the whole length is announced first).
    bool Stall;
    std::string ContentType;
    std::string Location;  // a redirect's target
};

// The maker's download server on 127.0.0.1: the patch at its fixed path and
// its detached signature beside it ("….sig").
class TFakeUpdateServer {
public:
    TFakeUpdateServer();
    ~TFakeUpdateServer();
    TFakeUpdateServer(const TFakeUpdateServer&) = delete;
    TFakeUpdateServer& operator=(const TFakeUpdateServer&) = delete;

    std::string PackageUrl() const;
    std::string BaseUrl() const;
    void SetPackage(TUpdateReply reply);
    void SetSignature(TUpdateReply reply);
    int PackageRequests() const { return packageRequests_; }
    int SignatureRequests() const { return signatureRequests_; }
    // The stalled answer has sent its first bytes.
    bool StallStarted() const { return stallStarted_; }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    TUpdateReply package_;
    TUpdateReply signature_{404, "not found", false, false, "text/plain"};
    std::atomic<int> packageRequests_{0};
    std::atomic<int> signatureRequests_{0};
    std::atomic<bool> stallStarted_{false};
    std::atomic<bool> stopping_{false};
};

}  // namespace quarvel::fakes
