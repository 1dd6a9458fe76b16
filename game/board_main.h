// tvxboard's entry, start-up, main loop and click dispatch. The door turn
// calls main_loop once per game it visits.
#pragma once

namespace game {

int board_main(int argc, char** argv);
// Start-up: break handler, graphics, mouse, random seed, bar, layout, board.
// Returns false when graphics could not start (the message was shown).
bool graphics_start();
// The new-game screen of a stand-alone start.
void new_game_screen();
// Runs until loop_exit is nonzero; returns with the pointer hidden.
void main_loop();
void dispatch_click();

// The orderly abnormal end: 0xC1 on the port, port closed, graphics left,
// status 1; in a visit through tvxterm's own connection, tvxterm's terminal
// view instead of the end, so the connection stays.
[[noreturn]] void abort_program();
// The Esc question in the message panel: "Press ESC to quit program." /
// "Press any other key to continue."; Esc ends the program (in a visit
// through tvxterm's connection: leaves as Quit does, and the lobby by its
// Quit), any other key returns.
void escape_question();

}  // namespace game
