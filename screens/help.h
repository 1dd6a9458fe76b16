// The help viewer of both client programs and its file format: a help file
// holds lettered topics ("@" + letter), word-wrapped into a line buffer and
// shown a page at a time in a text area. tvxterm's full-screen help is here;
// tvxboard's help beside the board is game/help_demo.
#pragma once
#include <string>
#include <vector>

#include "platform/colours.h"
#include "screens/grid.h"

namespace screens {

// A topic as the parser leaves it: wrapped lines and the successor letter
// (0 when the topic ended at 0xFF or the end of the file).
struct help_text {
  std::vector<std::string> lines;  // buffer of `capacity` lines; only line_count used
  int line_count = 0;
  int last_line = 0;      // the line being filled when the topic ended (empty after a closing paragraph)
  char successor = 0;
  bool found = false;     // "@" + letter was in the file
  bool overflow = false;  // more lines than the buffer: the rest folded into the last line
};
// Parses topic `letter` from the file's bytes into a buffer of `capacity`
// lines of `width` characters. Never fails: damaged input gives what can be read.
help_text parse_help_topic(const std::string& bytes, char letter, int capacity, int width);

// The open viewer (one at a time): its topic, the place and colour of its
// text area, and whether it is tvxboard's (messages in the panel, pages
// composed on page 1) or tvxterm's.
struct help_viewer {
  help_text text;
  char topic = 0;
  int page = -1;  // -1 until a topic is loaded
  int per_page = 1;
  int width = 1;
  char successor = 0;
  bool board = true;
  // The text area (screen coordinates) and the line step.
  int left = 0, top = 0, right = 0, bottom = 0;
  int line_offset = 0;  // tvxboard writes 4 pixels lower
  int colour = platform::LIGHTCYAN;
};
help_viewer& viewer();
// Loads topic `letter` of the file into the viewer (page 0); a missing file
// or topic is said in a message that waits for a key.
void viewer_load(const char* file_name, char letter, int capacity);
void viewer_show(int page);
int viewer_last_page();
int viewer_page_start(int page);  // the topic's line that page starts with
// A viewer message; a "\n" in the text starts a second line.
void viewer_message(const char* text);
// The viewers' buttons: a label of one line, or two lines (bottom non-null).
void label_two_lines(const button_grid* g, int cell, const char* top, const char* bottom);
constexpr int HELP_GRID_FRAME = 12;
constexpr int HELP_LABEL_COLOUR = platform::YELLOW;

// tvxterm: the full-screen help on topic letter ("S" lobby, "N" new game
// options), from file tvxhelp1.hlp or tvxhelp2.hlp.
void help_screen(const char* file_name, char letter);

// The file beside the program or in the installed share directory
// (platform::data_path), or in the directory given to set_help_dir (tests;
// "" restores the default).
std::string help_path(const char* file_name);
void set_help_dir(const std::string& dir);

// Inspection for tests: the open viewer's topic letter (0 before the first),
// page (-1 before the first topic) and line count.
struct help_view {
  char topic;
  int page;
  int line_count;
};
help_view help_state();

}  // namespace screens
