// The archive page inside the real window, against the fake worker and the
// scripted model: turns land on it, questions go back into the chat.
#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include "tests/window/archive/ArchivePageRig.h"
#include "tests/fakes/SqliteLockHolder.h"
#include "ui/KyNavList.h"
#include "ui/window/chat/Composer.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

struct TArchiveWindowRig : TWindowRig {
    TArchivePage& Page() { return Window->ArchivePage(); }
    void ShowArchive() {
        Window->NavMain->Select(1);
        ASSERT_TRUE(WaitArchiveListed(Page(), 20000));
    }
    void Ask(const std::string& question, const std::string& answer) {
        Model.QueueJson(TextAnswer(answer));
        Window->Composer().MemoCommand->setPlainText(QString::fromStdString(question));
        Window->ButtonSendClick();
        WaitIdle();
        // The archive takes the turn beside the window; the page follows its notice.
        ASSERT_TRUE(WaitArchiveListed(Page(), 20000));
    }
    std::string Count() { return Page().LabelCountArchiv->text().toStdString(); }
    std::string Composer() { return Window->Composer().MemoCommand->toPlainText().toStdString(); }
};

TEST(ArchiveWindow, TurnsLandOnThePageAndItsQuestionsGoBackToTheChat) {
    TArchiveWindowRig rig;
    rig.Open();
    rig.Login();
    rig.ShowArchive();
    EXPECT_EQ(rig.Window->ActivePage(), TPage::pgArchiv);
    EXPECT_EQ(rig.Count(), "0 Einträge");  // the greeting is not archived

    // A turn while another page is shown: the header names the archive's total.
    rig.Window->NavMain->Select(0);
    rig.Ask("Wie viele Kurse gibt es?", "Es gibt **drei** Kurse.");
    EXPECT_EQ(rig.Count(), "1 Einträge");
    rig.ShowArchive();
    EXPECT_EQ(rig.Count(), "1 Eintrag");
    ASSERT_EQ(rig.Page().Entries().size(), 1u);
    const TArchiveEntry row = rig.Page().Entries()[0];
    EXPECT_EQ(row.Datenbank, rig.Window->Host().DatabaseName());
    EXPECT_EQ(row.Benutzer, "anna");
    EXPECT_EQ(rig.Page().ComboBoxArchivDb->count(), 2);

    // "In Eingabe übernehmen": the composer holds the question, focused, on the chat page.
    rig.Page().ListBoxArchiv->setCurrentRow(0);
    ASSERT_TRUE(rig.Page().ButtonArchivUebernehmen->isEnabled());
    rig.Page().ButtonArchivUebernehmen->Click();
    EXPECT_EQ(rig.Window->ActivePage(), TPage::pgChat);
    EXPECT_EQ(rig.Composer(), "Wie viele Kurse gibt es?");
    EXPECT_TRUE(rig.Window->Composer().MemoCommand->hasFocus());
    rig.Window->Composer().MemoCommand->clear();

    // "Erneut ausführen": a new visible turn with the archived question.
    rig.ShowArchive();
    EXPECT_EQ(rig.Page().SelectedID(), row.ID);  // the selection survived the page switch
    rig.Model.QueueJson(TextAnswer("Immer noch drei."));
    rig.Page().ButtonArchivWiederholen->Click();
    EXPECT_EQ(rig.Window->ActivePage(), TPage::pgChat);
    rig.WaitIdle();
    EXPECT_TRUE(rig.Window->TranscriptText().contains(QStringLiteral("Immer noch drei.")));
    const Json question = rig.Model.Requests().back().BodyJson()["messages"].back()["content"];
    EXPECT_NE(question.dump().find("Wie viele Kurse gibt es?"), std::string::npos) << question.dump();
    rig.ShowArchive();
    EXPECT_EQ(rig.Count(), "2 Einträge");

    // Without a connection the question cannot run again, but can be taken over.
    rig.Window->ConnectionCardDisconnect();
    rig.Page().ListBoxArchiv->setCurrentRow(0);
    EXPECT_FALSE(rig.Page().ButtonArchivWiederholen->isEnabled());
    EXPECT_TRUE(rig.Page().ButtonArchivUebernehmen->isEnabled());
}

TEST(ArchiveWindow, ATurnFinishedWhileThePageIsShownAppearsInTheList) {
    TArchiveWindowRig rig;
    rig.Open();
    rig.Login();
    rig.Ask("Erste Frage", "Erste Antwort");
    rig.ShowArchive();
    rig.Page().ListBoxArchiv->setCurrentRow(0);
    const std::int64_t first = rig.Page().SelectedID();
    // The run again switches to the chat; coming back mid-turn, the finished turn lands in the list.
    rig.Model.Queue(fakes::TScriptedReply{200, TextAnswer("Zweite Antwort").dump(), "application/json", 300});
    rig.Page().ButtonArchivWiederholenClick();
    rig.Window->NavMain->Select(1);
    EXPECT_FALSE(rig.Page().ButtonArchivWiederholen->isEnabled());  // a turn runs
    rig.WaitIdle();
    ASSERT_TRUE(WaitArchiveListed(rig.Page(), 20000));
    EXPECT_EQ(rig.Count(), "2 Einträge");
    EXPECT_EQ(rig.Page().SelectedID(), first);
    EXPECT_EQ(rig.Page().ListBoxArchiv->currentRow(), 1);
}

TEST(ArchiveWindow, AnArchiveThatIsAFolderLeavesTheProgramWorking) {
    TArchiveWindowRig rig;
    std::filesystem::create_directories(rig.SettingsDir() / "archiv.db");
    rig.Open();
    EXPECT_EQ(rig.LogLines("Archiv konnte nicht geöffnet werden: ").size(), 1u);
    rig.Login();
    rig.Ask("Geht es trotzdem?", "Ja.");
    EXPECT_TRUE(rig.Window->TranscriptText().contains(QStringLiteral("Ja.")));
    rig.ShowArchive();
    EXPECT_EQ(rig.Count(), "Archiv nicht verfügbar");
    for (const auto& line : rig.LogLines("Archiv: ")) ADD_FAILURE() << line;
}

TEST(ArchiveWindow, PictureOfTheArchivePage) {
    TArchiveWindowRig rig;
    {
        TChatArchive archive(rig.SettingsDir() / "archiv.db");
        archive.Open();
        for (const TSeedRow& r : TenTurns()) archive.Add(SeedEntry(r));
    }
    rig.Open();
    rig.Login();
    rig.ShowArchive();
    const int listWidth = rig.Page().PanelArchivList->width();
    rig.Page().ListBoxArchiv->setCurrentRow(0);
    // Seen in the window: buttons stretched to the bar's height, rows wider than
    // the list, the list narrowed by the toolbar that comes with a selected row.
    EXPECT_EQ(rig.Page().PanelArchivList->width(), listWidth);
    for (TKyButton* b : {rig.Page().ButtonArchivAktualisieren, rig.Page().ButtonArchivLoeschen,
                         rig.Page().ButtonArchivUebernehmen, rig.Page().ButtonArchivWiederholen})
        EXPECT_EQ(b->height(), 36);
    QListWidget* list = rig.Page().ListBoxArchiv;
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_EQ(list->visualItemRect(list->item(0)).width(), list->viewport()->width());
    QDir().mkpath(QStringLiteral(QUARVEL_ARTEFACT_DIR));
    ASSERT_TRUE(rig.Window->grab().save(QStringLiteral(QUARVEL_ARTEFACT_DIR "/archiv.png")));
}

}  // namespace

namespace {

// Pixels of the warm colours of emoji (a yellow hand, a party popper, a skin
// tone); the window's own colours (ink, blues, greens, the danger red, the
// light grounds) are none of them.
int EmojiPixels(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            if (c.red() > 150 && c.red() > c.blue() + 70 && c.green() > c.blue() + 30) ++n;
        }
    return n;
}

}  // namespace

// Emoji in a question and an answer are drawn with the system's colour emoji
// font in the transcript (bubble and Markdown answer) and in the archive's
// detail; the same turn without emoji has none of their colours.
TEST(ArchiveWindow, EmojiAreDrawnInColourInTheChatAndTheArchiveDetail) {
    TArchiveWindowRig rig;
    rig.Open();
    rig.Login();
    TKyRichView* transcript = rig.Window->ChatPage().TranscriptView();
    rig.Ask("Wie geht es?", "Gut, **danke**.");
    EXPECT_EQ(EmojiPixels(transcript->grab().toImage()), 0);
    rig.Window->ChatPage().Transcript().Clear();
    rig.Ask("Hallo 👋", "Geschafft 🎉 👍🏽\n\n| Kurs | Stimmung |\n|---|---|\n| Deutsch B1 | 👍🏽 |");
    QCoreApplication::processEvents();
    EXPECT_GT(EmojiPixels(transcript->grab().toImage()), 100) << "no colour emoji font (fonts-noto-color-emoji)?";
    rig.ShowArchive();
    ASSERT_EQ(rig.Page().Entries().size(), 2u);
    for (const int row : {1, 0}) {
        rig.Page().ListBoxArchiv->setCurrentRow(row);
        rig.Page().ListBoxArchivClick();
        QCoreApplication::processEvents();
        const int pixels = EmojiPixels(rig.Page().RichViewArchivDetail->grab().toImage());
        if (row == 1) EXPECT_EQ(pixels, 0);
        else EXPECT_GT(pixels, 100);
    }
}

// Another program writes archiv.db (BEGIN IMMEDIATE) while a turn ends and
// the window closes: the turn's end does not wait for the lock, the close
// ends within its bound, and the turn is in the archive after the next start.
TEST(ArchiveWindow, ATurnAndTheCloseUnderTheLockLoseNothing) {
    TArchiveWindowRig rig;
    rig.Open();
    rig.Login();
    const std::filesystem::path file = rig.SettingsDir() / "archiv.db";
    {
        fakes::TSqliteLockHolder lock(file, "IMMEDIATE");
        ASSERT_TRUE(lock.Held());
        QElapsedTimer clock;
        clock.start();
        rig.Model.QueueJson(TextAnswer("Gesperrt beantwortet."));
        rig.Window->Composer().MemoCommand->setPlainText(QStringLiteral("Frage unter der Sperre"));
        rig.Window->ButtonSendClick();
        rig.WaitIdle();
        EXPECT_LT(clock.elapsed(), 3000);  // SQLite's busy time is 5 s
        clock.restart();
        rig.Window->close();
        EXPECT_FALSE(rig.Window->isVisible());
        // Its 3 s deadline and the journal of waiting turns within it; a sanitizer build
        // on a busy machine takes a few tens of milliseconds more for the file.
        EXPECT_LT(clock.elapsed(), 4000);
        EXPECT_TRUE(std::filesystem::exists(rig.Page().Keeper()->WaitingFile().Path()));
        rig.Window.reset();
    }
    rig.Open();
    ASSERT_TRUE(rig.Page().Keeper()->WaitIdle(20000));
    // No journal of waiting turns is left beside the archive.
    for (const auto& entry : std::filesystem::directory_iterator(rig.SettingsDir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with("archiv-wartend") && name.ends_with(".json")) << name;
    }
    TChatArchive archive(file);
    archive.Open();
    const std::vector<TArchiveEntry> rows = archive.List("", 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Frage, "Frage unter der Sperre");
}
