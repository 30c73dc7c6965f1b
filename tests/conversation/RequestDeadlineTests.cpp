// A model request has a limit as a whole beside its limit on silence: an
// endpoint that keeps sending a byte now and then ends the turn with a German
// error once the limit is reached, as a cancel ends the exchange.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "conversation/ClaudeClient.h"
#include "tests/fakes/FakeModelEndpoint.h"

using namespace quarvel;

namespace {

// Announces a long answer, then one byte every 200 ms, counted, until the client goes.
struct TDripping {
    std::atomic<int> Drops{0};
    fakes::TRawRequestRecorder Server{[this](int fd, const std::atomic<bool>& stop) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n";
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        while (!stop && ::send(fd, " ", 1, MSG_NOSIGNAL) == 1) {
            ++Drops;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }};
};

}  // namespace

TEST(RequestDeadline, ADrippingEndpointEndsTheTurnAtTheDeadline) {
    TDripping endpoint;
    TClaudeClient client;
    client.SetBaseURL(endpoint.Server.BaseUrl());
    client.SetApiKey("test-key");
    client.SetRequestDeadlineMs(2000);
    ASSERT_EQ(client.TimeoutMs(), 600000);  // the silence limit never runs out here
    std::string failure = "(kein Fehler)";
    try {
        client.SendUserMessage("Hallo");
    } catch (const EClaudeAPI& e) {
        failure = e.what();
    }
    EXPECT_EQ(failure,
              "Die Anthropic API hat innerhalb von 2 Sekunden keine vollständige Antwort geliefert; die Anfrage wurde "
              "beendet.");
    // Ended by the limit, some ten bytes in, and not asked again.
    EXPECT_GE(endpoint.Drops.load(), 3);
    EXPECT_LE(endpoint.Drops.load(), 40);
    EXPECT_FALSE(client.Aborted());
}

TEST(RequestDeadline, TenMinutesByDefault) {
    TClaudeClient client;
    EXPECT_EQ(client.RequestDeadlineMs(), 600000);
}
