// The board program's game state and its settings record.
#include "game/state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "game/position.h"
#include "platform/colours.h"
#include "platform/paths.h"

namespace game {

// The board program's context: the player's game and the settings record.
struct board_context {
  game_state game{};
  // Defaults until load_client_config reads the file.
  config::client_config cfg = config::client_defaults(config::CLIENT_BOARD, "");
};

namespace {
board_context* g_current = nullptr;  // what gs() and client_cfg() reach

board_context& current() {
  if (!g_current) {
    // Every program and test sets a context at start; none is a programming error.
    std::fputs("tvxboard: no board context (board_create, board_set_current)\n", stderr);
    std::abort();
  }
  return *g_current;
}
}  // namespace

board_context* board_create() {
  board_context* ctx = new board_context;
  board_context* prev = g_current;
  g_current = ctx;
  reset_state();
  if (prev) g_current = prev;
  return ctx;
}

void board_destroy(board_context* ctx) {
  if (g_current == ctx) g_current = nullptr;
  delete ctx;
}

void board_set_current(board_context* ctx) { g_current = ctx; }
board_context* board_current() { return g_current; }

game_state& gs() { return current().game; }

config::client_config& client_cfg() { return current().cfg; }

void load_client_config(const char* install_dir) {
  config::client_config& cfg = client_cfg();
  cfg = config::client_defaults(config::CLIENT_BOARD, install_dir ? install_dir : "");
  (void)config::read_client_config(platform::settings_path(config::CLIENT_CONFIG_NAME), &cfg);
}

void save_client_config() {
  // Seat 2's mirrored view swaps the players' colours while it lasts; the
  // file keeps the caller's own choice.
  config::client_config c = client_cfg();
  if (gs().mirrored) {
    std::swap(c.checker_colour[1], c.checker_colour[2]);
    std::swap(c.die_colour[1], c.die_colour[2]);
    std::swap(c.pip_colour[1], c.pip_colour[2]);
  }
  (void)config::write_client_config(platform::settings_path(config::CLIENT_CONFIG_NAME), c);
}

const char* player_name(int player) {
  if (player < 1 || player > 2) return "";
  if (names_from_record(gs())) return gs().seat_name[player];
  return client_cfg().player_name[player];
}

int player_colour(int player) {
  if (player < 1 || player > 2) return platform::LIGHTGREEN;
  return client_cfg().checker_colour[player] & 15;
}

void reset_state() {
  game_state& s = gs();
  s = game_state{};
  reset_routes();
  s.roller = 1;
  s.other_player = 2;
  s.local_player = 1;
  s.own_bar = BAR_1;
  s.own_tray = TRAY_1;
  s.other_bar = BAR_2;
  s.other_tray = TRAY_2;
  s.opening_pending = 1;
  reset_position();
}

}  // namespace game
