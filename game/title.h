// The title in tvxboard's message panel (the name in multicoloured letters,
// release, and in door mode the game number and its place in the match) and
// the information screen of the "i" key.
#pragma once

namespace game {

// Door mode: the game being played (slot from 0) and its match place; a
// stand-alone title shows none.
void set_title_game(bool door_mode, int slot, int match_index, int match_games);

void panel_title();      // draws the title when panel_dirty, then clears it
void panel_title_now();  // sets panel_dirty and draws the title
void show_info();

const char* mouse_type_name(int type);  // "Invalid" outside 1..5

}  // namespace game
