/*
 * Starts a helper program as a child process, waits until it prints its first line of output,
 * keeps that line and stops the process again when the object is destroyed. The child is asked to
 * receive SIGTERM if this process dies, so it cannot outlive a killed test run. A failed start or
 * a missing first line throws std::runtime_error carrying the child's standard error file.
 */
#include "tests/realwindow/BackgroundProgram.h"

#include <csignal>
#include <stdexcept>

#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

namespace quarvel::stage {

namespace {

// Start and first line each get this limit, so a constructor can wait up to about 40 s in all.
constexpr int kAnnounceMs = 20000;
constexpr int kBackgroundStopMs = 5000;

std::string Failure(const QString& program, const QString& what, const QString& errorFile) {
    QFile errors(errorFile);
    QString text = QStringLiteral("%1 %2").arg(QFileInfo(program).fileName(), what);
    // At most 4000 bytes of the error file are appended; if it cannot be opened, the message holds
    // only the program's file name and the reason.
    if (errors.open(QIODevice::ReadOnly)) text += QStringLiteral(":\n") + QString::fromUtf8(errors.read(4000));
    return text.toStdString();
}

}  // namespace

void EndWithThisProcess(QProcess& process) {
    // The modifier runs in the child after fork and before exec, so the death signal is set on the
    // helper itself.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

TBackgroundProgram::TBackgroundProgram(const QString& program, const QStringList& args, const QString& errorFile) {
    EndWithThisProcess(FProcess);
    FProcess.setStandardErrorFile(errorFile);
    FProcess.start(program, args);
    if (!FProcess.waitForStarted(kAnnounceMs))
        throw std::runtime_error(Failure(program, QStringLiteral("startet nicht (%1)").arg(FProcess.errorString()), errorFile));
    QDeadlineTimer deadline(kAnnounceMs);
    while (!FProcess.canReadLine()) {
        if (deadline.hasExpired() || FProcess.state() != QProcess::Running) {
            // One last non-blocking read, so that a line written just before the deadline or
            // before the program exited still counts.
            FProcess.waitForReadyRead(0);
            if (FProcess.canReadLine()) break;
            throw std::runtime_error(Failure(program, QStringLiteral("nennt keine Adresse"), errorFile));
        }
        // At least 1 ms, so an expired remaining time of 0 does not turn the loop into a busy
        // spin.
        FProcess.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    // Only the first line is kept, without its line break; later output stays unread.
    FAnnounced = QString::fromUtf8(FProcess.readLine()).trimmed();
}

TBackgroundProgram::~TBackgroundProgram() {
    if (FProcess.state() == QProcess::NotRunning) return;
    // SIGTERM first and SIGKILL only after 5 s without an end, so a stop takes at most about 10 s.
    FProcess.terminate();
    if (!FProcess.waitForFinished(kBackgroundStopMs)) {
        FProcess.kill();
        FProcess.waitForFinished(kBackgroundStopMs);
    }
}

}  // namespace quarvel::stage
