// The masked fields' reveal toggles and the login card's user name, as the
// login card and the settings page show them.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "common/TextFile.h"
#include "tests/window/WindowTestRig.h"
#include "ui/KyButton.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/settings/SettingsPage.h"

using namespace quarvel;
using namespace quarvel::testing;

// Three reveal buttons are each paired with their masked edit and the page and setup section that
// show them. Each must carry its tooltip and take no focus. One click must switch to plain text
// with the other glyph, and a second click must return both echo mode and image.
TEST(RevealToggles, EachNamesItsFieldAndItsGlyphShowsWhetherTheTextShows) {
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    TSettingsPage& s = w.SettingsPage();
    struct Case {
        TKyButton* button;
        QLineEdit* edit;
        TPage page;
        int section;
        const char* hint;
    };
    const Case cases[] = {
        {w.LoginCard().ButtonShowPassword, w.LoginCard().EditPasswort, TPage::pgChat, 0, "Passwort anzeigen"},
        {s.ButtonShowServiceApiKey, s.EditServiceApiKey, TPage::pgEinstellungen, 0, "ApiKey anzeigen"},
        {s.ButtonShowApiKey, s.EditApiKey, TPage::pgEinstellungen, 1, "API-Key anzeigen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        ASSERT_NE(c.button, nullptr);
        w.ShowPage(c.page);
        s.ShowSetupSection(c.section);
        // Pending events from the page switch are run before the tooltip is read and the button is
        // grabbed.
        QApplication::processEvents();
        EXPECT_EQ(c.button->toolTip().toStdString(), c.hint);
        EXPECT_EQ(c.button->focusPolicy(), Qt::NoFocus);
        ASSERT_EQ(c.edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(c.button->Glyph(), 0xE7B3);
        // The masked image is kept for comparison with the revealed state and with the state after
        // the second click.
        const QImage masked = c.button->grab().toImage();
        c.button->Click();
        QApplication::processEvents();
        EXPECT_EQ(c.edit->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(c.button->Glyph(), 0xED1A);
        // The two states look different: one cannot be taken for the other.
        EXPECT_NE(c.button->grab().toImage(), masked);
        c.button->Click();
        EXPECT_EQ(c.edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(c.button->Glyph(), 0xE7B3);
        // After the second click the button must paint exactly as it did at first.
        EXPECT_EQ(c.button->grab().toImage(), masked);
    }
}

// The name comes from four places: settings.ini's Benutzer, a saved connection's LastUser, typed
// keys and setText; each must end up upper-case.
TEST(LoginName, StandsInCapitalsHoweverItArrives) {
    TWindowRig rig;
    std::filesystem::create_directories(rig.SettingsDir());
    WriteTextFileAtomic(rig.SettingsDir() / "settings.ini", "[Worker]\r\nBenutzer=anna\r\n", false);
    WriteTextFileAtomic(rig.SettingsDir() / "services.ini",
                        "[Service1]\r\nName=Schulung\r\nURL=" + rig.Worker.BaseUrl() + "\r\nApiKey=\r\nLastUser=berta\r\n",
                        false);
    rig.OpenActive();
    TLoginCard& card = rig.Window->LoginCard();
    // Loaded from the settings.
    EXPECT_EQ(card.EditBenutzer->text(), QStringLiteral("ANNA"));
    // Taken from a saved connection.
    card.ComboBoxService->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // test emits it to run the card's handler.
    emit card.ComboBoxService->activated(1);
    EXPECT_EQ(card.EditBenutzer->text(), QStringLiteral("BERTA"));
    // Typed, with the cursor where the typing goes on.
    card.EditBenutzer->clear();
    card.EditBenutzer->setFocus();
    QTest::keyClicks(card.EditBenutzer, QStringLiteral("joRg"));
    EXPECT_EQ(card.EditBenutzer->text(), QStringLiteral("JORG"));
    // The cursor stays at 4, the end of "JORG", so upper-casing while typing does not move it
    // back.
    EXPECT_EQ(card.EditBenutzer->cursorPosition(), 4);
    // Pasted, with letters beyond ASCII.
    card.EditBenutzer->setText(QStringLiteral("jörg"));
    EXPECT_EQ(card.EditBenutzer->text(), QStringLiteral("JÖRG"));
    // The worker takes the name in capitals.
    card.EditBenutzer->setText(QStringLiteral("anna"));
    rig.Login();
    // Connected is read after Login returns; on failure the window's connect error is printed.
    EXPECT_TRUE(rig.Window->Host().Connected()) << rig.Window->ConnectError();
}
