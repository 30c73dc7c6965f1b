// GUI tests need one QApplication for the whole run, offscreen.
#include "ui/DrawingKit.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarvel3"));
    quarvel::UseEmbeddedFonts();
    return RUN_ALL_TESTS();
}
