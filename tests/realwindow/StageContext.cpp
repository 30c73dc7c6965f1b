#include "tests/realwindow/StageContext.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace quarvel::stage {

namespace {

// The part of the screen the program covers: its windows, dialogs and pop-ups.
QRect ProgramArea(const QScreen& screen) {
    QRect area;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowHandle()) area |= top->frameGeometry();
    return area.isEmpty() ? screen.geometry() : area & screen.geometry();
}

}  // namespace

QString TStageContext::PicturePath(const QString& name) const {
    return QDir(FSettings.ArtefactDir)
        .filePath(QStringLiteral("fenster-%1-%2.png").arg(QLatin1String(ScenarioName(Scenario())), name));
}

QString TStageContext::SavePicture(const QString& name, int quality) const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect area = ProgramArea(*screen);
    // Window 0 is the root window: what the X server really shows, not what a widget would render.
    const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = PicturePath(name);
    QDir().mkpath(FSettings.ArtefactDir);
    shot.save(path, "PNG", quality);
    return path;
}

QStringList TStageContext::Opened() const {
    QFile file(FSettings.OpenedFile);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

const char* ScenarioName(TScenario scenario) { return scenario == kDemo ? "demo" : "live"; }

bool ScenarioFromName(const QString& name, TScenario& scenario) {
    if (name == QLatin1String("demo")) scenario = kDemo;
    else if (name == QLatin1String("live")) scenario = kLive;
    else return false;
    return true;
}

}  // namespace quarvel::stage
