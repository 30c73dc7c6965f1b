// Reading answers of the model: one JSON object of 10 / 90k / 1M / 3M members
// and an object at the 32 MiB answer cap, with our Json side by side with
// nlohmann's json (members in a std::map) and, where it ends in reasonable
// time, nlohmann's ordered_json (looks along the members for each new name);
// time per member and ours ÷ nlohmann. Then a model turn whose answer carries
// 90k members, is 30 MiB of text, or 30 MiB in 2.3M objects, with Cancel at
// ten moments spread over the turn: the longest the turn still takes
// after a cancel.
//   bench_answer_parse [--with-90k-ordered] [--parse-only | --cancel-only | --members N |
//                       --turn K [--cancel-at MS] [--times N]]
// (--members N: only the row of one object of N members, for a profiler;
// --turn K: only the turn of row K (1-3) of the cancel figures, N times (1),
// with Cancel MS after the request reached the provider, or without one)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "bench/BenchMemory.h"
#include "common/JsonRead.h"
#include "conversation/ClaudeClient.h"
#include "tests/fakes/FakeModelEndpoint.h"

using namespace quarvel;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string Members(int count) {
    std::string text = "{";
    for (int i = 0; i < count; ++i) text += (i ? ",\"" : "\"") + std::string("mitglied") + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

// The answer cap: 32 MiB of short members.
std::string CappedObject() {
    std::string big = "{";
    for (int i = 0; big.size() < (32u << 20) - 64; ++i) big += (i ? ",\"" : "\"") + std::string("k") + std::to_string(i) + "\":0";
    return big + "}";
}

// Seconds per parse: the best of `runs` rounds, each of as many parses as make
// up about `members` 100000 members (so ten members are timed over many parses).
template <class TParse>
double PerParse(int runs, std::size_t members, TParse&& parse) {
    const std::size_t repeat = std::max<std::size_t>(1, 100000 / std::max<std::size_t>(members, 1));
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        for (std::size_t r = 0; r < repeat; ++r) parse();
        best = std::min(best, SecondsSince(t0) / static_cast<double>(repeat));
    }
    return best;
}

void ParseRow(const char* label, const std::string& text, bool withOrdered) {
    const std::size_t count = nlohmann::json::parse(text).size();
    const double ours = PerParse(3, count, [&] { if (!ParseJsonLenient(text)) std::abort(); });
    const double json = PerParse(3, count, [&] { if (nlohmann::json::parse(text).size() != count) std::abort(); });
    const double ordered =
        withOrdered ? PerParse(1, count, [&] { if (nlohmann::ordered_json::parse(text).size() != count) std::abort(); }) : -1;
    const double perMember = 1e9 / static_cast<double>(count);
    std::printf("  %-8s %8zu %10zu %10.3f %8.1f %10.3f %8.1f %7.2f", label, count, text.size(), ours * 1e3,
                ours * perMember, json * 1e3, json * perMember, ours / json);
    if (withOrdered) std::printf(" %12.3f", ordered * 1e3);
    else std::printf(" %12s", "-");
    std::printf("\n");
}

void ParseFigures(bool with90kOrdered) {
    std::printf("one object: ms per parse, ns per member (best of 3); json = nlohmann::json, ordered = nlohmann::ordered_json\n");
    std::printf("  %-8s %8s %10s %10s %8s %10s %8s %7s %12s\n", "", "members", "bytes", "Json ms", "ns/m", "json ms",
                "ns/m", "÷json", "ordered ms");
    ParseRow("10", Members(10), true);
    ParseRow("10k", Members(10000), true);
    ParseRow("90k", Members(90000), with90kOrdered);
    ParseRow("1M", Members(1000000), false);
    ParseRow("3M", Members(3000000), false);
    const std::string big = CappedObject();
    ParseRow("32 MiB", big, false);
    bench::ResetPeak();
    const long base = bench::StatusKb("VmRSS:");
    if (!ParseJsonLenient(big)) std::abort();
    std::printf("  32 MiB object: peak %.0f MiB above the text\n", (bench::StatusKb("VmHWM:") - base) / 1024.0);
}

// A turn whose answer is `answer`; Cancel `afterMs` after the request reached
// the provider (never when afterMs < 0). Returns the seconds from the cancel to
// the turn's end (or the whole turn without a cancel).
double TurnSeconds(const std::string& answer, int afterMs) {
    fakes::TFakeModelEndpoint endpoint;
    TClaudeClient client;
    client.SetBaseURL(endpoint.BaseUrl());
    client.SetApiKey("bench-key");
    client.OnToolCall = [](TClaudeClient*, const std::string&, const Json*, bool&) { return std::string("ok"); };
    endpoint.Queue(fakes::TScriptedReply{200, answer});
    endpoint.QueueJson(Json{{"content", Json::array({Json{{"type", "text"}, {"text", "fertig"}}})}, {"stop_reason", "end_turn"}});
    std::atomic<bool> asked{false};
    endpoint.SetOnRequest([&](const fakes::TRecordedRequest&) { asked = true; });
    const auto t0 = Clock::now();
    auto turn = std::async(std::launch::async, [&] { return client.SendUserMessage("los"); });
    if (afterMs < 0) {
        turn.get();
        return SecondsSince(t0);
    }
    while (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    const auto cancelledAt = Clock::now();
    client.Cancel();
    turn.get();
    return SecondsSince(cancelledAt);
}

// Cancel at ten moments spread over the turn's length without a cancel.
void CancelFigure(const char* what, const std::string& answer) {
    const double whole = TurnSeconds(answer, -1);
    double worst = 0;
    int worstAt = 0;
    for (int step = 1; step <= 10; ++step) {
        const int afterMs = static_cast<int>(whole * 1000 * step / 11);
        const double after = TurnSeconds(answer, afterMs);
        if (after > worst) worst = after, worstAt = afterMs;
    }
    std::printf("  %-36s turn %.3f s without Cancel; after Cancel at most %.3f s (Cancel at %d ms)\n", what, whole,
                worst, worstAt);
}

std::string ToolAnswer(const std::string& input) {
    return R"({"content":[{"type":"tool_use","id":"t1","name":"lies","input":)" + input + R"(}],"stop_reason":"tool_use"})";
}

std::string TextAnswer() {
    std::string text(30u << 20, 'a');
    for (std::size_t i = 0; i < text.size(); i += 61) text[i] = ' ';
    return R"({"content":[{"type":"text","text":")" + text + R"("}],"stop_reason":"end_turn"})";
}

std::string ObjectsAnswer() {
    std::string items;
    for (int i = 0; items.size() < (30u << 20); ++i) items += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i) + "}";
    return ToolAnswer("[" + items + "]");
}

// The answers of the cancel figures, by row.
std::string TurnAnswer(int row) {
    if (row == 1) return ToolAnswer(Members(90000));
    return row == 2 ? TextAnswer() : ObjectsAnswer();
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool with90kOrdered = false, parse = true, cancel = true;
    int turnRow = 0, cancelAt = -1, times = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--members") == 0 && i + 1 < argc) {
            ParseRow(argv[i + 1], Members(std::atoi(argv[i + 1])), false);
            return 0;
        }
        if (std::strcmp(argv[i], "--turn") == 0 && i + 1 < argc) turnRow = std::clamp(std::atoi(argv[++i]), 1, 3);
        if (std::strcmp(argv[i], "--cancel-at") == 0 && i + 1 < argc) cancelAt = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--times") == 0 && i + 1 < argc) times = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--with-90k-ordered") == 0) with90kOrdered = true;
        if (std::strcmp(argv[i], "--parse-only") == 0) cancel = false;
        if (std::strcmp(argv[i], "--cancel-only") == 0) parse = false;
    }
    if (turnRow > 0) {
        const std::string answer = TurnAnswer(turnRow);
        for (int i = 0; i < times; ++i)
            std::printf("  turn %d: %.3f s %s\n", turnRow, TurnSeconds(answer, cancelAt),
                        cancelAt < 0 ? "without Cancel" : "after Cancel");
        return 0;
    }
    if (parse) ParseFigures(with90kOrdered);
    if (!cancel) return 0;
    std::printf("a model turn, Cancel at ten moments spread over its length:\n");
    CancelFigure("answer with 90k members (1.3 MB)", TurnAnswer(1));
    CancelFigure("answer of 30 MiB text", TurnAnswer(2));
    CancelFigure("answer of 30 MiB in 2.3M objects", TurnAnswer(3));
    return 0;
}
