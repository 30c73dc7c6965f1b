// The fake model program's script, as the client sees its replies: whole
// answers with status 200, refusals with the status the script names.
#include "tests/conversation/ClaudeTestSupport.h"
#include "tests/fakes/FakeModelReplies.h"

using namespace quarvel;
using namespace quarvel::testing;

TEST(FakeModelScript, AnswersAndRefusalsInOrder) {
    TClientRig rig;
    const Json refusal = Json::parse(ErrorBody("invalid_request_error", "prompt is too long"));
    fakes::QueueScript(rig.Endpoint, Json::array({TextAnswer("erste Antwort"), Json{{"status", 400}, {"body", refusal}}}));

    EXPECT_EQ(rig.Client.SendUserMessage("eins"), "erste Antwort");
    try {
        rig.Client.SendUserMessage("zwei");
        FAIL() << "die Ablehnung kam als Antwort an";
    } catch (const EClaudeAPI& e) {
        EXPECT_STREQ(e.what(), "Anthropic API HTTP 400: Der Anbieter hat die Anfrage abgelehnt. "
                               "(invalid_request_error: prompt is too long)");
    }
    EXPECT_EQ(rig.Endpoint.RequestCount(), 2u);
}

TEST(FakeModelScript, MalformedScriptsNameTheEntry) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {R"({"content":[]})", "Das Skript ist keine JSON-Liste von Antworten."},
        {R"([{"content":[]}, 7])", "Antwort 2 ist kein JSON-Objekt."},
        {R"([{"status":"400","body":{}}])", "Antwort 1 braucht \"status\" (100 bis 599) und \"body\"."},
        {R"([{"status":99,"body":{}}])", "Antwort 1 braucht \"status\" (100 bis 599) und \"body\"."},
        {R"([{"status":500}])", "Antwort 1 braucht \"status\" (100 bis 599) und \"body\"."},
    };
    for (const Case& c : cases) {
        fakes::TFakeModelEndpoint model;
        try {
            fakes::QueueScript(model, Json::parse(c.script));
            ADD_FAILURE() << c.script << " wurde angenommen";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error) << c.script;
        }
    }
}
