// Input scripts, snapshots and recording: how a test (or a replay) drives a
// program without a person, and how a person's input is written down.
//
// THE SCRIPT LANGUAGE (TVX_SCRIPT=file; headless, or driving a real window)
//
// One command per line. Blank lines are ignored; a line whose first
// non-blank character is '#' is a comment, and so is anything from a '#'
// that follows the arguments of move/press/release/click/drag/wait/snap.
// Coordinates are screen pixels (0-639, 0-399).
//
//   move X Y                  the pointer moves to X Y
//   press [left|right] X Y    the pointer moves to X Y and the button goes down
//   release [left|right] X Y  the pointer moves to X Y and the button goes up
//   click [left|right] X Y    move, press, release (three events)
//   drag X1 Y1 X2 Y2          left press at X1 Y1, moves of at most 8 pixels,
//                             release at X2 Y2
//   key NAME                  one key: a single character stands for itself
//                             ("key #" is the character #); otherwise, in any
//                             letter case: ESC ENTER BACKSPACE TAB DEL INS HOME
//                             END PGUP PGDN UP DOWN LEFT RIGHT F1..F10 ALT-X
//                             (any letter), and also SPACE, CTRL-X (any letter)
//                             and BREAK (Control-Break), SHIFT-PGUP,
//                             SHIFT-PGDN, and WHEELUP / WHEELDOWN (one notch
//                             of the mouse wheel)
//   type TEXT                 one key per character of TEXT (everything after
//                             the single blank behind "type", taken literally)
//   close                     the window is closed (a Control-Break after
//                             which no key can come)
//   wait MS                   MS milliseconds pass with no input
//   snap NAME                 writes NAME.png of what the screen shows
//                             (640 x 350 in graphics mode, pointer included;
//                             640 x 400 in text mode) and, in text mode,
//                             NAME.txt (the 25 lines, trailing blanks cut)
//                             into TVX_SNAPDIR (default "."). NAME is made of
//                             letters, digits, '_', '-' and '.', and does
//                             not begin with '.'.
//
// Each input poll takes at most the next input event. A poll that reaches a
// wait moves the virtual clock on by the whole wait and finds no input; a
// bounded input_wait reaching it uses up only its own time-out of the wait.
// When the script is used up and the program asks for input again, the
// program writes the snapshot "end", prints "input script ended" on stderr
// and exits with status 3. A malformed line ends the program at start with
// "TVX_SCRIPT <file>: line <n>: <reason>" on stderr and exit status 2 (also
// when the file cannot be read). A script spans process replacement: the
// position of the next event is passed to the new program in TVX_SCRIPT_POS.
//
// TVX_RECORD=file in "sdl" mode appends the user's input in this language
// (move, press, release, key, and wait for pauses of 100 ms or more).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One input event, as the back-ends and the script deliver it.
enum input_kind { IN_MOVE, IN_PRESS, IN_RELEASE, IN_KEY, IN_BREAK, IN_WHEEL, IN_CLOSE };
struct input_event {
  input_kind kind;
  int x, y;          // IN_MOVE, IN_PRESS, IN_RELEASE
  int button;        // 0 left, 1 right
  int ascii, scan;   // IN_KEY: ascii, or ascii 0 and the scan code
  int wheel;         // IN_WHEEL: notches, + up
};

// A parsed script step: an input event, a wait or a snapshot.
enum step_kind { STEP_INPUT, STEP_WAIT, STEP_SNAP };
struct script_step {
  step_kind kind;
  input_event ev;
  int ms;
  std::string name;
  int line;          // 1-based line of the script file
};

// Parses script text; false with "line N: reason" in *err.
bool script_parse(const std::string& text, std::vector<script_step>* steps, std::string* err);

// The running script (module state in script.cpp).
bool script_load_file(const std::string& path, std::string* err);
bool script_load_text(const std::string& text, std::string* err);  // tests
bool script_active();
const script_step* script_peek();  // nullptr when used up
void script_advance();
int script_wait_left();            // ms still to pass of the current wait step
void script_wait_use(int ms);      // part of the current wait has passed
int script_wait_used();            // ms of the current wait already passed
size_t script_position();          // index of the next step
void script_set_position(size_t pos);
void script_reset();               // no script

// Key names of the language, both ways.
bool key_from_name(const std::string& name, int* ascii, int* scan);
std::string key_to_name(int ascii, int scan);   // "" when the key has no name

// Recording: each event becomes one script line; pauses become waits.
bool record_open(const std::string& path);
void record_event(const input_event& ev, int64_t real_ms);
void record_close();
// While on, keys are left out of the recording (one comment line marks the
// place): a password typed into a prompt is never written to the file.
void record_secret(bool on);

// PNG files: 8-bit RGB, written from colour indices through the palette.
bool png_write_indexed(const std::string& path, const uint8_t* pixels, int w, int h);
bool png_read_rgb(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb);

// Snapshot directory: TVX_SNAPDIR or ".".
std::string snap_dir();
bool snap_name_ok(const std::string& name);

}  // namespace platform
