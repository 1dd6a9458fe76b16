// The page's one module holds both caller programs; the page starts a fresh
// instance for each, named in argv[0] as exec would, so every module's state
// starts anew as after a real process replacement.
#include <cstring>
#include <string>

#include "game/board_main.h"
#include "game/state.h"
#include "terminal/term.h"

int main(int argc, char** argv) {
  std::string prog = argc > 0 && argv[0] ? argv[0] : "";
  size_t slash = prog.rfind('/');
  if (slash != std::string::npos) prog = prog.substr(slash + 1);
  // Each program's one context, for the whole run, as its own main sets it.
  if (prog == "tvxboard") {
    game::board_set_current(game::board_create());
    return game::board_main(argc, argv);
  }
  terminal::lobby_set_current(terminal::lobby_create());
  return terminal::terminal_main(argc, argv);
}
