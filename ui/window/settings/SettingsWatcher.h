#pragma once
#include <functional>

#include <QObject>

class QComboBox;
class QLineEdit;
class QSplitter;
class QTimer;

namespace quarvel {

class TKyCheckBox;

// Notices every change of a control whose value settings.ini keeps and runs the
// save once the changes have rested for a moment: typing a key or dragging a
// splitter writes the file once, and a crash or a kill loses no more than that
// moment. Closing saves at once and stops the watcher.
class TSettingsWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kRestMs = 700;

    TSettingsWatcher(std::function<void()> save, QObject* parent);

    void Watch(QLineEdit* edit);
    void Watch(QComboBox* combo);
    void Watch(TKyCheckBox* check);
    void Watch(QSplitter* splitter);
    // A change the window noticed itself (its size, its state); restarts the wait.
    void Changed();
    bool Pending() const;
    // Nothing is saved from here on.
    void Stop();
    bool Stopped() const { return FStopped; }
    // A save found the settings folder locked by another copy: it is tried again
    // once the rest is over. True for the first miss since the last save (the
    // caller says so in the log), false also once stopped (no retry then).
    bool RetryLater();
    void Saved() { FMissed = false; }

private:
    std::function<void()> FSave;
    QTimer* FTimer;
    bool FStopped = false;
    bool FMissed = false;
};

}  // namespace quarvel
