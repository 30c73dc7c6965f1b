// Serialising a request body whose history holds 200 messages and one 30 MiB
// Base64 image: our streaming writer against nlohmann's dump with ASCII output.
// Each variant runs in a child process so that its peak memory is its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchMemory.h"
#include "conversation/ClaudeClient.h"

using namespace quarvel;

namespace {

using bench::ResetPeak;
using bench::StatusKb;

// Builds 200 messages. Index 0 is a user turn holding a 30 MiB Base64 image block and a text
// block, odd indices are assistant turns with a one-block content array, and the other even
// indices are user turns whose content is a plain string. The texts carry non-ASCII characters, so
// ASCII-escaped output differs from the raw UTF-8.
Json MakeHistory() {
    Json history = Json::array();
    std::string base64(30u * 1024 * 1024, 'A');
    // Every 77th byte is replaced from a 38-character table indexed by i % 38, so the data is not
    // one repeated byte. For example, i = 77 takes entry 1 and i = 154 takes entry 2.
    for (std::size_t i = 0; i < base64.size(); i += 77) base64[i] = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo+/="[i % 38];
    for (int i = 0; i < 200; ++i) {
        if (i == 0) {
            history.push_back(Json{{"role", "user"},
                                   {"content", Json::array({Json{{"type", "image"},
                                                                 {"source", Json{{"type", "base64"}, {"media_type", "image/png"}, {"data", base64}}}},
                                                            Json{{"type", "text"}, {"text", "Was zeigt das Bild?"}}})}});
        } else if (i % 2 == 1) {
            history.push_back(Json{{"role", "assistant"},
                                   {"content", Json::array({Json{{"type", "text"}, {"text", "Der Kurs „Grundlagen Buchführung“ hat 12 Teilnehmer – alle bestätigt. " + std::to_string(i)}}})}});
        } else {
            history.push_back(Json{{"role", "user"}, {"content", "Zeige mir die Termine im März für Kurs Nr. " + std::to_string(i)}});
        }
    }
    return history;
}

struct TResult { double ms; long historyKb; long peakKb; std::size_t bodyBytes; };

// Forks a child that builds its own history, times `repeats` serialisations and sends one TResult
// through the pipe as raw bytes. If the pipe cannot be made, a zeroed result comes back.
TResult RunChild(bool ours, int repeats) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        TClaudeClient client;
        client.SetSystemPrompt("Du bist ein Assistent.");
        Json history = MakeHistory();
        // nlohmann gets the same history inside a request object, moved there
        // untimed, so only its writer is measured.
        Json request = Json::object();
        // Only the nlohmann variant fills the request. The history is moved into it before the
        // loop, so only dump() is timed; in our variant `history` stays intact and `request` stays
        // empty.
        if (!ours) {
            request["model"] = client.Model();
            request["max_tokens"] = 16000;
            request["messages"] = std::move(history);
        }
        TResult r{};
        // Read after the history, and the request if any, are built but before any body exists, so
        // this is the resident size that holds the history.
        r.historyKb = StatusKb("VmRSS:");
        std::vector<double> times;
        for (int i = 0; i < repeats; ++i) {
            // The peak is reset before every repeat, so each VmHWM reading covers one
            // serialisation; the largest over all repeats is kept.
            ResetPeak();
            const auto t0 = std::chrono::steady_clock::now();
            std::string body;
            if (ours) {
                TJsonObjectView view;
                view.Add("model", client.Model());
                view.Add("max_tokens", 16000);
                view.AddRef("messages", history);
                body = view.ToText();
            } else {
                body = request.dump(-1, ' ', true);
            }
            const auto t1 = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            r.bodyBytes = body.size();
            r.peakKb = std::max(r.peakKb, StatusKb("VmHWM:"));
        }
        std::sort(times.begin(), times.end());
        // Median of the sorted times: with 5 repeats this is index 2, the middle one; with 4 it is
        // index 2, the upper of the two middle times.
        r.ms = times[times.size() / 2];
        (void)!write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    TResult r{};
    (void)!read(fds[0], &r, sizeof r);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // The repeat count comes from the first argument and is at least 1; a non-numeric argument
    // gives 0 from atoi and so becomes 1. Without an argument it is 5.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const TResult ours = RunChild(true, repeats);
    const TResult theirs = RunChild(false, repeats);
    std::printf("request body: %zu bytes, history resident %.1f MiB\n", ours.bodyBytes, ours.historyKb / 1024.0);
    // Peak divided by history plus body, all in KiB. With historyKb 40000, a body of 41943040
    // bytes (40960 KiB) and a peak of 90000 KiB, the ratio is 90000 / 80960 ≈ 1.11.
    std::printf("our writer:      median %8.1f ms, peak %7.1f MiB (%.2f x (history + body))\n", ours.ms,
                ours.peakKb / 1024.0, ours.peakKb / (ours.historyKb + ours.bodyBytes / 1024.0));
    std::printf("nlohmann dump:   median %8.1f ms, peak %7.1f MiB (%.2f x (history + body))\n", theirs.ms,
                theirs.peakKb / 1024.0, theirs.peakKb / (theirs.historyKb + theirs.bodyBytes / 1024.0));
    // Above 1, the nlohmann dump took longer than our writer; the second figure is their peak over
    // ours.
    std::printf("speed-up %.1f x, peak memory ratio %.2f\n", theirs.ms / ours.ms,
                static_cast<double>(theirs.peakKb) / static_cast<double>(ours.peakKb));
    return 0;
}
