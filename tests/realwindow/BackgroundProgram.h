#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quarvel::stage {

// The process started by `process` ends when this one does, also when this one
// is killed (a test runner's time-out): no X server or fake outlives its run.
void EndWithThisProcess(QProcess& process);

// A program that runs beside the stage for one run and says on its first
// line of output where it can be reached: Xvfb with -displayfd 1 (its display
// number), fake-worker and fake-model (their addresses). Stopped when this
// object goes. A program that does not start or does not announce itself in
// time is an error with its own output in the message.
class TBackgroundProgram {
public:
    TBackgroundProgram(const QString& program, const QStringList& args, const QString& errorFile);
    ~TBackgroundProgram();
    TBackgroundProgram(const TBackgroundProgram&) = delete;
    TBackgroundProgram& operator=(const TBackgroundProgram&) = delete;

    const QString& Announced() const { return FAnnounced; }

private:
    QProcess FProcess;
    QString FAnnounced;
};

}  // namespace quarvel::stage
