// The text screen: control characters, scrolling, the ANSI sequences of the
// rankings files and exit prompts, and the 8 x 16 rendering.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "platform/textscreen.h"

using namespace platform;

namespace {

char ch(int col, int row) { return static_cast<char>(text_cell(col, row) & 0xFF); }
int attr(int col, int row) { return text_cell(col, row) >> 8; }
std::string row_text(int row, int n) {
  std::string s;
  for (int c = 0; c < n; ++c) s += ch(c, row);
  return s;
}

TEST(TextScreen, AnsiColourSequences) {
  struct {
    const char* in;
    int attr;  // of the first printed character
  } cases[] = {
      {"X", 0x07},
      {"\x1b[1;33mX", 0x0E},
      {"\x1b[31m\x1b[1mX", 0x0C},        // bold after a colour brightens it
      {"\x1b[1m\x1b[32mX", 0x0A},        // and a colour after bold stays bright
      {"\x1b[0;44;37mX", 0x17},
      {"\x1b[1;33;41m\x1b[0mX", 0x07},
      {"\x1b[mX", 0x07},
      {"\x1b[36;40mX", 0x03},
      {"\x1b[1;34;47mX", 0x79},
      {"\x1b[1m\x1b[22;35mX", 0x05},
  };
  for (auto c : cases) {
    text_reset();
    text_write(c.in);
    EXPECT_EQ(ch(0, 0), 'X') << c.in + 1;
    EXPECT_EQ(attr(0, 0), c.attr) << c.in + 1;
  }
}

TEST(TextScreen, CursorAndClearingSequences) {
  text_reset();
  text_write("\x1b[5;10HA\x1b[HB");
  EXPECT_EQ(ch(9, 4), 'A');
  EXPECT_EQ(ch(0, 0), 'B');
  EXPECT_EQ(text_col(), 2);
  EXPECT_EQ(text_row(), 1);
  text_write("\x1b[99;99HZ");  // clamped to the screen: the last cell, which scrolls as on the PC
  EXPECT_EQ(ch(79, 23), 'Z');
  EXPECT_EQ(text_row(), 25);
  EXPECT_EQ(text_col(), 1);
  // ESC[K clears from the cursor to the end of the line, in the current colour.
  text_reset();
  text_write("abcdefgh\x1b[1;4H\x1b[44m\x1b[K");
  EXPECT_EQ(row_text(0, 5), "abc  ");
  EXPECT_EQ(attr(3, 0), 0x17);
  EXPECT_EQ(attr(79, 0), 0x17);
  EXPECT_EQ(attr(2, 0), 0x07);
  // ESC[2J clears everything and homes the cursor.
  text_write("\x1b[10;10Hxyz\x1b[0m\x1b[2J");
  EXPECT_EQ(ch(9, 9), ' ');
  EXPECT_EQ(text_col(), 1);
  EXPECT_EQ(text_row(), 1);
  // A sequence split over two writes still works; an unknown one is swallowed.
  text_reset();
  text_write("\x1b[1;");
  text_write("31mR\x1b[5nS");
  EXPECT_EQ(row_text(0, 2), "RS");
  EXPECT_EQ(attr(0, 0), 0x0C);
}

TEST(TextScreen, ControlCharactersWrapAndScroll) {
  text_reset();
  text_write("abc\rX\n\tT\bU");
  EXPECT_EQ(row_text(0, 3), "Xbc");
  EXPECT_EQ(ch(8, 1), 'U');  // the tab went to column 8, the backspace back over T
  EXPECT_EQ(ch(9, 1), ' ');
  text_reset();
  text_write(std::string(85, 'w').c_str());
  EXPECT_EQ(ch(79, 0), 'w');
  EXPECT_EQ(row_text(1, 6), "wwwww ");
  text_reset();
  for (int i = 0; i < 26; ++i) text_printf("line %d\n", i);
  EXPECT_EQ(row_text(0, 6), "line 2");
  EXPECT_EQ(row_text(23, 7), "line 25");
  EXPECT_EQ(row_text(24, 4), "    ");
  EXPECT_EQ(text_row(), 25);
  // text_goto is 1-based; off-screen positions are ignored, as gotoxy does.
  text_goto(3, 4);
  text_goto(0, 90);
  text_putc('Q');
  EXPECT_EQ(ch(2, 3), 'Q');
  // Long formatted output is not cut.
  text_reset();
  std::string big(1500, 'k');
  text_printf("%s!", big.c_str());
  EXPECT_EQ(ch(1500 % 80, 1500 / 80), '!');
}

// Rankings files come from outside: any bytes, including broken and huge
// sequences, keep the cursor on the screen.
TEST(TextScreen, RandomBytesKeepTheCursorOnTheScreen) {
  text_reset();
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  const char* pieces[] = {"\x1b[", ";", "99999999", "m", "H", "J", "K", "A", "D", "s", "u", "\n", "\t", "\b", "\r"};
  std::vector<uint8_t> out(640 * 400);
  for (int round = 0; round < 200; ++round) {
    std::string s;
    for (int i = 0; i < 200; ++i) {
      if (next() % 3 == 0)
        s += pieces[next() % (sizeof pieces / sizeof *pieces)];
      else
        s += static_cast<char>(1 + next() % 255);
    }
    text_write(s.c_str());
    ASSERT_GE(text_col(), 1);
    ASSERT_LE(text_col(), TEXT_COLS);
    ASSERT_GE(text_row(), 1);
    ASSERT_LE(text_row(), TEXT_ROWS);
  }
  text_render(out.data());
  for (uint8_t c : out) ASSERT_LT(c, 16);
  text_reset();
}

TEST(TextScreen, RenderUsesTheSixteenRowFontAndTheCursor) {
  text_reset();
  text_attr(0x1E);  // yellow on blue
  text_write("A");
  text_goto(1, 1);
  std::vector<uint8_t> out(640 * 400);
  text_render(out.data());
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(out[y * 640 + x], (font8x16['A'][y] & (0x80 >> x)) ? 14 : 1) << x << "," << y;
  EXPECT_EQ(out[15 * 640 + 0], 14);  // the cursor underline
  text_cursor(false);
  text_render(out.data());
  EXPECT_EQ(out[15 * 640 + 0], (font8x16['A'][15] & 0x80) ? 14 : 1);
  EXPECT_EQ(out[399 * 640 + 639], 0);  // blank cell in light grey on black
  text_reset();
}

// BBS screens use all of code page 437: the double box lines beside the
// single ones, the symbols of the control codes, the block elements. Each
// has a glyph of its own; only NUL, space and 255 are blank.
TEST(TextFont, EveryCodePage437SymbolHasItsOwnGlyph) {
  auto same = [](int a, int b) { return std::memcmp(font8x16[a], font8x16[b], 16) == 0; };
  for (int c = 0; c < 256; ++c) {
    bool blank = c == 0 || c == ' ' || c == 255;
    EXPECT_EQ(same(c, ' '), blank) << "code " << c;
    for (int o = c + 1; o < 256 && !blank; ++o) EXPECT_FALSE(same(c, o)) << "codes " << c << " and " << o;
  }
}

}  // namespace
