// What a finished visible turn writes into each column of its archive row:
// the turn's own tokens, its tools with repeats, its files one per line, its
// duration by the driver's clock; and the row is in this copy's journal
// file before the answer is drawn.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "archive/ArchiveKeeper.h"
#include "tests/fakes/SqliteLockHolder.h"
#include "tests/fakes/TempFolder.h"

#include "tests/window/TurnTestRig.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

// Every reading is `step` later than the one before.
class TSteppingClock : public IClock {
public:
    TSteppingClock(TDateTime start, std::chrono::microseconds step) : FStart(start), FStep(step) {}
    TDateTime Now() const override { return FStart + FStep * FReadings++; }

private:
    TDateTime FStart;
    std::chrono::microseconds FStep;
    mutable std::atomic<int> FReadings{0};
};

Json Usage(int in, int out, int cacheRead, int cacheCreation) {
    return Json{{"input_tokens", in},
                {"output_tokens", out},
                {"cache_read_input_tokens", cacheRead},
                {"cache_creation_input_tokens", cacheCreation}};
}

Json WithUsage(Json answer, Json usage) {
    answer["usage"] = std::move(usage);
    return answer;
}

struct TEntryRig {
    TClientRig Model;
    TUiDispatcher Ui;
    TRecordingTurnView View;
    TSteppingClock Clock{ParseArchiveTime("2026-12-12 09:30:00"), std::chrono::microseconds(1234600)};
    std::vector<TArchiveEntry> Archive;
    std::vector<std::string> Files;
    std::unique_ptr<TChatTurnDriver> Driver;

    TEntryRig() {
        TTurnHooks hooks;
        hooks.ExecuteTool = [this](const std::string&, const Json*, bool&) {
            for (const std::string& f : Files) Driver->ToolFileCreated(f);
            Files.clear();
            return std::string("ok");
        };
        hooks.Archive = [this](TArchiveEntry& e) { Archive.push_back(e); };
        hooks.ConversationID = [] { return std::string("0123456789ABCDEF0123456789ABCDEF"); };
        Driver = std::make_unique<TChatTurnDriver>(Model.Client, View, Ui, std::move(hooks), Clock);
        Model.Client.OnToolCall = [this](TClaudeClient*, const std::string& n, const Json* in, bool& err) {
            return Driver->HandleToolCall(n, in, err);
        };
    }
    void Run(const std::string& text, const std::vector<std::string>& attachments = {}) {
        ASSERT_TRUE(Driver->Start(text, Json(), attachments, false));
        ASSERT_TRUE(Driver->WaitIdle(20000));
    }
};

TEST(ArchiveEntry, EachColumnComesFromTheTurn) {
    TEntryRig rig;
    rig.Files = {"/home/anna/Dokumente/Quarvel3/Kurse.xlsx", "/home/anna/Dokumente/Quarvel3/Kurse.docx "};
    rig.Model.Endpoint.QueueJson(WithUsage(
        Answer(Json::array({ToolUse("t1", "search_objects"), ToolUse("t2", "export_table"), ToolUse("t3", "search_objects")}),
               "tool_use"),
        Usage(100, 10, 20, 30)));
    rig.Model.Endpoint.QueueJson(WithUsage(TextAnswer("  Fertig.  "), Usage(200, 20, 0, 0)));
    rig.Run("Exportiere die Kurse", {"liste.pdf"});
    ASSERT_EQ(rig.Archive.size(), 1u);
    const TArchiveEntry& e = rig.Archive[0];
    EXPECT_EQ(e.ID, 0);
    EXPECT_EQ(FormatLocalDateTime(e.Zeit), "2026-12-12 09:30:00");
    EXPECT_EQ(e.GespraechID, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(e.Frage, "Exportiere die Kurse\r\n[Anhänge: liste.pdf]");
    EXPECT_EQ(e.Antwort, "Fertig.");
    EXPECT_EQ(e.Werkzeuge, "search_objects,export_table,search_objects");
    // One path per line with CR LF; the trailing blank goes.
    EXPECT_EQ(e.Dateien, "/home/anna/Dokumente/Quarvel3/Kurse.xlsx\r\n/home/anna/Dokumente/Quarvel3/Kurse.docx");
    EXPECT_EQ(e.DauerMs, 1235);  // 1234.6 ms by the driver's clock, rounded
    EXPECT_EQ(e.TokenIn, 100 + 20 + 30 + 200);
    EXPECT_EQ(e.TokenOut, 30);
    EXPECT_EQ(e.Modell, rig.Model.Client.ModelLabel());
    EXPECT_TRUE(e.Fehler.empty());
}

TEST(ArchiveEntry, TokensAreThoseOfTheTurnAloneAndErrorsAreKept) {
    TEntryRig rig;
    rig.Model.Endpoint.QueueJson(WithUsage(TextAnswer("eins"), Usage(1000, 100, 500, 0)));
    rig.Run("erste Frage");
    rig.Model.Endpoint.QueueJson(WithUsage(TextAnswer("zwei"), Usage(1300, 40, 700, 11)));
    rig.Run("zweite Frage");
    rig.Model.Endpoint.Queue(fakes::TScriptedReply{400, R"({"type":"error","error":{"type":"invalid_request_error","message":"kaputt"}})",
                                                  "application/json", 0});
    rig.Run("dritte Frage");
    ASSERT_EQ(rig.Archive.size(), 3u);
    EXPECT_EQ(rig.Archive[1].TokenIn, 1300 + 700 + 11);
    EXPECT_EQ(rig.Archive[1].TokenOut, 40);
    EXPECT_TRUE(rig.Archive[1].Werkzeuge.empty());
    EXPECT_TRUE(rig.Archive[1].Dateien.empty());
    EXPECT_EQ(rig.Archive[2].TokenIn, 0);
    EXPECT_EQ(rig.Archive[2].TokenOut, 0);
    EXPECT_FALSE(rig.Archive[2].Fehler.empty());
    EXPECT_TRUE(rig.Archive[2].Antwort.empty());
}

// Looks, as each answer is drawn, whether the journal's file already holds its turn.
class TJournalCheckingView : public TRecordingTurnView {
public:
    std::filesystem::path Journal;
    std::vector<bool> InFileWhenDrawn;
    void AddAssistantBubble(const std::string& markdown, int spacing) override {
        std::ifstream in(Journal, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        InFileWhenDrawn.push_back(bytes.find("Frage vor dem Kill " + std::to_string(InFileWhenDrawn.size() + 1)) !=
                                  std::string::npos);
        TRecordingTurnView::AddAssistantBubble(markdown, spacing);
    }
};

// A kill -9 the moment an answer is on screen must find its turn in a file:
// the turn's own thread writes it into the journal before the answer is drawn
// (another program holds the archive, so it stays there).
TEST(ArchiveEntry, TheTurnIsInTheJournalFileBeforeItsAnswerIsDrawn) {
    fakes::TTempFolder tmp;
    const std::filesystem::path file = tmp.Path() / "archiv.db";
    {
        TChatArchive archive(file);
        archive.Open();
    }
    fakes::TSqliteLockHolder lock(file);
    ASSERT_TRUE(lock.Held());
    TArchiveKeeper keeper(file, [](const std::string&) {}, [] {});
    keeper.Start();

    TClientRig model;
    TUiDispatcher ui;
    TJournalCheckingView view;
    view.Journal = keeper.WaitingFile().Path();
    TTurnHooks hooks;
    hooks.Archive = [&keeper](TArchiveEntry& e) {
        keeper.AddWritten(e, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    };
    TChatTurnDriver driver(model.Client, view, ui, std::move(hooks));
    for (int i = 1; i <= 3; ++i) {
        model.Endpoint.QueueJson(TextAnswer("Antwort " + std::to_string(i)));
        ASSERT_TRUE(driver.Start("Frage vor dem Kill " + std::to_string(i), Json(), {}, false));
        ASSERT_TRUE(driver.WaitIdle(20000));
    }
    EXPECT_EQ(view.InFileWhenDrawn, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(keeper.Waiting(), 3u);
}

}  // namespace
