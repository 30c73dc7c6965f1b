// A question of several changes at the smallest window: its rows are read
// without scrolling inside the panel. The composer and the transcript give way
// while it is open and take their room back once it is answered.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

#include "tests/window/chat/ConsentRows.h"
#include "tests/window/WindowTestRig.h"
#include "ui/KyButton.h"
#include "ui/KyMemo.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

const QSize kMinimum(960, 640);

void SaveArtefact(QWidget& w, const std::string& name) {
    QDir().mkpath(QStringLiteral(QUARVEL_ARTEFACT_DIR));
    w.grab().save(QString::fromStdString(std::string(QUARVEL_ARTEFACT_DIR) + "/" + name + ".png"));
}

int RowsShownWhole(TConfirmPanel& panel) { return static_cast<int>(ConsentRowsInSight(panel).size()); }

TAssistantConfirmInfo FiveChanges() {
    TAssistantConfirmInfo info;
    info.Kind = "update";
    info.Title = "Objekt ändern";
    info.Headline = "Kurs „Fachwirt im Gesundheitswesen“ ändern";
    info.Subline = "Kurs 2026-FW-017 · fünf Felder";
    for (int i = 1; i <= 5; ++i)
        info.Rows.push_back({"Feld " + std::to_string(i), "bisher " + std::to_string(i), "neu " + std::to_string(i), true});
    info.Scope = "Objekt ändern|Kurs";
    return info;
}

void Settle() {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

}  // namespace

// In a live talk: the model changes five fields of a course; the question is
// read at the smallest window and answered with Enter.
TEST(ConsentRoom, AtTheMinimumSizeALiveQuestionShowsThreeChangesAndGivesTheRoomBack) {
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    w.resize(kMinimum);
    rig.Login();
    ASSERT_TRUE(w.Host().Connected()) << w.ConnectError();
    Settle();
    const int composerBefore = w.Composer().height();
    const int transcriptBefore = w.ChatPage().TranscriptView()->height();
    const std::string kurs =
        rig.Worker.WithData([](fakes::TFakeWorkerData& d) { return d.Objects["Kurs"][0]["oid"].get<std::string>(); });
    // A second change first, so the question of five is one of a batch with all four answers.
    rig.Model.QueueJson(Answer(Json::array({ToolUse("t1", "aendere_kurs", Json{{"oid", kurs}, {"titel", "Erst"}}),
                                            ToolUse("t2", "aendere_kurs", Json{{"oid", kurs}, {"titel", "Neu"}, {"aenderungen", 4}})}),
                               "tool_use"));
    rig.Model.QueueJson(TextAnswer("Erledigt."));
    int questions = 0;
    int rows = -1;
    int composerDuring = 0;
    int transcriptDuring = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!w.Driver().ConfirmPending()) return;
        if (++questions == 2) {
            Settle();
            rows = RowsShownWhole(w.ConfirmPanel());
            composerDuring = w.Composer().height();
            transcriptDuring = w.ChatPage().TranscriptView()->height();
            SaveArtefact(w, "rueckfrage-960x640-fuenf-aenderungen");
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    timer.start(5);
    w.Composer().MemoCommand->setPlainText(QStringLiteral("Ändere den Kurs"));
    w.ButtonSendClick();
    rig.WaitIdle();
    timer.stop();
    ASSERT_EQ(questions, 2);
    EXPECT_GE(rows, 3) << "Zeilen der Rückfrage ganz zu sehen";
    EXPECT_LT(composerDuring, composerBefore);
    // A few lines of the talk stay in sight above the question.
    EXPECT_GE(transcriptDuring, 3 * w.ChatPage().TranscriptView()->fontMetrics().lineSpacing());
    Settle();
    EXPECT_FALSE(w.ConfirmPanelVisible());
    EXPECT_EQ(w.Composer().height(), composerBefore);
    EXPECT_EQ(w.ChatPage().TranscriptView()->height(), transcriptBefore);
}

// The demonstration's question (one change) and one of five, at the smallest
// window and after the window was larger in between.
TEST(ConsentRoom, AtTheMinimumSizeTheDemonstrationShowsItsChanges) {
    fakes::TScopedEnv demo("QUARVEL_DEMO", "1");
    TWindowRig rig;
    rig.OpenActive();
    TFormAssistantMain2& w = *rig.Window;
    struct TCase {
        const char* Name;
        QSize Via;
        bool Five;
        int Rows;
    } cases[] = {
        {"demo", kMinimum, false, 1},
        {"demo-fuenf", kMinimum, true, 3},
        {"demo-fuenf-nach-gross", QSize(1240, 840), true, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        w.resize(c.Via);
        Settle();
        if (c.Five) w.Driver().PresentConfirm(FiveChanges(), true);
        w.resize(kMinimum);
        Settle();
        ASSERT_TRUE(w.ConfirmPanelVisible());
        EXPECT_GE(RowsShownWhole(w.ConfirmPanel()), c.Rows);
        SaveArtefact(w, std::string("rueckfrage-960x640-") + c.Name);
    }
}
