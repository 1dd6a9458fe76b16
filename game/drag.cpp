// Checker moves by mouse: pick up, follow the pointer, drop and check.
#include "game/drag.h"

#include "game/board_draw.h"
#include "game/position.h"
#include "game/state.h"
#include "game/turn.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/mouse.h"
#include "screens/grid.h"

namespace game {

using namespace platform;

namespace {

// The slot whose rectangle (widened by tol) holds (x, y), from `start`.
bool in_slot(const slot_geom& g, int x, int y, int tol) {
  return g.left - tol < x && x < g.right + tol && g.top < y && y < g.bottom + 7;
}

// Puts the page-1 picture back over the checker drawn at (x, y) on page 0.
void restore_under(int x, int y) {
  int l = x - CHECKER_RX, r = x + CHECKER_RX, t = y - CHECKER_RY, b = y + CHECKER_RY + 4;
  if (l < 0) l = 0;
  if (t < 0) t = 0;
  if (r > getmaxx()) r = getmaxx();
  if (b > getmaxy()) b = getmaxy();
  static uint8_t buf[4 + 64 * 64];
  if (imagesize(l, t, r, b) > sizeof buf) return;
  int page = getactivepage();
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
  setactivepage(1);
  getimage(l, t, r, b, buf);
  setactivepage(0);
  mouse_hide();
  putimage(l, t, buf, COPY_PUT);
  mouse_show();
  setactivepage(page);
}

}  // namespace

int pick_slot(int x, int y) {
  const game_state& s = gs();
  const board_layout& L = layout();
  if (s.pos.moves_left <= 0 || s.local_player != s.roller) return -1;
  if (x > L.tray_column.left || y > L.board.bottom) return -1;
  int src = -1;
  for (int k = 0; k < SLOT_COUNT; ++k)
    if (L.slot[k].left < x && x < L.slot[k].right && L.slot[k].top < y && y < L.slot[k].bottom + 7) {
      src = k;
      break;
    }
  if (src < 0) return -1;
  const board_slot& b = s.pos.board[src];
  if (b.owner != s.roller || b.count <= 0) return -1;
  int bar = s.own_bar;
  if (bar >= 0 && bar < SLOT_COUNT && s.pos.board[bar].count > 0 && src != bar) return -1;
  // The press must lie on one of the stack's checkers.
  const slot_geom& g = L.slot[src];
  for (int k = 0; k < b.count; ++k) {
    int yk = g.direction * 19 * k + g.base_y + 9 * g.direction - 1;
    if (g.direction < 0) yk -= 4;
    if (yk - 10 < y && y < yk + 10) return src;
  }
  return -1;
}

int drop_slot(int from, int x, int y) {
  const board_layout& L = layout();
  // Back on its own point the checker goes back, wherever on the point: the
  // widened search would otherwise move it to the next point with a 1.
  if (from >= 0 && from < SLOT_COUNT && in_slot(L.slot[from], x, y, 0)) return -1;
  for (int tol : {0, L.W / 2}) {
    for (int t = 0; t < SLOT_COUNT; ++t) {
      if (!in_slot(L.slot[t], x, y, tol)) continue;
      if (check_move(from, t).legal) return t;
    }
  }
  return -1;
}

int drag_checker() {
  game_state& s = gs();
  const board_layout& L = layout();
  const screens::click_info& press = screens::last_click();
  int src = pick_slot(press.x, press.y);
  if (src < 0) return 0;
  screens::play_click();
  mouse_x_range(L.slot[0].left + 14, L.board.right - 26);
  mouse_y_range(L.slot[0].base_y + 9, L.slot[12].base_y - 13);
  int buttons, x, y;
  mouse_state(&buttons, &x, &y);
  s.pos.board[src].count--;
  draw_slot(src);
  int owner = s.pos.board[src].owner;
  setfillstyle(SOLID_FILL, client_cfg().checker_colour[owner & 3] & 15);
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
  setactivepage(0);
  mouse_hide();
  draw_checker(x, y);
  mouse_show();
  int last_x = x, last_y = y;
  for (;;) {
    bool released = screens::poll_click() != 0;
    mouse_state(&buttons, &x, &y);
    if (x != last_x || y != last_y) {
      setfillstyle(SOLID_FILL, client_cfg().checker_colour[owner & 3] & 15);
      glide_checker(last_x, last_y, x, y, 1);
      last_x = x;
      last_y = y;
    }
    if (released) break;
    input_wait(20);
  }
  mouse_hide();
  setfillstyle(SOLID_FILL, client_cfg().checker_colour[owner & 3] & 15);
  draw_checker(last_x, last_y);
  mouse_show();
  int to = drop_slot(src, last_x, last_y);
  restore_under(last_x, last_y);
  if (to >= 0) {
    screens::play_click();
    move_check c = check_move(src, to);
    play_move(src, to, c.die_slot, c.value);
  } else {
    s.pos.board[src].count++;
    draw_slot(src);
  }
  mouse_x_range(0, getmaxx());
  mouse_y_range(0, getmaxy());
  if (to >= 0)
    after_move();
  else {
    draw_dice();
    draw_status_panel();
    refresh_buttons();
  }
  return 1;
}

}  // namespace game
