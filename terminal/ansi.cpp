// The ANSI-BBS terminal: a byte-at-a-time state machine over a fixed 80 x 25
// grid and a fixed scrollback ring, so hostile bytes can neither crash it nor
// make it allocate. Runs of printable bytes take a fast path that writes a
// line's worth of cells at once.
//
//   [state]      the screen, the parser, the scrollback, the replies
//   [screen]     cells, scrolling, erasing, the cursor
//   [sgr]        colours
//   [csi]        control sequences
//   [parser]     the byte state machine
//   [keys]       keys to bytes for the host
//   [view]       scrollback view and showing on the text screen
#include "terminal/ansi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/mouse.h"
#include "platform/sound.h"
#include "platform/textscreen.h"
#include "platform/keyboard.h"

namespace terminal {

namespace {

// ------------------------------------------------------------------ [state]

constexpr int COLS = ANSI_COLS, ROWS = ANSI_ROWS;
constexpr int MAX_PARAMS = 16;
constexpr int PARAM_MAX = 9999;           // larger numbers clamp here
constexpr int SEQ_MAX = 128;              // a longer control sequence is noise: skipped
constexpr int MUSIC_MAX = 1024;           // music longer than this ends (its text shows)
constexpr uint8_t DEFAULT_ATTR = 0x07;
constexpr int BELL_HZ = 800, BELL_MS = 120;
constexpr uint8_t VIEW_TAG_ATTR = 0x70;   // black on light grey

constexpr uint8_t ESC = 0x1B, BEL = 0x07, BS = 0x08, HT = 0x09, LF = 0x0A, FF = 0x0C, CR = 0x0D,
                  SO = 0x0E, CAN = 0x18, SUB = 0x1A, DEL = 0x7F;

enum class st : uint8_t {
  ground,
  esc,          // after ESC
  esc_inter,    // ESC and intermediate bytes, up to a final
  csi,          // ESC [ and parameters
  csi_ignore,   // a malformed CSI, up to its final
  str,          // DCS / OSC / APC / PM / SOS body
  str_esc,      // ESC inside such a string (ST is ESC \)
  music_maybe,  // ESC[M: delete line, or music if a music letter follows
  music,        // ANSI music, up to SO
  rip_maybe,    // '!' at the start of a line
  rip,          // a RIPscrip line, up to its end
  rip_cr,       // CR ending a RIP line: an LF right after belongs to it
  sauce_maybe,  // after Ctrl-Z, the end of an art file: a SAUCE record may follow
  sauce_skip,   // inside the SAUCE record (or its comment block): not shown
};

// What an art file carries after its Ctrl-Z: an optional comment block
// ("COMNT" and 64-byte lines) and the 128-byte record that starts "SAUCE00".
constexpr char SAUCE_ID[] = "SAUCE00";
constexpr char COMNT_ID[] = "COMNT";
constexpr int SAUCE_REST = 128 - 7;       // record bytes after "SAUCE00"
constexpr int COMNT_MAX = 255 * 64 + 5;   // the longest comment block

struct sgr_state {
  uint8_t fg = 7, bg = 0;                 // PC colour numbers 0-7
  bool bold = false, bright_fg = false;   // bright_fg: 90-97 / 38;5;8-15
  bool blink = false, bright_bg = false;  // both set attribute bit 7: blink, or with iCE colours a bright background
  bool reverse = false, conceal = false;
};

// The terminal; owned by this module, reached only through ansi.h.
struct ansi_state {
  uint16_t cells[ROWS * COLS];
  int col = 0, row = 0;
  bool line_start = true;                 // nothing printed since CR / LF: RIP may start
  bool autowrap = true, cursor_shown = true;
  bool ice = false;                       // ESC[?33h: attribute bit 7 is a bright background, not blink
  int top = 0, bottom = ROWS - 1;         // scroll region, inclusive
  sgr_state sgr;
  uint8_t attr = DEFAULT_ATTR;
  uint16_t blank = ' ' | DEFAULT_ATTR << 8;
  int saved_col = 0, saved_row = 0;       // ESC[s
  int saved7_col = 0, saved7_row = 0;     // ESC 7 (with colours)
  sgr_state saved7_sgr;

  st state = st::ground;
  int params[MAX_PARAMS];
  int nparams = 0;
  bool param_open = false;
  uint8_t priv = 0;                       // '<' '=' '>' '?' after CSI
  uint8_t inter = 0;                      // an intermediate byte
  int seq_len = 0;
  bool rip_continued = false;             // last RIP byte was '\': the next line goes on
  int last_char = -1;                     // the last character printed, for REP
  const char* sauce_id = nullptr;         // after Ctrl-Z: the id being matched
  int sauce_matched = 0;                  // its bytes matched so far
  int sauce_left = 0;                     // bytes of the record (or comment bound) still skipped
  bool in_comment = false;                // skipping the comment block, up to "SAUCE00"

  uint16_t back[ANSI_SCROLLBACK][COLS];   // ring of lines scrolled off the top
  int back_next = 0, back_count = 0;
  int view = 0;                           // lines back the view shows
  int sel_from = -1, sel_to = -1;         // selected cells of the view, row * COLS + col; -1 none

  uint8_t reply[ANSI_REPLY_MAX];
  size_t reply_len = 0;
};
ansi_state g;

// ----------------------------------------------------------------- [screen]

uint16_t* line(int r) { return g.cells + r * COLS; }

void fill(uint16_t* p, int n) { std::fill(p, p + n, g.blank); }

void push_back_line(const uint16_t* l) {
  std::memcpy(g.back[g.back_next], l, sizeof g.back[0]);
  g.back_next = (g.back_next + 1) % ANSI_SCROLLBACK;
  if (g.back_count < ANSI_SCROLLBACK) ++g.back_count;
  if (g.view > 0) g.view = std::min(g.view + 1, g.back_count);  // the view stays on its lines
}

// Lines top..bottom move up n; the full screen's top lines go to the scrollback.
void scroll_up(int top, int bottom, int n) {
  int h = bottom - top + 1;
  n = std::clamp(n, 0, h);
  if (n == 0) return;
  if (top == 0 && bottom == ROWS - 1)
    for (int i = 0; i < n; ++i) push_back_line(line(i));
  std::memmove(line(top), line(top + n), sizeof(uint16_t) * COLS * (h - n));
  fill(line(bottom - n + 1), COLS * n);
}

void scroll_down(int top, int bottom, int n) {
  int h = bottom - top + 1;
  n = std::clamp(n, 0, h);
  if (n == 0) return;
  std::memmove(line(top + n), line(top), sizeof(uint16_t) * COLS * (h - n));
  fill(line(top), COLS * n);
}

void line_feed() {
  if (g.row == g.bottom)
    scroll_up(g.top, g.bottom, 1);
  else if (g.row < ROWS - 1)
    ++g.row;
}

void reverse_index() {
  if (g.row == g.top)
    scroll_down(g.top, g.bottom, 1);
  else if (g.row > 0)
    --g.row;
}

void move_to(int col, int row) {
  g.col = std::clamp(col, 0, COLS - 1);
  g.row = std::clamp(row, 0, ROWS - 1);
}

// Vertical moves stop at the scroll region's margin when they start inside it.
void move_rows(int d) {
  int lo = g.row >= g.top ? g.top : 0, hi = g.row <= g.bottom ? g.bottom : ROWS - 1;
  g.row = std::clamp(g.row + d, lo, hi);
}

void clear_screen() {
  fill(g.cells, ROWS * COLS);
}

void bell() { platform::beep(BELL_HZ, BELL_MS); }

void tab_forward(int n) {
  for (int i = 0; i < n && g.col < COLS - 1; ++i) g.col = std::min((g.col / 8 + 1) * 8, COLS - 1);
}

void tab_back(int n) {
  for (int i = 0; i < n && g.col > 0; ++i) g.col = (g.col - 1) / 8 * 8;
}

// Printable bytes, a line's worth at a time.
void print_run(const uint8_t* p, size_t n) {
  if (n == 0) return;
  g.line_start = false;
  g.last_char = p[n - 1];
  const uint16_t a = static_cast<uint16_t>(g.attr << 8);
  while (n > 0) {
    uint16_t* out = line(g.row) + g.col;
    size_t k = std::min(n, static_cast<size_t>(COLS - g.col));
    for (size_t i = 0; i < k; ++i) out[i] = static_cast<uint16_t>(p[i] | a);
    g.col += static_cast<int>(k);
    p += k;
    n -= k;
    if (g.col == COLS) {
      if (g.autowrap) {
        // As ANSI.SYS and the BBS terminals do: the wrap comes at once, so
        // an 80-column line and its CR LF leave a blank line.
        g.col = 0;
        line_feed();
      } else {
        g.col = COLS - 1;
        if (n > 0) {  // without wrap every further character lands in the last column
          line(g.row)[COLS - 1] = static_cast<uint16_t>(p[n - 1] | a);
          n = 0;
        }
      }
    }
  }
}

// Control codes with a meaning; the others are CP437 glyphs and print.
bool control(uint8_t c) {
  switch (c) {
    case 0: return true;
    case BEL: bell(); return true;
    case BS:
      if (g.col > 0) --g.col;
      return true;
    case HT:
      // At the line's end a tab goes on to the next line.
      if (g.col >= COLS - 1 && g.autowrap) {
        g.col = 0;
        line_feed();
      } else {
        tab_forward(1);
      }
      return true;
    case LF:
      line_feed();
      g.line_start = true;
      return true;
    case FF:
      clear_screen();
      move_to(0, 0);
      g.line_start = true;
      return true;
    case CR:
      g.col = 0;
      g.line_start = true;
      return true;
    default: return false;
  }
}

// -------------------------------------------------------------------- [sgr]

// ANSI colour numbers (red = 1, blue = 4) to the PC's (blue = 1, red = 4).
constexpr uint8_t k_ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void update_attr() {
  const sgr_state& s = g.sgr;
  uint8_t fg = s.fg, bg = s.bg;
  if (s.reverse) std::swap(fg, bg);
  if (s.conceal) fg = bg;
  else if (s.bold || s.bright_fg) fg |= 8;
  if (s.blink || s.bright_bg) bg |= 8;
  g.attr = static_cast<uint8_t>(bg << 4 | fg);
  g.blank = static_cast<uint16_t>(' ' | g.attr << 8);
}

void set_colour256(bool foreground, int n) {
  if (n < 0 || n > 15) return;  // beyond the 16 colours: kept as it was
  if (foreground) {
    g.sgr.fg = k_ansi_to_pc[n & 7];
    g.sgr.bright_fg = n >= 8;
  } else {
    g.sgr.bg = k_ansi_to_pc[n & 7];
    g.sgr.bright_bg = n >= 8;
  }
}

void apply_sgr() {
  int n = g.nparams ? g.nparams : 1;  // ESC[m is ESC[0m
  sgr_state& s = g.sgr;
  for (int i = 0; i < n; ++i) {
    int p = i < g.nparams ? g.params[i] : 0;
    if (p == 0) s = sgr_state{};
    else if (p == 1) s.bold = true;
    else if (p == 2 || p == 22) s.bold = false;  // 21 (double underline) leaves bold alone
    else if (p == 5 || p == 6) s.blink = true;
    else if (p == 25) s.blink = false;
    else if (p == 7) s.reverse = true;
    else if (p == 27) s.reverse = false;
    else if (p == 8) s.conceal = true;
    else if (p == 28) s.conceal = false;
    else if (p >= 30 && p <= 37) { s.fg = k_ansi_to_pc[p - 30]; s.bright_fg = false; }
    else if (p == 39) { s.fg = 7; s.bright_fg = false; }
    else if (p >= 40 && p <= 47) { s.bg = k_ansi_to_pc[p - 40]; s.bright_bg = false; }
    else if (p == 49) { s.bg = 0; s.bright_bg = false; }
    else if (p >= 90 && p <= 97) { s.fg = k_ansi_to_pc[p - 90]; s.bright_fg = true; }
    else if (p >= 100 && p <= 107) { s.bg = k_ansi_to_pc[p - 100]; s.bright_bg = true; }
    else if (p == 38 || p == 48) {
      // Extended colours carry their own arguments, which are not SGR codes.
      int kind = i + 1 < g.nparams ? g.params[i + 1] : 0;
      if (kind == 5) {
        if (i + 2 < g.nparams) set_colour256(p == 38, g.params[i + 2]);
        i += 2;
      } else if (kind == 2) {
        i += 4;
      } else {
        break;
      }
    }
  }
  update_attr();
}

// -------------------------------------------------------------------- [csi]

void reply(const char* s, size_t n) {
  if (g.reply_len + n > ANSI_REPLY_MAX) return;  // a host that never reads gets no more
  std::memcpy(g.reply + g.reply_len, s, n);
  g.reply_len += n;
}

void reply_text(const char* s) { reply(s, std::strlen(s)); }

void reply_position(int row, int col) {
  char b[24];
  int n = std::snprintf(b, sizeof b, "\x1b[%d;%dR", row, col);
  reply(b, static_cast<size_t>(n));
}

int param(int i, int def) { return i < g.nparams && g.params[i] > 0 ? g.params[i] : def; }
int param0(int i) { return i < g.nparams ? g.params[i] : 0; }  // where 0 is a value

void erase_display(int mode) {
  int here = g.row * COLS + g.col;
  if (mode == 0) fill(g.cells + here, ROWS * COLS - here);
  else if (mode == 1) fill(g.cells, here + 1);
  else if (mode == 2) {
    clear_screen();
    move_to(0, 0);  // as ANSI.SYS does, which BBS screens count on
  } else if (mode == 3) {
    g.back_count = 0;
    g.view = 0;
  }
}

void erase_line(int mode) {
  uint16_t* l = line(g.row);
  if (mode == 0) fill(l + g.col, COLS - g.col);
  else if (mode == 1) fill(l, g.col + 1);
  else if (mode == 2) fill(l, COLS);
}

void insert_chars(int n) {
  uint16_t* l = line(g.row);
  n = std::min(n, COLS - g.col);
  std::memmove(l + g.col + n, l + g.col, sizeof(uint16_t) * (COLS - g.col - n));
  fill(l + g.col, n);
}

void delete_chars(int n) {
  uint16_t* l = line(g.row);
  n = std::min(n, COLS - g.col);
  std::memmove(l + g.col, l + g.col + n, sizeof(uint16_t) * (COLS - g.col - n));
  fill(l + COLS - n, n);
}

void erase_chars(int n) {
  fill(line(g.row) + g.col, std::min(n, COLS - g.col));
}

void insert_lines(int n) {
  if (g.row < g.top || g.row > g.bottom) return;
  scroll_down(g.row, g.bottom, n);
}

void delete_lines(int n) {
  if (g.row < g.top || g.row > g.bottom) return;
  // Lines deleted inside the screen are gone, not scrolled back.
  int h = g.bottom - g.row + 1;
  n = std::clamp(n, 0, h);
  std::memmove(line(g.row), line(g.row + n), sizeof(uint16_t) * COLS * (h - n));
  fill(line(g.bottom - n + 1), COLS * n);
}

// REP: the last character again, at most a screenful.
void repeat_char(int n) {
  if (g.last_char < 0) return;
  uint8_t run[COLS];
  std::memset(run, g.last_char, sizeof run);
  for (n = std::min(n, ROWS * COLS); n > 0; n -= COLS) print_run(run, static_cast<size_t>(std::min(n, COLS)));
}

void set_modes(bool on) {
  for (int i = 0; i < g.nparams; ++i) {
    int m = g.params[i];
    if (g.priv == '?' && m == 25) g.cursor_shown = on;
    else if (g.priv == '?' && m == 33) g.ice = on;
    else if ((g.priv == '?' || g.priv == '=') && m == 7) {
      g.autowrap = on;
    }
  }
}

void set_region() {
  int top = param(0, 1) - 1, bottom = param(1, ROWS) - 1;
  bottom = std::min(bottom, ROWS - 1);
  if (top >= bottom) return;
  g.top = top;
  g.bottom = bottom;
  move_to(0, 0);
}

void save_cursor() {
  g.saved_col = g.col;
  g.saved_row = g.row;
}
void restore_cursor() { move_to(g.saved_col, g.saved_row); }

void save_cursor7() {
  g.saved7_col = g.col;
  g.saved7_row = g.row;
  g.saved7_sgr = g.sgr;
}
void restore_cursor7() {
  move_to(g.saved7_col, g.saved7_row);
  g.sgr = g.saved7_sgr;
  update_attr();
}

// A complete CSI; returns the state to go on in (music may follow).
st run_csi(uint8_t final) {
  if (g.inter) return st::ground;  // no sequence with intermediates is used here
  if (g.priv) {
    if (final == 'h') set_modes(true);
    else if (final == 'l') set_modes(false);
    return st::ground;
  }
  switch (final) {
    case 'm': apply_sgr(); break;
    case 'A': move_rows(-param(0, 1)); break;
    case 'B': case 'e': move_rows(param(0, 1)); break;
    case 'C': case 'a': move_to(g.col + param(0, 1), g.row); break;
    case 'D': move_to(g.col - param(0, 1), g.row); break;
    case 'E': move_rows(param(0, 1)); g.col = 0; break;
    case 'F': move_rows(-param(0, 1)); g.col = 0; break;
    case 'G': case '`': move_to(param(0, 1) - 1, g.row); break;
    case 'd': move_to(g.col, param(0, 1) - 1); break;
    case 'H': case 'f': move_to(param(1, 1) - 1, param(0, 1) - 1); break;
    case 'I': tab_forward(param(0, 1)); break;
    case 'Z': tab_back(param(0, 1)); break;
    case 'J': erase_display(param0(0)); break;
    case 'K': erase_line(param0(0)); break;
    case '@': insert_chars(param(0, 1)); break;
    case 'P': delete_chars(param(0, 1)); break;
    case 'X': erase_chars(param(0, 1)); break;
    case 'b': repeat_char(param(0, 1)); break;
    case 'L': insert_lines(param(0, 1)); break;
    case 'M':
      if (g.nparams == 0) return st::music_maybe;
      delete_lines(param(0, 1));
      break;
    case 'N':
      if (g.nparams == 0) return st::music;
      break;
    case '|': return st::music;
    case 'S': scroll_up(g.top, g.bottom, param(0, 1)); break;
    case 'T': scroll_down(g.top, g.bottom, param(0, 1)); break;
    case 'r': set_region(); break;
    case 's': save_cursor(); break;
    case 'u': restore_cursor(); break;
    case 'n':
      if (param0(0) == 6) reply_position(g.row + 1, g.col + 1);
      else if (param0(0) == 5) reply_text("\x1b[0n");
      else if (param0(0) == 255) reply_position(ROWS, COLS);
      break;
    case 'c':
      if (param0(0) == 0) reply_text("\x1b[?1;0c");  // a VT100 without options
      break;
    default: break;  // unknown: skipped
  }
  return st::ground;
}

// ----------------------------------------------------------------- [parser]

bool is_music_letter(uint8_t c) {
  return std::strchr("ABCDEFGLMNOPST<>", c) != nullptr && c != 0;
}

void reset_state() {
  g.state = st::ground;
}

void start_csi() {
  g.state = st::csi;
  g.nparams = 0;
  g.param_open = false;
  g.priv = 0;
  g.inter = 0;
  g.seq_len = 0;
}

void full_reset() {
  g.sgr = sgr_state{};
  update_attr();
  g.autowrap = g.cursor_shown = true;
  g.ice = false;
  g.top = 0;
  g.bottom = ROWS - 1;
  g.saved_col = g.saved_row = g.saved7_col = g.saved7_row = 0;
  g.saved7_sgr = sgr_state{};
  clear_screen();
  move_to(0, 0);
  g.line_start = true;
}

void esc_final(uint8_t c) {
  g.state = st::ground;
  switch (c) {
    case '[': start_csi(); break;
    case 'P': case ']': case '_': case '^': case 'X': g.state = st::str; break;
    case '7': save_cursor7(); break;
    case '8': restore_cursor7(); break;
    case 'D': line_feed(); break;
    case 'E': g.col = 0; line_feed(); break;
    case 'M': reverse_index(); break;
    case 'c': full_reset(); break;
    default: break;  // ESC H, ESC =, ... : nothing to do
  }
}

// One byte in a state other than ground; false when the byte must be taken
// again in the ground state (a sequence broken off by a printable byte).
bool step(uint8_t c) {
  switch (g.state) {
    case st::ground: return false;
    case st::esc:
      if (c == ESC) return true;
      if (c == CAN || c == SUB) { g.state = st::ground; return true; }
      if (c < 0x20) { control(c); return true; }
      if (c >= 0x80) { g.state = st::ground; return false; }
      if (c < 0x30) { g.state = st::esc_inter; return true; }
      esc_final(c);
      return true;
    case st::esc_inter:
      if (c == ESC) { g.state = st::esc; return true; }
      if (c == CAN || c == SUB) { g.state = st::ground; return true; }
      if (c < 0x20) { control(c); return true; }
      if (c >= 0x80) { g.state = st::ground; return false; }
      if (c >= 0x30) g.state = st::ground;
      return true;
    case st::csi:
    case st::csi_ignore: {
      if (c == ESC) { g.state = st::esc; return true; }
      if (c == CAN || c == SUB) { g.state = st::ground; return true; }
      if (c < 0x20) { control(c); return true; }
      if (c >= 0x80) { g.state = st::ground; return false; }
      if (++g.seq_len > SEQ_MAX) g.state = st::csi_ignore;  // consumed to its end, never stored
      if (c >= 0x40 && c <= 0x7E) {
        g.state = g.state == st::csi ? run_csi(c) : st::ground;
        return true;
      }
      if (g.state == st::csi_ignore || c == DEL) return true;
      if (c >= '0' && c <= '9') {
        if (g.inter) { g.state = st::csi_ignore; return true; }
        if (!g.param_open) {
          if (g.nparams == MAX_PARAMS) { g.state = st::csi_ignore; return true; }
          g.params[g.nparams++] = 0;
          g.param_open = true;
        }
        int& p = g.params[g.nparams - 1];
        p = std::min(p * 10 + (c - '0'), PARAM_MAX);
        return true;
      }
      if (c == ';' || c == ':') {
        if (g.inter) { g.state = st::csi_ignore; return true; }
        if (!g.param_open) {
          if (g.nparams < MAX_PARAMS) g.params[g.nparams++] = 0;
        }
        g.param_open = false;
        return true;
      }
      if (c >= '<' && c <= '?') {
        if (g.seq_len == 1) g.priv = c;
        else g.state = st::csi_ignore;
        return true;
      }
      // 0x20-0x2F: intermediate bytes. "ESC[!" alone is a RIPscrip query.
      if (c == '!' && g.seq_len == 1) { g.state = st::ground; return true; }
      g.inter = c;
      return true;
    }
    case st::str:
      if (c == ESC) g.state = st::str_esc;
      else if (c == BEL || c == CAN || c == SUB) g.state = st::ground;
      return true;
    case st::str_esc:
      if (c == '\\') { g.state = st::ground; return true; }
      g.state = st::esc;  // an ESC that is not ST ends the string and starts a sequence
      return step(c);
    case st::music_maybe:
      if (is_music_letter(c)) {
        g.state = st::music;
        g.seq_len = 1;
        return true;
      }
      g.state = st::ground;
      delete_lines(1);
      return false;
    case st::music:
      if (c == SO) { g.state = st::ground; return true; }
      if (c == ESC || c == CR || c == LF || ++g.seq_len > MUSIC_MAX) { g.state = st::ground; return false; }
      return true;
    case st::rip_maybe:
      if (c == '|') {
        g.state = st::rip;
        g.rip_continued = false;
        return true;
      }
      g.state = st::ground;
      print_run(reinterpret_cast<const uint8_t*>("!"), 1);
      return false;
    case st::rip:
      if (c == CR || c == LF) {
        if (!g.rip_continued) g.state = c == CR ? st::rip_cr : st::ground;
        if (!g.rip_continued) g.line_start = true;
        return true;
      }
      g.rip_continued = c == '\\';
      return true;
    case st::rip_cr:
      g.state = st::ground;
      return c == LF;
    case st::sauce_maybe: {
      if (g.sauce_matched == 0) g.sauce_id = c == 'C' ? COMNT_ID : SAUCE_ID;
      if (static_cast<uint8_t>(g.sauce_id[g.sauce_matched]) != c) {
        // Not a SAUCE record: the bytes held back are text after all.
        g.state = st::ground;
        print_run(reinterpret_cast<const uint8_t*>(g.sauce_id), static_cast<size_t>(g.sauce_matched));
        return false;
      }
      if (g.sauce_id[++g.sauce_matched] != 0) return true;
      g.state = st::sauce_skip;
      g.in_comment = g.sauce_id == COMNT_ID;
      g.sauce_left = g.in_comment ? COMNT_MAX : SAUCE_REST;
      g.sauce_matched = 0;
      return true;
    }
    case st::sauce_skip:
      if (g.in_comment) {
        // The comment's lines come before the record: up to its id.
        g.sauce_matched = c == static_cast<uint8_t>(SAUCE_ID[g.sauce_matched]) ? g.sauce_matched + 1 : c == 'S';
        if (SAUCE_ID[g.sauce_matched] == 0) {
          g.in_comment = false;
          g.sauce_left = SAUCE_REST;
        } else if (--g.sauce_left <= 0) {
          g.state = st::ground;
        }
        return true;
      }
      if (--g.sauce_left <= 0) g.state = st::ground;
      return true;
  }
  return false;
}

// How the ground state takes each byte: printed, a control, or the start
// of a sequence.
enum : uint8_t { K_PRINT, K_CTRL, K_ESC, K_SUB };
struct byte_kinds {
  uint8_t k[256];
  byte_kinds() {
    for (int i = 0; i < 256; ++i) k[i] = K_PRINT;
    for (uint8_t c : {uint8_t{0}, BEL, BS, HT, LF, FF, CR}) k[c] = K_CTRL;
    k[ESC] = K_ESC;
    k[CAN] = K_CTRL;  // nothing to cancel in ground: dropped
    k[SUB] = K_SUB;
  }
};
const byte_kinds k_kinds;

void feed(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    uint8_t c = p[i];
    if (g.state != st::ground) {
      if (step(c)) ++i;
      continue;
    }
    uint8_t kind = k_kinds.k[c];
    if (kind == K_PRINT) {
      if (c == '!' && g.line_start && g.col == 0) {
        g.state = st::rip_maybe;
        ++i;
        continue;
      }
      size_t j = i + 1;
      while (j < n && k_kinds.k[p[j]] == K_PRINT) ++j;
      print_run(p + i, j - i);
      i = j;
    } else if (kind == K_CTRL) {
      if (c != CAN) control(c);
      ++i;
    } else if (kind == K_SUB) {
      // Ctrl-Z ends an art file: what follows may be its SAUCE record.
      g.state = st::sauce_maybe;
      g.sauce_matched = 0;
      ++i;
    } else {
      g.state = st::esc;
      ++i;
    }
  }
}

// ------------------------------------------------------------------ [keys]

int put(uint8_t out[8], const char* s) {
  int n = static_cast<int>(std::strlen(s));
  std::memcpy(out, s, static_cast<size_t>(n));
  return n;
}

// --------------------------------------------------------------------- [view]

// The line `back` lines above the live screen's top (1 = the latest).
const uint16_t* back_line(int back) {
  return g.back[(g.back_next - back + ANSI_SCROLLBACK) % ANSI_SCROLLBACK];
}

struct init_state {
  init_state() { ansi_reset(); }
} g_init;

}  // namespace

void ansi_reset() {
  full_reset();
  reset_state();
  g.back_next = g.back_count = 0;
  g.view = 0;
  g.reply_len = 0;
  g.rip_continued = false;
  g.last_char = -1;
  g.sel_from = g.sel_to = -1;
}

void ansi_feed(const uint8_t* bytes, size_t n) {
  if (bytes && n) feed(bytes, n);
}

size_t ansi_take_reply(uint8_t* out, size_t max) {
  if (!out) return 0;
  size_t n = std::min(max, g.reply_len);
  std::memcpy(out, g.reply, n);
  std::memmove(g.reply, g.reply + n, g.reply_len - n);
  g.reply_len -= n;
  return n;
}

int ansi_key(int ascii, int scan, uint8_t out[8]) {
  using namespace platform;
  int n = 0;
  if (ascii != 0) {
    out[0] = static_cast<uint8_t>(ascii);
    n = 1;
  } else {
    switch (scan) {
      case SC_UP: n = put(out, "\x1b[A"); break;
      case SC_DOWN: n = put(out, "\x1b[B"); break;
      case SC_RIGHT: n = put(out, "\x1b[C"); break;
      case SC_LEFT: n = put(out, "\x1b[D"); break;
      case SC_HOME: n = put(out, "\x1b[H"); break;
      case SC_END: n = put(out, "\x1b[K"); break;
      case SC_PGUP: n = put(out, "\x1b[V"); break;
      case SC_PGDN: n = put(out, "\x1b[U"); break;
      case SC_INS: n = put(out, "\x1b[@"); break;
      case SC_DEL: out[0] = DEL; n = 1; break;
      case SC_F1: n = put(out, "\x1bOP"); break;
      case SC_F2: n = put(out, "\x1bOQ"); break;
      case SC_F3: n = put(out, "\x1bOR"); break;
      case SC_F4: n = put(out, "\x1bOS"); break;
      case SC_F5: n = put(out, "\x1b[15~"); break;
      case SC_F6: n = put(out, "\x1b[17~"); break;
      case SC_F7: n = put(out, "\x1b[18~"); break;
      case SC_F8: n = put(out, "\x1b[19~"); break;
      case SC_F9: n = put(out, "\x1b[20~"); break;
      case SC_F10: n = put(out, "\x1b[21~"); break;
      case SC_SHIFT_PGUP: ansi_scroll_view(ROWS - 1); return 0;
      case SC_SHIFT_PGDN: ansi_scroll_view(-(ROWS - 1)); return 0;
      default:
        for (char l = 'a'; l <= 'z'; ++l) {
          if (scan != 0 && alt_scan_code(l) == scan) {
            out[0] = ESC;
            out[1] = static_cast<uint8_t>(l);
            n = 2;
            break;
          }
        }
        break;
    }
  }
  if (n > 0) ansi_view_live();
  return n;
}

std::string ansi_paste(const std::string& utf8) {
  const std::string text = platform::utf8_cp437(utf8);
  std::string out;
  for (size_t i = 0; i < text.size() && out.size() < ANSI_PASTE_MAX; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      out += '\r';
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
    } else if (c == '\t' || (c >= 32 && c != 127)) {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void ansi_scroll_view(int lines) {
  g.view = std::clamp(g.view + std::clamp(lines, -ANSI_SCROLLBACK, ANSI_SCROLLBACK), 0, g.back_count);
}

void ansi_view_live() { g.view = 0; }

// The cells the view shows (the live screen, or lines of the scrollback).
static void view_cells(uint16_t shown[ROWS * COLS]) {
  for (int r = 0; r < ROWS; ++r) {
    int src = r - g.view;
    const uint16_t* l = src >= 0 ? line(src) : back_line(-src);
    std::memcpy(shown + r * COLS, l, sizeof(uint16_t) * COLS);
  }
}

void ansi_select(int col0, int row0, int col1, int row1) {
  auto at = [](int col, int row) { return std::clamp(row, 0, ROWS - 1) * COLS + std::clamp(col, 0, COLS - 1); };
  int a = at(col0, row0), b = at(col1, row1);
  g.sel_from = std::min(a, b);
  g.sel_to = std::max(a, b);
}

void ansi_select_none() { g.sel_from = g.sel_to = -1; }

std::string ansi_selected_text() {
  if (g.sel_from < 0) return "";
  uint16_t shown[ROWS * COLS];
  view_cells(shown);
  std::string out;
  for (int r = g.sel_from / COLS; r <= g.sel_to / COLS; ++r) {
    int c0 = r == g.sel_from / COLS ? g.sel_from % COLS : 0;
    int c1 = r == g.sel_to / COLS ? g.sel_to % COLS : COLS - 1;
    // A line's trailing blanks are the screen's, not the text's.
    while (c1 >= c0 && ((shown[r * COLS + c1] & 0xFF) == ' ' || (shown[r * COLS + c1] & 0xFF) == 0)) --c1;
    if (r > g.sel_from / COLS) out += '\n';
    for (int c = c0; c <= c1; ++c) out += platform::cp437_utf8(static_cast<uint8_t>(shown[r * COLS + c] & 0xFF));
  }
  return out;
}

void ansi_show() {
  int wheel = platform::mouse_wheel();
  if (wheel) ansi_scroll_view(wheel * ANSI_WHEEL_LINES);
  uint16_t shown[ROWS * COLS];
  view_cells(shown);
  if (g.view > 0) {
    // Say where the view is, in the bottom right corner, so that a caller
    // who scrolled back and forgot knows why the BBS seems to stand still.
    char tag[32];
    int n = std::snprintf(tag, sizeof tag, " Scrollback -%d ", g.view);
    uint16_t* at = shown + ROWS * COLS - n;
    for (int i = 0; i < n; ++i) at[i] = static_cast<uint16_t>(static_cast<uint8_t>(tag[i]) | VIEW_TAG_ATTR << 8);
  }
  // The selection in reverse: foreground and background change places.
  for (int i = g.sel_from; i >= 0 && i <= g.sel_to; ++i) {
    unsigned a = shown[i] >> 8;
    shown[i] = static_cast<uint16_t>((shown[i] & 0xFF) | ((a & 0x0F) << 4 | (a & 0xF0) >> 4) << 8);
  }
  platform::text_load_cells(shown, g.col, g.row, g.view == 0 && g.cursor_shown, g.ice);  // no cursor in the past
  platform::text_mode_show(true);
}

// Layout: "TVXV1", then 16-bit little-endian words: cursor column and row,
// attribute, lines of scrollback held; the screen's cells, then the held
// lines oldest first.
static constexpr char kStateMagic[] = "TVXV1";

std::string ansi_state_bytes() {
  std::string out(kStateMagic, 5);
  auto word = [&](int v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  word(g.col);
  word(g.row);
  word(g.attr);
  word(g.back_count);
  for (uint16_t c : g.cells) word(c);
  for (int i = g.back_count; i >= 1; --i)
    for (int c = 0; c < COLS; ++c) word(back_line(i)[c]);
  return out;
}

bool ansi_restore(const std::string& b) {
  const size_t head = 5 + 4 * 2;
  if (b.size() < head || b.compare(0, 5, kStateMagic) != 0) return false;
  auto word = [&](size_t at) {
    return static_cast<int>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
  };
  int col = word(5), row = word(7), attr = word(9), lines = word(11);
  if (col >= COLS || row >= ROWS || attr > 0xFF || lines > ANSI_SCROLLBACK) return false;
  if (b.size() != head + 2 * static_cast<size_t>(ROWS * COLS + lines * COLS)) return false;
  ansi_reset();
  size_t at = head;
  for (uint16_t& c : g.cells) {
    c = static_cast<uint16_t>(word(at));
    at += 2;
  }
  for (int i = 0; i < lines; ++i) {
    uint16_t l[COLS];
    for (int c = 0; c < COLS; ++c, at += 2) l[c] = static_cast<uint16_t>(word(at));
    push_back_line(l);
  }
  move_to(col, row);
  g.attr = static_cast<uint8_t>(attr);
  return true;
}

uint16_t ansi_cell(int col, int row) {
  if (col < 0 || col >= COLS || row < 0 || row >= ROWS) return 0;
  return g.cells[row * COLS + col];
}
int ansi_col() { return g.col; }
int ansi_row() { return g.row; }
bool ansi_cursor_shown() { return g.cursor_shown; }
uint8_t ansi_attr() { return g.attr; }
int ansi_view_offset() { return g.view; }
int ansi_scrollback_lines() { return g.back_count; }
bool ansi_ice() { return g.ice; }

bool ansi_blinking() {
  if (g.ice) return false;
  uint16_t shown[ROWS * COLS];
  view_cells(shown);
  for (uint16_t cell : shown)
    if (cell & 0x8000) return true;
  return false;
}

}  // namespace terminal
