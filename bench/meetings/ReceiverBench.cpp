// The browser sign-in's loopback receiver while other local processes misbehave:
// how long the real redirect takes to be answered with slow clients connected,
// how long stopping the receiver takes, and what an oversized request costs
// (bytes taken in, peak memory). Prints one line per figure.
//   build/bench/meetings/meetings_bench [slow clients, default 12]
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMemory.h"
#include "common/HttpClient.h"
#include "meetings/LoopbackReceiver.h"
#include "tests/meetings/RawLoopbackClient.h"

using namespace quarvel;
using testing::TDribblingClient;
using testing::TRawLoopbackClient;
using TClock = std::chrono::steady_clock;

namespace {

double SecondsSince(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

void SlowClients(int count) {
    auto receiver = std::make_unique<TLoopbackReceiver>("Zoom", "/zoom", "s");
    receiver->Start(false);
    const int port = receiver->Port();
    std::vector<std::unique_ptr<TDribblingClient>> slow;
    for (int i = 0; i < count; ++i) slow.push_back(std::make_unique<TDribblingClient>(port, 1500, 60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = TClock::now();
    std::thread browser([port] {
        THttpRequest request;
        request.Url = "http://127.0.0.1:" + std::to_string(port) + "/zoom?code=c&state=s";
        request.ReceiveTimeoutMs = 20000;
        try {
            HttpExecute(request);
        } catch (const std::exception&) {
            // not answered within the idle limit: the figure says so
        }
    });
    const bool answered = receiver->Wait(TClock::now() + std::chrono::seconds(20), nullptr);
    const double answeredAfter = SecondsSince(start);
    browser.join();
    // Stopped while the slow clients still send, as when the sign-in returns.
    const auto stopStart = TClock::now();
    receiver.reset();
    const double stop = SecondsSince(stopStart);
    if (answered) std::printf("slow_clients=%d redirect_answered=%.3f s stop=%.3f s\n", count, answeredAfter, stop);
    else std::printf("slow_clients=%d redirect=not answered within 20 s stop=%.3f s\n", count, stop);
}

void Oversized(const char* name, const std::string& head) {
    bench::ResetPeak();
    const long before = bench::StatusKb("VmRSS:");
    TLoopbackReceiver receiver("Zoom", "/zoom", "s");
    receiver.Start(false);
    constexpr std::size_t kLimit = 1536u << 20;
    const std::string chunk(64 << 10, 'a');
    std::size_t sent = 0;
    const auto start = TClock::now();
    {
        TRawLoopbackClient client(receiver.Port());
        if (client.Send(head))
            while (sent < kLimit && client.Send(chunk)) sent += chunk.size();
    }
    std::printf("%s: sent_before_refusal=%zu KiB in %.2f s peak_rss_growth=%ld MiB\n", name, sent >> 10,
                SecondsSince(start), (bench::StatusKb("VmHWM:") - before) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    SlowClients(argc > 1 ? std::atoi(argv[1]) : 12);
    Oversized("post_1.5GiB", "POST /zoom?code=c&state=s HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                 std::to_string(1536u << 20) + "\r\n\r\n");
    Oversized("header_line_1.5GiB", "GET /zoom?code=c&state=s HTTP/1.1\r\nHost: x\r\nX-Lang: ");
    return 0;
}
