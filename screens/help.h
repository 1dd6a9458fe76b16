// The help viewer of both client programs and its file format: a help file
// holds lettered topics ("@" + letter), word-wrapped into a line buffer and
// shown a page at a time. tvxboard's help (four topics beside the board)
// also has the opening-move demonstration: 21 opening rolls played on the
// board, the player's game put aside and restored afterwards.
#pragma once
#include <string>
#include <vector>

namespace screens {

// A topic as the parser leaves it: wrapped lines and the successor letter
// (0 when the topic ended at 0xFF or the end of the file).
struct help_text {
  std::vector<std::string> lines;  // buffer of `capacity` lines; only line_count used
  int line_count = 0;
  char successor = 0;
  bool found = false;     // "@" + letter was in the file
  bool overflow = false;  // more lines than the buffer: the rest folded into the last line
};
// Parses topic `letter` from the file's bytes into a buffer of `capacity`
// lines of `width` characters. Never fails: damaged input gives what can be read.
help_text parse_help_topic(const std::string& bytes, char letter, int capacity, int width);

// tvxboard: the help viewer in the message panel, run from the "More" page.
void help();
// tvxterm: the full-screen help on topic letter ("S" lobby, "N" new game
// options), from file tvxhelp1.hlp or tvxhelp2.hlp.
void help_screen(const char* file_name, char letter);

// The file beside the program: platform::program_dir() + name, or the
// directory given to set_help_dir (tests; "" restores the default).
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

// The demonstration's moves for cell c (0-20): from/to board places, count moves.
struct opening_play {
  const char* roll;
  int count;
  int from[4], to[4];
};
const opening_play& opening(int cell);

}  // namespace screens
