// The real window as a person uses it: quarvel3's own entry on the xcb
// platform under Xvfb, every row of the stage's table pressed with the mouse
// and keyboard through the X server. The program must run the table to its
// end, close normally and leave no sanitizer report; the pictures of every
// page stay in the artefact folder.
#include <gtest/gtest.h>

#include "tests/realwindow/StageRun.h"

using namespace quarvel::stage;

TEST(RealWindow, DemoMode) {
    const TStageOutcome outcome = TStageRun(kDemo).Run();
    EXPECT_TRUE(outcome.Passed) << outcome.Account.toStdString();
}

TEST(RealWindow, AgainstFakeWorkerAndModel) {
    const TStageOutcome outcome = TStageRun(kLive).Run();
    EXPECT_TRUE(outcome.Passed) << outcome.Account.toStdString();
}
