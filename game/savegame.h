// The saved game file ("savegame.tvx", "helpgame.tvx" in door mode): a text
// header of numbers followed by binary blocks of the position and the roll.
// Save Game / Restore Game of the "More" page and the help demonstration use
// it. encode/decode work on bytes so they can be tested and fuzzed.
#pragma once
#include <string>

#include "game/state.h"

namespace game {

void save_game();
// 1 when the game was read; 0 when answered No, the file cannot be opened or
// it is damaged (the game on the board stays).
int restore_game();

// The last restore_game found a damaged file (tag right, contents not) and
// left the game as it was.
bool last_restore_damaged();

// "Restore Game" of the "More" page: restore_game, redisplay_game, and a
// note in the message panel when the file was damaged.
void restore_command();

void set_savegame_name(const char* name);
const char* savegame_name();

// The help viewer suppresses both questions while it puts the game aside.
void set_help_running(bool on);
bool help_running();

std::string encode_savegame(const game_state& s);
enum save_decode { SAVE_OK, SAVE_NOT_TVX, SAVE_DAMAGED };
// Reads the file's bytes into *s (only on SAVE_OK; *s is untouched otherwise).
// SAVE_DAMAGED: numbers missing, blocks short, or a position that cannot
// occur (not 15 checkers each, values out of range).
save_decode decode_savegame(const std::string& bytes, game_state* s);

}  // namespace game
