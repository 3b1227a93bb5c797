#pragma once

#include "core/settings/RunArguments.h"

namespace CommandLine {

// `--detect URL`: the page is loaded as a run loads its first page, its records
// are detected and the template for them is written. Returns the exit status.
int detectCommand(const RunArguments::Options &options);

} // namespace CommandLine
