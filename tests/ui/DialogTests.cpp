/*
 * Drives the modal confirm dialogs without a user. Before each blocking ConfirmDialog or
 * ConfirmSaveDialog call, Answer queues a timer that waits for the modal widget to appear and then
 * acts on it by key, by button object name or by closing it. The action runs inside the dialog's
 * own event loop, so the blocking call returns the answer that action produced, and the test
 * compares it.
 */
#include "ui/ConfirmDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace quarvel;

namespace {

// Answers the next modal dialog once it is up. Each poll arms the next one
// afresh: a poll that held itself would never be freed.
void Answer(std::function<void(QWidget*)> action, int delayMs = 0) {
    QTimer::singleShot(delayMs, [action] {
        // Until the dialog's loop has opened the modal widget, there is nothing to act on yet, so
        // the poll tries again 5 ms later.
        if (QWidget* dialog = QApplication::activeModalWidget()) action(dialog);
        else Answer(action, 5);
    });
}

void Key(QWidget* dialog, Qt::Key key) {
    // Keys go to the focused widget so that Return presses whichever button holds the focus; if
    // nothing has focus yet, the dialog itself receives the key.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : dialog;
    QTest::keyClick(target, key);
}

void Press(QWidget* dialog, const char* name) {
    // The name must match the object name of a button in the dialog.
    dialog->findChild<QPushButton*>(QString::fromLatin1(name))->click();
}

}  // namespace

TEST(ConfirmDialog, AnswersByKeyAndButton) {
    struct TCase {
        bool defaultNo;
        std::function<void(QWidget*)> action;
        bool expected;
    };
    // With defaultNo set, Return answers false; Escape and closing the window answer false either
    // way.
    const TCase cases[] = {
        {true, [](QWidget* d) { Key(d, Qt::Key_Return); }, false},
        {false, [](QWidget* d) { Key(d, Qt::Key_Return); }, true},
        {false, [](QWidget* d) { Key(d, Qt::Key_Escape); }, false},
        {true, [](QWidget* d) { Press(d, "ButtonYes"); }, true},
        {false, [](QWidget* d) { Press(d, "ButtonNo"); }, false},
        {false, [](QWidget* d) { d->close(); }, false},
        // Enter on the button that has the focus presses that one, not the default.
        {true, [](QWidget* d) { QTest::keyClick(d->findChild<QPushButton*>(QStringLiteral("ButtonYes")), Qt::Key_Return); }, true},
        {false, [](QWidget* d) { QTest::keyClick(d->findChild<QPushButton*>(QStringLiteral("ButtonNo")), Qt::Key_Return); }, false},
    };
    for (const TCase& c : cases) {
        Answer(c.action);
        // ConfirmDialog blocks until the queued action answers it, so Answer must be armed before
        // the call.
        EXPECT_EQ(ConfirmDialog(nullptr, QStringLiteral("Gespräch löschen?"), QStringLiteral("<b>Nicht</b> rückgängig"),
                                QStringLiteral("Löschen"), QStringLiteral("Abbrechen"), c.defaultNo),
                  c.expected);
    }
}

TEST(ConfirmDialog, ButtonOrderAndPlainTexts) {
    QStringList captions;
    QString content;
    Answer([&](QWidget* d) {
        // The captions come out in the dialog's child order, which is expected to be No before
        // Yes.
        for (QPushButton* b : d->findChildren<QPushButton*>()) captions << b->text();
        content = d->findChild<QLabel*>(QStringLiteral("LabelContent"))->text();
        // The content label shows markup literally, so <i>x</i> is not rendered in italics.
        EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("LabelContent"))->textFormat(), Qt::PlainText);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Quarvel3"));
        Key(d, Qt::Key_Escape);
    });
    ConfirmDialog(nullptr, QStringLiteral("Titel"), QStringLiteral("<i>x</i>"), QStringLiteral("Ja"),
                  QStringLiteral("Nein"), false);
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Nein"), QStringLiteral("Ja")}));
    EXPECT_EQ(content, QStringLiteral("<i>x</i>"));
}

TEST(ConfirmSaveDialog, Answers) {
    struct TCase {
        std::function<void(QWidget*)> action;
        TModalResult expected;
    };
    // Return picks Yes as the default; Escape and closing both map to mrCancel, which is kept
    // apart from an explicit No.
    const TCase cases[] = {
        {[](QWidget* d) { Key(d, Qt::Key_Return); }, TModalResult::mrYes},
        {[](QWidget* d) { Press(d, "ButtonNo"); }, TModalResult::mrNo},
        {[](QWidget* d) { Key(d, Qt::Key_Escape); }, TModalResult::mrCancel},
        {[](QWidget* d) { d->close(); }, TModalResult::mrCancel},
    };
    for (const TCase& c : cases) {
        Answer(c.action);
        EXPECT_EQ(ConfirmSaveDialog(nullptr, QStringLiteral("Änderungen speichern?"), QStringLiteral("notiz.md")),
                  c.expected);
    }
}
