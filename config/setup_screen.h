// The text screen of the two setup programs: coloured text on an 80 x 25
// console with the cursor position followed as text is written (so the line
// editor can go "up one line"), single keys, the one-line editor edit_field
// and the yes/no question.
#pragma once
#include <cstddef>
#include <string>

namespace config {

bool screen_open();   // the console on standard input/output, rows 1-25 as the screen
void screen_close();  // colours, scroll region and terminal mode restored
[[noreturn]] void screen_quit(int code);  // screen_close, then exit with code

// A text in several colours, written piece by piece.
struct segment {
  int colour;
  const char* text;
};
void screen_segments(const segment* s, int n);
void screen_clear();
void screen_at(int col, int row);  // 1-based
void screen_colour(int c);
void screen_clear_eol();
void screen_text(const char* s);  // "\n" moves to the start of the next line
void screen_textf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int screen_col();
int screen_row();
// Lines the screen has scrolled up since it was opened (text written past row 25).
int screen_scrolled();
int screen_key();  // the next key (PC codes: 0 then a scan code for extended keys); -1 at end of input
// One whole key for "press any key": an extended key's scan code is taken with
// its prefix (0 is returned), so it never reaches the next field as a character.
int screen_any_key();

// One step of the line editor, apart from the screen so it can be tested alone.
struct edit_state {
  std::string text;
  size_t max_len;
  bool after_prefix;  // the previous key was 0 or 224: this one is a scan code
  // The text is the field's current value, untouched yet: a character typed
  // first replaces it (as in a form whose field is selected), Backspace
  // edits it instead.
  bool preloaded = false;
};
enum edit_result { EDIT_MORE, EDIT_DONE, EDIT_ESCAPE };
// Backspace (8) removes the last character, Enter (13, or 10) ends, Escape (27)
// abandons, 32-122 are appended while shorter than max_len (the first one
// replacing a preloaded text); all else is ignored.
edit_result edit_key(edit_state* st, int key);

// The line editor on the screen: the field starts one line up from the cursor,
// shows *text (the caller preloads it) in white and is redrawn after each key.
// Returns false on Escape or the end of input: the caller ends the program.
bool edit_field(std::string* text, size_t max_len);
// edit_field on a preloaded text; Escape ends the program (exit code 1).
std::string read_field(const std::string& preload, size_t max_len);

// A setup program's welcome screen: the text from column 1 of `row`, then one
// key; Escape ends the program (exit code 1).
void welcome_screen(int row, const segment* text, int n);

// Single keys with echo until y, n or Enter: 1 for y, 0 for n or Enter,
// -1 on Escape or the end of input.
int ask_yes_no();

// Decimal value of a field as the setup programs read numbers: leading blanks
// and sign, then digits; text that is not a number is 0; too large a number
// comes out as a value outside every accepted range.
long field_number(const std::string& text);

}  // namespace config
