// The ANSI-BBS terminal against the line: bytes of typical BBS screens
// parsed onto the grid and put on the text screen, per second, beside a
// plain memcpy of the same bytes. Three kinds of screen: a colourful menu
// (a colour change every few characters, positioned rows, box drawing), a
// full-screen ANSI art redraw (shaded blocks in changing colours), and plain
// text scrolling up a line at a time. A line of 115200 bit/s carries 11.5
// KB/s and a fast telnet link a few MB/s, so anything well above 100 MB/s
// leaves the terminal out of the picture. Drawing the text screen into
// pixels happens at most 60 times a second, whatever arrives; it has a case
// of its own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/textscreen.h"
#include "terminal/ansi.h"

namespace {

const std::string CSI = "\x1b[";

// A main menu: a framed title, two columns of hot keys in bright colours,
// a prompt; about 3 KB.
std::string menu_screen(int n) {
  std::string s = CSI + "0m" + CSI + "2J";
  s += CSI + "1;34m\xc9" + std::string(78, '\xcd') + "\xbb";
  s += CSI + "2;1H\xba" + CSI + "1;33;44m" + "  The Backgammon Board BBS - node " + std::to_string(n % 9 + 1) +
       std::string(42, ' ') + CSI + "0;1;34m\xba";
  for (int r = 3; r < 22; ++r) {
    s += CSI + std::to_string(r) + ";1H\xba";
    for (int c = 0; c < 2; ++c) {
      s += CSI + "0;36m[" + CSI + "1;37m" + static_cast<char>('A' + r - 3 + c * 19) + CSI + "0;36m] " + CSI + "1;32m" +
           "Menu entry " + std::to_string(r * 2 + c) + CSI + "0;32m" + " .........." + std::string(10, ' ');
    }
    s += CSI + std::to_string(r) + ";80H" + CSI + "1;34m\xba";
  }
  s += CSI + "22;1H\xc8" + std::string(78, '\xcd') + "\xbc";
  s += CSI + "24;1H" + CSI + "0;1;35mCommand" + CSI + "0;35m (" + CSI + "1;37m?" + CSI + "0;35m=help) : " + CSI + "0m";
  return s;
}

// ANSI art: every cell a shaded block, the colour changing every 3 cells,
// drawn from the top left without clearing; 80 x 24 cells, about 12 KB.
std::string art_screen(int n) {
  static const char shades[] = {'\xb0', '\xb1', '\xb2', '\xdb'};
  std::string s = CSI + "H";
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 80; ++c) {
      if (c % 3 == 0) s += CSI + std::to_string((r + c + n) % 2) + ";" + std::to_string(30 + (r + c) % 8) + ";" +
                           std::to_string(40 + (c / 3 + n) % 8) + "m";
      s += shades[(r + c + n) % 4];
    }
    s += "\r\n";
  }
  return s;
}

// A message being read: 24 lines of text, each scrolling the screen.
std::string text_screen(int n) {
  std::string s;
  for (int l = 0; l < 24; ++l) {
    std::string line = "Line " + std::to_string(n * 24 + l) + ": the quick brown fox jumps over the lazy dog, twice.";
    s += line + "\r\n";
  }
  return s;
}

std::vector<std::string> screens(std::string (*make)(int)) {
  std::vector<std::string> v;
  for (int i = 0; i < 16; ++i) v.push_back(make(i));
  return v;
}

size_t total(const std::vector<std::string>& v) {
  size_t n = 0;
  for (const std::string& s : v) n += s.size();
  return n;
}

void parse_and_show(benchmark::State& st, std::string (*make)(int)) {
  std::vector<std::string> v = screens(make);
  terminal::ansi_t* t = terminal::ansi_create();
  for (auto _ : st) {
    for (const std::string& s : v) {
      terminal::ansi_feed(t, reinterpret_cast<const uint8_t*>(s.data()), s.size());
      terminal::ansi_show(t);
    }
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * total(v)));
  platform::text_reset();
  terminal::ansi_destroy(t);
}

void copy(benchmark::State& st, std::string (*make)(int)) {
  std::vector<std::string> v = screens(make);
  std::vector<char> out(total(v));
  for (auto _ : st) {
    size_t at = 0;
    for (const std::string& s : v) {
      std::memcpy(out.data() + at, s.data(), s.size());
      at += s.size();
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * total(v)));
}

void BM_TerminalMenu(benchmark::State& st) { parse_and_show(st, menu_screen); }
BENCHMARK(BM_TerminalMenu);
void BM_MemcpyMenu(benchmark::State& st) { copy(st, menu_screen); }
BENCHMARK(BM_MemcpyMenu);
void BM_TerminalArtRedraw(benchmark::State& st) { parse_and_show(st, art_screen); }
BENCHMARK(BM_TerminalArtRedraw);
void BM_MemcpyArtRedraw(benchmark::State& st) { copy(st, art_screen); }
BENCHMARK(BM_MemcpyArtRedraw);
void BM_TerminalScrollingText(benchmark::State& st) { parse_and_show(st, text_screen); }
BENCHMARK(BM_TerminalScrollingText);
void BM_MemcpyScrollingText(benchmark::State& st) { copy(st, text_screen); }
BENCHMARK(BM_MemcpyScrollingText);

// Hostile input costs no more than screens do: one endless sequence and a
// flood of position reports the host never reads.
void BM_TerminalHostileFlood(benchmark::State& st) {
  std::string s = CSI + std::string(60000, '9') + "H";
  for (int i = 0; i < 2000; ++i) s += CSI + "6n";
  terminal::ansi_t* t = terminal::ansi_create();
  for (auto _ : st) {
    terminal::ansi_feed(t, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    uint8_t r[terminal::ANSI_REPLY_MAX];
    terminal::ansi_take_reply(t, r, sizeof r);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.size()));
  terminal::ansi_destroy(t);
}
BENCHMARK(BM_TerminalHostileFlood);

// The frame the window shows: the terminal's screen drawn into pixels.
void BM_TerminalScreenToPixels(benchmark::State& st) {
  std::string s = art_screen(0);
  terminal::ansi_t* t = terminal::ansi_create();
  terminal::ansi_feed(t, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  std::vector<uint8_t> px(640 * 400);
  for (auto _ : st) {
    terminal::ansi_show(t);
    platform::text_render(px.data());
    benchmark::ClobberMemory();
  }
  platform::text_reset();
  terminal::ansi_destroy(t);
}
BENCHMARK(BM_TerminalScreenToPixels);

}  // namespace

BENCHMARK_MAIN();
