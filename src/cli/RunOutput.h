#pragma once

#include "core/settings/RunArguments.h"

class GridModel;

namespace CommandLine {

// Writes every record of the grid where the options say: a file is replaced
// only once complete, an empty grid gives an empty file. Returns the run's
// status for it; a failure is told on standard error.
int reportWrite(const GridModel &grid, const RunArguments::Options &options);

} // namespace CommandLine
