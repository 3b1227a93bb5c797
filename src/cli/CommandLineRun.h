#pragma once

// `gleanwell --run ...` (a capture without a window, from the arguments to the
// written records) and `gleanwell --detect ...` (the template detected on a
// page). Returns the process's exit status.
int runFromCommandLine(int argc, char *argv[]);
