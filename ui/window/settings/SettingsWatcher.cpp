/*
 * Collapses bursts of control changes into one save: each watched signal restarts one single-shot
 * timer, and only its timeout calls the save function, so edits 300 ms apart keep postponing it
 * until 700 ms pass quietly. Stop blocks both restarts and the save.
 */
#include "ui/window/settings/SettingsWatcher.h"

#include <utility>

#include <QComboBox>
#include <QLineEdit>
#include <QSplitter>
#include <QTimer>

#include "ui/KyCheckBox.h"

namespace quarvel {

TSettingsWatcher::TSettingsWatcher(std::function<void()> save, QObject* parent)
    : QObject(parent), FSave(std::move(save)), FTimer(new QTimer(this)) {
    FTimer->setSingleShot(true);
    FTimer->setInterval(kRestMs);
    connect(FTimer, &QTimer::timeout, this, [this] {
        if (!FStopped && FSave) FSave();
    });
}

void TSettingsWatcher::Watch(QLineEdit* edit) {
    connect(edit, &QLineEdit::textChanged, this, [this] { Changed(); });
}

void TSettingsWatcher::Watch(QComboBox* combo) {
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
}

void TSettingsWatcher::Watch(TKyCheckBox* check) {
    connect(check, &TKyCheckBox::OnClick, this, [this] { Changed(); });
}

void TSettingsWatcher::Watch(QSplitter* splitter) {
    connect(splitter, &QSplitter::splitterMoved, this, [this] { Changed(); });
}

void TSettingsWatcher::Changed() {
    if (!FStopped) FTimer->start();
}

bool TSettingsWatcher::RetryLater() {
    if (FStopped) return false;
    FTimer->start();
    // std::exchange sets the flag and returns its old value: true on the first miss, false until
    // Saved clears it.
    return !std::exchange(FMissed, true);
}

bool TSettingsWatcher::Pending() const { return FTimer->isActive(); }

void TSettingsWatcher::Stop() {
    FStopped = true;
    FTimer->stop();
}

}  // namespace quarvel
