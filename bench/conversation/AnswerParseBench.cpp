// Reading answers of the model: one JSON object of 10k / 40k / 90k members
// (1.3 MB at 90k) with our Json against nlohmann's ordered_json (the object
// type used before, which looked along the members for each new name) and its
// unordered json; an answer at the 32 MiB cap; and a model turn whose answer
// carries 90k members, or is 30 MiB, with Cancel 0.3 s after the request went
// out: how long the turn still takes after the cancel.
//   bench_answer_parse [--with-90k-before]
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

template <class TParse>
double BestOf(int runs, TParse&& parse) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        parse();
        best = std::min(best, SecondsSince(t0));
    }
    return best;
}

void ParseFigures(bool with90kBefore) {
    std::printf("one object, seconds per parse (best of 3):\n");
    std::printf("  %8s %10s %12s %14s %14s\n", "members", "bytes", "Json", "ordered_json", "json (map)");
    for (int count : {10000, 40000, 90000}) {
        const std::string text = Members(count);
        const double ours = BestOf(3, [&] { if (!ParseJsonLenient(text)) std::abort(); });
        const bool before = count < 90000 || with90kBefore;
        const double ordered = before ? BestOf(1, [&] { if (nlohmann::ordered_json::parse(text).size() != std::size_t(count)) std::abort(); }) : -1;
        const double unordered = BestOf(3, [&] { if (nlohmann::json::parse(text).size() != std::size_t(count)) std::abort(); });
        std::printf("  %8d %10zu %12.4f %14.4f %14.4f\n", count, text.size(), ours, ordered, unordered);
    }
    // The answer cap: 32 MiB of members.
    std::string big = "{";
    for (int i = 0; big.size() < (32u << 20) - 64; ++i) big += (i ? ",\"" : "\"") + std::string("k") + std::to_string(i) + "\":0";
    big += "}";
    bench::ResetPeak();
    const long base = bench::StatusKb("VmRSS:");
    const double capped = BestOf(1, [&] { if (!ParseJsonLenient(big)) std::abort(); });
    std::printf("  32 MiB object: %.3f s, peak %.0f MiB above the text\n", capped, (bench::StatusKb("VmHWM:") - base) / 1024.0);
}

// A turn whose answer is `answer`; Cancel 0.3 s after the request reached the provider.
void CancelFigure(const char* what, const std::string& answer) {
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
    while (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto cancelledAt = Clock::now();
    client.Cancel();
    const std::string result = turn.get();
    std::printf("  %-36s turn %.3f s, after Cancel %.3f s (%s)\n", what, SecondsSince(t0), SecondsSince(cancelledAt),
                result.c_str());
}

std::string ToolAnswer(const std::string& input) {
    return R"({"content":[{"type":"tool_use","id":"t1","name":"lies","input":)" + input + R"(}],"stop_reason":"tool_use"})";
}

}  // namespace

int main(int argc, char** argv) {
    const bool with90kBefore = argc > 1 && std::strcmp(argv[1], "--with-90k-before") == 0;
    ParseFigures(with90kBefore);
    std::printf("a model turn, Cancel 0.3 s after the request went out:\n");
    CancelFigure("answer with 90k members (1.3 MB)", ToolAnswer(Members(90000)));
    std::string text(30u << 20, 'a');
    for (std::size_t i = 0; i < text.size(); i += 61) text[i] = ' ';
    CancelFigure("answer of 30 MiB text", R"({"content":[{"type":"text","text":")" + text + R"("}],"stop_reason":"end_turn"})");
    CancelFigure("answer of 30 MiB in 1M objects", ToolAnswer("[" + [] {
        std::string items;
        for (int i = 0; items.size() < (30u << 20); ++i) items += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i) + "}";
        return items;
    }() + "]"));
    return 0;
}
