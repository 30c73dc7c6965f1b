#include "tests/fakes/FakeModelEndpoint.h"

#include <stdexcept>

#include <httplib.h>

#include "common/Text.h"

namespace quarvel::fakes {

// The first header whose name matches, ignoring ASCII case, wins; no match gives an empty string.
std::string TRecordedRequest::Header(const std::string& name) const {
    for (const auto& [k, v] : Headers)
        if (SameTextAscii(k, name)) return v;
    return {};
}

// Parses without exceptions, so a body that is not JSON gives a discarded value instead of
// throwing.
Json TRecordedRequest::BodyJson() const { return Json::parse(Body, nullptr, false); }

TFakeModelEndpoint::TFakeModelEndpoint(std::string basePath, int port)
    : server_(std::make_unique<httplib::Server>()), basePath_(std::move(basePath)) {
    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
        TRecordedRequest rec;
        rec.Method = req.method;
        rec.Target = req.target;
        rec.Body = req.body;
        for (const auto& [k, v] : req.headers) rec.Headers.emplace_back(k, v);
        std::function<void(const TRecordedRequest&)> hook;
        std::function<TScriptedReply(const TRecordedRequest&)> responder;
        TScriptedReply reply{500, R"({"type":"error","error":{"type":"fake_error","message":"no scripted reply"}})"};
        // An exact match on the raw target, so a query string makes the path unknown.
        const bool known = req.target == basePath_ + "/v1/messages";
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(rec);
            hook = onRequest_;
            // Unknown paths are still recorded and still reach the hook, but they leave the queue
            // untouched.
            if (!known) reply = {404, "not found", "text/plain"};
            else if (!replies_.empty()) {
                reply = std::move(replies_.front());
                replies_.pop_front();
            } else responder = responder_;
        }
        if (hook) hook(rec);
        if (responder) reply = responder(rec);
        // Any delay comes first, and a stall comes after it.
        if (reply.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.DelayMs));
        if (reply.Stall) {
            std::unique_lock lock(mutex_);
            // Once released, stallReleased_ stays true, so every later stalled reply passes at
            // once.
            stallEnd_.wait(lock, [this] { return stallReleased_; });
        }
        res.status = reply.Status;
        res.set_content(reply.Body, reply.ContentType.c_str());
    });
    // With a fixed port, a failed bind becomes -1, and any non-positive port throws below.
    port_ = port > 0 ? (server_->bind_to_port("127.0.0.1", port) ? port : -1) : server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("Port " + std::to_string(port) + " ist belegt.");
    // The loop after this line waits until the listener runs, so BaseUrl can be used as soon as
    // construction returns.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TFakeModelEndpoint::~TFakeModelEndpoint() {
    // Without this, a handler waiting on stallEnd_ would never return and the join below would
    // block.
    ReleaseStalled();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string TFakeModelEndpoint::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + basePath_; }

void TFakeModelEndpoint::SetResponder(std::function<TScriptedReply(const TRecordedRequest&)> responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void TFakeModelEndpoint::Queue(TScriptedReply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

void TFakeModelEndpoint::ReleaseStalled() {
    {
        std::lock_guard lock(mutex_);
        stallReleased_ = true;
    }
    stallEnd_.notify_all();
}

// Serialises the body with no delay and no stall.
void TFakeModelEndpoint::QueueJson(const Json& body, int status) { Queue({status, body.dump(), "application/json", 0}); }

std::vector<TRecordedRequest> TFakeModelEndpoint::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t TFakeModelEndpoint::RequestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void TFakeModelEndpoint::SetOnRequest(std::function<void(const TRecordedRequest&)> hook) {
    std::lock_guard lock(mutex_);
    onRequest_ = std::move(hook);
}

}  // namespace quarvel::fakes
