/*
 * Checks the REST-backed memory store against a fake worker: availability probing,
 * percent-encoding of paths in request targets, the JSON bodies of deletes, how listings and line
 * breaks come back, and how odd or failing replies turn into exceptions or tool errors. The
 * fixture starts a fake worker, signs a client in to it and builds a store on that client, so each
 * call goes from store to client to worker. LastRequest shows the target or body the worker last
 * received. Script sets a canned reply for a method and route, while WithData changes the fake's
 * stored memory directly.
 */
#include <gtest/gtest.h>

#include "conversation/ClaudeMemoryTool.h"
#include "host/RestClient.h"
#include "host/RestMemoryStore.h"
#include "tests/fakes/FakeWorker.h"
#include "tests/fakes/FakeWorkerMemory.h"

using namespace quarvel;
using fakes::TFakeReply;
using fakes::TFakeWorker;

namespace {

class RestMemoryStore : public ::testing::Test {
protected:
    // Signs in before each test, so every store call in the fixture goes through an authenticated
    // client to the fake worker's base URL.
    void SetUp() override { client_.Login(worker_.BaseUrl(), "", TFakeWorker::kUser, TFakeWorker::kPassword); }
    // The target holds path and query exactly as sent, which lets tests check the encoding byte
    // for byte.
    std::string LastTarget() { return worker_.LastRequest().Target; }

    TFakeWorker worker_;
    TRestClient client_;
    // Members are built in declaration order (worker, client, store) and destroyed in reverse, so
    // the store never outlives the client it is given.
    TRestMemoryStore store_{client_, "Gedächtnis des Workers", {"global"}};
};

// Probe fails at once without a client and still resets every output: description and areas are
// cleared although they held values, and the reason names the missing connection.
TEST(RestMemoryProbe, WithoutClient) {
    std::string description = "x", reason, areas_text;
    std::vector<std::string> areas{"alt"};
    EXPECT_FALSE(TRestMemoryStore::Probe(nullptr, description, reason, areas));
    EXPECT_EQ(description, "");
    EXPECT_EQ(reason, "keine Verbindung");
    EXPECT_TRUE(areas.empty());
}

// Walks Probe through the worker's reply shapes: the fake's default answer, a bare available flag,
// unavailable memory with a reason, an error object and a JSON array.
TEST_F(RestMemoryStore, ProbeAnswers) {
    std::string description, reason;
    std::vector<std::string> areas;
    EXPECT_TRUE(TRestMemoryStore::Probe(&client_, description, reason, areas));
    EXPECT_EQ(description, "VEXO/Objects-Datenbank Demo (Gedächtnis des Workers)");
    EXPECT_EQ(areas, (std::vector<std::string>{"global", "persoenlich"}));

    // A reply with only available=true gives the bare description and an empty reason, and it
    // clears the areas from the first call, so Probe overwrites its outputs instead of appending.
    worker_.Script("GET", "memory", TFakeReply::Ok(Json{{"available", true}}));
    EXPECT_TRUE(TRestMemoryStore::Probe(&client_, description, reason, areas));
    EXPECT_EQ(description, "VEXO/Objects-Datenbank");
    EXPECT_EQ(reason, "");
    EXPECT_TRUE(areas.empty());

    // When memory is unavailable, Probe returns false and passes the worker's reason through
    // unchanged.
    worker_.WithData([](fakes::TFakeWorkerData& d) { fakes::SetFakeMemoryAvailable(d, false, "Lizenz fehlt"); });
    EXPECT_FALSE(TRestMemoryStore::Probe(&client_, description, reason, areas));
    EXPECT_EQ(reason, "Lizenz fehlt");

    // For a 500 error object the reason only has to contain the error message, so extra wording
    // around it is allowed.
    worker_.Script("GET", "memory", TFakeReply::ErrorObject(500, "Internal", "Speicher kaputt"));
    EXPECT_FALSE(TRestMemoryStore::Probe(&client_, description, reason, areas));
    EXPECT_NE(reason.find("Speicher kaputt"), std::string::npos) << reason;

    // A reply that is valid JSON but not an object counts as an unexpected answer.
    worker_.Script("GET", "memory", TFakeReply::Ok(Json::array({1, 2})));
    EXPECT_FALSE(TRestMemoryStore::Probe(&client_, description, reason, areas));
    EXPECT_EQ(reason, "unerwartete Antwort");
}

// Spaces, slashes, the ampersand and the UTF-8 bytes of umlauts and ß are all percent-encoded; for
// example 'ü' is the two bytes C3 BC and becomes %C3%BC.
TEST_F(RestMemoryStore, PathsArePercentEncoded) {
    EXPECT_EQ(TRestMemoryStore::MemoryURL("file", "/memories/a b/Grüße&Co.md"),
              "memory/file?path=%2Fmemories%2Fa%20b%2FGr%C3%BC%C3%9Fe%26Co.md");
    store_.WriteFile("/memories/a b/Grüße&Co.md", "x");
    EXPECT_EQ(store_.ReadFile("/memories/a b/Grüße&Co.md"), "x");
    // The read's target shows that the client puts /api/v1/ in front of the relative URL that
    // MemoryURL builds.
    EXPECT_EQ(LastTarget(), "/api/v1/memory/file?path=%2Fmemories%2Fa%20b%2FGr%C3%BC%C3%9Fe%26Co.md");
    std::vector<TMemoryEntry> entries;
    store_.ListEntries("/memories/a b", entries, 3);
    // The directory goes in the encoded path parameter and the depth in a plain depth parameter.
    EXPECT_EQ(LastTarget(), "/api/v1/memory/entries?path=%2Fmemories%2Fa%20b&depth=3");
}

TEST_F(RestMemoryStore, DeleteBodies) {
    store_.WriteFile("/memories/d/f.md", "f");
    store_.WriteFile("/memories/e.md", "e");
    store_.DeleteFile("/memories/e.md");
    // A file delete sends only the path; the directory delete below adds directory:true.
    EXPECT_EQ(worker_.LastRequest().Body, R"({"path":"/memories/e.md"})");
    store_.DeleteDirectory("/memories/d");
    EXPECT_EQ(worker_.LastRequest().Body, R"({"path":"/memories/d","directory":true})");
    // After both deletes the fake holds no paths, so deleting /memories/d also removed the file
    // beneath it.
    worker_.WithData([](fakes::TFakeWorkerData& d) { EXPECT_TRUE(fakes::FakeMemoryPaths(d).empty()); });
}

TEST_F(RestMemoryStore, ListingKeepsTheWorkersOrderAndSizes) {
    // Entries keep the worker's order instead of being sorted; a missing size reads as 0 and a
    // missing isDirectory as a file.
    worker_.Script("GET", "memory/entries*",
                   TFakeReply::Ok(Json{{"entries", Json::array({Json{{"path", "/memories/z.md"}, {"size", 99}},
                                                                Json{{"path", "/memories/a"}, {"isDirectory", true},
                                                                     {"size", 4096}},
                                                                Json{{"path", "/memories/m.md"}}})}}));
    std::vector<TMemoryEntry> entries;
    store_.ListEntries("/memories", entries, 2);
    EXPECT_EQ(entries, (std::vector<TMemoryEntry>{{"/memories/z.md", 99, false},
                                                  {"/memories/a", 4096, true},
                                                  {"/memories/m.md", 0, false}}));
    // The reply has no entries key, and the vector still holds the three entries from before, so
    // ListEntries appends and here adds nothing.
    worker_.Script("GET", "memory/entries*", TFakeReply::Ok(Json::object()));
    store_.ListEntries("/memories", entries, 2);
    EXPECT_EQ(entries.size(), 3u);
}

TEST_F(RestMemoryStore, ReadNormalisesLineBreaks) {
    // The fake stores one CR LF ending and one lone CR ending; ReadFile turns both into LF.
    worker_.WithData(
        [](fakes::TFakeWorkerData& d) { fakes::SetFakeMemoryFile(d, "/memories/win.md", "eins\r\nzwei\rdrei"); });
    EXPECT_EQ(store_.ReadFile("/memories/win.md"), "eins\nzwei\ndrei");
    // so that the tool's multi-line replace finds its text
    TClaudeMemoryTool tool;
    // A second store on the same client is handed to the tool, which takes ownership of it.
    tool.SetStore(std::make_unique<TRestMemoryStore>(client_, "w", std::vector<std::string>{}));
    bool isError = true;
    // old_str spans a line break, so it only matches because the text was read with LF endings;
    // the snippet then numbers the edited lines from 1.
    EXPECT_EQ(tool.Execute(Json{{"command", "str_replace"}, {"path", "/memories/win.md"},
                                {"old_str", "eins\nzwei"}, {"new_str", "1\n2"}},
                           isError),
              "The memory file has been edited.\nHere's a snippet of /memories/win.md with line numbers:\n"
              "     1\t1\n     2\t2\n     3\tdrei");
    EXPECT_FALSE(isError);
}

TEST_F(RestMemoryStore, UnexpectedAnswersAndWorkerErrors) {
    // An empty 200 reply to an exists query is an unexpected answer, and the exception text names
    // the request with its query still encoded.
    worker_.Script("GET", "memory/exists*", TFakeReply::Empty(200));
    try {
        store_.FileExists("/memories/x.md");
        FAIL();
    } catch (const EQuarvel& e) {
        EXPECT_STREQ(e.what(), "Error: Unerwartete Antwort des diZoruVezizes auf memory/exists?path=%2Fmemories%2Fx.md");
    }
    // A write answered with a JSON array also raises EQuarvel.
    worker_.Script("POST", "memory/file", TFakeReply::Ok(Json::array()));
    EXPECT_THROW(store_.WriteFile("/memories/x.md", "x"), EQuarvel);
    // With memory switched off, the tool catches the store's failure and returns it as text
    // starting with "Error: " that holds the worker's reason, with isError set.
    worker_.WithData([](fakes::TFakeWorkerData& d) { fakes::SetFakeMemoryAvailable(d, false, "aus"); });
    TClaudeMemoryTool tool;
    tool.SetStore(std::make_unique<TRestMemoryStore>(client_, "w", std::vector<std::string>{}));
    bool isError = false;
    const std::string result = tool.Execute(Json{{"command", "view"}, {"path", "/memories"}}, isError);
    EXPECT_TRUE(isError);
    EXPECT_TRUE(result.starts_with("Error: ")) << result;
    EXPECT_NE(result.find("aus"), std::string::npos) << result;
}

}  // namespace
