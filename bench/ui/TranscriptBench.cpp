// Transcript growth: 500 alternating user messages and 2 KB Markdown answers
// (a table in every tenth), appended offscreen. Reports the time per append
// early and late (it should stay flat), what one tool step costs compared
// with a full rebuild, and what opening and closing a card's "Details" costs
// in a talk of 500 turns, painted (goal: under one frame, 16 ms), and what
// narrowing and widening the window costs when every user bubble is long
// enough to follow the width. `ui_bench long` adds a talk of 2000 turns, once
// with and once without an action card in every turn: the cost of a turn
// around #10, #500 and #2000 (goal: #2000 at most twice #10) and "Details" at
// 2000 turns (goal: under 16 ms). Between turns the window's events run, as
// while the user reads; the bench reports what the turns that move the latest
// items into an older stretch cost, and memory per turn beside a QTextBrowser.
// `ui_bench long` and `ui_bench select` also time Ctrl+A and Ctrl+C at 500 and
// 2000 turns beside a QTextBrowser given the same items.
// Run: QT_QPA_PLATFORM=offscreen build/bench/ui/ui_bench [long | select]
#include "ui/ChatTranscript.h"
#include "ui/DrawingKit.h"
#include "ui/KyRichView.h"
#include "ui/MarkdownView.h"

#include "bench/BenchMemory.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextDocument>
#include <algorithm>
#include <malloc.h>
#include <chrono>
#include <memory>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace quarvel;
using TClock = std::chrono::steady_clock;

namespace {

double Ms(TClock::time_point a, TClock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

QString Answer(int n) {
    QString text = QStringLiteral("## Antwort %1\n\n").arg(n);
    if (n % 10 == 0) {
        text += QStringLiteral("| Nr | Kurs | Beginn | Plätze |\n|---|---|---|---|\n");
        for (int r = 0; r < 8; ++r)
            text += QStringLiteral("| %1 | Kurs Nummer %1 mit Namen | 0%2.03.2026 | %3 |\n").arg(r).arg(r % 9 + 1).arg(r * 3);
        text += QLatin1Char('\n');
    }
    while (text.size() < 2048)
        text += QStringLiteral("Ein Absatz mit **fetten** und *kursiven* Wörtern, einem `Code` und etwas Fülltext, "
                               "damit die Antwort ihre zwei Kilobyte erreicht.\n\n");
    return text.left(2048);
}

// CPU time of this thread: other processes on a shared machine do not count.
double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// What the process keeps: bytes of the heap in use (freed blocks not counted)
// and the resident size once freed pages went back to the system.
struct TMemory {
    double HeapKb = 0;
    double ResidentKb = 0;
};

TMemory MemoryNow() {
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return {double(info.uordblks + info.hblkhd) / 1024.0, double(bench::StatusKb("VmRSS:"))};
}

// A transcript in a shown view of 900 x 700 pixels, set up as the window sets it up.
struct TShownTalk {
    TKyRichView View;
    std::unique_ptr<TChatTranscript> Transcript;
    TChatTranscript& Talk;
    TShownTalk() : Transcript(Shown(View)), Talk(*Transcript) {}
    static std::unique_ptr<TChatTranscript> Shown(TKyRichView& view) {
        view.resize(900, 700);
        SetupMarkdownView(&view);
        view.show();
        return std::make_unique<TChatTranscript>(&view);
    }
};

// 500 turns of question, action card and answer; "Details" of the last card
// (on screen at the end) and of one in the middle (scrolled to) is opened and
// closed twenty times, each time laid out and painted as a click would.
bool ExpandCards(QApplication& app) {
    TShownTalk shown;
    TKyRichView& view = shown.View;
    TChatTranscript& talk = shown.Talk;
    const std::vector<TChatActionRow> rows{{QStringLiteral("Betreff"), {}, QStringLiteral("Elternabend BvB"), false},
                                           {QStringLiteral("DatumVon"), {}, QStringLiteral("2026-09-18"), false},
                                           {QStringLiteral("ZeitVon"), {}, QStringLiteral("17:00"), false},
                                           {QStringLiteral("Ort"), {}, QStringLiteral("Aula"), false}};
    const int kTurns = 500;
    for (int t = 0; t < kTurns; ++t) {
        talk.AddUser(QStringLiteral("Anna"), QStringLiteral("Frage %1: lege bitte den Termin an.").arg(t));
        talk.AddAction(TChatActionState::asDone, QStringLiteral("Objekt angelegt · Termin %1").arg(t), rows);
        talk.AddAssistant(Answer(t));
    }
    app.processEvents();
    bool fast = true;
    for (const bool middle : {false, true}) {
        const int card = middle ? 3 * (kTurns / 2) + 1 : 3 * (kTurns - 1) + 1;
        if (middle) view.verticalScrollBar()->setValue(talk.ItemTop(card) - 100);
        app.processEvents();
        const QString tag = QStringLiteral("action:%1").arg(card);
        std::vector<double> open, close, openWall, closeWall;
        for (int k = 0; k < 20; ++k) {
            for (std::vector<double>* times : {&open, &close}) {
                const auto start = TClock::now();
                const double cpuStart = CpuMs();
                talk.HandleJump(tag);
                view.viewport()->repaint();
                times->push_back(CpuMs() - cpuStart);
                (times == &open ? openWall : closeWall).push_back(Ms(start, TClock::now()));
            }
        }
        const double worst = std::max(*std::max_element(open.begin(), open.end()), *std::max_element(close.begin(), close.end()));
        std::printf("details of a card %s of %d turns (CPU, median of 20): open %.3f ms, close %.3f ms, slowest %.3f ms; "
                    "wall: open %.3f ms, close %.3f ms\n",
                    middle ? "in the middle" : "at the end", kTurns, Median(open), Median(close), worst, Median(openWall),
                    Median(closeWall));
        fast = fast && Median(open) < 16 && Median(close) < 16;
    }
    return fast;
}

const std::vector<TChatActionRow>& CardRows();

// The same turns in a plain QTextBrowser, as a view that only appends would
// show them, given the same items' content: for each turn the HTML Qt exports
// of what the transcript writes inside each item's frame (the question's
// author line and bubble, the collapsed card, the answer's author line and
// Markdown), appended with insertHtml. (Each item's own frame is not given:
// it is how the transcript keeps items apart, not their content.) The HTML is
// made before the browser's clock and memory count. For the cost of a turn
// the same texts are also given as a view without tables would take them:
// author lines and the question as paragraphs, the card as its title line,
// the answer through Qt's Markdown import. CPU per turn and memory per turn.
struct TPlainTalk {
    double T2000 = 0;
    TMemory PerTurn;
};

void AddTurn(TChatTranscript& talk, int t, bool cards);

// The HTML of each item of one turn, as the transcript writes it.
QStringList TurnHtml(TChatTranscript& talk, int t, bool cards) {
    talk.Clear();
    AddTurn(talk, t, cards);
    QStringList html;
    for (int i = 0; i < talk.ItemCount(); ++i) {
        QTextFrame* frame = talk.ItemFrame(i);
        QTextCursor cursor(frame->document());
        cursor.setPosition(frame->firstPosition());
        cursor.setPosition(frame->lastPosition(), QTextCursor::KeepAnchor);
        html << cursor.selection().toHtml();
    }
    return html;
}

void AppendSameItems(QTextCursor& cursor, const QStringList& items) {
    for (const QString& item : items) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertHtml(item);
    }
}

void AppendAsText(QTextCursor& cursor, int t, bool cards) {
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("Anna · 12:00"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("Frage %1: welche Kurse gibt es?").arg(t));
    if (cards) {
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("Ausgeführt   Objekt angelegt · Termin %1   Details").arg(t));
    }
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("Quarvel3   12:00"));
    cursor.insertBlock();
    cursor.insertMarkdown(Answer(t));
}

TPlainTalk PlainTalk(QApplication& app, bool cards, bool sameItems) {
    const int kTurns = 2000;
    std::vector<QStringList> turns;
    if (sameItems) {
        TShownTalk scratch;
        for (int t = 0; t < kTurns; ++t) turns.push_back(TurnHtml(scratch.Talk, t, cards));
    }
    QTextBrowser view;
    view.resize(900, 700);
    view.show();
    app.processEvents();
    const TMemory before = MemoryNow();
    std::vector<double> cpu;
    for (int t = 0; t < kTurns; ++t) {
        const double cpuStart = CpuMs();
        QTextCursor cursor(view.document());
        if (sameItems) AppendSameItems(cursor, turns[t]);
        else AppendAsText(cursor, t, cards);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        app.processEvents();
        cpu.push_back(CpuMs() - cpuStart);
    }
    const TMemory after = MemoryNow();
    TPlainTalk plain;
    const int from = kTurns - 11;
    plain.T2000 = Median(std::vector<double>(cpu.begin() + from, cpu.end()));
    plain.PerTurn = {(after.HeapKb - before.HeapKb) / kTurns, (after.ResidentKb - before.ResidentKb) / kTurns};
    return plain;
}

const std::vector<TChatActionRow>& CardRows() {
    static const std::vector<TChatActionRow> rows{
        {QStringLiteral("Betreff"), {}, QStringLiteral("Elternabend BvB"), false},
        {QStringLiteral("DatumVon"), {}, QStringLiteral("2026-09-18"), false},
        {QStringLiteral("ZeitVon"), {}, QStringLiteral("17:00"), false},
        {QStringLiteral("Ort"), {}, QStringLiteral("Aula"), false}};
    return rows;
}

// One turn as the window runs it: question, working badge, (an action card,) answer, badge gone.
void AddTurn(TChatTranscript& talk, int t, bool cards) {
    talk.AddUser(QStringLiteral("Anna"), QStringLiteral("Frage %1: welche Kurse gibt es?").arg(t));
    talk.SetWorking(true, QStringLiteral("kurs_suchen"));
    if (cards) talk.AddAction(TChatActionState::asDone, QStringLiteral("Objekt angelegt · Termin %1").arg(t), CardRows());
    talk.AddAssistant(Answer(t));
    talk.SetWorking(false);
}

// Opens and closes "Details" of a card twenty times, laid out and painted as a
// click would; prints the CPU medians and returns the slower median.
double DetailsClicks(TKyRichView& view, TChatTranscript& talk, int card, const char* what) {
    const QString tag = QStringLiteral("action:%1").arg(card);
    std::vector<double> open, close;
    for (int k = 0; k < 20; ++k) {
        for (std::vector<double>* times : {&open, &close}) {
            const double cpuStart = CpuMs();
            talk.HandleJump(tag);
            view.viewport()->repaint();
            times->push_back(CpuMs() - cpuStart);
        }
    }
    const double worst = std::max(*std::max_element(open.begin(), open.end()), *std::max_element(close.begin(), close.end()));
    std::printf("  details of a card %s (CPU, median of 20): open %.3f ms, close %.3f ms, slowest %.3f ms\n", what,
                Median(open), Median(close), worst);
    return std::max(Median(open), Median(close));
}

// A talk of 2000 turns as the window runs them: question, working badge, (an
// action card,) answer, badge gone, painted. The CPU time of each turn.
bool LongTalk(QApplication& app, bool cards) {
    const TPlainTalk plain = PlainTalk(app, cards, true);
    const TPlainTalk text = PlainTalk(app, cards, false);
    TShownTalk shown;
    TKyRichView& view = shown.View;
    TChatTranscript& talk = shown.Talk;
    const int kTurns = 2000;
    app.processEvents();
    const TMemory before = MemoryNow();
    std::vector<double> cpu;
    // Turns after which more items lie in older stretches than before: those
    // that moved a chunk of the latest items out of the view's own document.
    std::vector<int> moving;
    for (int t = 0; t < kTurns; ++t) {
        const int olderBefore = talk.ItemCount() - talk.LiveCount();
        const double cpuStart = CpuMs();
        AddTurn(talk, t, cards);
        app.processEvents();
        cpu.push_back(CpuMs() - cpuStart);
        if (talk.ItemCount() - talk.LiveCount() > olderBefore) moving.push_back(t);
    }
    const TMemory after = MemoryNow();
    auto around = [&](int turn) {
        const int from = std::clamp(turn - 6, 0, kTurns - 11);
        return Median(std::vector<double>(cpu.begin() + from, cpu.begin() + from + 11));
    };
    const double t10 = around(10), t500 = around(500), t2000 = around(kTurns);
    double total = 0;
    for (double v : cpu) total += v;
    std::vector<double> late(cpu.end() - 500, cpu.end());
    std::sort(late.begin(), late.end());
    std::printf("talk of %d turns %s (CPU per turn, median of 11): #10 %.2f ms, #500 %.2f ms, #2000 %.2f ms, "
                "ratio %.2f (goal <= 2.0); all turns %.1f s; of the last 500 turns 95 %% within %.1f ms, "
                "slowest %.1f ms\n",
                kTurns, cards ? "with a card each" : "without cards", t10, t500, t2000, t2000 / std::max(t10, 1e-6),
                total / 1000, late[late.size() * 95 / 100], late.back());
    const auto slowest = std::max_element(cpu.begin(), cpu.end());
    std::vector<double> movingCpu, otherCpu;
    for (int t = 0; t < kTurns; ++t)
        (std::find(moving.begin(), moving.end(), t) != moving.end() ? movingCpu : otherCpu).push_back(cpu[t]);
    std::printf("  slowest turn of all %d: #%d, %.1f ms; the %zu turns that move a chunk into an older stretch: "
                "median %.1f ms, slowest %.1f ms (the other turns: median %.1f ms)\n",
                kTurns, int(slowest - cpu.begin()) + 1, *slowest, movingCpu.size(), Median(movingCpu),
                movingCpu.empty() ? 0.0 : *std::max_element(movingCpu.begin(), movingCpu.end()), Median(otherCpu));
    const TMemory perTurn{(after.HeapKb - before.HeapKb) / kTurns, (after.ResidentKb - before.ResidentKb) / kTurns};
    std::printf("  memory per turn: heap in use %.1f KB (a QTextBrowser given the same items %.1f KB, ratio %.2f, "
                "goal <= 1.5; the same texts without tables %.1f KB), resident %.1f KB (QTextBrowser %.1f KB, ratio "
                "%.2f); after %d turns %.1f MiB resident\n",
                perTurn.HeapKb, plain.PerTurn.HeapKb, perTurn.HeapKb / std::max(plain.PerTurn.HeapKb, 1e-6),
                text.PerTurn.HeapKb, perTurn.ResidentKb, plain.PerTurn.ResidentKb,
                perTurn.ResidentKb / std::max(plain.PerTurn.ResidentKb, 1e-6), kTurns, after.ResidentKb / 1024.0);
    std::printf("  turn #2000 against a QTextBrowser's append of the same items: %.2f ms / %.2f ms, ratio %.2f (goal <= "
                "1.5); of the same texts without tables: %.2f ms, ratio %.2f\n",
                t2000, plain.T2000, t2000 / std::max(plain.T2000, 1e-6), text.T2000, t2000 / std::max(text.T2000, 1e-6));
    bool fast = perTurn.HeapKb <= 1.5 * plain.PerTurn.HeapKb && t2000 <= 1.5 * plain.T2000;
    if (cards) {
        const int last = talk.ItemCount() - 2;
        fast = DetailsClicks(view, talk, last, "at the end of 2000 turns") < 16 && fast;
        const int middle = 3 * (kTurns / 2) + 1;
        view.verticalScrollBar()->setValue(talk.ItemTop(middle) - 100);
        app.processEvents();
        fast = DetailsClicks(view, talk, middle, "in the middle of 2000 turns") < 16 && fast;
    }
    return t2000 <= 2.0 * t10 && fast;
}

// Ctrl+A and Ctrl+C as the keyboard gives them, each painted, in a talk of
// `turns` turns with a card in each, beside a QTextBrowser given the same
// items' content. CPU medians of 11; between two rounds the selection goes.
struct TSelectCost {
    double SelectAll = 0, Copy = 0;
    qsizetype Copied = 0;
};

TSelectCost SelectAndCopy(QApplication& app, QWidget& view, const std::function<void()>& unselect) {
    std::vector<double> selectAll, copy;
    qsizetype copied = 0;
    for (int k = 0; k < 11; ++k) {
        unselect();
        app.processEvents();
        for (std::vector<double>* times : {&selectAll, &copy}) {
            QKeyEvent press(QEvent::KeyPress, times == &selectAll ? Qt::Key_A : Qt::Key_C, Qt::ControlModifier);
            const double cpuStart = CpuMs();
            QApplication::sendEvent(&view, &press);
            view.repaint();
            times->push_back(CpuMs() - cpuStart);
        }
        copied = QGuiApplication::clipboard()->text().size();
    }
    return {Median(selectAll), Median(copy), copied};
}

bool SelectAllLongTalk(QApplication& app) {
    bool fast = true;
    double perTurnAt500 = 0;
    for (const int turns : {500, 2000}) {
        std::vector<QStringList> html;
        {
            TShownTalk scratch;
            for (int t = 0; t < turns; ++t) html.push_back(TurnHtml(scratch.Talk, t, true));
        }
        QTextBrowser browser;
        browser.resize(900, 700);
        browser.show();
        {
            QTextCursor cursor(browser.document());
            for (const QStringList& items : html) AppendSameItems(cursor, items);
        }
        browser.verticalScrollBar()->setValue(browser.verticalScrollBar()->maximum());
        app.processEvents();
        const TSelectCost plain = SelectAndCopy(app, browser, [&] {
            QTextCursor cursor(browser.document());
            cursor.movePosition(QTextCursor::End);
            browser.setTextCursor(cursor);
        });
        TShownTalk shown;
        for (int t = 0; t < turns; ++t) {
            AddTurn(shown.Talk, t, true);
            if (t % 50 == 0) app.processEvents();
        }
        app.processEvents();
        shown.View.setFocus();
        const TSelectCost ours = SelectAndCopy(app, shown.View, [&] { shown.Talk.GoToEnd(); });
        std::printf("  select all and copy in a talk of %d turns with a card each (CPU, median of 11): Ctrl+A %.2f ms "
                    "(QTextBrowser %.2f ms, ratio %.2f, goal <= 2.0), Ctrl+C %.2f ms (QTextBrowser %.2f ms, ratio %.2f, "
                    "goal <= 1.0); %lld characters copied (QTextBrowser %lld)\n",
                    turns, ours.SelectAll, plain.SelectAll, ours.SelectAll / std::max(plain.SelectAll, 1e-6), ours.Copy,
                    plain.Copy, ours.Copy / std::max(plain.Copy, 1e-6), (long long)ours.Copied, (long long)plain.Copied);
        fast = fast && ours.SelectAll <= 2.0 * std::max(plain.SelectAll, 1.0) && ours.Copy <= std::max(plain.Copy, 1.0);
        if (turns == 500) perTurnAt500 = ours.SelectAll / turns;
        else {
            const double perTurn = ours.SelectAll / turns;
            std::printf("  Ctrl+A per turn: %.4f ms at 500 turns, %.4f ms at 2000 turns\n", perTurnAt500, perTurn);
        }
    }
    return fast;
}

// 500 turns whose questions are all wider than 70 % of the view: each resize
// between 900 and 700 pixels sizes every user bubble anew. Laid out and painted.
void ResizeTalk(QApplication& app) {
    TShownTalk shown;
    TKyRichView& view = shown.View;
    TChatTranscript& talk = shown.Talk;
    const QString question = QString(QStringLiteral("Welche Kurse beginnen im März und haben noch Plätze frei? ")).repeated(3);
    const int kTurns = 500;
    for (int t = 0; t < kTurns; ++t) {
        talk.AddUser(QStringLiteral("Anna"), question);
        talk.AddAssistant(Answer(t));
    }
    app.processEvents();
    std::vector<double> cpu;
    for (int k = 0; k < 10; ++k) {
        for (const int width : {700, 900}) {
            const double cpuStart = CpuMs();
            view.resize(width, 700);
            (void)view.document()->documentLayout()->documentSize();
            view.viewport()->repaint();
            cpu.push_back(CpuMs() - cpuStart);
        }
    }
    std::printf("resize of a talk of %d turns with long questions (CPU, median of 20): %.1f ms, slowest %.1f ms\n", kTurns,
                Median(cpu), *std::max_element(cpu.begin(), cpu.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UseEmbeddedFonts();
    if (argc > 1 && QString::fromLatin1(argv[1]) == QLatin1String("select")) {
        const bool selectFast = SelectAllLongTalk(app);
        std::printf("%s\n", selectFast ? "select all and copy as a plain view's: yes" : "select all and copy as a plain view's: NO");
        return 0;
    }
    TShownTalk shown;
    TKyRichView& view = shown.View;
    TChatTranscript& transcript = shown.Talk;
    std::vector<double> times, cpu;
    const int kItems = 500;
    for (int i = 0; i < kItems; ++i) {
        const auto start = TClock::now();
        const double cpuStart = CpuMs();
        if (i % 2 == 0) transcript.AddUser(QStringLiteral("Anna"), QStringLiteral("Frage %1: welche Kurse gibt es?").arg(i));
        else transcript.AddAssistant(Answer(i));
        app.processEvents();
        times.push_back(Ms(start, TClock::now()));
        cpu.push_back(CpuMs() - cpuStart);
    }
    // Around the 10th and the 500th append (medians of 11, so one hiccup does not decide).
    auto around = [](const std::vector<double>& v, bool late) {
        return Median(late ? std::vector<double>(v.end() - 11, v.end()) : std::vector<double>(v.begin() + 4, v.begin() + 15));
    };
    const double early = around(cpu, false), late = around(cpu, true);
    std::printf("append (CPU): around #10 %.3f ms, around #500 %.3f ms, ratio %.2f (goal <= 2.0)\n", early, late,
                late / std::max(early, 1e-6));
    std::printf("append (wall): around #10 %.3f ms, around #500 %.3f ms\n", around(times, false), around(times, true));

    // One tool step: the badge's detail changes, a card goes in before it.
    transcript.SetWorking(true, QStringLiteral("kurs_suchen"));
    app.processEvents();
    int changedChars = 0;
    QObject::connect(view.document(), &QTextDocument::contentsChange,
                     [&](int, int removed, int added) { changedChars += removed + added; });
    auto start = TClock::now();
    transcript.SetWorking(true, QStringLiteral("kurs_aendern"));
    transcript.AddAction(TChatActionState::asDone, QStringLiteral("Kurs geändert"),
                         {{QStringLiteral("Beginn"), QStringLiteral("1.3."), QStringLiteral("8.3."), true}});
    (void)view.document()->documentLayout()->documentSize();
    app.processEvents();
    const double step = Ms(start, TClock::now());
    const int documentChars = view.document()->characterCount();
    const int stepChanged = changedChars;
    start = TClock::now();
    transcript.Render();
    app.processEvents();
    const double rebuild = Ms(start, TClock::now());
    std::printf("tool step: %.3f ms touching %d of %d characters; full rebuild: %.1f ms; rebuilds during steps: %d\n",
                step, stepChanged, documentChars, rebuild, transcript.RenderCount() - 1);
    const bool expandFast = ExpandCards(app);
    ResizeTalk(app);
    bool longFlat = true;
    if (argc > 1 && QString::fromLatin1(argv[1]) == QLatin1String("long")) {
        const bool selectFast = SelectAllLongTalk(app);
        std::printf("%s\n", selectFast ? "select all and copy as a plain view's: yes" : "select all and copy as a plain view's: NO");
        longFlat = LongTalk(app, false);
        longFlat = LongTalk(app, true) && longFlat;
        std::printf("%s\n", longFlat ? "2000 turns flat, details within a frame: yes" : "2000 turns flat, details within a frame: NO");
    }
    const bool flat = late <= 2.0 * early;
    std::printf("%s\n", flat ? "append time flat: yes" : "append time flat: NO");
    std::printf("%s\n", expandFast ? "details within a frame: yes" : "details within a frame: NO");
    return 0;
}
