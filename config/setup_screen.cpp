/*
 * Writes text to the console through the termcon layer while keeping its own copy of the cursor
 * position, so the position can be known without asking the terminal. The line editor, the yes/no
 * question and the welcome screen are built on that copy and on single-key reads. Text that
 * bypasses screen_text would leave the copy out of step. Where a field or the welcome screen gets
 * Escape or end of input, the program ends through screen_quit, which closes the console first.
 */
#include "config/setup_screen.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/keys.h"
#include "platform/termcon.h"
#include "platform/text_size.h"

namespace config {

// Where the next character lands; owned by this module, moved by every write.
static int cur_col = 1, cur_row = 1;
// True once column 80 has been filled: cur_col stays at 80, and the next printable character moves
// to a new line first.
static bool wrap_pending = false;
static int scrolled = 0;  // a terminal holds the cursor after column 80 until the next character
static constexpr int COLS = platform::TEXT_COLS, ROWS = platform::TEXT_ROWS;

bool screen_open() {
  if (!platform::con_open(0, 1)) return false;
  platform::con_scroll_region(1, ROWS);
  platform::con_textcolor(7);
  platform::con_cursor(true);
  cur_col = cur_row = 1;
  wrap_pending = false;
  return true;
}

void screen_close() {
  platform::con_textcolor(7);
  platform::con_scroll_region(0, 0);
  platform::con_flush();
  platform::con_close();
}

void screen_clear() {
  platform::con_clrscr();
  cur_col = cur_row = 1;
  wrap_pending = false;
}

void screen_at(int col, int row) {
  cur_col = col < 1 ? 1 : col > COLS ? COLS : col;
  cur_row = row < 1 ? 1 : row > ROWS ? ROWS : row;
  wrap_pending = false;
  platform::con_gotoxy(cur_col, cur_row);
}

void screen_colour(int c) { platform::con_textcolor(c); }
void screen_clear_eol() { platform::con_clreol(); }

static void next_line() {
  cur_col = 1;
  if (cur_row < ROWS)
    cur_row++;
  else
    scrolled++;  // at the last row the screen scrolls
  wrap_pending = false;
}

// From column 1, 80 characters leave cur_col at 80 with the wrap pending; the 81st lands on the
// next row and leaves cur_col at 2. A "\n" after the 80th advances one row, not two. Any other
// control byte counts as a column.
void screen_text(const char* s) {
  for (const char* p = s; *p; p++) {
    if (*p == '\r') {
      cur_col = 1;
      wrap_pending = false;
    } else if (*p == '\n') {
      next_line();
    } else {
      if (wrap_pending) next_line();
      if (cur_col == COLS)
        wrap_pending = true;
      else
        cur_col++;
    }
  }
  platform::con_puts(s);
}

void screen_textf(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  // Longer output is cut to 511 characters.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  screen_text(buf);
}

int screen_col() { return cur_col; }
int screen_row() { return cur_row; }
int screen_scrolled() { return scrolled; }

int screen_key() {
  // Pending output must be visible before the read blocks.
  platform::con_flush();
  return platform::con_getch();
}

int screen_any_key() {
  int key = screen_key();
  if (key == 0 || key == 224) {
    if (screen_key() < 0) return -1;
    return 0;
  }
  return key;
}

bool edit_field(std::string* text, size_t max_len) {
  int col = cur_col, row = cur_row > 1 ? cur_row - 1 : 1;
  // Edits go to a copy, so *text keeps its value on Escape.
  edit_state st{*text, max_len, false, !text->empty()};
  for (;;) {
    screen_at(col, row);
    screen_colour(15);
    screen_text(st.text.c_str());
    // Wipes the tail left when the text shrinks, such as the "c" after "abc" becomes "ab".
    platform::con_clreol();
    int key = screen_key();
    if (key < 0) return false;
    edit_result r = edit_key(&st, key);
    if (r == EDIT_ESCAPE) return false;
    if (r == EDIT_DONE) break;
  }
  *text = st.text;
  return true;
}

int ask_yes_no() {
  bool prefix = false;
  for (;;) {
    int key = screen_key();
    if (key < 0 || key == platform::KEY_ESC) return -1;
    // Swallows the scan code: a value of 78 would otherwise read as "N" and answer the question.
    if (prefix) {
      prefix = false;
      continue;
    }
    if (key == 0 || key == 224) {
      prefix = true;
      continue;
    }
    if (key == platform::KEY_ENTER || key == platform::KEY_LINEFEED) return 0;
    if (key >= 32 && key < 127) {
      char echo[2] = {char(key), 0};
      screen_text(echo);
    }
    // tolower is defined only for unsigned char values and EOF.
    int k = key < 256 ? std::tolower(key) : key;
    if (k == 'y') return 1;
    if (k == 'n') return 0;
  }
}

void screen_quit(int code) {
  screen_close();
  std::exit(code);
}

void screen_segments(const segment* s, int n) {
  for (int i = 0; i < n; i++) {
    screen_colour(s[i].colour);
    screen_text(s[i].text);
  }
}

std::string read_field(const std::string& preload, size_t max_len) {
  std::string s = preload;
  if (!edit_field(&s, max_len)) screen_quit(1);
  return s;
}

void welcome_screen(int row, const segment* text, int n) {
  screen_clear();
  screen_at(1, row);
  screen_segments(text, n);
  // Extended keys come back as 0 and so continue like ordinary ones.
  int key = screen_any_key();
  if (key == platform::KEY_ESC || key < 0) screen_quit(1);
}

}  // namespace config
