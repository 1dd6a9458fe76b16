// Hostile bytes from a BBS through the ANSI-BBS terminal: mutations of real
// screens, random bytes, and floods (endless sequences, endless strings,
// huge numbers, reports the host never reads), fed in random pieces. After
// every piece the cursor is on the screen, the replies and the scrollback
// are within their bounds, the heap has not grown, and a resynchronising
// "CAN CR LF" always brings the terminal back to drawing and answering.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "terminal/ansi.h"
#include "tests/fuzz/mutate.h"

using namespace terminal;

namespace {

const std::string CSI = "\x1b[";

void feed(ansi_t* t, const std::string& s) { ansi_feed(t, reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

std::string take_reply(ansi_t* t) {
  uint8_t b[ANSI_REPLY_MAX + 16];
  size_t n = ansi_take_reply(t, b, sizeof b);
  return std::string(reinterpret_cast<char*>(b), n);
}

// A terminal of the test's own, made fresh and destroyed with it.
struct fresh {
  ansi_t* t = ansi_create();
  ~fresh() { ansi_destroy(t); }
  operator ansi_t*() const { return t; }
};

size_t heap_in_use() { return mallinfo2().uordblks; }

std::vector<std::string> seeds() {
  return {
      CSI + "2J" + CSI + "1;33;44m Welcome " + CSI + "0m\r\n" + CSI + "5;10H" + CSI + "6n" + CSI + "s" + CSI + "u",
      CSI + "255;255H" + CSI + "6n" + CSI + "c" + CSI + "5n" + CSI + "255n" + CSI + "?25l" + CSI + "?7l" + CSI + "?7h",
      CSI + "3;20r" + CSI + "20;1H\n\n\n" + "\x1bM\x1bM" + CSI + "r" + CSI + "5L" + CSI + "3M" + CSI + "4@" + CSI + "2P" +
          CSI + "9X" + CSI + "2S" + CSI + "T",
      CSI + "MFT120O4L8CDEFG\x0e" + CSI + "NABC\x0e" + CSI + "|L8CC\x0e" + "\r\n!|1K|#|#\r\n",
      "\x1bPq#0;2;0;0;0#0~~@@vv@@~~$-\x1b\\" + std::string("\x1b]0;title\x07") + "\x1b_apc\x1b\\\x1b^pm\x1b\\",
      CSI + "38;5;9;48;5;200;38;2;1;2;3m\xb0\xb1\xb2\xdb" + CSI + "1;5;7;8m" + CSI + "0m\t\tab\bc\x07\f",
      std::string(200, 'x') + "\r\n" + CSI + "99999999999;99999999999H" + CSI + "99999A" + CSI + "99999@",
      "\x1b" "7" + CSI + "31m\x1b" "8\x1b(B\x1b#8" + CSI + "2 q" + CSI + "?1049h" + CSI + "=255h" + CSI + "!" + "\x1b" "c",
  };
}

// The invariants that hold after any bytes at all.
void check_bounds(ansi_t* t, const char* what, int i) {
  ASSERT_GE(ansi_col(t), 0) << what << " " << i;
  ASSERT_LT(ansi_col(t), platform::TEXT_COLS) << what << " " << i;
  ASSERT_GE(ansi_row(t), 0) << what << " " << i;
  ASSERT_LT(ansi_row(t), platform::TEXT_ROWS) << what << " " << i;
  ASSERT_LE(ansi_scrollback_lines(t), ANSI_SCROLLBACK) << what << " " << i;
  ASSERT_LE(ansi_view_offset(t), ansi_scrollback_lines(t)) << what << " " << i;
  ASSERT_LE(take_reply(t).size(), ANSI_REPLY_MAX) << what << " " << i;
}

// Whatever came before, a CAN and a line end return to plain drawing.
void check_recovers(ansi_t* t, const char* what, int i) {
  take_reply(t);
  feed(t, "\x18\r\n" + CSI + "1;1HOK" + CSI + "6n");
  ASSERT_EQ(ansi_cell(t, 0, 0) & 0xFF, 'O') << what << " " << i;
  ASSERT_EQ(ansi_cell(t, 1, 0) & 0xFF, 'K') << what << " " << i;
  ASSERT_EQ(take_reply(t), CSI + "1;3R") << what << " " << i;
}

// Feeds s in random pieces, checking after each.
void feed_in_pieces(ansi_t* t, const std::string& s, fuzz::rng& r, const char* what, int i) {
  size_t at = 0;
  while (at < s.size()) {
    size_t n = 1 + r.below(r.chance(20) ? s.size() : 64);
    n = std::min(n, s.size() - at);
    ansi_feed(t, reinterpret_cast<const uint8_t*>(s.data() + at), n);
    at += n;
    check_bounds(t, what, i);
    if (r.chance(5)) ansi_scroll_view(t, static_cast<int>(r.below(1200)) - 600);
  }
}

TEST(FuzzAnsi, MutatedScreensAndRandomBytes) {
  fresh t;
  std::vector<std::string> base = seeds();
  for (int i = 0; i < 6000; ++i) {
    fuzz::rng r(0xA451 + i);
    std::string bytes = fuzz::mutate_case(base, 0xA451, i, 2000);
    ansi_reset(t);
    feed_in_pieces(t, bytes, r, "case", i);
    check_recovers(t, "case", i);
  }
}

TEST(FuzzAnsi, FloodsStayBoundedAndTheHeapDoesNotGrow) {
  fresh t;
  struct flood { const char* name; std::string head, unit, tail; };
  const flood floods[] = {
      {"endless digits", CSI, "9", "H"},
      {"endless separators", CSI, ";", "m"},
      {"endless numbers", CSI, "65536;", "H"},
      {"endless intermediates", "\x1b", "(", "B"},
      {"endless private markers", CSI + "?", "?", "h"},
      {"endless string", "\x1bP", "q#0;2;0;0;0~~", "\x1b\\"},
      {"endless OSC", "\x1b]", "0;", "\x07"},
      {"endless music", CSI + "MF", "CDEFGAB", "\x0e"},
      {"endless RIP line", "!|", "1K|#", "\r\n"},
      {"position reports", "", CSI + "6n", ""},
      {"attribute reports", "", CSI + "c", ""},
      {"huge moves", "", CSI + "99999;99999H" + CSI + "99999D" + CSI + "99999B", ""},
      {"huge edits", CSI + "12;40H", CSI + "99999@" + CSI + "99999P" + CSI + "99999L" + CSI + "99999M" + CSI + "99999X", ""},
      {"scrolling", "", "line of text\r\n", ""},
      {"huge scrolls", "", CSI + "99999S" + CSI + "99999T", ""},
      {"escapes", "", "\x1b", ""},
      {"bells", "", "\x07", ""},
      {"nul bytes", "", std::string(1, '\0'), ""},
  };
  int i = 0;
  for (const flood& f : floods) {
    std::string s = f.head;
    while (s.size() < 2000000) s += f.unit;
    s += f.tail;
    fuzz::rng r(0xF100D + i);
    ansi_reset(t);
    size_t before = heap_in_use();
    ansi_feed(t, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    size_t after = heap_in_use();
    EXPECT_LE(after, before + 4096) << f.name;
    check_bounds(t, f.name, i);
    check_recovers(t, f.name, i);
    ansi_reset(t);
    feed_in_pieces(t, s.substr(0, 200000), r, f.name, i);
    check_recovers(t, f.name, i);
    ++i;
  }
}

TEST(FuzzAnsi, KeysAlwaysFitTheirBuffer) {
  fresh t;
  for (int ascii = 0; ascii < 256; ++ascii) {
    for (int scan = 0; scan < 256; ++scan) {
      if (ascii != 0 && scan != 0) continue;
      uint8_t out[8];
      int n = ansi_key(t, ascii, scan, out);
      ASSERT_GE(n, 0);
      ASSERT_LE(n, 8);
    }
  }
}

}  // namespace
