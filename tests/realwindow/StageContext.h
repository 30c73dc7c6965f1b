#pragma once
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include "tests/realwindow/StageRow.h"
#include "ui/window/FormAssistantMain2.h"

namespace quarvel::stage {

// What the driven program knows while it runs the table: which start it is,
// its main window, where pictures go, the fake worker's address to type into
// the settings, and where the stand-in desktop opener notes what it was asked.
struct TStageSettings {
    TScenario Scenario = kDemo;
    QString ArtefactDir;
    QString WorkerURL;   // live only
    QString OpenedFile;  // one line per call of xdg-open
};

class TStageContext {
public:
    explicit TStageContext(TStageSettings settings) : FSettings(std::move(settings)) {}

    TScenario Scenario() const { return FSettings.Scenario; }
    const TStageSettings& Settings() const { return FSettings; }
    TFormAssistantMain2& W() const { return *FWindow; }
    bool HasWindow() const { return !FWindow.isNull(); }
    void SetWindow(TFormAssistantMain2* window) { FWindow = window; }

    // A picture of the program's windows as the X server shows them (dialogs
    // and pop-ups included), under the scenario's name in the artefact folder.
    // quality as QImage::save takes it: higher is faster and larger. A picture
    // that cannot be saved, or of one colour only (nothing drawn), is a fault
    // that TakePictureFault reports once.
    QString SavePicture(const QString& name, int quality = -1);
    QString PicturePath(const QString& name) const;
    QString TakePictureFault();
    // What the X server shows in a part of the screen now.
    QImage Grab(const QRect& area) const;
    // What the desktop opener was asked to open so far.
    QStringList Opened() const;

private:
    TStageSettings FSettings;
    QPointer<TFormAssistantMain2> FWindow;
    QString FPictureFault;
};

}  // namespace quarvel::stage
