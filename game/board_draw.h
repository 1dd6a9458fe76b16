// The board screen: the layout of the 640 x 350 screen, the board with its
// points, bar and trays, checkers in pyramids, the dice, the cube, the status
// panel and the frames, and the checker glide used by dragging and replays.
// Pictures are composed on page 1 and copied to page 0 as finished
// rectangles; page 1 always holds the clean board with its checkers.
#pragma once
#include <cstdint>

#include "game/state.h"

namespace game {

struct rect {
  int16_t left, top, right, bottom;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

struct slot_geom {
  int16_t left, right, top, bottom;
  int16_t base_y;     // where the stack starts
  int16_t tip_y;      // the point's apex
  int16_t colour;     // of the point's triangle
  int16_t direction;  // +1 stacks downward, -1 upward
};

struct board_layout {
  rect bar_grid;     // the command-button column (x 497-639, y 0-200)
  rect dice_box;     // 498-638 x 206-228
  rect board;        // 0-493 x 0-230
  rect tray_column;  // 441-493
  rect bar_column;   // the bar between the point halves
  rect status;       // 443-636 x 236-346
  rect panel;        // message panel 3-434 x 236-346
  int16_t W, H;      // point width and height (33, 99)
  slot_geom slot[SLOT_COUNT];
};

constexpr int CHECKER_RX = 14;
constexpr int CHECKER_RY = 9;

const board_layout& layout();

void layout_board();
void draw_board();
void draw_slot(int slot);
void draw_all_slots();
void draw_checker(int x, int y);  // in the current fill colour
void draw_die_rolling(int die, int face);
void draw_dice();
void draw_status_panel();
void draw_frames();
void glide_checker(int from_x, int from_y, int to_x, int to_y, int steps);

// Centre of the checker at stack position `index` (0-based) of a slot, as
// draw_slot places it (pyramid of 5-4-3-2-1).
void checker_centre(int slot, int index, int* x, int* y);

// The page-1 scratch area (the status panel's copy) used by dice and glides.
const rect& scratch_area();

}  // namespace game
