#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quarvel {

// What the server sends back for one request; the connection closes afterwards.
struct TLoopbackAnswer {
    int Status = 200;
    std::string ContentType;  // empty: no body
    std::string Body;
};

// A small HTTP/1.1 server on loopback addresses, made to receive one browser
// redirect while any other local process may connect too. One thread serves
// every connection by readiness, so a slow or idle client never holds up
// another one; each request has a whole-request deadline and an idle limit,
// its head is read by TLoopbackRequestReader (bounded, GET only, no body), and
// stopping closes every open connection at once, waiting at most a short grace
// for pages already being sent.
class TLoopbackServer {
public:
    static constexpr std::chrono::milliseconds kRequestDeadline{5000};
    static constexpr std::chrono::milliseconds kIdleLimit{2000};
    // Beyond this many open connections the oldest one still being read makes room.
    static constexpr std::size_t kMaxConnections = 32;

    // Called on the server's thread with the raw request target of a GET.
    using THandler = std::function<TLoopbackAnswer(const std::string& target)>;

    explicit TLoopbackServer(THandler handler);
    ~TLoopbackServer();  // stops without grace
    TLoopbackServer(const TLoopbackServer&) = delete;
    TLoopbackServer& operator=(const TLoopbackServer&) = delete;

    // Before Start: listens on one address ("127.0.0.1" or "::1") and port.
    // False with the reason in `error`.
    bool Listen(const std::string& address, int port, std::string& error);
    // Before Start: closes every listening socket again.
    void CloseListeners();
    std::size_t ListenerCount() const { return FListeners.size(); }

    void Start();
    // No new connection is taken; answers already being sent get up to `grace`
    // to leave, every other connection is closed at once. Returns when the
    // server's thread has ended.
    void Stop(std::chrono::milliseconds grace);

private:
    struct TConnection;
    void Run();

    THandler FHandler;
    std::vector<int> FListeners;
    int FWake = -1;  // eventfd that interrupts the wait for readiness
    std::atomic<bool> FStopping{false};
    std::atomic<long long> FGraceMs{0};
    std::thread FThread;
};

}  // namespace quarvel
