#include "tests/realwindow/StageContext.h"

#include <utility>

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
    // Starts empty and grows by each visible top-level window's frame geometry, so decorations,
    // dialogs and pop-ups are all inside.
    QRect area;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowHandle()) area |= top->frameGeometry();
    // With no visible window the whole screen is taken. Otherwise the union is clipped to the
    // screen: a window at x 1500 and 200 wide on a 1600-wide screen contributes only its left 100
    // pixels.
    return area.isEmpty() ? screen.geometry() : area & screen.geometry();
}

bool OneColour(const QImage& picture) {
    // RGB32 makes every pixel one 32-bit QRgb, which the scanline cast below relies on.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        // Compares raw scanline words; any pixel differing from the top-left one ends the check
        // early.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] != first) return false;
    }
    return true;
}

}  // namespace

// Scenario kLive with name "fehler" gives "fenster-live-fehler.png" inside ArtefactDir.
QString TStageContext::PicturePath(const QString& name) const {
    return QDir(FSettings.ArtefactDir)
        .filePath(QStringLiteral("fenster-%1-%2.png").arg(QLatin1String(ScenarioName(Scenario())), name));
}

QString TStageContext::SavePicture(const QString& name, int quality) {
    const QString path = PicturePath(name);
    // The path is returned even on failure, so the caller can still name where the picture should
    // be.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        FPictureFault = QStringLiteral("kein Bildschirm für das Bild %1").arg(path);
        return path;
    }
    const QImage shot = Grab(ProgramArea(*screen));
    // The folder is created before saving; mkpath also succeeds when it already exists.
    QDir().mkpath(FSettings.ArtefactDir);
    // A failed save takes precedence and skips the one-colour test. A new fault replaces one not
    // yet taken.
    if (shot.isNull() || !shot.save(path, "PNG", quality))
        FPictureFault = QStringLiteral("das Bild %1 konnte nicht gespeichert werden").arg(path);
    else if (OneColour(shot))
        FPictureFault = QStringLiteral("das Bild %1 hat nur eine Farbe: das Programm zeigt nichts").arg(path);
    return path;
}

// Returns the pending fault and leaves an empty one, so each fault is reported once.
QString TStageContext::TakePictureFault() { return std::exchange(FPictureFault, QString()); }

QImage TStageContext::Grab(const QRect& area) const {
    QScreen* screen = QGuiApplication::primaryScreen();
    // An empty area or a missing screen gives a null image; SavePicture counts that as a failed
    // save.
    if (!screen || area.isEmpty()) return {};
    // Window 0 is the root window: what the X server really shows, not what a widget would render.
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

QStringList TStageContext::Opened() const {
    QFile file(FSettings.OpenedFile);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // A missing file means the opener was never called and gives an empty list. SkipEmptyParts
    // drops the empty piece after the final newline.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Any value other than kDemo, kBoth included, is named "live".
const char* ScenarioName(TScenario scenario) { return scenario == kDemo ? "demo" : "live"; }

// On an unknown name the result is false and scenario keeps its previous value.
bool ScenarioFromName(const QString& name, TScenario& scenario) {
    if (name == QLatin1String("demo")) scenario = kDemo;
    else if (name == QLatin1String("live")) scenario = kLive;
    else return false;
    return true;
}

}  // namespace quarvel::stage
