// The main road as a person walks it: start, sign in on the login card, type a
// German request, approve the change in the panel, read the answer.
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include "tests/window/WindowTestRig.h"

using namespace quarvel;
using namespace quarvel::testing;

TEST(MainRoad, SignInAskApproveAndReadTheAnswer) {
    TWindowRig rig;
    rig.RealTools = true;
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    w.resize(1240, 840);
    ASSERT_EQ(w.ActivePage(), TPage::pgEinstellungen);

    // Settings page: the worker's address and the model key.
    w.SettingsPage().EditURL->clear();
    QTest::keyClicks(w.SettingsPage().EditURL, QString::fromStdString(rig.Worker.BaseUrl()));
    QTest::keyClicks(w.SettingsPage().EditApiKey, QStringLiteral("sk-test"));
    w.ShowPage(TPage::pgChat);

    // Login card.
    QTest::keyClicks(w.LoginCard().EditBenutzer, QStringLiteral("anna"));
    EXPECT_EQ(w.LoginCard().EditBenutzer->text(), QStringLiteral("ANNA"));  // typed in capitals
    QTest::keyClicks(w.LoginCard().EditPasswort, QStringLiteral("geheim"));
    rig.Model.QueueJson(TextAnswer("Guten Morgen, Anna!\n\nHeute ist ein guter Tag."));
    QTest::keyClick(w.LoginCard().EditPasswort, Qt::Key_Return);
    rig.WaitIdle();
    ASSERT_TRUE(w.Host().Connected()) << w.ConnectError();

    // The request: the model reads the course, then changes it with consent.
    const std::string oid = rig.Worker.WithData([](fakes::TFakeWorkerData& d) { return d.Objects["Kurs"][0]["oid"].get<std::string>(); });
    rig.Model.QueueJson(Answer(Json::array({Json{{"type", "text"}, {"text", "Ich ändere den Titel."}},
                                            ToolUse("t1", "update_object",
                                                    Json{{"class_name", "Kurs"}, {"oid", oid},
                                                         {"properties", Json{{"Titel", "Excel für Fortgeschrittene"}}}})}),
                               "tool_use"));
    rig.Model.QueueJson(TextAnswer("Der Kurs heißt jetzt **Excel für Fortgeschrittene**."));
    bool panelSeen = false;
    QTimer approve;
    QObject::connect(&approve, &QTimer::timeout, [&] {
        if (!w.Driver().ConfirmPending() || panelSeen) return;
        panelSeen = true;
        // Save the window with the consent panel open as the road's picture.
        QDir().mkpath(QStringLiteral(QUARVEL_ARTEFACT_DIR));
        w.grab().save(QStringLiteral(QUARVEL_ARTEFACT_DIR "/hauptfenster-rueckfrage.png"));
        QTest::mouseClick(w.ConfirmPanel().ButtonConfirmYes, Qt::LeftButton);
    });
    approve.start(5);
    // QTest types ASCII only; the umlauts go in as a paste would.
    QTest::keyClicks(w.Composer().MemoCommand, QStringLiteral("Benenne den ersten Kurs in "));
    w.Composer().MemoCommand->insertPlainText(QStringLiteral("„Excel für Fortgeschrittene“ um."));
    QTest::keyClick(w.Composer().MemoCommand, Qt::Key_Return, Qt::ControlModifier);
    rig.WaitIdle();

    EXPECT_TRUE(panelSeen);
    const std::string title = rig.Worker.WithData(
        [](fakes::TFakeWorkerData& d) { return d.Objects["Kurs"][0]["properties"].value("Titel", std::string()); });
    EXPECT_EQ(title, "Excel für Fortgeschrittene");
    const QString text = w.TranscriptText();
    EXPECT_TRUE(text.contains(QStringLiteral("Benenne den ersten Kurs")));
    EXPECT_TRUE(text.contains(QStringLiteral("Objekt geändert · Kurs")));
    EXPECT_TRUE(text.contains(QStringLiteral("Der Kurs heißt jetzt Excel für Fortgeschrittene.")));
    EXPECT_FALSE(rig.LogLines("Ergebnis update_object (").empty());
    // The model was offered the real tool catalogue and system prompt.
    const Json body = rig.Model.Requests().back().BodyJson();
    EXPECT_GT(body["tools"].size(), 10u);
    EXPECT_FALSE(body["system"].is_null());

    QDir().mkpath(QStringLiteral(QUARVEL_ARTEFACT_DIR));
    const QString shot = QStringLiteral(QUARVEL_ARTEFACT_DIR "/hauptfenster.png");
    ASSERT_TRUE(w.grab().save(shot));
    EXPECT_GT(QFileInfo(shot).size(), 1000);
}
