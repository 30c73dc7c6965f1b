// The archive's notice comes while the user types the next question: it must
// never take the keyboard or a keystroke.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include "tests/fakes/SqliteLockHolder.h"
#include "tests/window/WindowTestRig.h"
#include "ui/KyMemo.h"
#include "ui/window/chat/NoticeStrip.h"
#include "ui/window/desktop/UiServices.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

// The question the user types next, and one more around it, so that the
// notice surely comes while keys are being pressed.
const QString kTyped = QStringLiteral("Zweite Frage unter Sperre. Und noch ein Satz dazu.");

// Waits while events are handled.
void Pause(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The archive refuses a write now: a turn waits, and the notice is due.
bool TurnWaits(TFormAssistantMain2& w) {
    return w.ArchivePage().Waiting() > 0 && !w.ArchivePage().Keeper()->Reason().empty();
}

}  // namespace

// With the desktop's own services (a box there took the focus: a blank typed
// into the composer pressed its "OK", the letters went nowhere), keys are
// pressed one by one at 150 ms into whatever has the keyboard, as a typist's
// keyboard does, from before the first failed write until well after its
// notice. Every letter lands in the composer and reaches the model.
TEST(ArchiveNotice, TypingGoesOnIntoTheComposerWhileTheNoticeAppears) {
    TQtUiServices desktop;
    TWindowRig rig;
    rig.UiOverride = &desktop;
    rig.OpenActive();
    rig.Login();
    TFormAssistantMain2& w = *rig.Window;
    fakes::TSqliteLockHolder lock(rig.SettingsDir() / "archiv.db", "IMMEDIATE");
    ASSERT_TRUE(lock.Held());
    rig.Model.QueueJson(TextAnswer("Erste Antwort."));
    w.Composer().MemoCommand->setPlainText(QStringLiteral("Erste Frage"));
    w.ButtonSendClick();
    rig.WaitIdle();
    QTRY_VERIFY(w.isActiveWindow());
    ASSERT_EQ(QApplication::focusWidget(), w.Composer().MemoCommand);

    QElapsedTimer clock;
    clock.start();
    qint64 noticeAt = -1;
    QString expected;
    // The sentence again and again, until the notice is due and 1.5 s after.
    for (int next = 0;; next = (next + 1) % kTyped.size()) {
        ASSERT_LT(clock.elapsed(), 30000) << "Die Archivsperre wurde nicht bemerkt.";
        if (noticeAt < 0 && TurnWaits(w)) noticeAt = clock.elapsed();
        if (next == 0 && noticeAt >= 0 && clock.elapsed() > noticeAt + 1500) break;
        if (next == 0 && noticeAt < 0) {
            w.Composer().MemoCommand->clear();
            expected.clear();
        }
        // Where the keyboard goes now; with no window of the program active the key is lost.
        if (QWindow* keyboard = QGuiApplication::focusWindow())
            QTest::keyClick(keyboard, kTyped.at(next).toLatin1());
        expected += kTyped.at(next);
        Pause(150);
    }
    EXPECT_EQ(w.Composer().MemoCommand->toPlainText().toStdString(), expected.toStdString());
    EXPECT_TRUE(w.isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), w.Composer().MemoCommand);
    // The notice stands in the window, and no other window of the program is shown.
    const TNoticeStrip& notice = w.ChatPage().Notice();
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.Title(), QStringLiteral("Archiv nicht verfügbar"));
    EXPECT_TRUE(notice.Text().startsWith(QStringLiteral("Eine Frage und ihre Antwort konnten noch nicht im Archiv")))
        << notice.Text().toStdString();
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_TRUE(top == &w || !top->isVisible()) << top->metaObject()->className();

    rig.Model.QueueJson(TextAnswer("Zweite Antwort."));
    w.ButtonSendClick();
    rig.WaitIdle();
    const auto requests = rig.Model.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().Body.find(expected.toStdString()), std::string::npos) << requests.back().Body;
}
