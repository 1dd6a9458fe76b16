// The button grid, the one widget every interactive screen of both client
// programs is built from: a rectangle of equal cells, each a framed button
// with a centred label, chosen by releasing a mouse button over it. Also the
// input polls and the idle check every wait loop runs. Nothing here knows
// the game; the program sets the fill colour, the sound flag and the idle
// keep-alive once at start.
#pragma once
#include <cstdint>

namespace screens {

struct button_grid {
  int16_t columns;
  int16_t rows;
  int16_t cell_count;
  int16_t cell_width;
  int16_t cell_height;
  int16_t cell_min;      // the smaller of cell_width and cell_height (nothing reads it)
  int16_t left, top;     // upper-left corner on the screen
  int16_t right;         // left + cell_width * columns, at most the screen's largest x
  int16_t bottom;        // top + cell_height * rows, at most the screen's largest y
  int16_t frame_colour;  // cell frames at creation
};

// Program style: tvxboard fills cells blue (1) and sounds by its click_sound
// setting; tvxterm fills dark grey (8) with the sound always on.
constexpr int BOARD_CELL_FILL = 1;
constexpr int TERM_CELL_FILL = 8;
void set_cell_fill(int colour);
int cell_fill();
void set_click_sound(bool on);  // the live sound flag of the widget
bool click_sound();

// Creates (allocating when g is null) and draws the grid; null when memory runs out.
button_grid* grid_create(button_grid* g, int columns, int rows, int cell_width, int cell_height,
                         int left, int top, int frame_colour);
// Erases the grid's area and keeps the record; a null grid is ignored.
void grid_erase(const button_grid* g);
// Erases the grid's area and frees the record; a null grid is ignored.
void grid_destroy(button_grid* g);
void grid_draw_cell(const button_grid* g, int index, int frame_colour);
void grid_clear_cell(const button_grid* g, int index);
int grid_cell_x(const button_grid* g, int index);  // centre of the cell
int grid_cell_y(const button_grid* g, int index);
// Cell under (x, y) or -1 (unclipped extents); sound 1 plays the hit tone when sound is on.
int grid_hit(const button_grid* g, int x, int y, int sound);
// Text in the current colour; line 0 with centred 1 is one line in the cell's middle.
void grid_label(const button_grid* g, int index, const char* text, int line, int centred);
void play_click();
// The full-screen pages around the grids (the terminal's lobby and lists, the
// help screen): the whole screen as viewport, cleared, a white frame three
// pixels thick; lines are thin again afterwards.
void framed_screen();
// Puts the mouse pointer on a cell's centre (plus dy pixels down).
void pointer_to_cell(const button_grid* g, int index, int dy = 0);
// A question waits for the mouse, so its pointer must be seen whatever the
// caller hid before: shows the pointer and returns how many hides that
// undid; pointer_restore(n) puts the caller's state back afterwards.
int pointer_shown_for_wait();
void pointer_restore(int hides);

// --- input polls ---
struct click_info {
  int x, y;    // position of the last press/release taken
  int button;  // 0 left, 1 right
};
// 1 when a mouse button was released (poll_click) or pressed (poll_press)
// since the last poll; records button and position. Otherwise runs idle_check.
int poll_click();
int poll_press();
const click_info& last_click();
void set_last_click(int x, int y, int button);  // tests and callers that synthesise a click

// --- idle check ---
// After `seconds` without a click: when `active`, the keep-alive (UpdateTimer)
// unless `idle_sends` is false (the service is local), and a 1000 Hz / 500 ms
// beep. Either way the idle clock restarts. tvxboard: 119 s, active only in
// door mode; tvxterm: 59 s, active.
constexpr int IDLE_BOARD_SECONDS = 119, IDLE_TERMINAL_SECONDS = 59;
// Names for the two flags (plain enums, so a computed bool still fits).
enum idle_activity : bool { IDLE_INACTIVE = false, IDLE_ACTIVE = true };
enum idle_sending : bool { IDLE_LOCAL_SERVICE = false, IDLE_SENDS_KEEPALIVE = true };
void idle_setup(int seconds, bool active, void (*keepalive)(), bool idle_sends = IDLE_SENDS_KEEPALIVE);
void idle_check();
// Waits for input until the idle check may be due: no wake-up at all while
// it is inactive, and within its last second the same 50 ms steps as a
// polling loop, so it acts on time (the clock counts whole seconds). While
// a line that can drop is open, at most LINE_LOOK_MS, so that the polls tell
// a dropped line at once. bound_ms >= 0 ends the wait after at most that long.
constexpr int LINE_LOOK_MS = 1000;
void idle_wait(int bound_ms = -1);
// The keep-alive alone, also when the service is local (help viewers send it
// on every click); nothing when none is set.
void keepalive();
void touch_last_click_time();  // last_click_time := now
int64_t last_click_time();

}  // namespace screens
