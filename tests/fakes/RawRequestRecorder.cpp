/*
 * A one-shot HTTP server on loopback that records the first request it gets, byte for byte, and
 * then hands the connection to a responder. The constructor binds a port the kernel picks. A
 * background thread accepts one connection, reads until the headers and the body named by
 * Content-Length are in, and stores the text under mutex_. It then sets done_ and calls the
 * responder. RawRequest and HeaderLines wait for done_, and the destructor sets stop_ for the
 * responder and joins the thread.
 */
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/Text.h"
#include "tests/fakes/FakeModelEndpoint.h"

namespace quarvel::fakes {

// The canned reply carries the body's length and asks the client to close; status 200 with body
// "{}" gives Content-Length: 2. MSG_NOSIGNAL keeps a peer that already left from raising SIGPIPE.
TRawRequestRecorder::TRawRequestRecorder(std::string replyBody, int status)
    : TRawRequestRecorder([reply = "HTTP/1.1 " + std::to_string(status) +
                                   " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(replyBody.size()) + "\r\nConnection: close\r\n\r\n" + replyBody](
                              int fd, const std::atomic<bool>&) { ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL); }) {}

TRawRequestRecorder::TRawRequestRecorder(TResponder responder) : responder_(std::move(responder)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    // The port stays zero from the value-initialisation, so bind takes a free one, which
    // getsockname then reports.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listenFd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
        pollfd p{listenFd_, POLLIN, 0};
        // If nobody connects within 10 s, the thread marks itself done and raw_ stays empty.
        if (::poll(&p, 1, 10000) <= 0) { done_ = true; return; }
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        accepted_ = true;
        std::string raw;
        char buf[65536];
        std::size_t expected = std::string::npos;
        // expected stays npos until the blank line is seen. It then becomes header end + 4 +
        // Content-Length, so a blank line at 100 with Content-Length 20 stops at 124 bytes.
        while (raw.size() < expected) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 10000) <= 0) break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            raw.append(buf, static_cast<std::size_t>(n));
            const auto end = raw.find("\r\n\r\n");
            if (end != std::string::npos && expected == std::string::npos) {
                std::size_t contentLength = 0;
                // Header names match without regard to case, and a request without Content-Length
                // counts as having no body.
                for (const auto& line : SplitText(raw.substr(0, end), '\n')) {
                    const auto colon = line.find(':');
                    if (colon != std::string::npos && SameTextAscii(TrimmedView(line.substr(0, colon)), "content-length"))
                        contentLength = std::stoul(Trimmed(line.substr(colon + 1)));
                }
                expected = end + 4 + contentLength;
            }
        }
        {
            std::lock_guard lock(mutex_);
            raw_ = std::move(raw);
        }
        // done_ is set before the responder runs, so a slow responder never holds up RawRequest.
        done_ = true;
        responder_(fd, stop_);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    });
}

TRawRequestRecorder::~TRawRequestRecorder() {
    stop_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listenFd_);
}

std::string TRawRequestRecorder::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string TRawRequestRecorder::RawRequest() {
    // The wait is at most 1000 × 10 ms, about 10 s, after which whatever was stored is returned.
    for (int i = 0; i < 1000 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard lock(mutex_);
    return raw_;
}

std::vector<std::string> TRawRequestRecorder::HeaderLines() {
    const std::string raw = RawRequest();
    std::vector<std::string> lines;
    const auto end = raw.find("\r\n\r\n");
    bool first = true;
    // The first line, the request line, is skipped, and the '\r' left by splitting on '\n' is cut
    // off each header.
    for (auto& line : SplitText(raw.substr(0, end), '\n')) {
        if (first) { first = false; continue; }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace quarvel::fakes
