// tvxboard's help beside the board: topic buttons in place of the command
// bar, the topics of tvxhelp3.hlp in the message panel, and the opening
// demonstration (the 21 opening rolls played on the board).
//   [demo]    the 21 openings played on the board
//   [board]   help()
#include "game/help_demo.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/board_draw.h"
#include "game/board_main.h"
#include "game/buttons.h"
#include "game/position.h"
#include "game/savegame.h"
#include "game/state.h"
#include "game/title.h"
#include "game/turn.h"
#include "rules/position.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "screens/grid.h"
#include "screens/help.h"
#include "screens/panel.h"

namespace game {

using namespace platform;
using namespace screens;

namespace {

constexpr const char* BOARD_HELP_FILE = "tvxhelp3.hlp";
constexpr int BOARD_LINES = 100;
constexpr char NO_TOPIC = 'X';  // a successor "O" means none

constexpr int OPENING_COUNT = 21;
// The 21 openings, from board place to board place as player 1 plays them.
constexpr opening_play OPENINGS[OPENING_COUNT] = {
    {"1-1", 4, {18, 18, 16, 16}, {19, 19, 17, 17}}, {"4-4", 4, {11, 11, 0, 0}, {7, 7, 15, 15}},
    {"1-2", 2, {11, 0}, {10, 13}},                  {"1-3", 2, {18, 16}, {19, 19}},
    {"1-4", 2, {11, 0}, {10, 15}},                  {"1-5", 2, {11, 0}, {10, 16}},
    {"1-6", 2, {16, 0}, {17, 17}},                  {"2-2", 4, {11, 11, 9, 9}, {9, 9, 7, 7}},
    {"5-5", 4, {0, 0, 16, 16}, {16, 16, 21, 21}},   {"2-3", 2, {0, 0}, {13, 14}},
    {"2-4", 2, {18, 16}, {20, 20}},                 {"2-5", 2, {0, 0}, {13, 16}},
    {"2-6", 2, {11, 5}, {5, 3}},                    {"5-6", 2, {11, 5}, {5, 0}},
    {"3-3", 4, {11, 11, 0, 0}, {8, 8, 14, 14}},     {"6-6", 4, {11, 11, 0, 0}, {5, 5, 17, 17}},
    {"3-4", 2, {0, 11}, {14, 7}},                   {"3-5", 2, {18, 16}, {21, 21}},
    {"3-6", 2, {11, 5}, {5, 2}},                    {"4-5", 2, {0, 0}, {15, 16}},
    {"4-6", 2, {11, 5}, {5, 1}},
};


// A topic of the board's help file; its successor "O" (the openings) is
// reached by its own button only.
void load_topic(char letter) {
  viewer_load(BOARD_HELP_FILE, letter, BOARD_LINES);
  if (viewer().successor == 'O') viewer().successor = NO_TOPIC;
}

// ------------------------------------------------------------------ [demo]

struct demo_state {
  button_grid* grid = nullptr;
  int shown = -1;  // cell whose moves are on the board
};
demo_state d;

void demo_open() {
  const panel_rect& r = panel();
  int th = textheight("T");
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
  d.grid = grid_create(nullptr, 7, 3, 48, 16, (r.left + r.right) / 2 - 168, r.bottom - th - 48, HELP_GRID_FRAME);
  d.shown = -1;
  if (!d.grid) return;
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  setcolor(HELP_LABEL_COLOUR);
  for (int i = 0; i < 21; ++i) grid_label(d.grid, i, opening(i).roll, 0, 1);
  pointer_to_cell(d.grid, 0);
}

// The demonstration's own context, owned here: a copy of the player's game
// and settings. The board's operations play on it while it is current, so
// the player's game is never touched, and looking at the openings never
// replaces a game the player saved either.
board_context* g_demo = nullptr;

// One step of the demonstration with its context current: the board's
// drawing, names, colours and pips all see the demonstration's game.
template <class F>
void on_demo(F step) {
  board_context* player = board_current();
  board_set_current(g_demo);
  step(gs());
  board_set_current(player);
}

void demo_play(int cell) {
  if (!g_demo) return;
  on_demo([&](game_state& g) {
    mouse_hide();
    // Each opening is shown from the starting position.
    rules::start_board(g.pos.board);
    if (d.shown >= 0) draw_all_slots();
    const opening_play& o = opening(cell);
    for (int k = 0; k < 4; ++k) {
      g.pos.move_from[k] = static_cast<int8_t>(k < o.count ? o.from[k] : 0);
      g.pos.move_to[k] = static_cast<int8_t>(k < o.count ? o.to[k] : 0);
      g.pos.move_hit[k] = 0;
      g.pos.move_die_slot[k] = -1;
      g.pos.move_die[k] = 0;
    }
    g.pos.last_move_count = static_cast<int8_t>(o.count);
    g.moves_made = 0;
    replay_moves();
    g.moves_made = static_cast<int16_t>(o.count);
    // The dice show the roll just played (all used), the status panel its pips.
    g.pos.dice[0] = static_cast<uint8_t>(o.roll[0] - '0');
    g.pos.dice[1] = static_cast<uint8_t>(o.roll[2] - '0');
    g.pos.doubles = g.pos.dice[0] == g.pos.dice[1];
    std::fill(std::begin(g.pos.dice_left), std::end(g.pos.dice_left), 0);
    draw_dice();
    draw_status_panel();
    d.shown = cell;
    mouse_show();
  });
}

// Removes the grid and shows the player's game again.
void demo_close() {
  grid_destroy(d.grid);
  d.grid = nullptr;
  d.shown = -1;
  board_destroy(g_demo);
  g_demo = nullptr;
  draw_all_slots();
  draw_dice();
  draw_status_panel();
}

// The demonstration's game at the starting position, with the player's
// settings of the board (routes, seats, names, colours).
void demo_start() {
  const game_state game = gs();
  const config::client_config cfg = client_cfg();
  board_destroy(g_demo);
  g_demo = board_create();
  on_demo([&](game_state& g) {
    g = game;
    client_cfg() = cfg;
    rules::start_board(g.pos.board);
    g.pos.cube_value = 1;
    g.pos.cube_owner = g.pos.double_offered_by = g.pos.winner = g.pos.end_reason = 0;
    g.pos.moves_left = g.pos.doubles = 0;
    g.pos.dice[0] = g.pos.dice[1] = 0;
    std::fill(std::begin(g.pos.dice_left), std::end(g.pos.dice_left), 0);
    std::fill(std::begin(g.dice_set_aside), std::end(g.dice_set_aside), 0);
    // The openings are player 1's plays.
    g.roller = 1;
    g.other_player = 2;
    g.moves_made = 0;
    g.pos.last_move_count = 0;
    // Everything beside the board shows the demonstration too: no dice, the
    // cube in the middle, the starting pips.
    draw_all_slots();
    draw_dice();
    draw_status_panel();
  });
}

// ----------------------------------------------------------------- [board]

// The first picture of the board help: its title and how to use it.
void help_intro() {
  const panel_rect& r = panel();
  int th = textheight("T");
  msg_high("Backgammon Help", -1);
  int line = th + 5;
  int x = r.width() / 2;
  int y = r.height() / 5;
  settextjustify(CENTER_TEXT, CENTER_TEXT);
  setcolor(LIGHTMAGENTA);
  outtextxy(x, y + 2 * line, "First click on a topic.");
  setcolor(LIGHTCYAN);
  outtextxy(x, y + 4 * line, "Then click on 'Next Page'");
  outtextxy(x, y + 5 * line, "or 'Previous Page'.");
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
}

// Waits for a click; true when one came. Esc-Esc ends the program from here
// as from the board, so the quit keys work while help is open: Esc asks in
// the message panel, Esc again ends the program, another key returns false
// for the caller to redraw the panel. Other keys are read and ignored.
bool wait_click_or_escape() {
  for (;;) {
    if (poll_click()) return true;
    while (key_pressed()) {
      int k = key_read();
      if (k == 0) {
        (void)key_read();  // the scan code of an extended key
        continue;
      }
      if (k != KEY_ESC) continue;
      mouse_hide();
      escape_question();
      mouse_show();
      return false;
    }
    idle_wait();
  }
}

}  // namespace

const game_state* demo_game() {
  if (!d.grid || !g_demo) return nullptr;
  const game_state* g = nullptr;
  on_demo([&](game_state& demo) { g = &demo; });
  return g;
}

const opening_play& opening(int cell) { return OPENINGS[cell < 0 || cell >= OPENING_COUNT ? 0 : cell]; }

namespace {

enum help_cell { H_OBJECTIVE, H_RULES, H_BUTTONS, H_OPENING, H_PREVIOUS, H_NEXT, H_DONE, H_CELLS };

// The help's seven buttons over the command bar; null when memory runs out.
button_grid* open_help_grid() {
  static const char* const tops[H_CELLS] = {"The", "Rules of", "The", "Opening", "Previous", "Next Page", "Done"};
  static const char* const bottoms[H_CELLS] = {"Objective", "the Game", "Buttons",  "Moves",
                                               "Page",      nullptr,    "with Help"};
  button_grid* bar = button_bar();
  int bar_left = bar ? bar->left : getmaxx() - 143 + 1;
  int bar_top = bar ? bar->top : 0;
  button_grid* g = grid_create(nullptr, 1, H_CELLS, 143, 28, bar_left, bar_top, HELP_GRID_FRAME);
  if (!g) return nullptr;
  setcolor(HELP_LABEL_COLOUR);
  for (int i = 0; i < H_CELLS; ++i) label_two_lines(g, i, tops[i], bottoms[i]);
  return g;
}

// The help pages are shown in the message panel.
void start_viewer() {
  const panel_rect& r = panel();
  int th = textheight("T");
  help_viewer& v = viewer();
  v = help_viewer{};
  v.board = true;
  v.width = std::max(1, r.width() / std::max(1, textwidth("T")));
  v.per_page = std::max(1, r.height() / std::max(1, (3 * th) / 2));
  v.left = r.left + textwidth("T");
  v.top = r.top;
  v.right = r.right;
  v.bottom = r.bottom;
  v.line_offset = 4;
  v.colour = LIGHTCYAN;
}

// Esc, then another key: the help picture comes back as it was.
void help_after_escape() {
  help_viewer& v = viewer();
  if (v.page >= 0) {
    viewer_show(v.page);
  } else {
    help_intro();
  }
  if (d.grid) {
    int shown = d.shown;
    grid_destroy(d.grid);
    demo_open();
    d.shown = shown;
  }
}

// A click while the help is shown; false on "Done with Help".
bool help_click(button_grid* g) {
  static const char topic_letters[3] = {'I', 'V', 'R'};
  help_viewer& v = viewer();
  const click_info& c = last_click();
  if (d.grid) {
    int cell = grid_hit(d.grid, c.x, c.y, 1);
    if (cell >= 0) {
      demo_play(cell);
      return true;
    }
    demo_close();
    // The page comes back over the grid's place unless a button replaces it.
    if (v.page >= 0) viewer_show(v.page);
  }
  int cell = grid_hit(g, c.x, c.y, 1);
  switch (cell) {
    case H_DONE: return false;
    case H_OBJECTIVE:
    case H_RULES:
    case H_BUTTONS:
      load_topic(topic_letters[cell]);
      viewer_show(0);
      pointer_to_cell(g, H_NEXT);
      break;
    case H_OPENING:
      demo_start();
      load_topic('O');
      viewer_show(0);
      demo_open();
      break;
    case H_PREVIOUS:
      if (v.page > 0) viewer_show(--v.page);
      break;
    case H_NEXT:
      if (v.page < 0) break;
      if (v.page < viewer_last_page()) {
        viewer_show(++v.page);
      } else if (v.successor && v.successor != NO_TOPIC) {
        load_topic(v.successor);
        viewer_show(0);
      }
      break;
    default: break;
  }
  return true;
}

}  // namespace

void help() {
  mouse_hide();
  panel_clear();
  clear_button_bar();
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  button_grid* g = open_help_grid();
  if (!g) {
    msg_center("Out of memory. Can not do Help function.", -1);
    mouse_show();
    return;
  }
  start_viewer();
  help_intro();
  pointer_to_cell(g, H_OBJECTIVE);
  mouse_show();
  for (;;) {
    idle_check();
    if (!wait_click_or_escape()) {
      help_after_escape();
      continue;
    }
    if (keeps_line_alive(gs())) keepalive();
    if (!help_click(g)) break;
  }
  viewer() = help_viewer{};
  grid_destroy(g);
  panel_title_now();
}

}  // namespace game
