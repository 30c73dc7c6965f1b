#include "ui/CursorBlinkRest.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace quarvel {

namespace {

bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
        case QEvent::WindowActivate: return true;
        default: return false;
    }
}

}  // namespace

TCursorBlinkRest::TCursorBlinkRest(std::chrono::milliseconds idlePeriod, QObject* parent) : QObject(parent) {
    FIdle.setSingleShot(true);
    FIdle.setInterval(idlePeriod);
    connect(&FIdle, &QTimer::timeout, this, &TCursorBlinkRest::Rest);
    qApp->installEventFilter(this);
    FIdle.start();
}

TCursorBlinkRest::~TCursorBlinkRest() {
    // The flash time belongs to the whole application: never leave it at zero.
    if (FResting) QGuiApplication::styleHints()->setCursorFlashTime(FFlashTime);
}

bool TCursorBlinkRest::eventFilter(QObject* watched, QEvent* event) {
    if (IsInput(event->type())) Wake();
    return QObject::eventFilter(watched, event);
}

void TCursorBlinkRest::Rest() {
    if (FResting) return;
    FResting = true;
    FFlashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // The editors of Qt follow this change at once: the focused one stops its
    // blink timer and keeps the cursor shown.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void TCursorBlinkRest::Wake() {
    if (FResting) {
        FResting = false;
        QGuiApplication::styleHints()->setCursorFlashTime(FFlashTime);
    }
    FIdle.start();
}

}  // namespace quarvel
