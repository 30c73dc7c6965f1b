// The start builds only the page the first paint shows; the others are built
// when first shown, and what they show was kept meanwhile: every log line since
// the start, the demonstration's notes.
#include <fstream>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>

#include "common/TextFile.h"
#include "tests/window/WindowTestRig.h"
#include "ui/KyMemo.h"
#include "ui/window/wissen/WissenPage.h"

using namespace quarvel;
using namespace quarvel::testing;

TEST(PagesOnDemand, TheLogPageBuiltLateShowsEveryLineSinceTheStart) {
    TWindowRig rig;
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    ASSERT_EQ(w.ActivePage(), TPage::pgEinstellungen);  // no connection yet: the settings come first
    EXPECT_FALSE(w.PageBuilt(TPage::pgLog));
    EXPECT_FALSE(w.PageBuilt(TPage::pgWissen));
    rig.Login();
    ASSERT_TRUE(w.Host().Connected()) << w.ConnectError();
    EXPECT_FALSE(w.PageBuilt(TPage::pgLog));
    const std::size_t lines = w.LogView().Lines().size();
    ASSERT_GT(lines, 3u);
    w.ShowPage(TPage::pgLog);
    ASSERT_TRUE(w.PageBuilt(TPage::pgLog));
    // Every line, from the start's first on, is drawn, in order.
    EXPECT_EQ(w.LogPage().View().DrawnLines(), static_cast<int>(lines));
    const QString shown = w.LogPage().RichViewLog->toPlainText();
    const int started = shown.indexOf(QStringLiteral("Anwendung gestartet"));
    const int greeted = shown.indexOf(QStringLiteral("Guten Tag, Anna!"));
    EXPECT_GE(started, 0);
    EXPECT_GT(greeted, started);
    // Lines after the page was built join it at once.
    w.AppendLog("Nachher geschrieben");
    EXPECT_TRUE(w.LogPage().RichViewLog->toPlainText().endsWith(QStringLiteral("Nachher geschrieben")));
}

TEST(PagesOnDemand, TheWissenPageBuiltLateShowsTheDemonstrationsNotes) {
    fakes::TScopedEnv demo("QUARVEL_DEMO", "1");
    TWindowRig rig;
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    ASSERT_EQ(w.ActivePage(), TPage::pgChat);
    EXPECT_FALSE(w.PageBuilt(TPage::pgWissen));
    EXPECT_FALSE(w.PageBuilt(TPage::pgLog));
    w.ShowPage(TPage::pgWissen);
    ASSERT_TRUE(w.PageBuilt(TPage::pgWissen));
    TWissenPage& page = w.Wissen();
    EXPECT_EQ(page.ListBoxGelerntes->count(), 3);
    EXPECT_EQ(page.MemoryFile(), "/memories/begriffe.md");
    EXPECT_TRUE(page.EditorText().contains(QStringLiteral("Coach")));
    EXPECT_TRUE(page.ButtonGelerntesSpeichern->isEnabled());
}

// The file list's width the user gave it comes back on a page built later, and
// a page never built keeps the stored width when the settings are written.
TEST(PagesOnDemand, TheWissenListWidthSurvivesAPageNotYetBuilt) {
    TWindowRig rig;
    std::filesystem::create_directories(rig.SettingsDir());
    {
        std::ofstream ini(rig.SettingsDir() / "settings.ini");
        ini << "[Fenster]\nWissenListe=260\n";
    }
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    EXPECT_FALSE(w.PageBuilt(TPage::pgWissen));
    w.SaveSettings();
    EXPECT_NE(ReadTextFile(w.SettingsFileName()).find("WissenListe=260"), std::string::npos);
    w.ShowPage(TPage::pgWissen);
    EXPECT_EQ(w.Wissen().FilesWidth(), 260);
}
