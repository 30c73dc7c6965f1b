// The notes in archiv.db while another program holds the file locked: the login
// goes on at once, the memory tool tells the model why it cannot answer, the
// Wissen page says the memory is not available, and a later use tries again.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "archive/ArchiveKeeper.h"
#include "tests/fakes/FakeWorkerMemory.h"
#include "tests/fakes/SqliteLockHolder.h"
#include "tests/window/WindowTestRig.h"
#include "ui/window/wissen/WissenPage.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

// What the store raises, and what the model hears from the memory tool.
constexpr const char* kLocked =
    "Die Gedächtnisdatenbank „archiv.db“ ist von einem anderen Programm gesperrt. Bitte später erneut versuchen.";
const std::string kToolLocked = std::string("Error: ") + kLocked;
constexpr const char* kUnavailable = "Gedächtnis nicht verfügbar";

class MemoryLock : public ::testing::Test {
protected:
    TWindowRig rig;

    void SetUp() override {
        // The worker keeps no memory: the notes live in archiv.db.
        rig.Worker.WithData([](fakes::TFakeWorkerData& d) { fakes::SetFakeMemoryAvailable(d, false, "Modul fehlt"); });
        rig.Open();
    }

    std::filesystem::path ArchiveFile() const { return rig.SettingsDir() / "archiv.db"; }
    TWissenPage& Page() { return rig.Window->Wissen(); }
    std::string Subtitle() { return Page().LabelSubtitleWissen->text().toStdString(); }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (int i = 0; i < Page().ListBoxGelerntes->count(); ++i)
            rows.push_back(Page().ListBoxGelerntes->item(i)->text().toStdString());
        return rows;
    }
    std::string Memory(const Json& input, bool& isError) { return rig.Window->Memory().Execute(input, isError); }
    bool Logged(const std::string& prefix) { return !rig.LogLines(prefix).empty(); }
};

}  // namespace

TEST_F(MemoryLock, TheLoginGoesOnAndTheModelHearsWhyTheMemoryCannotAnswer) {
    fakes::TSqliteLockHolder lock(ArchiveFile());
    ASSERT_TRUE(lock.Held());
    // The greeting looks into the memory first, as the tool's description asks.
    rig.Model.QueueJson(Answer(Json::array({ToolUse("m1", "memory", Json{{"command", "view"}, {"path", "/memories"}})}),
                               "tool_use"));
    rig.Model.QueueJson(TextAnswer("Guten Tag, Anna!"));
    rig.Login(fakes::TFakeWorker::kPassword, false);

    // Signed in without a failure: the open did not wait for the lock on the window's thread.
    EXPECT_TRUE(rig.Window->Host().Connected());
    EXPECT_FALSE(Logged("Verbindung fehlgeschlagen")) << rig.LogLines("Verbindung fehlgeschlagen")[0];
    EXPECT_FALSE(Logged("Gedächtnis: „archiv.db“ konnte nicht geöffnet werden"));
    EXPECT_TRUE(rig.Ui.Boxes.empty()) << rig.Ui.Boxes[0].Text;
    EXPECT_TRUE(rig.Window->Memory().Available());
    EXPECT_TRUE(Logged("Gedächtnis: „archiv.db“ ist von einem anderen Programm gesperrt"));

    // The model got the store's reason as the memory tool's error.
    const auto requests = rig.Model.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const Json result = ToolResult(requests[1].BodyJson(), "m1");
    EXPECT_EQ(result.value("content", ""), kToolLocked) << result.dump();
    EXPECT_TRUE(result.value("is_error", false)) << result.dump();

    // The page names the store and says the memory is not available; "Aktualisieren"
    // meets the lock like any failing store.
    rig.Window->ShowPage(TPage::pgWissen);
    EXPECT_EQ(Subtitle(), kUnavailable);
    EXPECT_TRUE(Rows().empty());
    EXPECT_NE(Page().LabelWissenInfo->text().toStdString().find("archiv.db (Tabelle gedaechtnis"), std::string::npos);
    try {
        Page().ButtonGelerntesAktualisierenClick();
        ADD_FAILURE() << "no error while the file is locked";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), kLocked);
    }
    EXPECT_EQ(Subtitle(), kUnavailable);

    // The other program ends: the next use opens the memory. Our own archive
    // stores the turns that waited for the lock at once, and the memory's own
    // wait beside (if one still runs) opens the file: a try that meets either
    // of them is told as a lock too, so the next use comes after both.
    lock.Release();
    ASSERT_TRUE(rig.Window->ArchivePage().Keeper()->WaitIdle(20000));
    (void)QTest::qWaitFor([&] { return Logged("Gedächtnis: „archiv.db“ geöffnet"); }, 3000);
    bool isError = true;
    EXPECT_EQ(Memory(Json{{"command", "create"}, {"path", "/memories/kurse.md"}, {"file_text", "BvB"}}, isError),
              "File created successfully at: /memories/kurse.md");
    EXPECT_FALSE(isError);
    Page().ButtonGelerntesAktualisierenClick();
    EXPECT_EQ(Rows(), std::vector<std::string>{"/memories/kurse.md"});
    EXPECT_EQ(Subtitle(), "Was sich der Quarvel für „" + rig.Bridge->DatabaseName() + "“ gemerkt hat · 1 Datei");
}

TEST_F(MemoryLock, ThePageFollowsWhenTheLockEndsSoon) {
    {
        // Notes kept before the other program took the file.
        rig.Login();
        bool isError = true;
        Memory(Json{{"command", "create"}, {"path", "/memories/alt.md"}, {"file_text", "x"}}, isError);
        ASSERT_FALSE(isError);
        rig.Window->ConnectionCardDisconnect();
    }
    fakes::TSqliteLockHolder lock(ArchiveFile());
    ASSERT_TRUE(lock.Held());
    rig.Login();
    rig.Window->ShowPage(TPage::pgWissen);
    EXPECT_EQ(Subtitle(), kUnavailable);
    // Signed in: refreshing tries the file again.
    EXPECT_TRUE(rig.Window->Wissen().ButtonGelerntesAktualisieren->isEnabled());
    lock.Release();
    // Nobody touches the page: it lists the notes once the store has opened.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Rows().empty(); }, 20000));
    EXPECT_EQ(Rows(), std::vector<std::string>{"/memories/alt.md"});
    EXPECT_TRUE(Logged("Gedächtnis: „archiv.db“ geöffnet."));
    EXPECT_TRUE(rig.Ui.Boxes.empty()) << rig.Ui.Boxes[0].Text;
}

TEST_F(MemoryLock, ALockThatOutlastsTheWaitIsTriedAgainAtTheNextUse) {
    fakes::TSqliteLockHolder lock(ArchiveFile());
    ASSERT_TRUE(lock.Held());
    rig.Login();
    // The store gives up waiting beside the window after SQLite's busy time;
    // the user is not disturbed, and the lock has one log line, not one per wait.
    QTest::qWait(TSqliteDatabase::kBusyTimeoutMs + 1000);
    EXPECT_TRUE(rig.Ui.Boxes.empty()) << rig.Ui.Boxes[0].Text;
    EXPECT_EQ(rig.LogLines("Gedächtnis: „archiv.db“ ist von einem anderen Programm gesperrt").size(), 1u);
    EXPECT_FALSE(Logged("Gedächtnis: „archiv.db“ konnte nicht geöffnet werden"));
    bool isError = false;
    EXPECT_EQ(Memory(Json{{"command", "view"}, {"path", "/memories"}}, isError), kToolLocked);
    EXPECT_TRUE(isError);

    lock.Release();
    // The wait beside may be inside its own open when the lock ends: a use then
    // hears "gesperrt" once more and the next one takes the connection over.
    std::string listing;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            isError = true;
            listing = Memory(Json{{"command", "view"}, {"path", "/memories"}}, isError);
            return !isError;
        },
        10000))
        << listing;
    EXPECT_TRUE(listing.starts_with("Here're the files and directories up to 2 levels deep in /memories")) << listing;
    rig.Window->ShowPage(TPage::pgWissen);
    Page().ButtonGelerntesAktualisierenClick();
    EXPECT_EQ(Subtitle(), "Was sich der Quarvel für „" + rig.Bridge->DatabaseName() + "“ gemerkt hat · 0 Dateien");
}
