#pragma once
#include <chrono>

#include <QObject>
#include <QTimer>

namespace quarvel {

// The text cursor stops blinking once nobody has touched the keyboard or mouse
// for a while and blinks again with the next input, as GTK desktops do: a
// cursor that blinks for ever wakes the window's thread twice a second at
// rest. It stays drawn, only steady. The idle watch is a single-shot timer that
// input restarts; once it has fired nothing runs until the next input.
class TCursorBlinkRest : public QObject {
    Q_OBJECT
public:
    explicit TCursorBlinkRest(std::chrono::milliseconds idlePeriod, QObject* parent = nullptr);
    ~TCursorBlinkRest() override;

    // True while the cursor is held steady.
    bool Resting() const { return FResting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Rest();
    void Wake();

    QTimer FIdle;
    bool FResting = false;
    int FFlashTime = 0;  // the blink the desktop asked for, given back on input
};

}  // namespace quarvel
