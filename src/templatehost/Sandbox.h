#pragma once

#include <string>
#include <vector>

// Takes away what a template does not need, for this process and everything
// it starts: new privileges, writing outside `scratch` and `writable`, network
// sockets, running programs. Returns one line for each protection this kernel
// could not give; the process goes on without it.
std::vector<std::string> lockDown(const std::string &scratch, const std::vector<std::string> &writable);
