// Runs a setup program on a pseudo-terminal of 80 x 25 in a directory, types
// key steps into it and collects what it wrote; every wait is bounded.
#pragma once
#include <string>
#include <vector>

#include "tests/common/test_files.h"

struct pty_result {
  std::string raw;     // the bytes the program wrote
  std::string text;    // the same without escape sequences and carriage returns
  std::string colour;  // per character of text: the PC colour (0-15) as 'a' + colour
  int exit_code;       // -1 when it had to be killed
  // The 80 x 25 screen as a terminal shows it, before each step is typed and
  // at the end (steps + 1 pictures), rows joined by "\n", trailing blanks cut.
  std::vector<std::string> screens;
};

// Each step is sent after the program has been quiet for a moment (it waits
// for a key), so a lone Escape is never taken for the start of a sequence.
// `args` follow the program's name on its command line.
pty_result run_on_pty(const std::string& program, const std::string& dir, const std::vector<std::string>& steps,
                      const std::vector<std::string>& args = {});

// The colour of the first character of the n-th (0-based) occurrence of what in text; -1 if absent.
int colour_of(const pty_result& r, const std::string& what, int n = 0);
int count_of(const std::string& text, const std::string& what);

std::string make_temp_dir();
// TVXBOARD.CFG of termsetup run in dir: dir/tvx/TVXBOARD.CFG (the directory is made).
std::string settings_file(const std::string& dir);
using tvxtest::read_all;  // a file's bytes ("" when unreadable)
using tvxtest::write_all;
// Row n (1-based) of a screen picture.
std::string row_of(const std::string& screen, int n);
