// Replacing the running program by a sibling program in its own directory
// (DOS exec), and where the running program lives.
#pragma once
#include <string>
#include <vector>

namespace platform {

std::string program_dir();           // directory of the running executable, ending in "/"
// execv of program_dir() + name with args (argv[0] is added); passes the
// virtual clock on and runs the hook first. Returns only on failure (errno set).
int replace_process(const std::string& name, const std::vector<std::string>& args);
// What must be handed over or closed before the program is replaced; the
// display library sets it when it starts.
void set_replace_hook(void (*before_replace)());

}  // namespace platform
