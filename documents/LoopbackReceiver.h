#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace quarvel {

// The small web server on the loopback interface that receives the browser's
// redirect after a sign-in. One server per address (127.0.0.1, and ::1 when
// asked), never a wildcard address; keep-alive off; the path is compared
// caselessly on the raw request target.
class TLoopbackReceiver {
public:
    TLoopbackReceiver(std::string provider, std::string path, std::string expectedState);
    ~TLoopbackReceiver();  // stops the servers; a page being sent is finished first
    TLoopbackReceiver(const TLoopbackReceiver&) = delete;
    TLoopbackReceiver& operator=(const TLoopbackReceiver&) = delete;

    // Binds a random port of 49200..64199 (20 attempts). Raises EOAuthDesktop.
    void Start(bool withIPv6);
    int Port() const { return FPort; }
    bool ListensOnIPv6() const { return FServers.size() > 1; }

    // Waits until a redirect was answered or the deadline passed; pump runs
    // every 40 ms meanwhile. True when done.
    bool Wait(std::chrono::steady_clock::time_point deadline, const std::function<void()>& pump);
    bool Done() const { return FDone.load(std::memory_order_acquire); }
    // Valid once Done() is true; they never change afterwards.
    std::string Code() const;
    std::string State() const;
    std::string Error() const;

private:
    struct TListener {
        std::unique_ptr<httplib::Server> Server;
        std::thread Thread;
    };
    bool Listen(const char* address, int port, std::string& error);
    void StopAll();
    void Handle(const httplib::Request& request, httplib::Response& response);
    std::string Page(const std::string& text) const;

    std::string FProvider;
    std::string FPath;
    std::string FExpectedState;
    int FPort = 0;
    std::vector<TListener> FServers;
    mutable std::mutex FMutex;
    std::condition_variable FDoneSignal;
    std::string FCode;
    std::string FState;
    std::string FError;
    std::atomic<bool> FDone{false};
};

}  // namespace quarvel
