// The fake model program's script, as the client sees its replies: whole
// answers with status 200, refusals with the status the script names.
#include "common/JsonWriter.h"
#include "common/TextFile.h"
#include "documents/reading/Attachment.h"
#include "tests/conversation/ClaudeTestSupport.h"
#include "tests/fakes/FakeModelReplies.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
using namespace quarvel::testing;

// QueueScript turns a JSON list into replies, one consumed per request. A plain object is sent as
// a 200 answer; an object with status and body is sent with that status. The 400 arrives as
// EClaudeAPI with the German refusal followed by the provider's type and message. Both requests
// reach the endpoint, and no third one is made, because a plain 400 without thinking blocks in the
// history is not retried.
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

// The whole script is checked when it is queued, and the error names the entry at fault, counted
// from 1. A status given as a string, a status below 100 and a missing body all get the same
// sentence.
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
        // A fresh endpoint per case keeps an entry accepted in one case out of the next.
        fakes::TFakeModelEndpoint model;
        try {
            fakes::QueueScript(model, Json::parse(c.script));
            ADD_FAILURE() << c.script << " wurde angenommen";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error) << c.script;
        }
    }
}

// AnswerLikeAModel answers a recorded request directly, without a connection, and its reply text
// lists how many PDF and text documents the content holds. A file attached twice counts twice, so
// the three blocks give 1 PDF and 2 text documents.
TEST(FakeModelScript, TheDescriptionCountsPdfAndTextDocumentsApart) {
    // The blocks as the program sends attached files: a text file as its extract, a PDF whole.
    fakes::TTempFolder tmp;
    WriteTextFileAtomic(tmp.Path() / "notizen.txt", "Kursliste\n", false);
    WriteTextFileAtomic(tmp.Path() / "vertrag.pdf", "%PDF-1.4\n%%EOF\n", false);
    struct Case {
        std::vector<std::string> files;
        const char* counts;
    };
    const Case cases[] = {
        {{"notizen.txt"}, "- PDF-Dokumente: 0\n- Textdokumente: 1\n"},
        {{"vertrag.pdf"}, "- PDF-Dokumente: 1\n- Textdokumente: 0\n"},
        {{"notizen.txt", "vertrag.pdf", "notizen.txt"}, "- PDF-Dokumente: 1\n- Textdokumente: 2\n"},
    };
    for (const Case& c : cases) {
        Json content = Json::array();
        for (const std::string& file : c.files) {
            TAttachment attachment((tmp.Path() / file).string());
            // Load runs before Error and ContentBlock are read. An empty Error means the file was
            // loaded and its block can be sent.
            attachment.Load();
            ASSERT_EQ(attachment.Error(), "") << file;
            content.push_back(attachment.ContentBlock());
        }
        content.push_back(Json{{"type", "text"}, {"text", "Was steht darin?"}});
        fakes::TRecordedRequest request;
        // A body holding only messages is enough for the fake to count the documents.
        request.Body = JsonToText(Json{{"messages", Json::array({Json{{"role", "user"}, {"content", content}}})}});
        const fakes::TScriptedReply reply = fakes::AnswerLikeAModel(request);
        const std::string text = Json::parse(reply.Body)["content"][0]["text"].get<std::string>();
        EXPECT_NE(text.find(c.counts), std::string::npos) << text;
    }
}
