#include "ui/CursorBlinkRest.h"
#include "ui/KyMemo.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>

using namespace quarvel;

namespace {

// Counts the timer events the application delivers, its own idle watch left out.
struct TTimerCounter : QObject {
    QStringList Receivers;
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::Timer && !qobject_cast<QTimer*>(receiver))
            Receivers << QString::fromLatin1(receiver->metaObject()->className());
        return false;
    }
    QStringList During(int ms) {
        Receivers.clear();
        qApp->installEventFilter(this);
        QTest::qWait(ms);
        qApp->removeEventFilter(this);
        return Receivers;
    }
};

// Restores the desktop's blink, whatever the test did to it.
struct TFlashTime {
    int Saved = QGuiApplication::styleHints()->cursorFlashTime();
    explicit TFlashTime(int ms) { QGuiApplication::styleHints()->setCursorFlashTime(ms); }
    ~TFlashTime() { QGuiApplication::styleHints()->setCursorFlashTime(Saved); }
};

}  // namespace

// A focused editor (the composer's memo, a sign-in line) blinks while the user
// types and stops blinking once nothing has been typed or clicked for the idle
// period: then no timer wakes the window, the cursor stays drawn, and the next
// key makes it blink again.
TEST(CursorBlinkRest, TheFocusedEditorStopsBlinkingAtRestAndBlinksAgainOnAKey) {
    const TFlashTime blink(60);  // a fast blink keeps the test short
    for (const bool memoEditor : {true, false}) {
        SCOPED_TRACE(memoEditor ? "TKyMemo" : "QLineEdit");
        QWidget window;
        TKyMemo* memo = memoEditor ? new TKyMemo(&window) : nullptr;
        QLineEdit* line = memoEditor ? nullptr : new QLineEdit(&window);
        QWidget* editor = memoEditor ? static_cast<QWidget*>(memo) : line;
        QWidget* surface = memoEditor ? memo->viewport() : line;
        const auto text = [&] { return memo ? memo->toPlainText() : line->text(); };
        editor->setGeometry(0, 0, 300, 100);
        window.resize(300, 100);
        window.show();
        QApplication::setActiveWindow(&window);
        editor->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(editor->hasFocus());
        TTimerCounter counter;
        // Without the rest the cursor blinks and wakes the window.
        EXPECT_FALSE(counter.During(200).isEmpty());

        TCursorBlinkRest rest(std::chrono::milliseconds(150));
        QTest::keyClick(editor, Qt::Key_A);
        EXPECT_FALSE(rest.Resting());
        EXPECT_FALSE(counter.During(100).isEmpty()) << "the cursor blinks while the user types";
        QTest::qWait(200);
        ASSERT_TRUE(rest.Resting());
        ASSERT_TRUE(editor->hasFocus());
        const QStringList atRest = counter.During(1000);
        EXPECT_TRUE(atRest.isEmpty()) << atRest.size() << " timer events at rest, first from "
                                      << atRest.value(0).toStdString();
        // The cursor is still drawn: the memo looks different once it has none.
        const QImage steady = surface->grab().toImage();
        EXPECT_EQ(surface->grab().toImage(), steady);
        if (memo) {
            memo->setCursorWidth(0);
            EXPECT_NE(surface->grab().toImage(), steady) << "the steady cursor is not drawn";
            memo->setCursorWidth(1);
        }

        QTest::keyClick(editor, Qt::Key_B);
        EXPECT_FALSE(rest.Resting());
        EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 60);
        EXPECT_FALSE(counter.During(100).isEmpty()) << "a key makes the cursor blink again";
        EXPECT_EQ(text(), QStringLiteral("ab"));
    }
}

// The flash time is the whole application's: whoever ends the rest gives the
// desktop's blink back, also when the rest is torn down while resting.
TEST(CursorBlinkRest, GivesTheBlinkBackWhenDestroyedAtRest) {
    const TFlashTime blink(800);
    {
        TCursorBlinkRest rest(std::chrono::milliseconds(10));
        QTest::qWait(60);
        ASSERT_TRUE(rest.Resting());
        EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
    }
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 800);
}
