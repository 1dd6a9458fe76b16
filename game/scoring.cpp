// The data side of the turn commands: points of a won game, declaring the
// winner, and which command buttons are available (no drawing here, so the
// rules can be tested on their own).
#include <cstring>

#include "game/position.h"
#include "game/turn.h"
#include "rules/cube.h"
#include "rules/result.h"

namespace game {

namespace {
// Hooks start out null, so callers below test the pointer before using it.
door_hooks g_door{};  // owned here; filled by the door turn, empty in stand-alone mode
}

void set_door_hooks(const door_hooks& hooks) { g_door = hooks; }
const door_hooks& current_door_hooks() { return g_door; }

// Clamps before indexing: 9 gives 10 like speed 6, and -3 gives 0.
int speed_factor(int view_speed) {
  static const int A[7] = {0, 1, 2, 3, 5, 7, 10};
  if (view_speed < 0) view_speed = 0;
  if (view_speed > 6) view_speed = 6;
  return A[view_speed];
}

// The rules' result on the board in the stored orientation.
int game_points(int w) {
  game_state& s = gs();
  if (w != 1 && w != 2) return 0;
  board_slot b[SLOT_COUNT];
  std::memcpy(b, s.pos.board, sizeof b);
  if (s.mirrored) rules::mirror_board(b);
  s.end_kind = static_cast<int16_t>(rules::end_kind(b, w, s.pos.end_reason));
  return rules::points(b, w, s.pos.end_reason, s.pos.cube_value);
}

void declare_winner(int w) {
  game_state& s = gs();
  s.pos.moves_left = 0;
  s.pos.last_move_count = 0;
  s.moves_made = 0;
  s.pos.winner = static_cast<int8_t>(w);
  int points = game_points(w);
  if (reports_to_service(s) && g_door.send_winner) g_door.send_winner(w, points);
}

void compute_buttons() {
  game_state& s = gs();
  int16_t* off = s.button_disabled;
  std::memset(off, 0, sizeof s.button_disabled);
  bool door = door_commands(s);
  bool roll_off = s.pos.moves_left > 0 || s.pos.winner != 0 ||
                  (door && (s.other_game_due || s.pos.turn_started || s.roller == s.local_player));
  off[CMD_ROLL_DICE] = roll_off;
  off[CMD_VIEW_LAST] = !door || s.pos.last_move_count == 0 || s.pos.double_offered_by != 0;
  // The player about to roll is the other player.
  off[CMD_DOUBLE] = !rules::may_double(s.pos.cube_value, s.pos.cube_owner, rules::other_seat(s.roller)) ||
                    s.opening_pending || roll_off;
  off[CMD_UNDO_MOVE] = s.moves_made == 0;
  if (door) {
    bool next = g_door.next_game_available && g_door.next_game_available();
    off[CMD_NEW_GAME] = !(next && (s.pos.moves_left == 0 || s.pos.winner != 0));
  } else {
    off[CMD_NEW_GAME] = s.pos.winner == 0;
  }
  off[CMD_MESSAGES] = !door;
  off[CMD_QUIT] = s.local_player == s.roller && s.pos.moves_left > 0;
  off[CMD_MATCH_STATUS] = !door || !g_door.match_games || g_door.match_games() <= 1;
  off[CMD_RESIGN] = s.opening_pending || roll_off;
  off[CMD_MORE] = 0;
}

int resting_cell() {
  const game_state& s = gs();
  const int16_t* off = s.button_disabled;
  bool door = door_commands(s);
  if (door && s.unread_messages) return CMD_MESSAGES;
  if (door && !off[CMD_VIEW_LAST] && !s.replay_done) return CMD_VIEW_LAST;
  if (door && !off[CMD_ROLL_DICE]) return CMD_ROLL_DICE;
  if (!off[CMD_NEW_GAME]) return CMD_NEW_GAME;
  if (door) return CMD_QUIT;
  if (!off[CMD_UNDO_MOVE]) return CMD_UNDO_MOVE;
  return CMD_ROLL_DICE;
}

}  // namespace game
