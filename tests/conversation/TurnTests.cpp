/*
 * Drives a TClaudeClient through a TClientRig, whose fake Endpoint hands out queued replies in
 * order and records every request, so each test can check the returned text, the stored history
 * and the messages the model received. Every answer a turn needs must be queued before
 * SendUserMessage, because each request takes the next reply. The tests cover the shape of user
 * messages, the tool-call loop, Cancel at several points (from callbacks inside the turn or from a
 * second thread), stop reasons, malformed answers, and whether the history is still acceptable
 * after a faulty turn. The last test checks the static provider tables and the model lock.
 */
#include <future>
#include <thread>

#include "common/Sha256.h"
#include "tests/conversation/ClaudeTestSupport.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

// Fixed content blocks passed as extra blocks; the tests only check that they arrive unchanged and
// in their order.
const Json kImage = Json{{"type", "image"}, {"source", Json{{"type", "base64"}, {"media_type", "image/png"}, {"data", "AAAA"}}}};
const Json kPdf = Json{{"type", "document"}, {"source", Json{{"type", "base64"}, {"media_type", "application/pdf"}, {"data", "BBBB"}}}};

// Messages of the most recent recorded request, that is, what the model actually received; at
// least one request must have been made, since back() is called unchecked.
Json LastRequestMessages(const TClientRig& rig) { return rig.Endpoint.Requests().back().BodyJson()["messages"]; }

}  // namespace

// Null or empty extra blocks keep the content a plain string; given blocks come first and the text
// is appended as a text block only when it is not blank.
TEST(ClaudeTurn, UserMessageShapes) {
    struct Case { const char* name; std::string text; Json extra; Json content; };
    const std::vector<Case> cases = {
        {"no blocks", "Hallo", Json(), Json("Hallo")},
        {"empty block array is plain text", "Hallo", Json::array(), Json("Hallo")},
        {"blocks then text", "Was steht drin?", Json::array({kImage, kPdf}),
         Json::array({kImage, kPdf, Json{{"type", "text"}, {"text", "Was steht drin?"}}})},
        {"blank text leaves the blocks alone", "  \n", Json::array({kImage, kPdf}), Json::array({kImage, kPdf})},
        {"empty text stays a string", "", Json(), Json("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TClientRig rig;
        // Each rig needs a queued answer so the turn can end; only the first stored message, the
        // user one, is compared.
        rig.Endpoint.QueueJson(TextAnswer("ok"));
        rig.Client.SendUserMessage(c.text, c.extra);
        EXPECT_EQ(rig.Client.Messages()[0], (Json{{"role", "user"}, {"content", c.content}}));
    }
}

// The returned text joins every text of the turn with CRLF, FinalText holds only the last answer's
// text, and Texts records each text as it was delivered.
TEST(ClaudeTurn, TextsResultAndFinalText) {
    TClientRig rig;
    rig.Endpoint.QueueJson(Answer(Json::array({Json{{"type", "text"}, {"text", "Eins"}}, Json{{"type", "text"}, {"text", "Zwei"}}}), "end_turn"));
    EXPECT_EQ(rig.Client.SendUserMessage("a"), "Eins\r\nZwei");
    EXPECT_EQ(rig.Client.FinalText(), "Eins\r\nZwei");
    EXPECT_EQ(rig.Texts, (std::vector<std::string>{"Eins", "Zwei"}));

    // The second turn takes two requests because of the tool step: the result spans both answers,
    // while FinalText keeps only the last one.
    rig.Client.OnToolCall = [](TClaudeClient*, const std::string&, const Json*, bool&) { return std::string("42"); };
    rig.Endpoint.QueueJson(Answer(Json::array({Json{{"type", "text"}, {"text", "Ich suche."}}, ToolUse("t1", "search")}), "tool_use"));
    rig.Endpoint.QueueJson(TextAnswer("Gefunden."));
    EXPECT_EQ(rig.Client.SendUserMessage("b"), "Ich suche.\r\nGefunden.");
    EXPECT_EQ(rig.Client.FinalText(), "Gefunden.");
}

// A whitespace-only text block is dropped, and the answer, now empty, is not stored: the history
// keeps only the user message, and one log line counts the dropped block.
TEST(ClaudeTurn, BlankTextAnswerIsNotStored) {
    TClientRig rig;
    rig.Endpoint.QueueJson(TextAnswer("  \n "));
    rig.Client.SendUserMessage("a");
    EXPECT_EQ(rig.Client.MessageCount(), 1);
    EXPECT_EQ(rig.LogLinesStartingWith("1 leere Textblöcke aus der Antwort nicht in den Verlauf übernommen").size(), 1u);
    EXPECT_EQ(rig.LogLinesStartingWith("Antwort erhalten, stop_reason = end_turn (Eingabe 0, Ausgabe 0").size(), 1u);
}

// During each call the handler sees ResponseToolCalls() at 3, the number of tool calls in the
// current answer.
TEST(ClaudeTurn, ThreeToolCallsInOrder) {
    TClientRig rig;
    std::vector<std::string> calls;
    rig.Client.OnToolCall = [&](TClaudeClient* sender, const std::string& name, const Json* input, bool& isError) {
        EXPECT_EQ(sender->ResponseToolCalls(), 3);
        calls.push_back(name + ":" + (input ? input->dump() : "nil"));
        // Only the result of "b" gets is_error true; the others omit the field.
        isError = name == "b";
        return "r-" + name;
    };
    // A tool_use block with no input member at all, so the handler receives a null pointer, while
    // ToolUse without input yields an empty object, as the expected "b:{}" shows.
    Json noInput = Json{{"type", "tool_use"}, {"id", "i3"}, {"name", "c"}};
    rig.Endpoint.QueueJson(Answer(Json::array({ToolUse("i1", "a", Json{{"x", 1}}), ToolUse("i2", "b"), noInput}), "tool_use"));
    rig.Endpoint.QueueJson(TextAnswer("fertig"));
    rig.Client.SendUserMessage("los");
    EXPECT_EQ(calls, (std::vector<std::string>{"a:{\"x\":1}", "b:{}", "c:nil"}));
    // The history is user, assistant with tool calls, user with results, and final answer; index 2
    // holds the results in block order.
    const Json results = rig.Client.Messages()[2];
    EXPECT_EQ(results, (Json{{"role", "user"},
                             {"content", Json::array({Json{{"type", "tool_result"}, {"tool_use_id", "i1"}, {"content", "r-a"}},
                                                      Json{{"type", "tool_result"}, {"tool_use_id", "i2"}, {"content", "r-b"}, {"is_error", true}},
                                                      Json{{"type", "tool_result"}, {"tool_use_id", "i3"}, {"content", "r-c"}}})}}));
    // The second request carries the user message, the tool-call answer and the results.
    EXPECT_EQ(LastRequestMessages(rig).size(), 3u);  // the results went to the model
    ExpectAcceptableHistory(rig.Client.Messages());
}

// The tool calls are answered from the answer as the history keeps it (blank
// texts left out): each handler sees the input the model sent, the results keep
// the blocks' order, also when a handler raises after a blank text, and the
// next request carries exactly these messages.
TEST(ClaudeTurn, ToolCallsAreAnsweredFromTheStoredAnswer) {
    // input1 nests an array and a null, so the dumped handler input shows that the value reaches
    // the handler unchanged.
    const Json input1 = Json{{"pfad", "/a"}, {"tiefe", Json::array({1, Json{{"x", nullptr}}})}};
    const Json input3 = Json{{"n", 3}};
    // The blank text between two tool calls is dropped from storedAnswer, while the thinking block
    // keeps its place and its signature.
    const Json answer = Answer(Json::array({Json{{"type", "text"}, {"text", "Ich lese."}}, ToolUse("t1", "lies", input1),
                                            Json{{"type", "text"}, {"text", " \n"}}, ToolUse("t2", "zaehle"),
                                            Json{{"type", "thinking"}, {"thinking", "hm"}, {"signature", "s"}},
                                            ToolUse("t3", "lies", input3)}),
                               "tool_use");
    const Json storedAnswer = Json{{"role", "assistant"},
                                   {"content", Json::array({Json{{"type", "text"}, {"text", "Ich lese."}}, ToolUse("t1", "lies", input1),
                                                            ToolUse("t2", "zaehle"),
                                                            Json{{"type", "thinking"}, {"thinking", "hm"}, {"signature", "s"}},
                                                            ToolUse("t3", "lies", input3)})}};
    // Builds an expected tool_result block, adding is_error only when it is true.
    auto result = [](const char* id, const char* text, bool isError) {
        Json block = {{"type", "tool_result"}, {"tool_use_id", id}, {"content", text}};
        if (isError) block["is_error"] = true;
        return block;
    };
    // raisesAt counts handler calls from 1, and 0 never raises; when the second call raises, t3
    // also gets the error result instead of the handler's output.
    struct Case { const char* name; int raisesAt; Json results; };
    const std::vector<Case> cases = {
        {"all tools run", 0,
         Json::array({result("t1", "lies:{\"pfad\":\"/a\",\"tiefe\":[1,{\"x\":null}]}", false), result("t2", "zaehle:{}", false),
                      result("t3", "lies:{\"n\":3}", false)})},
        {"the second handler raises", 2,
         Json::array({result("t1", "lies:{\"pfad\":\"/a\",\"tiefe\":[1,{\"x\":null}]}", false),
                      result("t2", "Fehler: kaputt", true), result("t3", "Fehler: kaputt", true)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TClientRig rig;
        int calls = 0;
        rig.Client.OnToolCall = [&](TClaudeClient*, const std::string& name, const Json* input, bool&) -> std::string {
            if (++calls == c.raisesAt) throw EQuarvel("kaputt");
            return name + ":" + (input ? input->dump() : "nil");
        };
        rig.Endpoint.QueueJson(answer);
        rig.Endpoint.QueueJson(TextAnswer("Fertig."));
        // The returned text and Texts still contain the blank " \n" that the history leaves out.
        EXPECT_EQ(rig.Client.SendUserMessage("los"), "Ich lese.\r\n \n\r\nFertig.");
        EXPECT_EQ(rig.Client.FinalText(), "Fertig.");
        EXPECT_EQ(rig.Texts, (std::vector<std::string>{"Ich lese.", " \n", "Fertig."}));
        ASSERT_EQ(rig.Endpoint.RequestCount(), 2u);
        const Json expected = Json::array({Json{{"role", "user"}, {"content", "los"}}, storedAnswer,
                                           Json{{"role", "user"}, {"content", c.results}}});
        EXPECT_EQ(LastRequestMessages(rig), expected);
        // The serialized text must match as well, not only the parsed values.
        EXPECT_EQ(rig.Endpoint.Requests().back().BodyJson()["messages"].dump(), expected.dump());
        ASSERT_EQ(rig.Client.Messages().size(), 4u);
        EXPECT_EQ(rig.Client.Messages()[1], storedAnswer);
    }
}

// Without an OnToolCall handler, each tool call gets an error result that names the tool, and the
// turn still goes on to a second request.
TEST(ClaudeTurn, NoHandlerAnswersNotImplemented) {
    TClientRig rig;
    rig.Endpoint.QueueJson(Answer(Json::array({ToolUse("i1", "export_xlsx")}), "tool_use"));
    rig.Endpoint.QueueJson(TextAnswer("schade"));
    rig.Client.SendUserMessage("los");
    EXPECT_EQ(rig.Client.Messages()[2]["content"][0],
              (Json{{"type", "tool_result"}, {"tool_use_id", "i1"}, {"content", "Werkzeug \"export_xlsx\" ist nicht implementiert."}, {"is_error", true}}));
}

// Cancel from inside the second handler: that handler still returns, the third tool is not run and
// gets a not-executed error result, no second request is sent, and an assistant note closes the
// history.
TEST(ClaudeTurn, CancelDuringSecondOfThreeToolCalls) {
    TClientRig rig;
    int calls = 0;
    rig.Client.OnToolCall = [&](TClaudeClient* sender, const std::string&, const Json*, bool&) {
        if (++calls == 2) sender->Cancel();
        return std::string("ok");
    };
    rig.Endpoint.QueueJson(Answer(Json::array({Json{{"type", "text"}, {"text", "Ich ändere drei Kurse."}}, ToolUse("i1", "u"),
                                               ToolUse("i2", "u"), ToolUse("i3", "u")}), "tool_use"));
    const std::string result = rig.Client.SendUserMessage("los");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(rig.Endpoint.RequestCount(), 1u);
    // The texts delivered so far, followed by the cancel marker.
    EXPECT_EQ(result, "Ich ändere drei Kurse.\r\n[Abgebrochen]");
    EXPECT_TRUE(rig.Client.Aborted());
    const Json& history = rig.Client.Messages();
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[2]["content"][2],
              (Json{{"type", "tool_result"}, {"tool_use_id", "i3"}, {"content", "Nicht ausgeführt: Der Anwender hat den Vorgang abgebrochen."}, {"is_error", true}}));
    EXPECT_EQ(history[3], (Json{{"role", "assistant"},
                                {"content", Json::array({Json{{"type", "text"}, {"text", "[Der Anwender hat den Vorgang abgebrochen. Die restlichen Schritte wurden nicht ausgeführt.]"}}})}}));
    EXPECT_EQ(rig.LogLinesStartingWith("Vorgang abgebrochen, Verlauf mit Abbruchvermerk abgeschlossen").size(), 1u);
    ExpectAcceptableHistory(history);
}

// Cancel is called from OnAssistantText after the only answer has arrived.
TEST(ClaudeTurn, CancelWhileTheLastAnswerIsDelivered) {
    // The answer has arrived in full: its texts stay, and no note is needed.
    TClientRig rig;
    rig.Client.OnAssistantText = [&](TClaudeClient* sender, const std::string&) { sender->Cancel(); };
    rig.Endpoint.QueueJson(TextAnswer("Schon fertig."));
    EXPECT_EQ(rig.Client.SendUserMessage("los"), "Schon fertig.\r\n[Abgebrochen]");
    // Aborted stays false, and the history holds just the user message and the answer.
    EXPECT_FALSE(rig.Client.Aborted());
    EXPECT_EQ(rig.Client.MessageCount(), 2);
}

// A provider that never answers: Cancel aborts the exchange in flight, the turn
// ends as cancelled, and the next turn's request is one the interface accepts.
TEST(ClaudeTurn, CancelAbortsTheExchangeInFlight) {
    // before lists the answers served ahead of the stalled one. historyBeforeNote is 3 (earlier
    // user and answer, then "jetzt") or 5, which adds the tool-call answer and its results.
    struct Case { const char* name; std::vector<Json> before; std::size_t historyBeforeNote; std::string result; };
    const std::vector<Case> cases = {
        {"first request of the turn", {}, 3, "[Abgebrochen]"},
        {"request after a tool step",
         {Answer(Json::array({Json{{"type", "text"}, {"text", "Ich lese."}}, ToolUse("t1", "lies")}), "tool_use")},
         5, "Ich lese.\r\n[Abgebrochen]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TClientRig rig;
        rig.Client.OnToolCall = [](TClaudeClient*, const std::string&, const Json*, bool&) { return std::string("ok"); };
        rig.Endpoint.QueueJson(TextAnswer("Vorige Antwort."));
        rig.Client.SendUserMessage("vorher");
        for (const auto& a : c.before) rig.Endpoint.QueueJson(a);
        // This reply is held back until ReleaseStalled, so the request stays in flight.
        rig.Endpoint.Queue(fakes::TScriptedReply{200, TextAnswer("zu spät").dump(), "application/json", 0, true});
        // One request for the earlier turn, one per answer in before, then the stalled one: 1, or
        // 1+1+1 = 3 in the second case.
        const std::size_t stalledRequest = 1 + c.before.size() + 1;

        // The turn runs on another thread so this thread can cancel; polling every 2 ms waits
        // until the stalled request has been recorded.
        auto turn = std::async(std::launch::async, [&] { return rig.Client.SendUserMessage("jetzt"); });
        while (rig.Endpoint.RequestCount() < stalledRequest) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        rig.Client.Cancel();
        // The 20 s bound turns a turn that is still waiting into a failure instead of a hang.
        if (turn.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            rig.Endpoint.ReleaseStalled();  // lets the thread end, so the failure is reported, not hung
            FAIL() << "the cancelled turn still waits for the provider";
        }
        EXPECT_EQ(turn.get(), c.result);
        EXPECT_TRUE(rig.Client.Aborted());
        const Json& history = rig.Client.Messages();
        ASSERT_EQ(history.size(), c.historyBeforeNote + 1);
        EXPECT_EQ(history.back()["content"][0]["text"],
                  "[Der Anwender hat den Vorgang abgebrochen. Die restlichen Schritte wurden nicht ausgeführt.]");
        EXPECT_EQ(rig.LogLinesStartingWith("Vorgang abgebrochen, Verlauf mit Abbruchvermerk").size(), 1u);

        // The next turn sends exactly one more request, and the history it sends passes the check.
        rig.Endpoint.QueueJson(TextAnswer("Weiter geht's."));
        EXPECT_EQ(rig.Client.SendUserMessage("nächste Frage"), "Weiter geht's.");
        ExpectAcceptableHistory(LastRequestMessages(rig));
        EXPECT_EQ(rig.Endpoint.RequestCount(), stalledRequest + 1);
    }
}

// Cancel while an answer of 400000 members arrives and is parsed: the turn ends
// as one cancelled in flight, whichever of reading and parsing sees the cancel,
// and no tool of that answer runs.
TEST(ClaudeTurn, CancelWhileAGreatAnswerIsReadEndsTheTurnInFlight) {
    // Building and parsing an input of 400000 members takes long enough for the Cancel, issued as
    // the request is recorded, to reach reading or parsing.
    TClientRig rig;
    bool toolRan = false;
    rig.Client.OnToolCall = [&](TClaudeClient*, const std::string&, const Json*, bool&) {
        toolRan = true;
        return std::string("ok");
    };
    Json input = Json::object();
    // Keys k0 to k399999, each holding its own index.
    for (int i = 0; i < 400000; ++i) input["k" + std::to_string(i)] = i;
    rig.Endpoint.QueueJson(Answer(Json::array({ToolUse("t1", "lies", std::move(input))}), "tool_use"));
    rig.Endpoint.SetOnRequest([&](const fakes::TRecordedRequest&) { rig.Client.Cancel(); });
    EXPECT_EQ(rig.Client.SendUserMessage("los"), "[Abgebrochen]");
    EXPECT_TRUE(rig.Client.Aborted());
    EXPECT_FALSE(toolRan);
    ExpectAcceptableHistory(rig.Client.Messages());
}

// Cancel during the wait before a retry: the wait ends and nothing more is sent.
TEST(ClaudeTurn, CancelStopsTheRetryWait) {
    TClientRig rig;
    rig.Client.SetSleeper(nullptr);  // the real wait of 3 s
    std::thread canceller;
    // When the retry log line appears (rfind at 0 is a prefix test), a thread cancels 50 ms later,
    // inside the 3 s wait.
    rig.Client.OnLog = [&](TClaudeClient* sender, const std::string& line) {
        if (line.rfind("HTTP 529 - neuer Versuch", 0) != 0) return;
        canceller = std::thread([sender] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sender->Cancel();
        });
    };
    rig.Endpoint.Queue(fakes::TScriptedReply{529, ErrorBody("overloaded_error", "Überlastet")});
    rig.Endpoint.QueueJson(TextAnswer("nie gesendet"));
    const std::string result = rig.Client.SendUserMessage("los");
    // The thread must be joined before it is destroyed; destroying a joinable std::thread calls
    // std::terminate.
    if (canceller.joinable()) canceller.join();
    EXPECT_EQ(result, "[Abgebrochen]");
    // Only the 529 request was sent; the queued answer is never fetched.
    EXPECT_EQ(rig.Endpoint.RequestCount(), 1u);
    EXPECT_TRUE(rig.Client.Aborted());
    ExpectAcceptableHistory(rig.Client.Messages());
}

// An answer nested 40,000 levels deep (a tool input here) is no answer: the turn
// ends with the usual message, and the conversation goes on.
TEST(ClaudeTurn, AnAnswerNestedTooDeeplyIsRefusedAndTheConversationGoesOn) {
    TClientRig rig;
    rig.Client.OnToolCall = [](TClaudeClient*, const std::string&, const Json*, bool&) { return std::string("ok"); };
    // The value of "a" is 40000 opening brackets followed by 40000 closing ones.
    const std::string deep = R"({"content":[{"type":"tool_use","id":"t1","name":"lies","input":{"a":)" +
                             std::string(40000, '[') + std::string(40000, ']') + R"(}}],"stop_reason":"tool_use"})";
    rig.Endpoint.Queue(fakes::TScriptedReply{200, deep});
    try {
        rig.Client.SendUserMessage("los");
        ADD_FAILURE() << "the deep answer was taken";
    } catch (const EClaudeAPI& e) {
        // The deep answer is refused with the message for a reply that is not a JSON object.
        EXPECT_STREQ(e.what(), "Unerwartete Antwort der Anthropic API (kein JSON-Objekt).");
    }
    // An error answer that deep keeps its text as the detail.
    rig.Endpoint.Queue(fakes::TScriptedReply{401, deep});
    EXPECT_THROW(rig.Client.SendUserMessage("nochmal"), EClaudeAPI);

    // The client is still usable after both refused answers.
    rig.Endpoint.QueueJson(TextAnswer("Wieder da."));
    EXPECT_EQ(rig.Client.SendUserMessage("weiter"), "Wieder da.");
}

// A refusal without stop_details gets the plain note, empty stop_details gives the category
// "unbekannt", and a given category is named; max_tokens gets its own note.
TEST(ClaudeTurn, StopNotes) {
    struct Case { Json answer; std::string note; };
    const std::vector<Case> cases = {
        {Answer(Json::array({Json{{"type", "text"}, {"text", "Nein."}}}), "refusal"),
         "[Die Anfrage wurde von den Sicherheitsfiltern der API abgelehnt]"},
        {[] { Json a = Answer(Json::array(), "refusal"); a["stop_details"] = Json::object(); return a; }(),
         "[Die Anfrage wurde von den Sicherheitsfiltern der API abgelehnt - Kategorie: unbekannt]"},
        {[] { Json a = Answer(Json::array(), "refusal"); a["stop_details"] = Json{{"category", "cyber"}}; return a; }(),
         "[Die Anfrage wurde von den Sicherheitsfiltern der API abgelehnt - Kategorie: cyber]"},
        {Answer(Json::array({Json{{"type", "text"}, {"text", "Lang"}}}), "max_tokens"), "[Antwort wurde wegen max_tokens abgeschnitten]"},
    };
    for (const auto& c : cases) {
        TClientRig rig;
        rig.Endpoint.QueueJson(c.answer);
        const std::string result = rig.Client.SendUserMessage("x");
        const bool hasText = !c.answer["content"].empty();
        // The note is appended after the first text with CRLF, or stands alone when the content is
        // empty; it is also the last delivered text, and FinalText equals the whole result.
        EXPECT_EQ(result, hasText ? c.answer["content"][0]["text"].get<std::string>() + "\r\n" + c.note : c.note);
        EXPECT_EQ(rig.Client.FinalText(), result);
        EXPECT_EQ(rig.Texts.back(), c.note);
    }
}

// A pause_turn answer is stored as the assistant message and sent again at once, without a new
// user message, so the second request has two messages.
TEST(ClaudeTurn, PauseTurnSendsTheHistoryAgainAtOnce) {
    TClientRig rig;
    rig.Endpoint.QueueJson(Answer(Json::array({Json{{"type", "server_tool_use"}, {"id", "s1"}, {"name", "web_search"}, {"input", Json::object()}}}), "pause_turn"));
    rig.Endpoint.QueueJson(TextAnswer("Weiter."));
    EXPECT_EQ(rig.Client.SendUserMessage("x"), "Weiter.");
    const auto requests = rig.Endpoint.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const Json second = requests[1].BodyJson()["messages"];
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1]["role"], "assistant");
    EXPECT_EQ(second[1]["content"][0]["type"], "server_tool_use");
}

// An answer without content raises EClaudeAPI with this exact message.
TEST(ClaudeTurn, AnswerWithoutContent) {
    TClientRig rig;
    rig.Endpoint.QueueJson(Json{{"stop_reason", "end_turn"}});
    try {
        rig.Client.SendUserMessage("x");
        FAIL();
    } catch (const EClaudeAPI& e) {
        EXPECT_STREQ(e.what(), "Antwort ohne \"content\".");
    }
}

// Each case once left a history that the Messages interface rejects on every
// later request; the follow-up turn's request must be acceptable.
TEST(ClaudeTurn, HistoryStaysAcceptableAfterFaultyTurns) {
    struct Case {
        const char* name;
        std::vector<Json> answers;
        bool handlerThrows;
        std::string expectedResult;
        // Each result must also carry is_error true.
        std::vector<std::string> toolResults;  // contents of the results that were sent, if any
    };
    // A raising handler runs once, and the second tool gets the same error. A tool_use stop
    // without a tool_use block ends the turn with its text. With max_tokens or refusal, the tool
    // call is not run and gets a not-executed result naming the stop reason.
    const std::vector<Case> cases = {
        {"handler raises", {Answer(Json::array({ToolUse("i1", "a"), ToolUse("i2", "b")}), "tool_use"), TextAnswer("Trotzdem.")},
         true, "Trotzdem.", {"Fehler: Verbindung verloren", "Fehler: Verbindung verloren"}},
        {"tool_use without tool_use block", {Answer(Json::array({Json{{"type", "text"}, {"text", "Hm."}}}), "tool_use")},
         false, "Hm.", {}},
        {"max_tokens with a tool call", {Answer(Json::array({Json{{"type", "text"}, {"text", "Ich"}}, ToolUse("i1", "a")}), "max_tokens")},
         false, "Ich\r\n[Antwort wurde wegen max_tokens abgeschnitten]",
         {"Nicht ausgeführt: Die Antwort des Modells wurde vorzeitig beendet (stop_reason = max_tokens)."}},
        {"refusal with a tool call", {Answer(Json::array({ToolUse("i1", "a")}), "refusal")},
         false, "[Die Anfrage wurde von den Sicherheitsfiltern der API abgelehnt]",
         {"Nicht ausgeführt: Die Antwort des Modells wurde vorzeitig beendet (stop_reason = refusal)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TClientRig rig;
        int calls = 0;
        rig.Client.OnToolCall = [&](TClaudeClient*, const std::string&, const Json*, bool&) -> std::string {
            ++calls;
            if (c.handlerThrows) throw EQuarvel("Verbindung verloren");
            return "ok";
        };
        for (const auto& a : c.answers) rig.Endpoint.QueueJson(a);
        EXPECT_EQ(rig.Client.SendUserMessage("erste"), c.expectedResult);
        EXPECT_EQ(calls, c.handlerThrows ? 1 : 0);
        std::vector<std::string> sent;
        // Collects every tool_result in the stored history, wherever it occurs.
        for (const auto& m : rig.Client.Messages())
            if (m["content"].is_array())
                for (const auto& b : m["content"])
                    if (b.value("type", "") == "tool_result") {
                        sent.push_back(b["content"].get<std::string>());
                        EXPECT_TRUE(b.value("is_error", false));
                    }
        EXPECT_EQ(sent, c.toolResults);
        // A follow-up turn whose request must pass the acceptability check.
        rig.Endpoint.QueueJson(TextAnswer("zweite Antwort"));
        rig.Client.SendUserMessage("zweite");
        ExpectAcceptableHistory(LastRequestMessages(rig));
    }
}

TEST(ClaudeClass, ProviderTablesAndModelLock) {
    // ProviderFromName trims, ignores case and returns the given default for an unknown name.
    EXPECT_EQ(TClaudeClient::ProviderFromName("  deutschlandgpt ", TClaudeProvider::cpAnthropic), TClaudeProvider::cpDeutschlandGPT);
    EXPECT_EQ(TClaudeClient::ProviderFromName("ANTHROPIC", TClaudeProvider::cpDeutschlandGPT), TClaudeProvider::cpAnthropic);
    EXPECT_EQ(TClaudeClient::ProviderFromName("OpenAI", TClaudeProvider::cpDeutschlandGPT), TClaudeProvider::cpDeutschlandGPT);
    EXPECT_EQ(TClaudeClient::ProviderFixedModel(TClaudeProvider::cpAnthropic), "claude-sonnet-5-5");
    EXPECT_EQ(TClaudeClient::ProviderFixedModel(TClaudeProvider::cpDeutschlandGPT), "claude-sonnet-5.5");
    EXPECT_EQ(TClaudeClient::ProviderModels(TClaudeProvider::cpDeutschlandGPT).size(), 13u);
    // Every model listed for cpAnthropic uses thinking.
    for (const auto& id : TClaudeClient::ProviderModels(TClaudeProvider::cpAnthropic)) EXPECT_TRUE(TClaudeClient::ModelUsesThinking(id)) << id;
    EXPECT_FALSE(TClaudeClient::ModelUsesThinking("gpt-4.1"));
    EXPECT_FALSE(TClaudeClient::ModelUsesThinking("claude-haiku-4-5"));

    // A default client's label is the bare model; after switching to cpDeutschlandGPT the label is
    // prefixed with the provider name.
    TClaudeClient client;
    EXPECT_EQ(client.ModelLabel(), "claude-sonnet-5-5");
    client.SetProvider(TClaudeProvider::cpDeutschlandGPT);
    client.SetModel(TClaudeClient::ProviderFixedModel(TClaudeProvider::cpDeutschlandGPT));
    EXPECT_EQ(client.ModelLabel(), "DeutschlandGPT/claude-sonnet-5.5");

    // Registers the SHA-256 digest of one key; a key with surrounding whitespace still matches, so
    // SetApiKey trims before comparing.
    TClaudeClient::SetModelLockDigests({Sha256Hex("geheimer-schluessel")});
    client.SetModel("gpt-4.1");
    client.SetApiKey("  geheimer-schluessel\n");
    EXPECT_TRUE(client.ModelLocked());
    // While locked, the provider's fixed model replaces the earlier SetModel choice and ignores
    // later ones.
    EXPECT_EQ(client.Model(), "claude-sonnet-5.5");
    client.SetModel("gpt-4.1");
    EXPECT_EQ(client.Model(), "claude-sonnet-5.5");
    client.SetProvider(TClaudeProvider::cpAnthropic);
    // Switching the provider moves a locked client to that provider's fixed model.
    EXPECT_EQ(client.Model(), "claude-sonnet-5-5");
    client.SetApiKey("   ");
    EXPECT_FALSE(client.ModelLocked());
    // The digest list is static, so it is cleared to keep later tests unlocked.
    TClaudeClient::SetModelLockDigests({});
}
