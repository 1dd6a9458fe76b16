// The board program's game state and its settings record.
#include "game/state.h"

#include <cstring>
#include <utility>

#include "game/position.h"
#include "platform/colours.h"
#include "platform/paths.h"

namespace game {

namespace {
game_state g_state{};  // owned here; every board-program module works on it through gs()
// The board program's settings record; defaults until load_client_config reads the file.
config::client_config g_cfg = config::client_defaults(config::CLIENT_BOARD, "");
}  // namespace

game_state& gs() { return g_state; }

config::client_config& client_cfg() { return g_cfg; }

void load_client_config(const char* install_dir) {
  g_cfg = config::client_defaults(config::CLIENT_BOARD, install_dir ? install_dir : "");
  (void)config::read_client_config(platform::settings_path(config::CLIENT_CONFIG_NAME), &g_cfg);
}

void save_client_config() {
  // Seat 2's mirrored view swaps the players' colours while it lasts; the
  // file keeps the caller's own choice.
  config::client_config c = g_cfg;
  if (g_state.mirrored) {
    std::swap(c.checker_colour[1], c.checker_colour[2]);
    std::swap(c.die_colour[1], c.die_colour[2]);
    std::swap(c.pip_colour[1], c.pip_colour[2]);
  }
  (void)config::write_client_config(platform::settings_path(config::CLIENT_CONFIG_NAME), c);
}

const char* player_name(int player) {
  if (player < 1 || player > 2) return "";
  if (names_from_record(g_state)) return g_state.seat_name[player];
  return g_cfg.player_name[player];
}

int player_colour(int player) {
  if (player < 1 || player > 2) return platform::LIGHTGREEN;
  return g_cfg.checker_colour[player] & 15;
}

void reset_state() {
  g_state = game_state{};
  reset_routes();
  g_state.roller = 1;
  g_state.other_player = 2;
  g_state.local_player = 1;
  g_state.own_bar = BAR_1;
  g_state.own_tray = TRAY_1;
  g_state.other_bar = BAR_2;
  g_state.other_tray = TRAY_2;
  g_state.opening_pending = 1;
  reset_position();
}

}  // namespace game
