#include "ui/ChatTranscript.h"
#include "ui/DrawingKit.h"
#include "ui/RichText.h"
#include "ui/KyRichView.h"
#include "ui/KyWorkingBadge.h"
#include "ui/MarkdownView.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTextTable>
#include <QWheelEvent>
#include <QFile>
#include <gtest/gtest.h>

using namespace quarvel;

namespace {

struct TFixture {
    TKyRichView view;
    TChatTranscript transcript{&view};
    TFixture() {
        view.resize(800, 600);
        SetupMarkdownView(&view);
        transcript.SetClock([] { return QDateTime(QDate(2026, 3, 2), QTime(14, 5)); });
    }
    QString FrameText(int index) {
        QTextFrame* frame = transcript.ItemFrame(index);
        QTextCursor c(view.document());
        c.setPosition(frame->firstPosition());
        c.setPosition(frame->lastPosition(), QTextCursor::KeepAnchor);
        return c.selectedText();
    }
    int TablesIn(int index) {
        int n = 0;
        std::function<void(QTextFrame*)> count = [&](QTextFrame* f) {
            for (QTextFrame* child : f->childFrames()) {
                if (qobject_cast<QTextTable*>(child)) ++n;
                count(child);
            }
        };
        count(transcript.ItemFrame(index));
        return n;
    }
    // Space above an item: its frame's margin plus its first paragraph's.
    qreal SpaceAbove(int index) {
        QTextFrame* frame = transcript.ItemFrame(index);
        return frame->frameFormat().topMargin() +
               view.document()->findBlock(frame->firstPosition()).blockFormat().topMargin();
    }
    // Item frames in document order (they sit in chunk frames below the root).
    QList<QTextFrame*> DocumentOrder() {
        QList<QTextFrame*> items;
        for (QTextFrame* chunk : view.document()->rootFrame()->childFrames()) items += chunk->childFrames();
        return items;
    }
};

// Shows the view at the size as the active window, so the keyboard focus is real.
bool ShowActive(TKyRichView& view, int width, int height) {
    view.resize(width, height);
    view.show();
    view.activateWindow();
    return QTest::qWaitForWindowActive(&view);
}

}  // namespace

TEST(Transcript, EntriesInOrderWithFirstStyles) {
    TFixture f;
    EXPECT_TRUE(f.transcript.IsEmpty());
    f.transcript.AddAssistant(QStringLiteral("Hallo!"));
    f.transcript.AddUser(QStringLiteral("Anna"), QStringLiteral("Frage"));
    f.transcript.AddError(QStringLiteral("Kaputt"));
    f.transcript.AddAssistant(QStringLiteral("Antwort"));
    ASSERT_EQ(f.transcript.ItemCount(), 4);
    const QList<QTextFrame*> order = f.DocumentOrder();
    ASSERT_EQ(order.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(order[i], f.transcript.ItemFrame(i));
    EXPECT_TRUE(f.FrameText(0).startsWith(QStringLiteral("Quarvel3   14:05")));
    EXPECT_TRUE(f.FrameText(1).startsWith(QStringLiteral("Anna · 14:05")));
    EXPECT_TRUE(f.FrameText(2).startsWith(QStringLiteral("Fehler")));
    // The first author line has no space above, later ones 14 px.
    const QTextBlock first = f.view.document()->findBlock(f.transcript.ItemFrame(0)->firstPosition());
    EXPECT_EQ(f.SpaceAbove(0), 0);
    EXPECT_EQ(f.SpaceAbove(3), 14);
    EXPECT_TRUE(first.blockFormat().boolProperty(kAvatarLine));
    EXPECT_EQ(f.transcript.Item(0).LineSpacing, 0);
    const QTextBlock hallo = f.view.document()->findBlock(f.transcript.ItemFrame(0)->lastPosition());
    EXPECT_EQ(hallo.blockFormat().lineHeight(), 130);
    EXPECT_EQ(f.transcript.RenderCount(), 0);
}

TEST(Transcript, UserBubbleWidthRule) {
    TFixture f;
    f.transcript.AddUser(QStringLiteral("Anna"), QStringLiteral("kurz\netwas längere Zeile"));
    f.transcript.AddUser(QStringLiteral("Anna"), QString(QStringLiteral("sehr lang ")).repeated(60));
    f.transcript.AddUser(QStringLiteral("Anna"), QString());
    auto bubble = [&](int index) {
        return qobject_cast<QTextTable*>(f.transcript.ItemFrame(index)->childFrames().value(0));
    };
    const QFontMetrics fm(UIFontPx(14, false));
    const QTextTableFormat small = bubble(0)->format();
    EXPECT_EQ(small.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(small.width().rawValue(), fm.horizontalAdvance(QStringLiteral("etwas längere Zeile")) + 40 + 40);
    const int cap = RoundEven(0.7 * f.view.ContentWidth());
    EXPECT_EQ(bubble(1)->format().width().rawValue(), cap + 40);
    EXPECT_EQ(bubble(2)->rows(), 1);
    EXPECT_EQ(f.view.document()->findBlock(bubble(2)->cellAt(0, 0).firstPosition()).text(), QString());
}

// A bubble sized at a wide window keeps to 70 % of the content width when the
// window narrows (it was cut at the right edge), and takes its own width again
// when the window widens; a short bubble keeps its width throughout.
TEST(Transcript, UserBubblesFollowTheViewsWidth) {
    TFixture f;
    f.view.show();
    const QString longText = QString(QStringLiteral("sehr lang ")).repeated(30);
    f.transcript.AddUser(QStringLiteral("Anna"), longText);
    f.transcript.AddUser(QStringLiteral("Anna"), QStringLiteral("kurz"));
    auto bubble = [&](int index) {
        return qobject_cast<QTextTable*>(f.transcript.ItemFrame(index)->childFrames().value(0));
    };
    const QFontMetrics fm(UIFontPx(14, false));
    const int natural = fm.horizontalAdvance(longText) + 40;
    const int shortWidth = fm.horizontalAdvance(QStringLiteral("kurz")) + 40 + 40;
    const int wideCap = RoundEven(0.7 * f.view.ContentWidth());
    ASSERT_GT(natural, wideCap);
    for (int width : {500, 800, 1400}) {
        SCOPED_TRACE(width);
        f.view.resize(width, 600);
        QCoreApplication::processEvents();
        const int cap = RoundEven(0.7 * f.view.ContentWidth());
        EXPECT_EQ(bubble(0)->format().width().rawValue(), std::min(natural, cap) + 40);
        EXPECT_EQ(bubble(1)->format().width().rawValue(), shortWidth);
    }
}

TEST(Transcript, ActionCardStatesAndDetails) {
    TFixture f;
    const std::vector<TChatActionRow> changed{{QStringLiteral("Beginn"), QStringLiteral("1.3."), QStringLiteral("8.3."), true},
                                               {QStringLiteral("Ort"), {}, QStringLiteral("Köln"), false}};
    f.transcript.AddAction(TChatActionState::asDone, QStringLiteral("Kurs geändert"), changed);
    f.transcript.AddAction(TChatActionState::asDeclined, QStringLiteral("Löschen"), {});
    f.transcript.AddAction(TChatActionState::asFailed, QStringLiteral("Rechnung"), {}, QStringLiteral("Grund"));
    EXPECT_TRUE(f.FrameText(0).contains(QStringLiteral("Ausgeführt   Kurs geändert")));
    EXPECT_TRUE(f.FrameText(0).contains(QStringLiteral("Details ")));
    EXPECT_TRUE(f.FrameText(1).contains(QStringLiteral("Nicht ausgeführt")));
    EXPECT_FALSE(f.FrameText(1).contains(QStringLiteral("Details")));  // nothing to show
    EXPECT_TRUE(f.FrameText(2).contains(QStringLiteral("Fehlgeschlagen")));
    EXPECT_FALSE(f.FrameText(0).contains(QStringLiteral("Bisher")));

    f.view.verticalScrollBar()->setValue(0);
    f.transcript.HandleJump(QStringLiteral("action:0"));
    EXPECT_TRUE(f.transcript.Item(0).Expanded);
    const QString open = f.FrameText(0);
    EXPECT_TRUE(open.contains(QStringLiteral("Feld")) && open.contains(QStringLiteral("Bisher")) &&
                open.contains(QStringLiteral("Neu")));
    EXPECT_EQ(f.TablesIn(0), 3);  // card, status line, field table
    EXPECT_EQ(f.view.verticalScrollBar()->value(), 0);
    f.transcript.HandleJump(QStringLiteral("action:0"));
    EXPECT_FALSE(f.FrameText(0).contains(QStringLiteral("Bisher")));
    EXPECT_EQ(f.TablesIn(0), 2);
    // Only the toggled card changes: no full rebuild.
    EXPECT_EQ(f.transcript.RenderCount(), 0);
    for (const char* bad : {"action:17", "action:x", "action:-1", "aktion:0"}) {
        f.transcript.HandleJump(QString::fromLatin1(bad));
        EXPECT_FALSE(f.transcript.Item(0).Expanded) << bad;
    }
}

TEST(Transcript, FieldTableColumnsAndHighlight) {
    TFixture f;
    f.transcript.AddAction(TChatActionState::asDone, QStringLiteral("Neu angelegt"),
                           {{QStringLiteral("Name"), {}, QStringLiteral("Muster"), false}});
    f.transcript.AddAction(TChatActionState::asDeclined, QStringLiteral("Nicht geändert"),
                           {{QStringLiteral("Name"), QStringLiteral("A"), QStringLiteral("B"), true}});
    f.transcript.HandleJump(QStringLiteral("action:0"));
    f.transcript.HandleJump(QStringLiteral("action:1"));
    EXPECT_TRUE(f.FrameText(0).contains(QStringLiteral("Wert")));
    EXPECT_FALSE(f.FrameText(0).contains(QStringLiteral("Bisher")));
    EXPECT_TRUE(f.FrameText(1).contains(QStringLiteral("Bisher")));
    // A declined change is not highlighted.
    QTextTable* fields = nullptr;
    std::function<void(QTextFrame*)> find = [&](QTextFrame* frame) {
        for (QTextFrame* child : frame->childFrames()) {
            if (auto* t = qobject_cast<QTextTable*>(child); t && t->columns() == 3) fields = t;
            find(child);
        }
    };
    find(f.transcript.ItemFrame(1));
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->cellAt(1, 2).format().background().style(), Qt::NoBrush);
}

TEST(Transcript, TableCardStartsExpandedAndCollapses) {
    TFixture f;
    f.transcript.AddTable(QStringLiteral("Vorschau"), {QStringLiteral("Konto"), QStringLiteral("Betrag")},
                          {{QStringLiteral("8400"), QStringLiteral("1.200,00")}});
    EXPECT_EQ(f.transcript.Item(0).ActionState, TChatActionState::asDone);
    EXPECT_TRUE(f.FrameText(0).contains(QStringLiteral("Konto")));
    f.transcript.HandleJump(QStringLiteral("action:0"));
    EXPECT_FALSE(f.FrameText(0).contains(QStringLiteral("Konto")));
}

TEST(Transcript, WorkingBadgeStaysLast) {
    TFixture f;
    f.transcript.SetWorking(true, QStringLiteral("suchen"));
    EXPECT_FALSE(f.transcript.IsEmpty());
    ASSERT_NE(f.transcript.Badge(), nullptr);
    EXPECT_EQ(f.transcript.Badge()->Detail(), QStringLiteral("suchen"));
    f.transcript.AddUser(QStringLiteral("Anna"), QStringLiteral("Noch eine Frage"));
    f.transcript.AddAction(TChatActionState::asDone, QStringLiteral("Geändert"), {});
    ASSERT_EQ(f.transcript.ItemCount(), 3);
    EXPECT_EQ(f.transcript.Item(2).Kind, TChatItemKind::ckWorking);
    const QList<QTextFrame*> order = f.DocumentOrder();
    ASSERT_EQ(order.size(), 3);
    EXPECT_EQ(order[2], f.transcript.ItemFrame(2));
    EXPECT_TRUE(f.FrameText(0).startsWith(QStringLiteral("Anna")));
    // The badge is no longer first: its author line gets space above.
    EXPECT_EQ(f.SpaceAbove(2), 14);
    const QString before = f.FrameText(2);
    f.transcript.SetWorking(true, QStringLiteral("suchen"));
    EXPECT_EQ(f.FrameText(2), before);
    f.transcript.SetWorking(true, QStringLiteral("kurs_aendern"));
    EXPECT_EQ(f.transcript.Badge()->Detail(), QStringLiteral("kurs_aendern"));
    EXPECT_EQ(f.transcript.Item(2).Tool, QStringLiteral("kurs_aendern"));
    f.view.grab();
    EXPECT_FALSE(f.transcript.BadgeRect().isEmpty());
    EXPECT_EQ(f.transcript.BadgeRect().width(), f.transcript.Badge()->width());
    f.transcript.SetWorking(false);
    EXPECT_EQ(f.transcript.ItemCount(), 2);
    EXPECT_EQ(f.DocumentOrder().size(), 2);
    EXPECT_EQ(f.transcript.RenderCount(), 0);
    f.transcript.SetWorking(false);
    EXPECT_EQ(f.transcript.ItemCount(), 2);
}

// After turns have run the window rests: no timer of the transcript or of its
// badge wakes the program while nothing moves on screen (the badge's spinner
// used to tick 50 times a second for ever once the first turn had shown it).
TEST(Transcript, NothingWakesAtRestAfterFiftyTurns) {
    TFixture f;
    f.view.show();
    struct TTimerCounter : QObject {
        QStringList Receivers;
        bool eventFilter(QObject* receiver, QEvent* event) override {
            if (event->type() == QEvent::Timer) Receivers << QString::fromLatin1(receiver->metaObject()->className());
            return false;
        }
    } counter;
    for (int turn = 0; turn < 50; ++turn) {
        f.transcript.AddUser(QStringLiteral("Anna"), QStringLiteral("Frage %1").arg(turn));
        f.transcript.SetWorking(true, QStringLiteral("kurs_suchen"));
        QTest::qWait(turn % 10 == 0 ? 60 : 0);  // now and then long enough for the spinner to turn
        f.transcript.SetWorking(true, QStringLiteral("kurs_aendern"));
        f.transcript.AddAction(TChatActionState::asDone, QStringLiteral("Kurs geändert"),
                               {{QStringLiteral("Beginn"), QStringLiteral("1.3."), QStringLiteral("8.3."), true}});
        f.transcript.SetWorking(false);
        f.transcript.AddAssistant(QStringLiteral("Antwort %1").arg(turn));
    }
    ASSERT_NE(f.transcript.Badge(), nullptr);
    EXPECT_FALSE(f.transcript.Badge()->Spinning());
    // Whatever Qt still had to do after the last change (a deferred paint) is over.
    QTest::qWait(200);
    qApp->installEventFilter(&counter);
    QTest::qWait(1000);
    qApp->removeEventFilter(&counter);
    EXPECT_TRUE(counter.Receivers.isEmpty()) << counter.Receivers.size() << " timer events at rest, first from "
                                             << counter.Receivers.value(0).toStdString();
}

TEST(Transcript, RenderRebuildsTheSameAndClearEmpties) {
    TFixture f;
    f.transcript.AddUser(QStringLiteral("Anna"), QStringLiteral("Frage"));
    f.transcript.AddAssistant(QStringLiteral("**Antwort** mit | Tabelle |\n\n| a | b |\n|---|---|\n| 1 | 2 |"));
    f.transcript.AddAction(TChatActionState::asDone, QStringLiteral("X"), {{QStringLiteral("A"), {}, QStringLiteral("B"), false}});
    f.transcript.SetWorking(true, QStringLiteral("suchen"));
    f.transcript.AddAction(TChatActionState::asFailed, QStringLiteral("Y"), {}, QStringLiteral("Grund"));
    f.transcript.HandleJump(QStringLiteral("action:2"));
    f.transcript.HandleJump(QStringLiteral("action:3"));
    f.transcript.SetWorking(true, QStringLiteral("ändern"));
    f.transcript.SetWorking(false);
    f.view.resize(800, 1400);
    f.view.show();
    const QString incremental = f.view.document()->toPlainText();
    const QImage before = f.view.grab().toImage();
    f.transcript.Render();
    EXPECT_EQ(f.view.document()->toPlainText(), incremental);
    // Step by step looks exactly like a rebuild.
    EXPECT_EQ(f.view.grab().toImage(), before);
    EXPECT_EQ(f.transcript.RenderCount(), 1);
    f.transcript.SetWorking(true, QStringLiteral("t"));
    f.transcript.Clear();
    EXPECT_TRUE(f.transcript.IsEmpty());
    EXPECT_FALSE(f.transcript.Working());
    // (Nothing but the empty paragraphs of the space above and below the items.)
    EXPECT_TRUE(f.view.document()->toPlainText().trimmed().isEmpty());
    EXPECT_EQ(f.view.Margins().left(), 44);
}

TEST(Transcript, LinksOpenOnlyForWebAndMail) {
    TFixture f;
    std::vector<QUrl> opened;
    SetLinkOpener([&](const QUrl& url) { opened.push_back(url); });
    for (const char* tag : {"mailto:info@example.org", "https://example.org/a?b=1", "http://example.org",
                            "file:///etc/passwd", "javascript:alert(1)", "ftp://example.org", "Https://x.y"})
        f.transcript.HandleJump(QString::fromLatin1(tag));
    SetLinkOpener(nullptr);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(opened[1].scheme(), QStringLiteral("https"));
}

TEST(Transcript, AvatarWidensTheMarginAndStaysPinnedOnResize) {
    TFixture f;
    QImage avatar(26, 26, QImage::Format_ARGB32);
    avatar.fill(kClAccent);
    f.transcript.SetAvatar(avatar);
    EXPECT_EQ(f.view.Margins().left(), 48);
    f.transcript.SetAvatar(QImage());
    EXPECT_EQ(f.view.Margins().left(), 48);
    f.transcript.SetAvatar(avatar);
    f.view.show();
    for (int i = 0; i < 30; ++i) f.transcript.AddAssistant(QStringLiteral("Absatz %1 mit etwas Text.").arg(i));
    QScrollBar* bar = f.view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    f.view.resize(500, 400);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);
    f.view.resize(700, 420);
    EXPECT_EQ(bar->value(), 0);
    // The avatar stands beside the first author line, 14 px left of the text.
    const QImage img = f.view.grab().toImage();
    bool found = false;
    for (int y = 0; y < 60 && !found; ++y)
        if (img.pixelColor(48 - 14 - 13, y) == kClAccent) found = true;
    EXPECT_TRUE(found);
}

TEST(Transcript, DetailsLinkTakesTheAccentWhileHovered) {
    TFixture f;
    f.view.show();
    f.transcript.AddAction(TChatActionState::asDone, QStringLiteral("Geändert"),
                           {{QStringLiteral("A"), {}, QStringLiteral("B"), false}});
    auto detailsColour = [&] {
        for (QTextBlock b = f.view.document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().text() == QStringLiteral("Details ")) return it.fragment().charFormat().foreground().color();
        return QColor();
    };
    EXPECT_EQ(detailsColour(), kClMuted);
    emit f.view.highlighted(QUrl(QStringLiteral("action:0")));
    EXPECT_EQ(detailsColour(), kClAccent);
    // Opening the card under the pointer writes the link anew: it stays lit.
    emit f.view.anchorClicked(QUrl(QStringLiteral("action:0")));
    ASSERT_TRUE(f.transcript.Item(0).Expanded);
    EXPECT_EQ(detailsColour(), kClAccent);
    emit f.view.anchorClicked(QUrl(QStringLiteral("action:0")));
    EXPECT_EQ(detailsColour(), kClAccent);
    emit f.view.highlighted(QUrl());
    EXPECT_EQ(detailsColour(), kClMuted);
}

// A new login clears the transcript while a hidden greeting's badge may come
// next, and the greeting's answer goes in front of the badge; each step is
// painted as the spinner's timer would paint it.
TEST(Transcript, ClearThenAnAnswerBeforeTheBadgePaintsSafely) {
    TFixture f;
    f.view.resize(700, 500);
    f.view.show();
    const QString table = QStringLiteral("| Kurs | Beginn |\n|---|---|\n| Deutsch B1 | 01.03. |\n| Excel | 02.03. |");
    // Every frame of the document is laid out before it is painted.
    std::function<int(QTextFrame*)> unlaid = [&](QTextFrame* frame) {
        int n = frame->layoutData() ? 0 : 1;
        for (QTextFrame* child : frame->childFrames()) n += unlaid(child);
        return n;
    };
    auto paint = [&] {
        (void)f.view.document()->documentLayout()->documentSize();
        ASSERT_EQ(unlaid(f.view.document()->rootFrame()), 0);
        f.view.viewport()->repaint();
        QCoreApplication::processEvents();
    };
    for (int round = 0; round < 150; ++round) {
        f.transcript.AddUser(QStringLiteral("Anna"), QStringLiteral("Frage %1").arg(round));
        f.transcript.SetWorking(true, QStringLiteral("suchen"));
        f.transcript.AddTable(QStringLiteral("Kurse"), {QStringLiteral("Kurs"), QStringLiteral("Beginn")},
                              {{QStringLiteral("Deutsch"), QStringLiteral("1.3.")}});
        paint();
        f.transcript.AddAssistant(QStringLiteral("Antwort\n\n") + table);
        f.transcript.SetWorking(false);
        paint();
        f.transcript.Clear();
        f.transcript.SetWorking(true);
        paint();
        f.transcript.AddAssistant(round % 2 ? QStringLiteral("Guten Tag, Anna!") : QStringLiteral("Hallo\n\n") + table);
        paint();
        f.transcript.SetWorking(false);
        paint();
    }
    EXPECT_EQ(f.transcript.ItemCount(), 1);
}

namespace {

// Height of an item as laid out and painted in a shown view.
qreal PaintedHeight(TFixture& f, int index) {
    f.view.viewport()->repaint();
    QCoreApplication::processEvents();
    return f.view.document()->documentLayout()->frameBoundingRect(f.transcript.ItemFrame(index)).height();
}

}  // namespace

// "Details" opens and closes a card that is on screen, and each state is
// painted at once: a card among answers (the quote bar and the avatars are
// painted beside it), one added in front of the working badge (after "Ja" or
// "Nein" while the turn runs), a result table, a card that is the first item.
TEST(Transcript, DetailsOpensAndClosesACardOnScreen) {
    const std::vector<TChatActionRow> rows{{QStringLiteral("Betreff"), {}, QStringLiteral("Elternabend BvB"), false},
                                           {QStringLiteral("ZeitVon"), {}, QStringLiteral("17:00"), false}};
    struct TCase {
        const char* Name;
        std::function<int(TChatTranscript&)> Build;  // answers the card's index
    };
    const TCase cases[] = {
        {"among answers",
         [&](TChatTranscript& t) {
             t.AddAssistant(QStringLiteral("> *Zitat*\n\nGuten Tag!"));
             t.AddUser(QStringLiteral("Jana"), QStringLiteral("Lege bitte einen Termin an."));
             t.AddAction(TChatActionState::asDone, QStringLiteral("Objekt angelegt"), rows);
             t.AddAssistant(QStringLiteral("Der Termin ist angelegt."));
             return 2;
         }},
        {"before the badge",
         [&](TChatTranscript& t) {
             t.AddUser(QStringLiteral("Jana"), QStringLiteral("Ändere das."));
             t.SetWorking(true, QStringLiteral("Werkzeug: update_object"));
             t.AddAction(TChatActionState::asDeclined, QStringLiteral("Objekt ändern"),
                         {{QStringLiteral("ZeitBis"), QStringLiteral("17:15"), QStringLiteral("17:45"), true}});
             return 1;
         }},
        {"result table",
         [&](TChatTranscript& t) {
             t.AddAssistant(QStringLiteral("Hier die Kurse:"));
             t.AddTable(QStringLiteral("Kurse"), {QStringLiteral("Kurs"), QStringLiteral("Beginn")},
                        {{QStringLiteral("Deutsch B1"), QStringLiteral("01.03.")}});
             return 1;
         }},
        {"first item",
         [&](TChatTranscript& t) {
             t.AddAction(TChatActionState::asFailed, QStringLiteral("Rechnung"), {}, QStringLiteral("Keine Berechtigung"));
             return 0;
         }},
    };
    for (const TCase& c : cases) {
        TFixture f;
        f.transcript.SetAvatar(QImage(26, 26, QImage::Format_ARGB32_Premultiplied));
        f.view.resize(900, 700);
        f.view.show();
        const int index = c.Build(f.transcript);
        const QString tag = QStringLiteral("action:%1").arg(index);
        const bool open = f.transcript.Item(index).Expanded;
        const qreal closedHeight = PaintedHeight(f, index);
        for (int click = 1; click <= 4; ++click) {
            f.transcript.HandleJump(tag);
            const qreal height = PaintedHeight(f, index);
            EXPECT_EQ(f.transcript.Item(index).Expanded, open != (click % 2 == 1)) << c.Name << " click " << click;
            if (f.transcript.Item(index).Expanded != open) EXPECT_NE(height, closedHeight) << c.Name;
            else EXPECT_EQ(height, closedHeight) << c.Name;
        }
    }
}

// The keyboard reaches "Details" with Tab; Enter and Space open and close the
// card, and the link keeps the focus across each change of the card.
TEST(Transcript, DetailsByEnterAndSpace) {
    TFixture f;
    ASSERT_TRUE(ShowActive(f.view, 900, 700));
    f.transcript.AddAction(TChatActionState::asDone, QStringLiteral("Objekt angelegt"),
                           {{QStringLiteral("Betreff"), {}, QStringLiteral("Elternabend"), false}});
    f.transcript.AddAssistant(QStringLiteral("Ein [Link](https://example.org) danach."));
    f.transcript.AddAction(TChatActionState::asDeclined, QStringLiteral("Objekt ändern"),
                           {{QStringLiteral("ZeitBis"), QStringLiteral("17:15"), QStringLiteral("17:45"), true}});
    f.view.setFocus(Qt::TabFocusReason);
    // Tab walks the links in order: the first card, the answer's link, the second card.
    QStringList visited;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&f.view, Qt::Key_Tab);
        visited << f.view.FocusedLink();
    }
    EXPECT_EQ(visited, (QStringList{QStringLiteral("action:0"), QStringLiteral("https://example.org"),
                                    QStringLiteral("action:2")}));
    std::vector<QUrl> opened;
    SetLinkOpener([&](const QUrl& url) { opened.push_back(url); });
    struct TStep {
        Qt::Key Key;
        bool Expanded;
    };
    const TStep steps[] = {{Qt::Key_Return, true}, {Qt::Key_Return, false}, {Qt::Key_Space, true},
                           {Qt::Key_Space, false}, {Qt::Key_Enter, true},  {Qt::Key_Space, false}};
    for (const TStep& step : steps) {
        QTest::keyClick(&f.view, step.Key);
        f.view.viewport()->repaint();
        EXPECT_EQ(f.transcript.Item(2).Expanded, step.Expanded) << step.Key;
        EXPECT_EQ(f.view.FocusedLink(), QStringLiteral("action:2")) << step.Key;
    }
    EXPECT_FALSE(f.transcript.Item(0).Expanded);
    // Back to the answer's link: Space opens it like Enter.
    QTest::keyClick(&f.view, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(f.view.FocusedLink(), QStringLiteral("https://example.org"));
    QTest::keyClick(&f.view, Qt::Key_Space);
    SetLinkOpener(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.org")));
    // Space without a focused link does not change anything.
    f.view.setTextCursor(QTextCursor(f.view.document()));
    QTest::keyClick(&f.view, Qt::Key_Space);
    EXPECT_FALSE(f.transcript.Item(2).Expanded);
}
// A click on "Details" leaves the keyboard on it, as on every button: the next
// Space or Enter closes the card again instead of scrolling the talk. Also for
// the first click into a window that is not active yet, which ends before the
// window's activation arrives.
TEST(Transcript, AfterAClickOnDetailsTheKeyboardActsOnIt) {
    for (const bool activeFirst : {true, false}) {
        TFixture f;
        QWidget other;
        ASSERT_TRUE(ShowActive(f.view, 700, 300));
        if (!activeFirst) {
            other.show();
            other.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        }
        f.transcript.AddAssistant(QStringLiteral("Vorher."));
        f.transcript.AddAction(TChatActionState::asDone, QStringLiteral("Objekt angelegt"),
                               {{QStringLiteral("Betreff"), {}, QStringLiteral("Elternabend"), false},
                                {QStringLiteral("DatumVon"), {}, QStringLiteral("2026-09-18"), false},
                                {QStringLiteral("DatumBis"), {}, QStringLiteral("2026-09-18"), false},
                                {QStringLiteral("ZeitVon"), {}, QStringLiteral("17:00"), false}});
        auto onDetails = [&] {
            QTextCursor at = f.view.document()->find(QStringLiteral("Details"));
            at.setPosition(at.selectionStart() + 3);
            return f.view.cursorRect(at).center();
        };
        const int scrolled = f.view.verticalScrollBar()->value();
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
            // The pointer comes to the link first, as a hand brings it.
            QTest::mouseMove(f.view.viewport(), onDetails());
            QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, onDetails());
            ASSERT_TRUE(f.transcript.Item(1).Expanded) << key << activeFirst;
            EXPECT_EQ(f.view.FocusedLink(), QStringLiteral("action:1")) << key << activeFirst;
            QTest::keyClick(&f.view, key);
            EXPECT_FALSE(f.transcript.Item(1).Expanded) << key << activeFirst;
            EXPECT_EQ(f.view.verticalScrollBar()->value(), scrolled) << key << activeFirst;
        }
    }
}

// Content wider than the view (here a table of fixed width; in the window a
// pixel of rounded table widths after a consent card) gives the transcript no horizontal scroll bar, and showing a link
// at its right edge does not scroll it sideways.
TEST(Transcript, NeverScrollsSideways) {
    // The chat page's view as the window makes it, without the Markdown set-up.
    struct {
        TKyRichView view;
        TChatTranscript transcript{&view};
    } f;
    ASSERT_TRUE(ShowActive(f.view, 500, 400));
    f.transcript.AddAssistant(QStringLiteral("[ganz rechts](https://example.org)"));
    f.transcript.AddAction(TChatActionState::asDone, QStringLiteral("Objekt angelegt"),
                           {{QStringLiteral("Betreff"), {}, QStringLiteral("Elternabend"), false}});
    // A table of fixed width, wider than the view, at the end of the document.
    QTextCursor end(f.view.document());
    end.movePosition(QTextCursor::End);
    QTextTableFormat fixed;
    fixed.setWidth(QTextLength(QTextLength::FixedLength, 700));
    end.insertTable(1, 2, fixed);
    QCoreApplication::processEvents();
    ASSERT_GT(f.view.document()->size().width(), f.view.viewport()->width());  // the content is wider
    QScrollBar* bar = f.view.horizontalScrollBar();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 0);
    f.view.setFocus(Qt::TabFocusReason);
    for (const QString& link : {QStringLiteral("https://example.org"), QStringLiteral("action:1")}) {
        ASSERT_TRUE(f.view.FocusLink(link));
        QTest::keyClick(&f.view, Qt::Key_End);
        EXPECT_EQ(bar->value(), 0) << link.toStdString();
    }
    f.transcript.HandleJump(QStringLiteral("action:1"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);
}
// The pointer over "Details" lights it, leaving the view darkens it, and
// coming back over it lights it again.
TEST(Transcript, DetailsIsLitOnlyWhileThePointerIsOnIt) {
    TFixture f;
    f.view.resize(700, 400);
    f.view.show();
    f.transcript.AddAction(TChatActionState::asDone, QStringLiteral("Objekt angelegt"),
                           {{QStringLiteral("Betreff"), {}, QStringLiteral("Elternabend"), false}});
    QTextCursor at = f.view.document()->find(QStringLiteral("Details"));
    const int start = at.selectionStart();
    at.setPosition(start + 3);
    const QPoint onLink = f.view.cursorRect(at).center();
    auto colour = [&] {
        QTextCursor c(f.view.document());
        c.setPosition(start + 1);
        return c.charFormat().foreground().color();
    };
    QEvent leave(QEvent::Leave);
    struct TStep {
        const char* Name;
        std::function<void()> Do;
        QColor Expected;
    };
    const TStep steps[] = {
        {"over the link", [&] { QTest::mouseMove(f.view.viewport(), onLink); }, kClAccent},
        {"out of the view", [&] { QCoreApplication::sendEvent(f.view.viewport(), &leave); }, kClMuted},
        {"back on the link", [&] { QTest::mouseMove(f.view.viewport(), onLink + QPoint(1, 0)); }, kClAccent},
        {"beside it", [&] { QTest::mouseMove(f.view.viewport(), QPoint(5, 5)); }, kClMuted},
    };
    for (const TStep& step : steps) {
        step.Do();
        EXPECT_EQ(colour(), step.Expected) << step.Name;
    }
}
// A card opened or closed in place is laid out exactly as after a full
// rebuild (no stale table widths): at three widths, for a card that is the
// first item, one with field changes and an intro, a result table, a card
// after a table.
TEST(Transcript, ACardChangedInPlaceLooksAsAfterARebuild) {
    QImage avatar(26, 26, QImage::Format_ARGB32_Premultiplied);
    avatar.fill(kClAccent);
    for (const int width : {420, 640, 900}) {
        TFixture f;
        f.transcript.SetAvatar(avatar);
        f.view.resize(width, 2000);
        f.view.show();
        f.transcript.AddAction(TChatActionState::asFailed, QStringLiteral("Rechnung"), {},
                               QStringLiteral("Keine Berechtigung für diese Aktion in dieser Datenbank, lang genug zum Umbrechen"));
        f.transcript.AddAssistant(QStringLiteral("Guten Tag"));
        f.transcript.AddUser(QStringLiteral("Anna"), QStringLiteral("Lege an"));
        f.transcript.AddAction(
            TChatActionState::asDone,
            QStringLiteral("Objekt angelegt · ein langer Titel, der umbricht, wenn die Karte schmal genug ist, noch länger"),
            {{QStringLiteral("Betreff"), {}, QStringLiteral("Elternabend mit einem langen Wert, der umbrechen muss, so lang wie ein Satz"), false},
             {QStringLiteral("Beginn"), QStringLiteral("17:00"), QStringLiteral("17:30"), true}},
            QStringLiteral("Einleitung"));
        f.transcript.AddTable(QStringLiteral("Kurse"),
                              {QStringLiteral("Nr"), QStringLiteral("Kurs"), QStringLiteral("Beginn"), QStringLiteral("Ende"), QStringLiteral("Plätze")},
                              {{QStringLiteral("1"), QStringLiteral("Deutsch B1 für Fortgeschrittene mit langem Namen"),
                                QStringLiteral("01.03.2026"), QStringLiteral("30.06.2026"), QStringLiteral("12")}});
        f.transcript.AddAction(TChatActionState::asDeclined, QStringLiteral("Zweite"), {{QStringLiteral("A"), {}, QStringLiteral("B"), false}});
        for (const int card : {0, 3, 4, 5, 0, 3, 4, 5}) {
            f.transcript.HandleJump(QStringLiteral("action:%1").arg(card));
            f.view.verticalScrollBar()->setValue(0);
            const QImage inPlace = f.view.grab().toImage();
            f.transcript.Render();
            f.view.verticalScrollBar()->setValue(0);
            EXPECT_EQ(inPlace, f.view.grab().toImage()) << "card " << card << " at width " << width;
        }
    }
}
// Scrolling the focused transcript (wheel, keys) leaves its focus frame at
// the view's edge: no line of it moves into the text. Read from what is on
// screen, where Qt moves the painted picture when it scrolls.
TEST(Transcript, TheFocusFrameStaysAtTheEdgeWhileScrolling) {
    TFixture f;
    ASSERT_TRUE(ShowActive(f.view, 500, 300));
    for (int i = 0; i < 20; ++i) f.transcript.AddAssistant(QStringLiteral("Absatz %1 mit etwas Text").arg(i));
    f.view.setFocus();
    QScrollBar* bar = f.view.verticalScrollBar();
    for (const int to : {0, 37, 80, 79, bar->maximum()}) {
        bar->setValue(to);
        QCoreApplication::processEvents();
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(f.view.winId()).toImage();
        // Rows (away from the frame's own top and bottom) crossed by a line in the focus colour.
        int crossed = 0;
        for (int y = 5; y < shot.height() - 5; ++y) {
            int n = 0;
            for (int x = 20; x < shot.width() - 20; ++x) n += QColor(shot.pixel(x, y)) == kClFocus;
            crossed += n > shot.width() / 2;
        }
        EXPECT_EQ(crossed, 0) << "scrolled to " << to;
    }
}

namespace {

// Lines of text that reach past the view's right edge or past their own line
// width (a word that did not break), in document coordinates; each named by
// the start of its text.
QStringList LinesPastTheEdge(TKyRichView& view) {
    QStringList past;
    QAbstractTextDocumentLayout* layout = view.document()->documentLayout();
    const qreal right = view.viewport()->width() + 0.5;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* text = block.layout();
        if (!text) continue;
        const QRectF box = layout->blockBoundingRect(block);
        for (int i = 0; i < text->lineCount(); ++i) {
            const QTextLine line = text->lineAt(i);
            const qreal end = box.left() + line.x() + line.naturalTextWidth();
            if (end > right || line.naturalTextWidth() > line.width() + 0.5)
                past << block.text().mid(line.textStart(), 12);
        }
    }
    return past;
}

}  // namespace

// A word longer than a line (a long link, a part number, a word without
// blanks) breaks anywhere rather than reach past the view's edge, in every
// kind of item and in table cells; the transcript still does not scroll
// sideways.
TEST(Transcript, LongWordsWrapWithinTheView) {
    const QString url = QStringLiteral("https://example.org/") + QString(QStringLiteral("pfad-ohne-leerzeichen/")).repeated(18);
    const QString word = QString(QStringLiteral("Donaudampfschifffahrt")).repeated(20);
    struct TCase {
        const char* Name;
        std::function<void(TChatTranscript&)> Build;
    };
    const TCase cases[] = {
        {"question", [&](TChatTranscript& t) { t.AddUser(QStringLiteral("Anna"), QStringLiteral("Schau: ") + url); }},
        {"answer link", [&](TChatTranscript& t) { t.AddAssistant(QStringLiteral("Siehe ") + url + QStringLiteral(" bitte.")); }},
        {"answer word", [&](TChatTranscript& t) { t.AddAssistant(word); }},
        {"answer code", [&](TChatTranscript& t) { t.AddAssistant(QStringLiteral("`") + word + QStringLiteral("`")); }},
        {"code block", [&](TChatTranscript& t) { t.AddAssistant(QStringLiteral("```\n") + word + QStringLiteral("\n```")); }},
        {"answer table",
         [&](TChatTranscript& t) {
             t.AddAssistant(QStringLiteral("| Kurs | Link |\n|---|---|\n| Deutsch B1 | ") + url + QStringLiteral(" |\n| ") +
                            word + QStringLiteral(" | kurz |"));
         }},
        {"error", [&](TChatTranscript& t) { t.AddError(QStringLiteral("Fehler bei ") + url); }},
        {"card",
         [&](TChatTranscript& t) {
             t.AddAction(TChatActionState::asDone, word, {{QStringLiteral("Betreff"), {}, url, false}}, word);
             t.HandleJump(QStringLiteral("action:0"));
         }},
        {"result table",
         [&](TChatTranscript& t) {
             t.AddTable(QStringLiteral("Kurse"), {QStringLiteral("Kurs"), QStringLiteral("Link")}, {{word, url}});
         }},
    };
    for (const int width : {420, 700}) {
        for (const TCase& c : cases) {
            TFixture f;
            f.view.resize(width, 500);
            f.view.show();
            c.Build(f.transcript);
            QCoreApplication::processEvents();
            EXPECT_EQ(LinesPastTheEdge(f.view).join(QStringLiteral(" | ")).toStdString(), "") << c.Name << " at width " << width;
            EXPECT_LE(f.view.document()->size().width(), f.view.viewport()->width() + 1) << c.Name << " at width " << width;
            EXPECT_FALSE(f.view.horizontalScrollBar()->isVisible()) << c.Name;
        }
    }
}

namespace {

// A talk of every kind of item, long enough that its first items have moved
// into a stretch of their own (turns is how many of the turns below it holds).
void LongTalk(TChatTranscript& t, int turns) {
    const QString table = QStringLiteral("| Kurs | Beginn |\n|---|---|\n| Deutsch B1 | 01.03.2026 |\n| Englisch | 08.03. |\n");
    for (int turn = 0; turn < turns; ++turn) {
        switch (turn % 4) {
            case 0:
                t.AddUser(QStringLiteral("Anna"), QStringLiteral("Frage %1\nmit zweiter Zeile").arg(turn));
                t.AddAssistant(QStringLiteral("> *Zitat* %1\n\nAntwort mit **fett** und `Code`.").arg(turn));
                break;
            case 1:
                t.AddUser(QStringLiteral("Anna"), QString(QStringLiteral("Eine lange Frage %1 ")).arg(turn).repeated(12));
                t.AddAction(TChatActionState::asDone, QStringLiteral("Objekt angelegt %1").arg(turn),
                            {{QStringLiteral("Betreff"), QStringLiteral("alt"), QStringLiteral("Elternabend"), true}});
                break;
            case 2:
                t.AddTable(QStringLiteral("Kurse %1").arg(turn), {QStringLiteral("Kurs"), QStringLiteral("Beginn")},
                           {{QStringLiteral("Deutsch"), QStringLiteral("1.3.")}});
                t.AddAssistant(QStringLiteral("Hier die Kurse:\n\n") + table);
                break;
            default:
                t.AddError(QStringLiteral("Der Dienst antwortet nicht (%1).").arg(turn));
                t.AddAction(TChatActionState::asDeclined, QStringLiteral("Löschen %1").arg(turn), {},
                            QStringLiteral("Nicht gewünscht."));
                break;
        }
    }
}

// The view as painted with the item at the given index at its top (less 20 px).
QImage PictureAt(TFixture& f, int index) {
    f.view.verticalScrollBar()->setValue(f.transcript.ItemTop(index) - 20);
    QCoreApplication::processEvents();
    // The text area only: the scroll bar shows how long the talk is.
    return f.view.grab(f.view.viewport()->geometry()).toImage();
}

// Every row of pixels in one picture is in the other, at most one row higher
// or lower: the latest items follow a stretch on a whole pixel, as its items
// did while they were the latest, and Qt may round a line that stood at a
// fraction of a pixel up or down.
bool AlikeWithinARow(const QImage& a, const QImage& b) {
    const auto row = [](const QImage& image, int y) {
        return QByteArray(reinterpret_cast<const char*>(image.constScanLine(y)), int(image.bytesPerLine()));
    };
    const auto rowsIn = [&](const QImage& one, const QImage& other) {
        // (The edge rows may hold what the other picture has just outside.)
        for (int y = 1; y + 1 < other.height(); ++y) {
            bool found = false;
            for (int dy : {0, -1, 1})
                if (y + dy >= 0 && y + dy < one.height() && row(one, y + dy) == row(other, y)) found = true;
            if (!found) return false;
        }
        return true;
    };
    return a.size() == b.size() && rowsIn(a, b) && rowsIn(b, a);
}

int FramesIn(QTextFrame* frame) {
    int n = 0;
    for (QTextFrame* child : frame->childFrames()) n += 1 + FramesIn(child);
    return n;
}

}  // namespace

// In a long talk the view's own document holds only the latest items: each
// turn, each card's "Details" and each resize then costs the same in a talk of
// 2000 turns as in one of ten (one document for the whole talk made every turn
// slower than the one before: Qt re-reads a document's whole frame structure
// whenever a table is added). What the older items show stays the same.
TEST(Transcript, ALongTalkKeepsTheViewsOwnDocumentShort) {
    TFixture f;
    f.view.show();
    LongTalk(f.transcript, 60);
    const int framesAt60 = FramesIn(f.view.document()->rootFrame());
    LongTalk(f.transcript, 240);
    EXPECT_EQ(f.transcript.ItemCount(), 600);
    EXPECT_LE(f.transcript.LiveCount(), 3 * 32);
    EXPECT_LE(FramesIn(f.view.document()->rootFrame()), framesAt60 + 3 * 32 * 4);
    EXPECT_LT(FramesIn(f.view.document()->rootFrame()), 600);
    // The oldest items are still there to read, in views of their own.
    EXPECT_NE(f.transcript.ItemView(0), &f.view);
    EXPECT_EQ(f.transcript.ItemView(f.transcript.ItemCount() - 1), &f.view);
    EXPECT_TRUE(f.transcript.ItemFrame(1)->document() != f.view.document());
    f.transcript.Clear();
    EXPECT_TRUE(f.view.viewport()->findChildren<TKyRichView*>().isEmpty());
    EXPECT_EQ(f.transcript.LiveCount(), 0);
}

// The older items look exactly as they did while they were the latest: the
// same picture of the same place in a short talk (all in the view's own
// document) and in a long one (the same items moved into a stretch), also with
// a card's "Details" opened there, and after the window narrowed and widened.
TEST(Transcript, OlderItemsLookAsTheyDidWhileTheyWereTheLatest) {
    TFixture shortTalk, longTalk;
    for (TFixture* f : {&shortTalk, &longTalk}) {
        f->transcript.SetAvatar(GetGlyphBitmap(0xE77B, kClInk, 26));
        f->view.show();
    }
    // The short talk stays in its view's own document; in the long one the
    // same first 64 items have moved into two stretches.
    LongTalk(shortTalk.transcript, 30);
    LongTalk(longTalk.transcript, 60);
    ASSERT_NE(longTalk.transcript.ItemView(40), &longTalk.view);
    ASSERT_EQ(shortTalk.transcript.ItemView(40), &shortTalk.view);
    auto same = [&](int index, const char* what) {
        SCOPED_TRACE(what);
        SCOPED_TRACE(index);
        const QImage a = PictureAt(shortTalk, index), b = PictureAt(longTalk, index);
        ASSERT_EQ(a.size(), b.size());
        const bool alike = AlikeWithinARow(a, b);
        EXPECT_TRUE(alike) << "the pictures differ (saved as stretch-short.png and stretch-long.png)";
        if (!alike && !QFile::exists(QStringLiteral("stretch-short.png"))) {
            a.save(QStringLiteral("stretch-short.png"));
            b.save(QStringLiteral("stretch-long.png"));
        }
    };
    // The keyboard's frame shows in the active window only (the one shown
    // last, or the long talk's with the keyboard in its stretch after a
    // click): not what is compared.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    (void)QTest::qWaitForWindowActive(&elsewhere);
    for (int index : {0, 3, 17, 30, 33, 40}) same(index, "as added");
    // "Details" of a card in the stretch, clicked where it is painted.
    const int card = 27;
    ASSERT_EQ(longTalk.transcript.Item(card).Kind, TChatItemKind::ckAction);
    ASSERT_NE(longTalk.transcript.ItemView(card), &longTalk.view);
    auto click = [&](TFixture& f) {
        f.view.verticalScrollBar()->setValue(f.transcript.ItemTop(card) - 20);
        QCoreApplication::processEvents();
        TKyRichView* view = f.transcript.ItemView(card);
        const QTextCursor link =
            view->document()->find(QStringLiteral("Details"), f.transcript.ItemFrame(card)->firstPosition());
        ASSERT_FALSE(link.isNull());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(link).center() + QPoint(8, 0));
    };
    for (const bool open : {true, false}) {
        click(longTalk);
        click(shortTalk);
        elsewhere.show();
        elsewhere.activateWindow();
        (void)QTest::qWaitForWindowActive(&elsewhere);
        EXPECT_EQ(longTalk.transcript.Item(card).Expanded, open);
        EXPECT_EQ(shortTalk.transcript.Item(card).Expanded, open);
        for (int index : {card - 1, card, card + 1}) same(index, open ? "Details opened" : "Details closed");
    }
    // The clicked link keeps the keyboard (a dotted frame): not what is compared below.
    longTalk.transcript.ItemView(card)->clearFocus();
    shortTalk.view.clearFocus();
    for (int width : {560, 1100}) {
        for (TFixture* f : {&shortTalk, &longTalk}) f->view.resize(width, 600);
        QCoreApplication::processEvents();
        for (int index : {2, 30, 38}) same(index, width == 560 ? "narrow" : "wide");
    }
}

// The wheel over an older stretch scrolls the whole talk.
TEST(Transcript, TheWheelOverAnOlderStretchScrollsTheTalk) {
    TFixture f;
    f.view.show();
    LongTalk(f.transcript, 60);
    f.view.verticalScrollBar()->setValue(f.transcript.ItemTop(10));
    QCoreApplication::processEvents();
    TKyRichView* stretch = f.transcript.ItemView(10);
    ASSERT_NE(stretch, &f.view);
    const int before = f.view.verticalScrollBar()->value();
    const QPoint inside(100, 10);
    QWheelEvent wheel(inside, stretch->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(stretch->viewport(), &wheel);
    EXPECT_GT(f.view.verticalScrollBar()->value(), before);
}

namespace {

// One turn of a question, a card (with "Details") and an answer with a table.
void AddCardTurn(TChatTranscript& t, int turn) {
    t.AddUser(QStringLiteral("Anna"), QStringLiteral("Frage %1\nmit zweiter Zeile").arg(turn));
    t.AddAction(TChatActionState::asDone, QStringLiteral("Objekt angelegt %1").arg(turn),
                {{QStringLiteral("Betreff"), QStringLiteral("alt"), QStringLiteral("Neu"), true}});
    t.AddAssistant(QStringLiteral("Antwort %1 mit **fett**.\n\n| a | b |\n|---|---|\n| 1 | 2 |").arg(turn));
}

}  // namespace

// Each item is written once, into the document that keeps it: the latest
// items' document becomes their stretch's as it stands (they were written a
// second time into a stretch's document, and the view's own document kept the
// formats of every item it had held, some 4 KB a turn). The view's own
// document holds the formats of its own items only (and one place holder per
// older stretch), however long the talk.
TEST(Transcript, EachItemIsWrittenOnceIntoTheDocumentThatKeepsIt) {
    TFixture f;
    f.view.show();
    std::vector<QTextDocument*> writtenInto;
    qsizetype formatsEarly = 0, formatsLate = 0;
    const int kTurns = 120;
    for (int turn = 0; turn < kTurns; ++turn) {
        AddCardTurn(f.transcript, turn);
        QCoreApplication::processEvents();
        while (int(writtenInto.size()) < f.transcript.ItemCount())
            writtenInto.push_back(f.transcript.ItemFrame(int(writtenInto.size()))->document());
        const qsizetype formats = f.view.document()->allFormats().size();
        (turn < 20 ? formatsEarly : formatsLate) = std::max(turn < 20 ? formatsEarly : formatsLate, formats);
    }
    ASSERT_NE(f.transcript.ItemView(0), &f.view);
    ASSERT_GT(f.transcript.ItemCount() - f.transcript.LiveCount(), 10 * 32);
    for (int i = 0; i < f.transcript.ItemCount(); ++i) {
        EXPECT_EQ(f.transcript.ItemFrame(i)->document(), writtenInto[i]) << "item " << i << " written again";
        EXPECT_EQ(f.transcript.ItemView(i)->document(), writtenInto[i]) << "item " << i;
    }
    // The first 20 turns fill the view's document more than once; later it
    // holds as many items of the same kinds (and a few more place holders).
    EXPECT_LE(formatsLate, formatsEarly * 5 / 4);
}

// The turn that moves the latest items aside leaves the talk as it was on
// screen, and a card among them opens there at once.
TEST(Transcript, ItemsMovedAsideStayAsTheyWereAndTheirCardsOpen) {
    TFixture f;
    f.view.show();
    // (The focus frame along the view's edges is not what is compared.)
    f.view.setFocusPolicy(Qt::NoFocus);
    // Up to the last turn before items move aside, with the top of the talk painted.
    QImage top;
    for (;;) {
        QCoreApplication::processEvents();
        f.view.verticalScrollBar()->setValue(0);
        const QImage picture = f.view.grab(f.view.viewport()->geometry()).toImage();
        const int before = f.transcript.ItemCount();
        AddCardTurn(f.transcript, before);
        if (f.transcript.LiveCount() < f.transcript.ItemCount()) break;
        top = picture;
        ASSERT_LT(before, 200) << "no items moved aside";
    }
    ASSERT_FALSE(top.isNull());
    const QString first = QStringLiteral("Frage 0\nmit zweiter Zeile");
    EXPECT_FALSE(f.view.document()->toPlainText().contains(first));
    f.view.verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(AlikeWithinARow(top, f.view.grab(f.view.viewport()->geometry()).toImage()));
    const int card = 1;
    ASSERT_EQ(f.transcript.Item(card).Kind, TChatItemKind::ckAction);
    f.transcript.HandleJump(QStringLiteral("action:1"));
    EXPECT_TRUE(f.transcript.Item(card).Expanded);
    TKyRichView* view = f.transcript.ItemView(card);
    ASSERT_NE(view, &f.view);
    EXPECT_EQ(f.transcript.ItemFrame(card)->document(), view->document());
    EXPECT_TRUE(view->document()->toPlainText().contains(QStringLiteral("Betreff")));
}

// The view's focus frame runs along all four edges of its text area also where
// an older stretch's view lies over them (those views hid it: only its top
// edge showed while an older part of the talk was on screen).
TEST(Transcript, TheFocusFrameShowsOverAnOlderStretch) {
    TFixture f;
    ASSERT_TRUE(ShowActive(f.view, 800, 600));
    LongTalk(f.transcript, 60);
    f.view.verticalScrollBar()->setValue(f.transcript.ItemTop(10));
    f.view.setFocus();
    QCoreApplication::processEvents();
    ASSERT_NE(f.transcript.ItemView(10), &f.view);
    ASSERT_TRUE(f.transcript.ItemView(10)->isVisible());
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(f.view.winId()).toImage();
    const QRect area = f.view.viewport()->geometry();
    // Columns near the left and right edges and rows near the bottom, away from the corners.
    auto crossed = [&](QPoint from, QPoint step, int count) {
        for (int k = 0; k < count; ++k, from += step)
            if (QColor(shot.pixel(from)) == kClFocus) return true;
        return false;
    };
    const int middle = area.center().y();
    EXPECT_TRUE(crossed(QPoint(area.left(), middle), QPoint(1, 0), 4)) << "left edge";
    EXPECT_TRUE(crossed(QPoint(area.right(), middle), QPoint(-1, 0), 4)) << "right edge";
    EXPECT_TRUE(crossed(QPoint(area.center().x(), area.bottom()), QPoint(0, -1), 4)) << "bottom edge";
}
