#pragma once

namespace quarvel {

// The program: the application object, the main window with its real parts,
// the message loop. Returns the process's exit code.
int RunQuarvel3(int argc, char** argv);

}  // namespace quarvel
