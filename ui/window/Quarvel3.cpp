// Quarvel3: one process, one main window.
#include "ui/window/ProgramEntry.h"

int main(int argc, char** argv) { return quarvel::RunQuarvel3(argc, argv); }
