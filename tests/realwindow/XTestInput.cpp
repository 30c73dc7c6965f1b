/*
 * Sends synthetic pointer, keyboard and window-resize requests to the X server over one display
 * connection opened by the constructor. A missing display or XTEST extension is stored in FError;
 * every public action checks it first and hands it back through Done without touching the display.
 * Each public action queues its events, then ends in Done, whose XSync returns only after the
 * server has processed them. Keys splits chords into modifiers and one key, while Type maps each
 * character to a keysym and chooses Shift from the key's level; both send through Key, which does
 * not sync itself.
 */
#include "tests/realwindow/XTestInput.h"

#include <vector>

#include <QStringList>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quarvel::stage {

namespace {

// The core protocol reports each wheel notch as a press and release of button 4 (up) or 5 (down).
constexpr unsigned kWheelUp = 4;
constexpr unsigned kWheelDown = 5;

// The modifier names a chord may start with.
KeySym ModifierKeysym(const QString& name) {
    // Matching is case-sensitive, so "Ctrl" gives NoSymbol, which Keys reports as an unknown
    // modifier.
    if (name == QLatin1String("ctrl")) return XK_Control_L;
    if (name == QLatin1String("shift")) return XK_Shift_L;
    if (name == QLatin1String("alt")) return XK_Alt_L;
    return NoSymbol;
}

// The keysym of a typed character: Latin-1 directly, the rest in the Unicode range.
KeySym CharacterKeysym(char32_t c) {
    // Newline and tab are handled first because their code points (0x0A, 0x09) are not the Return
    // and Tab keysyms.
    if (c == U'\n') return XK_Return;
    if (c == U'\t') return XK_Tab;
    // Keysyms equal Latin-1 code points; other characters use 0x01000000 plus the code point, e.g.
    // U+20AC becomes 0x010020AC.
    return c < 0x100 ? KeySym(c) : KeySym(0x01000000 | c);
}

}  // namespace

TXTestInput::TXTestInput() {
    // A null name makes Xlib use the DISPLAY variable, which is why the error quotes it.
    FDisplay = XOpenDisplay(nullptr);
    if (!FDisplay) {
        FError = QStringLiteral("keine Verbindung zum X-Server (DISPLAY=%1)").arg(qEnvironmentVariable("DISPLAY"));
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    // Only the success result counts; the event, error and version outputs are not used.
    if (!XTestQueryExtension(FDisplay, &event, &error, &major, &minor))
        FError = QStringLiteral("der X-Server bietet kein XTEST");
}

TXTestInput::~TXTestInput() {
    if (FDisplay) XCloseDisplay(FDisplay);
}

// With a stored error, FDisplay may be null, so the sync runs only when no error was stored. XSync
// with discard False flushes the queue and waits for the server.
bool TXTestInput::Done(QString& error) {
    if (!FError.isEmpty()) {
        error = FError;
        return false;
    }
    XSync(FDisplay, False);
    return true;
}

bool TXTestInput::Click(QPoint at, int button, QString& error) {
    if (!FError.isEmpty()) return Done(error);
    // Screen -1 means the pointer's current screen; the move comes first so the press lands at the
    // given point.
    XTestFakeMotionEvent(FDisplay, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(FDisplay, unsigned(button), True, CurrentTime);
    XTestFakeButtonEvent(FDisplay, unsigned(button), False, CurrentTime);
    return Done(error);
}

bool TXTestInput::Wheel(QPoint at, int notches, QString& error) {
    if (!FError.isEmpty()) return Done(error);
    XTestFakeMotionEvent(FDisplay, -1, at.x(), at.y(), CurrentTime);
    // Positive notches use button 5, e.g. -3 gives three clicks of button 4; zero only moves the
    // pointer.
    const unsigned button = notches > 0 ? kWheelDown : kWheelUp;
    for (int i = 0; i < qAbs(notches); ++i) {
        XTestFakeButtonEvent(FDisplay, button, True, CurrentTime);
        XTestFakeButtonEvent(FDisplay, button, False, CurrentTime);
    }
    return Done(error);
}

bool TXTestInput::Key(unsigned long keysym, bool shift, QString& error) {
    // A keycode of 0 means the current keyboard map has no key for this keysym.
    const KeyCode code = XKeysymToKeycode(FDisplay, keysym);
    if (code == 0) {
        error = QStringLiteral("die Taste %1 fehlt in der Tastaturbelegung").arg(QString::fromLatin1(XKeysymToString(keysym)));
        return false;
    }
    const KeyCode shiftCode = XKeysymToKeycode(FDisplay, XK_Shift_L);
    // Shift_L is held around the press and release, so the key is read on its shifted level.
    if (shift) XTestFakeKeyEvent(FDisplay, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(FDisplay, code, True, CurrentTime);
    XTestFakeKeyEvent(FDisplay, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(FDisplay, shiftCode, False, CurrentTime);
    // No sync here; Keys and Type call Done after their last key.
    return true;
}

bool TXTestInput::Keys(const QString& chords, QString& error) {
    if (!FError.isEmpty()) return Done(error);
    // SkipEmptyParts makes repeated spaces harmless, e.g. "a  b" is two chords.
    for (const QString& chord : chords.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QStringList parts = chord.split(QLatin1Char('+'));
        // Only the part after the last '+' is the key, e.g. "ctrl+shift+Tab" gives Tab with ctrl
        // and shift as modifiers.
        const KeySym key = XStringToKeysym(parts.takeLast().toLatin1().constData());
        if (key == NoSymbol) {
            error = QStringLiteral("unbekannte Taste in „%1“").arg(chord);
            return false;
        }
        std::vector<KeyCode> held;
        for (const QString& name : parts) {
            const KeySym modifier = ModifierKeysym(name);
            if (modifier == NoSymbol) {
                error = QStringLiteral("unbekannte Umschalttaste in „%1“").arg(chord);
                return false;
            }
            held.push_back(XKeysymToKeycode(FDisplay, modifier));
            XTestFakeKeyEvent(FDisplay, held.back(), True, CurrentTime);
        }
        // The key is sent without extra Shift; only the chord's own modifiers are held.
        const bool ok = Key(key, false, error);
        // Modifiers are released in reverse order even when Key failed, so a failed chord leaves
        // none of them held.
        for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(FDisplay, *it, False, CurrentTime);
        // Earlier chords have already been sent when a later one fails.
        if (!ok) return false;
    }
    return Done(error);
}

bool TXTestInput::Type(const QString& text, QString& error) {
    if (!FError.isEmpty()) return Done(error);
    // toUcs4 gives characters outside the BMP as one code point rather than two surrogates.
    for (const char32_t c : text.toUcs4()) {
        const KeySym keysym = CharacterKeysym(c);
        const KeyCode code = XKeysymToKeycode(FDisplay, keysym);
        // The level decides Shift: "a" on level 0, "A" on level 1 of the same key.
        const bool plain = code != 0 && XkbKeycodeToKeysym(FDisplay, code, 0, 0) == keysym;
        const bool shifted = code != 0 && XkbKeycodeToKeysym(FDisplay, code, 0, 1) == keysym;
        // Only levels 0 and 1 of group 0 are checked, so a character reachable only on a higher
        // level is reported missing.
        if (!plain && !shifted) {
            error = QStringLiteral("das Zeichen „%1“ fehlt in der Tastaturbelegung").arg(QString::fromUcs4(&c, 1));
            return false;
        }
        // The plain level wins; Shift is added only when the character sits on level 1 alone.
        if (!Key(keysym, !plain, error)) return false;
    }
    return Done(error);
}

bool TXTestInput::Resize(unsigned long window, QSize size, QString& error) {
    if (!FError.isEmpty()) return Done(error);
    // The resize is only a request; Done waits until the server has handled it.
    XResizeWindow(FDisplay, window, unsigned(size.width()), unsigned(size.height()));
    return Done(error);
}

}  // namespace quarvel::stage
