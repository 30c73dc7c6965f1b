// The archive page on its own, offscreen, over a temporary archiv.db seeded
// through the archive itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "common/Sqlite.h"
#include "common/Utf8.h"
#include "tests/window/archive/ArchivePageRig.h"
#include "ui/UiKit.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

class ArchivePage : public ::testing::Test {
protected:
    TArchivePageRig rig;
    void SetUp() override {
        rig.Seed(TenTurns());
        rig.Open();
    }
};

TEST(ArchivePagePlain, PreviewTextIsOneLineOfWords) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"**Fett** und | Tabelle |\r\n---\nZeile", "Fett und Tabelle Zeile"},
        {"  a\r\n\r\nb  ", "a b"},
        {"a\rb", "a\rb"},  // a lone CR stays
        {"----", "-"},     // "---" goes first, then nothing more
        {"***x***", "*x*"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ArchivePreviewText(c.in), c.out) << c.in;
    // A long answer: its start only (more than any row shows), marked as cut, never inside a character.
    const std::string word = "Prüfung ";
    std::string longText;
    while (longText.size() < 100000) longText += word;
    const std::string preview = ArchivePreviewText(longText);
    EXPECT_LE(preview.size(), kArchivePreviewBytes + std::string("…").size());
    EXPECT_GE(preview.size(), 300u);
    EXPECT_TRUE(preview.ends_with("…"));
    EXPECT_TRUE(IsValidUtf8(preview));
}

TEST(ArchivePagePlain, CountTextsAndEmptyStates) {
    TArchivePageRig rig;
    rig.Seed({});
    rig.Open();
    EXPECT_EQ(rig.Count(), "0 Einträge");
    EXPECT_TRUE(rig.Page->EmptyArchiv->isVisible());
    EXPECT_EQ(rig.Page->EmptyArchiv->Title().toStdString(), "Keine Einträge");
    EXPECT_TRUE(rig.Page->EmptyArchiv->LinkCaption().isEmpty());

    rig.AddTurn(SeedEntry(TenTurns()[0]));
    rig.Wait();
    EXPECT_EQ(rig.Count(), "1 Eintrag");
    EXPECT_FALSE(rig.Page->EmptyArchiv->isVisible());
    EXPECT_TRUE(rig.Page->ListBoxArchiv->isVisible());

    // After a turn while another page is shown: the archive's total, also for one row.
    rig.Active = false;
    rig.Search("gibt es nicht");
    rig.AddTurn(SeedEntry(TenTurns()[1]));
    rig.Wait();
    EXPECT_EQ(rig.Count(), "2 Einträge");
    rig.Page->EditArchivSuche->clear();
    rig.Wait();
    EXPECT_EQ(rig.Count(), "2 Einträge");
}

TEST_F(ArchivePage, ListsNewestFirstAndOffersEachDatabaseOnce) {
    EXPECT_EQ(rig.Count(), "10 Einträge");
    EXPECT_EQ(rig.Shown().front(), "Wie viele offene Rechnungen?");
    EXPECT_EQ(rig.Shown().back(), "Welche Kurse beginnen im Mai?");
    // Sorted ignoring case; the spelling met first (newest row) stays.
    EXPECT_EQ(rig.FilterItems(), (std::vector<std::string>{"Alle Datenbanken", "Demo", "Schule"}));
    // The items carry the ids, never shown as text.
    EXPECT_EQ(rig.Page->ListBoxArchiv->item(0)->text().toStdString(), "10");
    EXPECT_TRUE(rig.Log.at(0).rfind("Archiv geöffnet: ", 0) == 0) << rig.Log.at(0);
    EXPECT_NE(rig.Log.at(0).find("(10 Einträge)"), std::string::npos);
}

TEST_F(ArchivePage, SearchKeepsTheMeaningOfTheArchiveQuery) {
    const struct {
        const char* search;
        std::vector<std::string> shown;
    } cases[] = {
        {"RAUM", {"Raum 4 buchen"}},                        // ASCII letter case ignored
        {"  raum  ", {"Raum 4 buchen"}},                    // trimmed
        {"R_um", {"Raum 4 buchen"}},                        // "_" is one character
        {"liste.docx", {"Liste der Teilnehmer exportieren"}},  // the file list is searched
        {"gebucht", {"Raum 4 buchen"}},                     // the answer is searched
        {"Personen warten", {"Warteliste Kurs 12"}},
    };
    for (const auto& c : cases) {
        rig.Search(c.search);
        EXPECT_EQ(rig.Shown(), c.shown) << c.search;
    }
    rig.Search("%");
    EXPECT_EQ(rig.Count(), "10 Einträge");
}

TEST_F(ArchivePage, SearchWithoutHitsOffersToResetIt) {
    rig.Search("  Zauberwort ");
    EXPECT_EQ(rig.Count(), "0 Einträge");
    ASSERT_TRUE(rig.Page->EmptyArchiv->isVisible());
    EXPECT_EQ(rig.Page->EmptyArchiv->Title().toStdString(), "Keine Einträge für „Zauberwort“");
    EXPECT_EQ(rig.Page->EmptyArchiv->LinkCaption().toStdString(), "Suche zurücksetzen");
    rig.Page->EmptyArchivLinkClick();
    rig.Wait();
    EXPECT_TRUE(rig.Page->EditArchivSuche->text().isEmpty());
    EXPECT_TRUE(rig.Page->EditArchivSuche->hasFocus());
    EXPECT_EQ(rig.Count(), "10 Einträge");
    EXPECT_FALSE(rig.Page->EmptyArchiv->isVisible());
}

TEST_F(ArchivePage, AKeystrokeAsksAtOnceAndTheAnswerWaitsForTheTypingToRest) {
    // The search runs while the typist rests instead of after the rest; what
    // is shown is still only the answer to the whole word.
    QTest::keyClicks(rig.Page->EditArchivSuche, QStringLiteral("Zauber"));
    EXPECT_NE(rig.Page->WantedListing(), 0u);
    EXPECT_EQ(rig.Count(), "10 Einträge");
    QTest::keyClicks(rig.Page->EditArchivSuche, QStringLiteral("wort"));
    rig.Wait();
    EXPECT_EQ(rig.Page->WantedListing(), 0u);
    EXPECT_EQ(rig.Count(), "0 Einträge");
    EXPECT_EQ(rig.Page->EmptyArchiv->Title().toStdString(), "Keine Einträge für „Zauberwort“");
}

TEST_F(ArchivePage, TheResetLinkIsReachedAndFollowedWithTheKeyboard) {
    rig.Page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.Page.get()));
    rig.Search("Zauberwort");
    ASSERT_TRUE(rig.Page->EmptyArchiv->isVisible());
    rig.Page->EditArchivSuche->setFocus();
    for (int i = 0; i < 20 && QApplication::focusWidget() != rig.Page->EmptyArchiv; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), rig.Page->EmptyArchiv);
    // The focus shows around the link.
    const QImage focused = rig.Page->EmptyArchiv->grab().toImage();
    const QRect link = rig.Page->EmptyArchiv->LinkRect();
    EXPECT_EQ(focused.pixelColor(link.center().x(), link.top() - 3), kClFocus);
    QTest::keyClick(rig.Page->EmptyArchiv, Qt::Key_Return);
    rig.Wait();
    EXPECT_TRUE(rig.Page->EditArchivSuche->text().isEmpty());
    EXPECT_TRUE(rig.Page->EditArchivSuche->hasFocus());
    EXPECT_EQ(rig.Count(), "10 Einträge");
}

TEST_F(ArchivePage, DatabaseFilterIgnoresCaseAndSurvivesASearchWhileItHasRows) {
    rig.Filter("Demo");
    EXPECT_EQ(rig.Count(), "6 Einträge");  // "Demo" and "demo"
    rig.Search("rechnung");
    EXPECT_EQ(rig.Page->ComboBoxArchivDb->currentText().toStdString(), "Demo");
    EXPECT_EQ(rig.Shown(), (std::vector<std::string>{"Wie viele offene Rechnungen?"}));
    EXPECT_EQ(rig.Count(), "1 Eintrag");
    // A search without rows of that database falls back to all databases.
    rig.Search("raum");
    EXPECT_EQ(rig.Page->ComboBoxArchivDb->currentIndex(), 0);
    EXPECT_EQ(rig.FilterItems(), (std::vector<std::string>{"Alle Datenbanken", "Schule"}));
    EXPECT_EQ(rig.Shown(), (std::vector<std::string>{"Raum 4 buchen"}));
}

TEST_F(ArchivePage, SelectionIsKeptByIdAcrossRefreshes) {
    rig.SelectQuestion("Raum 4 buchen");
    const std::int64_t id = rig.Page->SelectedID();
    EXPECT_EQ(id, 6);
    EXPECT_TRUE(rig.Page->PanelArchivToolbar->isVisible());
    // A new turn moves the row down; it stays selected.
    rig.AddTurn(SeedEntry(TenTurns()[4]));
    rig.Wait();
    EXPECT_EQ(rig.Page->SelectedID(), id);
    EXPECT_EQ(rig.Page->ListBoxArchiv->currentRow(), 5);
    // Filtered away: no selection, no toolbar, an empty detail.
    rig.Filter("Demo");
    EXPECT_EQ(rig.Page->SelectedID(), 0);
    EXPECT_FALSE(rig.Page->PanelArchivToolbar->isVisible());
    EXPECT_TRUE(rig.Detail().empty());
    EXPECT_TRUE(rig.Page->LabelArchivZeit->text().isEmpty());
}

TEST_F(ArchivePage, DetailShowsEveryPartOfTheRow) {
    rig.SelectQuestion("Wie viele offene Rechnungen?");
    EXPECT_EQ(rig.Page->LabelArchivZeit->text().toStdString(), "08.12.2026 · 07:05:09");
    const std::string d = rig.Detail();
    for (const char* part : {"Demo", "ANNA", "claude-sonnet-4-5", "12.345 ms", "1.234 ein · 56 aus Token", "FRAGE",
                             "Wie viele offene Rechnungen?", "ANTWORT", "Es sind 12 offene Rechnungen.", "WERKZEUGE",
                             "search_objects", "count_objects", "DATEIEN", "Keine Dateien angehängt"})
        EXPECT_NE(d.find(part), std::string::npos) << part << "\n" << d;
    EXPECT_EQ(d.find("FEHLER"), std::string::npos);

    rig.SelectQuestion("Rechnung 2026-17 prüfen");
    const std::string failed = rig.Detail();
    for (const char* part : {"FEHLER", "Verbindung zum Worker unterbrochen", "(keine Antwort)", "0 ms",
                             "0 ein · 0 aus Token"})
        EXPECT_NE(failed.find(part), std::string::npos) << part << "\n" << failed;

    rig.SelectQuestion("Liste der Teilnehmer exportieren");
    const std::string files = rig.Detail();
    EXPECT_NE(files.find("a ×2"), std::string::npos) << files;
    EXPECT_NE(files.find("/home/anna/Dokumente/Quarvel3/Liste.xlsx\n/home/anna/Dokumente/Quarvel3/Liste.docx"),
              std::string::npos)
        << files;

    rig.SelectQuestion("Hallo");
    EXPECT_NE(rig.Detail().find("Keine Werkzeuge verwendet"), std::string::npos);
}

TEST_F(ArchivePage, RowsAreDrawnAsTheListShowsThem) {
    rig.SelectQuestion("Wie viele offene Rechnungen?");
    QListWidget* list = rig.Page->ListBoxArchiv;
    const QImage picture = list->viewport()->grab().toImage();
    const double ratio = picture.devicePixelRatio();
    auto at = [&](int x, int y) { return picture.pixelColor(QPoint(int(x * ratio), int(y * ratio))); };
    const QRect first = list->visualItemRect(list->item(0));
    const QRect second = list->visualItemRect(list->item(1));
    EXPECT_EQ(first.height(), TArchivePage::kRowHeight);
    EXPECT_EQ(at(1, first.top() + 60), kClAccent);       // the selection bar
    EXPECT_EQ(at(10, first.top() + 60), kClAccentSoft);  // the selected ground
    EXPECT_EQ(at(1, second.top() + 60), kClWhite);
    EXPECT_EQ(at(60, first.bottom()), kClBorderLight);   // the row's line
    // The database chip at the top right of the inner rectangle.
    EXPECT_EQ(at(first.right() - 20 - 2, first.top() + 12 + 8), kClSurface);
}

TEST_F(ArchivePage, DeletingOneRowAsksFirst) {
    rig.SelectQuestion("Raum 4 buchen");
    rig.Ui.ConfirmAnswers = {false};
    rig.Page->ButtonArchivLoeschenClick();
    EXPECT_EQ(rig.Rows(), 10);
    ASSERT_EQ(rig.Ui.Questions.size(), 1u);
    EXPECT_EQ(rig.Ui.Questions[0], "Eintrag löschen? | Das lässt sich nicht rückgängig machen. | Löschen/Abbrechen");

    // Del on the list, as the menu item shows.
    rig.Ui.ConfirmAnswers = {true};
    rig.Page->ListBoxArchiv->setFocus();
    QTest::keyClick(rig.Page->ListBoxArchiv, Qt::Key_Delete);
    rig.Wait();
    EXPECT_EQ(rig.Rows(), 9);
    EXPECT_EQ(rig.Log.back(), "Archiveintrag vom 04.12.2026 09:00 gelöscht.");
    EXPECT_EQ(rig.Count(), "9 Einträge");
    EXPECT_EQ(rig.Page->SelectedID(), 0);
    EXPECT_FALSE(rig.Page->PanelArchivToolbar->isVisible());
    // Shift+Del is not the shortcut.
    rig.SelectQuestion("Hallo");
    QTest::keyClick(rig.Page->ListBoxArchiv, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(rig.Ui.Questions.size(), 2u);
}

TEST_F(ArchivePage, DeletingAllShownRowsTakesOnlyTheSearchedOnes) {
    rig.Search("rechnung");
    ASSERT_EQ(rig.Count(), "2 Einträge");
    rig.Page->PopupMenuArchivPopup(QPoint(10, 10));
    EXPECT_TRUE(rig.Page->MenuArchivAlleLoeschen->isEnabled());
    EXPECT_EQ(rig.Page->SelectedID(), 10);  // the row under the pointer
    rig.Ui.ConfirmAnswers = {true};
    rig.Page->MenuArchivAlleLoeschenClick();
    rig.Wait();
    EXPECT_EQ(rig.Ui.Questions.back(),
              "2 Archiveinträge löschen? | Alle derzeit angezeigten Einträge werden gelöscht. Das lässt sich nicht "
              "rückgängig machen. | Löschen/Abbrechen");
    EXPECT_EQ(rig.Log.back(), "2 Archiveinträge gelöscht.");
    EXPECT_EQ(rig.Rows(), 8);
    EXPECT_EQ(rig.Count(), "0 Einträge");
    rig.Page->PopupMenuArchivPopup(QPoint(10, 10));
    EXPECT_FALSE(rig.Page->MenuArchivAlleLoeschen->isEnabled());
}

TEST_F(ArchivePage, DeletingAllShownRowsIsOneTransaction) {
    {
        // A row that refuses to go: nothing at all may be deleted then.
        TSqliteDatabase db(rig.File(), TSqliteFileAccess::Private);
        db.Execute("CREATE TRIGGER bleibt BEFORE DELETE ON archiv WHEN old.id = 3 BEGIN SELECT RAISE(ABORT, 'gesperrt'); END");
    }
    rig.Ui.ConfirmAnswers = {true};
    rig.Page->MenuArchivAlleLoeschenClick();
    rig.Wait();
    EXPECT_TRUE(std::any_of(rig.Log.begin(), rig.Log.end(), [](const std::string& line) {
        return line.starts_with("Archiv: Einträge konnten nicht gelöscht werden: ");
    }));
    rig.Page->RefreshArchiveList();
    rig.Wait();
    EXPECT_EQ(rig.Rows(), 10);
}

TEST_F(ArchivePage, TakeOverAndRunAgainFollowTheTurnState) {
    rig.SelectQuestion("Liste der Teilnehmer exportieren");
    EXPECT_TRUE(rig.Page->ButtonArchivWiederholen->isEnabled());
    rig.Page->ButtonArchivUebernehmenClick();
    rig.Page->ButtonArchivWiederholenClick();
    rig.Page->ListBoxArchivDblClick();
    EXPECT_EQ(rig.TakenOver, (std::vector<std::string>{"Liste der Teilnehmer exportieren"}));
    EXPECT_EQ(rig.RunAgain, (std::vector<std::string>(2, "Liste der Teilnehmer exportieren")));

    const struct {
        bool connected, busy, again, takeOver, remove;
    } cases[] = {
        {true, false, true, true, true},
        {false, false, false, true, true},
        {true, true, false, false, true},
    };
    for (const auto& c : cases) {
        rig.Connected = c.connected;
        rig.Busy = c.busy;
        rig.Page->UpdateState(c.connected, c.busy);
        EXPECT_EQ(rig.Page->ButtonArchivWiederholen->isEnabled(), c.again) << c.connected << c.busy;
        EXPECT_EQ(rig.Page->ButtonArchivUebernehmen->isEnabled(), c.takeOver) << c.connected << c.busy;
        EXPECT_EQ(rig.Page->ButtonArchivLoeschen->isEnabled(), c.remove) << c.connected << c.busy;
    }
    // Busy: a double click does not run the question again.
    rig.Page->ListBoxArchivDblClick();
    EXPECT_EQ(rig.RunAgain.size(), 2u);
    rig.Page->PopupMenuArchivPopup(QPoint(10, 10));
    EXPECT_FALSE(rig.Page->MenuArchivAlleLoeschen->isEnabled());
}

TEST_F(ArchivePage, AddedRowsGetTheSignedInDatabaseAndUser) {
    rig.Database = "Akademie";
    rig.User = "BERND";
    TArchiveEntry e = SeedEntry(TenTurns()[0]);
    e.Datenbank = "falsch";
    rig.AddTurn(e);
    rig.Wait();
    TArchiveEntry stored;
    ASSERT_TRUE(rig.Page->Keeper()->Get(11, stored));
    EXPECT_EQ(stored.Datenbank, "Akademie");
    EXPECT_EQ(stored.Benutzer, "BERND");
    EXPECT_EQ(rig.FilterItems(), (std::vector<std::string>{"Alle Datenbanken", "Akademie", "Demo", "Schule"}));

    // A row that cannot be stored is only logged.
    {
        TSqliteDatabase db(rig.File(), TSqliteFileAccess::Private);
        db.Execute("CREATE TRIGGER voll BEFORE INSERT ON archiv BEGIN SELECT RAISE(ABORT, 'Archiv voll'); END");
    }
    rig.AddTurn(e);
    rig.Wait();
    // SQLite's own words (here the trigger's) are not shown: its result code is, in German.
    EXPECT_EQ(rig.Log.back(), "Archiv: Eintrag konnte nicht gespeichert werden: Datenbankfehler in „archiv.db“: Eine "
                              "Regel der Datenbank wurde verletzt.");
}

// A turn whose thread outlived the window's close (it did not end in time)
// hands its row to an archive that is gone: nothing is kept, nothing touched.
TEST(ArchivePagePlain, ATurnThatOutlivesTheArchiveKeepsNothing) {
    TArchivePageRig rig;
    rig.Seed({TenTurns()[0]});
    rig.Open();
    const TWindowArchive::TTurnKeeper keep = rig.Archive->TurnKeeper();
    rig.Archive.reset();
    TArchiveEntry late = SeedEntry(TenTurns()[1]);
    keep(late);
    EXPECT_TRUE(std::filesystem::exists(rig.File()));
    TChatArchive archive(rig.File());
    archive.Open();
    EXPECT_EQ(archive.Count(), 1);
}

TEST(ArchivePagePlain, AnArchivePathThatIsAFolderLeavesThePageWithoutArchive) {
    TArchivePageRig rig;
    std::filesystem::create_directories(rig.File());
    rig.Open();
    EXPECT_FALSE(rig.Page->IsOpen());
    EXPECT_EQ(rig.Count(), "Archiv nicht verfügbar");
    ASSERT_FALSE(rig.Log.empty());
    EXPECT_EQ(rig.Log.back(), "Archiv konnte nicht geöffnet werden: Die Datenbank „" + rig.File().string() +
                                  "“ ist ein Ordner, keine Datei.");
    // Every action does nothing.
    rig.Page->RefreshArchiveList();
    rig.AddTurn(SeedEntry(TenTurns()[0]));
    rig.Page->MenuArchivAlleLoeschenClick();
    rig.Page->ButtonArchivLoeschenClick();
    rig.Search("x");
    EXPECT_EQ(rig.Count(), "Archiv nicht verfügbar");
    EXPECT_TRUE(rig.Ui.Questions.empty());
    EXPECT_FALSE(rig.Page->PanelArchivToolbar->isVisible());
}

// The listing runs beside the window: typing asks nothing until it pauses,
// and the list then answers the text as it stands.
TEST_F(ArchivePage, TypingListsOnceTheTypingPauses) {
    rig.Page->EditArchivSuche->setFocus();
    QTest::keyClicks(rig.Page->EditArchivSuche, QStringLiteral("raum"));
    // Nothing changed yet: the keystrokes only restarted the pause.
    EXPECT_TRUE(rig.Page->ListingPending());
    EXPECT_EQ(rig.Count(), "10 Einträge");
    rig.Wait();
    EXPECT_EQ(rig.Shown(), (std::vector<std::string>{"Raum 4 buchen"}));
    // An older listing's answer that arrives after a newer request is dropped.
    rig.Page->EditArchivSuche->setText(QStringLiteral("kurs"));
    rig.Page->RefreshArchiveList();
    rig.Page->EditArchivSuche->setText(QStringLiteral("zertifikat"));
    rig.Page->RefreshArchiveList();
    rig.Wait();
    EXPECT_EQ(rig.Shown(), (std::vector<std::string>{"Zertifikat drucken"}));
}

}  // namespace
