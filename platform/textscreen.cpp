// The 80 x 25 text screen: cells, cursor, control characters, the ANSI
// sequences of the rankings files and exit prompts, and its rendering with
// the 8 x 16 font for the window and the snapshots.
#include "platform/textscreen.h"
#include "platform/format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fonts.h"

namespace platform {

namespace {

// Interprets a byte stream as DOS text output with ANSI sequences, keeps the result as a grid of
// character and attribute cells, and paints that grid into a buffer of one byte per pixel. The
// text_putc, text_write and text_printf calls feed put_char one byte at a time, and its escape
// state lives in g_text, so a sequence may be split across calls. Its final byte hands the
// collected parameters to run_csi. text_load_cells bypasses this path and replaces the whole grid.
// Rendering reads g_text without changing it; the code page 437 conversions at the end do not use
// it.
constexpr uint8_t DEFAULT_ATTR = 0x07;  // light grey on black
constexpr int MAX_PARAMS = 8;

enum class esc_state { none, esc, csi };

// The text screen; owned by this module, reached only through textscreen.h.
struct text_state {
  // Character code in the low byte, attribute in the high byte: foreground in bits 0-3 of the
  // attribute, background in bits 4-6, blink or bright background in bit 7.
  uint16_t cells[TEXT_ROWS][TEXT_COLS];
  uint8_t attr = DEFAULT_ATTR;
  bool bold = false;           // ESC[1m: kept apart so later colours stay bright
  int col = 0, row = 0;        // 0-based
  int saved_col = 0, saved_row = 0;
  bool cursor = true;
  bool shown = true;           // programs start in text mode
  bool bright_bg = false;      // bit 7 of an attribute: bright background, not blink
  bool blink_hidden = false;   // the blink's off phase: blinking characters not drawn
  esc_state esc = esc_state::none;
  int params[MAX_PARAMS];
  int nparams = 0;
  // True while digits of the newest parameter arrive, so that a ';' can tell the end of a number
  // from an empty parameter.
  bool param_open = false;
};
text_state g_text;

// Blanks take the current attribute, so clearing and scrolling paint its background: attribute
// 0x17 gives 0x1720.
uint16_t blank() { return static_cast<uint16_t>(' ' | g_text.attr << 8); }

void clear_cells(int from, int to) {  // linear cell indices, inclusive
  for (int i = from; i <= to; ++i) g_text.cells[i / TEXT_COLS][i % TEXT_COLS] = blank();
}

// The row ranges overlap, hence memmove. The freed bottom row is blanked in the current attribute.
void scroll_up() {
  std::memmove(g_text.cells[0], g_text.cells[1], sizeof(g_text.cells[0]) * (TEXT_ROWS - 1));
  clear_cells((TEXT_ROWS - 1) * TEXT_COLS, TEXT_ROWS * TEXT_COLS - 1);
}

void line_feed() {
  if (++g_text.row >= TEXT_ROWS) {
    g_text.row = TEXT_ROWS - 1;
    scroll_up();
  }
}

// ANSI colour numbers (red = 1, blue = 4) to the PC's (blue = 1, red = 4).
constexpr uint8_t k_ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void apply_sgr() {
  // ESC[m without parameters is a reset, the same as ESC[0m.
  if (g_text.nparams == 0) g_text.params[g_text.nparams++] = 0;
  for (int i = 0; i < g_text.nparams; ++i) {
    int p = g_text.params[i];
    // Read again for each parameter, because each one builds on the attribute the previous one
    // stored. From 0x07, ESC[1;33;44m goes to 0x0F, 0x0E and then 0x1E.
    uint8_t fg = g_text.attr & 0x0F, bg = (g_text.attr >> 4) & 0x0F;
    if (p == 0) {
      g_text.bold = false;
      fg = 7;
      bg = 0;
    } else if (p == 1) {
      g_text.bold = true;
      fg |= 8;
    } else if (p == 22) {
      g_text.bold = false;
      fg &= 7;
    } else if (p == 5) {
      bg |= 8;  // the blink bit
    } else if (p == 25) {
      bg &= 7;
    } else if (p == 7) {
      // Only the three colour bits change places; brightness and blink stay where they are, so
      // 0x1E becomes 0x69.
      uint8_t t = fg & 7;
      fg = (bg & 7) | (fg & 8);
      bg = t | (bg & 8);
    } else if (p >= 30 && p <= 37) {
      fg = k_ansi_to_pc[p - 30] | (g_text.bold ? 8 : 0);
    } else if (p == 39) {
      fg = 7 | (g_text.bold ? 8 : 0);
    } else if (p >= 40 && p <= 47) {
      // Bit 3 of the background is the blink bit, which a new colour must not clear.
      bg = k_ansi_to_pc[p - 40] | (bg & 8);
    } else if (p == 49) {
      bg &= 8;
    }
    g_text.attr = static_cast<uint8_t>(bg << 4 | fg);
  }
}

// A missing parameter and an explicit 0 both give the default, so ESC[0A moves up one row. Erase
// modes, where 0 has its own meaning, read params directly instead.
int param(int i, int def) { return (i < g_text.nparams && g_text.params[i] > 0) ? g_text.params[i] : def; }

// Cursor movement stops at the edges; it neither wraps nor scrolls.
void clamp_cursor() {
  if (g_text.col < 0) g_text.col = 0;
  if (g_text.col >= TEXT_COLS) g_text.col = TEXT_COLS - 1;
  if (g_text.row < 0) g_text.row = 0;
  if (g_text.row >= TEXT_ROWS) g_text.row = TEXT_ROWS - 1;
}

void run_csi(char final) {
  // Linear index of the cursor's cell, as clear_cells expects. Both partial erases include this
  // cell.
  int here = g_text.row * TEXT_COLS + g_text.col;
  int mode = g_text.nparams ? g_text.params[0] : 0;
  switch (final) {
    case 'm': apply_sgr(); break;
    case 'H':
    case 'f':
      g_text.row = param(0, 1) - 1;
      g_text.col = param(1, 1) - 1;
      clamp_cursor();
      break;
    case 'A': g_text.row -= param(0, 1); clamp_cursor(); break;
    case 'B': g_text.row += param(0, 1); clamp_cursor(); break;
    case 'C': g_text.col += param(0, 1); clamp_cursor(); break;
    case 'D': g_text.col -= param(0, 1); clamp_cursor(); break;
    case 'J':
      if (mode == 2) {  // as ANSI.SYS: the whole screen, cursor home
        clear_cells(0, TEXT_ROWS * TEXT_COLS - 1);
        g_text.col = g_text.row = 0;
      } else if (mode == 1) {
        clear_cells(0, here);
      } else {
        clear_cells(here, TEXT_ROWS * TEXT_COLS - 1);
      }
      break;
    case 'K': {
      int start = g_text.row * TEXT_COLS;
      if (mode == 2)
        clear_cells(start, start + TEXT_COLS - 1);
      else if (mode == 1)
        clear_cells(start, here);
      else
        clear_cells(here, start + TEXT_COLS - 1);
      break;
    }
    case 's': g_text.saved_col = g_text.col; g_text.saved_row = g_text.row; break;
    // Needs no clamping: the saved position was a cursor position inside the screen, or is the
    // initial 0, 0.
    case 'u': g_text.col = g_text.saved_col; g_text.row = g_text.saved_row; break;
    default: break;  // other sequences are swallowed
  }
}

void put_char(unsigned char c) {
  if (g_text.esc == esc_state::esc) {
    if (c == '[') {
      g_text.esc = esc_state::csi;
      g_text.nparams = 0;
      g_text.param_open = false;
      return;
    }
    // Control falls through to the switch below, so a second ESC here starts a new sequence.
    g_text.esc = esc_state::none;  // a lone ESC: drop it, show what follows
  } else if (g_text.esc == esc_state::csi) {
    if (c >= '0' && c <= '9') {
      if (!g_text.param_open) {
        if (g_text.nparams < MAX_PARAMS) g_text.params[g_text.nparams++] = 0;
        g_text.param_open = true;
      }
      int& p = g_text.params[g_text.nparams - 1];
      // The limit lets a value reach 99999 at most, so a long run of digits cannot overflow; the
      // cursor moves clamp the result afterwards.
      if (p < 10000) p = p * 10 + (c - '0');
      return;
    }
    if (c == ';') {
      // An empty parameter is stored as 0 to keep the later ones in position: ESC[;5H holds 0 and
      // 5 and goes to row 1, column 5.
      if (!g_text.param_open && g_text.nparams < MAX_PARAMS) g_text.params[g_text.nparams++] = 0;
      g_text.param_open = false;
      return;
    }
    if (c == '?' || c == '=') return;  // private-mode markers
    // Whatever byte is left ends the sequence, and run_csi ignores those it does not know, so
    // nothing of it is printed.
    g_text.esc = esc_state::none;
    run_csi(static_cast<char>(c));
    return;
  }
  switch (c) {
    case 27: g_text.esc = esc_state::esc; return;
    case '\r': g_text.col = 0; return;
    case '\n': g_text.col = 0; line_feed(); return;  // DOS text mode writes CR LF
    case '\b': if (g_text.col > 0) --g_text.col; return;
    case '\t':
      // Moves to the next multiple of 8 without overwriting cells: column index 5 goes to 8, while
      // 72 to 79 reach 80 and wrap.
      g_text.col = (g_text.col / 8 + 1) * 8;
      if (g_text.col >= TEXT_COLS) {
        g_text.col = 0;
        line_feed();
      }
      return;
    case 7: return;  // bell: the screen shows nothing
    default: break;
  }
  if (g_text.col >= TEXT_COLS) {
    g_text.col = 0;
    line_feed();
  }
  g_text.cells[g_text.row][g_text.col] = static_cast<uint16_t>(c | g_text.attr << 8);
  // The wrap happens as soon as the last column is written. A full 80-character line followed by
  // \n therefore leaves an empty row, and writing the bottom right cell scrolls the screen.
  if (++g_text.col >= TEXT_COLS) {
    g_text.col = 0;
    line_feed();
  }
}

// Constructed after g_text, which is defined earlier in the same source. Without it the cells
// would start as zeros, black on black, instead of spaces in the default attribute.
struct init_cells {
  init_cells() { clear_cells(0, TEXT_ROWS * TEXT_COLS - 1); }
} g_init_cells;

}  // namespace

// Keeps the current attribute and fills with it. Also ends the bright background mode that
// text_load_cells may have set.
void text_clear() {
  g_text.bright_bg = false;
  clear_cells(0, TEXT_ROWS * TEXT_COLS - 1);
  g_text.col = g_text.row = 0;
}

void text_goto(int col, int row) {
  if (col < 1 || col > TEXT_COLS || row < 1 || row > TEXT_ROWS) return;  // as gotoxy: ignored
  g_text.col = col - 1;
  g_text.row = row - 1;
}

void text_attr(uint8_t attr) {
  g_text.attr = attr;
  // Bold follows the brightness bit, so a later ESC[31m after attribute 0x0F gives 0x0C, still
  // bright.
  g_text.bold = (attr & 8) != 0;
}
uint8_t text_get_attr() { return g_text.attr; }

void text_putc(char c) { put_char(static_cast<unsigned char>(c)); }

void text_write(const char* s) {
  if (!s) return;
  for (; *s; ++s) put_char(static_cast<unsigned char>(*s));
}

void text_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  text_write(text.c_str());
}

void text_cursor(bool visible) { g_text.cursor = visible; }
int text_col() { return g_text.col + 1; }
int text_row() { return g_text.row + 1; }

// Takes 0-based positions, unlike text_goto, text_col and text_row, and returns 0 outside the
// screen.
uint16_t text_cell(int col, int row) {
  if (col < 0 || col >= TEXT_COLS || row < 0 || row >= TEXT_ROWS) return 0;
  return g_text.cells[row][col];
}

void text_reset() {
  // Must come before text_clear, which fills the cells with this attribute.
  g_text.attr = DEFAULT_ATTR;
  g_text.bold = false;
  g_text.esc = esc_state::none;
  g_text.nparams = 0;
  g_text.cursor = true;
  g_text.shown = true;
  g_text.saved_col = g_text.saved_row = 0;
  text_clear();
}

// The caller supplies all 2000 cells, row by row. A cursor position outside the screen is clamped,
// a half-read escape sequence is dropped, and the attribute for later output is unchanged.
void text_load_cells(const uint16_t* cells, int col, int row, bool cursor, bool ice) {
  if (!cells) return;
  std::memcpy(g_text.cells, cells, sizeof g_text.cells);
  g_text.col = col < 0 ? 0 : col >= TEXT_COLS ? TEXT_COLS - 1 : col;
  g_text.row = row < 0 ? 0 : row >= TEXT_ROWS ? TEXT_ROWS - 1 : row;
  g_text.cursor = cursor;
  g_text.bright_bg = ice;
  g_text.esc = esc_state::none;
}

void text_blink_hidden(bool hidden) { g_text.blink_hidden = hidden; }

bool text_mode_shown() { return g_text.shown; }
void text_mode_show(bool text) { g_text.shown = text; }

void text_render(uint8_t* out) { text_render_kept(out, nullptr); }

// The buffer needs 640 x 400 bytes, each receiving a colour number from 0 to 15. With a memo,
// unchanged rows are not written, so pass the same buffer with its contents intact each time, or
// clear the valid flags first.
void text_render_kept(uint8_t* out, text_render_memo* memo) {
  if (!out) return;
  if (memo && (memo->blink_hidden != g_text.blink_hidden || memo->bright_bg != g_text.bright_bg)) {
    std::fill(memo->valid, memo->valid + TEXT_ROWS, false);  // every blinking cell or background may differ
    memo->blink_hidden = g_text.blink_hidden;
    memo->bright_bg = g_text.bright_bg;
  }
  constexpr int W = TEXT_COLS * 8;
  // Each glyph row byte spread to eight 0x00/0xFF bytes, so a cell row is
  // written as one 64-bit mix of the two colours.
  static const struct spread {
    uint64_t m[256];
    spread() {
      for (int b = 0; b < 256; ++b) {
        uint8_t bytes[8];
        for (int x = 0; x < 8; ++x) bytes[x] = (b & (0x80 >> x)) ? 0xFF : 0x00;
        // Copying the bytes keeps the leftmost pixel first in memory whatever the machine's byte
        // order; 0x81 gives FF, six 00, FF.
        std::memcpy(&m[b], bytes, 8);
      }
    }
  } k_spread;
  constexpr uint64_t ONES = 0x0101010101010101ull;
  // Attribute 0x9E has background 9 in bright mode; otherwise its background is 1 and the
  // character blinks.
  const uint8_t bg_mask = g_text.bright_bg ? 0x0F : 0x07;
  for (int r = 0; r < TEXT_ROWS; ++r) {
    if (memo) {
      // The row as the buffer holds it already: left alone.
      const int cur = g_text.cursor && r == g_text.row ? g_text.col : -1;
      // A row without the cursor records -1, so when the cursor moves between rows, both the old
      // and the new row fail this test and are redrawn.
      if (memo->valid[r] && memo->cursor_col[r] == cur &&
          std::memcmp(memo->cells[r], g_text.cells[r], sizeof memo->cells[r]) == 0)
        continue;
      std::memcpy(memo->cells[r], g_text.cells[r], sizeof memo->cells[r]);
      memo->cursor_col[r] = cur;
      memo->valid[r] = true;
    }
    for (int c = 0; c < TEXT_COLS; ++c) {
      uint16_t cell = g_text.cells[r][c];
      const uint8_t* gl = font8x16[cell & 0xFF];
      uint8_t a = static_cast<uint8_t>(cell >> 8);
      uint8_t fg = a & 0x0F, bg = (a >> 4) & bg_mask;
      if (!g_text.bright_bg && (a & 0x80) && g_text.blink_hidden) fg = bg;
      bool cur = g_text.cursor && r == g_text.row && c == g_text.col;
      for (int y = 0; y < 16; ++y) {
        uint8_t bits = gl[y];
        if (cur && y >= 14) bits = 0xFF;  // the underline cursor
        uint64_t m = k_spread.m[bits];
        // Multiplying by ONES repeats the colour in all eight bytes; the mask then picks
        // foreground where a glyph bit is set and background elsewhere.
        uint64_t v = (m & (fg * ONES)) | (~m & (bg * ONES));
        std::memcpy(out + (r * 16 + y) * W + c * 8, &v, 8);
      }
    }
  }
}

const char* cp437_utf8(uint8_t c) {
  static const char* high[128] = {
      "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
      "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
      "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
      "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
      "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
      "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
      "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
      "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " "};
  static const char* low[32] = {
      " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
      "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
  // One slot per code, so a returned pointer stays valid and several results can be used together.
  static char ascii[128][2];
  if (c >= 128) return high[c - 128];
  if (c < 32) return low[c];
  if (c == 127) return "⌂";
  ascii[c][0] = (char)c;
  ascii[c][1] = 0;
  return ascii[c];
}

namespace {

// Does not check the bytes, so callers must pass a complete sequence. C3 A9 gives 3 << 6 | 0x29,
// which is E9.
uint32_t utf8_code_point(const char* s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  if (p[0] < 0x80) return p[0];
  if ((p[0] & 0xE0) == 0xC0) return (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
  if ((p[0] & 0xF0) == 0xE0) return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
  return (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
}

}  // namespace

// Returns 0 when there is no match. The pictures cp437_utf8 shows for codes below 32 and for 127
// are not searched, so they also give 0.
uint8_t unicode_cp437(uint32_t cp) {
  if (cp < 128) return static_cast<uint8_t>(cp);
  // The upper half's table, read backwards once.
  static const struct reverse {
    uint32_t cp[128];
    reverse() {
      for (int i = 0; i < 128; ++i) cp[i] = utf8_code_point(cp437_utf8(static_cast<uint8_t>(128 + i)));
    }
  } k_rev;
  if (cp == 0xA0) return 0xFF;  // the no-break space the table shows as a blank
  // Stops before entry 127, the blank for code 255, which the line above has handled.
  for (int i = 0; i < 127; ++i)
    if (k_rev.cp[i] == cp) return static_cast<uint8_t>(128 + i);
  return 0;
}

std::string utf8_cp437(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // The length test comes first, so the loop below cannot read past the end of the text.
    bool whole = len > 0 && i + static_cast<size_t>(len) <= text.size();
    for (int k = 1; whole && k < len; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    // A lone byte E9 is thus taken as U+00E9 and becomes 0x82.
    uint32_t cp = c;  // not UTF-8: the byte as Latin-1
    if (whole) cp = utf8_code_point(text.c_str() + i);
    else len = 1;
    uint8_t b = unicode_cp437(cp);
    // Characters without a code page 437 equivalent are left out, as are NUL bytes, so the result
    // can be shorter than the text.
    if (b != 0) out += static_cast<char>(b);
    i += static_cast<size_t>(len);
  }
  return out;
}

}  // namespace platform
