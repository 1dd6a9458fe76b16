// The 80 x 25 text screen of the client programs' text mode: characters with
// colour attributes, a cursor, and the ANSI colour sequences the rankings
// files and exit routines write. Shown in the window with the 8 x 16 font,
// dumped as text headless.
#pragma once
#include <cstdint>
#include <string>

#include "platform/text_size.h"

namespace platform {

void text_clear();                       // clrscr with the current attribute
void text_goto(int col, int row);        // 1-based, as gotoxy
void text_attr(uint8_t attr);            // background << 4 | foreground
uint8_t text_get_attr();
void text_write(const char* s);          // with \r \n \b \t and ANSI ESC[...m / J / H / K
void text_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void text_putc(char c);
void text_cursor(bool visible);
int text_col();                          // 1-based, as wherex
int text_row();                          // 1-based, as wherey
uint16_t text_cell(int col, int row);    // 0-based; char | attr << 8
void text_reset();                       // tests
// The whole screen at once from a terminal emulator: 80 x 25 cells (row by
// row, char | attr << 8), the cursor (0-based) and whether it shows. Until
// the next text_clear or text_reset, attribute bit 7 is a bright
// background (iCE colours) when `ice`, else it blinks: such a cell's
// character is hidden while text_blink_hidden(true) is in force.
void text_load_cells(const uint16_t* cells, int col, int row, bool cursor, bool ice = true);
void text_blink_hidden(bool hidden);
// A character of the PC's code page as UTF-8 (NUL as a blank, the other
// control codes as their glyphs), for text that leaves the screen:
// snapshots, the clipboard.
const char* cp437_utf8(uint8_t c);
// The code page's character for one Unicode code point, 0 when it has none
// (ASCII as itself, the control glyphs never: typed text has no controls).
uint8_t unicode_cp437(uint32_t code_point);
// UTF-8 text as the code page's bytes: each character it has as its byte,
// the others left out. Bytes that are not UTF-8 are taken one by one as
// Latin-1, as a keyboard or clipboard may hand them.
std::string utf8_cp437(const std::string& text);
// graphics mode or text mode is shown (set by initgraph/restorecrtmode/closegraph)
bool text_mode_shown();
void text_mode_show(bool text);
// The screen as 640 x 400 colour indices (8 x 16 font, cursor when visible),
// for the window and the snapshots.
void text_render(uint8_t* out);
// The same into a buffer that keeps what it was given last: memo tells
// what each row of the buffer holds, and only the rows that differ are
// drawn again. Whoever writes the buffer otherwise clears memo's rows.
struct text_render_memo {
  bool valid[TEXT_ROWS] = {};
  uint16_t cells[TEXT_ROWS][TEXT_COLS];
  int cursor_col[TEXT_ROWS];  // the cursor's column on the row, -1 none
  bool blink_hidden = false, bright_bg = false;
};
void text_render_kept(uint8_t* out, text_render_memo* memo);

}  // namespace platform
