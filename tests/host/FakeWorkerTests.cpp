/*
 * Tests the fake worker two ways. First as a separate program, started by fork and exec: it must
 * print its base URL as the first line of stdout, accept a real bridge sign-in, and exit cleanly
 * on SIGTERM. Then in process, where a table of search filters checks how many "Teilnehmer" each
 * operator matches in the fake's data.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "host/KYBridge.h"
#include "tests/fakes/FakeWorker.h"

using namespace quarvel;

TEST(FakeWorkerProgram, PrintsItsUrlAndServesUntilKilled) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // In the child, stdout becomes the pipe's write end. If execl returns, _exit(127) ends the
    // child without running the gtest state or destructors it inherited from the parent.
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::execl(QUARVEL_FAKE_WORKER_EXE, QUARVEL_FAKE_WORKER_EXE, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its copy of the write end. So if the child dies before printing a
    // newline, read returns 0 and the loop ends instead of blocking forever.
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    EXPECT_TRUE(line.starts_with("http://127.0.0.1:")) << line;
    EXPECT_TRUE(line.ends_with("/api/v1/")) << line;

    TKYBridge bridge;
    bridge.Connect(line, "", fakes::TFakeWorker::kUser, fakes::TFakeWorker::kPassword, "");
    EXPECT_EQ(bridge.DatabaseName(), "Akademie Süd (Test)");
    bridge.Disconnect();

    ::kill(pid, SIGTERM);
    // WIFEXITED is false when a signal kills the process, so this expects the program to catch
    // SIGTERM and return 0.
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(FakeWorkerSearch, FilterOperators) {
    fakes::TFakeWorker worker;
    TKYBridge bridge;
    bridge.Connect(worker.BaseUrl(), "", fakes::TFakeWorker::kUser, fakes::TFakeWorker::kPassword, "");
    struct TCase {
        std::string filters;
        int count;
    };
    // Equal is given lowercase "münchen" and still expects 6. The In case, with a space after the
    // comma, expects the same 6 as the OR pair of Equal rows further down.
    const std::vector<TCase> cases = {
        {R"([{"property":"Ort","operator":"Equal","value":"münchen"}])", 6},
        {R"([{"property":"Ort","operator":"NotEqual","value":"München"}])", 6},
        {R"([{"property":"Nachname","operator":"StartsWith","value":"sch"}])", 2},
        {R"([{"property":"Nachname","operator":"Contains","value":"er"}])", 8},
        {R"([{"property":"Nachname","operator":"ContainsNot","value":"er"}])", 4},
        {R"([{"property":"Ort","operator":"In","value":"Augsburg, Würzburg"}])", 6},
        {R"([{"property":"Ort","operator":"NotIn","value":"Augsburg,Würzburg"}])", 6},
        {R"([{"property":"Geburtsdatum","operator":"Between","value":"1990-01-01,1999-12-31"}])", 5},
        {R"([{"property":"Geburtsdatum","operator":"Greater","value":"1999-12-31"}])", 2},
        {R"([{"property":"Aktiv","operator":"Equal","value":"false"}])", 2},
        {R"([{"property":"Kurs.Titel","operator":"Equal","value":"Excel Grundlagen"}])", 2},
        {R"([{"property":"Ort","operator":"Equal","value":"Augsburg"},)"
         R"({"property":"Ort","operator":"Equal","value":"Würzburg","and_or":"OR"}])", 6},
        {R"([{"property":"Ort","operator":"Equal","value":"Augsburg"},)"
         R"({"property":"Aktiv","operator":"Equal","value":"true"}])", 3},
        {R"([{"property":"Email","operator":"NotEmpty"}])", 12},
    };
    for (const auto& c : cases) {
        const Json filters = Json::parse(c.filters);
        EXPECT_EQ(bridge.SearchObjects("Teilnehmer", &filters, "", "", 100, nullptr, 0)["total_count"], c.count)
            << c.filters;
    }
    // An unknown property must raise EKYBridge rather than count zero matches.
    const Json bad = Json::parse(R"([{"property":"Farbe","operator":"Equal","value":"rot"}])");
    EXPECT_THROW(bridge.SearchObjects("Teilnehmer", &bad, "", "", 0, nullptr, 0), EKYBridge);
}
