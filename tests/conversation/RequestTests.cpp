/*
 * Checks how TClaudeClient builds, sends and retries a model request against fake endpoints. The
 * tests cover the exact body and headers per provider, the retries and degradations for each HTTP
 * status, what later requests lose after a degradation, the error dump file, the cutting of long
 * provider texts, the replacement of invalid UTF-8, token usage sums and the bound on an answer's
 * size. Most tests use TClientRig, whose recording sleeper makes back-off waits visible without
 * waiting. The header test uses a raw recorder to see the lines exactly as sent.
 */
#include <sys/stat.h>

#include "common/HttpClient.h"
#include "common/TextFile.h"
#include "common/Utf8.h"
#include "tests/conversation/ClaudeTestSupport.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

// A minimal tool definition whose serialized form appears verbatim in the expected bodies.
const Json kTool = Json{{"name", "t"}, {"description", "d"}, {"input_schema", Json{{"type", "object"}}}};

}  // namespace

TEST(ClaudeRequest, BodyByteForByte) {
    struct Case {
        const char* name;
        TClaudeProvider provider;
        std::string model, system, effort;
        bool tools;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"all members", TClaudeProvider::cpAnthropic, "claude-sonnet-5-5", "Sei kurz.", "medium", true,
         R"({"model":"claude-sonnet-5-5","max_tokens":16000,"system":[{"type":"text","text":"Sei kurz.","cache_control":{"type":"ephemeral"}}],"thinking":{"type":"adaptive"},"output_config":{"effort":"medium"},"tools":[{"name":"t","description":"d","input_schema":{"type":"object"}}],"messages":[{"role":"user","content":"Gr\u00FC\u00DF Gott"}],"fallbacks":"default"})"},
        {"empty system prompt and tools", TClaudeProvider::cpAnthropic, "claude-opus-5", "", "high", false,
         R"({"model":"claude-opus-5","max_tokens":16000,"thinking":{"type":"adaptive"},"output_config":{"effort":"high"},"messages":[{"role":"user","content":"Gr\u00FC\u00DF Gott"}],"fallbacks":"default"})"},
        {"empty effort keeps thinking", TClaudeProvider::cpAnthropic, "claude-sonnet-5-5", "", "", false,
         R"({"model":"claude-sonnet-5-5","max_tokens":16000,"thinking":{"type":"adaptive"},"messages":[{"role":"user","content":"Gr\u00FC\u00DF Gott"}],"fallbacks":"default"})"},
        {"gpt-4.1 has no thinking", TClaudeProvider::cpDeutschlandGPT, "gpt-4.1", "", "medium", false,
         R"({"model":"gpt-4.1","max_tokens":16000,"messages":[{"role":"user","content":"Gr\u00FC\u00DF Gott"}]})"},
        {"second provider has no fallbacks", TClaudeProvider::cpDeutschlandGPT, "claude-sonnet-5.5", "", "low", true,
         R"({"model":"claude-sonnet-5.5","max_tokens":16000,"thinking":{"type":"adaptive"},"output_config":{"effort":"low"},"tools":[{"name":"t","description":"d","input_schema":{"type":"object"}}],"messages":[{"role":"user","content":"Gr\u00FC\u00DF Gott"}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TClientRig rig;
        rig.Client.SetProvider(c.provider);
        rig.Client.SetBaseURL(rig.Endpoint.BaseUrl());
        rig.Client.SetModel(c.model);
        rig.Client.SetSystemPrompt(c.system);
        rig.Client.SetEffort(c.effort);
        if (c.tools) rig.Client.SetTools(Json::array({kTool}));
        rig.Endpoint.QueueJson(TextAnswer("ok"));
        rig.Client.SendUserMessage("Grüß Gott");
        ASSERT_EQ(rig.Endpoint.RequestCount(), 1u);
        const auto request = rig.Endpoint.Requests()[0];
        EXPECT_EQ(request.Body, c.expected);
        EXPECT_EQ(request.Target, "/v1/messages");
        // The beta header is sent exactly when the provider is cpAnthropic, as the fallbacks
        // member is.
        EXPECT_EQ(request.Header("anthropic-beta").empty(), c.provider != TClaudeProvider::cpAnthropic);
    }
}

// Only the client's own headers are compared, in the order they were sent; other lines are
// filtered out, and the User-Agent is checked by its prefix alone.
TEST(ClaudeRequest, HeadersInOrder) {
    struct Case { TClaudeProvider provider; std::vector<std::string> headers; };
    const std::vector<Case> cases = {
        {TClaudeProvider::cpAnthropic,
         {"Content-Type: application/json", "x-api-key: test-key", "anthropic-version: 2023-06-01",
          "anthropic-beta: server-side-fallback-2026-07-01"}},
        {TClaudeProvider::cpDeutschlandGPT,
         {"Content-Type: application/json", "x-api-key: test-key", "anthropic-version: 2023-06-01"}},
    };
    for (const auto& c : cases) {
        // The raw recorder answers with the given body and keeps the header lines as they arrived.
        fakes::TRawRequestRecorder recorder(TextAnswer("ok").dump());
        TClaudeClient client;
        client.SetProvider(c.provider);
        client.SetBaseURL(recorder.BaseUrl());
        client.SetApiKey("test-key");
        client.SendUserMessage("x");
        std::vector<std::string> ours;
        std::string agent;
        for (const auto& line : recorder.HeaderLines()) {
            if (line.starts_with("Content-Type") || line.starts_with("x-api-key") || line.starts_with("anthropic-"))
                ours.push_back(line);
            if (line.starts_with("User-Agent: ")) agent = line;
        }
        EXPECT_EQ(ours, c.headers);
        EXPECT_TRUE(agent.starts_with("User-Agent: Quarvel3/1.0 (")) << agent;
    }
}

// Each case sends one question through a fresh rig. It then compares the error text, the number of
// requests, the logged attempt numbers, the waits asked of the sleeper and whether the dump file
// exists.
TEST(ClaudeRequest, StatusSequences) {
    struct Case {
        const char* name;
        std::vector<fakes::TScriptedReply> replies;
        bool thinkingInHistory;
        std::size_t requests;
        std::vector<int> attempts;  // the logged attempt numbers
        std::vector<int> waits;
        std::string error;          // empty: success
        bool dump;
    };
    const std::string overloaded = ErrorBody("overloaded_error", "Overloaded");
    const std::string ok = TextAnswer("fertig").dump();
    // From the table: 500, 502, 503 and 529 get three attempts with waits of 3000 ms and then 6000
    // ms. A 400 naming fallbacks or effort, or any 400 while the history holds thinking blocks, is
    // resent at once, and the log shows attempt 1 again. Each such degradation is used at most
    // once per question, and the count of 5xx attempts starts after them. A 401, a 404 and any
    // other 4xx fail at once.
    const std::vector<Case> cases = {
        {"529 three times", {{529, overloaded}, {529, overloaded}, {529, overloaded}}, false, 3, {1, 2, 3}, {3000, 6000},
         "Anthropic API HTTP 529: Der Anbieter ist im Moment überlastet. Bitte später erneut versuchen. "
         "(overloaded_error: Overloaded)", false},
        {"500 then success", {{500, "<html>kaputt</html>", "text/html"}, {200, ok}}, false, 2, {1, 2}, {3000}, "", false},
        {"html detail kept whole", {{503, "<html>x</html>", "text/html"}, {502, "Bad Gateway", "text/plain"},
          {503, "<html>x</html>", "text/html"}}, false, 3, {1, 2, 3}, {3000, 6000}, "Anthropic API HTTP 503: Beim Anbieter ist ein Fehler aufgetreten. Bitte später erneut versuchen. "
          "(<html>x</html>)", false},
        {"fallback rejected", {{400, ErrorBody("invalid_request_error", "fallbacks: unknown field")}, {200, ok}}, false, 2,
         {1, 1}, {}, "", true},
        {"effort rejected", {{400, ErrorBody("invalid_request_error", "effort is not supported")}, {200, ok}}, false, 2,
         {1, 1}, {}, "", true},
        {"history rejected, thinking stripped", {{400, ErrorBody("invalid_request_error", "bad signature")}, {200, ok}},
         true, 2, {1, 1}, {}, "", true},
        {"second plain 400 fails", {{400, ErrorBody("invalid_request_error", "bad")}, {400, ErrorBody("invalid_request_error", "bad")}},
         true, 2, {1, 1}, {}, "Anthropic API HTTP 400: Der Anbieter hat die Anfrage abgelehnt. (invalid_request_error: bad)", true},
        {"400 without thinking blocks fails at once", {{400, ErrorBody("invalid_request_error", "bad")}}, false, 1, {1}, {},
         "Anthropic API HTTP 400: Der Anbieter hat die Anfrage abgelehnt. (invalid_request_error: bad)", true},
        {"401 fails at once", {{401, ErrorBody("authentication_error", "invalid x-api-key")}}, false, 1, {1}, {},
         "Anthropic API HTTP 401: Der API-Key wurde abgelehnt. Bitte den Key in den Einstellungen prüfen. "
         "(authentication_error: invalid x-api-key)", true},
        {"418 keeps the provider's text alone", {{418, "teapot", "text/plain"}}, false, 1, {1}, {},
         "Anthropic API HTTP 418: teapot", true},
        {"404 fails at once", {{404, "not found", "text/plain"}}, false, 1, {1}, {}, "Anthropic API HTTP 404: Modell oder Adresse beim Anbieter nicht gefunden. (not found)", true},
        {"every degradation once, then three attempts",
         {{400, ErrorBody("e", "fallbacks")}, {400, ErrorBody("e", "thinking")}, {400, ErrorBody("e", "x")},
          {500, overloaded}, {500, overloaded}, {500, overloaded}},
         true, 6, {1, 1, 1, 1, 2, 3}, {3000, 6000}, "Anthropic API HTTP 500: Beim Anbieter ist ein Fehler aufgetreten. Bitte später erneut versuchen. "
         "(overloaded_error: Overloaded)", true},
        {"200 without JSON object", {{200, "[1,2]"}}, false, 1, {1}, {},
         "Unerwartete Antwort der Anthropic API (kein JSON-Objekt).", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::TTempFolder tmp;
        TClientRig rig;
        rig.Client.SetErrorDumpFile((tmp.Path() / "letzter-api-fehler.txt").string());
        // A first exchange whose answer holds a signed thinking block puts that block into the
        // history. With thinking blocks present, a plain 400 is retried once without them; without
        // them, the same 400 fails at once.
        if (c.thinkingInHistory) {
            rig.Endpoint.QueueJson(Answer(Json::array({Json{{"type", "thinking"}, {"thinking", "hm"}, {"signature", "s"}},
                                                        Json{{"type", "text"}, {"text", "eins"}}}),
                                          "end_turn"));
            rig.Client.SendUserMessage("erste Frage");
        }
        const std::size_t before = rig.Endpoint.RequestCount();
        // The request count and the log are taken after the first exchange, so only the second
        // question is measured.
        rig.Log.clear();
        for (const auto& r : c.replies) rig.Endpoint.Queue(r);
        std::string error;
        try {
            rig.Client.SendUserMessage("zweite Frage");
        } catch (const EClaudeAPI& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(rig.Endpoint.RequestCount() - before, c.requests);
        std::vector<int> attempts;
        for (const auto& line : rig.LogLinesStartingWith("Anfrage an ")) {
            // The number is read right after "Versuch ", which is 8 characters; std::stoi stops at
            // the first non-digit.
            const auto pos = line.find("Versuch ");
            attempts.push_back(std::stoi(line.substr(pos + 8)));
        }
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(rig.Sleeper.Waits, c.waits);
        // The dump exists once any 4xx answer came, even when a later retry succeeded. Answers
        // with 5xx only, and a 200 without a JSON object, leave none.
        EXPECT_EQ(std::filesystem::exists(tmp.Path() / "letzter-api-fehler.txt"), c.dump);
    }
}

// Degradations outlast the question that caused them. After fallbacks are refused, no later
// request carries fallbacks or the beta header. After effort is refused, later requests carry
// neither thinking nor output_config, and ThinkingMode reads tmOff. Each degradation is logged
// once, and switching the provider sets ThinkingMode back to tmAdaptive.
TEST(ClaudeRequest, DegradationsChangeTheNextRequests) {
    TClientRig rig;
    rig.Endpoint.Queue({400, ErrorBody("invalid_request_error", "server-side fallback not enabled")});
    rig.Endpoint.QueueJson(TextAnswer("a"));
    rig.Endpoint.Queue({400, ErrorBody("invalid_request_error", "output_config.effort: unsupported")});
    rig.Endpoint.QueueJson(TextAnswer("b"));
    rig.Endpoint.QueueJson(TextAnswer("c"));
    rig.Client.SendUserMessage("1");
    rig.Client.SendUserMessage("2");
    rig.Client.SendUserMessage("3");
    const auto requests = rig.Endpoint.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_TRUE(requests[0].BodyJson().contains("fallbacks"));
    EXPECT_FALSE(requests[0].Header("anthropic-beta").empty());
    EXPECT_FALSE(requests[1].BodyJson().contains("fallbacks"));
    EXPECT_TRUE(requests[1].Header("anthropic-beta").empty());
    EXPECT_TRUE(requests[2].BodyJson().contains("thinking"));
    for (std::size_t i : {3u, 4u}) {
        EXPECT_FALSE(requests[i].BodyJson().contains("thinking"));
        EXPECT_FALSE(requests[i].BodyJson().contains("output_config"));
    }
    EXPECT_EQ(rig.Client.ThinkingMode(), TClaudeThinkingMode::tmOff);
    EXPECT_EQ(rig.LogLinesStartingWith("Server-seitige Fallbacks werden von der API abgelehnt").size(), 1u);
    EXPECT_EQ(rig.LogLinesStartingWith("Anthropic lehnt adaptives Denken/effort ab (invalid_request_error: "
                                       "output_config.effort: unsupported) - Anfrage wird ohne thinking wiederholt.")
                  .size(),
              1u);
    rig.Client.SetProvider(TClaudeProvider::cpDeutschlandGPT);
    EXPECT_EQ(rig.Client.ThinkingMode(), TClaudeThinkingMode::tmAdaptive);
}

TEST(ClaudeRequest, DumpHoldsAnswerAndRequestButNoKey) {
    fakes::TTempFolder tmp;
    // With TZ set to UTC and tzset called, the fixed clock's instant prints as the same local time
    // on every machine.
    fakes::TScopedEnv tz("TZ", "UTC");
    tzset();
    TClientRig rig;
    const auto dump = tmp.Path() / "letzter-api-fehler.txt";
    rig.Client.SetErrorDumpFile(dump.string());
    rig.Endpoint.Queue({401, "nope", "text/plain"});
    EXPECT_THROW(rig.Client.SendUserMessage("Hallo"), EClaudeAPI);
    const std::string text = ReadFileBytes(dump);
    const std::string body = rig.Endpoint.Requests()[0].Body;
    // The dump holds one header line with the status and the model, then the answer and the exact
    // request body under marker lines, with CRLF line ends. The key, sent in the x-api-key header,
    // must appear nowhere in it.
    EXPECT_EQ(text, "\xEF\xBB\xBF" "2025-12-12 14:00:00  Anthropic HTTP 401 (Modell claude-sonnet-5-5)\r\n"
                    "--- Antwort ---\r\nnope\r\n--- Anfrage ---\r\n" + body);
    EXPECT_EQ(text.find("test-key"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(::stat(dump.c_str(), &st), 0);
    // The dump is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A provider text of about 300 KB is cut to at most 700 UTF-16 units in the error message and in
// every log line; the cut text ends with an ellipsis and is still valid UTF-8. The dump keeps the
// whole body. A 502 is retried and logs two retry lines, while 404 and 400 fail after one attempt
// and their dump is checked.
TEST(ClaudeRequest, AnErrorPageOfAnySizeIsCutInMessageAndLogButDumpedWhole) {
    // A proxy's HTML page of 300 KB, and a provider whose JSON message is as long.
    std::string page = "<!DOCTYPE html><html><body>";
    while (page.size() < 300000) page += "<p>Gateway ä 😀 Fehler</p>\n";
    page += "</body></html>";
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string prefix;  // what the message shows first of the provider's text
    };
    const std::vector<Case> cases = {
        {"html page, no retry", 404, page, "<!DOCTYPE html><html><body><p>Gateway ä 😀 Fehler</p>"},
        {"html page, retried", 502, page, "<!DOCTYPE html><html><body><p>Gateway ä 😀 Fehler</p>"},
        {"long json message", 400, ErrorBody("invalid_request_error", page), "invalid_request_error: <!DOCTYPE html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::TTempFolder tmp;
        TClientRig rig;
        rig.Client.SetErrorDumpFile((tmp.Path() / "letzter-api-fehler.txt").string());
        // Three replies are queued because a 502 is tried three times; the cases that are not
        // retried leave the rest unused.
        for (int i = 0; i < 3; ++i) rig.Endpoint.Queue({c.status, c.body, "text/html"});
        std::string error;
        try {
            rig.Client.SendUserMessage("Hallo");
        } catch (const EClaudeAPI& e) {
            error = e.what();
        }
        const std::size_t open = error.find(c.prefix);
        ASSERT_NE(open, std::string::npos) << error.substr(0, 300);
        EXPECT_LE(Utf16Length(error), 700u);
        // The ellipsis ends the message either directly or just before the closing parenthesis
        // around the provider's detail.
        EXPECT_TRUE(error.ends_with("…") || error.ends_with("…)")) << error.substr(error.size() - 40);
        EXPECT_TRUE(IsValidUtf8(error));
        for (const std::string& line : rig.Log) EXPECT_LE(Utf16Length(line), 700u) << line.substr(0, 80);
        if (c.status == 502) {
            EXPECT_EQ(rig.LogLinesStartingWith("HTTP 502 - neuer Versuch").size(), 2u);
        } else {
            const std::string dump = ReadFileBytes(tmp.Path() / "letzter-api-fehler.txt");
            EXPECT_NE(dump.find(c.body), std::string::npos) << "the dump keeps the whole answer";
        }
    }
}

// Bytes that are no UTF-8 (here Latin-1 "üß") become U+FFFD, as Python's
// decode(errors="replace") reads them, in an answer and in a refusal's text.
TEST(ClaudeRequest, BytesThatAreNoUtf8BecomeReplacementCharacters) {
    // Each byte that is not UTF-8 becomes its own U+FFFD, so the two bytes give two.
    const std::string replaced = "Gr\xEF\xBF\xBD\xEF\xBF\xBD Gott";
    {
        TClientRig rig;
        rig.Endpoint.Queue({200, "{\"content\":[{\"type\":\"text\",\"text\":\"Gr\xFC\xDF Gott\"}],\"stop_reason\":\"end_turn\"}"});
        EXPECT_EQ(rig.Client.SendUserMessage("Hallo"), replaced);
    }
    TClientRig rig;
    rig.Endpoint.Queue({400, "{\"type\":\"error\",\"error\":{\"type\":\"invalid_request_error\",\"message\":\"Gr\xFC\xDF Gott\"}}"});
    try {
        rig.Client.SendUserMessage("Hallo");
        FAIL();
    } catch (const EClaudeAPI& e) {
        EXPECT_NE(std::string(e.what()).find("(invalid_request_error: " + replaced + ")"), std::string::npos) << e.what();
    }
}

// A key of blanks counts as no key. The client throws before connecting, naming the provider, the
// settings field and the environment variable, and the endpoint sees no request.
TEST(ClaudeRequest, BlankKeySendsNothing) {
    TClientRig rig;
    rig.Client.SetApiKey("   ");
    rig.Client.SetProvider(TClaudeProvider::cpDeutschlandGPT);
    try {
        rig.Client.SendUserMessage("x");
        FAIL();
    } catch (const EClaudeAPI& e) {
        EXPECT_STREQ(e.what(), "Kein API-Key für DeutschlandGPT hinterlegt (Feld \"API-Key\" oder Umgebungsvariable "
                               "DEUTSCHLANDGPT_API_KEY).");
    }
    EXPECT_EQ(rig.Endpoint.RequestCount(), 0u);
}

// Usage adds up each member over all answers, and LastUsage holds the last answer's values. A
// member that is missing or not a number adds 0: "viele" leaves the input sum at 10 and b's input
// at 0. The output sum is 5+7 = 12, cache read 3, cache created 2. ResetConversation clears the
// sum and the history but keeps LastUsage.
TEST(ClaudeRequest, UsageSumsWithMissingMembers) {
    TClientRig rig;
    Json a = TextAnswer("a");
    a["usage"] = Json{{"input_tokens", 10}, {"output_tokens", 5}, {"cache_read_input_tokens", 3}};
    Json b = TextAnswer("b");
    b["usage"] = Json{{"input_tokens", "viele"}, {"output_tokens", 7}, {"cache_creation_input_tokens", 2}};
    Json c = TextAnswer("c");  // no usage: both counters stay
    rig.Endpoint.QueueJson(a);
    rig.Endpoint.QueueJson(b);
    rig.Endpoint.QueueJson(c);
    for (const char* q : {"1", "2", "3"}) rig.Client.SendUserMessage(q);
    EXPECT_EQ(rig.Client.Usage(), (TClaudeUsage{10, 12, 3, 2}));
    EXPECT_EQ(rig.Client.LastUsage(), (TClaudeUsage{0, 7, 0, 2}));
    EXPECT_EQ(rig.Client.LastUsage().AsText(), "Eingabe 0, Ausgabe 7, Cache gelesen 0, Cache angelegt 2 Token");
    rig.Client.ResetConversation();
    EXPECT_EQ(rig.Client.Usage(), TClaudeUsage{});
    EXPECT_EQ(rig.Client.LastUsage(), (TClaudeUsage{0, 7, 0, 2}));
    EXPECT_EQ(rig.Client.MessageCount(), 0);
}

// An answer whose unpacked size passes 32 MiB is refused with EHttpError rather than EClaudeAPI.
// The client stays usable afterwards, and the next question gets its answer.
TEST(ClaudeRequest, AnAnswerBeyondItsBoundIsRefused) {
    TClientRig rig;
    // Sent gzip-packed by the endpoint: small on the wire, over the bound unpacked.
    rig.Endpoint.Queue(fakes::TScriptedReply{200, TextAnswer("x").dump() + std::string(32u << 20, ' ')});
    try {
        rig.Client.SendUserMessage("los");
        ADD_FAILURE() << "an answer over the bound was taken";
    } catch (const EHttpError& e) {
        EXPECT_NE(std::string(e.what()).find("ist größer als 32 MiB und wurde verworfen."), std::string::npos)
            << e.what();
    }
    rig.Endpoint.QueueJson(TextAnswer("Wieder da."));
    EXPECT_EQ(rig.Client.SendUserMessage("weiter"), "Wieder da.");
}
