// The talk read as one text although its older items are shown, a stretch at a
// time, by views of their own: select all, copy, a drag across a stretch's
// edge, the context menu's copy, Ctrl+Home / Ctrl+End, and an opened card
// brought into view. What was copied is read back from the clipboard.
#include "ui/ChatTranscript.h"
#include "ui/DrawingKit.h"
#include "ui/KyRichView.h"
#include "ui/MarkdownView.h"
#include "ui/TalkSelectionData.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QTextTable>
#include <QTimer>
#include <QVBoxLayout>
#include <QMenu>
#include <QScrollBar>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTextFrame>
#include <gtest/gtest.h>

using namespace quarvel;

namespace {

struct TTalk {
    TKyRichView view;
    TChatTranscript transcript{&view};
    explicit TTalk(int turns, bool cards = false) {
        view.resize(800, 600);
        SetupMarkdownView(&view);
        transcript.SetClock([] { return QDateTime(QDate(2026, 3, 2), QTime(14, 5)); });
        view.show();
        view.activateWindow();
        (void)QTest::qWaitForWindowActive(&view);
        for (int t = 0; t < turns; ++t) {
            transcript.AddUser(QStringLiteral("Anna"), QStringLiteral("Frage Nummer %1").arg(t));
            if (cards)
                transcript.AddAction(TChatActionState::asDone, QStringLiteral("Termin %1 angelegt").arg(t),
                                     {{QStringLiteral("Betreff"), {}, QStringLiteral("Elternabend %1").arg(t), false}});
            transcript.AddAssistant(QStringLiteral("Antwort Nummer %1 mit **fettem** Wort.\n\n| Kurs | Plätze |\n|---|---|\n"
                                                   "| Deutsch | %1 |")
                                        .arg(t));
        }
        QCoreApplication::processEvents();
    }
    int Stretches() {
        QList<TKyRichView*> views;
        for (int i = 0; i < transcript.ItemCount(); ++i)
            if (TKyRichView* v = transcript.ItemView(i); v != &view && !views.contains(v)) views << v;
        return int(views.size());
    }
};

QString Clipboard() { return QGuiApplication::clipboard()->text(); }

// Every question and answer from `first` to `last` turn, in order; empty when all are there.
QString MissingInOrder(const QString& text, int first, int last) {
    qsizetype at = 0;
    for (int t = first; t <= last; ++t) {
        for (const QString& needle : {QStringLiteral("Frage Nummer %1").arg(t), QStringLiteral("Antwort Nummer %1 ").arg(t)}) {
            const qsizetype found = text.indexOf(needle, at);
            if (found < 0) return needle;
            at = found + needle.size();
        }
    }
    return {};
}

// A point of an item's text in the transcript's viewport, scrolled to show it.
QPoint TextPoint(TTalk& talk, int item, const QString& text) {
    TKyRichView* view = talk.transcript.ItemView(item);
    QTextFrame* frame = talk.transcript.ItemFrame(item);
    const QTextCursor found = view->document()->find(text, frame->firstPosition());
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor start(view->document());
    start.setPosition(found.selectionStart());
    return view->viewport()->mapTo(talk.view.viewport(), view->cursorRect(start).center());
}

}  // namespace

// Ctrl+A and Ctrl+C in a talk of 80 turns copy every question and answer, the
// oldest (in older stretches) included, in order, as one text.
TEST(TranscriptSelection, SelectAllAndCopyTakeTheWholeTalk) {
    TTalk talk(80);
    ASSERT_GT(talk.Stretches(), 2);
    ASSERT_NE(talk.transcript.ItemView(0), &talk.view);
    QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
    talk.view.setFocus();
    QTest::keyClick(&talk.view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&talk.view, Qt::Key_C, Qt::ControlModifier);
    const QString copied = Clipboard();
    EXPECT_EQ(MissingInOrder(copied, 0, 79), QString()) << copied.size() << " characters copied";
    // Nothing twice: the first question once, the place holders of the stretches add nothing.
    EXPECT_EQ(copied.count(QStringLiteral("Frage Nummer 0\n")), 1);
    EXPECT_FALSE(copied.startsWith(QLatin1Char('\n')));

    // The same from an older stretch's view (it has the keyboard after a click).
    TKyRichView* older = talk.transcript.ItemView(0);
    QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
    talk.view.verticalScrollBar()->setValue(0);
    older->setFocus();
    QTest::keyClick(older, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(older, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), copied);

    // The context menu's "copy" copies the same, wherever it is opened.
    QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
    const QPoint at(100, 40);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, older->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(older->viewport(), &menuEvent);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* copy = nullptr;
    for (QAction* action : menu->actions())
        if (action->objectName() == QLatin1String("edit-copy")) copy = action;
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEnabled());
    copy->trigger();
    menu->close();
    EXPECT_EQ(Clipboard(), copied);
}

// A drag from an item of an older stretch down into the latest items selects
// everything between, across the stretch's edge, and Ctrl+C copies it.
TEST(TranscriptSelection, ADragRunsFromAnOlderStretchIntoTheLatestItems) {
    TTalk talk(80);
    // The first item the transcript's own view shows, and the one before it (the last of a stretch).
    int firstLive = 0;
    while (talk.transcript.ItemView(firstLive) != &talk.view) ++firstLive;
    ASSERT_GT(firstLive, 2);
    const int from = firstLive - 2, to = firstLive + 1;
    ASSERT_NE(talk.transcript.ItemView(from), &talk.view);
    ASSERT_EQ(talk.transcript.Item(from).Kind, TChatItemKind::ckUser);
    ASSERT_EQ(talk.transcript.Item(to).Kind, TChatItemKind::ckAssistant);
    talk.view.verticalScrollBar()->setValue(talk.transcript.ItemTop(from) - 20);
    QCoreApplication::processEvents();
    const QString start = talk.transcript.Item(from).Text;
    const QPoint down = TextPoint(talk, from, start) - QPoint(2, 0);
    // The end of the drag: past the end of the last answer's first line.
    QPoint up = TextPoint(talk, to, QStringLiteral("Antwort Nummer"));
    up.setX(talk.view.viewport()->width() - 20);
    ASSERT_TRUE(talk.view.viewport()->rect().contains(up)) << "both ends are on screen";
    TKyRichView* older = talk.transcript.ItemView(from);
    // The mouse belongs to the view it went down in until it is let go.
    const QPoint downInOlder = older->viewport()->mapFrom(talk.view.viewport(), down);
    const QPoint upInOlder = older->viewport()->mapFrom(talk.view.viewport(), up);
    QTest::mousePress(older->viewport(), Qt::LeftButton, {}, downInOlder);
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(older->viewport(), downInOlder + (upInOlder - downInOlder) * step / 8);
    QTest::mouseRelease(older->viewport(), Qt::LeftButton, {}, upInOlder);
    QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
    QTest::keyClick(older, Qt::Key_C, Qt::ControlModifier);
    const QString copied = Clipboard();
    const int fromTurn = from / 2, toTurn = to / 2;
    EXPECT_TRUE(copied.startsWith(start)) << copied.left(300).toStdString();
    EXPECT_EQ(MissingInOrder(copied, fromTurn, toTurn), QString()) << copied.toStdString();
    EXPECT_FALSE(copied.contains(QStringLiteral("Frage Nummer %1").arg(toTurn + 1)));
    EXPECT_FALSE(copied.contains(QStringLiteral("Antwort Nummer %1 ").arg(fromTurn - 1)));

    // The other way round: from the latest items up into the stretch.
    QTest::mousePress(talk.view.viewport(), Qt::LeftButton, {}, up);
    for (int step = 1; step <= 8; ++step) QTest::mouseMove(talk.view.viewport(), up + (down - up) * step / 8);
    QTest::mouseRelease(talk.view.viewport(), Qt::LeftButton, {}, down);
    QTest::keyClick(&talk.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), copied);
}

// Ctrl+Home shows the first item at the top, Ctrl+End the last at the bottom;
// the keyboard goes to the transcript, also from an older stretch's view.
TEST(TranscriptSelection, CtrlHomeAndCtrlEndGoToTheFirstAndTheLastItem) {
    TTalk talk(80);
    QScrollBar* bar = talk.view.verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    talk.view.setFocus();
    QTest::keyClick(&talk.view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
    const QRectF first = talk.transcript.ItemRect(0);
    EXPECT_GE(first.top(), bar->value());
    EXPECT_LE(first.bottom(), bar->value() + talk.view.viewport()->height());
    EXPECT_TRUE(talk.transcript.ItemView(0)->isVisible());
    QTest::keyClick(&talk.view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), bar->maximum());
    // From a view of an older stretch (clicked into) the keyboard comes back to the transcript.
    QTest::keyClick(&talk.view, Qt::Key_Home, Qt::ControlModifier);
    TKyRichView* older = talk.transcript.ItemView(0);
    older->setFocus();
    ASSERT_TRUE(older->hasFocus());
    QTest::keyClick(older, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(talk.view.hasFocus());
    QTest::keyClick(&talk.view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(talk.view.hasFocus());
}

// "Details" of the last card, at the bottom of the talk, brings the opened
// part into view; a card taller than the view keeps its top (and the link) in view.
TEST(TranscriptSelection, OpenedDetailsComeIntoView) {
    std::vector<TChatActionRow> few, many;
    for (int r = 0; r < 4; ++r) few.push_back({QStringLiteral("Feld %1").arg(r), {}, QStringLiteral("Wert %1").arg(r), false});
    for (int r = 0; r < 40; ++r) many.push_back({QStringLiteral("Feld %1").arg(r), {}, QStringLiteral("Wert %1").arg(r), false});
    for (const auto* rows : {&few, &many}) {
        TTalk talk(6);
        talk.transcript.AddAction(TChatActionState::asDone, QStringLiteral("Letzte Karte"), *rows);
        QCoreApplication::processEvents();
        QScrollBar* bar = talk.view.verticalScrollBar();
        ASSERT_EQ(bar->value(), bar->maximum());
        const int card = talk.transcript.ItemCount() - 1;
        talk.transcript.HandleJump(QStringLiteral("action:%1").arg(card));
        ASSERT_TRUE(talk.transcript.Item(card).Expanded);
        QCoreApplication::processEvents();
        const QRectF rect = talk.transcript.ItemRect(card);
        const int height = talk.view.viewport()->height();
        if (rect.height() <= height) {
            EXPECT_LE(rect.bottom(), bar->value() + height + 1) << "the opened part is below the view";
        } else {
            EXPECT_NEAR(rect.top(), bar->value(), 1) << "a tall card fills the view from its top (and its link)";
        }
        EXPECT_GE(rect.top(), bar->value() - 1);
    }
}

// A card opened while its top lies above the view (its link at the view's top
// edge, or opened from elsewhere) moves the reader's place nowhere.
TEST(TranscriptSelection, DetailsOfACardAboveTheViewDoNotScrollUp) {
    TTalk talk(12, true);
    QScrollBar* bar = talk.view.verticalScrollBar();
    ASSERT_EQ(talk.transcript.Item(1).Kind, TChatItemKind::ckAction);
    ASSERT_LT(talk.transcript.ItemRect(1).bottom(), bar->value());
    const int before = bar->value();
    talk.transcript.HandleJump(QStringLiteral("action:1"));
    ASSERT_TRUE(talk.transcript.Item(1).Expanded);
    EXPECT_EQ(bar->value(), before);
}

// With the keyboard in an older stretch's view (after a click there, where a
// drag may begin) the transcript's focus frame shows along all its edges, as
// it does with the keyboard in the transcript's own view.
TEST(TranscriptSelection, TheFocusFrameShowsWithTheKeyboardInAnOlderStretch) {
    TTalk talk(80);
    talk.view.verticalScrollBar()->setValue(talk.transcript.ItemTop(10));
    QCoreApplication::processEvents();
    TKyRichView* older = talk.transcript.ItemView(10);
    ASSERT_NE(older, &talk.view);
    ASSERT_TRUE(older->isVisible());
    older->setFocus();
    ASSERT_TRUE(older->hasFocus());
    QCoreApplication::processEvents();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(talk.view.winId()).toImage();
    const QRect area = talk.view.viewport()->geometry();
    auto crossed = [&](QPoint from, QPoint step) {
        for (int k = 0; k < 4; ++k, from += step)
            if (QColor(shot.pixel(from)) == kClFocus) return true;
        return false;
    };
    EXPECT_TRUE(crossed(QPoint(area.left(), area.center().y()), QPoint(1, 0))) << "left edge";
    EXPECT_TRUE(crossed(QPoint(area.right(), area.center().y()), QPoint(-1, 0))) << "right edge";
    EXPECT_TRUE(crossed(QPoint(area.center().x(), area.top()), QPoint(0, 1))) << "top edge";
    EXPECT_TRUE(crossed(QPoint(area.center().x(), area.bottom()), QPoint(0, -1))) << "bottom edge";
}

namespace {

// A talk between the controls the window has around it: a button before it
// and the composer after it, in Tab's order.
struct TTalkWindow {
    QWidget window;
    QPushButton* before = new QPushButton(QStringLiteral("Neues Gespräch"), &window);
    TKyRichView* view = new TKyRichView(&window);
    QLineEdit* composer = new QLineEdit(&window);
    TChatTranscript transcript{view};
    explicit TTalkWindow(int turns) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(view, 1);
        layout->addWidget(composer);
        window.resize(800, 640);
        SetupMarkdownView(view);
        transcript.SetClock([] { return QDateTime(QDate(2026, 3, 2), QTime(14, 5)); });
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
        for (int t = 0; t < turns; ++t) {
            transcript.AddUser(QStringLiteral("Anna"), QStringLiteral("Frage Nummer %1").arg(t));
            transcript.AddAction(TChatActionState::asDone, QStringLiteral("Termin %1 angelegt").arg(t),
                                 {{QStringLiteral("Betreff"), {}, QStringLiteral("Elternabend %1").arg(t), false}});
            transcript.AddAssistant(QStringLiteral("Antwort Nummer %1.").arg(t));
        }
        QCoreApplication::processEvents();
    }
    // The link that has the keyboard, empty when the keyboard is not on a link.
    QString FocusedLink() const {
        const auto* focused = qobject_cast<TKyRichView*>(QApplication::focusWidget());
        return focused ? focused->FocusedLink() : QString();
    }
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
};

}  // namespace

// Shift+Tab from the composer walks every card's "Details" of an 80-turn talk
// backwards, from the newest to the one of the first turn (in the first of
// the older stretches), each brought into view; then it leaves the talk for
// the control before it. Tab walks them forwards again, and Enter opens the
// card whose link has the keyboard.
TEST(TranscriptSelection, TabWalksEveryDetailsOfTheTalkOlderStretchesIncluded) {
    const int kTurns = 80;
    TTalkWindow talk(kTurns);
    ASSERT_NE(talk.transcript.ItemView(1), talk.view) << "the first card lies in an older stretch";
    talk.composer->setFocus();
    QStringList reached;
    for (int step = 0; step < kTurns + 2; ++step) {
        talk.Press(Qt::Key_Tab, Qt::ShiftModifier);
        const QString link = talk.FocusedLink();
        if (link.isEmpty()) continue;  // the view itself, on the way in
        reached << link;
        // The link is on screen, where the reader can see its focus frame.
        auto* view = qobject_cast<TKyRichView*>(QApplication::focusWidget());
        const QRect at = view->cursorRect().translated(view->viewport()->mapTo(talk.view->viewport(), QPoint()));
        EXPECT_TRUE(talk.view->viewport()->rect().intersects(at)) << link.toStdString();
        if (link == QLatin1String("action:1")) break;
    }
    QStringList expected;
    for (int t = kTurns - 1; t >= 0; --t) expected << QStringLiteral("action:%1").arg(3 * t + 1);
    EXPECT_EQ(reached.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    talk.Press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(talk.before->hasFocus());

    // Forwards from the talk's first link, into the next stretch and on.
    talk.Press(Qt::Key_Tab);
    ASSERT_TRUE(talk.view->hasFocus());
    QStringList forwards;
    for (int step = 0; step < 40; ++step) {
        talk.Press(Qt::Key_Tab);
        forwards << talk.FocusedLink();
    }
    for (int k = 0; k < 40; ++k) EXPECT_EQ(forwards[k], QStringLiteral("action:%1").arg(3 * k + 1));
    ASSERT_NE(talk.transcript.ItemView(3 * 39 + 1), talk.transcript.ItemView(1));
    talk.Press(Qt::Key_Return);
    EXPECT_TRUE(talk.transcript.Item(3 * 39 + 1).Expanded);
    EXPECT_EQ(talk.FocusedLink(), QStringLiteral("action:%1").arg(3 * 39 + 1)) << "the link keeps the keyboard";
    talk.Press(Qt::Key_Space);
    EXPECT_FALSE(talk.transcript.Item(3 * 39 + 1).Expanded);
}

// The copy of a talk with a question, cards, a list and tables, as another
// program takes it: plain text as written here by hand (no object
// placeholders, cells apart by tabs, list markers kept), and HTML that a
// document reads back with its table, bold word and list.
TEST(TranscriptSelection, ACopyOffersPlainTextAndHtmlAsTheTalkReads) {
    TTalk talk(0);
    talk.transcript.AddUser(QStringLiteral("Anna"), QStringLiteral("Welche Kurse haben Plätze?"));
    talk.transcript.AddAction(TChatActionState::asDone, QStringLiteral("Termin angelegt"),
                              {{QStringLiteral("Betreff"), {}, QStringLiteral("Elternabend"), false}});
    talk.transcript.AddTable(QStringLiteral("Kurse"), {QStringLiteral("Kurs"), QStringLiteral("Plätze")},
                             {{QStringLiteral("Deutsch"), QStringLiteral("3")}, {QStringLiteral("Englisch"), QStringLiteral("5")}});
    talk.transcript.AddAssistant(QStringLiteral("Es gibt **zwei** Kurse mit *freien* Plätzen:\n\n"
                                                "- Deutsch\n- Englisch\n\n"
                                                "1. Anmelden\n2. Bezahlen\n\n"
                                                "| Kurs | Plätze |\n|---|---|\n| Deutsch | 3 |\n"));
    QCoreApplication::processEvents();
    talk.view.setFocus();
    QTest::keyClick(&talk.view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&talk.view, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QString expected = QStringLiteral(
        "Anna · 14:05\n"
        "Welche Kurse haben Plätze?\n"
        "\n"
        "Ausgeführt   Termin angelegt\n"
        "\n"
        "Ausgeführt   Kurse\n"
        "Kurs\tPlätze\n"
        "Deutsch\t3\n"
        "Englisch\t5\n"
        "\n"
        "Quarvel3   14:05\n"
        "Es gibt zwei Kurse mit freien Plätzen:\n"
        "• Deutsch\n"
        "• Englisch\n"
        "1. Anmelden\n"
        "2. Bezahlen\n"
        "Kurs\tPlätze\n"
        "Deutsch\t3");
    EXPECT_EQ(data->text().toStdString(), expected.toStdString());
    EXPECT_FALSE(data->text().contains(QChar::ObjectReplacementCharacter));
    ASSERT_TRUE(data->hasHtml());

    QTextDocument pasted;
    pasted.setHtml(data->html());
    std::vector<QTextTable*> tables;
    bool boldTwo = false, italicFree = false, bulleted = false;
    for (QTextBlock block = pasted.begin(); block.isValid(); block = block.next()) {
        if (QTextTable* table = qobject_cast<QTextTable*>(pasted.frameAt(block.position()));
            table && std::find(tables.begin(), tables.end(), table) == tables.end())
            tables.push_back(table);
        if (block.textList() && block.text() == QLatin1String("Englisch")) bulleted = true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text() == QLatin1String("zwei")) boldTwo = it.fragment().charFormat().fontWeight() >= QFont::Bold;
            if (it.fragment().text() == QLatin1String("freien")) italicFree = it.fragment().charFormat().fontItalic();
        }
    }
    ASSERT_EQ(tables.size(), 2u) << data->html().toStdString();
    EXPECT_EQ(tables[0]->rows(), 3);
    EXPECT_EQ(tables[0]->columns(), 2);
    EXPECT_EQ(tables[0]->cellAt(2, 0).firstCursorPosition().block().text(), QStringLiteral("Englisch"));
    EXPECT_TRUE(boldTwo);
    EXPECT_TRUE(italicFree);
    EXPECT_TRUE(bulleted);
    EXPECT_FALSE(pasted.toPlainText().contains(QChar::ObjectReplacementCharacter));
}

// The selection of the talk is what a middle click pastes: its text as the
// copy writes it, read only when asked for (the desktop asks).
TEST(TranscriptSelection, TheSelectionIsOfferedAsThePrimarySelection) {
    TTalk talk(40);
    talk.view.setFocus();
    QTest::keyClick(&talk.view, Qt::Key_A, Qt::ControlModifier);
    const QString selected = talk.transcript.SelectedText();
    EXPECT_EQ(MissingInOrder(selected, 0, 39), QString());
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) {
        EXPECT_EQ(clipboard->text(QClipboard::Selection), selected);
    }
    // What the desktop is given, whichever platform runs the test.
    talk.transcript.SelectAll();
    std::vector<QTextCursor> pieces;
    for (int i = 0; i < talk.transcript.ItemCount(); ++i) {
        QTextFrame* frame = talk.transcript.ItemFrame(i);
        QTextCursor cursor(frame->document());
        cursor.setPosition(frame->firstPosition());
        cursor.setPosition(frame->lastPosition(), QTextCursor::KeepAnchor);
        pieces.push_back(cursor);
    }
    TTalkSelectionData offered(std::move(pieces));
    EXPECT_TRUE(offered.hasText());
    EXPECT_TRUE(offered.hasHtml());
    EXPECT_EQ(offered.text(), selected);
}

// A drag that leaves the view at its bottom and is held still there scrolls
// on until the talk's last item is selected; once the button is let go no
// timer of the transcript runs.
TEST(TranscriptSelection, ADragHeldStillBelowTheViewReachesTheLastItem) {
    TTalk talk(40);
    QScrollBar* bar = talk.view.verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    const QPoint down = TextPoint(talk, 0, QStringLiteral("Frage Nummer 0"));
    QWidget* viewport = talk.transcript.ItemView(0)->viewport();
    const QPoint downThere = viewport->mapFrom(talk.view.viewport(), down);
    QTest::mousePress(viewport, Qt::LeftButton, {}, downThere);
    const QPoint below(downThere.x(), viewport->mapFrom(talk.view.viewport(), QPoint(0, talk.view.viewport()->height() + 300)).y());
    QTest::mouseMove(viewport, below);
    // The mouse stays where it is: no more moves.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 20000));
    QTest::qWait(100);
    EXPECT_TRUE(talk.transcript.SelectedText().endsWith(QStringLiteral("Antwort Nummer 39 mit fettem Wort.\nKurs\tPlätze\nDeutsch\t39")))
        << talk.transcript.SelectedText().right(200).toStdString();
    EXPECT_TRUE(talk.transcript.SelectedText().startsWith(QStringLiteral("Frage Nummer 0")));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, below);
    for (const QTimer* timer : talk.transcript.findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
}

// A long numbered list, copied from its middle on, keeps each item's number;
// its items are counted on, not looked up one by one (the copy of a long
// list costs what its text costs).
TEST(TranscriptSelection, ACopyFromTheMiddleOfANumberedListKeepsItsNumbers) {
    TTalk talk(0);
    QString markdown = QStringLiteral("Die Punkte:\n\n");
    for (int k = 1; k <= 400; ++k) markdown += QStringLiteral("%1. Punkt %1\n").arg(k);
    talk.transcript.AddAssistant(markdown);
    QCoreApplication::processEvents();
    TKyRichView* view = talk.transcript.ItemView(0);
    const QTextCursor from = view->document()->find(QStringLiteral("Punkt 398"));
    ASSERT_FALSE(from.isNull());
    QTextCursor piece(view->document());
    piece.setPosition(from.selectionStart());
    piece.setPosition(talk.transcript.ItemFrame(0)->lastPosition(), QTextCursor::KeepAnchor);
    view->setTextCursor(piece);
    EXPECT_EQ(talk.transcript.SelectedText(), QStringLiteral("398. Punkt 398\n399. Punkt 399\n400. Punkt 400"));
}
