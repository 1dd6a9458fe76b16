// Linked into every test program (tests/CMakeLists.txt), so that the
// contexts are set before any test runs, as each program sets its own.
#include "tests/common/contexts.h"

#include "door/console.h"
#include "game/state.h"
#include "terminal/term.h"

namespace tvxtest {

namespace {
// Current before main, as each program sets its own at start; a test may replace them.
bool set_at_start() {
  game::board_set_current(game::board_create());
  terminal::lobby_set_current(terminal::lobby_create());
  door::console_set_current(door::console_create());
  return true;
}
const bool g_set_at_start = set_at_start();
}  // namespace

void fresh_board() {
  game::board_context* old = game::board_current();
  game::board_set_current(game::board_create());
  game::board_destroy(old);
}

void fresh_lobby() {
  terminal::lobby_context* old = terminal::lobby_current();
  terminal::lobby_set_current(terminal::lobby_create());
  terminal::lobby_destroy(old);
}

void fresh_console() {
  door::console_context* old = door::console_current();
  door::console_set_current(door::console_create());
  door::console_destroy(old);
}

}  // namespace tvxtest
