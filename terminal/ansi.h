// The ANSI-BBS terminal of tvxterm: a screen of CP437 cells (the one text
// size, platform/text_size.h) that bytes from a BBS are drawn on, the
// replies a BBS asks for, the keys a caller types as a BBS expects them, and
// a scrollback of the lines that scrolled off the top. It is one context, ansi_t, that its owner creates,
// passes to every call and destroys; the parser in it keeps its state
// between calls, so the host's bytes may be split anywhere, and nothing it
// reads grows memory.
//
// What the screen understands: printable bytes (and the CP437 glyphs of the
// control codes without a meaning below), wrapping at once after column 80
// as ANSI.SYS does; BEL (the owner's bell), BS, HT (every 8 columns, at the
// line's end on to the next line), LF, CR, FF (clear, home); SUB (Ctrl-Z,
// an art file's end: not shown, nor the SAUCE record and comment after it);
// ESC 7 / ESC 8 (cursor and colours), ESC D / E / M, ESC c (reset);
// CSI: CUU CUD CUF CUB CNL CPL CHA HPA VPA CUP HVP ED EL ICH DCH IL DL ECH
// SU SD CHT CBT REP, SGR (bold = bright foreground, 21 leaves it, blink and
// 100-107 set attribute bit 7, reverse, conceal, 90-97, 38/48;5;n for
// n < 16), s / u, DECSTBM (r), 6n (ESC[row;colR), 5n (ESC[0n), 255n (the
// size), c (ESC[?1;0c), ?25 h/l (cursor), ?7 / =7 h/l (autowrap), ?33 h/l
// (iCE colours: bit 7 a bright background; without them, the default, it blinks).
// Skipped safely: other CSI finals, private and intermediate forms, ANSI
// music (ESC[| or ESC[N, and ESC[M followed by a music letter, up to 0x0E),
// DCS / OSC / APC / PM / SOS strings up to ST or BEL (sixels), RIPscrip lines
// ("!|" at the start of a line, up to its end). Numbers clamp at 9999; a
// control sequence longer than 128 bytes, or with more than 16 numbers, is
// skipped to its end.
//
// Keys out (ansi_key): ASCII as is (Enter CR, Backspace 8, Esc 27); Up
// ESC[A, Down ESC[B, Right ESC[C, Left ESC[D, Home ESC[H, End ESC[K,
// PgUp ESC[V, PgDn ESC[U, Ins ESC[@, Del 0x7F, F1-F4 ESC O P..S,
// F5-F10 ESC[15~ ESC[17~ ESC[18~ ESC[19~ ESC[20~ ESC[21~, Alt-letter ESC and
// the lower-case letter. Shift-PgUp / Shift-PgDn page the scrollback and
// send nothing; every key that sends bytes returns to the live screen.
// Shift-Ins (Ctrl+Shift+V) pastes: see ansi_paste.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text_size.h"

namespace terminal {

constexpr int ANSI_SCROLLBACK = 500;      // lines kept above the screen
constexpr size_t ANSI_REPLY_MAX = 256;    // replies owed beyond this are dropped
constexpr int ANSI_WHEEL_LINES = 3;       // scrollback lines per wheel notch

struct ansi_t;

// What the terminal asks of its owner; a callback left null is not asked.
struct ansi_callbacks {
  void (*bell)(void* ctx) = nullptr;  // BEL from the host: must not wait
  int (*wheel)(void* ctx) = nullptr;  // wheel notches turned since the last ask, + towards older lines
  void* ctx = nullptr;
};

ansi_t* ansi_create();  // blank screen, attr 7, cursor home, no callbacks
void ansi_destroy(ansi_t* t);
void ansi_set_callbacks(ansi_t* t, const ansi_callbacks& on);

void ansi_reset(ansi_t* t);                                   // as created, scrollback emptied; the callbacks stay
void ansi_feed(ansi_t* t, const uint8_t* bytes, size_t n);    // bytes from the host, any split
size_t ansi_take_reply(ansi_t* t, uint8_t* out, size_t max);  // bytes owed to the host (ESC[6n report...), drained
// One PC key (ascii, or 0 + scan code) as bytes for the host; returns their count.
int ansi_key(ansi_t* t, int ascii, int scan, uint8_t out[8]);
// Pasted text (UTF-8) as the keys the host gets: printable characters as
// their CP437 bytes and Tab, each line end (CR LF, LF or CR) one CR as Enter
// sends, everything else left out (a control byte could start a command at
// the host; a character CP437 lacks has no byte); at most ANSI_PASTE_MAX bytes.
constexpr size_t ANSI_PASTE_MAX = 4096;
std::string ansi_paste(const std::string& text);
void ansi_scroll_view(ansi_t* t, int lines);  // + older / - newer into the scrollback; clamped
// A selection of the cells the view shows, in reading order from one cell to
// another (0-based, clamped to the screen), as terminals select with the
// mouse: ansi_show shows it reversed; its text is UTF-8, each line without
// its trailing blanks, lines joined by "\n".
void ansi_select(ansi_t* t, int col0, int row0, int col1, int row1);
void ansi_select_none(ansi_t* t);
std::string ansi_selected_text(const ansi_t* t);
void ansi_view_live(ansi_t* t);  // back to the live screen (any key sent to the host does it)
// Puts the shown screen (the live one, or a scrollback view without cursor
// and with " Scrollback -N " in its bottom right corner) on the platform
// text screen and shows text mode. It first takes the wheel turned since
// the last call (the wheel callback) into the view.
void ansi_show(ansi_t* t);

// The screen and its scrollback as bytes, and back: kept across the
// process replacements of a visit (tvxterm, tvxboard, tvxterm), so that the
// caller still scrolls back to what the BBS showed before the game. Restore
// refuses bytes of another length or layout and then leaves the terminal as
// it was.
std::string ansi_state_bytes(const ansi_t* t);
bool ansi_restore(ansi_t* t, const std::string& bytes);

// Inspection, for the session and the tests.
uint16_t ansi_cell(const ansi_t* t, int col, int row);  // live screen, 0-based: CP437 char | attr << 8
int ansi_col(const ansi_t* t);                          // cursor, 0-based
int ansi_row(const ansi_t* t);
bool ansi_cursor_shown(const ansi_t* t);     // ESC[?25h/l
uint8_t ansi_attr(const ansi_t* t);          // attribute new characters get
int ansi_view_offset(const ansi_t* t);       // 0 live; n: the view is n lines back
int ansi_scrollback_lines(const ansi_t* t);  // lines held, at most ANSI_SCROLLBACK
bool ansi_ice(const ansi_t* t);              // ESC[?33h in force
// Blinking cells are on the shown screen: the view redraws them in time.
bool ansi_blinking(const ansi_t* t);

}  // namespace terminal
