#include "tests/realwindow/StageRun.h"

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/realwindow/BackgroundProgram.h"

namespace quarvel::stage {

namespace {

// Longer than the driver's own deadlines, so that a hanging step is named by the driver.
constexpr int kProgramDeadlineMs = 240000;
// Used for the start wait and for each stage of stopping the program.
constexpr int kProgramStopMs = 5000;
// How many lines of a sanitizer report the account keeps.
constexpr int kReportLines = 80;

// Substrings: a line containing any of them counts as a sanitizer report even when the exit code
// is 0.
const char* const kSanitizerMarks[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                       "SUMMARY: UndefinedBehaviorSanitizer"};

// Fails on open, on a short write or on setting permissions; PrepareHome ignores the result.
bool WriteFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           file.setPermissions(permissions);
}

// The program's environment: what it would find on a user's desktop, nothing
// of the machine's own settings that could change its start (a demo switch,
// provider keys, another platform, a session bus).
QProcessEnvironment ProgramEnvironment(const QDir& root, const QString& display) {
    // Iterating over a copy of the keys keeps removal inside the loop valid.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys())
        if (name.startsWith(QLatin1String("QT_")) || name.startsWith(QLatin1String("QUARVEL_")) ||
            name.startsWith(QLatin1String("XDG_")) || name.endsWith(QLatin1String("_API_KEY")))
            env.remove(name);
    // TZ is removed as well, so the program runs in the system's default time zone.
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "XAUTHORITY",
                             "WAYLAND_DISPLAY", "BROWSER", "TZ"})
        env.remove(QString::fromLatin1(name));
    // The display arrives with its leading colon, for example ":5".
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("home/.local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("home/.cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("laufzeit")));
    env.insert(QStringLiteral("PATH"), root.filePath(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    // In the sanitizer build: leaks of system libraries are not the program's (the file says which).
    const QString leaks = env.value(QStringLiteral("LSAN_OPTIONS"));
    // Existing options are kept and the suppressions appended: "detect_leaks=1" becomes
    // "detect_leaks=1:suppressions=…/leak-suppressions.txt".
    env.insert(QStringLiteral("LSAN_OPTIONS"), (leaks.isEmpty() ? QString() : leaks + QLatin1Char(':')) +
                                                   QStringLiteral("suppressions=" QUARVEL_STAGE_DATA "/leak-suppressions.txt"));
    return env;
}

// Folders and files of a user's desktop below the run's own root.
void PrepareHome(const QDir& root, const QString& openedFile) {
    // mkpath creates parents, so "home" itself comes with "home/.config".
    for (const char* folder : {"home/.config", "home/.local/share", "home/.cache", "laufzeit", "bin"})
        root.mkpath(QString::fromLatin1(folder));
    // Owner-only access, as an XDG runtime directory is expected to have.
    QFile::setPermissions(root.filePath(QStringLiteral("laufzeit")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The desktop opener only notes what it was asked: no browser or file manager starts during a test.
    const QByteArray opener = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + openedFile.toUtf8() + "'\n";
    WriteFile(root.filePath(QStringLiteral("bin/xdg-open")), opener,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A file to attach in the composer.
    WriteFile(root.filePath(QStringLiteral("home/Notiz.txt")), "Teilnehmerliste bitte bis Freitag prüfen.\n",
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Scenario kDemo with "xvfb.log" gives "fenster-demo-xvfb.log" in the artefact folder, the same
// prefix that PicturePath uses.
QString ArtefactPath(TScenario scenario, const QString& what) {
    return QDir(QStringLiteral(QUARVEL_ARTEFACT_DIR))
        .filePath(QStringLiteral("fenster-%1-%2").arg(QLatin1String(ScenarioName(scenario)), what));
}

// An unreadable log gives an empty text, which DescribeFailure then treats as no output.
QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString SignalName(int number) {
    // sigabbrev_np is a glibc call; a null result shows as "?".
    const char* abbrev = sigabbrev_np(number);
    const char* text = strsignal(number);
    return QStringLiteral("Signal %1 (SIG%2, %3)")
        .arg(number)
        .arg(QLatin1String(abbrev ? abbrev : "?"), QString::fromLocal8Bit(text ? text : ""));
}

// The sanitizer's report from its banner on, bounded.
std::optional<QString> SanitizerReport(const QStringList& lines) {
    // The earliest line carrying any mark decides where the report starts.
    for (int i = 0; i < lines.size(); ++i)
        for (const char* mark : kSanitizerMarks)
            if (lines[i].contains(QLatin1String(mark))) {
                // Takes in the "=====" banner line just above the mark, when there is one.
                const int from = i > 0 && lines[i - 1].startsWith(QLatin1String("=====")) ? i - 1 : i;
                // At most kReportLines lines; mid stops at the end of the list.
                return lines.mid(from, kReportLines).join(QLatin1Char('\n'));
            }
    return std::nullopt;
}

}  // namespace

QString DescribeFailure(const QString& output, const TProgramEnd& end, const QString& lastPicture, const QString& logFile) {
    const QStringList lines = output.split(QLatin1Char('\n'));
    const std::optional<QString> sanitizer = SanitizerReport(lines);
    const bool endedWell = !end.TimedOut && !end.Signalled && end.Code == 0;
    // A clean exit without a sanitizer report gives an empty text, which Run treats as success.
    if (endedWell && !sanitizer) return {};

    // Kept when the driver never began a row.
    QString row = QStringLiteral("(vor der ersten Zeile)");
    QString driverError;
    // The last matching lines win: the driver writes a "Zeile …" line as each step starts and a
    // "FEHLER in …" line when it fails.
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("Zeile "))) row = line;
        if (line.startsWith(QLatin1String("FEHLER in "))) driverError = line;
    }
    QString account;
    account += QStringLiteral("Zuletzt begonnen: %1\n").arg(row);
    if (!driverError.isEmpty()) account += driverError + QLatin1Char('\n');
    if (end.TimedOut) account += QStringLiteral("Das Programm lief nach %1 s noch und wurde beendet.\n").arg(kProgramDeadlineMs / 1000);
    else if (end.Signalled) account += QStringLiteral("Das Programm endete durch %1.\n").arg(SignalName(end.Code));
    else account += QStringLiteral("Das Programm endete mit dem Exit-Code %1.\n").arg(end.Code);
    // A sanitizer report replaces the output tail; otherwise the last 25 lines are shown.
    if (sanitizer) account += QStringLiteral("Bericht des Sanitizers:\n%1\n").arg(*sanitizer);
    else account += QStringLiteral("Letzte Ausgaben:\n%1\n").arg(lines.mid(qMax(0, int(lines.size()) - 25)).join(QLatin1Char('\n')));
    account += QStringLiteral("Letztes Bild: %1\nGanze Ausgabe: %2").arg(lastPicture, logFile);
    return account;
}

TStageRun::TStageRun(TScenario scenario) : FScenario(scenario) {}

TStageOutcome TStageRun::Run() {
    // Created first, because the log and the child's pictures are written there.
    QDir().mkpath(QStringLiteral(QUARVEL_ARTEFACT_DIR));
    // The temporary folder is deleted when Run returns, after the program has already ended.
    QTemporaryDir temp;
    if (!temp.isValid()) return {false, QStringLiteral("Kein temporärer Ordner: %1").arg(temp.errorString())};
    const QDir root(temp.path());
    const QString opened = root.filePath(QStringLiteral("geoeffnet.txt"));
    // The home and the opener exist before the program starts.
    PrepareHome(root, opened);
    const QString logFile = ArtefactPath(FScenario, QStringLiteral("ausgabe.log"));

    // Declared outside the try block so the helper programs stay alive until Run returns; they are
    // destroyed in reverse order: model, worker, display.
    std::unique_ptr<TBackgroundProgram> display, worker, model;
    QStringList args{QStringLiteral("--driven"), QLatin1String(ScenarioName(FScenario)), QStringLiteral("--artefacts"),
                     QStringLiteral(QUARVEL_ARTEFACT_DIR), QStringLiteral("--opened"), opened};
    // Any std::exception from starting a helper program ends the run with its message before the
    // program starts.
    try {
        // With -displayfd 1, Xvfb picks a free display and writes its number to descriptor 1. It
        // gets one 1600x1000 screen at 24 bits and no TCP listener.
        display = std::make_unique<TBackgroundProgram>(
            QStringLiteral("Xvfb"),
            QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
            ArtefactPath(FScenario, QStringLiteral("xvfb.log")));
        // Only the live scenario needs the fake worker and model.
        if (FScenario == kLive) {
            worker = std::make_unique<TBackgroundProgram>(QStringLiteral(QUARVEL_FAKE_WORKER_EXE), QStringList{},
                                                          ArtefactPath(FScenario, QStringLiteral("fake-worker.log")));
            model = std::make_unique<TBackgroundProgram>(
                QStringLiteral(QUARVEL_FAKE_MODEL_EXE),
                QStringList{QStringLiteral("--script"), QStringLiteral(QUARVEL_STAGE_DATA "/model-replies.json")},
                ArtefactPath(FScenario, QStringLiteral("fake-model.log")));
            // The worker's announced value is handed to the program as the --worker argument.
            args << QStringLiteral("--worker") << worker->Announced();
        }
    } catch (const std::exception& e) {
        return {false, QString::fromUtf8(e.what())};
    }

    QProcessEnvironment env = ProgramEnvironment(root, QLatin1Char(':') + display->Announced());
    // The model's address is outside the settings a person types; the key is typed in the window.
    if (model) env.insert(QStringLiteral("QUARVEL_ANTHROPIC_BASE_URL"), model->Announced());
    QProcess program;
    EndWithThisProcess(program);
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(root.filePath(QStringLiteral("home")));
    // Merged channels put the driver's stderr progress lines and any sanitizer report into the one
    // log.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(logFile);
    // The same executable is started again, this time as the driven program.
    program.start(QCoreApplication::applicationFilePath(), args);
    TProgramEnd end;
    // If it never starts, no log account is attempted.
    if (!program.waitForStarted(kProgramStopMs)) return {false, QStringLiteral("Das Programm startet nicht: %1").arg(program.errorString())};
    // On the deadline it is asked to terminate, then killed if it has not finished after
    // kProgramStopMs.
    if (!program.waitForFinished(kProgramDeadlineMs)) {
        end.TimedOut = true;
        program.terminate();
        if (!program.waitForFinished(kProgramStopMs)) {
            program.kill();
            program.waitForFinished(kProgramStopMs);
        }
    } else {
        end.Signalled = program.exitStatus() == QProcess::CrashExit;
        end.Code = program.exitCode();  // the signal's number after a crash
    }
    // zuletzt.png is the picture the driver saves before each step that sends input, so it shows
    // the screen just before the last step.
    const QString account = DescribeFailure(ReadText(logFile), end, ArtefactPath(FScenario, QStringLiteral("zuletzt.png")), logFile);
    // Success exactly when DescribeFailure found nothing to report.
    return {account.isEmpty(), account};
}

}  // namespace quarvel::stage
