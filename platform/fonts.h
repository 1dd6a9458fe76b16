// Glyph tables converted at build time from the Debian font packages:
// the 8 x 8 and 8 x 16 bitmap fonts (256 glyphs, one byte per row, MSB left)
// and the two stroked fonts (triplex, small) for ASCII 32-127.
#pragma once
#include <cstdint>

namespace platform {

extern const uint8_t font8x8[256][8];
extern const uint8_t font8x16[256][16];

struct stroke_glyph {
  int8_t left, right;          // margins; advance = right - left
  uint16_t first, count;       // into the font's point table
};
struct stroke_point { int8_t x, y; bool pen_up; };  // pen_up: lift before this point
struct stroke_font {
  const stroke_glyph* glyphs;  // 96 entries, ASCII 32..127
  const stroke_point* points;
  int cap_top, baseline;       // y of cap height and baseline in font units
};
extern const stroke_font font_triplex;
extern const stroke_font font_small;

}  // namespace platform
