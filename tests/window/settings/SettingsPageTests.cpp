/*
 * Drives the main window's settings page through TWindowRig: switching sections, remembering each
 * provider's key and model, locking the model by a key digest, the effort and fallback switches,
 * the chat header, and the dictation controls with and without voice typing. Each test opens its
 * own rig. It changes widgets directly or with QTest input, then checks widget state, log lines
 * counted by prefix, the written INI file or the requests the model server received. The
 * voice-typing test puts a TFakeDictation into rig.Dictation before Open, so the window calls it
 * for the keys and the settings pages.
 */
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "common/Sha256.h"
#include "common/TextFile.h"
#include "tests/window/WindowTestRig.h"
#include "ui/window/desktop/Dictation.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

// Voice typing as a system with it offers it, recording what the window asked.
class TFakeDictation : public IDictation {
public:
    // The log outlives the fake and keeps the calls in order. PageAtKeys and ComposerFocusedAtKeys
    // record the window's state at the moment the keys are sent, which lets the test check what
    // the window did first.
    struct TLog {
        std::vector<std::string> Calls;
        TPage PageAtKeys = TPage::pgEinstellungen;
        bool ComposerFocusedAtKeys = false;
    };
    // Keeps a reference to the test's pointer variable rather than the window itself, because the
    // fake is built before rig.Open creates the window. The test assigns the pointer after Open,
    // and SendStartKeys reads through it, so the keys must not be sent before that assignment.
    TFakeDictation(TLog& log, TFormAssistantMain2*& window) : FLog(log), FWindow(window) {}
    bool Available() const override { return true; }
    std::string StartStatus() const override { return std::string(); }
    bool HasSettingsPages() const override { return true; }
    // With KeysFail set, it fills error with a fixed text and returns false; the window's failure
    // log line is expected to end with that text.
    bool SendStartKeys(std::string& error) override {
        FLog.Calls.push_back("keys");
        FLog.PageAtKeys = FWindow->ActivePage();
        FLog.ComposerFocusedAtKeys = FWindow->Composer().MemoCommand->hasFocus();
        if (KeysFail) error = "Zugriff verweigert";
        return !KeysFail;
    }
    // Returns the URI it was asked to open, so the test can check which settings page each button
    // targets; SettingsFail turns the answer into a failure.
    bool OpenSettings(const std::string& uri) override {
        FLog.Calls.push_back(uri);
        return !SettingsFail;
    }
    // Both switches start false and are flipped by the test partway through to reach the failure
    // messages.
    bool KeysFail = false;
    bool SettingsFail = false;

private:
    // Reference members: the fake must not outlive log or the window pointer variable it was built
    // with.
    TLog& FLog;
    TFormAssistantMain2*& FWindow;
};

// Counts the log lines that start with prefix; the tests use it to prove a message was written
// exactly once, or once more.
std::size_t CountLines(const TWindowRig& rig, const std::string& prefix) { return rig.LogLines(prefix).size(); }

// Shows the settings page at the given section and saves a screenshot into the artefact directory,
// creating the directory first; it asserts nothing.
void SaveSectionPicture(TFormAssistantMain2& w, int section, const char* name) {
    w.ShowPage(TPage::pgEinstellungen);
    w.SettingsPage().ShowSetupSection(section);
    QDir().mkpath(QStringLiteral(QUARVEL_ARTEFACT_DIR));
    w.grab().save(QStringLiteral(QUARVEL_ARTEFACT_DIR "/") + QLatin1String(name));
}

}  // namespace

TEST(SettingsPage, EachSectionShowsItsHeadingSubtitleAndPanel) {
    TWindowRig rig;
    rig.Open();
    TSettingsPage& page = rig.Window->SettingsPage();
    EXPECT_EQ(page.SetupSection(), 0);  // start-up shows the connection
    // Index is the section asked for and Shown the one expected in the list and panels; 5 and -1
    // are out of range and fall back to section 0. SubtitleStart is only a prefix, compared with
    // startsWith.
    struct TCase {
        int Index;
        int Shown;
        const char* Heading;
        const char* SubtitleStart;
    } cases[] = {
        {0, 0, "Datenbank", "Verbindung zur VEXO-Datenbank über die REST-Schnittstelle (diZoruVezize)."},
        {1, 1, "KI-Anbieter", "Anbieter, API-Key und Modell für die KI-Anfragen"},
        {2, 2, "Spracheingabe", "Diktat mit der Spracheingabe von Windows."},
        {5, 0, "Datenbank", "Verbindung zur VEXO-Datenbank"},
        {-1, 0, "Datenbank", "Verbindung zur VEXO-Datenbank"},
    };
    // The page must be shown first, because in Qt isVisible is false for any widget whose
    // ancestors are hidden, and every panel check would fail.
    rig.Window->ShowPage(TPage::pgEinstellungen);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Index);
        page.ShowSetupSection(c.Index);
        EXPECT_EQ(page.NavSetup->ItemIndex(), c.Shown);
        EXPECT_EQ(page.LabelSetupHeading->text(), QString::fromUtf8(c.Heading));
        EXPECT_TRUE(page.LabelSetupSubtitle->text().startsWith(QString::fromUtf8(c.SubtitleStart)));
        const QWidget* panels[] = {page.PanelSetupVerbindung, page.PanelSetupClaude, page.PanelSetupSprache};
        // Exactly one of the three panels may be visible, the one at Shown; the streamed i names
        // the panel when a check fails.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(panels[i]->isVisible(), i == c.Shown) << i;
    }
    // The list on the left goes the same way.
    page.NavSetup->Select(2);
    // Select on the list alone switches the heading and the panel, without calling
    // ShowSetupSection.
    EXPECT_EQ(page.LabelSetupHeading->text(), QStringLiteral("Spracheingabe"));
    EXPECT_TRUE(page.PanelSetupSprache->isVisible());
    // The manual connection lives in the first section's card.
    EXPECT_EQ(page.CardVerbindung->Caption(), QStringLiteral("Manuelle Verbindung"));
    EXPECT_TRUE(page.CardVerbindung->isAncestorOf(page.EditURL));

    // The screenshots come after the checks, so no assertion depends on them.
    SaveSectionPicture(*rig.Window, 0, "einstellungen-datenbank.png");
    SaveSectionPicture(*rig.Window, 1, "einstellungen-ki-anbieter.png");
    SaveSectionPicture(*rig.Window, 2, "einstellungen-spracheingabe.png");
}

TEST(SettingsPage, SwitchingProvidersThereAndBackRestoresEachTypedKeyAndModel) {
    TWindowRig rig;
    rig.Open();
    TSettingsPage& page = rig.Window->SettingsPage();
    // Values typed for provider 0 before any switch; they must come back after switching away and
    // back.
    page.EditApiKey->setText(QStringLiteral("sk-anthropic"));
    page.ComboBoxModel->setCurrentIndex(1);
    const QString anthropicModel = page.ComboBoxModel->currentText();

    // Index 1 is the second provider. The switch empties the key field, loads that provider's
    // default model, and logs one line with its default base URL.
    page.ComboBoxAnbieter->setCurrentIndex(1);
    EXPECT_EQ(page.CurrentProvider(), TClaudeProvider::cpDeutschlandGPT);
    EXPECT_EQ(page.EditApiKey->text(), QString());
    EXPECT_EQ(page.ComboBoxModel->currentText(),
              QString::fromStdString(TClaudeClient::ProviderDefaultModel(TClaudeProvider::cpDeutschlandGPT)));
    // The tooltip names the environment variable that the second provider's key is read from.
    EXPECT_TRUE(page.EditApiKey->toolTip().contains(QStringLiteral("DEUTSCHLANDGPT_API_KEY")));
    EXPECT_EQ(CountLines(rig, "KI-Anbieter gewechselt: DeutschlandGPT (" +
                                   TClaudeClient::ProviderDefaultBaseURL(TClaudeProvider::cpDeutschlandGPT) + ")"),
              1u);
    page.EditApiKey->setText(QStringLiteral("dg-schluessel"));
    // Index 5 assumes the second provider lists at least six models.
    page.ComboBoxModel->setCurrentIndex(5);
    const QString deutschlandModel = page.ComboBoxModel->currentText();

    // Switching back and forth restores each provider's own key and model, so the page holds one
    // pair per provider rather than a single shared field.
    page.ComboBoxAnbieter->setCurrentIndex(0);
    EXPECT_EQ(page.EditApiKey->text(), QStringLiteral("sk-anthropic"));
    EXPECT_EQ(page.ComboBoxModel->currentText(), anthropicModel);
    page.ComboBoxAnbieter->setCurrentIndex(1);
    EXPECT_EQ(page.EditApiKey->text(), QStringLiteral("dg-schluessel"));
    EXPECT_EQ(page.ComboBoxModel->currentText(), deutschlandModel);

    // Both providers' models reach the file, never saved before.
    rig.Window->SaveSettings();
    // The first provider's model is stored under Claude/Modell while Claude/Anbieter holds the
    // chosen provider; the second provider's model has its own section.
    const TIniFile ini = TIniFile::Parse(ReadTextFile(rig.Window->SettingsFileName()));
    EXPECT_EQ(ini.ReadString("Claude", "Modell", ""), anthropicModel.toStdString());
    EXPECT_EQ(ini.ReadString("DeutschlandGPT", "Modell", ""), deutschlandModel.toStdString());
    EXPECT_EQ(ini.ReadString("Claude", "Anbieter", ""), "DeutschlandGPT");
}

TEST(SettingsPage, AnUnknownSavedModelSelectsTheFirstOfTheList) {
    TWindowRig rig;
    std::filesystem::create_directories(rig.SettingsDir());
    // The file is written before Open, with CRLF line ends and a model name missing from the list.
    WriteTextFileAtomic(rig.SettingsDir() / "settings.ini",
                        "[Claude]\r\nAnbieter=Anthropic\r\nModell=claude-gibt-es-nicht\r\n", false);
    rig.Open();
    TSettingsPage& page = rig.Window->SettingsPage();
    // An unknown stored name selects index 0, and the box is not editable, so the name cannot
    // survive as typed text.
    EXPECT_EQ(page.ComboBoxModel->currentIndex(), 0);
    EXPECT_EQ(page.Model(), TClaudeClient::ProviderModels(TClaudeProvider::cpAnthropic).front());
    EXPECT_FALSE(page.ComboBoxModel->isEditable());
}

TEST(SettingsPage, TheEffortChoiceIsOfferedOnlyForModelsThatThink) {
    TWindowRig rig;
    rig.Open();
    TSettingsPage& page = rig.Window->SettingsPage();
    // For every provider and each listed model, the effort box is enabled exactly when
    // ModelUsesThinking holds, which here coincides with names containing "claude". A disabled
    // box's tooltip names the model.
    for (int p = 0; p < kProviderCount; ++p) {
        page.ComboBoxAnbieter->setCurrentIndex(p);
        for (int i = 0; i < page.ComboBoxModel->count(); ++i) {
            page.ComboBoxModel->setCurrentIndex(i);
            const std::string model = page.ComboBoxModel->itemText(i).toStdString();
            SCOPED_TRACE(model);
            const bool thinks = TClaudeClient::ModelUsesThinking(model);
            EXPECT_EQ(thinks, model.find("claude") != std::string::npos);
            EXPECT_EQ(page.ComboBoxEffort->isEnabled(), thinks);
            EXPECT_EQ(page.ComboBoxEffort->toolTip(), thinks ? QStringLiteral("Denkaufwand des Modells")
                                                             : QString::fromStdString("Wird von " + model +
                                                                                      " nicht ausgewertet"));
        }
    }
}

TEST(SettingsPage, ALockingKeyFixesTheModelOnceAndDeletingACharacterUnlocksSilently) {
    // The digest list is global to TClaudeClient. TReset clears it in its destructor, so that even
    // a failing ASSERT leaves no lock for later tests.
    TClaudeClient::SetModelLockDigests({Sha256Hex("vexo-schluessel")});
    struct TReset {
        ~TReset() { TClaudeClient::SetModelLockDigests({}); }
    } reset;
    TWindowRig rig;
    rig.Open();
    rig.Window->ShowPage(TPage::pgEinstellungen);
    TSettingsPage& page = rig.Window->SettingsPage();
    page.ShowSetupSection(1);
    // Index 1 is picked so that locking visibly changes the model; the ASSERT guards that
    // assumption.
    page.ComboBoxModel->setCurrentIndex(1);  // not the fixed one
    const std::string fixed = TClaudeClient::ProviderFixedModel(TClaudeProvider::cpAnthropic);
    ASSERT_NE(page.Model(), fixed);
    const std::string lockLine = "VEXO-Schlüssel erkannt: Modell ist fest " + fixed + ".";

    // keyClicks types one character at a time. The lock takes effect once the whole text matches
    // the digest, sets the fixed model, disables the box and logs exactly one line.
    QTest::keyClicks(page.EditApiKey, QStringLiteral("vexo-schluessel"));
    EXPECT_EQ(page.Model(), fixed);
    EXPECT_FALSE(page.ComboBoxModel->isEnabled());
    EXPECT_TRUE(page.ModelLocked());
    EXPECT_EQ(page.LabelModel->text(), QStringLiteral("Modell (durch den VEXO-Schlüssel festgelegt)"));
    EXPECT_EQ(CountLines(rig, lockLine), 1u);

    // One backspace breaks the match: the box is enabled again and the label restored, but the
    // model stays and no further line starting with the key notice is logged.
    QTest::keyClick(page.EditApiKey, Qt::Key_Backspace);
    EXPECT_TRUE(page.ComboBoxModel->isEnabled());
    EXPECT_EQ(page.LabelModel->text(), QStringLiteral("Modell"));
    EXPECT_EQ(page.Model(), fixed);  // stays until the user picks another
    EXPECT_EQ(CountLines(rig, "VEXO-Schlüssel"), 1u);

    // Typing it again locks again, with one more line.
    QTest::keyClicks(page.EditApiKey, QStringLiteral("l"));
    EXPECT_FALSE(page.ComboBoxModel->isEnabled());
    EXPECT_EQ(CountLines(rig, lockLine), 2u);
}

TEST(SettingsPage, FallbacksAreOfferedAndSentForAnthropicOnly) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    ASSERT_TRUE(rig.Window->Host().Connected()) << rig.Window->ConnectError();
    TSettingsPage& page = rig.Window->SettingsPage();
    // Checked only after login; the greeting request already carried "fallbacks": "default", so
    // the switch is on by default for provider 0.
    page.CheckBoxFallbacks->SetChecked(true);
    EXPECT_TRUE(page.CheckBoxFallbacks->isEnabled());
    ASSERT_EQ(rig.Model.RequestCount(), 1u);  // the greeting asked for them
    EXPECT_EQ(rig.Model.Requests().back().BodyJson().value("fallbacks", std::string()), "default");

    // On the second provider the checkbox is disabled though still checked, and the request body
    // then has no "fallbacks" member at all.
    page.ComboBoxAnbieter->setCurrentIndex(1);
    EXPECT_FALSE(page.CheckBoxFallbacks->isEnabled());
    page.EditApiKey->setText(QStringLiteral("dg-key"));
    // The provider switch loads that provider's default base URL, so the window is pointed back at
    // the rig's model server before the command runs.
    rig.Window->SetModelBaseURL(rig.Model.BaseUrl());
    rig.Model.QueueJson(TextAnswer("Hallo."));
    rig.Window->RunCommand("Hallo?", false);
    rig.WaitIdle();
    ASSERT_EQ(rig.Model.RequestCount(), 2u);
    EXPECT_FALSE(rig.Model.Requests().back().BodyJson().contains("fallbacks"));
    EXPECT_EQ(rig.Window->Client().Provider(), TClaudeProvider::cpDeutschlandGPT);
}

TEST(SettingsPage, SwitchingTheProviderRenamesTheChatHeaderAtOnce) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    ASSERT_TRUE(rig.Window->Host().Connected()) << rig.Window->ConnectError();
    const QLabel* subtitle = rig.Window->ChatPage().LabelSubtitleChat;
    EXPECT_TRUE(subtitle->text().contains(QStringLiteral("Anthropic")));
    TSettingsPage& page = rig.Window->SettingsPage();
    // The chat subtitle changes on the provider switch and again on a model change, with no other
    // action in between.
    page.ComboBoxAnbieter->setCurrentIndex(1);
    EXPECT_TRUE(subtitle->text().contains(QStringLiteral(" · DeutschlandGPT · ") + page.ComboBoxModel->currentText()))
        << subtitle->text().toStdString();
    page.ComboBoxModel->setCurrentIndex(3);
    EXPECT_TRUE(subtitle->text().endsWith(page.ComboBoxModel->currentText()));
}

TEST(SettingsPage, OnLinuxTheDictationSectionIsShownWithItsButtonsDisabled) {
    // No Dictation is set on this rig, so the window sees a system without voice typing.
    TWindowRig rig;
    rig.Open();
    rig.Login();
    rig.Window->ShowPage(TPage::pgEinstellungen);
    TSettingsPage& page = rig.Window->SettingsPage();
    page.ShowSetupSection(2);
    EXPECT_TRUE(page.PanelSetupSprache->isVisible());
    EXPECT_TRUE(page.LabelSpracheHinweis->isVisible());
    EXPECT_TRUE(page.ButtonDictateSetup->isVisible());
    EXPECT_FALSE(page.ButtonDictateSetup->isEnabled());
    EXPECT_FALSE(page.CardWindowsSettings->isVisible());
    EXPECT_TRUE(page.LabelMicStatus->text().startsWith(QStringLiteral("Die Spracheingabe steht unter Linux nicht")));
    EXPECT_FALSE(rig.Window->Composer().ButtonDictate->isEnabled());  // connected and idle, still off
    // The composer button's tooltip repeats the page's status text, so the reason is shown where
    // the button is.
    EXPECT_EQ(rig.Window->Composer().ButtonDictate->toolTip(), page.LabelMicStatus->text());
    // No Windows key is named where nothing listens to it.
    EXPECT_EQ(rig.Window->Composer().LabelDictate->text(), QStringLiteral("Diktieren nicht verfügbar"));
    EXPECT_TRUE(page.LabelDictateKeys->isHidden());
    EXPECT_FALSE(page.LabelMicStatus->text().contains(QStringLiteral("Win")));
}

TEST(SettingsPage, WhereVoiceTypingExistsDictationStartsInTheComposer) {
    TWindowRig rig;
    TFakeDictation::TLog log;
    TFormAssistantMain2* window = nullptr;
    // The fake is moved into the rig before Open; the reference fake stays usable because the rig
    // now owns the object.
    auto dictation = std::make_unique<TFakeDictation>(log, window);
    TFakeDictation& fake = *dictation;
    rig.Dictation = std::move(dictation);
    rig.Open();
    window = rig.Window.get();
    // The window must be active for hasFocus to become true at the moment the keys are sent;
    // qWaitForWindowActive is asserted because the focus check depends on it.
    rig.Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.Window.get()));
    rig.Login();
    ASSERT_TRUE(rig.Window->Host().Connected()) << rig.Window->ConnectError();
    TSettingsPage& page = rig.Window->SettingsPage();
    EXPECT_FALSE(page.CardWindowsSettings->isHidden());
    EXPECT_EQ(page.LabelMicStatus->text(), QString());
    EXPECT_TRUE(page.ButtonDictateSetup->isEnabled());
    EXPECT_TRUE(rig.Window->Composer().ButtonDictate->isEnabled());
    EXPECT_EQ(rig.Window->Composer().LabelDictate->text(), QStringLiteral("Diktieren · Win+H"));
    EXPECT_FALSE(page.LabelDictateKeys->isHidden());

    rig.Window->ShowPage(TPage::pgEinstellungen);
    page.ShowSetupSection(2);
    // Clicking on the settings page moves to the chat page and focuses the composer before the
    // keys are sent; the log captures both at the moment of sending.
    QTest::mouseClick(page.ButtonDictateSetup, Qt::LeftButton);
    ASSERT_EQ(log.Calls, std::vector<std::string>{"keys"});
    EXPECT_EQ(log.PageAtKeys, TPage::pgChat);  // the chat page first, then the keys
    EXPECT_TRUE(log.ComposerFocusedAtKeys);
    EXPECT_EQ(page.LabelMicStatus->text(),
              QStringLiteral("Windows-Spracheingabe gestartet - jetzt sprechen; der Text erscheint im Befehlsfeld."));
    EXPECT_EQ(CountLines(rig, "Windows-Spracheingabe (Win+H) für das Befehlsfeld ausgelöst."), 1u);

    // The composer's own button takes the same path; a key failure sets a status that asks for the
    // keys to be pressed directly, and logs the error text.
    fake.KeysFail = true;
    QTest::mouseClick(rig.Window->Composer().ButtonDictate, Qt::LeftButton);
    EXPECT_EQ(page.LabelMicStatus->text(),
              QStringLiteral("Win+H konnte nicht ausgelöst werden - bitte die Tastenkombination direkt drücken."));
    EXPECT_EQ(CountLines(rig, "SendInput für Win+H fehlgeschlagen: Zugriff verweigert"), 1u);

    // Each settings button asks for its own settings URI; on success the status names the page
    // that was opened.
    QTest::mouseClick(page.ButtonMicPrivacy, Qt::LeftButton);
    EXPECT_EQ(log.Calls.back(), "ms-settings:privacy-microphone");
    EXPECT_TRUE(page.LabelMicStatus->text().startsWith(QStringLiteral("Windows-Einstellungen \"Mikrofon\": ")));
    // When opening fails, the status and the log carry the same message, which names the URI.
    fake.SettingsFail = true;
    QTest::mouseClick(page.ButtonWindowsSpeech, Qt::LeftButton);
    const std::string failure = "Die Windows-Einstellungen konnten nicht geöffnet werden (ms-settings:speech).";
    EXPECT_EQ(page.LabelMicStatus->text(), QString::fromStdString(failure));
    EXPECT_EQ(CountLines(rig, failure), 1u);

    // A running turn locks both dictation buttons.
    fakes::TScriptedReply slow;
    slow.Body = TextAnswer("Moment.").dump();
    // A 200 ms delay keeps the turn running after RunCommand returns, so both buttons can be
    // checked while it is busy and again after WaitIdle.
    slow.DelayMs = 200;
    rig.Model.Queue(slow);
    rig.Window->RunCommand("Hallo?", false);
    EXPECT_FALSE(page.ButtonDictateSetup->isEnabled());
    EXPECT_FALSE(rig.Window->Composer().ButtonDictate->isEnabled());
    rig.WaitIdle();
    EXPECT_TRUE(page.ButtonDictateSetup->isEnabled());
}
