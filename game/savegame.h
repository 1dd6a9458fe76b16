// The saved game file ("savegame.tvx", "helpgame.tvx" in door mode): a text
// header of numbers followed by binary blocks of the position and the roll,
// written and read by Save Game / Restore Game of the "More" page.
// encode/decode work on bytes so they can be tested and fuzzed.
#pragma once
#include <string>

#include "game/state.h"

namespace game {

// The file Save Game and Restore Game use: savegame.tvx, in door mode helpgame.tvx.
const char* savegame_file(bool door_mode);

// Writes the game to `file`; with `ask` only after Yes to "Are you sure you
// want to Save?" (door mode does not ask).
void save_game(bool ask, const char* file);
// Reads the game from `file`, with `ask` after Yes to the question. 1 when
// the game was read; 0 when answered No, the file cannot be opened or it is
// damaged (the game on the board stays).
int restore_game(bool ask, const char* file);

// The last restore_game found a damaged file (tag right, contents not) and
// left the game as it was.
bool last_restore_damaged();

// "Save Game" and "Restore Game" of the "More" page, asking in stand-alone
// mode; the restore redisplays the game and says so when the file was damaged.
void save_command();
void restore_command();

std::string encode_savegame(const game_state& s);
enum save_decode { SAVE_OK, SAVE_NOT_TVX, SAVE_DAMAGED };
// Reads the file's bytes into *s (only on SAVE_OK; *s is untouched otherwise).
// SAVE_DAMAGED: numbers missing, blocks short, or a position that cannot
// occur (not 15 checkers each, values out of range).
save_decode decode_savegame(const std::string& bytes, game_state* s);

}  // namespace game
