// The text console of a terminal, for the setup programs and the door's
// local console: raw single keys as PC key codes (ASCII, or 0 then a scan
// code; DEL and Ctrl-H are 8; escape sequences of arrows, Home, End, PgUp,
// PgDn, Ins, Del, F1-F10 become 0 + scan code; ESC and a letter is that
// Alt-letter; NUL is 0, 3; a lone ESC is 27), conio-like output with ANSI colours (bold
// for 8-15), cursor placement and a scroll region.
#pragma once
#include <cstdint>

namespace platform {

bool con_open(int in_fd, int out_fd);   // raw mode when in_fd is a terminal; restores at con_close/exit
void con_close();
bool con_is_terminal();
int con_in_fd();

int con_kbhit();                        // nonzero when a key waits (no wait)
int con_getch();                        // waits; -1 on end of input
int con_getch_timeout(int timeout_ms);  // -1 time-out or end of input
int con_key_wait_ms(int timeout_ms);    // waits until a key is ready: 1, 0 time-out, -1 end of input

void con_textcolor(int c);              // 0-15 (+128 blink)
void con_textbackground(int c);         // 0-7
void con_textattr(uint8_t attr);
void con_clrscr();
void con_clreol();
void con_gotoxy(int x, int y);          // 1-based
void con_scroll_region(int top, int bottom);  // 1-based rows; 0,0 resets
void con_cursor(bool visible);
void con_puts(const char* s);           // \n written as CR LF (LF alone in plain text)
void con_putch(int c);
void con_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void con_flush();

// The cursor position as this module's output left it (1-based) and the
// terminal's size (80 x 25 when it cannot be asked).
int con_wherex();
int con_wherey();
void con_size(int* cols, int* rows);
// Colour and cursor sequences are written only to a terminal unless set
// here; without them the console writes plain text (a log, a pipe).
void con_set_ansi(bool on);

}  // namespace platform
