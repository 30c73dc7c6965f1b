// The window tests share one application object for the whole run (offscreen),
// the program's own, so unhandled exceptions in event handlers can be tested.
#include <gtest/gtest.h>

#include "ui/DrawingKit.h"
#include "ui/window/QuarvelApplication.h"

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    quarvel::TQuarvelApplication app(argc, argv);
    quarvel::UseEmbeddedFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
