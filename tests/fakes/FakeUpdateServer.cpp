#include "tests/fakes/FakeUpdateServer.h"

#include <chrono>
#include <httplib.h>

namespace quarvel::fakes {

namespace {
constexpr const char* kPackagePath = "/download/software/vexoobjects/patches/Quarvel3_64.exe";
}

TFakeUpdateServer::TFakeUpdateServer() : server_(std::make_unique<httplib::Server>()) {
    auto serve = [this](const TUpdateReply& reply, httplib::Response& res) {
        res.status = reply.Status;
        if (!reply.Location.empty()) res.set_header("Location", reply.Location);
        if (reply.Stall) {
            // The first bytes, then nothing until the server stops.
            const std::string first = reply.Body.substr(0, 4096);
            auto stall = [this, first](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write(first.data(), first.size());
                    // Lets a test see that the first bytes went out.
                    stallStarted_ = true;
                    return true;
                }
                while (!stopping_ && sink.is_writable()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            };
            if (reply.Chunked)
                res.set_chunked_content_provider(reply.ContentType, stall);
            else  // the whole length is announced
                res.set_content_provider(reply.Body.size(), reply.ContentType,
                                         [stall](size_t offset, size_t, httplib::DataSink& sink) { return stall(offset, sink); });
        } else if (reply.Chunked) {
            const std::string body = reply.Body;
            res.set_chunked_content_provider(reply.ContentType, [body](size_t offset, httplib::DataSink& sink) {
                if (offset < body.size()) {
                    // A 20000-byte body goes out as 8192, 8192 and 3616 bytes, then done.
                    const size_t n = std::min<size_t>(8192, body.size() - offset);
                    sink.write(body.data() + offset, n);
                } else {
                    sink.done();
                }
                return true;
            });
        } else {
            res.set_content(reply.Body, reply.ContentType.c_str());
        }
    };
    server_->Get(".*", [this, serve](const httplib::Request& req, httplib::Response& res) {
        TUpdateReply reply{404, "not found", false, false, "text/plain"};
        {
            std::lock_guard lock(mutex_);
            // An exact match on the raw target, so a query string gets 404.
            if (req.target == kPackagePath) {
                ++packageRequests_;
                // The reply is copied under the lock and served after it is released, so a
                // SetPackage call during a response does not change that response.
                reply = package_;
            } else if (req.target == std::string(kPackagePath) + ".sig") {
                ++signatureRequests_;
                reply = signature_;
            }
        }
        serve(reply, res);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TFakeUpdateServer::~TFakeUpdateServer() {
    // Set before stop so stalled providers leave their loop and the server thread can be joined.
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string TFakeUpdateServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string TFakeUpdateServer::PackageUrl() const { return BaseUrl() + kPackagePath; }

void TFakeUpdateServer::SetPackage(TUpdateReply reply) {
    std::lock_guard lock(mutex_);
    package_ = std::move(reply);
}

void TFakeUpdateServer::SetSignature(TUpdateReply reply) {
    std::lock_guard lock(mutex_);
    signature_ = std::move(reply);
}

}  // namespace quarvel::fakes
