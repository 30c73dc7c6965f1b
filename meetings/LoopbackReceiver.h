#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "meetings/LoopbackServer.h"

namespace quarvel {

// The small web server on the loopback interface that receives the browser's
// redirect after a sign-in: 127.0.0.1, and ::1 when asked, never a wildcard
// address; the path is compared caselessly on the raw request target. Any
// local process can reach the port, so only a redirect that carries the
// sign-in's own state counts; everything else is answered and ignored.
class TLoopbackReceiver {
public:
    // How long a page already being sent may take when the receiver stops.
    static constexpr std::chrono::milliseconds kStopGrace{200};

    TLoopbackReceiver(std::string provider, std::string path, std::string expectedState);
    ~TLoopbackReceiver();  // closes every connection; waits at most kStopGrace for a page being sent
    TLoopbackReceiver(const TLoopbackReceiver&) = delete;
    TLoopbackReceiver& operator=(const TLoopbackReceiver&) = delete;

    // Binds a random port of 49200..64199 (20 attempts). Raises EOAuthDesktop.
    void Start(bool withIPv6);
    int Port() const { return FPort; }
    bool ListensOnIPv6() const { return FListensOnIPv6; }

    // Waits until a redirect was answered or the deadline passed; pump runs
    // every 40 ms meanwhile. True when done.
    bool Wait(std::chrono::steady_clock::time_point deadline, const std::function<void()>& pump);
    bool Done() const { return FDone.load(std::memory_order_acquire); }
    // Valid once Done() is true; they never change afterwards.
    std::string Code() const;
    std::string Error() const;

private:
    TLoopbackAnswer Handle(const std::string& target);
    std::string Page(const std::string& text) const;

    std::string FProvider;
    std::string FPath;
    std::string FExpectedState;
    int FPort = 0;
    bool FListensOnIPv6 = false;
    std::unique_ptr<TLoopbackServer> FServer;
    mutable std::mutex FMutex;
    std::condition_variable FDoneSignal;
    std::string FCode;
    std::string FError;
    std::atomic<bool> FDone{false};
};

// What an error redirect may put in front of the user: the description cut to
// its first line, control characters removed, at most 200 characters; without
// one the error code when it keeps to RFC 6749's characters; else a general text.
std::string SignInErrorText(std::string_view error, std::string_view description);

}  // namespace quarvel
