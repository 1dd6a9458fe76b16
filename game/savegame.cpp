// Save Game and Restore Game: the questions, the file, and the fatal errors.
#include "game/savegame.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/turn.h"
#include "platform/files.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/textscreen.h"
#include "screens/panel.h"

namespace game {

namespace {
bool g_last_damaged = false;  // owned here: the last restore met a damaged file
}

bool last_restore_damaged() { return g_last_damaged; }

namespace {

// A fatal file error: the text screen, the message, a key, status 1.
[[noreturn]] void fatal_text(const char* text) {
  platform::restorecrtmode();
  platform::text_write(text);
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  platform::key_read();
  std::exit(1);
}

}  // namespace

const char* savegame_file(bool door_mode) { return door_mode ? "helpgame.tvx" : "savegame.tvx"; }

void save_game(bool ask, const char* file) {
  screens::panel_clear();
  if (ask && !screens::ask_yes_no("Are you sure you want to Save?", 1, 5)) return;
  std::string bytes = encode_savegame(gs());
  if (!platform::write_file_atomic(file, bytes.data(), bytes.size()))
    fatal_text("Unable to open output file.  Press any key to exit.");
}

int restore_game(bool ask, const char* file) {
  g_last_damaged = false;
  screens::panel_clear();
  if (ask && !screens::ask_yes_no("Are you sure you want to Restore?", 1, 5)) return 0;
  std::string bytes;
  if (!platform::read_file(file, &bytes)) return 0;
  switch (decode_savegame(bytes, &gs())) {
    case SAVE_OK:
      return 1;
    case SAVE_NOT_TVX:
      fatal_text("\nData file is not a Backgammon data file.  Press any key to exit.\n");
    case SAVE_DAMAGED:
      break;
  }
  g_last_damaged = true;
  return 0;
}

}  // namespace game

namespace game {

void save_command() {
  bool door_mode = saves_help_game(gs());
  save_game(!door_mode, savegame_file(door_mode));
}

void restore_command() {
  bool door_mode = saves_help_game(gs());
  restore_game(!door_mode, savegame_file(door_mode));
  redisplay_game();
  if (g_last_damaged) screens::msg_center("Saved game file is damaged; it was not restored.", -1);
}

}  // namespace game
