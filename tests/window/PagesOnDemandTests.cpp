// The start builds only the page the first paint shows; the others are built
// when first shown, and what they show was kept meanwhile: every log line since
// the start, the demonstration's notes.
#include <algorithm>
#include <fstream>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>

#include "common/TextFile.h"
#include "tests/window/WindowTestRig.h"
#include "tests/window/ArchiveWait.h"
#include "ui/KyCheckBox.h"
#include "ui/KyMemo.h"
#include "ui/KyRichView.h"
#include "ui/window/chat/Composer.h"
#include "ui/window/archive/ArchivePage.h"
#include "ui/window/chat/ConfirmPanel.h"
#include "ui/window/chat/NoticeStrip.h"
#include "ui/window/log/LogLinesView.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/settings/SettingsPage.h"
#include "ui/window/wissen/WissenPage.h"

using namespace quarvel;
using namespace quarvel::testing;

// The first paint shows neither the consent panel nor a notice: both are made
// when the first question or notice comes, the panel with its answers wired.
TEST(PagesOnDemand, TheConsentPanelAndTheNoticeStripAreMadeWhenFirstNeeded) {
    TWindowRig rig;
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    rig.Login();
    ASSERT_TRUE(w.Host().Connected()) << w.ConnectError();
    EXPECT_EQ(w.findChild<TConfirmPanel*>(), nullptr);
    EXPECT_EQ(w.findChild<TNoticeStrip*>(), nullptr);
    EXPECT_FALSE(w.ConfirmPanelVisible());
    w.ChatPage().Notice().ShowNotice(QStringLiteral("Titel"), QStringLiteral("Text"));
    EXPECT_EQ(w.findChild<TNoticeStrip*>(), &w.ChatPage().Notice());
    EXPECT_TRUE(w.ChatPage().Notice().isVisible());
}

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
    const QString shown = w.LogPage().RichViewLog->AllText();
    const int started = shown.indexOf(QStringLiteral("Anwendung gestartet"));
    const int greeted = shown.indexOf(QStringLiteral("Guten Tag, Anna!"));
    EXPECT_GE(started, 0);
    EXPECT_GT(greeted, started);
    // Lines after the page was built join it at once.
    w.AppendLog("Nachher geschrieben");
    EXPECT_TRUE(w.LogPage().RichViewLog->AllText().endsWith(QStringLiteral("Nachher geschrieben")));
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

namespace {

// A saved connection, so the window opens on the chat page with its login card.
void WriteSavedConnection(const TWindowRig& rig, const std::string& url, const std::string& settings) {
    std::filesystem::create_directories(rig.SettingsDir());
    std::ofstream(rig.SettingsDir() / "services.ini") << "[Service1]\nName=Akademie\nURL=" << url << "\nLastUser=anna\n";
    std::ofstream(rig.SettingsDir() / "settings.ini") << settings;
}

}  // namespace

// settings.ini's values are kept while the settings page is not built: a save
// writes them back, the page built later shows them, and what is edited there
// reaches the file.
TEST(PagesOnDemand, TheSettingsPageBuiltLateShowsTheStoredValuesAndSavesItsEdits) {
    TWindowRig rig;
    WriteSavedConnection(rig, rig.Worker.BaseUrl(),
                         "[Worker]\nURL=http://127.0.0.1:9/api/v1/\nName=Schulung\n"
                         "[Claude]\nEffort=high\nGedaechtnis=0\nOhneRueckfrage=1\n");
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    ASSERT_EQ(w.ActivePage(), TPage::pgChat);
    EXPECT_FALSE(w.PageBuilt(TPage::pgEinstellungen));
    w.SaveSettings();
    const std::string saved = ReadTextFile(w.SettingsFileName());
    for (const char* line : {"Name=Schulung", "Effort=high", "Gedaechtnis=0", "OhneRueckfrage=1"})
        EXPECT_NE(saved.find(line), std::string::npos) << line;
    EXPECT_FALSE(w.PageBuilt(TPage::pgEinstellungen));

    w.ShowPage(TPage::pgEinstellungen);
    ASSERT_TRUE(w.PageBuilt(TPage::pgEinstellungen));
    TSettingsPage& page = w.SettingsPage();
    EXPECT_EQ(page.EditURL->text(), QStringLiteral("http://127.0.0.1:9/api/v1/"));
    EXPECT_EQ(page.EditDbName->text(), QStringLiteral("Schulung"));
    EXPECT_EQ(page.ComboBoxEffort->currentText(), QStringLiteral("high"));
    EXPECT_FALSE(page.CheckBoxMemory->Checked());
    EXPECT_TRUE(page.CheckBoxAutoConfirm->Checked());
    QTest::keyClick(page.CheckBoxMemory, Qt::Key_Space);
    QTest::keyClicks(page.EditDbName, QStringLiteral("-Nord"));
    w.SaveSettings();
    const std::string edited = ReadTextFile(w.SettingsFileName());
    EXPECT_NE(edited.find("Gedaechtnis=1"), std::string::npos);
    EXPECT_NE(edited.find("Name=Schulung-Nord"), std::string::npos);
}

// A saved connection chosen on the login card before the settings page exists
// signs in with its address, and the page built afterwards shows it.
TEST(PagesOnDemand, ASavedConnectionChosenBeforeTheSettingsPageExistsSignsInAndShowsThere) {
    TWindowRig rig;
    fakes::TScopedEnv key("ANTHROPIC_API_KEY", "test-key");  // over the rig's blank one
    WriteSavedConnection(rig, rig.Worker.BaseUrl(), "[Worker]\nURL=http://127.0.0.1:9/api/v1/\n");
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    ASSERT_EQ(w.ActivePage(), TPage::pgChat);
    QComboBox* services = w.LoginCard().ComboBoxService;
    ASSERT_EQ(services->count(), 2);
    services->setCurrentIndex(1);
    emit services->activated(1);
    EXPECT_EQ(w.LoginCard().EditBenutzer->text().toLower(), QStringLiteral("anna"));
    w.LoginCard().EditPasswort->setText(QString::fromStdString(fakes::TFakeWorker::kPassword));
    rig.Model.QueueJson(TextAnswer("Guten Tag, Anna!"));
    w.ButtonConnectClick();
    rig.WaitIdle();
    ASSERT_TRUE(w.Host().Connected()) << w.ConnectError();
    EXPECT_FALSE(w.PageBuilt(TPage::pgEinstellungen));
    w.ShowPage(TPage::pgEinstellungen);
    TSettingsPage& page = w.SettingsPage();
    EXPECT_EQ(page.EditURL->text().toStdString(), rig.Worker.BaseUrl());
    EXPECT_EQ(page.EditDbName->text(), QStringLiteral("Akademie"));
    EXPECT_EQ(page.EditApiKey->text(), QStringLiteral("test-key"));
    EXPECT_FALSE(page.EditURL->isEnabled());  // connected: the address stays
}

// The archive keeps the turns while its page is not built; the page built
// later lists them, and the list's width from settings.ini comes back on it.
TEST(PagesOnDemand, TheArchivePageBuiltLateListsTheTurnsArchivedBeforeIt) {
    TWindowRig rig;
    std::filesystem::create_directories(rig.SettingsDir());
    std::ofstream(rig.SettingsDir() / "settings.ini") << "[Fenster]\nArchivListe=420\n";
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    rig.Login();
    ASSERT_TRUE(w.Host().Connected()) << w.ConnectError();
    rig.Model.QueueJson(TextAnswer("Es gibt drei Kurse."));
    w.RunCommand("Wie viele Kurse gibt es?", false);
    rig.WaitIdle();
    EXPECT_FALSE(w.PageBuilt(TPage::pgArchiv));
    w.SaveSettings();
    EXPECT_NE(ReadTextFile(w.SettingsFileName()).find("ArchivListe=420"), std::string::npos);

    w.ShowPage(TPage::pgArchiv);
    ASSERT_TRUE(w.PageBuilt(TPage::pgArchiv));
    TArchivePage& page = w.ArchivePage();
    ASSERT_TRUE(WaitArchiveListed(page, 20000));
    ASSERT_EQ(page.Visible().size(), 1u);
    EXPECT_EQ(page.VisibleEntry(0)->Frage, "Wie viele Kurse gibt es?");
    EXPECT_EQ(page.LabelCountArchiv->text(), QStringLiteral("1 Eintrag"));
    EXPECT_EQ(page.ListWidth(), 420);
}

// The first paint shows the login card: the transcript's view is made with its
// first item, in its place between the empty state and the composer, before
// the composer for Tab.
TEST(PagesOnDemand, TheTranscriptIsMadeWithItsFirstItemInItsPlaceForTab) {
    TWindowRig rig;
    fakes::TScopedEnv key("ANTHROPIC_API_KEY", "test-key");
    WriteSavedConnection(rig, rig.Worker.BaseUrl(), "");
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    ASSERT_EQ(w.ActivePage(), TPage::pgChat);
    EXPECT_EQ(w.ChatPage().findChild<TKyRichView*>(), nullptr);
    QComboBox* services = w.LoginCard().ComboBoxService;
    ASSERT_EQ(services->count(), 2);
    services->setCurrentIndex(1);
    emit services->activated(1);
    w.LoginCard().EditPasswort->setText(QString::fromStdString(fakes::TFakeWorker::kPassword));
    rig.Model.QueueJson(TextAnswer("Guten Tag, Anna!"));
    w.ButtonConnectClick();
    rig.WaitIdle();
    ASSERT_TRUE(w.Host().Connected()) << w.ConnectError();
    auto* view = w.ChatPage().findChild<TKyRichView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("Guten Tag, Anna!")));
    QWidget* composer = w.Composer().MemoCommand;
    EXPECT_LT(view->geometry().bottom(), w.Composer().geometry().top());
    // Tab from "Neues Gespräch" meets the transcript before the composer's field.
    std::vector<QWidget*> order;
    for (QWidget* next = w.ChatPage().ButtonNewChat->nextInFocusChain();
         next != w.ChatPage().ButtonNewChat && order.size() < 500; next = next->nextInFocusChain())
        if (next->isVisible() && next->focusPolicy() & Qt::TabFocus) order.push_back(next);
    const auto at = [&order](QWidget* widget) { return std::find(order.begin(), order.end(), widget) - order.begin(); };
    ASSERT_LT(at(composer), static_cast<long>(order.size()));
    EXPECT_LT(at(view), at(composer));
}
