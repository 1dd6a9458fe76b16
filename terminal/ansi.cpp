// The ANSI-BBS terminal: a byte-at-a-time state machine over a fixed grid
// of the one text size and a fixed scrollback ring, so hostile bytes can
// neither crash it nor make it allocate. Runs of printable bytes take a fast
// path that writes a line's worth of cells at once.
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

#include "platform/keyboard.h"
#include "platform/textscreen.h"

namespace terminal {

namespace {

// ------------------------------------------------------------------ [state]

constexpr int COLS = platform::TEXT_COLS, ROWS = platform::TEXT_ROWS;
constexpr int MAX_PARAMS = 16;
constexpr int PARAM_MAX = 9999;           // larger numbers clamp here
constexpr int SEQ_MAX = 128;              // a longer control sequence is noise: skipped
constexpr int MUSIC_MAX = 1024;           // music longer than this ends (its text shows)
constexpr uint8_t DEFAULT_ATTR = 0x07;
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

}  // namespace

// The terminal in four layers, as libvterm splits one: the parser turns
// bytes into controls and sequences; the state is the cursor, the pen and
// the modes they change; the screen is the cells and the lines scrolled off
// it; the view is what the caller looks at. Only the replies owed to the
// host and the owner's callbacks sit beside them.
struct ansi_t {
  struct parser_layer {
    st state = st::ground;
    int params[MAX_PARAMS];
    int nparams = 0;
    bool param_open = false;
    uint8_t priv = 0;   // '<' '=' '>' '?' after CSI
    uint8_t inter = 0;  // an intermediate byte
    int seq_len = 0;
    bool rip_continued = false;      // last RIP byte was '\': the next line goes on
    const char* sauce_id = nullptr;  // after Ctrl-Z: the id being matched
    int sauce_matched = 0;           // its bytes matched so far
    int sauce_left = 0;              // bytes of the record (or comment bound) still skipped
    bool in_comment = false;         // skipping the comment block, up to "SAUCE00"
  } parser;

  struct state_layer {
    int col = 0, row = 0;
    bool line_start = true;  // nothing printed since CR / LF: RIP may start
    bool autowrap = true, cursor_shown = true;
    bool ice = false;                // ESC[?33h: attribute bit 7 is a bright background, not blink
    int top = 0, bottom = ROWS - 1;  // scroll region, inclusive
    sgr_state sgr;
    uint8_t attr = DEFAULT_ATTR;
    uint16_t blank = ' ' | DEFAULT_ATTR << 8;
    int saved_col = 0, saved_row = 0;    // ESC[s
    int saved7_col = 0, saved7_row = 0;  // ESC 7 (with colours)
    sgr_state saved7_sgr;
    int last_char = -1;  // the last character printed, for REP
  } state;

  struct screen_layer {
    uint16_t cells[ROWS * COLS];
    uint16_t back[ANSI_SCROLLBACK][COLS];  // ring of lines scrolled off the top
    int back_next = 0, back_count = 0;
  } screen;

  struct view_layer {
    int offset = 0;                  // lines back the view shows
    int sel_from = -1, sel_to = -1;  // selected cells of the view, row * COLS + col; -1 none
  } view;

  uint8_t reply[ANSI_REPLY_MAX];
  size_t reply_len = 0;
  ansi_callbacks on;
};

namespace {

// ----------------------------------------------------------------- [screen]

uint16_t* line(ansi_t* t, int r) { return t->screen.cells + r * COLS; }
const uint16_t* line(const ansi_t* t, int r) { return t->screen.cells + r * COLS; }

void fill(ansi_t* t, uint16_t* p, int n) { std::fill(p, p + n, t->state.blank); }

void push_back_line(ansi_t* t, const uint16_t* l) {
  std::memcpy(t->screen.back[t->screen.back_next], l, sizeof t->screen.back[0]);
  t->screen.back_next = (t->screen.back_next + 1) % ANSI_SCROLLBACK;
  if (t->screen.back_count < ANSI_SCROLLBACK) ++t->screen.back_count;
  if (t->view.offset > 0)
    t->view.offset = std::min(t->view.offset + 1, t->screen.back_count);  // the view stays on its lines
}

// Lines top..bottom move up n; the full screen's top lines go to the scrollback.
void scroll_up(ansi_t* t, int top, int bottom, int n) {
  int h = bottom - top + 1;
  n = std::clamp(n, 0, h);
  if (n == 0) return;
  if (top == 0 && bottom == ROWS - 1)
    for (int i = 0; i < n; ++i) push_back_line(t, line(t, i));
  std::memmove(line(t, top), line(t, top + n), sizeof(uint16_t) * COLS * (h - n));
  fill(t, line(t, bottom - n + 1), COLS * n);
}

void scroll_down(ansi_t* t, int top, int bottom, int n) {
  int h = bottom - top + 1;
  n = std::clamp(n, 0, h);
  if (n == 0) return;
  std::memmove(line(t, top + n), line(t, top), sizeof(uint16_t) * COLS * (h - n));
  fill(t, line(t, top), COLS * n);
}

void line_feed(ansi_t* t) {
  if (t->state.row == t->state.bottom) scroll_up(t, t->state.top, t->state.bottom, 1);
  else if (t->state.row < ROWS - 1) ++t->state.row;
}

void reverse_index(ansi_t* t) {
  if (t->state.row == t->state.top) scroll_down(t, t->state.top, t->state.bottom, 1);
  else if (t->state.row > 0) --t->state.row;
}

void move_to(ansi_t* t, int col, int row) {
  t->state.col = std::clamp(col, 0, COLS - 1);
  t->state.row = std::clamp(row, 0, ROWS - 1);
}

// Vertical moves stop at the scroll region's margin when they start inside it.
void move_rows(ansi_t* t, int d) {
  int lo = t->state.row >= t->state.top ? t->state.top : 0,
      hi = t->state.row <= t->state.bottom ? t->state.bottom : ROWS - 1;
  t->state.row = std::clamp(t->state.row + d, lo, hi);
}

void clear_screen(ansi_t* t) { fill(t, t->screen.cells, ROWS * COLS); }

void bell(ansi_t* t) {
  if (t->on.bell) t->on.bell(t->on.ctx);
}

void tab_forward(ansi_t* t, int n) {
  for (int i = 0; i < n && t->state.col < COLS - 1; ++i) t->state.col = std::min((t->state.col / 8 + 1) * 8, COLS - 1);
}

void tab_back(ansi_t* t, int n) {
  for (int i = 0; i < n && t->state.col > 0; ++i) t->state.col = (t->state.col - 1) / 8 * 8;
}

// Printable bytes, a line's worth at a time.
void print_run(ansi_t* t, const uint8_t* p, size_t n) {
  if (n == 0) return;
  t->state.line_start = false;
  t->state.last_char = p[n - 1];
  const uint16_t a = static_cast<uint16_t>(t->state.attr << 8);
  while (n > 0) {
    uint16_t* out = line(t, t->state.row) + t->state.col;
    size_t k = std::min(n, static_cast<size_t>(COLS - t->state.col));
    for (size_t i = 0; i < k; ++i) out[i] = static_cast<uint16_t>(p[i] | a);
    t->state.col += static_cast<int>(k);
    p += k;
    n -= k;
    if (t->state.col == COLS) {
      if (t->state.autowrap) {
        // As ANSI.SYS and the BBS terminals do: the wrap comes at once, so
        // an 80-column line and its CR LF leave a blank line.
        t->state.col = 0;
        line_feed(t);
      } else {
        t->state.col = COLS - 1;
        if (n > 0) {  // without wrap every further character lands in the last column
          line(t, t->state.row)[COLS - 1] = static_cast<uint16_t>(p[n - 1] | a);
          n = 0;
        }
      }
    }
  }
}

// Control codes with a meaning; the others are CP437 glyphs and print.
bool control(ansi_t* t, uint8_t c) {
  switch (c) {
    case 0: return true;
    case BEL: bell(t); return true;
    case BS:
      if (t->state.col > 0) --t->state.col;
      return true;
    case HT:
      // At the line's end a tab goes on to the next line.
      if (t->state.col >= COLS - 1 && t->state.autowrap) {
        t->state.col = 0;
        line_feed(t);
      } else {
        tab_forward(t, 1);
      }
      return true;
    case LF:
      line_feed(t);
      t->state.line_start = true;
      return true;
    case FF:
      clear_screen(t);
      move_to(t, 0, 0);
      t->state.line_start = true;
      return true;
    case CR:
      t->state.col = 0;
      t->state.line_start = true;
      return true;
    default: return false;
  }
}

// -------------------------------------------------------------------- [sgr]

// ANSI colour numbers (red = 1, blue = 4) to the PC's (blue = 1, red = 4).
constexpr uint8_t k_ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void update_attr(ansi_t* t) {
  const sgr_state& s = t->state.sgr;
  uint8_t fg = s.fg, bg = s.bg;
  if (s.reverse) std::swap(fg, bg);
  if (s.conceal) fg = bg;
  else if (s.bold || s.bright_fg) fg |= 8;
  if (s.blink || s.bright_bg) bg |= 8;
  t->state.attr = static_cast<uint8_t>(bg << 4 | fg);
  t->state.blank = static_cast<uint16_t>(' ' | t->state.attr << 8);
}

void set_colour256(ansi_t* t, bool foreground, int n) {
  if (n < 0 || n > 15) return;  // beyond the 16 colours: kept as it was
  if (foreground) {
    t->state.sgr.fg = k_ansi_to_pc[n & 7];
    t->state.sgr.bright_fg = n >= 8;
  } else {
    t->state.sgr.bg = k_ansi_to_pc[n & 7];
    t->state.sgr.bright_bg = n >= 8;
  }
}

void apply_sgr(ansi_t* t) {
  int n = t->parser.nparams ? t->parser.nparams : 1;  // ESC[m is ESC[0m
  sgr_state& s = t->state.sgr;
  for (int i = 0; i < n; ++i) {
    int p = i < t->parser.nparams ? t->parser.params[i] : 0;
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
      int kind = i + 1 < t->parser.nparams ? t->parser.params[i + 1] : 0;
      if (kind == 5) {
        if (i + 2 < t->parser.nparams) set_colour256(t, p == 38, t->parser.params[i + 2]);
        i += 2;
      } else if (kind == 2) {
        i += 4;
      } else {
        break;
      }
    }
  }
  update_attr(t);
}

// -------------------------------------------------------------------- [csi]

void reply(ansi_t* t, const char* s, size_t n) {
  if (t->reply_len + n > ANSI_REPLY_MAX) return;  // a host that never reads gets no more
  std::memcpy(t->reply + t->reply_len, s, n);
  t->reply_len += n;
}

void reply_text(ansi_t* t, const char* s) { reply(t, s, std::strlen(s)); }

void reply_position(ansi_t* t, int row, int col) {
  char b[24];
  int n = std::snprintf(b, sizeof b, "\x1b[%d;%dR", row, col);
  reply(t, b, static_cast<size_t>(n));
}

int param(const ansi_t* t, int i, int def) {
  return i < t->parser.nparams && t->parser.params[i] > 0 ? t->parser.params[i] : def;
}
int param0(const ansi_t* t, int i) { return i < t->parser.nparams ? t->parser.params[i] : 0; }  // where 0 is a value

void erase_display(ansi_t* t, int mode) {
  int here = t->state.row * COLS + t->state.col;
  if (mode == 0) fill(t, t->screen.cells + here, ROWS * COLS - here);
  else if (mode == 1) fill(t, t->screen.cells, here + 1);
  else if (mode == 2) {
    clear_screen(t);
    move_to(t, 0, 0);  // as ANSI.SYS does, which BBS screens count on
  } else if (mode == 3) {
    t->screen.back_count = 0;
    t->view.offset = 0;
  }
}

void erase_line(ansi_t* t, int mode) {
  uint16_t* l = line(t, t->state.row);
  if (mode == 0) fill(t, l + t->state.col, COLS - t->state.col);
  else if (mode == 1) fill(t, l, t->state.col + 1);
  else if (mode == 2) fill(t, l, COLS);
}

void insert_chars(ansi_t* t, int n) {
  uint16_t* l = line(t, t->state.row);
  n = std::min(n, COLS - t->state.col);
  std::memmove(l + t->state.col + n, l + t->state.col, sizeof(uint16_t) * (COLS - t->state.col - n));
  fill(t, l + t->state.col, n);
}

void delete_chars(ansi_t* t, int n) {
  uint16_t* l = line(t, t->state.row);
  n = std::min(n, COLS - t->state.col);
  std::memmove(l + t->state.col, l + t->state.col + n, sizeof(uint16_t) * (COLS - t->state.col - n));
  fill(t, l + COLS - n, n);
}

void erase_chars(ansi_t* t, int n) { fill(t, line(t, t->state.row) + t->state.col, std::min(n, COLS - t->state.col)); }

void insert_lines(ansi_t* t, int n) {
  if (t->state.row < t->state.top || t->state.row > t->state.bottom) return;
  scroll_down(t, t->state.row, t->state.bottom, n);
}

void delete_lines(ansi_t* t, int n) {
  if (t->state.row < t->state.top || t->state.row > t->state.bottom) return;
  // Lines deleted inside the screen are gone, not scrolled back.
  int h = t->state.bottom - t->state.row + 1;
  n = std::clamp(n, 0, h);
  std::memmove(line(t, t->state.row), line(t, t->state.row + n), sizeof(uint16_t) * COLS * (h - n));
  fill(t, line(t, t->state.bottom - n + 1), COLS * n);
}

// REP: the last character again, at most a screenful.
void repeat_char(ansi_t* t, int n) {
  if (t->state.last_char < 0) return;
  uint8_t run[COLS];
  std::memset(run, t->state.last_char, sizeof run);
  for (n = std::min(n, ROWS * COLS); n > 0; n -= COLS) print_run(t, run, static_cast<size_t>(std::min(n, COLS)));
}

void set_modes(ansi_t* t, bool on) {
  for (int i = 0; i < t->parser.nparams; ++i) {
    int m = t->parser.params[i];
    if (t->parser.priv == '?' && m == 25) t->state.cursor_shown = on;
    else if (t->parser.priv == '?' && m == 33) t->state.ice = on;
    else if ((t->parser.priv == '?' || t->parser.priv == '=') && m == 7) {
      t->state.autowrap = on;
    }
  }
}

void set_region(ansi_t* t) {
  int top = param(t, 0, 1) - 1, bottom = param(t, 1, ROWS) - 1;
  bottom = std::min(bottom, ROWS - 1);
  if (top >= bottom) return;
  t->state.top = top;
  t->state.bottom = bottom;
  move_to(t, 0, 0);
}

void save_cursor(ansi_t* t) {
  t->state.saved_col = t->state.col;
  t->state.saved_row = t->state.row;
}
void restore_cursor(ansi_t* t) { move_to(t, t->state.saved_col, t->state.saved_row); }

void save_cursor7(ansi_t* t) {
  t->state.saved7_col = t->state.col;
  t->state.saved7_row = t->state.row;
  t->state.saved7_sgr = t->state.sgr;
}
void restore_cursor7(ansi_t* t) {
  move_to(t, t->state.saved7_col, t->state.saved7_row);
  t->state.sgr = t->state.saved7_sgr;
  update_attr(t);
}

// A complete CSI; returns the state to go on in (music may follow).
st run_csi(ansi_t* t, uint8_t final) {
  if (t->parser.inter) return st::ground;  // no sequence with intermediates is used here
  if (t->parser.priv) {
    if (final == 'h') set_modes(t, true);
    else if (final == 'l') set_modes(t, false);
    return st::ground;
  }
  switch (final) {
    case 'm': apply_sgr(t); break;
    case 'A': move_rows(t, -param(t, 0, 1)); break;
    case 'B':
    case 'e': move_rows(t, param(t, 0, 1)); break;
    case 'C':
    case 'a': move_to(t, t->state.col + param(t, 0, 1), t->state.row); break;
    case 'D': move_to(t, t->state.col - param(t, 0, 1), t->state.row); break;
    case 'E':
      move_rows(t, param(t, 0, 1));
      t->state.col = 0;
      break;
    case 'F':
      move_rows(t, -param(t, 0, 1));
      t->state.col = 0;
      break;
    case 'G':
    case '`': move_to(t, param(t, 0, 1) - 1, t->state.row); break;
    case 'd': move_to(t, t->state.col, param(t, 0, 1) - 1); break;
    case 'H':
    case 'f': move_to(t, param(t, 1, 1) - 1, param(t, 0, 1) - 1); break;
    case 'I': tab_forward(t, param(t, 0, 1)); break;
    case 'Z': tab_back(t, param(t, 0, 1)); break;
    case 'J': erase_display(t, param0(t, 0)); break;
    case 'K': erase_line(t, param0(t, 0)); break;
    case '@': insert_chars(t, param(t, 0, 1)); break;
    case 'P': delete_chars(t, param(t, 0, 1)); break;
    case 'X': erase_chars(t, param(t, 0, 1)); break;
    case 'b': repeat_char(t, param(t, 0, 1)); break;
    case 'L': insert_lines(t, param(t, 0, 1)); break;
    case 'M':
      if (t->parser.nparams == 0) return st::music_maybe;
      delete_lines(t, param(t, 0, 1));
      break;
    case 'N':
      if (t->parser.nparams == 0) return st::music;
      break;
    case '|': return st::music;
    case 'S': scroll_up(t, t->state.top, t->state.bottom, param(t, 0, 1)); break;
    case 'T': scroll_down(t, t->state.top, t->state.bottom, param(t, 0, 1)); break;
    case 'r': set_region(t); break;
    case 's': save_cursor(t); break;
    case 'u': restore_cursor(t); break;
    case 'n':
      if (param0(t, 0) == 6) reply_position(t, t->state.row + 1, t->state.col + 1);
      else if (param0(t, 0) == 5) reply_text(t, "\x1b[0n");
      else if (param0(t, 0) == 255) reply_position(t, ROWS, COLS);
      break;
    case 'c':
      if (param0(t, 0) == 0) reply_text(t, "\x1b[?1;0c");  // a VT100 without options
      break;
    default: break;  // unknown: skipped
  }
  return st::ground;
}

// ----------------------------------------------------------------- [parser]

bool is_music_letter(uint8_t c) {
  return std::strchr("ABCDEFGLMNOPST<>", c) != nullptr && c != 0;
}

void reset_state(ansi_t* t) { t->parser.state = st::ground; }

void start_csi(ansi_t* t) {
  t->parser.state = st::csi;
  t->parser.nparams = 0;
  t->parser.param_open = false;
  t->parser.priv = 0;
  t->parser.inter = 0;
  t->parser.seq_len = 0;
}

void full_reset(ansi_t* t) {
  t->state.sgr = sgr_state{};
  update_attr(t);
  t->state.autowrap = t->state.cursor_shown = true;
  t->state.ice = false;
  t->state.top = 0;
  t->state.bottom = ROWS - 1;
  t->state.saved_col = t->state.saved_row = t->state.saved7_col = t->state.saved7_row = 0;
  t->state.saved7_sgr = sgr_state{};
  clear_screen(t);
  move_to(t, 0, 0);
  t->state.line_start = true;
}

void esc_final(ansi_t* t, uint8_t c) {
  t->parser.state = st::ground;
  switch (c) {
    case '[': start_csi(t); break;
    case 'P':
    case ']':
    case '_':
    case '^':
    case 'X': t->parser.state = st::str; break;
    case '7': save_cursor7(t); break;
    case '8': restore_cursor7(t); break;
    case 'D': line_feed(t); break;
    case 'E':
      t->state.col = 0;
      line_feed(t);
      break;
    case 'M': reverse_index(t); break;
    case 'c': full_reset(t); break;
    default: break;  // ESC H, ESC =, ... : nothing to do
  }
}

// A byte of a control sequence after its introducer: numbers, separators,
// a private marker, intermediates, up to the final byte that runs it.
bool csi_byte(ansi_t* t, uint8_t c) {
  if (++t->parser.seq_len > SEQ_MAX) t->parser.state = st::csi_ignore;  // consumed to its end, never stored
  if (c >= 0x40 && c <= 0x7E) {
    t->parser.state = t->parser.state == st::csi ? run_csi(t, c) : st::ground;
    return true;
  }
  if (t->parser.state == st::csi_ignore || c == DEL) return true;
  if (c >= '0' && c <= '9') {
    if (t->parser.inter) {
      t->parser.state = st::csi_ignore;
      return true;
    }
    if (!t->parser.param_open) {
      if (t->parser.nparams == MAX_PARAMS) {
        t->parser.state = st::csi_ignore;
        return true;
      }
      t->parser.params[t->parser.nparams++] = 0;
      t->parser.param_open = true;
    }
    int& p = t->parser.params[t->parser.nparams - 1];
    p = std::min(p * 10 + (c - '0'), PARAM_MAX);
    return true;
  }
  if (c == ';' || c == ':') {
    if (t->parser.inter) {
      t->parser.state = st::csi_ignore;
      return true;
    }
    if (!t->parser.param_open) {
      if (t->parser.nparams < MAX_PARAMS) t->parser.params[t->parser.nparams++] = 0;
    }
    t->parser.param_open = false;
    return true;
  }
  if (c >= '<' && c <= '?') {
    if (t->parser.seq_len == 1) t->parser.priv = c;
    else t->parser.state = st::csi_ignore;
    return true;
  }
  // 0x20-0x2F: intermediate bytes. "ESC[!" alone is a RIPscrip query.
  if (c == '!' && t->parser.seq_len == 1) {
    t->parser.state = st::ground;
    return true;
  }
  t->parser.inter = c;
  return true;
}

// After Ctrl-Z: the art file's SAUCE record (and the comment block before
// it) are matched by their ids and skipped; anything else is text after all.
bool sauce_byte(ansi_t* t, uint8_t c) {
  ansi_t::parser_layer& p = t->parser;
  if (p.state == st::sauce_maybe) {
    if (p.sauce_matched == 0) p.sauce_id = c == 'C' ? COMNT_ID : SAUCE_ID;
    if (static_cast<uint8_t>(p.sauce_id[p.sauce_matched]) != c) {
      // Not a SAUCE record: the bytes held back are text after all.
      p.state = st::ground;
      print_run(t, reinterpret_cast<const uint8_t*>(p.sauce_id), static_cast<size_t>(p.sauce_matched));
      return false;
    }
    if (p.sauce_id[++p.sauce_matched] != 0) return true;
    p.state = st::sauce_skip;
    p.in_comment = p.sauce_id == COMNT_ID;
    p.sauce_left = p.in_comment ? COMNT_MAX : SAUCE_REST;
    p.sauce_matched = 0;
    return true;
  }
  if (p.in_comment) {
    // The comment's lines come before the record: up to its id.
    p.sauce_matched = c == static_cast<uint8_t>(SAUCE_ID[p.sauce_matched]) ? p.sauce_matched + 1 : c == 'S';
    if (SAUCE_ID[p.sauce_matched] == 0) {
      p.in_comment = false;
      p.sauce_left = SAUCE_REST;
    } else if (--p.sauce_left <= 0) {
      p.state = st::ground;
    }
    return true;
  }
  if (--p.sauce_left <= 0) p.state = st::ground;
  return true;
}

// ESC[M (delete line) followed by a music letter is ANSI music, shown as
// nothing up to its SO; a tune without an end stops at a line end or at
// MUSIC_MAX, and what follows is text.
bool music_byte(ansi_t* t, uint8_t c) {
  ansi_t::parser_layer& p = t->parser;
  if (p.state == st::music_maybe) {
    if (is_music_letter(c)) {
      p.state = st::music;
      p.seq_len = 1;
      return true;
    }
    p.state = st::ground;
    delete_lines(t, 1);
    return false;
  }
  if (c == SO) {
    p.state = st::ground;
    return true;
  }
  if (c == ESC || c == CR || c == LF || ++p.seq_len > MUSIC_MAX) {
    p.state = st::ground;
    return false;
  }
  return true;
}

// "!|" at the start of a line is a RIPscrip command line, not shown up to
// its end (a '\' before the end continues it on the next line); a '!'
// without the bar is text.
bool rip_byte(ansi_t* t, uint8_t c) {
  ansi_t::parser_layer& p = t->parser;
  switch (p.state) {
    case st::rip_maybe:
      if (c == '|') {
        p.state = st::rip;
        p.rip_continued = false;
        return true;
      }
      p.state = st::ground;
      print_run(t, reinterpret_cast<const uint8_t*>("!"), 1);
      return false;
    case st::rip:
      if (c == CR || c == LF) {
        if (!p.rip_continued) {
          p.state = c == CR ? st::rip_cr : st::ground;
          t->state.line_start = true;
        }
        return true;
      }
      p.rip_continued = c == '\\';
      return true;
    default:  // rip_cr: an LF right after the CR belongs to the line
      p.state = st::ground;
      return c == LF;
  }
}

bool in_sequence(st s) { return s == st::esc || s == st::esc_inter || s == st::csi || s == st::csi_ignore; }

// One byte in a state other than ground; false when the byte must be taken
// again in the ground state (a sequence broken off by a printable byte).
bool step(ansi_t* t, uint8_t c) {
  if (in_sequence(t->parser.state)) {
    // Whatever part of an escape or control sequence this is: ESC starts a
    // new one, CAN and SUB cancel it, the other C0 controls act at once
    // without breaking it, and a byte with bit 7 set breaks it off and is
    // text.
    if (c == ESC) {
      t->parser.state = st::esc;
      return true;
    }
    if (c == CAN || c == SUB) {
      t->parser.state = st::ground;
      return true;
    }
    if (c < 0x20) {
      control(t, c);
      return true;
    }
    if (c >= 0x80) {
      t->parser.state = st::ground;
      return false;
    }
  }
  switch (t->parser.state) {
    case st::ground: return false;
    case st::esc:
      if (c < 0x30) t->parser.state = st::esc_inter;
      else esc_final(t, c);
      return true;
    case st::esc_inter:
      if (c >= 0x30) t->parser.state = st::ground;
      return true;
    case st::csi:
    case st::csi_ignore: return csi_byte(t, c);
    case st::str:
      if (c == ESC) t->parser.state = st::str_esc;
      else if (c == BEL || c == CAN || c == SUB) t->parser.state = st::ground;
      return true;
    case st::str_esc:
      if (c == '\\') {
        t->parser.state = st::ground;
        return true;
      }
      t->parser.state = st::esc;  // an ESC that is not ST ends the string and starts a sequence
      return step(t, c);
    case st::music_maybe:
    case st::music: return music_byte(t, c);
    case st::rip_maybe:
    case st::rip:
    case st::rip_cr: return rip_byte(t, c);
    case st::sauce_maybe:
    case st::sauce_skip: return sauce_byte(t, c);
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

void feed(ansi_t* t, const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    uint8_t c = p[i];
    if (t->parser.state != st::ground) {
      if (step(t, c)) ++i;
      continue;
    }
    uint8_t kind = k_kinds.k[c];
    if (kind == K_PRINT) {
      if (c == '!' && t->state.line_start && t->state.col == 0) {
        t->parser.state = st::rip_maybe;
        ++i;
        continue;
      }
      size_t j = i + 1;
      while (j < n && k_kinds.k[p[j]] == K_PRINT) ++j;
      print_run(t, p + i, j - i);
      i = j;
    } else if (kind == K_CTRL) {
      if (c != CAN) control(t, c);
      ++i;
    } else if (kind == K_SUB) {
      // Ctrl-Z ends an art file: what follows may be its SAUCE record.
      t->parser.state = st::sauce_maybe;
      t->parser.sauce_matched = 0;
      ++i;
    } else {
      t->parser.state = st::esc;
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
const uint16_t* back_line(const ansi_t* t, int back) {
  return t->screen.back[(t->screen.back_next - back + ANSI_SCROLLBACK) % ANSI_SCROLLBACK];
}

// The cells the view shows (the live screen, or lines of the scrollback).
void view_cells(const ansi_t* t, uint16_t shown[ROWS * COLS]) {
  for (int r = 0; r < ROWS; ++r) {
    int src = r - t->view.offset;
    const uint16_t* l = src >= 0 ? line(t, src) : back_line(t, -src);
    std::memcpy(shown + r * COLS, l, sizeof(uint16_t) * COLS);
  }
}

}  // namespace

ansi_t* ansi_create() {
  ansi_t* t = new ansi_t();
  ansi_reset(t);
  return t;
}

void ansi_destroy(ansi_t* t) { delete t; }

void ansi_set_callbacks(ansi_t* t, const ansi_callbacks& on) { t->on = on; }

void ansi_reset(ansi_t* t) {
  full_reset(t);
  reset_state(t);
  t->screen.back_next = t->screen.back_count = 0;
  t->view.offset = 0;
  t->reply_len = 0;
  t->parser.rip_continued = false;
  t->state.last_char = -1;
  t->view.sel_from = t->view.sel_to = -1;
}

void ansi_feed(ansi_t* t, const uint8_t* bytes, size_t n) {
  if (bytes && n) feed(t, bytes, n);
}

size_t ansi_take_reply(ansi_t* t, uint8_t* out, size_t max) {
  if (!out) return 0;
  size_t n = std::min(max, t->reply_len);
  std::memcpy(out, t->reply, n);
  std::memmove(t->reply, t->reply + n, t->reply_len - n);
  t->reply_len -= n;
  return n;
}

int ansi_key(ansi_t* t, int ascii, int scan, uint8_t out[8]) {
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
      case SC_SHIFT_PGUP: ansi_scroll_view(t, ROWS - 1); return 0;
      case SC_SHIFT_PGDN: ansi_scroll_view(t, -(ROWS - 1)); return 0;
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
  if (n > 0) ansi_view_live(t);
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

void ansi_scroll_view(ansi_t* t, int lines) {
  t->view.offset =
      std::clamp(t->view.offset + std::clamp(lines, -ANSI_SCROLLBACK, ANSI_SCROLLBACK), 0, t->screen.back_count);
}

void ansi_view_live(ansi_t* t) { t->view.offset = 0; }

void ansi_select(ansi_t* t, int col0, int row0, int col1, int row1) {
  auto at = [](int col, int row) { return std::clamp(row, 0, ROWS - 1) * COLS + std::clamp(col, 0, COLS - 1); };
  int a = at(col0, row0), b = at(col1, row1);
  t->view.sel_from = std::min(a, b);
  t->view.sel_to = std::max(a, b);
}

void ansi_select_none(ansi_t* t) { t->view.sel_from = t->view.sel_to = -1; }

std::string ansi_selected_text(const ansi_t* t) {
  if (t->view.sel_from < 0) return "";
  uint16_t shown[ROWS * COLS];
  view_cells(t, shown);
  std::string out;
  for (int r = t->view.sel_from / COLS; r <= t->view.sel_to / COLS; ++r) {
    int c0 = r == t->view.sel_from / COLS ? t->view.sel_from % COLS : 0;
    int c1 = r == t->view.sel_to / COLS ? t->view.sel_to % COLS : COLS - 1;
    // A line's trailing blanks are the screen's, not the text's.
    while (c1 >= c0 && ((shown[r * COLS + c1] & 0xFF) == ' ' || (shown[r * COLS + c1] & 0xFF) == 0)) --c1;
    if (r > t->view.sel_from / COLS) out += '\n';
    for (int c = c0; c <= c1; ++c) out += platform::cp437_utf8(static_cast<uint8_t>(shown[r * COLS + c] & 0xFF));
  }
  return out;
}

void ansi_show(ansi_t* t) {
  int wheel = t->on.wheel ? t->on.wheel(t->on.ctx) : 0;
  if (wheel) ansi_scroll_view(t, wheel * ANSI_WHEEL_LINES);
  uint16_t shown[ROWS * COLS];
  view_cells(t, shown);
  if (t->view.offset > 0) {
    // Say where the view is, in the bottom right corner, so that a caller
    // who scrolled back and forgot knows why the BBS seems to stand still.
    char tag[32];
    int n = std::snprintf(tag, sizeof tag, " Scrollback -%d ", t->view.offset);
    uint16_t* at = shown + ROWS * COLS - n;
    for (int i = 0; i < n; ++i) at[i] = static_cast<uint16_t>(static_cast<uint8_t>(tag[i]) | VIEW_TAG_ATTR << 8);
  }
  // The selection in reverse: foreground and background change places.
  for (int i = t->view.sel_from; i >= 0 && i <= t->view.sel_to; ++i) {
    unsigned a = shown[i] >> 8;
    shown[i] = static_cast<uint16_t>((shown[i] & 0xFF) | ((a & 0x0F) << 4 | (a & 0xF0) >> 4) << 8);
  }
  platform::text_load_cells(shown, t->state.col, t->state.row, t->view.offset == 0 && t->state.cursor_shown,
                            t->state.ice);  // no cursor in the past
  platform::text_mode_show(true);
}

// Layout: "TVXV1", then 16-bit little-endian words: cursor column and row,
// attribute, lines of scrollback held; the screen's cells, then the held
// lines oldest first.
static constexpr char kStateMagic[] = "TVXV1";

std::string ansi_state_bytes(const ansi_t* t) {
  std::string out(kStateMagic, 5);
  auto word = [&](int v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  word(t->state.col);
  word(t->state.row);
  word(t->state.attr);
  word(t->screen.back_count);
  for (uint16_t c : t->screen.cells) word(c);
  for (int i = t->screen.back_count; i >= 1; --i)
    for (int c = 0; c < COLS; ++c) word(back_line(t, i)[c]);
  return out;
}

bool ansi_restore(ansi_t* t, const std::string& b) {
  const size_t head = 5 + 4 * 2;
  if (b.size() < head || b.compare(0, 5, kStateMagic) != 0) return false;
  auto word = [&](size_t at) {
    return static_cast<int>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
  };
  int col = word(5), row = word(7), attr = word(9), lines = word(11);
  if (col >= COLS || row >= ROWS || attr > 0xFF || lines > ANSI_SCROLLBACK) return false;
  if (b.size() != head + 2 * static_cast<size_t>(ROWS * COLS + lines * COLS)) return false;
  ansi_reset(t);
  size_t at = head;
  for (uint16_t& c : t->screen.cells) {
    c = static_cast<uint16_t>(word(at));
    at += 2;
  }
  for (int i = 0; i < lines; ++i) {
    uint16_t l[COLS];
    for (int c = 0; c < COLS; ++c, at += 2) l[c] = static_cast<uint16_t>(word(at));
    push_back_line(t, l);
  }
  move_to(t, col, row);
  t->state.attr = static_cast<uint8_t>(attr);
  return true;
}

uint16_t ansi_cell(const ansi_t* t, int col, int row) {
  if (col < 0 || col >= COLS || row < 0 || row >= ROWS) return 0;
  return t->screen.cells[row * COLS + col];
}
int ansi_col(const ansi_t* t) { return t->state.col; }
int ansi_row(const ansi_t* t) { return t->state.row; }
bool ansi_cursor_shown(const ansi_t* t) { return t->state.cursor_shown; }
uint8_t ansi_attr(const ansi_t* t) { return t->state.attr; }
int ansi_view_offset(const ansi_t* t) { return t->view.offset; }
int ansi_scrollback_lines(const ansi_t* t) { return t->screen.back_count; }
bool ansi_ice(const ansi_t* t) { return t->state.ice; }

bool ansi_blinking(const ansi_t* t) {
  if (t->state.ice) return false;
  uint16_t shown[ROWS * COLS];
  view_cells(t, shown);
  for (uint16_t cell : shown)
    if (cell & 0x8000) return true;
  return false;
}

}  // namespace terminal
