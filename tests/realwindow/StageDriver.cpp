#include "tests/realwindow/StageDriver.h"

#include <cstdio>
#include <optional>

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>

namespace quarvel::stage {

namespace {

constexpr int kTickMs = 20;
// A step's check may wait for a model turn or a login; the sanitizer build is slow.
constexpr qint64 kStepDeadlineMs = 45000;
constexpr qint64 kWindowDeadlineMs = 60000;
// After the check holds: time for the window to paint what changed before the next step.
constexpr qint64 kSettleMs = 40;
constexpr qint64 kFirstPaintMs = 800;

int gVerdict = 3;

void Say(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// The step's first click, if it clicks.
TInput* FirstClick(TStep& step) {
    for (TInput& input : step.Input)
        if (input.Kind == TInput::kClick) return &input;
    return nullptr;
}

}  // namespace

TStageDriver::TStageDriver(TStageSettings settings, QObject* parent)
    : QObject(parent), FContext(std::move(settings)), FRows(StageTable()), FTimer(new QTimer(this)) {
    FClock.start();
    connect(FTimer, &QTimer::timeout, this, &TStageDriver::Tick);
    FTimer->start(kTickMs);
}

TStageDriver::~TStageDriver() = default;

int TStageDriver::Verdict() { return gVerdict; }

QString TStageDriver::Where() const {
    return QStringLiteral("Zeile %1 „%2“, Schritt %3").arg(FRow + 1).arg(FRows[FRow].Title).arg(FStepIndex + 1);
}

void TStageDriver::Tick() {
    if (FInTick) return;
    FInTick = true;
    // Phases that can go on at once do so in the same tick; waiting ones return to the event loop.
    for (TPhase before = TPhase::Finished; FPhase != before;) {
        before = FPhase;
        switch (FPhase) {
            case TPhase::WaitWindow: FindWindow(); break;
            case TPhase::Build: BuildStep(); break;
            case TPhase::Input: SendInput(); break;
            case TPhase::Check: CheckStep(); break;
            case TPhase::Settle:
                if (FClock.elapsed() - FPhaseStart >= kSettleMs) {
                    ++FStepIndex;
                    FPhase = TPhase::Build;
                }
                break;
            case TPhase::Finished: break;
        }
    }
    FInTick = false;
}

void TStageDriver::FindWindow() {
    if (FClock.elapsed() > kWindowDeadlineMs) return Fail(QStringLiteral("das Hauptfenster erschien nicht"));
    if (!FContext.HasWindow()) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<TFormAssistantMain2*>(top);
                window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed()) {
                FContext.SetWindow(window);
                FPhaseStart = FClock.elapsed();
                Say(QStringLiteral("Hauptfenster nach %1 ms auf dem Bildschirm").arg(FPhaseStart));
            }
        return;
    }
    if (FClock.elapsed() - FPhaseStart < kFirstPaintMs) return;
    // Without a window manager nobody hands the new window the keyboard.
    FContext.W().activateWindow();
    FRow = 0;
    FStepIndex = 0;
    FPhase = TPhase::Build;
}

void TStageDriver::NextRow() {
    ++FRow;
    FStepIndex = 0;
}

void TStageDriver::BuildStep() {
    for (;;) {
        while (FRow < FRows.size() && !(FRows[FRow].Scenarios & FContext.Scenario())) NextRow();
        if (FRow >= FRows.size()) return Finish();
        if (!FContext.HasWindow()) return Fail(QStringLiteral("das Hauptfenster ist geschlossen"));
        FStep = TStep();
        if (FRows[FRow].Do(FContext, FStepIndex, FStep)) break;
        NextRow();
    }
    ++FSteps;
    Say(QStringLiteral("%1: %2 [%3 s]").arg(Where(), FStep.What).arg(double(FClock.elapsed()) / 1000.0, 0, 'f', 1));
    if (!FStep.Error.isEmpty()) return Fail(FStep.Error);
    // What the screen showed right before this step: after a crash, the last picture there is.
    if (!FStep.Input.empty()) FContext.SavePicture(QStringLiteral("zuletzt"), 80);
    FBefore = FContext.Grab(FStep.Changes);
    if (FStep.Direct) FStep.Direct();
    if (const QString fault = FContext.TakePictureFault(); !fault.isEmpty()) return Fail(fault);
    if (FStep.EndsProgram) return Finish();
    FPhase = TPhase::Input;
    FPhaseStart = FClock.elapsed();
}

bool TStageDriver::ClickTooSoon() {
    TInput* click = FirstClick(FStep);
    if (!click || FLastClickAt < 0) return false;
    const QStyleHints* hints = QGuiApplication::styleHints();
    if (FClock.elapsed() - FLastClickAt > hints->mouseDoubleClickInterval() + 100) return false;
    const int distance = hints->mouseDoubleClickDistance() + 1;
    if ((click->At - FLastClick).manhattanLength() > 2 * distance) return false;
    // As a person's second click lands a little beside the first: inside the target, out of double-click reach.
    for (const QPoint beside : {FLastClick + QPoint(distance + 1, 0), FLastClick - QPoint(distance + 1, 0)})
        if (click->Area.contains(beside)) {
            click->At = beside;
            return false;
        }
    return true;
}

void TStageDriver::SendInput() {
    if (ClickTooSoon()) return;
    for (const TInput& input : FStep.Input) {
        QString error;
        bool ok = false;
        switch (input.Kind) {
            case TInput::kClick: ok = FInput.Click(input.At, input.Amount, error); break;
            case TInput::kWheel: ok = FInput.Wheel(input.At, input.Amount, error); break;
            case TInput::kKeys: ok = FInput.Keys(input.Text, error); break;
            case TInput::kType: ok = FInput.Type(input.Text, error); break;
            case TInput::kResize: ok = FInput.Resize(input.Window, input.Size, error); break;
        }
        if (!ok) return Fail(QStringLiteral("Eingabe nicht möglich: %1").arg(error));
        if (input.Kind == TInput::kClick) {
            FLastClick = input.At;
            FLastClickAt = FClock.elapsed();
        }
    }
    FPhase = TPhase::Check;
    FPhaseStart = FClock.elapsed();
}

void TStageDriver::CheckStep() {
    const TCheck& then = FRows[FRow].Then;
    const bool stepDone = !FStep.Done || FStep.Done();
    const bool rowHolds = (FStep.Done && !FStep.RowCheckToo) || !then.Holds || then.Holds(FContext);
    const bool holds = stepDone && rowHolds;
    // The widgets may say the change happened while the screen still shows the old state.
    const bool drawn = holds && (FStep.Changes.isEmpty() || FContext.Grab(FStep.Changes) != FBefore);
    if (drawn) {
        FPhase = TPhase::Settle;
        FPhaseStart = FClock.elapsed();
        return;
    }
    if (FClock.elapsed() - FPhaseStart > kStepDeadlineMs) {
        const QString expected = !holds            ? (stepDone ? then.Says : FStep.Expect)
                                 : QStringLiteral("der Bildschirm zeigt die Änderung (%1 sieht aus wie vorher)")
                                       .arg(FStep.ChangesWhat);
        Fail(QStringLiteral("erwartet: %1 (nach %2 s nicht eingetreten)").arg(expected).arg(kStepDeadlineMs / 1000));
    }
}

void TStageDriver::Fail(const QString& why) {
    FPhase = TPhase::Finished;
    FTimer->stop();
    gVerdict = 2;
    const QString picture = FContext.SavePicture(QStringLiteral("fehler"));
    Say(QStringLiteral("FEHLER in %1: %2").arg(FRow < FRows.size() ? Where() : QStringLiteral("der Vorbereitung"), why));
    Say(QStringLiteral("Bild: %1").arg(picture));
    // Every event loop ends, the nested ones of a question or a dialog too.
    QCoreApplication::exit(2);
}

void TStageDriver::Finish() {
    FPhase = TPhase::Finished;
    FTimer->stop();
    gVerdict = 0;
    // A table that does not close the window itself still ends the program.
    if (FContext.HasWindow() && FContext.W().isVisible() && !(FStep.EndsProgram))
        QTimer::singleShot(0, &FContext.W(), [w = &FContext.W()] { w->close(); });
    Say(QStringLiteral("TABELLE DURCHLAUFEN: %1 Schritte in %2 s").arg(FSteps).arg(double(FClock.elapsed()) / 1000.0, 0, 'f', 1));
}

}  // namespace quarvel::stage
