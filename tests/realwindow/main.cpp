// One program, two roles. Run by CTest it is a GoogleTest suite that starts an
// X server, the fakes and itself as the driven program. Started with
// "--driven <demo|live>" it is that program: the real entry of quarvel3 on
// the xcb platform, with the stage's driver running the table in its event loop.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "tests/realwindow/StageDriver.h"
#include "ui/window/ProgramEntry.h"

namespace {

std::optional<quarvel::stage::TStageSettings> gDriven;

// Runs when the program creates its application object: the driver lives on its event loop.
void StartDriver() {
    if (gDriven) new quarvel::stage::TStageDriver(*gDriven, QCoreApplication::instance());
}
Q_COREAPP_STARTUP_FUNCTION(StartDriver)

std::string Option(int argc, char** argv, const std::string& name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (name == argv[i]) return argv[i + 1];
    return {};
}

int RunDriven(int argc, char** argv) {
    quarvel::stage::TStageSettings settings;
    if (!quarvel::stage::ScenarioFromName(QString::fromStdString(Option(argc, argv, "--driven")), settings.Scenario)) {
        std::fprintf(stderr, "--driven demo|live\n");
        return 64;
    }
    settings.ArtefactDir = QString::fromStdString(Option(argc, argv, "--artefacts"));
    settings.WorkerURL = QString::fromStdString(Option(argc, argv, "--worker"));
    settings.OpenedFile = QString::fromStdString(Option(argc, argv, "--opened"));
    gDriven = settings;
    // The program's own command line, as a person starts it.
    static std::string program = "quarvel3", demo = "-demo";
    std::vector<char*> args{program.data()};
    if (settings.Scenario == quarvel::stage::kDemo) args.push_back(demo.data());
    args.push_back(nullptr);
    const int code = quarvel::RunQuarvel3(int(args.size()) - 1, args.data());
    return code != 0 ? code : quarvel::stage::TStageDriver::Verdict();
}

}  // namespace

int main(int argc, char** argv) {
    if (!Option(argc, argv, "--driven").empty()) return RunDriven(argc, argv);
    // The runs wait on their programs through QProcess.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
