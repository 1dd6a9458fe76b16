// The page's one module holds both caller programs; the page starts a fresh
// instance for each, named in argv[0] as exec would, so every module's state
// starts anew as after a real process replacement.
#include <cstring>
#include <string>

#include "game/board_main.h"
#include "terminal/term.h"

int main(int argc, char** argv) {
  std::string prog = argc > 0 && argv[0] ? argv[0] : "";
  size_t slash = prog.rfind('/');
  if (slash != std::string::npos) prog = prog.substr(slash + 1);
  if (prog == "tvxboard") return game::board_main(argc, argv);
  return terminal::terminal_main(argc, argv);
}
