// The board screen: layout, board, slots with checker pyramids, dice, cube,
// status panel, frames and the checker glide.
//
// Index: [layout] [board] [slots] [dice] [status panel] [frames] [glide]
#include "game/board_draw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/position.h"
#include "game/turn.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/mouse.h"

namespace game {

using namespace platform;

namespace {

// Owned here: the layout computed once at start-up and the off-screen images.
board_layout g_layout{};
// Saved by draw_board and pasted by draw_slot under both bar slots. That works because the two
// halves have the same size and the bar's stripes run unbroken from top to bottom. While it is
// empty, draw_slot paints no background for the bar.
std::vector<uint8_t> g_clean_bar;  // the clean lower half of the bar column
std::vector<uint8_t> g_image;      // scratch for page-to-page copies
// A point's background (its dark column and triangle) is the same at every
// redisplay: kept as an image per point with what it was drawn from.
struct point_image { slot_geom from{}; std::vector<uint8_t> image; };
point_image g_point_bg[24];

// Nine x,y pairs, the last repeating the first to close the outline: a 31 x 21 body with its
// corners cut by one pixel. The cube below is 37 x 25 with corners cut by two.
constexpr int DIE_POLY[18] = {0, 1, 1, 0, 29, 0, 30, 1, 30, 19, 29, 20, 1, 20, 0, 19, 0, 1};
constexpr int CUBE_POLY[18] = {0, 2, 2, 0, 34, 0, 36, 2, 36, 22, 34, 24, 2, 24, 0, 22, 0, 2};
struct pip {
  int x, y;
};
// Indexed directly by face, so row 0 is a blank. Shorter rows are filled up with {0, 0}, which is
// why PIP_COUNT has to say how many entries of a row are real.
constexpr pip PIPS[7][6] = {
    {},
    {{15, 10}},
    {{6, 4}, {24, 16}},
    {{6, 4}, {24, 16}, {15, 10}},
    {{6, 4}, {24, 16}, {24, 4}, {6, 16}},
    {{6, 4}, {24, 16}, {24, 4}, {6, 16}, {15, 10}},
    {{6, 4}, {24, 16}, {24, 4}, {6, 16}, {6, 10}, {24, 10}},
};
constexpr int PIP_COUNT[7] = {0, 1, 2, 3, 4, 5, 6};

const config::client_config& cfg() { return client_cfg(); }
// A player outside 0-2 takes entry 0, so the table needs three entries. The mask keeps the result
// within the 16 palette colours.
int colour_of(const int16_t* table, int player) {
  if (player < 0 || player > 2) player = 0;
  return table[player] & 15;
}

// Drawing coordinates count from the viewport's corner, so a routine that works in screen
// coordinates calls this first; a viewport left over from the panel or a glide would shift and
// clip its output.
void full_viewport() { setviewport(0, 0, getmaxx(), getmaxy(), 1); }

// Copies a rectangle of page 1 to the same place on page 0.
void flush_rect(int left, int top, int right, int bottom) { gfx_copy_rect(1, 0, left, top, right, bottom); }

void solid(int colour) {
  setfillstyle(SOLID_FILL, colour);
}

// Each ring is 4 columns wide and 3 rows high, so the gray field starts 12 in and 9 down.
// layout_board relies on those two numbers for its first column and its top row.
void nested_bars(int l, int t, int r, int b) {
  solid(MAGENTA);
  bar(l, t, r, b);
  solid(CYAN);
  bar(l + 4, t + 3, r - 4, b - 3);
  solid(MAGENTA);
  bar(l + 8, t + 6, r - 8, b - 6);
  solid(DARKGRAY);
  bar(l + 12, t + 9, r - 12, b - 9);
}

// The outline takes the draw colour and the inside the fill colour, so both are set. They stay set
// afterwards, and point_background repeats that when it pastes a kept image instead.
void triangle(const slot_geom& g) {
  int mid = (g.left + g.right) / 2;
  int pts[8] = {g.left, g.base_y, g.right, g.base_y, mid, g.tip_y, g.left, g.base_y};
  setcolor(g.colour);
  solid(g.colour);
  fillpoly(4, pts);
}

// Compares every field of slot_geom. A field added there that affects the picture must be added
// here too, or a stale image would be pasted.
bool same_geom(const slot_geom& a, const slot_geom& b) {
  return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom && a.base_y == b.base_y &&
         a.tip_y == b.tip_y && a.colour == b.colour && a.direction == b.direction;
}

// The column and triangle of point `slot` on the active page, from the kept
// image when it was drawn from the same geometry with thin solid lines (the
// triangle's outline then stays inside the column).
void point_background(int slot, const slot_geom& g) {
  linesettingstype ls;
  getlinesettings(&ls);
  bool keep = ls.linestyle == SOLID_LINE && ls.thickness == NORM_WIDTH && g.base_y >= g.top &&
              g.base_y <= g.bottom && g.tip_y >= g.top && g.tip_y <= g.bottom;
  point_image& pi = g_point_bg[slot];
  if (keep && !pi.image.empty() && same_geom(pi.from, g)) {
    putimage(g.left, g.top, pi.image.data(), COPY_PUT);
    setcolor(g.colour);  // as the triangle leaves them
    solid(g.colour);
    return;
  }
  solid(DARKGRAY);
  bar(g.left, g.top, g.right, g.bottom);
  triangle(g);
  // A drawing that may not be kept leaves the earlier image in place. It stays usable, since it is
  // still matched against the geometry it was made from.
  if (!keep) return;
  pi.from = g;
  pi.image.resize(imagesize(g.left, g.top, g.right, g.bottom));
  getimage(g.left, g.top, g.right, g.bottom, pi.image.data());
}

}  // namespace

// [layout] ------------------------------------------------------------------

const board_layout& layout() { return g_layout; }
// Dice and glides overwrite this area on page 1 only, so the visible panel on page 0 is untouched.
// draw_status_panel repaints the whole area before copying it, so leftovers never reach the screen
// that way.
const rect& scratch_area() { return g_layout.status; }

// Must run before anything is drawn, as the other routines read g_layout. Without graphics it
// assumes 640 x 350. The order matters inside as well: the button column places the dice box, the
// dice box sets the board's height and the status panel's top, and W and H place the slots.
void layout_board() {
  board_layout& L = g_layout;
  int maxx = 639, maxy = 349;
  if (graphics_active()) {
    maxx = getmaxx();
    maxy = getmaxy();
  }
  L.bar_grid = {static_cast<int16_t>(maxx - 143 + 1), 0, static_cast<int16_t>(maxx), 200};
  int bar_w = 143;
  L.dice_box = {static_cast<int16_t>(L.bar_grid.left + 1), static_cast<int16_t>(L.bar_grid.bottom + 6),
                static_cast<int16_t>(L.bar_grid.left + 1 + bar_w - 3), static_cast<int16_t>(L.bar_grid.bottom + 6 + 22)};
  int bottom = L.dice_box.bottom + 3;
  // With maxx 639 the button column starts at 497, so W = (496 - 28 - 36) / 13 = 33. The 13
  // columns are the 12 points of a row and the bar.
  int W = (L.bar_grid.left - 1 - 28 - 36) / 13;
  // An odd width gives a column a true middle pixel: 12 to 44 has its centre at 28. Triangle tips
  // and checkers are placed on that pixel.
  if (W % 2 == 0) --W;
  int H = (bottom - 0 - 32) / 2;
  L.W = static_cast<int16_t>(W);
  L.H = static_cast<int16_t>(H);
  L.board = {0, 0, static_cast<int16_t>(13 * W + 64), static_cast<int16_t>(2 * H + 32)};
  L.tray_column = {static_cast<int16_t>(L.board.right - 52), 0, L.board.right, L.board.bottom};
  L.status = {static_cast<int16_t>(L.tray_column.left + 2), static_cast<int16_t>(L.dice_box.bottom + 8),
              static_cast<int16_t>(maxx - 3), static_cast<int16_t>(maxy - 3)};
  L.panel = {3, L.status.top, static_cast<int16_t>(L.status.left - 9), L.status.bottom};

  // With H = 99 the upper row spans 9 to 108 and the lower one 122 to 221, leaving 13 free rows
  // between them.
  int up_top = 9, up_bottom = 9 + H;
  int lo_bottom = L.board.bottom - 9, lo_top = lo_bottom - H;
  auto column_left = [&](int col) { return 12 + col * W; };
  for (int k = 0; k < 24; ++k) {
    int pos = k % 12;
    // Column 6 is left out for the bar. Slot 5 lies at 177-209, the bar at 210-242 and slot 6 at
    // 243-275. Slots 0 and 12 share the leftmost column.
    int col = pos < 6 ? pos : pos + 1;
    slot_geom& g = L.slot[k];
    g.left = static_cast<int16_t>(column_left(col));
    g.right = static_cast<int16_t>(g.left + W - 1);
    if (k < 12) {
      g.top = static_cast<int16_t>(up_top);
      g.bottom = static_cast<int16_t>(up_bottom);
      g.base_y = g.top;
      g.tip_y = g.bottom;
      g.direction = 1;
      // The lower row alternates the other way round, so two points facing each other differ in
      // colour: slot 0 is red and slot 12 green.
      g.colour = (k % 2 == 0) ? RED : GREEN;
    } else {
      g.bottom = static_cast<int16_t>(lo_bottom);
      g.top = static_cast<int16_t>(lo_top);
      g.base_y = g.bottom;
      g.tip_y = g.top;
      g.direction = -1;
      g.colour = (k % 2 == 0) ? GREEN : RED;
    }
  }
  int tray_left = L.tray_column.left + 10;
  L.slot[TRAY_1] = {static_cast<int16_t>(tray_left), static_cast<int16_t>(tray_left + W - 1),
                    static_cast<int16_t>(lo_top), static_cast<int16_t>(lo_bottom),
                    static_cast<int16_t>(lo_bottom), static_cast<int16_t>(lo_top), DARKGRAY, -1};
  L.slot[TRAY_2] = {static_cast<int16_t>(tray_left), static_cast<int16_t>(tray_left + W - 1),
                    static_cast<int16_t>(up_top), static_cast<int16_t>(up_bottom),
                    static_cast<int16_t>(up_top), static_cast<int16_t>(up_bottom), DARKGRAY, 1};
  // The bar stacks start at the middle of the board and grow outward, BAR_1 down and BAR_2 up.
  // Their tip equals their base because no triangle is drawn for them.
  int bar_left = column_left(6);
  L.bar_column = {static_cast<int16_t>(bar_left), static_cast<int16_t>(up_top),
                  static_cast<int16_t>(bar_left + W - 1), static_cast<int16_t>(lo_bottom)};
  L.slot[BAR_1] = {static_cast<int16_t>(bar_left), static_cast<int16_t>(bar_left + W - 1),
                   static_cast<int16_t>(lo_top), static_cast<int16_t>(lo_bottom),
                   static_cast<int16_t>(lo_top), static_cast<int16_t>(lo_top), MAGENTA, 1};
  L.slot[BAR_2] = {static_cast<int16_t>(bar_left), static_cast<int16_t>(bar_left + W - 1),
                   static_cast<int16_t>(up_top), static_cast<int16_t>(up_bottom),
                   static_cast<int16_t>(up_bottom), static_cast<int16_t>(up_bottom), MAGENTA, -1};
  // Set last, when all slots have the geometry that draw_slot reads.
  set_slot_changed_hook(draw_slot);
}

// [board] -------------------------------------------------------------------

void draw_board() {
  // Paints the bare board without checkers on both pages; draw_all_slots adds those. Unlike the
  // other routines it does not restore the active page but always ends on page 0.
  const board_layout& L = g_layout;
  mouse_hide();
  for (int page : {1, 0}) {
    setactivepage(page);
    full_viewport();
    nested_bars(L.board.left, L.board.top, L.board.right, L.board.bottom);
    const rect& b = L.bar_column;
    solid(MAGENTA);
    bar(b.left, b.top, b.right, b.bottom);
    solid(CYAN);
    // Reaches three rows past the column at both ends, across the frame's inner magenta ring, so
    // that the stripe joins the frame's cyan ring.
    bar(b.left + 4, b.top - 3, b.right - 4, b.bottom + 3);
    solid(MAGENTA);
    bar(b.left + 8, b.top, b.right - 8, b.bottom);
    const rect& t = L.tray_column;
    nested_bars(t.left, t.top, t.right, t.bottom);
    int mid = (t.top + t.bottom) / 2;
    solid(MAGENTA);
    bar(t.left + 8, mid - 4, t.right - 8, mid + 4);
    solid(CYAN);
    bar(t.left + 8, mid - 1, t.right - 8, mid + 1);
    for (int k = 0; k < 24; ++k) triangle(L.slot[k]);
  }
  setactivepage(1);
  // Taken from page 1 before a checker can stand on the bar; a checker caught in this image would
  // reappear at every redraw of either bar slot.
  const slot_geom& lower = L.slot[BAR_1];
  g_clean_bar.resize(imagesize(lower.left, lower.top, lower.right, lower.bottom));
  getimage(lower.left, lower.top, lower.right, lower.bottom, g_clean_bar.data());
  setactivepage(0);
  mouse_show();
}

// [slots] -------------------------------------------------------------------

void checker_centre(int slot, int index, int* x, int* y) {
  const slot_geom& g = g_layout.slot[slot];
  int layer = 0, size = 5;
  // Turns the stack index into a layer and a place within it. Index 6 leaves 1 after the bottom
  // five, so it is the second checker of layer 1, 9 + 19 = 28 pixels from the first checker's
  // centre. The size > 1 test ends the loop for indexes past the pyramid.
  while (index >= size && size > 1) {
    index -= size;
    ++layer;
    --size;
  }
  // Puts the first checker flush with the base. Downward from 9 the centre is 18 and the top edge
  // 9. Upward from 221 the centre is 208, and the lower ellipse, 4 further down, ends at 208 + 4 +
  // 9 = 221.
  int first = g.direction > 0 ? g.base_y + 9 : g.base_y + 6 - 19;
  *x = (g.left + g.right) / 2;
  *y = first + g.direction * (9 * layer + 19 * index);
}

// Two ellipses four rows apart give the piece its thickness. It covers y - 9 to y + 13, and
// rectangles meant to hold a checker must allow for those extra four rows.
void draw_checker(int x, int y) {
  setcolor(BLACK);
  fillellipse(x, y + 4, CHECKER_RX, CHECKER_RY);
  fillellipse(x, y, CHECKER_RX, CHECKER_RY);
}

// Rebuilds the slot from the current position on page 1, then copies the finished rectangle to
// page 0, so the half-drawn state is not seen. Slot numbers out of range are ignored.
void draw_slot(int slot) {
  const game_state& st = gs();
  if (slot < 0 || slot >= SLOT_COUNT) return;
  const slot_geom& g = g_layout.slot[slot];
  int page = getactivepage();
  setactivepage(1);
  full_viewport();
  int cx = (g.left + g.right) / 2;
  int l = g.left, r = g.right;
  if (slot < 24) {
    point_background(slot, g);
  } else if (slot < 26) {
    // Only a strip as wide as a checker is cleared, and l and r are narrowed so that the copy to
    // page 0 covers just that strip.
    l = cx - 14;
    r = cx + 14;
    solid(DARKGRAY);
    bar(l, g.top, r, g.bottom);
  } else if (!g_clean_bar.empty()) {
    putimage(g.left, g.top, g_clean_bar.data(), COPY_PUT);
  }
  const board_slot& b = st.pos.board[slot];
  // 5 + 4 + 3 + 2 + 1 = 15 checkers fill the pyramid; more would run on past its top layer.
  int n = std::min<int>(b.count, 15);
  if (n > 0) {
    solid(colour_of(cfg().checker_colour, b.owner));
    for (int i = 0; i < n; ++i) {
      int x, y;
      checker_centre(slot, i, &x, &y);
      draw_checker(x, y);
    }
  }
  setactivepage(page);
  flush_rect(l, g.top, r, g.bottom);
}

void draw_all_slots() {
  for (int k = 0; k < SLOT_COUNT; ++k) draw_slot(k);
}

// [dice] --------------------------------------------------------------------

namespace {

// One die face at (x, y) of the active page.
void die_face(int x, int y, int face, int body, int pips) {
  int pts[18];
  for (int i = 0; i < 18; i += 2) {
    pts[i] = DIE_POLY[i] + x;
    pts[i + 1] = DIE_POLY[i + 1] + y;
  }
  setcolor(body);
  solid(body);
  fillpoly(9, pts);
  // Any other face leaves a blank die and keeps the index inside PIPS.
  if (face < 1 || face > 6) return;
  setcolor(pips);
  solid(pips);
  for (int i = 0; i < PIP_COUNT[face]; ++i) fillellipse(x + PIPS[face][i].x, y + PIPS[face][i].y, 3, 2);
}

int dice_mid() { return (g_layout.dice_box.left + g_layout.dice_box.right) / 2; }

}  // namespace

// Shows one tumbling face on page 0 only, at the place where draw_dice puts that die of a pair.
// Page 1 keeps its old dice box, so draw_dice must follow to make both pages agree. The green fill
// shows through the cut corners and matches the box.
void draw_die_rolling(int die, int face) {
  const rect& s = scratch_area();
  int roller = gs().roller;
  int page = getactivepage();
  setactivepage(1);
  full_viewport();
  solid(GREEN);
  bar(s.left, s.top, s.left + 30, s.top + 20);
  die_face(s.left, s.top, face, colour_of(cfg().die_colour, roller), colour_of(cfg().pip_colour, roller));
  g_image.resize(imagesize(s.left, s.top, s.left + 30, s.top + 20));
  getimage(s.left, s.top, s.left + 30, s.top + 20, g_image.data());
  setactivepage(0);
  mouse_hide();
  putimage(dice_mid() + (die == 0 ? -36 : 6), g_layout.dice_box.top, g_image.data(), COPY_PUT);
  mouse_show();
  setactivepage(page);
}

void draw_dice() {
  const game_state& st = gs();
  const rect& box = g_layout.dice_box;
  int page = getactivepage();
  setactivepage(1);
  full_viewport();
  solid(GREEN);
  bar(box.left, box.top, box.right, box.bottom);
  if (st.pos.dice[0] != 0) {  // nothing rolled yet: an empty box
    static const int two[2] = {-36, 6};
    // Left edges relative to the middle of the box. With the middle at 568 the four dice span 502
    // to 634, three pixels apart; the pair above spans 532 to 604.
    static const int four[4] = {-66, -32, 2, 36};
    int n = st.pos.doubles ? 4 : 2;
    int body = colour_of(cfg().die_colour, st.roller);
    int pips = colour_of(cfg().pip_colour, st.roller);
    for (int i = 0; i < n; ++i) {
      // After doubles all four dice show dice[0], while dice_left has an entry for each of them. A
      // die whose entry is zero gets a gray body.
      int face = st.pos.dice[st.pos.doubles ? 0 : i];
      int x = dice_mid() + (st.pos.doubles ? four[i] : two[i]);
      die_face(x, box.top, face, st.pos.dice_left[i] ? body : DARKGRAY, pips);
    }
  }
  setactivepage(page);
  flush_rect(box.left, box.top, box.right, box.bottom);
}

// [status panel] ------------------------------------------------------------

void draw_status_panel() {
  const game_state& st = gs();
  const rect& p = g_layout.status;
  int page = getactivepage();
  setactivepage(1);
  full_viewport();
  solid(DARKGRAY);
  bar(p.left, p.top, p.right, p.bottom);
  // From here on coordinates are relative to the panel, and h is 110 in the standard layout.
  setviewport(p.left, p.top, p.right, p.bottom, 1);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  int h = p.bottom - p.top;
  // The player shown in the lower block: the local one when this side plays a single seat,
  // otherwise player 1.
  int here = plays_one_seat(st) ? st.local_player : 1;
  char line[4][64];
  for (int player : {2, 1}) {
    int winner = st.pos.winner == player;
    std::snprintf(line[0], sizeof line[0], "%s", player_name(player));
    if (winner) {
      int points = game_points(player);
      int kind = st.end_kind;
      std::snprintf(line[1], sizeof line[1], " is the Winner      ");
      // The sentence runs over two lines, for example " of 2 points in" and " a gammon game."; for
      // other kinds it ends here with the full stop.
      std::snprintf(line[2], sizeof line[2], " of %d point%s%s", points, points == 1 ? "" : "s",
                    kind == 3 ? " in a" : kind == 2 ? " in" : ".");
      std::snprintf(line[3], sizeof line[3], " %s", kind == 3 ? "backgammon game." : kind == 2 ? "a gammon game." : " ");
    } else {
      std::snprintf(line[1], sizeof line[1], " On Bar:   %4d", st.pos.board[st.route[player][0]].count);
      std::snprintf(line[2], sizeof line[2], " Off board:%4d", st.pos.board[st.route[player][25]].count);
      std::snprintf(line[3], sizeof line[3], " Pip count:%4d", pip_count(player));
    }
    setcolor(colour_of(cfg().checker_colour, player));
    bool bottom_block = player == here;
    for (int i = 0; i < 4; ++i) {
      // Counts upward from the bottom edge, so the name is lowest at 104 and the figures stand
      // above it, mirroring the upper block. The winner's text is a sentence and must read
      // downward, so the next branch starts at 68 and ends at 104.
      if (bottom_block && !winner) {
        settextjustify(LEFT_TEXT, BOTTOM_TEXT);
        outtextxy(8, h - 6 - 12 * i, line[i]);
      } else if (bottom_block) {
        settextjustify(LEFT_TEXT, BOTTOM_TEXT);
        outtextxy(8, h - 6 - 36 + 12 * i, line[i]);
      } else {
        settextjustify(LEFT_TEXT, TOP_TEXT);
        outtextxy(8, 6 + 12 * i, line[i]);
      }
    }
  }
  // The cube: in the middle, or low for the player at this PC, high for the other.
  int low_player = here;
  int y_off = h / 2 - 12;
  // With h = 110 the cube's top is at 43 in the middle, 66 for the lower player and 19 for the
  // upper one.
  if (st.pos.cube_owner != 0) y_off = st.pos.cube_owner == low_player ? h / 2 + 11 : h / 2 - 36;
  int cx = p.right - 47 + 3 * st.pos.winner - p.left;
  int cy = y_off;
  int pts[18];
  for (int i = 0; i < 18; i += 2) {
    pts[i] = CUBE_POLY[i] + cx;
    pts[i + 1] = CUBE_POLY[i + 1] + cy;
  }
  setcolor(BROWN);
  solid(BROWN);
  fillpoly(9, pts);
  char value[8];
  std::snprintf(value, sizeof value, "%d", st.pos.cube_value);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
  settextjustify(CENTER_TEXT, CENTER_TEXT);
  setcolor(YELLOW);
  outtextxy(cx + 18, cy + 13, value);
  // Text size and justification are global, so they are put back for whoever writes next.
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  settextjustify(LEFT_TEXT, TOP_TEXT);
  full_viewport();
  setactivepage(page);
  flush_rect(p.left, p.top, p.right, p.bottom);
}

// [frames] ------------------------------------------------------------------

void draw_frames() {
  const board_layout& L = g_layout;
  const rect& d = L.dice_box;
  mouse_hide();
  int page = getactivepage();
  for (int pg : {1, 0}) {
    setactivepage(pg);
    full_viewport();
    solid(GREEN);
    // This also wipes the dice box on both pages, so draw_dice has to come after the frames.
    bar(d.left - 1, d.top - 4, d.right + 1, d.bottom + 2);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    setcolor(LIGHTRED);
    rectangle(d.left - 1, d.top - 4, d.right + 1, d.bottom + 2);
    setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
    setcolor(LIGHTCYAN);
    rectangle(L.status.left - 2, L.status.top - 2, L.status.right + 2, L.status.bottom + 2);
    setcolor(YELLOW);
    rectangle(L.panel.left - 2, L.panel.top - 2, L.panel.right + 2, L.panel.bottom + 2);
    // A thick line left set here would thicken later outlines and stop point_background from using
    // its kept images.
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
  }
  setactivepage(page);
  mouse_show();
}

// [glide] -------------------------------------------------------------------

void glide_checker(int from_x, int from_y, int to_x, int to_y, int steps) {
  // The caller sets the fill colour, which draw_checker uses, and takes the moving checker off
  // page 1 first, or it would stay visible at its start. The landed checker is drawn on page 0
  // only, so its slot still needs drawing. Zero or negative steps become one, which also avoids
  // dividing by zero.
  if (steps <= 0) steps = 1;
  const rect& s = scratch_area();
  int page = getactivepage();
  full_viewport();
  // Fixed point, 1/32 pixel.
  long x = from_x * 32L, y = from_y * 32L;
  long dx = (to_x - from_x) * 32L / steps, dy = (to_y - from_y) * 32L / steps;
  int old_x = from_x, old_y = from_y;
  std::vector<uint8_t> piece;
  for (int i = 1; i <= steps; ++i) {
    int nx, ny;
    // The step size is rounded toward zero, so the sum can fall short: 100 to 110 in three steps
    // adds 106 each time and would end at 109. The last step therefore takes the target itself.
    if (i == steps) {
      nx = to_x;
      ny = to_y;
    } else {
      x += dx;
      y += dy;
      nx = static_cast<int>(x / 32);
      ny = static_cast<int>(y / 32);
    }
    // One rectangle covers the old and the new place, so a single paste erases and redraws the
    // checker without a gap between. It is clamped to the screen.
    int l = std::max(0, std::min(old_x, nx) - CHECKER_RX);
    int r = std::min(getmaxx(), std::max(old_x, nx) + CHECKER_RX);
    int t = std::max(0, std::min(old_y, ny) - CHECKER_RY);
    int b = std::min(getmaxy(), std::max(old_y, ny) + CHECKER_RY + 4);
    mouse_hide();
    // With the 194 x 111 panel, and away from the screen edges, a step may move up to 164 pixels
    // across and 87 down or up.
    if (r - l < s.width() - 1 && b - t < s.height() - 1) {
      // Clean background from page 1 into the scratch area, the checker on it, then page 0.
      setactivepage(1);
      piece.resize(imagesize(l, t, r, b));
      getimage(l, t, r, b, piece.data());
      putimage(s.left, s.top, piece.data(), COPY_PUT);
      // Moves the origin to the copied piece, hence nx - l and ny - t, and clips a checker that
      // hangs over the screen edge. The full viewport must be back before getimage, which is given
      // screen coordinates.
      setviewport(s.left, s.top, s.left + (r - l), s.top + (b - t), 1);
      draw_checker(nx - l, ny - t);
      full_viewport();
      getimage(s.left, s.top, s.left + (r - l), s.top + (b - t), piece.data());
      setactivepage(0);
      putimage(l, t, piece.data(), COPY_PUT);
    } else {
      // Too large for the scratch area: restore the old place, jump to the end.
      int ol = std::max(0, old_x - CHECKER_RX), orr = std::min(getmaxx(), old_x + CHECKER_RX);
      int ot = std::max(0, old_y - CHECKER_RY), ob = std::min(getmaxy(), old_y + CHECKER_RY + 4);
      setactivepage(1);
      piece.resize(imagesize(ol, ot, orr, ob));
      getimage(ol, ot, orr, ob, piece.data());
      setactivepage(0);
      putimage(ol, ot, piece.data(), COPY_PUT);
      draw_checker(to_x, to_y);
      mouse_show();
      setactivepage(page);
      return;
    }
    mouse_show();
    old_x = nx;
    old_y = ny;
    delay_ms(1);
  }
  setactivepage(page);
}

}  // namespace game
