#pragma once
// Local clients that misbehave toward the sign-in receiver: raw sockets on
// 127.0.0.1, so that a test controls every byte and the pace it is sent at.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace quarvel::testing {

class TRawLoopbackClient {
public:
    explicit TRawLoopbackClient(int port) {
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FConnected = ::connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~TRawLoopbackClient() { ::close(FFd); }
    TRawLoopbackClient(const TRawLoopbackClient&) = delete;
    TRawLoopbackClient& operator=(const TRawLoopbackClient&) = delete;

    bool Connected() const { return FConnected; }

    // False once the server has closed the connection.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // True when the server ended the connection within maxMs (anything it
    // sent before is kept in Received()).
    bool ClosedByServerWithin(int maxMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
        char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
            if (n <= 0) return true;  // end of stream or reset
            FReceived.append(buffer, static_cast<std::size_t>(n));
        }
    }
    const std::string& Received() const { return FReceived; }
    // The status code of the answer received, 0 when none came.
    int Status() const {
        if (!FReceived.starts_with("HTTP/1.1 ") || FReceived.size() < 12) return 0;
        return std::stoi(FReceived.substr(9, 3));
    }

private:
    int FFd = -1;
    bool FConnected = false;
    std::string FReceived;
};

// A client that sends a request head one byte at a time, a byte every
// intervalMs, on a thread of its own, until the server closes the connection
// or it gives up itself after giveUpMs.
class TDribblingClient {
public:
    TDribblingClient(int port, int intervalMs, int giveUpMs) : FClient(port) {
        FThread = std::thread([this, intervalMs, giveUpMs] {
            static constexpr std::string_view kHead = "GET /zoom?code=langsam&state=langsam HTTP/1.1\r\nHost: x\r\n";
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(giveUpMs);
            for (std::size_t i = 0; std::chrono::steady_clock::now() < until; ++i) {
                if (!FClient.Send(kHead.substr(i % kHead.size(), 1))) {
                    FClosedByServer = true;
                    break;
                }
                ++FBytesSent;
                if (FClient.ClosedByServerWithin(intervalMs)) {
                    FClosedByServer = true;
                    break;
                }
            }
            FFinished = true;
        });
    }
    ~TDribblingClient() { Join(); }
    void Join() {
        if (FThread.joinable()) FThread.join();
    }
    bool Started() const { return FBytesSent > 0; }
    bool Finished() const { return FFinished; }
    bool ClosedByServer() const { return FClosedByServer; }
    int BytesSent() const { return FBytesSent; }

private:
    TRawLoopbackClient FClient;
    std::atomic<int> FBytesSent{0};
    std::atomic<bool> FClosedByServer{false};
    std::atomic<bool> FFinished{false};
    std::thread FThread;  // last: it uses everything above
};

}  // namespace quarvel::testing
