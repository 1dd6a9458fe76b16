// tvxboard's command bar (ten cells at the right edge of the board screen)
// and the option pages in the message panel: the "More" page, view speed,
// sounds and edit names. The main loop's dispatch (game/) routes clicks
// here; the settings the pages change are written to TVXBOARD.CFG when a
// page closes.
#pragma once
#include <cstdint>

#include "screens/grid.h"

namespace game {

// Labels and which mode offers each command cell (command_cell order).
const char* command_label(int cell, bool door_mode);
bool command_offered(int cell, bool door_mode);

// Start-up: creates the bar grid, draws its clean picture (frames and labels)
// on page 1, keeps it as an image and clears page 1 again.
void build_button_bar(bool door_mode);
screens::button_grid* button_bar();
// The clean bar on page 0, every cell whose entry is nonzero crossed out with
// two three-pixel diagonals in the frame colour (null: no crosses).
void draw_button_bar(const int16_t* disabled);
// Clears the bar's area (help puts its own grid there).
void clear_button_bar();
void destroy_button_bar();
// Pointer on the centre of command cell `cell`.
void pointer_to_command(int cell);

// Option pages. Each open_* clears the message panel, draws the page, places
// the pointer and sets gs().ui_state.
void open_more_page();    // pointer on cell 0, ui_state 9
void open_speed_page();   // pointer on the current view_speed, ui_state 22
void open_sounds_page();  // pointer on "No change", ui_state 23
void open_names_page();   // pointer on the first name, ui_state 15
screens::button_grid* more_page();  // null when not shown

// dispatch_click step 1: a click while the speed, sounds or names page is
// open (ui_state 22, 23 or 15) at the last_click() position. Returns 1 when
// a page cell took the click (command_taken set).
int option_page_click();
// dispatch_click step 2 while ui_state is 9: hit-test the "More" page and
// run its cell. Returns 1 when dispatch must return at once (after Help);
// sets command_taken when a cell was hit; the page (or the message panel)
// goes inactive otherwise.
int more_page_click();

// Ends an open More, speed, sounds or names page without a click (settings
// written as when the page closes); nothing when none is open.
void close_open_page();

// "Swap Colors": exchange the players' colours, redraw, write the settings.
void swap_colors();

// The player-name panel (Edit Names and the choice of the first player):
// panel cleared, one cell per player with the name in light green, the hints
// below. The grid stays until close_name_panel.
screens::button_grid* show_name_panel();
void close_name_panel();

}  // namespace game
