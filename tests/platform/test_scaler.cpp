// The window's scaler: every picture row covers the same share of the
// window at any size (text rows evenly thick), whole multiples are plain
// pixel repetition, and redrawing only the changed rows gives the picture
// a full draw gives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/scaler.h"

using namespace platform;

namespace {

const uint32_t k_pal[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                            0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct window { int w, h, pitch; std::vector<uint8_t> px; };

window draw_all(scaler* s, const std::vector<uint8_t>& pic, int src_h, int w, int h) {
  scaler_setup(s, 640, src_h, w, h);
  window out{w, h, w * 4 + 12, {}};  // a pitch wider than the row, as surfaces have
  out.px.assign((size_t)out.pitch * h, 0);
  int y0, y1;
  scaler_draw(s, pic.data(), k_pal, nullptr, out.px.data(), out.pitch, &y0, &y1);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(y1, h);
  return out;
}

uint32_t at(const window& win, int x, int y) {
  uint32_t v;
  std::memcpy(&v, &win.px[(size_t)y * win.pitch + (size_t)x * 4], 4);
  return v;
}

TEST(Scaler, EveryPictureRowCoversTheSameShareAtAnySize) {
  struct size_case { int src_h, h; };
  const size_case sizes[] = {{350, 350}, {350, 480}, {350, 521}, {350, 960}, {350, 1000},
                             {350, 1050}, {400, 1013}, {350, 240}};
  for (const size_case& c : sizes) {
    int w = c.h * 4 / 3;
    scaler s;
    for (int row : {0, 1, 7, 100, 174, c.src_h - 1}) {
      // One white row on black: the window's whiteness down a column is
      // how much of the window that row covers.
      std::vector<uint8_t> pic((size_t)640 * c.src_h, 0);
      std::memset(&pic[(size_t)row * 640], 15, 640);
      window win = draw_all(&s, pic, c.src_h, w, c.h);
      double cover = 0;
      for (int y = 0; y < c.h; ++y) cover += (at(win, w / 2, y) & 0xFF) / 255.0;
      EXPECT_NEAR(cover, (double)c.h / c.src_h, 0.02) << "row " << row << " at " << w << " x " << c.h;
    }
  }
}

TEST(Scaler, WholeMultiplesRepeatPixelsWithoutMixing) {
  std::vector<uint8_t> pic((size_t)640 * 350);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = (uint8_t)((i * 7 + i / 640) % 16);
  for (int k : {1, 2, 3}) {
    scaler s;
    window win = draw_all(&s, pic, 350, 640 * k, 350 * k);
    for (int y = 0; y < 350 * k; y += 5)
      for (int x = 0; x < 640 * k; ++x)
        ASSERT_EQ(at(win, x, y), k_pal[pic[(size_t)(y / k) * 640 + x / k]]) << x << "," << y << " at " << k;
  }
}

TEST(Scaler, RedrawingChangedRowsEqualsAFullDraw) {
  std::vector<uint8_t> pic((size_t)640 * 350, 1);
  for (int w : {960, 1280, 1397}) {
    int h = w * 3 / 4;
    scaler s;
    window win = draw_all(&s, pic, 350, w, h);
    std::vector<uint8_t> next = pic;
    bool changed[350] = {};
    for (int y = 120; y < 136; ++y) {  // a pointer's band
      changed[y] = true;
      for (int x = 300; x < 310; ++x) next[(size_t)y * 640 + x] = 14;
    }
    int y0, y1;
    scaler_draw(&s, next.data(), k_pal, changed, win.px.data(), win.pitch, &y0, &y1);
    EXPECT_LE(y0, 120 * h / 350);
    EXPECT_GE(y1, 136 * h / 350);
    EXPECT_LT(y1 - y0, 16 * h / 350 + 3);
    scaler full;
    window want = draw_all(&full, next, 350, w, h);
    EXPECT_TRUE(win.px == want.px) << w;
    bool none[350] = {};
    scaler_draw(&s, next.data(), k_pal, none, win.px.data(), win.pitch, &y0, &y1);
    EXPECT_EQ(y0, y1);
  }
}

}  // namespace

namespace {

// A text screen scrolled by whole text rows: the scaled rows renumbered,
// the window rows the scroll moves copied as they are, the rest drawn;
// the window then holds what a full draw of the new picture gives, at a
// size where every text row is scaled alike (the window rows move) and at
// one where they are not (everything changed is drawn again).
TEST(Scaler, AScrollMovesRowsAndEqualsAFullDraw) {
  struct scroll_case { int h, a, b, k; bool moves; };
  const scroll_case cases[] = {
      {950, 0, 384, 16, true},     // up a line, the last line new
      {950, 0, 352, 48, true},     // up three lines
      {950, 16, 384, -16, true},   // down a line below a top line that stays
      {475, 0, 368, 16, true},     // a small window, a status line that stays
      {960, 0, 384, 16, false},    // 38.4 window rows a text row: no copy
  };
  for (const scroll_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << " rows, [" << c.a << ", " << c.b << ") by " << c.k);
    int w = c.h * 4 / 3;
    std::vector<uint8_t> pic((size_t)640 * 400);
    for (size_t i = 0; i < pic.size(); ++i) pic[i] = (uint8_t)((i * 5 + i / 640 * 3 + i / 6400) % 16);
    scaler s;
    window win = draw_all(&s, pic, 400, w, c.h);
    std::vector<uint8_t> next = pic;
    bool rescale[400], shown[400];
    for (int y = 0; y < 400; ++y) {
      bool in = y >= c.a && y < c.b;
      if (in) std::memcpy(&next[(size_t)y * 640], &pic[(size_t)(y + c.k) * 640], 640);
      else if (y >= c.b && y < c.b + 16) std::memset(&next[(size_t)y * 640], 9, 640);  // the new line
      shown[y] = std::memcmp(&next[(size_t)y * 640], &pic[(size_t)y * 640], 640) != 0;
      rescale[y] = in ? false : shown[y];
    }
    int y0, y1, wk;
    scaler_scroll(&s, c.a, c.b, c.k, rescale, &y0, &y1, &wk);
    EXPECT_EQ(y1 > y0, c.moves);
    if (y1 > y0) {
      uint8_t* to = win.px.data() + (size_t)y0 * win.pitch;
      std::memmove(to, to + (ptrdiff_t)wk * win.pitch, (size_t)(y1 - y0) * win.pitch);
    }
    std::vector<scaler_band> bands;
    scaler_draw_rows(&s, next.data(), k_pal, rescale, shown, y0, y1, win.px.data(), win.pitch, &bands);
    if (c.moves) {
      int written = 0;
      for (const scaler_band& b : bands) written += b.y1 - b.y0;
      EXPECT_LT(written, c.h / 4) << "the moved rows are not drawn again";
    }
    scaler fresh;
    window full = draw_all(&fresh, next, 400, w, c.h);
    for (int y = 0; y < c.h; ++y)
      ASSERT_EQ(std::memcmp(&win.px[(size_t)y * win.pitch], &full.px[(size_t)y * full.pitch], (size_t)w * 4), 0)
          << "window row " << y;
    // Later changes of single rows still draw right after the renumbering.
    std::memset(&next[(size_t)200 * 640 + 100], 14, 50);
    bool one[400] = {};
    one[200] = true;
    scaler_draw(&s, next.data(), k_pal, one, win.px.data(), win.pitch, &y0, &y1);
    full = draw_all(&fresh, next, 400, w, c.h);
    for (int y = 0; y < c.h; ++y)
      ASSERT_EQ(std::memcmp(&win.px[(size_t)y * win.pitch], &full.px[(size_t)y * full.pitch], (size_t)w * 4), 0)
          << "window row " << y << " after a later change";
  }
}

}  // namespace
