// The button grid, the input polls and the idle check.
//   [style]  fill colour and sound flag of the program
//   [grid]   create, draw, clear, label, hit, destroy
//   [polls]  poll_click, poll_press
//   [idle]   idle_check
#include "screens/grid.h"

#include <algorithm>
#include <new>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/mouse.h"
#include "link/link.h"
#include "platform/sound.h"

namespace screens {

using namespace platform;

namespace {
// Widget state, owned here: the program's style, the last click, the idle clock.
struct widget_state {
  int fill = BOARD_CELL_FILL;
  bool sound = true;
  click_info click{0, 0, 0};
  int64_t last_click_time = 0;
  int idle_seconds = 119;
  bool idle_active = false;
  void (*keepalive)() = nullptr;
  bool idle_sends = true;  // the idle check sends the keep-alive too
};
widget_state w;

constexpr int TONE_HZ = 500;
constexpr int TONE_MS = 8;

// Cells sit on a full-screen viewport; callers' viewports are put back.
struct saved_view {
  viewporttype vp;
  saved_view() { getviewsettings(&vp); }
  ~saved_view() { setviewport(vp.left, vp.top, vp.right, vp.bottom, vp.clip); }
};

// Step 4 of creation: a non-black background gets a contrasting solid fill.
void fill_for_background(int left, int top, int right, int bottom) {
  int bk = getbkcolor();
  if (bk == BLACK) return;
  setfillstyle(SOLID_FILL, bk == DARKGRAY ? BLUE : DARKGRAY);
  bar(left, top, right, bottom);
}
}  // namespace

// ------------------------------------------------------------------ [style]

void set_cell_fill(int colour) { w.fill = colour; }
int cell_fill() { return w.fill; }
void set_click_sound(bool on) { w.sound = on; }
bool click_sound() { return w.sound; }

void play_click() {
  if (w.sound) tone(TONE_HZ, TONE_MS);
}

void framed_screen() {
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
  cleardevice();
  setcolor(WHITE);
  setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
  rectangle(1, 1, getmaxx() - 1, getmaxy() - 1);
  setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
}

// ------------------------------------------------------------------- [grid]

button_grid* grid_create(button_grid* g, int columns, int rows, int cell_width, int cell_height,
                         int left, int top, int frame_colour) {
  if (!g) {
    g = new (std::nothrow) button_grid{};
    if (!g) return nullptr;
  }
  mouse_hide();
  {
    saved_view keep;
    g->columns = static_cast<int16_t>(columns);
    g->rows = static_cast<int16_t>(rows);
    g->cell_count = static_cast<int16_t>(columns * rows);
    g->cell_width = static_cast<int16_t>(cell_width);
    g->cell_height = static_cast<int16_t>(cell_height);
    g->cell_min = static_cast<int16_t>(std::min(cell_width, cell_height));
    g->left = static_cast<int16_t>(left);
    g->top = static_cast<int16_t>(top);
    g->right = static_cast<int16_t>(std::min(left + cell_width * columns, getmaxx()));
    g->bottom = static_cast<int16_t>(std::min(top + cell_height * rows, getmaxy()));
    g->frame_colour = static_cast<int16_t>(frame_colour);
    setviewport(g->left, g->top, g->right, g->bottom, 1);
    clearviewport();
    fill_for_background(0, 0, g->right - g->left, g->bottom - g->top);
  }
  mouse_show();
  for (int i = 0; i < g->cell_count; ++i) grid_draw_cell(g, i, frame_colour);
  return g;
}

void grid_erase(const button_grid* g) {
  if (!g) return;
  mouse_hide();
  {
    saved_view keep;
    setviewport(g->left, g->top, g->right, g->bottom + 1, 1);
    clearviewport();
  }
  mouse_show();
}

void grid_destroy(button_grid* g) {
  grid_erase(g);
  delete g;
}

void grid_draw_cell(const button_grid* g, int index, int frame_colour) {
  if (!g || index < 0 || index >= g->cell_count) return;
  mouse_hide();
  {
    saved_view keep;
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    int x0 = g->left + g->cell_width * (index % g->columns);
    int y0 = g->top + g->cell_height * (index / g->columns);
    // The lower edge is one pixel lower than the right edge rule, so frames
    // of adjacent rows share a line.
    int x1 = std::min(x0 + g->cell_width - 1, getmaxx());
    int y1 = std::min(y0 + g->cell_height, getmaxy());
    setfillstyle(SOLID_FILL, w.fill);
    bar(x0, y0, x1, y1);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    setcolor(frame_colour);
    rectangle(x0, y0, x1, y1);
  }
  mouse_show();
}

void grid_clear_cell(const button_grid* g, int index) {
  if (!g || index < 0 || index >= g->cell_count) return;
  mouse_hide();
  {
    saved_view keep;
    int x0 = g->left + g->cell_width * (index % g->columns);
    int y0 = g->top + g->cell_height * (index / g->columns);
    setviewport(x0, y0, x0 + g->cell_width - 1, y0 + g->cell_height - 1, 1);
    clearviewport();
    fill_for_background(0, 0, g->cell_width - 1, g->cell_height - 1);
  }
  mouse_show();
}

int grid_cell_x(const button_grid* g, int index) {
  return g->cell_width * (index % g->columns) + g->left + g->cell_width / 2;
}

int grid_cell_y(const button_grid* g, int index) {
  return g->cell_height * (index / g->columns) + g->top + g->cell_height / 2;
}

int grid_hit(const button_grid* g, int x, int y, int sound) {
  if (!g || g->cell_width <= 0 || g->cell_height <= 0) return -1;
  // Unclipped extents: a grid running past the screen still hits to its end.
  if (x < g->left || x > g->left + g->cell_width * g->columns - 1) return -1;
  if (y < g->top || y > g->top + g->cell_height * g->rows - 1) return -1;
  if (sound && w.sound) tone(TONE_HZ, TONE_MS);
  return (x - g->left) / g->cell_width + ((y - g->top) / g->cell_height) * g->columns;
}

void grid_label(const button_grid* g, int index, const char* text, int line, int centred) {
  if (!g || !text || index < 0 || index >= g->cell_count) return;
  viewporttype vp;
  getviewsettings(&vp);
  int th = textheight(text);
  int x = grid_cell_x(g, index) - textwidth(text) / 2;
  int y = grid_cell_y(g, index) + line * th - (centred ? th / 2 : 0) + 1;
  mouse_hide();
  settextjustify(LEFT_TEXT, TOP_TEXT);
  outtextxy(x - vp.left, y - vp.top, text);
  mouse_show();
}

void pointer_to_cell(const button_grid* g, int index, int dy) {
  if (!g) return;
  mouse_move(grid_cell_x(g, index), grid_cell_y(g, index) + dy);
}

int pointer_shown_for_wait() {
  int hides = 0;
  while (mouse_show_count() < 0) {
    mouse_show();
    ++hides;
  }
  return hides;
}

void pointer_restore(int hides) {
  while (hides-- > 0) mouse_hide();
}

// ------------------------------------------------------------------ [polls]

namespace {
using info_fn = void (*)(int, int*, int*, int*, int*);

// The left button's information, or the right one's when the left has none.
bool take_button(info_fn info) {
  int state = 0, count = 0, x = 0, y = 0;
  int button = 0;
  info(0, &state, &count, &x, &y);
  if (count == 0) {
    button = 1;
    info(1, &state, &count, &x, &y);
  }
  if (count == 0) return false;
  w.click = {x, y, button};
  w.last_click_time = clock_time();
  return true;
}

// What the pump already delivered is looked at before asking for more input,
// so the last click of an input script is seen before the script runs out.
int poll_button(info_fn info) {
  if (take_button(info)) return 1;
  input_poll();
  if (take_button(info)) return 1;
  // A dropped line is told while the player looks at the screen.
  lnk::check_carrier();
  idle_check();
  return 0;
}
}  // namespace

int poll_click() { return poll_button(mouse_releases); }
int poll_press() { return poll_button(mouse_presses); }
const click_info& last_click() { return w.click; }
void set_last_click(int x, int y, int button) { w.click = {x, y, button}; }

// ------------------------------------------------------------------- [idle]

void idle_setup(int seconds, bool active, void (*keepalive)(), bool idle_sends) {
  w.idle_seconds = seconds;
  w.idle_active = active;
  w.keepalive = keepalive;
  w.idle_sends = idle_sends;
}

void idle_check() {
  int64_t now = clock_time();
  // A clock that went backwards counts as no time.
  if (now - w.last_click_time < w.idle_seconds) {
    if (now < w.last_click_time) w.last_click_time = now;
    return;
  }
  if (w.idle_active) {
    if (w.keepalive && w.idle_sends) w.keepalive();
    tone(1000, 500);
  }
  w.last_click_time = now;
}

void idle_wait(int bound_ms) {
  // A line that can drop is looked at (by the polls' carrier check) every second.
  int ms = lnk::client_line_open() ? LINE_LOOK_MS : -1;
  if (w.idle_active) {
    int64_t left = w.last_click_time + w.idle_seconds - clock_time();
    int idle = left >= 2 ? static_cast<int>(std::min<int64_t>(left - 1, 1 << 20) * 1000) : 50;
    if (ms < 0 || idle < ms) ms = idle;
  }
  if (bound_ms >= 0 && (ms < 0 || bound_ms < ms)) ms = bound_ms;
  input_wait(ms);
}

void keepalive() {
  if (w.keepalive) w.keepalive();
}

void touch_last_click_time() { w.last_click_time = clock_time(); }
int64_t last_click_time() { return w.last_click_time; }

}  // namespace screens
