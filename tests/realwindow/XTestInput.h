#pragma once
#include <QPoint>
#include <QSize>
#include <QString>

typedef struct _XDisplay Display;

namespace quarvel::stage {

// A person's mouse and keyboard, sent to the X server through its XTEST
// extension on a connection of its own (as xdotool does, without a process
// and a new connection per action). The server hands the events to the
// program exactly as it would hand a real device's: pointer moves, presses,
// key presses with the keyboard map in force. Each call waits until the
// server has taken its events. Failures answer with a German reason.
class TXTestInput {
public:
    TXTestInput();
    ~TXTestInput();
    TXTestInput(const TXTestInput&) = delete;
    TXTestInput& operator=(const TXTestInput&) = delete;

    // Empty when the display and its XTEST extension are there.
    const QString& Error() const { return FError; }

    bool Click(QPoint at, int button, QString& error);
    // Positive notches turn the wheel down (scrolling the content up into view).
    bool Wheel(QPoint at, int notches, QString& error);
    // Chords one after the other: "Return", "ctrl+Return", "ctrl+a BackSpace".
    bool Keys(const QString& chords, QString& error);
    // Text as typed on the keyboard; only characters the keyboard map has.
    bool Type(const QString& text, QString& error);
    // As a window manager resizes a window: a request to the server.
    bool Resize(unsigned long window, QSize size, QString& error);

private:
    bool Key(unsigned long keysym, bool shift, QString& error);
    bool Done(QString& error);

    Display* FDisplay = nullptr;
    QString FError;
};

}  // namespace quarvel::stage
