#pragma once
#include <functional>

class QWidget;

namespace quarvel {

// Calls back once, right after the window (or any of its children) has been
// painted for the first time; for the start-up measurement.
void OnFirstPaint(QWidget* window, std::function<void()> callback);

// Milliseconds since the wall-clock stamp in QUARVEL_STARTUP_STAMP (nanoseconds
// since the epoch, as `date +%s%N` writes it); negative when it is not set.
double MillisecondsSinceStartupStamp();

// Processor time the process has used so far (all its threads), in
// milliseconds: what the start costs, apart from what other programs take.
double ProcessCpuMilliseconds();

// Resident memory of the process in KiB; negative when it cannot be read.
long ResidentKiB();

}  // namespace quarvel
