// One model turn in the real window that creates a Teams meeting: consent
// "Ja", sign-in in the (fake) browser while the window keeps running, the link
// written back to the appointment.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include "tests/fakes/FakeMeetingProviders.h"
#include "tests/window/WindowTestRig.h"
#include "ui/window/desktop/QtDesktopShell.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

// The window's own shell (its event pump), with the fake browser behind OpenUrl.
struct TWindowBrowser : TQtDesktopShell {
    explicit TWindowBrowser(fakes::TFakeBrowser& browser) : Browser(browser) {}
    bool OpenUrl(const std::string& url) override { return Browser.OpenUrl(url); }
    bool HasSchemeHandler(const std::string&) override { return false; }
    void ProcessEvents() override {
        ++Pumped;
        TQtDesktopShell::ProcessEvents();
    }
    fakes::TFakeBrowser& Browser;
    int Pumped = 0;
};

}  // namespace

TEST(MeetingWindow, TeamsMeetingFromOneModelTurn) {
    TWindowRig rig;
    fakes::TFakeMeetingEnvironment env;
    TWindowBrowser shell(env.Browser);
    TDesktopShellScope scope(shell);
    rig.RealTools = true;
    rig.Open();
    rig.Login();
    ASSERT_TRUE(rig.Window->Host().Connected());
    TFormAssistantMain2& w = *rig.Window;

    const std::string oid = rig.Worker.Data().OidOf("Termin", "Dozentenbesprechung");
    rig.Model.QueueJson(Answer(Json::array({Json{{"type", "text"}, {"text", "Ich lege die Besprechung an."}},
                                            ToolUse("t1", "create_teams_meeting", Json{{"oid", oid}})}),
                               "tool_use"));
    rig.Model.QueueJson(TextAnswer("Die Teams-Besprechung ist angelegt, der Link steht im Termin."));
    bool panelSeen = false;
    QTimer approve;
    QObject::connect(&approve, &QTimer::timeout, [&] {
        if (!w.Driver().ConfirmPending() || panelSeen) return;
        panelSeen = true;
        QTest::mouseClick(w.ConfirmPanel().ButtonConfirmYes, Qt::LeftButton);
    });
    approve.start(5);
    QTest::keyClicks(w.Composer().MemoCommand, QStringLiteral("Lege fuer die Dozentenbesprechung eine Teams-Besprechung an."));
    QTest::keyClick(w.Composer().MemoCommand, Qt::Key_Return, Qt::ControlModifier);
    rig.WaitIdle();

    EXPECT_TRUE(panelSeen);
    ASSERT_EQ(env.Browser.Opened().size(), 1u);
    EXPECT_EQ(env.Browser.LastStatus(), 200);  // the browser showed the "abgeschlossen" page
    EXPECT_GT(shell.Pumped, 0);                // the window kept running during the sign-in wait
    const std::string link = rig.Worker.WithData([&](fakes::TFakeWorkerData& d) {
        return d.Konferenz.count(oid) ? d.Konferenz[oid].value("url", "") : std::string();
    });
    EXPECT_TRUE(link.starts_with("https://teams.microsoft.com/l/meetup-join/")) << link;
    // The model got the created answer with the link as its tool result.
    const Json last = rig.Model.Requests().back().BodyJson();
    EXPECT_NE(last.dump().find("link_in_notizen"), std::string::npos);
    EXPECT_TRUE(w.TranscriptText().contains(QStringLiteral("Die Teams-Besprechung ist angelegt")));
}
