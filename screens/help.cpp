// The help viewer shared by both client programs: a topic loaded from a help
// file with its messages, shown a page at a time in a text area, and
// tvxterm's full-screen help. tvxboard's help beside the board (its topic
// buttons and the opening demonstration) is game/help_demo.
//   [topics]  loading a topic with its messages, showing a page
//   [term]    help_screen()
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/files.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "screens/grid.h"
#include "screens/help.h"
#include "screens/panel.h"

namespace screens {

using namespace platform;

namespace {

constexpr int TERM_LINES = 120;
constexpr int TERM_WIDTH = 70;
constexpr int TERM_PER_PAGE = 24;

help_viewer v;

}  // namespace

help_viewer& viewer() { return v; }

// tvxboard's messages in the panel, tvxterm's at (0, 100).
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

namespace {

void wait_key() {
  int k = key_read();
  if (k == 0) (void)key_read();
}

}  // namespace

// ---------------------------------------------------------------- [topics]

void viewer_load(const char* file_name, char letter, int capacity) {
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
}

// A page starts with text: the empty line between two paragraphs that
// falls on a page's first line is left out.
int viewer_page_start(int n) {
  int start = 0;
  for (int k = 0; k < n; ++k) {
    start += v.per_page;
    if (start < v.text.line_count && v.text.lines[static_cast<size_t>(start)].empty()) ++start;
  }
  return start;
}

int viewer_last_page() {
  int n = 0;
  while (viewer_page_start(n + 1) < v.text.line_count) ++n;
  return n;
}

void viewer_show(int n) {
  int th = textheight("T");
  mouse_hide();
  int page = getactivepage();
  if (v.board) setactivepage(1);
  setviewport(v.left, v.top, v.right, v.bottom, 1);
  clearviewport();
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  settextjustify(LEFT_TEXT, TOP_TEXT);
  setcolor(v.colour);
  int first = viewer_page_start(n);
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

namespace {

// Waits for a completed click; its position is in last_click().
void wait_click() {
  for (;;) {
    if (poll_click()) return;
    idle_wait();
  }
}

}  // namespace

void label_two_lines(const button_grid* g, int cell, const char* top, const char* bottom) {
  if (!bottom) {
    grid_label(g, cell, top, 0, 1);
    return;
  }
  grid_label(g, cell, top, -1, 0);
  grid_label(g, cell, bottom, 0, 0);
}

namespace {
std::string g_help_dir;  // tests only: where the help files are instead of beside the program
}

help_view help_state() { return {v.topic, v.page, v.text.line_count}; }

std::string help_path(const char* file_name) {
  return g_help_dir.empty() ? data_path(file_name) : g_help_dir + file_name;
}
void set_help_dir(const std::string& dir) { g_help_dir = dir.empty() || dir.back() == '/' ? dir : dir + "/"; }

// ------------------------------------------------------------------ [term]

void help_screen(const char* file_name, char letter) {
  mouse_hide();
  framed_screen();
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  button_grid* g = grid_create(nullptr, 3, 1, 100, 30, 175, 305, HELP_GRID_FRAME);
  if (!g) {
    viewer_message("Out of memory. Can not do Help function.");
    mouse_show();
    return;
  }
  setcolor(HELP_LABEL_COLOUR);
  label_two_lines(g, 0, "Previous", "Page");
  label_two_lines(g, 1, "Next Page", nullptr);
  label_two_lines(g, 2, "Done", "with Help");

  int tw = textwidth("T");
  v = help_viewer{};
  v.board = false;
  v.width = TERM_WIDTH;
  v.per_page = TERM_PER_PAGE;
  v.left = 6 * tw;
  v.right = getmaxx() - 2 * tw;
  v.top = textheight("T");
  v.bottom = g->top - tw;
  v.colour = YELLOW;
  viewer_load(file_name, letter, TERM_LINES);
  viewer_show(0);
  pointer_to_cell(g, 1);
  mouse_show();
  for (;;) {
    wait_click();
    keepalive();
    const click_info& c = last_click();
    int cell = grid_hit(g, c.x, c.y, 1);
    if (cell == 2) break;
    if (cell == 0 && v.page > 0) viewer_show(--v.page);
    // Pages go on up to the one that holds the topic's last line, counted
    // as the loader left it: a topic that closes with a paragraph end at a
    // page's end gets one empty page more.
    if (cell == 1 && v.page < v.text.last_line / v.per_page) viewer_show(++v.page);
  }
  v = help_viewer{};
  grid_destroy(g);
}

}  // namespace screens
