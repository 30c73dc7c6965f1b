#pragma once
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPoint>

#include "tests/realwindow/StageContext.h"
#include "tests/realwindow/XTestInput.h"

class QTimer;

namespace quarvel::stage {

// Runs the table inside the program. It waits for the main window to be on
// screen, then builds each row's steps, sends their input through the X
// server (XTEST), waits for the check and for the window to paint, and
// writes each step to stderr before it happens, so that a crash names the
// row it happened in. Everything runs from a timer on the program's own event
// loop, which keeps working inside the program's nested loops (the consent
// question, dialogs, menus).
class TStageDriver : public QObject {
    Q_OBJECT
public:
    TStageDriver(TStageSettings settings, QObject* parent);
    ~TStageDriver() override;

    // The driven program's exit code: 0 once every row passed, 2 after a
    // failed row, 3 while the table has not run to its end.
    static int Verdict();

private:
    enum class TPhase { WaitWindow, Build, Input, Check, Settle, Finished };


    void Tick();
    void FindWindow();
    void BuildStep();
    void SendInput();
    void CheckStep();
    void Fail(const QString& why);
    void Finish();
    // Two clicks on one spot within the double-click interval would be one
    // double click: the second moves beside the first, or waits.
    bool ClickTooSoon();
    void NextRow();
    QString Where() const;

    TStageContext FContext;
    const std::vector<TStageRow>& FRows;
    QTimer* FTimer;
    TXTestInput FInput;
    TPhase FPhase = TPhase::WaitWindow;
    std::size_t FRow = 0;
    int FStepIndex = 0;
    int FSteps = 0;
    TStep FStep;
    QImage FBefore;  // what the step's changed part of the screen showed before it
    QElapsedTimer FClock;       // since the driver started
    qint64 FPhaseStart = 0;     // when the current phase began
    qint64 FLastClickAt = -1;
    QPoint FLastClick;
    bool FInTick = false;
};

}  // namespace quarvel::stage
