#pragma once
#include "ui/window/FormAssistantMain2.h"

namespace quarvel {

class TQuarvelApplication;

// The program: the application object, the main window with its real parts,
// the message loop. Returns the process's exit code.
int RunQuarvel3(int argc, char** argv);

// The main window from its parts and the message loop. A window that cannot be
// built (for example an unreadable services.ini) is reported in an error box
// and gives exit code 1. app may be null (no unhandled-exception log).
int RunMainWindow(TQuarvelApplication* app, IUiServices& ui, TWindowParts parts);

}  // namespace quarvel
