#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Limits this process to `memoryBytes` of address space and files of
// `fileBytes` (0: no limit), and has it end with `parent`, which must be its
// parent still (else it ends at once). Returns one line for each limit this
// system could not set.
std::vector<std::string> limitResources(uint64_t memoryBytes, uint64_t fileBytes, pid_t parent);

// Takes away what a template does not need, for this process and its threads:
// new privileges, writing outside `scratch` and `writable`, sockets of any
// kind, new processes, running programs, signals to other processes, changing
// its limits. Returns one line for each protection this kernel could not give;
// the process goes on without it.
std::vector<std::string> lockDown(const std::string &scratch, const std::vector<std::string> &writable);
