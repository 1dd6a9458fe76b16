// What the whole-program tests of the board share: whole-file reads and
// writes, running a program headless on a script in a scratch directory with
// a bound on its time, and snapshots read back as palette indices.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/test_files.h"

namespace gametest {

namespace fs = std::filesystem;

using tvxtest::read_all;
using tvxtest::write_all;
// Where a program run in `dir` keeps the settings file `name` (dir/tvx/name);
// the directory is made.
fs::path settings_file(const fs::path& dir, const char* name);

struct run_result {
  int status = -1;  // exit status, 128 + signal, -1 when it had to be killed
  std::string err;  // what it wrote on standard error, or "timed out"
};

// Runs `program` with `args` in `dir` (headless, dummy audio, the script
// written to dir/script.txt, snapshots into dir, the caller's settings in
// dir/tvx: XDG_CONFIG_HOME=dir) with `env` set on top, and waits at most
// two minutes.
run_result run_headless(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
                        const std::string& script,
                        const std::vector<std::pair<std::string, std::string>>& env);

// A snapshot as palette indices; 255 for a colour outside the palette or a
// point outside the picture.
struct snapshot {
  int w = 0, h = 0;
  std::vector<uint8_t> idx;
  bool load(const fs::path& file);
  int at(int x, int y) const;
  int count(int x0, int y0, int x1, int y1, int c) const;  // pixels of colour c inside the rectangle
  // The line of text drawn in the 8 x 8 font (at `size`) in colour c inside
  // the rectangle, read back cell by cell against the font's glyphs: a cell
  // that is no printable glyph reads '?', the blanks around the text are
  // cut; "" when no pixel of colour c is there.
  std::string text(int left, int top, int right, int bottom, int c, int size = 1) const;
  // The text of the default font at size 1 drawn from (x, y) on, read back:
  // `chars` cells of 8 x 8, each the printable character whose glyph it
  // shows in any colour on the background colour ('?' for none); blanks at
  // the end cut.
  std::string text_at(int x, int y, int chars, int background) const;
};

// The same of a PNG snapshot; "<unreadable>" when it cannot be read.
std::string text_in(const fs::path& png, int left, int top, int right, int bottom, int c, int size = 1);

// Pixels of palette colour c in a rectangle of a PNG snapshot, compared as
// RGB; -1 when unreadable.
int count_colour(const fs::path& png, int left, int top, int right, int bottom, int c);

}  // namespace gametest
