// The help viewers: tvxboard's in the message panel with its topic buttons
// in place of the command bar and the opening-move demonstration, and
// tvxterm's full-screen help.
//   [topics]  loading a topic with its messages, showing a page
//   [demo]    the 21 openings played on the board
//   [board]   help()
//   [term]    help_screen()
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/board_draw.h"
#include "game/board_main.h"
#include "game/position.h"
#include "game/savegame.h"
#include "game/state.h"
#include "game/turn.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/process.h"
#include "screens/buttons.h"
#include "screens/help.h"
#include "screens/panel.h"
#include "screens/title.h"

namespace screens {

using namespace platform;

namespace {

constexpr const char* BOARD_HELP_FILE = "tvxhelp3.hlp";
constexpr int BOARD_LINES = 100;
constexpr int TERM_LINES = 120;
constexpr int TERM_WIDTH = 70;
constexpr int TERM_PER_PAGE = 24;
constexpr int GRID_FRAME = 12;
constexpr int LABEL_COLOUR = 14;
constexpr int WAIT_SLICE_MS = 250;
constexpr char NO_TOPIC = 'X';  // tvxboard: a successor "O" means none


// Viewer state, owned here while a viewer is open.
struct viewer {
  help_text text;
  char topic = 0;
  int page = -1;  // -1 until a topic is loaded
  int per_page = 1;
  int width = 1;
  char successor = 0;
  bool board = true;  // tvxboard's viewer, else tvxterm's
  // The text area (screen coordinates) and the line step.
  int left = 0, top = 0, right = 0, bottom = 0;
  int line_offset = 0;  // tvxboard writes 4 pixels lower
  int colour = 11;
};
viewer v;

// A message of the viewer: tvxboard's in the panel, tvxterm's at (0, 100).
// A "\n" in the text starts a second line.
void viewer_message(const char* text) {
  std::string first = text, second;
  size_t nl = first.find('\n');
  if (nl != std::string::npos) {
    second = first.substr(nl + 1);
    first.resize(nl);
  }
  if (v.board) {
    msg_center(first.c_str(), -1);
    if (!second.empty()) {
      mouse_hide();
      outtextxy(panel().width() / 2, panel().height() / 2 + textheight("T") + 3, second.c_str());
      mouse_show();
    }
  } else {
    mouse_hide();
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    setcolor(WHITE);
    outtextxy(0, 100, first.c_str());
    if (!second.empty()) outtextxy(0, 100 + textheight("T") + 3, second.c_str());
    mouse_show();
  }
}

void wait_key() {
  int k = key_read();
  if (k == 0) (void)key_read();
}

// ---------------------------------------------------------------- [topics]

void load_topic(const char* file_name, char letter, int capacity) {
  v.text = help_text{};
  v.topic = letter;
  v.page = 0;
  v.successor = 0;
  std::string bytes;
  if (!read_file(help_path(file_name), &bytes)) {
    viewer_message("Unable to open help text file.  \nPress any key to continue.");
    wait_key();
    return;
  }
  v.text = parse_help_topic(bytes, letter, capacity, v.width);
  if (!v.text.found) {
    // Rather than wait silently at the end of the file, say why the page is empty.
    viewer_message("Help topic not found in help text file.  \nPress any key to continue.");
    wait_key();
    return;
  }
  if (v.text.overflow) viewer_message("Need more line in buffer");
  v.successor = v.text.successor;
  if (v.board && v.successor == 'O') v.successor = NO_TOPIC;
}

int last_page() { return v.text.line_count > 0 ? (v.text.line_count - 1) / v.per_page : 0; }

void show_page(int n) {
  int th = textheight("T");
  mouse_hide();
  int page = getactivepage();
  if (v.board) setactivepage(1);
  setviewport(v.left, v.top, v.right, v.bottom, 1);
  clearviewport();
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  settextjustify(LEFT_TEXT, TOP_TEXT);
  setcolor(v.colour);
  int first = n * v.per_page;
  int end = std::min(first + v.per_page, v.text.line_count);
  for (int i = first; i < end; ++i)
    outtextxy(0, (th * (i - first) * 3) / 2 + v.line_offset, v.text.lines[static_cast<size_t>(i)].c_str());
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
  if (v.board) {
    // Composed on page 1; the finished text area goes to the shown page at once.
    std::vector<uint8_t> img(imagesize(v.left, v.top, v.right, v.bottom));
    getimage(v.left, v.top, v.right, v.bottom, img.data());
    setactivepage(0);
    putimage(v.left, v.top, img.data(), COPY_PUT);
    setactivepage(page);
  }
  mouse_show();
}

// Waits for a completed click; its position is in last_click().
void wait_click() {
  for (;;) {
    if (poll_click()) return;
    input_wait(WAIT_SLICE_MS);
  }
}

void label_two_lines(const button_grid* g, int cell, const char* top, const char* bottom) {
  if (!bottom) {
    grid_label(g, cell, top, 0, 1);
    return;
  }
  grid_label(g, cell, top, -1, 0);
  grid_label(g, cell, bottom, 0, 0);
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
  d.grid = grid_create(nullptr, 7, 3, 48, 16, (r.left + r.right) / 2 - 168, r.bottom - th - 48, GRID_FRAME);
  d.shown = -1;
  if (!d.grid) return;
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  setcolor(LABEL_COLOUR);
  for (int i = 0; i < 21; ++i) grid_label(d.grid, i, opening(i).roll, 0, 1);
  pointer_to_cell(d.grid, 0);
}

void demo_play(int cell) {
  game::game_state& g = game::gs();
  mouse_hide();
  if (d.shown >= 0) {
    // Take the previous play back: checkers only, the dice stay out of it.
    const opening_play& prev = opening(d.shown);
    g.last_move_count = static_cast<int16_t>(prev.count);
    g.moves_made = static_cast<int16_t>(prev.count);
    for (int k = 0; k < prev.count; ++k) game::undo_move();
  }
  const opening_play& o = opening(cell);
  for (int k = 0; k < 4; ++k) {
    g.move_from[k] = static_cast<int16_t>(k < o.count ? o.from[k] : 0);
    g.move_to[k] = static_cast<int16_t>(k < o.count ? o.to[k] : 0);
    g.move_hit[k] = 0;
    g.move_die_slot[k] = -1;
    g.move_die[k] = 0;
  }
  g.last_move_count = static_cast<int16_t>(o.count);
  g.moves_made = 0;
  game::replay_moves();
  g.moves_made = static_cast<int16_t>(o.count);
  d.shown = cell;
  mouse_show();
}

// The player's game while the demonstration uses the board, owned here. It
// is kept in memory, not in the saved game file, so looking at the openings
// never replaces a game the player saved (nor fails on a read-only directory).
game::game_state g_put_aside;

// Removes the grid and puts the player's game back as it was.
void demo_close() {
  grid_destroy(d.grid, 1);
  d.grid = nullptr;
  d.shown = -1;
  game::gs() = g_put_aside;
  game::draw_all_slots();
}

// Puts the game aside and sets up the starting position for the demonstration.
void demo_start() {
  g_put_aside = game::gs();
  game::game_state& g = game::gs();
  game::reset_position();
  // The openings are player 1's plays; undo moves the roller's checkers.
  g.roller = 1;
  g.other_player = 2;
  g.moves_made = 0;
  g.last_move_count = 0;
  game::draw_all_slots();
}

}  // namespace

namespace {
std::string g_help_dir;  // tests only: where the help files are instead of beside the program
}

help_view help_state() { return {v.topic, v.page, v.text.line_count}; }

std::string help_path(const char* file_name) { return (g_help_dir.empty() ? program_dir() : g_help_dir) + file_name; }
void set_help_dir(const std::string& dir) { g_help_dir = dir.empty() || dir.back() == '/' ? dir : dir + "/"; }

// ----------------------------------------------------------------- [board]

namespace {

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
      if (k != 27) continue;
      mouse_hide();
      game::escape_question();
      mouse_show();
      return false;
    }
    input_wait(WAIT_SLICE_MS);
  }
}

}  // namespace


void help() {
  enum { H_OBJECTIVE, H_RULES, H_BUTTONS, H_OPENING, H_PREVIOUS, H_NEXT, H_DONE };
  static const char* const tops[7] = {"The", "Rules of", "The", "Opening", "Previous", "Next Page", "Done"};
  static const char* const bottoms[7] = {"Objective", "the Game", "Buttons", "Moves", "Page", nullptr, "with Help"};
  static const char topic_letters[3] = {'I', 'V', 'R'};

  mouse_hide();
  game::set_help_running(true);
  panel_clear();
  clear_button_bar();
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  button_grid* bar = button_bar();
  int bar_left = bar ? bar->left : getmaxx() - 143 + 1;
  int bar_top = bar ? bar->top : 0;
  button_grid* g = grid_create(nullptr, 1, 7, 143, 28, bar_left, bar_top, GRID_FRAME);
  if (!g) {
    msg_center("Out of memory. Can not do Help function.", -1);
    game::set_help_running(false);
    mouse_show();
    return;
  }
  setcolor(LABEL_COLOUR);
  for (int i = 0; i < 7; ++i) label_two_lines(g, i, tops[i], bottoms[i]);

  const panel_rect& r = panel();
  int th = textheight("T");
  v = viewer{};
  v.board = true;
  v.width = std::max(1, r.width() / std::max(1, textwidth("T")));
  v.per_page = std::max(1, r.height() / std::max(1, (3 * th) / 2));
  v.left = r.left + textwidth("T");
  v.top = r.top;
  v.right = r.right;
  v.bottom = r.bottom;
  v.line_offset = 4;
  v.colour = LIGHTCYAN;

  help_intro();
  pointer_to_cell(g, H_OBJECTIVE);
  mouse_show();

  for (;;) {
    idle_check();
    if (!wait_click_or_escape()) {
      // Esc, then another key: the help picture comes back as it was.
      if (v.page >= 0)
        show_page(v.page);
      else
        help_intro();
      if (d.grid) {
        int shown = d.shown;
        grid_destroy(d.grid, 1);
        demo_open();
        d.shown = shown;
      }
      continue;
    }
    if (game::gs().bbs_mode) keepalive();
    const click_info& c = last_click();
    if (d.grid) {
      int cell = grid_hit(d.grid, c.x, c.y, 1);
      if (cell >= 0) {
        demo_play(cell);
        continue;
      }
      demo_close();
      // The page comes back over the grid's place unless a button replaces it.
      if (v.page >= 0) show_page(v.page);
    }
    int cell = grid_hit(g, c.x, c.y, 1);
    if (cell == H_DONE) break;
    switch (cell) {
      case H_OBJECTIVE:
      case H_RULES:
      case H_BUTTONS:
        load_topic(BOARD_HELP_FILE, topic_letters[cell], BOARD_LINES);
        show_page(0);
        pointer_to_cell(g, H_NEXT);
        break;
      case H_OPENING:
        demo_start();
        load_topic(BOARD_HELP_FILE, 'O', BOARD_LINES);
        show_page(0);
        demo_open();
        break;
      case H_PREVIOUS:
        if (v.page > 0) show_page(--v.page);
        break;
      case H_NEXT:
        if (v.page < 0) break;
        if (v.page < last_page()) {
          show_page(++v.page);
        } else if (v.successor && v.successor != NO_TOPIC) {
          load_topic(BOARD_HELP_FILE, v.successor, BOARD_LINES);
          show_page(0);
        }
        break;
      default: break;
    }
  }
  v = viewer{};
  grid_destroy(g, 1);
  game::set_help_running(false);
  panel_title_now();
}

// ------------------------------------------------------------------ [term]

void help_screen(const char* file_name, char letter) {
  mouse_hide();
  framed_screen();
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  button_grid* g = grid_create(nullptr, 3, 1, 100, 30, 175, 305, GRID_FRAME);
  if (!g) {
    viewer_message("Out of memory. Can not do Help function.");
    mouse_show();
    return;
  }
  setcolor(LABEL_COLOUR);
  label_two_lines(g, 0, "Previous", "Page");
  label_two_lines(g, 1, "Next Page", nullptr);
  label_two_lines(g, 2, "Done", "with Help");

  int tw = textwidth("T");
  v = viewer{};
  v.board = false;
  v.width = TERM_WIDTH;
  v.per_page = TERM_PER_PAGE;
  v.left = 6 * tw;
  v.right = getmaxx() - 2 * tw;
  v.top = textheight("T");
  v.bottom = g->top - tw;
  v.colour = YELLOW;
  load_topic(file_name, letter, TERM_LINES);
  show_page(0);
  pointer_to_cell(g, 1);
  mouse_show();
  for (;;) {
    wait_click();
    keepalive();
    const click_info& c = last_click();
    int cell = grid_hit(g, c.x, c.y, 1);
    if (cell == 2) break;
    if (cell == 0 && v.page > 0) show_page(--v.page);
    if (cell == 1 && v.page < last_page()) show_page(++v.page);
  }
  v = viewer{};
  grid_destroy(g, 1);
}

}  // namespace screens
