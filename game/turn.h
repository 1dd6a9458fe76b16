// The turn commands of the board program: choosing the first player, rolling
// (which passes the turn), the doubling cube, resigning, the winner and the
// points, a new game, the View Last replay, the match status, which command
// buttons are available and where the pointer rests, and the full redisplay.
// They change game::gs() and redraw through game/board_draw.h and the
// message panel of screens/.
#pragma once

namespace game {

// Frame factor per view speed (Full Out .. Crawl): dice frames are 5 x A,
// the name-panel steps 5 x A + 10.
int speed_factor(int view_speed);

void select_first_player();
// The random side of choosing the first player: the number of highlight
// steps, and each step's name cell (0 or 1), which differs from the previous
// one (-1 before the first step).
int name_panel_steps(int view_speed);
int next_name_pick(int previous);
void roll_dice();
void offer_double();
void answer_double();
void resign_game();
void declare_winner(int player);
// Points player w wins against the other; remembers the end kind in gs().end_kind.
int game_points(int player);
void new_game();
void view_last();
// Replays moves 0 .. last_move_count-1 of the history from the current board
// (dice_left is cleared), gliding each checker; used by View Last and the
// opening demonstration of help.
void replay_moves();
void show_match_status();
void refresh_buttons();
void redisplay_game();

// A checker move the drop accepted (the source already lost its checker):
// apply_move, and the mover wins with the fifteenth checker off.
void play_move(int from, int to, int die_slot, int value);
// For tests and replays: takes the checker off `from`, checks and plays the
// move. False (changing nothing) when check_move refuses.
bool try_move(int from, int to);

// Undo Move command: undo_move, then redraw dice, title, status panel, buttons.
void command_undo();
// After a checker drop was accepted: the use-both-dice rule with its message,
// then dice, status panel and buttons redrawn.
void after_move();

// Door mode plugs in here (the door turn fills them); null in stand-alone mode.
struct door_hooks {
  // The door's dice for the roll: false when the door does not roll (the
  // board rolls itself); *refused when it would not let the caller roll.
  bool (*door_dice)(int* d0, int* d1, bool* refused);
  void (*store_roll)();                       // send the position right after a roll
  void (*send_winner)(int player, int points);
  // MatchStatus reply: per game its turn/winner seat and its points; returns the game count.
  int (*match_status)(int* seat, int* points, int max_games);
  int (*match_games)();                       // games of the current match
  int (*next_game_available)();               // a later nonzero entry in the game list
  void (*line_abort)();                       // abnormal end: 0xC1 on the line, line closed
};
void set_door_hooks(const door_hooks& hooks);
const door_hooks& current_door_hooks();

// Step 1 of refresh_buttons without drawing: fills gs().button_disabled.
void compute_buttons();
// The command cell the pointer rests on after refresh_buttons (when no roll
// is in progress), from the availability just computed.
int resting_cell();

}  // namespace game
