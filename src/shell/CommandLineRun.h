#pragma once

// `gleanwell --run ...`: a capture without a window, from the arguments to the
// written records. Returns the process's exit status.
int runFromCommandLine(int argc, char *argv[]);
