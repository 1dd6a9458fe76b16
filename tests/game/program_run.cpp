/*
 * Runs a program in a child process on a script and turns the PNG snapshots it leaves into colours
 * and text that a test can compare. run_headless writes the script, forks, sets up the child's
 * environment and polls until the child ends or its time is up. A snapshot is loaded once into
 * palette indices, and its pixel counts and text reads all go through the bounds-checked at().
 * Text is recognised by matching 8 x 8 cells with the platform font, while count_colour skips the
 * indices and compares RGB directly.
 */
#include "program_run.h"

#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/fonts.h"
#include "platform/gfx.h"
#include "platform/script.h"

namespace gametest {

fs::path settings_file(const fs::path& dir, const char* name) {
  fs::create_directories(dir / "tvx");
  return dir / "tvx" / name;
}

run_result run_headless(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
                        const std::string& script,
                        const std::vector<std::pair<std::string, std::string>>& env) {
  write_all(dir / "script.txt", script);
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves only through execv or _exit, which keeps it from running the test process's
    // exit handlers or flushing its copied buffers. Status 120, 121 or 122 tells which step
    // failed. The paths below are used after this chdir, so dir has to be absolute.
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (!std::freopen((dir / "stderr.txt").c_str(), "w", stderr)) _exit(122);
    setenv("TVX_VIDEO", "headless", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TVX_SCRIPT", (dir / "script.txt").c_str(), 1);
    setenv("TVX_SNAPDIR", dir.c_str(), 1);
    // Values inherited from the test's own environment must not reach the program; a caller that
    // wants them passes them in env.
    unsetenv("TVX_SCRIPT_POS");
    unsetenv("TVX_CLOCK_SKIP");
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);  // the settings in dir/tvx, never the user's
    // Applied last and with overwrite on, so a caller's pair wins over the settings above.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  run_result r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int st = 0;
  for (;;) {
    // WNOHANG returns 0 while the child still runs, so the loop can check the deadline between
    // polls.
    if (waitpid(pid, &st, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child so that no zombie stays behind; status keeps its -1.
      waitpid(pid, &st, 0);
      r.err = "timed out";
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An exit with 3 gives 3; a death by SIGSEGV (11) gives 139.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.err = read_all(dir / "stderr.txt");
  return r;
}

bool snapshot::load(const fs::path& file) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, file.c_str())) return false;
  // Set between the two libpng calls: it makes the second one deliver three bytes a pixel, and
  // PNG_IMAGE_SIZE depends on it.
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return false;
  w = static_cast<int>(img.width);
  h = static_cast<int>(img.height);
  // Pixels that match none of the 16 colours below keep this 255.
  idx.assign(static_cast<size_t>(w) * h, 255);
  uint8_t pal[16][3];
  for (int c = 0; c < 16; ++c) platform::gfx_palette_rgb(c, &pal[c][0], &pal[c][1], &pal[c][2]);
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 16; ++c)
      if (std::memcmp(&rgb[static_cast<size_t>(i) * 3], pal[c], 3) == 0) {
        idx[i] = static_cast<uint8_t>(c);
        break;
      }
  return true;
}

int snapshot::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= w || y >= h) return 255;
  return idx[static_cast<size_t>(y) * w + x];
}

int snapshot::count(int x0, int y0, int x1, int y1, int c) const {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += at(x, y) == c;
  return n;
}

// The printable character whose 8 x 8 glyph has these rows ('?' for none).
static char glyph_of(const uint8_t rows[8]) {
  for (int g = 32; g < 127; ++g)
    if (std::memcmp(platform::font8x8[g], rows, 8) == 0) return static_cast<char>(g);
  return '?';
}

// One cell of the 8 x 8 font at (x, y) drawn at `size` in colour c, as its
// glyph: ' ' when empty; pixels outside the rectangle do not count.
static char glyph_at(const snapshot& s, int x, int y, int c, int size, int left, int top, int right, int bottom) {
  uint8_t rows[8] = {};
  for (int r = 0; r < 8; ++r)
    for (int b = 0; b < 8; ++b) {
      // One pixel stands for each size x size block of a scaled glyph, its top left one.
      int px = x + b * size, py = y + r * size;
      bool in = px >= left && px <= right && py >= top && py <= bottom;
      if (in && s.at(px, py) == c) rows[r] |= static_cast<uint8_t>(0x80 >> b);
    }
  return glyph_of(rows);
}

std::string snapshot::text(int left, int top, int right, int bottom, int c, int size) const {
  // Starting one past the rectangle marks that no pixel was found, which the test after the loops
  // relies on.
  int min_x = right + 1, min_y = bottom + 1;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      if (at(x, y) == c) {
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
      }
  if (min_x > right) return "";
  // The text's cells start at most a glyph's blank margin before its first
  // pixel: the alignment that reads the most glyphs is the text's.
  std::string best;
  int best_score = -1000000;
  const int cell = 8 * size;
  for (int oy = min_y - 7 * size; oy <= min_y; ++oy)
    for (int ox = min_x - 7 * size; ox <= min_x; ++ox) {
      std::string line;
      int score = 0;
      for (int x = ox; x <= right; x += cell) {
        char g = glyph_at(*this, x, oy, c, size, left, top, right, bottom);
        // An unknown cell costs more than several good ones earn: two glyphs score 2, one glyph
        // and one '?' score -7. Blanks are neutral, so empty space to the right changes nothing.
        score += g == '?' ? -8 : g != ' ';
        line += g;
      }
      // On a tie the first alignment stays, the topmost and then the leftmost.
      if (score > best_score) {
        best_score = score;
        best = line;
      }
    }
  size_t a = best.find_first_not_of(' '), b = best.find_last_not_of(' ');
  return a == std::string::npos ? "" : best.substr(a, b - a + 1);
}

std::string text_in(const fs::path& png, int left, int top, int right, int bottom, int c, int size) {
  snapshot s;
  if (!s.load(png)) return "<unreadable>";
  return s.text(left, top, right, bottom, c, size);
}

std::string snapshot::text_at(int x, int y, int chars, int background) const {
  std::string text;
  for (int k = 0; k < chars; ++k) {
    uint8_t cell[8] = {};
    for (int row = 0; row < 8; ++row)
      for (int bit = 0; bit < 8; ++bit)
        if (at(x + 8 * k + bit, y + row) != background) cell[row] |= static_cast<uint8_t>(0x80 >> bit);
    text += glyph_of(cell);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int count_colour(const fs::path& png, int left, int top, int right, int bottom, int c) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (!platform::png_read_rgb(png.string(), &w, &h, &rgb)) return -1;
  uint8_t r, g, b;
  platform::gfx_palette_rgb(c, &r, &g, &b);
  int n = 0;
  // Only the right and bottom edges are clipped to the picture; left and top must not be negative.
  for (int y = top; y <= bottom && y < h; y++)
    for (int x = left; x <= right && x < w; x++) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      n += p[0] == r && p[1] == g && p[2] == b;
    }
  return n;
}

}  // namespace gametest
