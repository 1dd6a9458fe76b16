// The game state of the board program: one rules position (the board, the
// roll, the cube and what a game record keeps), and around it the turn, the
// screen's click targets and the door visit. One plain record in the board
// context (with the settings record), reached through game::gs(); every
// module of the board program (rules, turn commands, drawing, screens, saved
// game, door turn) reads and changes it.
#pragma once
#include <cstdint>

#include "config/client_config.h"
#include "rules/position.h"

namespace game {

// Board slots: 0-23 the points, then trays and bars (the rules' slots).
constexpr int SLOT_COUNT = rules::SLOT_COUNT;
constexpr int TRAY_1 = rules::TRAY_1;
constexpr int TRAY_2 = rules::TRAY_2;
constexpr int BAR_1 = rules::BAR_1;
constexpr int BAR_2 = rules::BAR_2;

using board_slot = rules::slot;

// The ten command cells, top to bottom.
enum command_cell {
  CMD_VIEW_LAST, CMD_ROLL_DICE, CMD_UNDO_MOVE, CMD_DOUBLE, CMD_RESIGN,
  CMD_NEW_GAME /* "Next Game" in door mode */, CMD_QUIT, CMD_MATCH_STATUS,
  CMD_MESSAGES, CMD_MORE, CMD_COUNT
};

// ui_state values: which click target is live besides the command bar.
// Only these: a click on the command bar leaves UI_NONE until the command
// opens a target of its own.
enum ui_states {
  UI_NONE = 0, UI_MESSAGES = 8, UI_MORE = 9, UI_NAMES = 15, UI_SPEED = 22, UI_SOUNDS = 23
};
// The option pages and the name panel take a click first and end themselves.
inline bool ui_is_option_page(int ui) { return ui == UI_SPEED || ui == UI_SOUNDS || ui == UI_NAMES; }
// The message panel and the "More" page go inactive at a click on neither of their cells.
inline bool ui_ends_at_click_beside(int ui) { return ui == UI_MESSAGES || ui == UI_MORE; }

constexpr int GAME_LIST_SIZE = 50;
constexpr int GAME_RECORD_SIZE = 300;
constexpr int NAME_LEN = 20;

struct game_state {
  // --- the position: what a game record keeps (board, roll, cube, winner,
  // notices); the position block codes it as it stands ---
  rules::position pos;

  // --- the turn: the rules engine's working state of the roll on the board ---
  board_slot trial_board[SLOT_COUNT];  // scratch for the playability test
  int16_t route[3][SLOT_COUNT];        // slot at each route index, per player (0 copies 2)
  uint8_t dice_set_aside[4];           // values the last playability test took out
  int16_t moves_made;
  int16_t bear_off_ok;
  int16_t farthest_slot;
  int16_t roller;        // the player whose dice are on the board
  int16_t other_player;  // rules::other_seat(roller)
  int16_t local_player;  // who may move checkers at this PC
  int16_t own_bar, own_tray, other_bar, other_tray;
  int16_t end_kind;  // 1 single, 2 gammon, 3 backgammon: set by game_points
  int16_t opening_pending;

  // --- the screen: the mode and the main loop's click targets ---
  int16_t bbs_mode;
  int16_t test_seat;  // the sysop's test of door mode (tvxboard bbsmode N): a test_seat_mode
  int16_t local_mode;
  int16_t loop_exit;  // 0 run, 1 quit, 2 next game
  int16_t ui_state;   // a ui_states value
  int16_t command_taken;
  int16_t button_disabled[CMD_COUNT];

  // --- the visit (door mode) ---
  int16_t other_game_due;
  int16_t replay_done;
  int16_t mirrored;         // position and colours shown from seat 2's side
  int16_t unread_messages;  // the local seat's msg_read differs from msg_end
  int16_t game_list[GAME_LIST_SIZE];
  int16_t list_index;
  int16_t current_slot;
  int16_t minutes_left;
  uint8_t game_record[GAME_RECORD_SIZE];
  char seat_name[3][NAME_LEN + 1];  // door mode: the record's seat names
};

// The sysop's door-mode test: play as seat 1 or seat 2 of every listed game,
// or alternate the seats pass after pass.
enum test_seat_mode : int16_t { TEST_SEAT_OFF = 0, TEST_SEAT_1 = 1, TEST_SEAT_2 = 2, TEST_SEAT_ALTERNATE = 3 };

// What door mode (tvxboard bbsmode) changes, one question per behaviour;
// outside board_main's start, which sets bbs_mode, the board program asks
// these, never bbs_mode itself.
// The door rolls the dice and stores each roll with the game.
inline bool dice_from_door(const game_state& s) { return s.bbs_mode != 0; }
// The caller keeps one seat (local_player) for the visit; the stand-alone
// player sits in the roller's seat, turn by turn.
inline bool plays_one_seat(const game_state& s) { return s.bbs_mode != 0; }
// The players' names are the record's seat names, not the settings' names.
inline bool names_from_record(const game_state& s) { return s.bbs_mode != 0; }
// The door's command bar: Next Game, Messages, Match Status, View Last.
inline bool door_commands(const game_state& s) { return s.bbs_mode != 0; }
// Next Game leaves for the list's next game; Quit asks nothing.
inline bool leaves_for_door_list(const game_state& s) { return s.bbs_mode != 0; }
// A double is answered by the opponent on their own visit.
inline bool double_answered_later(const game_state& s) { return s.bbs_mode != 0; }
// The winner and the points go to the service.
inline bool reports_to_service(const game_state& s) { return s.bbs_mode != 0; }
// Save and Restore use the help game's file, and restore the roller's seat as it is.
inline bool saves_help_game(const game_state& s) { return s.bbs_mode != 0; }
// The line to the service is kept alive while the player is idle.
inline bool keeps_line_alive(const game_state& s) { return s.bbs_mode != 0; }
// A link to the service is open whose abort goes to the door.
inline bool on_door_line(const game_state& s) { return s.bbs_mode != 0; }

// The board program's context: the game the board's operations act on and
// the settings record. The program makes one at start and sets it current;
// a test makes a fresh one; the help's opening demonstration plays on a
// context of its own, set current while it plays (game/help_demo.cpp).
struct board_context;
// A context at program start (reset_state, default settings); it becomes
// current when none is.
board_context* board_create();
// Frees the context; none is current after destroying the current one.
void board_destroy(board_context* ctx);
void board_set_current(board_context* ctx);
board_context* board_current();

// The current context's game.
game_state& gs();

// The current context's settings record (read at start, written by the option pages).
config::client_config& client_cfg();
// Defaults (game_dir = install_dir), then TVXBOARD.CFG from the caller's
// settings directory (platform::settings_path) when it can be read.
void load_client_config(const char* install_dir);
// Writes client_cfg() to TVXBOARD.CFG in the settings directory; a failure is silent.
void save_client_config();

// The name shown for player 1 or 2: the settings' player_name in stand-alone
// mode, the record's seat name in door mode.
const char* player_name(int player);
// A player's text colour (checker_colour of the settings); -1 gives the neutral 10.
int player_colour(int player);

// The current game back to program start: zero state, starting position,
// opening_pending 1, local_player 1, stand-alone slots. Settings are left
// alone. The start-up runs it; a test makes a fresh context instead.
void reset_state();

}  // namespace game
