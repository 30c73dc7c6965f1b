/*
 * Shared fixtures for client tests. TClientRig points a TClaudeClient at a scripted fake endpoint
 * and swaps in a sleeper and a clock, so retries cost no real time and timestamps are fixed; it
 * also collects the client's log lines and assistant texts. Builders produce answer, tool_use and
 * error bodies in the shapes the client parses. ToolResult and ExpectAcceptableHistory inspect
 * recorded request bodies: the first finds one answer block, the second checks a whole message
 * list.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Clock.h"
#include "conversation/ClaudeClient.h"
#include "tests/fakes/FakeModelEndpoint.h"

namespace quarvel::testing {

class TRecordingSleeper : public ISleeper {
public:
    // Records each requested wait instead of sleeping and ignores the cancel flag, so back-off
    // delays can be compared as a list of milliseconds.
    void SleepMs(int ms, const std::atomic<bool>&) override { Waits.push_back(ms); }
    std::vector<int> Waits;
};

class TFixedClock : public IClock {
public:
    // Returns the same instant on every call, so time-stamped output such as the error dump is
    // reproducible.
    TDateTime Now() const override { return std::chrono::system_clock::from_time_t(1765548000); }
};

// A client pointed at the scripted endpoint, with recorded logs and waits.
struct TClientRig {
    fakes::TFakeModelEndpoint Endpoint;
    TClaudeClient Client;
    TRecordingSleeper Sleeper;
    TFixedClock Clock;
    std::vector<std::string> Log;
    std::vector<std::string> Texts;

    // The callbacks capture this, so log lines and texts land in this rig's vectors. The
    // endpoint's base URL is set before any request is sent.
    TClientRig() {
        Client.SetBaseURL(Endpoint.BaseUrl());
        Client.SetApiKey("test-key");
        Client.SetSleeper(&Sleeper);
        Client.SetClock(&Clock);
        Client.OnLog = [this](TClaudeClient*, const std::string& m) { Log.push_back(m); };
        Client.OnAssistantText = [this](TClaudeClient*, const std::string& t) { Texts.push_back(t); };
    }
    // Matches by prefix only (rfind at position 0). For example, the lines starting with "Anfrage
    // an " are the logged attempts.
    std::vector<std::string> LogLinesStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : Log)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
};

// stop defaults to end_turn, and content is a single text block.
inline Json TextAnswer(const std::string& text, const std::string& stop = "end_turn") {
    return Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})}, {"stop_reason", stop}};
}

inline Json ToolUse(const std::string& id, const std::string& name, Json input = Json::object()) {
    return Json{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", std::move(input)}};
}

inline Json Answer(Json content, const std::string& stop) {
    return Json{{"content", std::move(content)}, {"stop_reason", stop}};
}

// Returns serialized text rather than Json, because scripted replies carry raw bodies.
inline std::string ErrorBody(const std::string& type, const std::string& message) {
    return Json{{"type", "error"}, {"error", Json{{"type", type}, {"message", message}}}}.dump();
}

// The tool_result block answering the given tool_use id in a request body; null when there is none.
inline Json ToolResult(const Json& body, const std::string& id) {
    // Searches every message of the body, not just the last one, and returns the first matching
    // block.
    for (const auto& message : body["messages"])
        if (message["content"].is_array())
            for (const auto& block : message["content"])
                if (block.value("type", "") == "tool_result" && block.value("tool_use_id", "") == id) return block;
    // A default Json, which is null, signals that no block answers the id.
    return Json();
}

// What the Messages interface requires of a history: alternating roles starting
// with the user, no empty content array, and every tool_use of an answer answered
// by a tool_result in the very next message.
inline void ExpectAcceptableHistory(const Json& messages) {
    ASSERT_TRUE(messages.is_array());
    ASSERT_FALSE(messages.empty());
    // Roles are checked by position: messages at even indices must be user, at odd indices
    // assistant.
    std::string expectedRole = "user";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Json& m = messages[i];
        EXPECT_EQ(m.value("role", ""), expectedRole) << "message " << i << ": " << m.dump();
        expectedRole = expectedRole == "user" ? "assistant" : "user";
        const Json& content = m["content"];
        if (content.is_array()) {
            EXPECT_FALSE(content.empty()) << "message " << i;
        }
        // Only assistant messages with array content can hold tool_use blocks, so the others skip
        // the pairing check. String content is never checked for emptiness.
        if (m.value("role", "") != "assistant" || !content.is_array()) continue;
        for (const auto& block : content) {
            if (block.value("type", "") != "tool_use") continue;
            // A failing ASSERT here leaves only this helper, not the calling test.
            ASSERT_LT(i + 1, messages.size()) << "tool_use without a following message";
            bool answered = false;
            // Only the message right after counts. A matching tool_result further on still leaves
            // the tool_use unanswered.
            for (const auto& r : messages[i + 1]["content"])
                if (r.value("type", "") == "tool_result" && r.value("tool_use_id", "") == block.value("id", ""))
                    answered = true;
            EXPECT_TRUE(answered) << "tool_use " << block.value("id", "") << " unanswered";
        }
    }
}

}  // namespace quarvel::testing
