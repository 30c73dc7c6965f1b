// Two copies of the program on the same settings folder, each in a process of
// its own: what one copy changed survives the other copy's saves and close.
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "common/AppFolders.h"
#include "common/TextFile.h"
#include "platform/IniFile.h"
#include "tests/window/WindowTestRig.h"
#include "ui/KyCheckBox.h"
#include "ui/window/settings/WindowSettings.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

constexpr const char* kCopyVariable = "QUARVEL_TEST_COPY";

// One line from the standard input, or nothing yet; the window's events go on meanwhile.
bool ReadCommand(std::string& line) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 20) <= 0) return false;
    line.clear();
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
    return true;
}

// A copy of the program, driven line by line through its standard input.
class TCopy {
public:
    explicit TCopy(const std::filesystem::path& appData) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kCopyVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("APPDATA"), QString::fromStdString(appData.string()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_also_run_disabled_tests"),
                        QStringLiteral("--gtest_filter=TwoCopies.DISABLED_OneCopyOfTheProgram")});
    }
    ~TCopy() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    // Sends a command and waits for the copy's answer line.
    bool Ask(const std::string& command, const std::string& answer) {
        if (!command.empty()) FProcess.write(QByteArray::fromStdString(command + "\n"));
        return WaitFor(answer);
    }
    bool WaitFor(const std::string& answer) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            while (FProcess.canReadLine())
                if (FProcess.readLine().trimmed().toStdString() == answer) return true;
            if (FProcess.state() == QProcess::NotRunning) return false;
            FProcess.waitForReadyRead(100);
        }
        return false;
    }
    bool Finished() { return FProcess.waitForFinished(30000) && FProcess.exitCode() == 0; }

private:
    QProcess FProcess;
};

std::string Stored(const std::filesystem::path& file, const std::string& section, const std::string& key) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return {};
    return TIniFile::Parse(ReadTextFile(file)).ReadString(section, key, "-");
}

}  // namespace

// The copy itself: started by the test below, never on its own.
TEST(TwoCopies, DISABLED_OneCopyOfTheProgram) {
    if (std::getenv(kCopyVariable) == nullptr) GTEST_SKIP();
    TRecordingUiServices ui;
    TWindowParts parts;
    parts.SettingsDir = SettingsFolder();
    parts.Ui = &ui;
    auto host = std::make_unique<TKYBridgeConnection>();
    parts.Tools = std::make_unique<TTestToolLayer>(host->Bridge());
    parts.Host = std::move(host);
    parts.Connections = std::make_unique<TRestServicesFile>(parts.SettingsDir);
    parts.Codec = UserSecretCodec(parts.SettingsDir);
    parts.CommandLine = {"quarvel3"};
    TFormAssistantMain2 w(std::move(parts));
    w.show();
    ASSERT_TRUE(HandleEventsWhile([&w] { return w.ArchiveOpening(); }, 20000));
    std::cout << "bereit" << std::endl;
    std::string command;
    while (w.isVisible()) {
        if (!ReadCommand(command)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            continue;
        }
        // As the user changes them: a key press on the switch.
        if (command == "Fallbacks") QTest::keyClick(w.SettingsPage().CheckBoxFallbacks, Qt::Key_Space);
        else if (command == "Gedaechtnis") QTest::keyClick(w.SettingsPage().CheckBoxMemory, Qt::Key_Space);
        else if (command == "Schliessen") w.close();
        std::cout << "erledigt" << std::endl;
    }
}

// In copy B "API-Fallbacks" goes off, in copy A "Gelerntes merken" on; A closes
// first, then B: both changes stay.
TEST(TwoCopies, EachCopyWritesOnlyWhatItChangedOntoTheFileAsItStands) {
    fakes::TTempFolder appData;
    const auto file = appData.Path() / "Quarvel3" / "settings.ini";
    std::filesystem::create_directories(file.parent_path());
    WriteTextFileAtomic(file, "[Claude]\r\nFallbacks=1\r\nGedaechtnis=0\r\n[Eigenes]\r\nX=1\r\n", false);
    TCopy a(appData.Path());
    TCopy b(appData.Path());
    ASSERT_TRUE(a.WaitFor("bereit"));
    ASSERT_TRUE(b.WaitFor("bereit"));

    ASSERT_TRUE(b.Ask("Fallbacks", "erledigt"));
    // Each change reaches the file once it has rested, while the other copy runs on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Stored(file, "Claude", "Fallbacks") == "0"; }, 10000));
    ASSERT_TRUE(a.Ask("Gedaechtnis", "erledigt"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Stored(file, "Claude", "Gedaechtnis") == "1"; }, 10000));
    EXPECT_EQ(Stored(file, "Claude", "Fallbacks"), "0");

    ASSERT_TRUE(a.Ask("Schliessen", "erledigt"));
    EXPECT_TRUE(a.Finished());
    ASSERT_TRUE(b.Ask("Schliessen", "erledigt"));
    EXPECT_TRUE(b.Finished());
    EXPECT_EQ(Stored(file, "Claude", "Fallbacks"), "0");
    EXPECT_EQ(Stored(file, "Claude", "Gedaechtnis"), "1");
    EXPECT_EQ(Stored(file, "Eigenes", "X"), "1");
}
