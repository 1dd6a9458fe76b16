// tvxdoor's entry: the command line (usage, rankings mode, maintenance
// mode, door mode with the drop file and an optional PORT: argument), the
// greeting, the wait for the caller's terminal program and the visit, in
// which the game service answers the link's requests until QuitProg.
#pragma once

namespace door {

int door_main(int argc, char** argv);

// The built-in test callers (third argument after the drop file and the port argument).
const char* test_caller_name(int n);

}  // namespace door
