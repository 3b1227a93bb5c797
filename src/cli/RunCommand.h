#pragma once

#include "core/settings/RunArguments.h"

namespace CommandLine {

// `--run TEMPLATE` (or `--resume` of the run kept in a journal): the pages the
// template walks are captured without a window and the records written.
// Returns the exit status.
int runCommand(RunArguments::Options options);

} // namespace CommandLine
