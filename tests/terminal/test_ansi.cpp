// The ANSI-BBS terminal: what byte sequences leave on the screen (cells,
// colours, cursor) and send back, fed whole and split byte by byte; the
// sequences it must skip; the keys it sends; and the scrollback view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/textscreen.h"
#include "terminal/ansi.h"

using namespace terminal;

namespace {

// A terminal of the test's own, made fresh and destroyed with it.
struct fresh {
  ansi_t* t = ansi_create();
  ~fresh() { ansi_destroy(t); }
  // Lets a fresh be passed wherever the ansi_* calls and the helpers below take an ansi_t*, so the
  // tests never name the pointer itself.
  operator ansi_t*() const { return t; }
};

// The length comes from the string and not from a terminator, so zero bytes inside it are fed too;
// the SAUCE case that ends in 121 of them depends on this.
void feed(ansi_t* t, const std::string& s) { ansi_feed(t, reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// A cell holds the character in its low byte and the attribute in its high byte, so the mask
// leaves the text. Trailing spaces are cut whether they were typed or never written, and a blank
// row reads as "".
std::string row_text(const ansi_t* t, int row) {
  std::string s;
  for (int c = 0; c < platform::TEXT_COLS; ++c) s += static_cast<char>(ansi_cell(t, c, row) & 0xFF);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Reads the platform's text screen, not the terminal's own cells as row_text does. It therefore
// changes only once ansi_show has copied the view there, and it sees a scrolled-back view, which
// row_text does not.
std::string shown_row(int row) {
  std::string s;
  for (int c = 0; c < platform::TEXT_COLS; ++c) s += static_cast<char>(platform::text_cell(c, row) & 0xFF);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Taking the reply also removes it: a second call with nothing fed in between gives "".
std::string take_reply(ansi_t* t) {
  uint8_t b[ANSI_REPLY_MAX];
  size_t n = ansi_take_reply(t, b, sizeof b);
  return std::string(reinterpret_cast<char*>(b), n);
}

// The ESC stands in a literal of its own because a hex escape takes in every hex digit after it:
// written as one literal, ESC followed by c, D, E, 7 or 8 would become a single escape with
// another value.
std::string esc(const std::string& s) { return "\x1b" + s; }

// Rows count from 0 here, as in row_text.
struct row_is { int row; std::string text; };
// attr is the cell's high byte alone, already shifted down: blink in bit 7, background in bits
// 4-6, foreground in bits 0-3.
struct attr_is { int col, row; int attr; };

// One input and what it must leave behind. Only the listed rows and cells are compared, while the
// cursor and the reply are compared for every case.
struct screen_case {
  const char* name;
  std::string input;
  // The sequences and reports count from 1, these from 0: after ESC[5;10H the cursor is expected
  // at col 9, row 4, and the report reads ESC[5;10R.
  int col, row;                  // cursor afterwards, 0-based
  std::vector<row_is> rows = {}; // rows that must read so (trailing blanks cut)
  std::vector<attr_is> attrs = {}; // cells whose attribute must be so
  // Left empty, this demands silence: a case fails if its input draws any answer from the
  // terminal.
  std::string reply = "";
};

// A std::string, so that CSI + "6n" joins text; two plain literals could not be added.
const std::string CSI = "\x1b[";

// Most cases for skipped sequences end in "ok" and expect it at column 0 with the cursor at 2.
// That fails both if part of the sequence leaks onto the screen and if the skipping swallows text
// after it. The SAUCE cases work alike: "SAUCE00" and 121 more bytes make the 128-byte record, and
// one record has CR, LF and ESC inside it, which must not act. With too many numbers the whole
// sequence is dropped: the attribute stays 0x07, so not even the leading bold is applied.
std::vector<screen_case> screen_cases() {
  // Exactly one row of text. Its 80th character wraps at once, leaving the cursor at column 0 of
  // row 1, so a CR LF after it moves on to row 2 and row 1 stays blank. A terminal that put the
  // wrap off until the next character would fail these cases.
  std::string full(80, 'x');
  // Colour numbers change order between ANSI and the PC: ANSI red 1 is PC 4 and ANSI blue 4 is PC
  // 1. So 1;31 gives 8 | 4 = 0x0C, and 5;44 gives 0x80 | 0x10 | 7 = 0x97. Reverse swaps the
  // colours before bold is added: 1;7;34 makes blue the background and black the foreground, then
  // bold lifts the foreground to 8, giving 0x18. In the scroll region case the LF on row 10 moves
  // only rows 5-10: A is lost, B goes up to row 9 and "top" stays.
  return {
      {"plain text", "Hello", 5, 0, {{0, "Hello"}}, {{0, 0, 0x07}}},
      {"CR LF starts the next line", "ab\r\ncd", 2, 1, {{0, "ab"}, {1, "cd"}}},
      {"LF alone keeps the column", "ab\ncd", 4, 1, {{1, "  cd"}}},
      {"backspace moves back to overwrite", "abc\bX", 3, 0, {{0, "abX"}}},
      {"backspace stops at column 1", "\b\bA", 1, 0, {{0, "A"}}},
      {"tabs stop every 8 columns", "a\tb\tc", 17, 0, {{0, "a       b       c"}}},
      {"a tab stops at the last column, the next goes to the next line", CSI + "1;76H\t" + CSI + "6n\tZ", 1, 1,
       {{0, ""}, {1, "Z"}}, {}, CSI + "1;80R"},
      {"column 80 wraps at once", full, 0, 1, {{0, full}, {1, ""}}},
      {"the next character goes on the next line", full + "y", 1, 1, {{0, full}, {1, "y"}}},
      {"CR LF after column 80 leaves a blank line", full + "\r\nz", 1, 2, {{1, ""}, {2, "z"}}},
      {"column 80 on the last row scrolls", CSI + "25;1H" + full, 0, 24, {{23, full}, {24, ""}}},
      {"without autowrap the last column is overwritten", CSI + "?7l" + full + "12345", 79, 0,
       {{0, std::string(79, 'x') + "5"}, {1, ""}}},
      {"ANSI.SYS's =7l also turns wrap off", CSI + "=7l" + full + "q", 79, 0, {{1, ""}}},
      {"autowrap comes back with ?7h", CSI + "?7l" + CSI + "?7h" + full + "q", 1, 1, {{1, "q"}}},
      {"CUP row;col", CSI + "5;10HX", 10, 4, {{4, "         X"}}},
      {"HVP is CUP", CSI + "3;2fX", 2, 2, {{2, " X"}}},
      {"CUP without numbers homes", "abc" + CSI + "H", 0, 0, {}},
      {"CUP 0;0 is home", "abc" + CSI + "0;0H", 0, 0, {}},
      {"CUP clamps to the screen", CSI + "255;255H", 79, 24, {}},
      {"huge numbers clamp", CSI + "99999999999999999999;99999999999999999999H", 79, 24, {}},
      {"CUU CUF CUD CUB", CSI + "10;10H" + CSI + "3A" + CSI + "2C" + CSI + "4B" + CSI + "5D", 6, 10, {}},
      {"moves stop at the edges", CSI + "5D" + CSI + "9A" + CSI + "200C", 79, 0, {}},
      {"CNL and CPL go to column 1", CSI + "5;5H" + CSI + "2E" + CSI + "5;5H" + CSI + "F", 0, 3, {}},
      {"CHA", CSI + "5;5H" + CSI + "20G", 19, 4, {}},
      {"VPA keeps the column", CSI + "5;5H" + CSI + "12d", 4, 11, {}},
      {"ED 2 clears and homes", "abc\r\ndef" + CSI + "2J", 0, 0, {{0, ""}, {1, ""}}},
      {"ED 0 clears from the cursor", "aaaa\r\nbbbb" + CSI + "1;3H" + CSI + "J", 2, 0, {{0, "aa"}, {1, ""}}},
      {"ED 1 clears up to the cursor", "aaaa\r\nbbbb" + CSI + "2;2H" + CSI + "1J", 1, 1, {{0, ""}, {1, "  bb"}}},
      {"EL 0", "abcdef" + CSI + "1;3H" + CSI + "K", 2, 0, {{0, "ab"}}},
      {"EL 1", "abcdef" + CSI + "1;3H" + CSI + "1K", 2, 0, {{0, "   def"}}},
      {"EL 2", "abcdef" + CSI + "1;3H" + CSI + "2K", 2, 0, {{0, ""}}},
      {"FF clears and homes", "abc\r\ndef\f", 0, 0, {{0, ""}, {1, ""}}},
      {"ICH", "abcdef" + CSI + "1;3H" + CSI + "2@", 2, 0, {{0, "ab  cdef"}}},
      {"DCH", "abcdef" + CSI + "1;3H" + CSI + "2P", 2, 0, {{0, "abef"}}},
      {"ECH", "abcdef" + CSI + "1;3H" + CSI + "2X", 2, 0, {{0, "ab  ef"}}},
      {"REP repeats the last character", "ab" + CSI + "3b", 5, 0, {{0, "abbbb"}}},
      {"REP before any character does nothing", CSI + "3bx", 1, 0, {{0, "x"}}},
      {"DCH beyond the line's end", "abcdef" + CSI + "1;3H" + CSI + "9999P", 2, 0, {{0, "ab"}}},
      {"IL", "1\r\n2\r\n3" + CSI + "2;1H" + CSI + "L", 0, 1, {{0, "1"}, {1, ""}, {2, "2"}, {3, "3"}}},
      {"DL", "1\r\n2\r\n3" + CSI + "2;1H" + CSI + "1M", 0, 1, {{0, "1"}, {1, "3"}, {2, ""}}},
      {"ESC[M then text is a line deletion", "1\r\n2\r\n3" + CSI + "2;1H" + CSI + "Mz", 1, 1, {{1, "z"}, {2, ""}}},
      {"SU and SD", "1\r\n2\r\n3" + CSI + "S", 1, 2, {{0, "2"}, {1, "3"}, {2, ""}}},
      {"ESC[s and ESC[u", CSI + "5;5Hab" + CSI + "s" + CSI + "10;10H" + CSI + "uX", 7, 4, {{4, "    abX"}}},
      {"ESC 7 and ESC 8 keep the colours too", CSI + "31m" + esc("7") + CSI + "0m" + CSI + "9;9H" + esc("8") + "X", 1, 0,
       {{0, "X"}}, {{0, 0, 0x04}}},
      {"ESC D, ESC E and ESC M", "ab" + esc("D") + "c" + esc("E") + "d" + esc("M") + "e", 2, 1, {{0, "ab"}, {1, " ec"}, {2, "d"}}},
      {"ESC c resets", CSI + "1;31mabc" + esc("c") + "d", 1, 0, {{0, "d"}}, {{0, 0, 0x07}}},
      // Colours: PC attribute numbers, background << 4 | foreground.
      {"bold red", CSI + "1;31mX", 1, 0, {}, {{0, 0, 0x0C}}},
      {"bold stays over later colours", CSI + "1m" + CSI + "32mX", 1, 0, {}, {{0, 0, 0x0A}}},
      {"22 ends bold", CSI + "1;32;22mX", 1, 0, {}, {{0, 0, 0x02}}},
      {"blink sets the attribute's bit 7", CSI + "5;44mX" + CSI + "25mY", 2, 0, {}, {{0, 0, 0x97}, {1, 0, 0x17}}},
      {"21 leaves bold alone", CSI + "1;21;31mX", 1, 0, {}, {{0, 0, 0x0C}}},
      {"reverse", CSI + "7mX" + CSI + "27mY", 2, 0, {}, {{0, 0, 0x70}, {1, 0, 0x07}}},
      {"reverse keeps bold on the foreground", CSI + "1;7;34mX", 1, 0, {}, {{0, 0, 0x18}}},
      {"reset", CSI + "1;5;31;42m" + CSI + "0mX" + CSI + "36m" + CSI + "mY", 2, 0, {}, {{0, 0, 0x07}, {1, 0, 0x07}}},
      {"39 and 49 are the defaults", CSI + "1;31;44m" + CSI + "39;49mX", 1, 0, {}, {{0, 0, 0x0F}}},
      {"bright 90-97 and 100-107", CSI + "93;104mX", 1, 0, {}, {{0, 0, 0x9E}}},
      {"256 colours below 16", CSI + "38;5;9;48;5;2mX", 1, 0, {}, {{0, 0, 0x2C}}},
      {"the 5 of 38;5 is not blink", CSI + "38;5;1mX", 1, 0, {}, {{0, 0, 0x04}}},
      {"256 colours from 16 up keep the colour", CSI + "38;5;200;1mX", 1, 0, {}, {{0, 0, 0x0F}}},
      {"true colour arguments are skipped", CSI + "38;2;5;7;1;1mX", 1, 0, {}, {{0, 0, 0x0F}}},
      {"conceal", CSI + "44;8mX", 1, 0, {}, {{0, 0, 0x11}}},
      {"erasing uses the background", CSI + "44m" + CSI + "2J", 0, 0, {}, {{5, 5, 0x17}, {79, 24, 0x17}}},
      // Replies.
      {"cursor position report", CSI + "5;10H" + CSI + "6n", 9, 4, {}, {}, CSI + "5;10R"},
      {"screen size probe", CSI + "255;255H" + CSI + "6n", 79, 24, {}, {}, CSI + "25;80R"},
      {"report after column 80 is the next row's first column", full + CSI + "6n", 0, 1, {}, {}, CSI + "2;1R"},
      {"status report", CSI + "5n", 0, 0, {}, {}, CSI + "0n"},
      {"size report", CSI + "255n", 0, 0, {}, {}, CSI + "25;80R"},
      {"device attributes", CSI + "c" + CSI + "0c" + CSI + ">c", 0, 0, {}, {}, CSI + "?1;0c" + CSI + "?1;0c"},
      {"scroll region", "top" + CSI + "5;1HA" + CSI + "10;1HB" + CSI + "5;10r" + CSI + "10;1H\nC", 1, 9,
       {{0, "top"}, {4, ""}, {8, "B"}, {9, "C"}}},
      {"a bad scroll region is ignored", CSI + "10;5r" + CSI + "25;1H\nX", 1, 24, {{23, ""}, {24, "X"}}},
      // Skipped safely.
      {"unknown final", CSI + "5yok", 2, 0, {{0, "ok"}}},
      {"private modes", CSI + "?1049h" + CSI + ">4;1m" + CSI + "=255hok", 2, 0, {{0, "ok"}}},
      {"intermediate bytes", CSI + "2 q" + esc("(B") + esc("#8") + "ok", 2, 0, {{0, "ok"}}},
      {"RIPscrip query", CSI + "!ok", 2, 0, {{0, "ok"}}},
      {"DCS sixels up to ST", esc("Pq#0;2;0;0;0#0~~@@vv@@~~$-") + esc("\\") + "ok", 2, 0, {{0, "ok"}}},
      {"OSC up to BEL", esc("]0;window title\x07") + "ok", 2, 0, {{0, "ok"}}},
      {"APC, PM, SOS", esc("_app") + esc("\\") + esc("^pm") + esc("\\") + esc("Xsos") + esc("\\") + "ok", 2, 0, {{0, "ok"}}},
      {"an ESC inside a string ends it", esc("]title") + CSI + "3;3Hok", 4, 2, {{2, "  ok"}}},
      {"ANSI music ESC[M", "1\r\n2" + CSI + "1;1H" + CSI + "MFT120O4L8CDEFG\x0eok", 2, 0, {{0, "ok"}, {1, "2"}}},
      {"ANSI music ESC[N", CSI + "NT120L4ABC\x0eok", 2, 0, {{0, "ok"}}},
      {"ANSI music ESC[|", CSI + "|L8O3CC\x0eok", 2, 0, {{0, "ok"}}},
      {"music never ended stops at the line's end", CSI + "NT120ABC\r\nok", 2, 1, {{0, ""}, {1, "ok"}}},
      {"RIPscrip lines", "!|1K|#|#|#\r\nok", 2, 0, {{0, "ok"}}},
      {"a RIPscrip line continued", "!|1K\\\r\n|#\r\nok", 2, 0, {{0, "ok"}}},
      {"RIPscrip after text is shown", "a!|b\r\n!x", 2, 1, {{0, "a!|b"}, {1, "!x"}}},
      {"CAN ends a sequence", CSI + "12\x18ok", 2, 0, {{0, "ok"}}},
      {"controls inside a sequence still act", CSI + "2\r\nC", 2, 1, {}},
      {"high bytes end a sequence and show", CSI + "1\xb0\xdb", 2, 0, {{0, "\xb0\xdb"}}},
      {"CP437 glyphs of control codes", "\x01\x03\x10\x7f", 4, 0, {{0, "\x01\x03\x10\x7f"}}},
      // Ctrl-Z ends an art file; its SAUCE record (and comment) is not text.
      {"Ctrl-Z and the SAUCE record are not shown",
       "art\x1aSAUCE00" + std::string(121, 'x').replace(10, 3, "\r\n\x1b") + "ok", 5, 0, {{0, "artok"}, {1, ""}}},
      {"a comment block before the record", "a\x1a" "COMNT" + std::string(64, 'c') + "SAUCE00" + std::string(121, '\0') + "b",
       2, 0, {{0, "ab"}}},
      {"Ctrl-Z before other text shows that text", "a\x1aSAUCY\x1a\r\nz", 1, 1, {{0, "aSAUCY"}, {1, "z"}}},
      {"Ctrl-Z inside a sequence cancels it", CSI + "31\x1aok", 2, 0, {{0, "ok"}}, {{0, 0, 0x07}}},
      {"too many numbers", CSI + "1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31mX", 1, 0, {}, {{0, 0, 0x07}}},
      {"an endless sequence is skipped to its end", CSI + std::string(100000, '9') + "Hok", 2, 0, {{0, "ok"}}},
  };
}

// Compares with EXPECT throughout, so one wrong value does not hide the others of the same case.
// Reading the reply empties it, which leaves none for the next check.
void check(ansi_t* t, const screen_case& c, const char* how) {
  // Every failure below is labelled with the case and the way it was fed, since all cases share
  // these few lines.
  SCOPED_TRACE(std::string(c.name) + " (" + how + ")");
  EXPECT_EQ(ansi_col(t), c.col);
  EXPECT_EQ(ansi_row(t), c.row);
  for (const row_is& r : c.rows) EXPECT_EQ(row_text(t, r.row), r.text) << "row " << r.row;
  for (const attr_is& a : c.attrs)
    EXPECT_EQ(ansi_cell(t, a.col, a.row) >> 8, a.attr) << "cell " << a.col << "," << a.row;
  EXPECT_EQ(take_reply(t), c.reply);
}

// The same expectations must hold however the input is cut up, because data from a connection can
// be split at any byte.
TEST(AnsiScreen, SequencesWholeAndSplitByteByByte) {
  fresh t;
  for (const screen_case& c : screen_cases()) {
    // One terminal serves all cases, so the reset has to undo whatever the last one left: autowrap
    // off, a scroll region, colours, or a half-read sequence.
    ansi_reset(t);
    feed(t, c.input);
    check(t, c, "whole");
    ansi_reset(t);
    // Each byte is a call of its own, so the parser must carry its whole state from one ansi_feed
    // to the next, even in the middle of a number or a string.
    for (char ch : c.input) feed(t, std::string(1, ch));
    check(t, c, "byte by byte");
  }
}

TEST(AnsiScreen, TextScrollsOffTheBottomIntoTheScrollback) {
  fresh t;
  for (int i = 0; i < 30; ++i) feed(t, "line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(ansi_row(t), 24);
  EXPECT_EQ(row_text(t, 0), "line 6");
  EXPECT_EQ(row_text(t, 23), "line 29");
  EXPECT_EQ(row_text(t, 24), "");
  EXPECT_EQ(ansi_scrollback_lines(t), 6);
}

// BEL is the owner's: its callback is asked once a bell, also for a BEL
// inside a control sequence, which goes on after it; without one, nothing.
TEST(AnsiScreen, EachBellAsksTheOwnersBell) {
  fresh t;
  // This bell comes before any callback is set, so it must not be counted later.
  feed(t, "ring\a");
  int rings = 0;
  ansi_callbacks on;
  on.bell = [](void* ctx) { ++*static_cast<int*>(ctx); };
  on.ctx = &rings;
  ansi_set_callbacks(t, on);
  // Two bells on their own and one between ESC[ and 5n make three. The status reply checked below
  // shows that the interrupted sequence was still completed.
  feed(t, "\a\a" + CSI + "\a5n");
  EXPECT_EQ(rings, 3);
  EXPECT_EQ(row_text(t, 0), "ring");
  EXPECT_EQ(take_reply(t), CSI + "0n");
}

TEST(AnsiScreen, CursorVisibility) {
  fresh t;
  EXPECT_TRUE(ansi_cursor_shown(t));
  feed(t, CSI + "?25l");
  EXPECT_FALSE(ansi_cursor_shown(t));
  feed(t, CSI + "?25h");
  EXPECT_TRUE(ansi_cursor_shown(t));
}

TEST(AnsiScreen, RepliesAreBoundedAndDrainedInParts) {
  fresh t;
  // Nothing is read in between, so 1000 reports of 6 bytes each pile up against the limit.
  for (int i = 0; i < 1000; ++i) feed(t, CSI + "6n");
  std::string all = take_reply(t);
  EXPECT_LE(all.size(), ANSI_REPLY_MAX);
  EXPECT_EQ(all.substr(0, 6), CSI + "1;1R");
  // take_reply reads at most ANSI_REPLY_MAX bytes, so it is this empty second read that shows the
  // terminal itself held no more than that.
  EXPECT_EQ(take_reply(t), "");
  feed(t, CSI + "2;3H" + CSI + "6n");
  uint8_t b[3];
  // The reply is ESC[2;3R, six bytes. A buffer of three takes ESC[2, and the rest must wait, in
  // order, for the next call.
  ASSERT_EQ(ansi_take_reply(t, b, 3), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 3), CSI + "2");
  EXPECT_EQ(take_reply(t), ";3R");
}

TEST(AnsiShow, PutsCellsAndCursorOnTheTextScreen) {
  // The text screen is shared by the whole program, not owned by t, so it is reset here and again
  // at the end.
  platform::text_reset();
  fresh t;
  feed(t, CSI + "5;44mhi" + CSI + "3;7H");
  ansi_show(t);
  EXPECT_TRUE(platform::text_mode_shown());
  EXPECT_EQ(shown_row(0), "hi");
  EXPECT_EQ(platform::text_cell(0, 0) >> 8, 0x97);
  // The text screen counts its cursor from 1: ESC[3;7H reads here as 7 and 3, where ansi_col and
  // ansi_row would give 6 and 2.
  EXPECT_EQ(platform::text_col(), 7);
  EXPECT_EQ(platform::text_row(), 3);
  EXPECT_TRUE(ansi_blinking(t));
  // Blink by default: a dark background, the character gone in the off phase.
  std::vector<uint8_t> px(640 * 400);
  // px holds one colour number per pixel. 640 x 400 is 80 x 25 cells of 8 x 16, so the first cell
  // is the first 8 pixels of the first 16 pixel rows.
  auto lit = [&] {  // pixels of the 'h' cell in its foreground colour
    int n = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) n += px[y * 640 + x] == 7;
    return n;
  };
  platform::text_render(px.data());
  EXPECT_EQ(px[0], 1);  // the top left pixel of 'h' is background
  EXPECT_GT(lit(), 0);
  // The off phase stays set until the end of the test, so the later checks that still find lit
  // pixels prove the character is steady.
  platform::text_blink_hidden(true);
  platform::text_render(px.data());
  EXPECT_EQ(lit(), 0);
  // iCE colours: the bright background is drawn bright, steady, until ?33l.
  feed(t, CSI + "?33h");
  EXPECT_FALSE(ansi_blinking(t));
  ansi_show(t);
  platform::text_render(px.data());
  // Bit 7 now brightens the background instead of blinking: blue 1 becomes 8 + 1 = 9.
  EXPECT_EQ(px[0], 9);
  EXPECT_GT(lit(), 0);
  feed(t, CSI + "?33l");
  ansi_show(t);
  platform::text_render(px.data());
  EXPECT_EQ(px[0], 1);
  // The phase belongs to the shared text screen; left hidden, it could blank blinking characters
  // in a later test.
  platform::text_blink_hidden(false);
  platform::text_reset();
}

// ascii is 0 for keys without a character, which are told apart by scan alone.
struct key_case { int ascii, scan; std::string bytes; };

TEST(AnsiSelect, TextInReadingOrderWithoutTrailingBlanksAsUtf8) {
  fresh t;
  feed(t, "ab   \r\n\xC4\xC4x\r\n\r\nlast");
  // Columns and rows count from 0 and both ends are included. The selection runs as text does, not
  // as a rectangle: row 0 from column 1 to its end gives "b" once the blanks are cut, then row 1
  // up to column 1 gives the two line characters.
  ansi_select(t, 1, 0, 1, 1);
  EXPECT_EQ(ansi_selected_text(t), "b\n\u2500\u2500");
  ansi_select(t, 1, 1, 1, 0);  // dragged up and to the left: the same cells
  EXPECT_EQ(ansi_selected_text(t), "b\n\u2500\u2500");
  ansi_select(t, 0, 1, 200, 3);  // past the edge: clamped; a blank line stays a line
  EXPECT_EQ(ansi_selected_text(t), "\u2500\u2500x\n\nlast");
  ansi_select_none(t);
  EXPECT_EQ(ansi_selected_text(t), "");
  // The code page's control glyphs are characters too.
  ansi_reset(t);
  feed(t, "\x01 \x03\x10\x1e\x7f");
  ansi_select(t, 0, 0, 79, 0);
  EXPECT_EQ(ansi_selected_text(t), "\u263a \u2665\u25ba\u25b2\u2302");
}

// The screen and scrollback go across a process replacement as bytes.
TEST(AnsiState, KeptAsBytesAndTakenBackWhole) {
  fresh t;
  // 40 lines leave 40 - 24 = 16 in the scrollback, with the cursor on the last row, where "red" is
  // then written in bold red.
  for (int i = 0; i < 40; ++i) feed(t, "line " + std::to_string(i) + "\r\n");
  feed(t, CSI + "1;31mred" + CSI + "3;5H");
  std::string kept = ansi_state_bytes(t);
  // Whole cells are kept, not just text, so the comparison below covers the colours too.
  std::vector<uint16_t> cells;
  for (int r = 0; r < platform::TEXT_ROWS; ++r)
    for (int c = 0; c < platform::TEXT_COLS; ++c) cells.push_back(ansi_cell(t, c, r));
  // Emptied first, so that what is found afterwards can only have come from the kept bytes.
  ansi_reset(t);
  ASSERT_TRUE(ansi_restore(t, kept));
  for (int r = 0, i = 0; r < platform::TEXT_ROWS; ++r)
    for (int c = 0; c < platform::TEXT_COLS; ++c, ++i) ASSERT_EQ(ansi_cell(t, c, r), cells[i]) << c << "," << r;
  EXPECT_EQ(ansi_col(t), 4);
  EXPECT_EQ(ansi_row(t), 2);
  EXPECT_EQ(ansi_scrollback_lines(t), 16);
  ansi_scroll_view(t, 16);
  ansi_show(t);
  EXPECT_EQ(shown_row(0), "line 0");
  ansi_view_live(t);
  // Damaged or foreign bytes leave the terminal as it is.
  feed(t, "x");
  // The x has just been written at column 4, row 2, where the restored cursor stood. The screen
  // now differs from the kept state, so a refused restore that had already copied cells would show
  // here.
  uint16_t before = ansi_cell(t, 4, 2);
  for (const std::string& bad : {std::string(), kept.substr(0, kept.size() - 1), "TVXV2" + kept.substr(5),
                                 std::string("TVXV1\x50\x00") + kept.substr(7)}) {
    EXPECT_FALSE(ansi_restore(t, bad));
    EXPECT_EQ(ansi_cell(t, 4, 2), before);
  }
}

TEST(CodePage, Utf8TextBecomesCp437WhereItHasTheCharacter) {
  // Some literals are split because the letters after the escape, such as the b and e of "ber",
  // are hex digits and would be read as part of it.
  const std::pair<std::string, std::string> cases[] = {
      {"Caf\u00e9", "Caf\x82"},
      {"\u00fcber \u00a3 5 \u00bd \u2500\u2502 \u03c0", "\x81" "ber \x9c 5 \xab \xc4\xb3 \xe3"},
      {"snow \u2603 and \u20ac", "snow  and "},  // not in the code page: left out
      {"Caf\xe9", "Caf\x82"},                      // Latin-1, not UTF-8
      {"\xc3", ""},                                 // a cut sequence
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::utf8_cp437(in), out) << in;
  // Going to UTF-8 and back must give the same byte for 128-254, so the two conversions have to
  // agree on each of these characters. 255 is not tried.
  for (int b = 128; b < 255; ++b) {
    std::string round = platform::utf8_cp437(platform::cp437_utf8(static_cast<uint8_t>(b)));
    EXPECT_EQ(round, std::string(1, static_cast<char>(b))) << b;
  }
}

TEST(AnsiKeys, PastedTextIsTypedAsPrintableCp437WithEnterAtEachLineEnd) {
  fresh t;
  // CR LF, LF and CR each become a single CR. Of the control bytes only tab gets through: ESC, 3,
  // 127 and 8 are dropped, leaving "[2J" as harmless text. The euro sign has no CP437 character
  // and vanishes between its two spaces, while a lone 0xFF is read as Latin-1 and becomes 0x98.
  const std::pair<std::string, std::string> cases[] = {
      {"user name", "user name"},
      {"one\r\ntwo\nthree\rfour\n", "one\rtwo\rthree\rfour\r"},
      {"a\tb", "a\tb"},
      {"\x1b[2Jx\x03\x7f\x08y", "[2Jxy"},         // control bytes never reach the host
      {"caf\xc3\xa9 \xe2\x82\xac \xff", "caf\x82  \x98"},  // CP437 where it has the character
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ansi_paste(in), out) << in;
  // Pasted text that is too long is cut at the limit, not refused.
  EXPECT_EQ(ansi_paste(std::string(10000, 'x')).size(), ANSI_PASTE_MAX);
  uint8_t buf[8];
  EXPECT_EQ(ansi_key(t, 0, platform::SC_SHIFT_INS, buf), 0) << "the key itself sends nothing";
}

TEST(AnsiKeys, PcKeysBecomeWhatABbsExpects) {
  fresh t;
  using namespace platform;
  // The cursor keys send ANSI sequences, but End, PgUp, PgDn and Ins send ESC[K, ESC[V, ESC[U and
  // ESC[@. Shift with PgUp or PgDn sends nothing because it moves the scrollback view instead, and
  // an unknown scan code such as 200 also sends nothing.
  const key_case cases[] = {
      {'a', 0, "a"},          {'Z', 0, "Z"},          {13, 0, "\r"},          {8, 0, "\b"},
      {27, 0, "\x1b"},        {9, 0, "\t"},           {3, 0, "\x03"},         {0, SC_UP, CSI + "A"},
      {0, SC_DOWN, CSI + "B"}, {0, SC_RIGHT, CSI + "C"}, {0, SC_LEFT, CSI + "D"}, {0, SC_HOME, CSI + "H"},
      {0, SC_END, CSI + "K"}, {0, SC_PGUP, CSI + "V"}, {0, SC_PGDN, CSI + "U"}, {0, SC_INS, CSI + "@"},
      {0, SC_DEL, "\x7f"},    {0, SC_F1, "\x1bOP"},   {0, SC_F2, "\x1bOQ"},   {0, SC_F3, "\x1bOR"},
      {0, SC_F4, "\x1bOS"},   {0, SC_F5, CSI + "15~"}, {0, SC_F10, CSI + "21~"},
      {0, alt_scan_code('x'), "\x1bx"}, {0, SC_SHIFT_PGUP, ""}, {0, SC_SHIFT_PGDN, ""}, {0, 0, ""},
      {0, 200, ""},
  };
  for (const key_case& k : cases) {
    // ansi_key is not told the size of the buffer, so 8 bytes is the most it may write for any
    // key. The count is asserted before it is used as a length.
    uint8_t out[8];
    int n = ansi_key(t, k.ascii, k.scan, out);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), k.bytes)
        << "ascii " << k.ascii << " scan " << k.scan;
  }
}

// Googletest builds a new fixture for each test, so t starts empty every time. The text screen and
// the mouse are shared by the program and need the resets in SetUp.
class Scrollback : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::text_reset();
    // Wheel turns left over from an earlier test would otherwise be able to move the view.
    platform::mouse_reset_state();
  }
  void TearDown() override { platform::text_reset(); }
  fresh t;
  // Lines "line 0" .. "line n-1", each ending in CR LF.
  void lines(int from, int n) {
    // The numbers go on from `from`, so a row's text tells which line it is. On an empty terminal,
    // n lines (24 or more) leave n - 24 in the scrollback.
    for (int i = from; i < from + n; ++i) feed(t, "line " + std::to_string(i) + "\r\n");
  }
};

TEST_F(Scrollback, ViewScrollsBackAndClamps) {
  lines(0, 30);  // lines 0-5 went off the top
  ansi_scroll_view(t, 3);
  ansi_show(t);
  EXPECT_EQ(shown_row(0), "line 3");
  EXPECT_EQ(shown_row(3), "line 6");
  std::string bottom = "line 27";
  // The label takes the last 15 columns: 65 of text and the 14 characters of " Scrollback -3" make
  // 79, and the 80th is a blank that shown_row cuts. The attribute check on column 79 shows that
  // this blank belongs to the label too.
  bottom.resize(65, ' ');
  EXPECT_EQ(shown_row(24), bottom + " Scrollback -3") << "the view says it is not live";
  EXPECT_EQ(platform::text_cell(79, 24) >> 8, 0x70);
  EXPECT_EQ(shown_row(23), "line 26");
  // Only 6 lines are saved, so the offset stops there. Negative steps go back towards the live
  // screen and stop at 0, where the label is gone again.
  ansi_scroll_view(t, 1000);
  EXPECT_EQ(ansi_view_offset(t), 6);
  ansi_show(t);
  EXPECT_EQ(shown_row(0), "line 0");
  ansi_scroll_view(t, -2);
  EXPECT_EQ(ansi_view_offset(t), 4);
  ansi_scroll_view(t, -1000);
  EXPECT_EQ(ansi_view_offset(t), 0);
  ansi_show(t);
  EXPECT_EQ(shown_row(0), "line 6");
  EXPECT_EQ(shown_row(24), "");
}

TEST_F(Scrollback, ShiftPgUpPagesAndASentKeyReturnsLive) {
  lines(0, 100);
  uint8_t out[8];
  EXPECT_EQ(ansi_key(t, 0, platform::SC_SHIFT_PGUP, out), 0);
  // A page is 24 lines, one less than the screen, so one line stays in sight from page to page.
  // The offset goes 24, 48, then back to 24.
  EXPECT_EQ(ansi_view_offset(t), 24);
  EXPECT_EQ(ansi_key(t, 0, platform::SC_SHIFT_PGUP, out), 0);
  EXPECT_EQ(ansi_key(t, 0, platform::SC_SHIFT_PGDN, out), 0);
  EXPECT_EQ(ansi_view_offset(t), 24);
  ansi_show(t);
  EXPECT_EQ(shown_row(0), "line 52");  // 100 + 1 - 25 lines scrolled off, 24 back
  // Unlike the paging keys, this one sends a byte, and that brings the view back to the live
  // screen.
  EXPECT_EQ(ansi_key(t, 'a', 0, out), 1);
  EXPECT_EQ(ansi_view_offset(t), 0);
}

TEST_F(Scrollback, NewTextKeepsTheViewOnItsLines) {
  lines(0, 40);
  ansi_scroll_view(t, 5);
  ansi_show(t);
  std::string top = shown_row(0);
  lines(40, 3);
  ansi_show(t);
  EXPECT_EQ(shown_row(0), top);
  EXPECT_EQ(ansi_view_offset(t), 8);
}

TEST_F(Scrollback, MouseWheelScrollsThreeLinesANotch) {
  ansi_callbacks on;
  // ansi_show asks this callback for the turns since the last call, and reading them sets the
  // count back to zero. Positive notches go back in the scrollback, negative ones towards the live
  // screen.
  on.wheel = [](void*) { return platform::mouse_wheel(); };  // as the session reads it
  ansi_set_callbacks(t, on);
  lines(0, 60);
  platform::mouse_event_wheel(2);
  ansi_show(t);
  EXPECT_EQ(ansi_view_offset(t), 2 * ANSI_WHEEL_LINES);
  platform::mouse_event_wheel(-1);
  ansi_show(t);
  EXPECT_EQ(ansi_view_offset(t), ANSI_WHEEL_LINES);
  ansi_show(t);  // the wheel count was taken
  EXPECT_EQ(ansi_view_offset(t), ANSI_WHEEL_LINES);
}

TEST_F(Scrollback, KeepsTheLatestLinesOnly) {
  lines(0, 1000);  // 976 lines went off the top
  EXPECT_EQ(ansi_scrollback_lines(t), ANSI_SCROLLBACK);
  // Asking for 50 lines too many must stop at the oldest line still kept. Of the 976 that went off
  // the top, the first 976 - ANSI_SCROLLBACK have been dropped.
  ansi_scroll_view(t, ANSI_SCROLLBACK + 50);
  ansi_show(t);
  EXPECT_EQ(shown_row(0), "line " + std::to_string(976 - ANSI_SCROLLBACK));
  feed(t, CSI + "3J");  // erase the saved lines
  EXPECT_EQ(ansi_scrollback_lines(t), 0);
  // With no saved lines left there is nothing to look back at, so the view must return to live as
  // well.
  EXPECT_EQ(ansi_view_offset(t), 0);
}

TEST_F(Scrollback, ScrollRegionsAndResetKeepNothingBack) {
  feed(t, CSI + "2;10r" + CSI + "10;1H");
  // The cursor is on the region's bottom row, so every line end scrolls rows 2-10 only. Lines
  // pushed out of a region are lost, not saved.
  lines(0, 40);
  EXPECT_EQ(ansi_scrollback_lines(t), 0);
  // ESC[r without numbers makes the whole screen scroll again. From the last row each of the next
  // 3 line ends saves one line.
  feed(t, CSI + "r" + CSI + "25;1H");
  lines(0, 3);
  EXPECT_EQ(ansi_scrollback_lines(t), 3);
  ansi_reset(t);
  EXPECT_EQ(ansi_scrollback_lines(t), 0);
}

}  // namespace
