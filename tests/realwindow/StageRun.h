#pragma once
#include <QString>

#include "tests/realwindow/StageRow.h"

namespace quarvel::stage {

// What one run found. A failed run tells a person which row failed, how the
// program ended (exit code or signal), the sanitizer's report, the last
// picture of the screen and where the whole output is.
struct TStageOutcome {
    bool Passed = false;
    QString Account;
};

// One start of the driven program with everything around it: its own X
// server on a display number Xvfb picks (several runs may share a machine),
// private home and XDG folders, a stand-in for the desktop opener, and for the
// live start fake-worker and fake-model with the scripted turns.
class TStageRun {
public:
    explicit TStageRun(TScenario scenario);
    TStageOutcome Run();

private:
    TScenario FScenario;
};

// How the driven program ended, as the run saw it.
struct TProgramEnd {
    bool TimedOut = false;
    bool Signalled = false;  // killed by a signal; Code is its number
    int Code = 0;
};

// The account of a run from the program's output (stdout and stderr merged):
// empty when the program ended well and no sanitizer spoke.
QString DescribeFailure(const QString& output, const TProgramEnd& end, const QString& lastPicture,
                        const QString& logFile);

}  // namespace quarvel::stage
