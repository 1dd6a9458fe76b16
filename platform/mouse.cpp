// The mouse driver: position, buttons, press and release counts with the
// place of the last press and release per button, ranges, pointer shape,
// page and show counter, changed by the input pump's events and read by the
// program through the INT 33h functions.
#include "platform/mouse.h"

#include <algorithm>
#include <cstring>

#include "platform/display.h"
#include "platform/display_backend.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/textscreen.h"

namespace platform {

namespace {

constexpr int BUTTONS = 2;

// The default pointer: an arrow with its tip at the hot spot (0, 0).
constexpr uint16_t k_arrow[32] = {
    // screen mask (AND)
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
    0x003F, 0x001F, 0x01FF, 0x10FF, 0x30FF, 0xF87F, 0xF87F, 0xFC3F,
    // cursor mask (XOR)
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000};

struct mouse_driver {
  bool present = true;
  int x = 320, y = 175;
  int buttons = 0;                       // bit 0 left, bit 1 right
  int presses[BUTTONS] = {}, releases[BUTTONS] = {};
  int press_x[BUTTONS] = {}, press_y[BUTTONS] = {};
  int release_x[BUTTONS] = {}, release_y[BUTTONS] = {};
  int min_x = 0, max_x = SCREEN_W - 1, min_y = 0, max_y = SCREEN_H - 1;
  int show = -1;                         // 0 = shown; never above 0
  int hot_x = 0, hot_y = 0;
  uint16_t masks[32];
  int page = 0;
  int wheel = 0;                         // notches since mouse_wheel, + up
  mouse_driver() { std::memcpy(masks, k_arrow, sizeof masks); }
};

}  // namespace

// The driver's state; owned here, changed by the pump (mouse_event_*) and
// by the program's calls.
static mouse_driver g_mouse;

static void confine() {
  g_mouse.x = std::clamp(g_mouse.x, g_mouse.min_x, g_mouse.max_x);
  g_mouse.y = std::clamp(g_mouse.y, g_mouse.min_y, g_mouse.max_y);
}

int mouse_start(int recorder) {
  (void)recorder;  // both programs poll; no event recorder is installed
  int buttons = 0;
  if (!mouse_reset(&buttons)) {
    text_write("Mouse not active.  Press any key to continue.");
    if (key_read() == 0) key_read();
    return 0;
  }
  mouse_show();
  return 1;
}

int mouse_reset(int* buttons) {
  bool present = g_mouse.present;
  g_mouse = mouse_driver();
  g_mouse.present = present;
  if (text_mode_shown()) g_mouse.max_y = TEXT_ROWS * 16 - 1;  // the text screen is 640 x 400
  g_mouse.x = (g_mouse.max_x + 1) / 2;
  g_mouse.y = (g_mouse.max_y + 1) / 2;
  if (buttons) *buttons = present ? BUTTONS : 0;
  return present ? -1 : 0;
}

void mouse_show() {
  if (g_mouse.show < 0) ++g_mouse.show;
}

void mouse_hide() { --g_mouse.show; }

void mouse_state(int* buttons, int* x, int* y) {
  if (buttons) *buttons = g_mouse.buttons;
  if (x) *x = g_mouse.x;
  if (y) *y = g_mouse.y;
}

void mouse_move(int x, int y) {
  g_mouse.x = x;
  g_mouse.y = y;
  confine();
  display_warp(g_mouse.x, g_mouse.y);
}

static void counts(bool press, int button, int* state, int* count, int* x, int* y) {
  if (state) *state = g_mouse.buttons;
  if (button < 0 || button >= BUTTONS) {
    if (count) *count = 0;
    if (x) *x = 0;
    if (y) *y = 0;
    return;
  }
  int* n = press ? g_mouse.presses : g_mouse.releases;
  if (count) *count = n[button];
  if (x) *x = press ? g_mouse.press_x[button] : g_mouse.release_x[button];
  if (y) *y = press ? g_mouse.press_y[button] : g_mouse.release_y[button];
  n[button] = 0;
}

void mouse_presses(int button, int* state, int* count, int* x, int* y) {
  counts(true, button, state, count, x, y);
}

void mouse_releases(int button, int* state, int* count, int* x, int* y) {
  counts(false, button, state, count, x, y);
}

void mouse_x_range(int min, int max) {
  if (min > max) std::swap(min, max);
  g_mouse.min_x = min;
  g_mouse.max_x = max;
  confine();
}

void mouse_y_range(int min, int max) {
  if (min > max) std::swap(min, max);
  g_mouse.min_y = min;
  g_mouse.max_y = max;
  confine();
}

void mouse_limits(int left, int top, int right, int bottom) {
  mouse_x_range(left, right);
  mouse_y_range(top, bottom);
}

const uint16_t TEXT_BAR_MASKS[32] = {
    // screen mask (AND)
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xF007, 0xFFFF, 0xFFFF,
    // cursor mask (XOR)
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07F0, 0, 0};

void mouse_pointer_shape(int hot_x, int hot_y, const uint16_t masks[32]) {
  if (!masks) return;
  g_mouse.hot_x = hot_x;
  g_mouse.hot_y = hot_y;
  std::memcpy(g_mouse.masks, masks, sizeof g_mouse.masks);
}

void mouse_page(int page) { g_mouse.page = page; }

void mouse_version(int* major, int* minor, int* type, int* irq) {
  if (major) *major = 8;
  if (minor) *minor = 20;
  if (type) *type = 4;   // PS/2
  if (irq) *irq = 12;
}

void mouse_event_move(int x, int y) {
  g_mouse.x = x;
  g_mouse.y = y;
  confine();
}

void mouse_event_button(int button, bool down) {
  if (button < 0 || button >= BUTTONS) return;
  int bit = 1 << button;
  if (((g_mouse.buttons & bit) != 0) == down) return;
  g_mouse.buttons ^= bit;
  if (down) {
    if (g_mouse.presses[button] < 32767) ++g_mouse.presses[button];
    g_mouse.press_x[button] = g_mouse.x;
    g_mouse.press_y[button] = g_mouse.y;
  } else {
    if (g_mouse.releases[button] < 32767) ++g_mouse.releases[button];
    g_mouse.release_x[button] = g_mouse.x;
    g_mouse.release_y[button] = g_mouse.y;
  }
}

void mouse_event_wheel(int notches) {
  g_mouse.wheel = std::clamp(g_mouse.wheel + notches, -32767, 32767);
}

int mouse_wheel() {
  int n = g_mouse.wheel;
  g_mouse.wheel = 0;
  return n;
}

int mouse_show_count() { return g_mouse.show; }

void mouse_draw_pointer(uint8_t* pixels, int page) {
  if (g_mouse.show != 0 || page != g_mouse.page) return;
  int left = g_mouse.x - g_mouse.hot_x, top = g_mouse.y - g_mouse.hot_y;
  for (int r = 0; r < 16; ++r) {
    int y = top + r;
    if (y < 0 || y >= SCREEN_H) continue;
    for (int c = 0; c < 16; ++c) {
      int x = left + c;
      if (x < 0 || x >= SCREEN_W) continue;
      uint16_t bit = (uint16_t)(0x8000 >> c);
      uint8_t& p = pixels[y * SCREEN_W + x];
      if (!(g_mouse.masks[r] & bit)) p = 0;
      if (g_mouse.masks[16 + r] & bit) p ^= 15;
    }
  }
}

int mouse_draw_text_pointer(uint8_t* pixels) {
  if (g_mouse.show != 0) return -1;
  // The text-mode pointer inverts the colours of the character cell under it.
  int col = std::clamp(g_mouse.x / 8, 0, TEXT_COLS - 1), row = std::clamp(g_mouse.y / 16, 0, TEXT_ROWS - 1);
  for (int y = row * 16; y < row * 16 + 16; ++y)
    for (int x = col * 8; x < col * 8 + 8; ++x) pixels[y * TEXT_COLS * 8 + x] ^= 7;
  return row;
}

void mouse_set_present(bool present) { g_mouse.present = present; }

void mouse_reset_state() { g_mouse = mouse_driver(); }

}  // namespace platform
