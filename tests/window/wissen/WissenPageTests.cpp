// The Wissen page in the real window, offscreen, against the fake worker's
// memory (or the SQLite store in archiv.db when the worker offers none).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "common/TextFile.h"
#include "conversation/SQLiteMemoryStore.h"
#include "platform/IniFile.h"
#include "tests/fakes/FakeWorkerMemory.h"
#include "tests/window/WindowTestRig.h"
#include "ui/window/wissen/MemoryStoreChoice.h"
#include "ui/window/wissen/WissenPage.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

// Path of the worker-memory file that every WissenPage test starts with; its text ends in a
// newline, so typing at the end starts on a new line.
constexpr const char* kKonventionen = "/memories/global/konventionen.md";
// Second seeded file; its text "Excel" has no trailing newline, so typed text such as " und Word"
// joins the same line.
constexpr const char* kVorlieben = "/memories/persoenlich/vorlieben.md";

// Fixture that opens the real window over a fake worker whose memory already holds three files,
// then leaves each test to log in and show the page as it needs.
class WissenPage : public ::testing::Test {
protected:
    TWindowRig rig;

    // The files are seeded before Open, so the first login already finds them in the worker's
    // memory.
    void SetUp() override {
        rig.Worker.WithData([](fakes::TFakeWorkerData& d) {
            fakes::SetFakeMemoryFile(d, kKonventionen, "# Konventionen\n- Kurse heißen Maßnahmen\n");
            fakes::SetFakeMemoryFile(d, kVorlieben, "Excel");
            // Six levels below /memories: deeper than the list looks.
            fakes::SetFakeMemoryFile(d, "/memories/a/b/c/d/e/f.md", "tief");
        });
        rig.Open();
    }

    TWissenPage& Page() { return rig.Window->Wissen(); }
    // Reads the text straight from the fake worker's data rather than through the page, so a test
    // can check what was really stored apart from what the editor shows.
    std::string WorkerFile(const std::string& path) {
        return rig.Worker.WithData([&](fakes::TFakeWorkerData& d) { return JsonStr(d.Extensions["memory"]["files"], path); });
    }
    // Lists every path the fake holds, including the deep one the page leaves out; that is why
    // this count is 3 while the list shows 2 rows.
    std::vector<std::string> WorkerPaths() {
        return rig.Worker.WithData([](fakes::TFakeWorkerData& d) { return fakes::FakeMemoryPaths(d); });
    }
    // Copies the row texts of the file list in display order, which lets tests compare the whole
    // list at once.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (int i = 0; i < Page().ListBoxGelerntes->count(); ++i)
            rows.push_back(Page().ListBoxGelerntes->item(i)->text().toStdString());
        return rows;
    }
    // Selecting the row makes it the current item, the same step a click takes; with unsaved edits
    // the page then asks first, and on Cancel the old file stays selected.
    void ClickRow(const std::string& path) {
        const auto items = Page().ListBoxGelerntes->findItems(QString::fromStdString(path), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << path;
        Page().ListBoxGelerntes->setCurrentItem(items.front());
    }
    // Gives an empty string when no row is current, so tests can compare against a path without
    // checking for null.
    std::string Selected() {
        const QListWidgetItem* item = Page().ListBoxGelerntes->currentItem();
        return item ? item->text().toStdString() : std::string();
    }
    // Whether the dirty dot is drawn on a row (the accent colour at its place).
    bool DotOnRow(int row) {
        QListWidget* list = Page().ListBoxGelerntes;
        const QRect r = list->visualItemRect(list->item(row));
        const QImage picture = list->viewport()->grab().toImage();
        const double ratio = picture.devicePixelRatio();
        const QPoint dot(r.right() - 16 - 16, r.top() + 6 + (r.height() - 12) / 2);
        return picture.pixelColor(QPoint(int(dot.x() * ratio), int(dot.y() * ratio))) == kClAccent;
    }
    std::string Editor() { return Page().EditorText().toStdString(); }
    // Moves the cursor to the end first, so typed text is always appended to the file's current
    // text and never lands where an earlier click left the cursor.
    void Type(const QString& text) {
        Page().MemoGelerntes->moveCursor(QTextCursor::End);
        QTest::keyClicks(Page().MemoGelerntes, text);
    }
    std::string Subtitle() { return Page().LabelSubtitleWissen->text().toStdString(); }
    // One model turn that changes the memory through the memory tool.
    void ModelTurn(const Json& memoryInput) {
        rig.Model.QueueJson(Answer(Json::array({ToolUse("m1", "memory", memoryInput)}), "tool_use"));
        rig.Model.QueueJson(TextAnswer("Erledigt."));
        rig.Window->RunCommand("Merke dir das.", false);
        rig.WaitIdle();
    }
};

// Without a login no store has been chosen: the list is empty, every button that needs a store is
// off, and the editor is read-only.
TEST_F(WissenPage, BeforeTheFirstLoginThereIsNothingToEdit) {
    rig.Window->ShowPage(TPage::pgWissen);
    EXPECT_EQ(Subtitle(), "Erst nach der Anmeldung an einer Datenbank verfügbar");
    EXPECT_EQ(Page().ListBoxGelerntes->count(), 0);
    EXPECT_FALSE(Page().ButtonGelerntesNeu->isEnabled());
    EXPECT_FALSE(Page().ButtonGelerntesOrdner->isEnabled());
    // Refreshing has nothing to read before a login: it does not invite a click.
    EXPECT_FALSE(Page().ButtonGelerntesAktualisieren->isEnabled());
    EXPECT_TRUE(Page().EmptyWissen->isVisibleTo(&Page()));
    EXPECT_FALSE(Page().PanelWissenEditorBody->isVisibleTo(&Page()));
    EXPECT_FALSE(Page().ButtonWissenCopy->isVisibleTo(&Page()));
    EXPECT_TRUE(Page().MemoGelerntes->isReadOnly());
    // The layout hint for the model is empty while no store is chosen.
    EXPECT_EQ(rig.Window->MemoryStoreChoice().MemoryLayoutHint(), "");
}

// A login with worker memory logs exactly one "Gedächtnis: " line naming the worker's store.
TEST_F(WissenPage, WorkerMemoryIsListedAfterLogin) {
    rig.Login();
    const std::string db = rig.Bridge->DatabaseName();
    EXPECT_EQ(rig.LogLines("Gedächtnis: "),
              std::vector<std::string>{"Gedächtnis: VEXO/Objects-Datenbank Demo (Gedächtnis des Workers)"});
    // Sorted by the store, directories and the sixth level left out.
    EXPECT_EQ(Rows(), (std::vector<std::string>{kKonventionen, kVorlieben}));
    // Two rows give the plural "Dateien"; one row gives "1 Datei".
    EXPECT_EQ(Subtitle(), "Was sich der Quarvel für „" + db + "“ gemerkt hat · 2 Dateien");
    EXPECT_EQ(Page().LabelWissenInfo->text().toStdString(), "VEXO/Objects-Datenbank Demo (Gedächtnis des Workers)");
    EXPECT_TRUE(Page().ButtonWissenCopy->isVisibleTo(&Page()));
    EXPECT_TRUE(Page().ButtonGelerntesNeu->isEnabled());
    EXPECT_FALSE(Page().ButtonGelerntesOrdner->isEnabled());  // the worker's memory has no folder
    EXPECT_FALSE(Page().ButtonGelerntesLoeschen->isEnabled());
    EXPECT_TRUE(Page().ButtonGelerntesAktualisieren->isEnabled());
    EXPECT_TRUE(rig.Window->MemoryStoreChoice().MemoryLayoutHint().starts_with("Das Gedächtnis liegt in der VEXO/Objects-Datenbank und hat vier"));
    // Copying puts the info label's text into the rig's clipboard.
    Page().ButtonWissenCopyClick();
    EXPECT_EQ(rig.Ui.Clipboard, "VEXO/Objects-Datenbank Demo (Gedächtnis des Workers)");

    // A disconnect takes the store away again, and the page falls back to its state from before
    // the login.
    rig.Window->ConnectionCardDisconnect();
    EXPECT_EQ(Subtitle(), "Erst nach der Anmeldung an einer Datenbank verfügbar");
    EXPECT_EQ(Page().ListBoxGelerntes->count(), 0);
    EXPECT_FALSE(Page().ButtonGelerntesAktualisieren->isEnabled());
}

// A login chooses the store without the page: the model hears of the worker's
// memory areas at once, and the page lists the files when first shown.
TEST(WissenPageLater, TheLoginChoosesTheMemoryWithoutBuildingThePage) {
    // A rig of its own instead of the fixture, so nothing shows the page before the login.
    TWindowRig rig;
    rig.RealTools = true;
    rig.Worker.WithData([](fakes::TFakeWorkerData& d) { fakes::SetFakeMemoryFile(d, kVorlieben, "Excel"); });
    rig.Open();
    rig.Login();
    // The page was never built, yet the store is chosen and the model's system prompt already
    // names the memory areas.
    EXPECT_FALSE(rig.Window->PageBuilt(TPage::pgWissen));
    ASSERT_FALSE(rig.Model.Requests().empty());
    // The whole system field is dumped to text, so the check is a substring search over its JSON.
    const std::string system = rig.Model.Requests().back().BodyJson()["system"].dump();
    EXPECT_NE(system.find("/memories/persoenlich (nur f"), std::string::npos) << system;
    // Showing the page for the first time builds it and lists the store's files at once.
    rig.Window->ShowPage(TPage::pgWissen);
    ASSERT_EQ(rig.Window->Wissen().ListBoxGelerntes->count(), 1);
    EXPECT_EQ(rig.Window->Wissen().ListBoxGelerntes->item(0)->text().toStdString(), kVorlieben);
}

// With the worker's memory switched off before the login, the notes go to the SQLite store in
// archiv.db, and the log line gives the worker's reason.
TEST_F(WissenPage, WithoutWorkerMemoryTheNotesLiveInTheArchive) {
    rig.Worker.WithData([](fakes::TFakeWorkerData& d) { fakes::SetFakeMemoryAvailable(d, false, "Modul fehlt"); });
    rig.Login();
    const auto lines = rig.LogLines("Gedächtnis: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" (in der Datenbank nicht verfügbar: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Modul fehlt"), std::string::npos) << lines[0];
    EXPECT_EQ(rig.Window->MemoryStoreChoice().MemoryLayoutHint(), "");
    EXPECT_EQ(Page().ListBoxGelerntes->count(), 0);

    rig.Window->ShowPage(TPage::pgWissen);
    // The answer carries spaces around it; the list row below shows that the page trims them and
    // puts the name under /memories/.
    rig.Ui.InputAnswers = {"  kurse.md "};
    Page().ButtonGelerntesNeuClick();
    // The prompt is recorded as title, label and suggested name, joined by " | ".
    EXPECT_EQ(rig.Ui.Prompts, std::vector<std::string>{"Neue Datei | Dateiname unter /memories/ (z.B. kurse.md): | notizen.md"});
    EXPECT_EQ(Rows(), std::vector<std::string>{"/memories/kurse.md"});
    EXPECT_EQ(Subtitle(), "Was sich der Quarvel für „" + rig.Bridge->DatabaseName() + "“ gemerkt hat · 1 Datei");
    Type("Kurstyp BvB");
    // SaveMemoryFile reports success as true.
    ASSERT_TRUE(Page().SaveMemoryFile());
    // Only the worker's three seeded files remain there, so the new file went to the archive and
    // not to the worker.
    EXPECT_TRUE(WorkerPaths().size() == 3u);  // the worker's files stay untouched

    // The rows are in archiv.db under this database's scope.
    TSQLiteMemoryStore check(rig.SettingsDir() / "archiv.db", MemoryScopeName(rig.Bridge->DatabaseName()));
    // A second store opened on the same file and scope reads back the saved text, which proves the
    // page wrote under this database's scope.
    EXPECT_EQ(check.ReadFile("/memories/kurse.md"), "Kurstyp BvB");
    EXPECT_TRUE(Page().ButtonGelerntesOrdner->isEnabled());
    // With the archive store the folder button opens the settings folder that holds archiv.db.
    Page().ButtonGelerntesOrdnerClick();
    EXPECT_EQ(rig.Ui.Opened, std::vector<std::string>{rig.SettingsDir().string()});
}

// The shortcut is Ctrl+Shift+S, and saving with it must not also type an "S" into the editor.
TEST_F(WissenPage, OpenEditAndSaveWithCtrlS) {
    rig.Login();
    rig.Window->ShowPage(TPage::pgWissen);
    ClickRow(kKonventionen);
    EXPECT_EQ(Page().MemoryFile(), kKonventionen);
    EXPECT_EQ(Editor(), "# Konventionen\n- Kurse heißen Maßnahmen\n");
    EXPECT_EQ(Page().LabelWissenDatei->text().toStdString(), kKonventionen);
    EXPECT_TRUE(Page().PanelWissenEditorBody->isVisibleTo(&Page()));
    EXPECT_FALSE(Page().EmptyWissen->isVisibleTo(&Page()));
    EXPECT_FALSE(Page().MemoryDirty());
    EXPECT_FALSE(Page().ButtonGelerntesSpeichern->isEnabled());
    EXPECT_TRUE(Page().ButtonGelerntesLoeschen->isEnabled());

    // Row 0 is konventionen.md, so the dot must appear there only after the first edit and not on
    // row 1.
    EXPECT_FALSE(DotOnRow(0));
    Type("- Excel bevorzugt");
    EXPECT_TRUE(Page().MemoryDirty());
    EXPECT_TRUE(Page().LabelWissenDirty->isVisibleTo(&Page()));
    EXPECT_TRUE(Page().ButtonGelerntesSpeichern->isEnabled());
    EXPECT_TRUE(DotOnRow(0));
    EXPECT_FALSE(DotOnRow(1));

    QTest::keyClick(Page().MemoGelerntes, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(Page().MemoryDirty());
    EXPECT_FALSE(Page().LabelWissenDirty->isVisibleTo(&Page()));
    EXPECT_EQ(WorkerFile(kKonventionen), "# Konventionen\n- Kurse heißen Maßnahmen\n- Excel bevorzugt");
    EXPECT_EQ(Editor(), "# Konventionen\n- Kurse heißen Maßnahmen\n- Excel bevorzugt");  // the "S" was consumed
    EXPECT_FALSE(DotOnRow(0));
    // Only the save is logged under "Gedächtnis: /memories", not the opening of the file.
    EXPECT_EQ(rig.LogLines("Gedächtnis: /memories"),
              std::vector<std::string>{"Gedächtnis: /memories/global/konventionen.md vom Anwender gespeichert"});

    // Return then the typed line gives four lines in all: the two seeded lines, the saved line and
    // the new one, which the gutter must number 1 to 4.
    QTest::keyClick(Page().MemoGelerntes, Qt::Key_Return);
    Type("- Termine immer mit Uhrzeit");
    // The screenshot is kept as an artefact; a size above 1000 bytes only checks that a real image
    // was written.
    QDir().mkpath(QStringLiteral(QUARVEL_ARTEFACT_DIR));
    const QString shot = QStringLiteral(QUARVEL_ARTEFACT_DIR "/wissen.png");
    ASSERT_TRUE(rig.Window->grab().save(shot));
    EXPECT_GT(QFileInfo(shot).size(), 1000);
    // The gutter numbers the four lines of the file.
    ASSERT_EQ(Page().LineNumbers->Memo(), Page().MemoGelerntes);
    ASSERT_EQ(Page().LineNumbers->Painted().size(), 4u);
    EXPECT_EQ(Page().LineNumbers->Painted().back().Number, 4);
}

// Widths below 200 are raised to 200; an allowed width is written as text to key WissenListe in
// section Fenster.
TEST_F(WissenPage, TheListWidthIsKeptInTheSettings) {
    rig.Window->Wissen().SetFilesWidth(120);  // below the least width
    EXPECT_EQ(rig.Window->Wissen().FilesWidth(), 200);
    rig.Window->Wissen().SetFilesWidth(340);
    rig.Window->SaveSettings();
    const TIniFile ini = TIniFile::Parse(ReadTextFile(rig.Window->SettingsFileName()));
    EXPECT_EQ(ini.ReadString("Fenster", "WissenListe", ""), "340");
}

// Cancel keeps the old file open, selected and dirty; Yes saves the old file first, then opens the
// new one.
TEST_F(WissenPage, AnotherFileWithUnsavedChangesAsksFirst) {
    rig.Login();
    rig.Window->ShowPage(TPage::pgWissen);
    ClickRow(kKonventionen);
    Type("!");
    rig.Ui.SaveAnswers = {TModalResult::mrCancel};
    ClickRow(kVorlieben);
    EXPECT_EQ(rig.Ui.Questions.back(), "Änderungen an konventionen.md speichern? | Sonst gehen sie verloren.");
    EXPECT_EQ(Page().MemoryFile(), kKonventionen);
    EXPECT_EQ(Selected(), kKonventionen);
    EXPECT_TRUE(Page().MemoryDirty());

    rig.Ui.SaveAnswers = {TModalResult::mrYes};
    ClickRow(kVorlieben);
    // The "!" follows the seeded trailing newline, because Type appends at the end.
    EXPECT_EQ(WorkerFile(kKonventionen), "# Konventionen\n- Kurse heißen Maßnahmen\n!");
    EXPECT_EQ(Page().MemoryFile(), kVorlieben);
    EXPECT_EQ(Editor(), "Excel");

    // Leaving the page with unsaved changes and cancelling keeps the page.
    Type("!");
    rig.Ui.SaveAnswers = {TModalResult::mrCancel};
    // Cancel on the save question refuses the page change, so the Wissen page stays active.
    rig.Window->ShowPage(TPage::pgLog);
    EXPECT_EQ(rig.Window->ActivePage(), TPage::pgWissen);
    // So does a disconnect.
    rig.Ui.SaveAnswers = {TModalResult::mrCancel};
    // Cancel also refuses the disconnect, so the connection is still up.
    rig.Window->ConnectionCardDisconnect();
    EXPECT_TRUE(rig.Window->Host().Connected());
}

// With no answer queued the name prompt counts as cancelled. The suggested name follows the open
// file's area: persoenlich/ when no file is open, global/ once konventionen.md is open.
TEST_F(WissenPage, NewFileSuggestionsAndRefusals) {
    rig.Login();
    rig.Window->ShowPage(TPage::pgWissen);
    const std::string prompt =
        "Neue Datei | Bereich und Dateiname unter /memories/ (persoenlich/, global/, kurstyp/<Kurstyp>/, "
        "gruppe/<Anwendergruppe>/): | ";
    // Cancelled: nothing is created.
    Page().ButtonGelerntesNeuClick();
    EXPECT_EQ(rig.Ui.Prompts.back(), prompt + "persoenlich/notizen.md");
    EXPECT_EQ(WorkerPaths().size(), 3u);

    ClickRow(kKonventionen);
    // A name that climbs out of /memories is refused with an error box, and nothing is created.
    rig.Ui.InputAnswers = {"../geheim.md"};
    Page().ButtonGelerntesNeuClick();
    EXPECT_EQ(rig.Ui.Prompts.back(), prompt + "global/notizen.md");
    ASSERT_FALSE(rig.Ui.Boxes.empty());
    EXPECT_TRUE(rig.Ui.Boxes.back().Text.starts_with("Quarvel3: Ungültiger Dateiname: ")) << rig.Ui.Boxes.back().Text;
    EXPECT_EQ(rig.Ui.Boxes.back().Kind, TMessageKind::mkError);

    rig.Ui.InputAnswers = {"global\\konventionen.md"};
    Page().ButtonGelerntesNeuClick();
    // The backslash is read as a folder separator, so this name hits an existing file and is
    // refused; the open file stays.
    EXPECT_EQ(rig.Ui.Boxes.back().Text, "Quarvel3: Die Datei /memories/global/konventionen.md gibt es bereits.");
    EXPECT_EQ(Page().MemoryFile(), kKonventionen);

    rig.Ui.InputAnswers = {"global/neu.md"};
    Page().ButtonGelerntesNeuClick();
    // A new file is created empty in the store, opened, and selected in the list at once.
    EXPECT_EQ(Page().MemoryFile(), "/memories/global/neu.md");
    EXPECT_EQ(Selected(), "/memories/global/neu.md");
    EXPECT_EQ(Editor(), "");
    EXPECT_EQ(WorkerFile("/memories/global/neu.md"), "");
    EXPECT_EQ(Rows().size(), 3u);

    // "Speichern" without an open file first creates one.
    rig.Ui.ConfirmAnswers = {true};
    Page().ButtonGelerntesLoeschenClick();
    ASSERT_EQ(Page().MemoryFile(), "");
    rig.Ui.InputAnswers = {"persoenlich/todo.md"};
    Page().ButtonGelerntesSpeichernClick();
    EXPECT_EQ(Page().MemoryFile(), "/memories/persoenlich/todo.md");
    EXPECT_EQ(WorkerFile("/memories/persoenlich/todo.md"), "");
}

// Declining the question keeps the file both in the store and in the editor.
TEST_F(WissenPage, DeleteAsksAndRemovesTheFile) {
    rig.Login();
    rig.Window->ShowPage(TPage::pgWissen);
    ClickRow(kVorlieben);
    rig.Ui.ConfirmAnswers = {false};
    Page().ButtonGelerntesLoeschenClick();
    EXPECT_EQ(rig.Ui.Questions.back(), "vorlieben.md löschen? | Das lässt sich nicht rückgängig machen. | Löschen/Abbrechen");
    EXPECT_EQ(WorkerPaths().size(), 3u);
    EXPECT_EQ(Page().MemoryFile(), kVorlieben);

    rig.Ui.ConfirmAnswers = {true};
    Page().ButtonGelerntesLoeschenClick();
    // After the delete the fake holds two paths, the deep file sorted first.
    EXPECT_EQ(WorkerPaths(), (std::vector<std::string>{"/memories/a/b/c/d/e/f.md", kKonventionen}));
    EXPECT_EQ(Rows(), std::vector<std::string>{kKonventionen});
    EXPECT_EQ(Page().MemoryFile(), "");
    EXPECT_TRUE(Page().EmptyWissen->isVisibleTo(&Page()));
    EXPECT_FALSE(Page().ButtonGelerntesLoeschen->isEnabled());
    EXPECT_EQ(rig.LogLines("Gedächtnis: /memories"),
              std::vector<std::string>{"Gedächtnis: /memories/persoenlich/vorlieben.md vom Anwender gelöscht"});
    // One listed row is left, so the subtitle uses the singular.
    EXPECT_TRUE(Subtitle().ends_with("· 1 Datei"));
}

// The model changes the file that is open in the editor.
TEST_F(WissenPage, ModelChangeReachesACleanEditor) {
    // The file stays open while the chat is shown; the model's str_replace reaches the clean
    // editor, and the editor is still not dirty.
    rig.Login();
    rig.Window->ShowPage(TPage::pgWissen);
    ClickRow(kVorlieben);
    rig.Window->ShowPage(TPage::pgChat);
    ModelTurn({{"command", "str_replace"}, {"path", kVorlieben}, {"old_str", "Excel"}, {"new_str", "Word"}});
    EXPECT_EQ(WorkerFile(kVorlieben), "Word");
    EXPECT_EQ(Editor(), "Word");
    EXPECT_FALSE(Page().MemoryDirty());

    // A new file of the model shows up in the list at once.
    ModelTurn({{"command", "create"}, {"path", "/memories/global/kurse.md"}, {"file_text", "BvB"}});
    // The model's new file adds a row, and the selection stays on the file that was open.
    EXPECT_EQ(Rows().size(), 3u);
    EXPECT_EQ(Selected(), kVorlieben);
}

// Listing fails after the model wrote a file: the model still hears of its success.
TEST_F(WissenPage, AFailedRefreshAfterAToolCallIsOnlyLogged) {
    rig.Login();
    rig.Window->ShowPage(TPage::pgWissen);
    // Every later listing request to the fake worker now fails with 500, while the write itself
    // still succeeds.
    rig.Worker.Script("GET", "memory/entries*", fakes::TFakeReply::ErrorObject(500, "Boom", "Liste kaputt"));
    ModelTurn({{"command", "create"}, {"path", "/memories/global/kurse.md"}, {"file_text", "BvB"}});
    // The last request to the model carries the tool results; there is one, it reports success,
    // and it has no is_error flag.
    const Json results = rig.Model.Requests().back().BodyJson()["messages"].back()["content"];
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["content"], "File created successfully at: /memories/global/kurse.md");
    EXPECT_FALSE(results[0].contains("is_error"));
    // The failed listing is logged exactly once, with the worker's message.
    const auto lines = rig.LogLines("Gedächtnis: Dateiliste konnte nicht aktualisiert werden: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Liste kaputt"), std::string::npos) << lines[0];
}

// close() returns false while Cancel keeps the unsaved text, and true once Yes has saved it.
TEST_F(WissenPage, ClosingWithUnsavedChangesAsksFirst) {
    rig.Login();
    rig.Window->ShowPage(TPage::pgWissen);
    ClickRow(kVorlieben);
    Type(" und Word");
    rig.Ui.SaveAnswers = {TModalResult::mrCancel};
    EXPECT_FALSE(rig.Window->close());
    EXPECT_EQ(rig.Ui.Questions.back(), "Änderungen an vorlieben.md speichern? | Sonst gehen sie verloren.");
    EXPECT_EQ(WorkerFile(kVorlieben), "Excel");
    rig.Ui.SaveAnswers = {TModalResult::mrYes};
    EXPECT_TRUE(rig.Window->close());
    EXPECT_EQ(WorkerFile(kVorlieben), "Excel und Word");
}

// "Verwerfen" reloads the file from the store, so the later save builds on the model's "Word" and
// the discarded " und PDF" never comes back.
TEST_F(WissenPage, DiscardedEditsNeverOverwriteTheModelsChange) {
    rig.Login();
    rig.Window->ShowPage(TPage::pgWissen);
    ClickRow(kVorlieben);
    Type(" und PDF");
    rig.Ui.SaveAnswers = {TModalResult::mrNo};  // "Verwerfen" on the way to the chat
    rig.Window->ShowPage(TPage::pgChat);
    EXPECT_EQ(Editor(), "Excel");  // reloaded from the store
    EXPECT_FALSE(Page().MemoryDirty());

    ModelTurn({{"command", "str_replace"}, {"path", kVorlieben}, {"old_str", "Excel"}, {"new_str", "Word"}});
    rig.Window->ShowPage(TPage::pgWissen);
    Type(", kurz");
    ASSERT_TRUE(Page().SaveMemoryFile());
    EXPECT_EQ(WorkerFile(kVorlieben), "Word, kurz");
}

// The store changed under the unsaved edit, so the save is refused with a warning; the store keeps
// "Word" and the editor keeps the user's text, still dirty.
TEST_F(WissenPage, UnsavedEditsOverAChangedFileAreNotSaved) {
    rig.Login();
    rig.Window->ShowPage(TPage::pgWissen);
    ClickRow(kVorlieben);
    Type(" und PDF");
    rig.Worker.WithData([](fakes::TFakeWorkerData& d) { fakes::SetFakeMemoryFile(d, kVorlieben, "Word"); });
    EXPECT_FALSE(Page().SaveMemoryFile());
    EXPECT_EQ(WorkerFile(kVorlieben), "Word");
    EXPECT_TRUE(Page().MemoryDirty());
    EXPECT_EQ(Editor(), "Excel und PDF");  // the user's text stays in the editor
    ASSERT_FALSE(rig.Ui.Boxes.empty());
    EXPECT_EQ(rig.Ui.Boxes.back().Kind, TMessageKind::mkWarning);

    // "Aktualisieren" with "Verwerfen" shows the store's text.
    rig.Ui.SaveAnswers = {TModalResult::mrNo};
    Page().ButtonGelerntesAktualisierenClick();
    EXPECT_EQ(Editor(), "Word");
    EXPECT_FALSE(Page().MemoryDirty());
}

// With a clean editor a refresh rereads the open file without asking; once the file is gone from
// the store, the refresh closes it and shows the empty view.
TEST_F(WissenPage, RefreshRereadsTheOpenFileAndForgetsAVanishedOne) {
    rig.Login();
    rig.Window->ShowPage(TPage::pgWissen);
    ClickRow(kVorlieben);
    rig.Worker.WithData([](fakes::TFakeWorkerData& d) { fakes::SetFakeMemoryFile(d, kVorlieben, "Word"); });
    Page().ButtonGelerntesAktualisierenClick();
    EXPECT_EQ(Editor(), "Word");
    rig.Worker.WithData([](fakes::TFakeWorkerData& d) { d.Extensions["memory"]["files"].erase(kVorlieben); });
    Page().ButtonGelerntesAktualisierenClick();
    EXPECT_EQ(Page().MemoryFile(), "");
    EXPECT_EQ(Editor(), "");
    EXPECT_TRUE(Page().EmptyWissen->isVisibleTo(&Page()));
}

}  // namespace

// Two names that differ only in the case of one letter are both listed; after each refresh exactly
// the file that was open is still selected and open.
TEST_F(WissenPage, OfTwoNamesThatDifferOnlyInLetterCaseTheOpenFileStaysSelected) {
    constexpr const char* kGross = "/memories/global/Konventionen.md";
    rig.Worker.WithData([&](fakes::TFakeWorkerData& d) { fakes::SetFakeMemoryFile(d, kGross, "Groß"); });
    rig.Login();
    rig.Window->ShowPage(TPage::pgWissen);
    for (const std::string path : {kKonventionen, kGross}) {
        ClickRow(path);
        ASSERT_EQ(Page().MemoryFile(), path);
        Page().ButtonGelerntesAktualisierenClick();
        EXPECT_EQ(Selected(), path);
        EXPECT_EQ(Page().MemoryFile(), path);
    }
}
