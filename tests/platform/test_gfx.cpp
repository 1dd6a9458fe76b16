// The raster checked on pixels: fills, lines, polygons, ellipses, flood
// fill, viewports, text metrics and justification, images between pages.
#include <gtest/gtest.h>
#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "platform/gfx.h"
#include "platform/textscreen.h"

using namespace platform;

namespace {

class Gfx : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TVX_VIDEO", "headless", 1);
    gfx_reset();
    int d = DETECT, m = 0;
    initgraph(&d, &m, "");
    ASSERT_EQ(graphresult(), grOk);
  }
  static int px(int x, int y, int page = 0) { return gfx_page(page)[y * SCREEN_W + x]; }
  // Pixels of colour c in the absolute rectangle (inclusive).
  static int count(int l, int t, int r, int b, int c, int page = 0) {
    int n = 0;
    for (int y = t; y <= b; ++y)
      for (int x = l; x <= r; ++x) n += px(x, y, page) == c;
    return n;
  }
  static int count_page(int c, int page = 0) { return count(0, 0, SCREEN_W - 1, SCREEN_H - 1, c, page); }
  struct box { int l = SCREEN_W, t = SCREEN_H, r = -1, b = -1; };
  // Bounding box of every pixel that is not colour bg.
  static box ink(int bg = BLACK, int page = 0) {
    box k;
    for (int y = 0; y < SCREEN_H; ++y)
      for (int x = 0; x < SCREEN_W; ++x)
        if (px(x, y, page) != bg) {
          k.l = std::min(k.l, x);
          k.r = std::max(k.r, x);
          k.t = std::min(k.t, y);
          k.b = std::max(k.b, y);
        }
    return k;
  }
};

TEST_F(Gfx, StartGivesEgaMode1AndTextModeSwitches) {
  gfx_reset();
  int d = DETECT, m = 0;
  initgraph(&d, &m, "");
  EXPECT_EQ(graphresult(), grOk);
  EXPECT_EQ(graphresult(), grOk);
  EXPECT_EQ(d, EGA);
  EXPECT_EQ(m, EGAHI);
  EXPECT_EQ(getmaxx(), 639);
  EXPECT_EQ(getmaxy(), 349);
  EXPECT_TRUE(graphics_active());
  EXPECT_FALSE(text_mode_shown());
  int xa, ya;
  getaspectratio(&xa, &ya);
  setaspectratio(xa, ya);
  int xb, yb;
  getaspectratio(&xb, &yb);
  EXPECT_EQ(xa, xb);
  EXPECT_EQ(ya, yb);
  EXPECT_GT(xa, 0);
  restorecrtmode();
  EXPECT_TRUE(text_mode_shown());
  EXPECT_FALSE(graphics_active());
  setgraphmode(EGAHI);
  EXPECT_EQ(graphresult(), grOk);
  EXPECT_FALSE(text_mode_shown());
  setgraphmode(7);
  EXPECT_EQ(graphresult(), grInvalidMode);
  closegraph();
  EXPECT_TRUE(text_mode_shown());
  setgraphmode(EGAHI);
  EXPECT_EQ(graphresult(), grNoInitGraph);
  EXPECT_STREQ(grapherrormsg(grNoInitGraph), "(BGI) graphics not installed");
  EXPECT_STREQ(grapherrormsg(grInvalidMode), "Invalid graphics mode for selected driver");
  EXPECT_STREQ(grapherrormsg(grOk), "No error");
  int bad = CGA, bm = 0;
  initgraph(&bad, &bm, "");
  EXPECT_EQ(graphresult(), grInvalidDriver);
  EXPECT_EQ(bad, grInvalidDriver);
  text_reset();
}

// Without a display, initgraph leaves graphics off and says why (the
// window system's own text). Run in a fresh process: the display opens once.
void start_without_display() {
  setenv("TVX_VIDEO", "sdl", 1);
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  unsetenv("DISPLAY");
  int d = DETECT, m = 0;
  initgraph(&d, &m, "");
  int r = graphresult();
  const char* why = grapherrormsg(r);
  bool ok = r == grNotDetected && !graphics_active() && why && *why &&
            std::strcmp(why, "Graphics hardware not detected") != 0;
  std::fprintf(stderr, "%d %s\n", r, why ? why : "");
  std::_Exit(ok ? 0 : 1);
}

TEST(GfxStart, NoDisplayIsNotDetectedWithTheReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_without_display(), testing::ExitedWithCode(0), "^-2 .+");
}

TEST_F(Gfx, BarCoversExactlyItsCornersWithoutOutline) {
  struct { int l, t, r, b; } cases[] = {{10, 20, 30, 25}, {30, 25, 10, 20}, {5, 5, 5, 5}, {0, 0, 639, 349}, {600, 300, 700, 400}};
  for (auto c : cases) {
    gfx_reset();
    setcolor(RED);  // the outline colour must not appear
    setfillstyle(SOLID_FILL, YELLOW);
    bar(c.l, c.t, c.r, c.b);
    int l = std::min(c.l, c.r), r = std::min(std::max(c.l, c.r), 639);
    int t = std::min(c.t, c.b), b = std::min(std::max(c.t, c.b), 349);
    int area = (r - l + 1) * (b - t + 1);
    EXPECT_EQ(count(l, t, r, b, YELLOW), area) << c.l << "," << c.t;
    EXPECT_EQ(count_page(YELLOW), area) << c.l << "," << c.t;
    EXPECT_EQ(count_page(RED), 0);
  }
}

TEST_F(Gfx, Bar3dDepthZeroIsFilledAndOutlinedInTheDrawingColour) {
  setcolor(WHITE);
  setfillstyle(SOLID_FILL, BLUE);
  bar3d(10, 10, 40, 30, 0, 0);
  EXPECT_EQ(count(10, 10, 40, 30, WHITE), 2 * 31 + 2 * 19);
  EXPECT_EQ(count(11, 11, 39, 29, BLUE), 29 * 19);
  EXPECT_EQ(count_page(WHITE) + count_page(BLUE), 31 * 21);
}

TEST_F(Gfx, RectangleThicknessOneAndThree) {
  setcolor(LIGHTCYAN);
  rectangle(20, 20, 60, 40);
  EXPECT_EQ(count_page(LIGHTCYAN), 2 * 41 + 2 * 19);
  EXPECT_EQ(px(20, 20), LIGHTCYAN);
  EXPECT_EQ(px(60, 40), LIGHTCYAN);
  EXPECT_EQ(px(21, 21), BLACK);
  gfx_reset();
  setcolor(YELLOW);
  setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
  rectangle(20, 20, 60, 40);
  // Bands three wide centred on the edges, corners included.
  EXPECT_EQ(count(19, 19, 61, 41, YELLOW), 43 * 23 - 37 * 17);
  EXPECT_EQ(count_page(YELLOW), 43 * 23 - 37 * 17);
  EXPECT_EQ(px(19, 19), YELLOW);
  EXPECT_EQ(px(61, 41), YELLOW);
  EXPECT_EQ(px(22, 22), BLACK);
  // A thick line is three pixels across its major axis.
  gfx_reset();
  setcolor(WHITE);
  setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
  line(100, 100, 200, 100);
  EXPECT_EQ(count_page(WHITE), 3 * 101);
  line(300, 50, 300, 80);
  EXPECT_EQ(count(299, 50, 301, 80, WHITE), 3 * 31);
}

TEST_F(Gfx, DiePolygonFilledAndOutlined) {
  const int die[] = {0, 1, 1, 0, 29, 0, 30, 1, 30, 19, 29, 20, 1, 20, 0, 19, 0, 1};
  setfillstyle(SOLID_FILL, GREEN);
  bar(0, 0, 100, 100);
  setviewport(20, 30, 100, 100, 1);
  setcolor(BLACK);
  setfillstyle(SOLID_FILL, WHITE);
  fillpoly(9, die);
  const int ox = 20, oy = 30;
  // The cut corners stay background; the shape is exactly 31 x 21 less them.
  for (auto [x, y] : {std::pair{0, 0}, {30, 0}, {0, 20}, {30, 20}}) EXPECT_EQ(px(ox + x, oy + y), GREEN);
  EXPECT_EQ(count(ox - 1, oy - 1, ox + 31, oy + 21, GREEN), 33 * 23 - (31 * 21 - 4));
  // Outline in the drawing colour along the whole edge, fill inside.
  for (int x = 1; x <= 29; ++x) {
    EXPECT_EQ(px(ox + x, oy), BLACK);
    EXPECT_EQ(px(ox + x, oy + 20), BLACK);
  }
  for (int y = 1; y <= 19; ++y) {
    EXPECT_EQ(px(ox, oy + y), BLACK);
    EXPECT_EQ(px(ox + 30, oy + y), BLACK);
  }
  EXPECT_EQ(count(ox + 1, oy + 1, ox + 29, oy + 19, WHITE), 29 * 19);
}

TEST_F(Gfx, TriangleFillMeetsItsOutline) {
  // A point of the board: base 33 wide, apex 99 below.
  const int tri[] = {12, 9, 44, 9, 28, 108};
  setcolor(RED);
  setfillstyle(SOLID_FILL, RED);
  fillpoly(3, tri);
  // Every row is one solid run: no gap between fill and outline.
  for (int y = 9; y <= 108; ++y) {
    int first = -1, last = -1, n = 0;
    for (int x = 0; x < 60; ++x)
      if (px(x, y) == RED) {
        if (first < 0) first = x;
        last = x;
        ++n;
      }
    ASSERT_GT(n, 0) << y;
    EXPECT_EQ(n, last - first + 1) << y;
  }
  EXPECT_EQ(count(12, 9, 44, 9, RED), 33);
  EXPECT_EQ(px(28, 108), RED);
  EXPECT_EQ(count(0, 109, 60, 120, RED), 0);
}

TEST_F(Gfx, EllipseOfACheckerHasItsExtentAndSymmetry) {
  const int cx = 100, cy = 60;
  setcolor(BLACK);
  setfillstyle(SOLID_FILL, WHITE);
  bar(0, 0, 639, 349);
  setfillstyle(SOLID_FILL, RED);
  fillellipse(cx, cy, 14, 9);
  box k = ink(WHITE);
  EXPECT_EQ(k.l, cx - 14);
  EXPECT_EQ(k.r, cx + 14);
  EXPECT_EQ(k.t, cy - 9);
  EXPECT_EQ(k.b, cy + 9);
  for (int dy = -10; dy <= 10; ++dy)
    for (int dx = -15; dx <= 15; ++dx) {
      int c = px(cx + dx, cy + dy);
      ASSERT_EQ(c, px(cx - dx, cy + dy)) << dx << "," << dy;
      ASSERT_EQ(c, px(cx + dx, cy - dy)) << dx << "," << dy;
    }
  EXPECT_EQ(px(cx - 14, cy), BLACK);  // outline in the drawing colour
  EXPECT_EQ(px(cx, cy - 9), BLACK);
  EXPECT_EQ(px(cx, cy), RED);
  // The outline is closed: a flood fill from outside never reaches inside.
  int red = count_page(RED);
  setfillstyle(SOLID_FILL, GREEN);
  floodfill(0, 0, BLACK);
  EXPECT_EQ(count_page(RED), red);
  EXPECT_EQ(count_page(WHITE), 0);
}

TEST_F(Gfx, EllipseCutByTheClipMatchesTheWholeOne) {
  // An ellipse wholly inside the clip and one whose right column the clip
  // cuts off are drawn by different paths; every pixel they share agrees,
  // for checkers, pips and other radii, and again after the colours change.
  struct radii { int xr, yr; };
  const radii cases[] = {{14, 9}, {3, 2}, {20, 5}, {6, 0}, {1, 7}, {40, 30}};
  const int cx = 200, cy = 100;
  for (const radii& c : cases)
    for (int fill : {RED, YELLOW}) {
      std::vector<int> whole;
      for (int cut = 0; cut < 2; ++cut) {
        gfx_reset();
        setfillstyle(SOLID_FILL, WHITE);
        bar(0, 0, 639, 349);
        if (cut) setviewport(0, 0, cx + c.xr - 1, 349, 1);
        setcolor(fill == RED ? BLACK : BLUE);
        setfillstyle(SOLID_FILL, fill);
        fillellipse(cx, cy, c.xr, c.yr);
        setviewport(0, 0, 639, 349, 1);
        int i = 0;
        for (int y = cy - c.yr - 1; y <= cy + c.yr + 1; ++y)
          for (int x = cx - c.xr - 1; x <= cx + c.xr + 1; ++x, ++i) {
            if (!cut) {
              whole.push_back(px(x, y));
            } else if (x < cx + c.xr) {
              ASSERT_EQ(px(x, y), whole[i]) << c.xr << "x" << c.yr << " at " << x - cx << "," << y - cy;
            } else {
              ASSERT_EQ(px(x, y), WHITE) << c.xr << "x" << c.yr << " at " << x - cx << "," << y - cy;
            }
          }
      }
      EXPECT_LT(static_cast<size_t>(std::count(whole.begin(), whole.end(), WHITE)), whole.size()) << c.xr << "x" << c.yr;
    }
}

TEST_F(Gfx, RowsOfEveryWidthCopyExactly) {
  // Copies from page to page and images put back, at the widths where the
  // row copy changes its way (short, 8, 16, 32, 64 and past), and at the edge.
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < SCREEN_W * SCREEN_H; ++i) gfx_page_mut(p)[i] = static_cast<uint8_t>((i * 7 + p * 5 + i / 641) & 15);
  std::vector<uint8_t> before1(gfx_page(1), gfx_page(1) + SCREEN_W * SCREEN_H);
  for (int w : {1, 7, 8, 15, 16, 17, 31, 32, 33, 64, 65, 100}) {
    std::vector<uint8_t> before0(gfx_page(0), gfx_page(0) + SCREEN_W * SCREEN_H);
    const int l = 3 * w, t = 2 * w;
    gfx_copy_rect(1, 0, l, t, l + w - 1, t + 4);
    for (int y = 0; y < SCREEN_H; ++y)
      for (int x = 0; x < SCREEN_W; ++x) {
        bool in = x >= l && x < l + w && y >= t && y <= t + 4;
        ASSERT_EQ(gfx_page(0)[y * SCREEN_W + x], in ? before1[y * SCREEN_W + x] : before0[y * SCREEN_W + x])
            << w << " at " << x << "," << y;
      }
    setactivepage(1);
    std::vector<uint8_t> img(imagesize(0, 0, w - 1, 2));
    getimage(SCREEN_W - w, 10, SCREEN_W - 1, 12, img.data());
    setactivepage(0);
    putimage(SCREEN_W - w / 2 - 1, 300, img.data(), COPY_PUT);  // the right part falls off the page
    for (int y = 0; y < 3; ++y)
      for (int x = SCREEN_W - w / 2 - 1; x < SCREEN_W; ++x)
        ASSERT_EQ(px(x, 300 + y), before1[(10 + y) * SCREEN_W + x - (SCREEN_W - w / 2 - 1) + SCREEN_W - w]) << w;
  }
  gfx_copy_rect(1, 0, -5, SCREEN_H - 2, 3, SCREEN_H + 5);  // clipped to the page
  EXPECT_EQ(px(0, SCREEN_H - 1), before1[(SCREEN_H - 1) * SCREEN_W]);
}

TEST_F(Gfx, FloodFillStopsAtTheBorderColour) {
  setcolor(LIGHTRED);
  rectangle(10, 10, 60, 40);
  setcolor(LIGHTGREEN);  // another colour inside is filled over
  line(20, 20, 50, 20);
  setfillstyle(SOLID_FILL, YELLOW);
  floodfill(30, 30, LIGHTRED);
  EXPECT_EQ(count(11, 11, 59, 39, YELLOW), 49 * 29);
  EXPECT_EQ(count_page(LIGHTRED), 2 * 51 + 2 * 29);
  EXPECT_EQ(count_page(YELLOW), 49 * 29);
  // A seed on the border does nothing.
  setfillstyle(SOLID_FILL, BLUE);
  floodfill(10, 20, LIGHTRED);
  EXPECT_EQ(count_page(BLUE), 0);
  // A concave region (a U) is filled through both arms.
  gfx_reset();
  const int u[] = {100, 100, 140, 100, 140, 160, 130, 160, 130, 110, 110, 110, 110, 160, 100, 160};
  setcolor(WHITE);
  drawpoly(8, u);
  line(100, 160, 100, 100);
  setfillstyle(SOLID_FILL, CYAN);
  floodfill(135, 150, WHITE);
  EXPECT_EQ(px(105, 150), CYAN);
  EXPECT_EQ(px(120, 150), BLACK);
  // The fill keeps to the viewport when clipping.
  gfx_reset();
  setviewport(50, 50, 99, 99, 1);
  setfillstyle(SOLID_FILL, MAGENTA);
  floodfill(10, 10, WHITE);
  EXPECT_EQ(count_page(MAGENTA), 50 * 50);
}

TEST_F(Gfx, ViewportCoordinatesAndClipping) {
  setviewport(100, 50, 199, 119, 1);
  viewporttype vp;
  getviewsettings(&vp);
  EXPECT_EQ(vp.left, 100);
  EXPECT_EQ(vp.bottom, 119);
  EXPECT_EQ(getx(), 0);
  EXPECT_EQ(gety(), 0);
  putpixel(0, 0, WHITE);
  EXPECT_EQ(px(100, 50), WHITE);
  EXPECT_EQ(getpixel(0, 0), WHITE);
  setfillstyle(SOLID_FILL, BLUE);
  bar(-50, -50, 500, 500);
  EXPECT_EQ(count_page(BLUE), 100 * 70);
  setcolor(RED);
  line(-20, 10, 300, 10);
  EXPECT_EQ(count_page(RED), 100);
  setfillstyle(SOLID_FILL, GREEN);
  fillellipse(0, 0, 14, 9);
  EXPECT_EQ(count(0, 0, 639, 49, GREEN) + count(0, 0, 99, 349, GREEN), 0);
  // moveto then setviewport: the position goes to the new corner.
  moveto(30, 30);
  setviewport(10, 10, 20, 20, 0);
  EXPECT_EQ(getx(), 0);
  // Without clipping, drawing goes past the viewport (not past the page).
  setfillstyle(SOLID_FILL, YELLOW);
  bar(0, 0, 1000, 0);
  EXPECT_EQ(count_page(YELLOW), 630);
  // clearviewport fills with the background colour.
  setviewport(100, 50, 199, 119, 1);
  setbkcolor(CYAN);
  clearviewport();
  EXPECT_EQ(count_page(CYAN), 100 * 70);
  // cleardevice: the whole page in the background colour, position home.
  moveto(5, 5);
  setbkcolor(BLACK);
  cleardevice();
  EXPECT_EQ(count_page(BLACK), SCREEN_W * SCREEN_H);
  EXPECT_EQ(getx(), 0);
  EXPECT_EQ(gety(), 0);
}

TEST_F(Gfx, TextWidthAndHeightMatchWhatIsDrawn) {
  const char* s = "Backgammon";
  for (int font : {DEFAULT_FONT, TRIPLEX_FONT, SMALL_FONT})
    for (int size : {1, 2, 7}) {
      SCOPED_TRACE(testing::Message() << "font " << font << " size " << size);
      gfx_reset();
      settextstyle(font, HORIZ_DIR, size);
      settextjustify(LEFT_TEXT, TOP_TEXT);
      int w = textwidth(s), h = textheight(s);
      if (font == DEFAULT_FONT) {
        EXPECT_EQ(w, 80 * size);
        EXPECT_EQ(h, 8 * size);
      }
      EXPECT_GT(w, 0);
      EXPECT_GT(h, 0);
      setcolor(WHITE);
      outtextxy(20, 100, s);
      box k = ink();
      EXPECT_GE(k.l, 20);
      EXPECT_LE(k.r, 20 + w - 1);
      EXPECT_GE(k.r, 20 + w - 1 - 4 * size);  // the ink reaches the end
      EXPECT_EQ(k.t, 100);                    // "B" starts at the top
      // A capital spans exactly the text height.
      gfx_reset();
      settextstyle(font, HORIZ_DIR, size);
      setcolor(WHITE);
      outtextxy(20, 100, "H");
      k = ink();
      EXPECT_EQ(k.t, 100);
      EXPECT_EQ(k.b, font == DEFAULT_FONT ? 100 + h - size - 1 : 100 + h - 1);  // bitmap H leaves a blank row
      if (size == 2) {
        settextstyle(font, HORIZ_DIR, 1);
        int w1 = textwidth(s), h1 = textheight(s);
        if (font == DEFAULT_FONT) {
          EXPECT_EQ(w, 2 * w1);
        } else {
          EXPECT_GT(w, w1);
          EXPECT_GT(h, h1);
          EXPECT_GE(h1, 8);  // still legible at size 1
        }
      }
    }
}

TEST_F(Gfx, BitmapTextIsTheFontsBitsOverWhatWasThere) {
  // Every character at size 1, wholly inside the clip and with the clip
  // cutting off the last pixel column: set bits take the colour, clear bits
  // leave the picture underneath as it was.
  for (int cut = 0; cut < 2; ++cut)
    for (int first = 0; first < 256; first += 64) {
      gfx_reset();
      for (int i = 0; i < SCREEN_W * SCREEN_H; ++i) gfx_page_mut(0)[i] = static_cast<uint8_t>((i * 3 + i / 640) & 15);
      std::vector<uint8_t> before(gfx_page(0), gfx_page(0) + SCREEN_W * SCREEN_H);
      char line[65];
      for (int k = 0; k < 64; ++k) line[k] = static_cast<char>(first + k == 0 ? ' ' : first + k);
      line[64] = 0;
      const int x0 = 40, y0 = 120;
      if (cut) setviewport(0, 0, x0 + 8 * 64 - 2, 349, 1);
      settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
      setcolor(LIGHTCYAN);
      outtextxy(x0, y0, line);
      setviewport(0, 0, 639, 349, 1);
      for (int k = 0; k < 64; ++k)
        for (int row = 0; row < 8; ++row)
          for (int bit = 0; bit < 8; ++bit) {
            int x = x0 + 8 * k + bit, y = y0 + row;
            bool ink = (font8x8[static_cast<unsigned char>(line[k])][row] & (0x80 >> bit)) &&
                       !(cut && x == x0 + 8 * 64 - 1);
            ASSERT_EQ(px(x, y), ink ? static_cast<int>(LIGHTCYAN) : static_cast<int>(before[y * SCREEN_W + x])) << cut << " char " << first + k;
          }
    }
}

TEST_F(Gfx, JustificationAroundThePoint) {
  const char* s = "\xDB\xDB\xDB";  // full blocks: the ink is the text box
  ASSERT_EQ(font8x8[0xDB][0], 0xFF);
  struct {
    int h, v, l, t;
  } cases[] = {
      {LEFT_TEXT, TOP_TEXT, 200, 100},       {CENTER_TEXT, TOP_TEXT, 200 - 24, 100},
      {RIGHT_TEXT, TOP_TEXT, 200 - 47, 100}, {LEFT_TEXT, CENTER_TEXT, 200, 100 - 8},
      {LEFT_TEXT, BOTTOM_TEXT, 200, 100 - 15}, {RIGHT_TEXT, BOTTOM_TEXT, 200 - 47, 100 - 15},
      {CENTER_TEXT, CENTER_TEXT, 200 - 24, 100 - 8},
  };
  for (auto c : cases) {
    gfx_reset();
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
    settextjustify(c.h, c.v);
    setcolor(YELLOW);
    outtextxy(200, 100, s);
    box k = ink();
    EXPECT_EQ(k.l, c.l) << c.h << "/" << c.v;
    EXPECT_EQ(k.t, c.t) << c.h << "/" << c.v;
    EXPECT_EQ(k.r - k.l + 1, 48);
    EXPECT_EQ(k.b - k.t + 1, 16);
  }
  // Stroked text is centred on the point as well.
  gfx_reset();
  settextstyle(TRIPLEX_FONT, HORIZ_DIR, 2);
  settextjustify(CENTER_TEXT, CENTER_TEXT);
  setcolor(WHITE);
  outtextxy(300, 200, "HH");
  box k = ink();
  EXPECT_NEAR((k.l + k.r) / 2.0, 300, 3);
  EXPECT_NEAR((k.t + k.b) / 2.0, 200, 2);
}

TEST_F(Gfx, OuttextAdvancesThePositionOnlyWhenLeftJustified) {
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  moveto(10, 20);
  outtext("abc");
  EXPECT_EQ(getx(), 34);
  EXPECT_EQ(gety(), 20);
  moverel(6, 5);
  EXPECT_EQ(getx(), 40);
  EXPECT_EQ(gety(), 25);
  settextstyle(TRIPLEX_FONT, HORIZ_DIR, 1);
  outtext("Tvx");
  EXPECT_EQ(getx(), 40 + textwidth("Tvx"));
  settextjustify(CENTER_TEXT, TOP_TEXT);
  int x = getx();
  outtext("abc");
  EXPECT_EQ(getx(), x);
}

TEST_F(Gfx, ImageFromPageOneToPageZeroUnchanged) {
  setactivepage(1);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) putpixel(200 + x, 100 + y, (x * 7 + y * 3) % 16);
  size_t n = imagesize(200, 100, 249, 139);
  EXPECT_EQ(n, 4u + 50 * 40);
  std::vector<uint8_t> img(n);
  getimage(200, 100, 249, 139, img.data());
  EXPECT_EQ(img[0] | img[1] << 8, 49);
  EXPECT_EQ(img[2] | img[3] << 8, 39);
  setactivepage(0);
  EXPECT_EQ(getactivepage(), 0);
  putimage(10, 300, img.data(), COPY_PUT);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(px(10 + x, 300 + y), px(200 + x, 100 + y, 1)) << x << "," << y;
  EXPECT_EQ(count_page(BLACK), SCREEN_W * SCREEN_H - 50 * 40 + count(200, 100, 249, 139, BLACK, 1));
  EXPECT_EQ(count_page(BLACK, 1), count_page(BLACK));  // page 1 untouched: same picture elsewhere
  // XOR twice restores; a put past the page edge is clipped.
  putimage(10, 300, img.data(), XOR_PUT);
  EXPECT_EQ(count(10, 300, 59, 339, BLACK), 50 * 40);
  putimage(10, 300, img.data(), XOR_PUT);
  EXPECT_EQ(px(11, 300), px(201, 100, 1));
  putimage(620, 330, img.data(), COPY_PUT);
  EXPECT_EQ(px(639, 349), px(219, 119, 1));
  // A whole page.
  std::vector<uint8_t> all(imagesize(0, 0, 639, 349));
  setactivepage(1);
  getimage(0, 0, 639, 349, all.data());
  setactivepage(0);
  putimage(0, 0, all.data(), COPY_PUT);
  EXPECT_EQ(std::memcmp(gfx_page(0), gfx_page(1), SCREEN_W * SCREEN_H), 0);
}

TEST_F(Gfx, FillPatternsAndLineStyles) {
  const char ones[8] = {'\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff'};
  struct {
    int style;             // -1: setfillpattern of all ones
    int fill_count;        // pixels of the fill colour in a 16 x 16 bar at 0,0
  } cases[] = {{SOLID_FILL, 256}, {-1, 256}, {EMPTY_FILL, 0}, {LINE_FILL, 128}, {LTSLASH_FILL, 32}};
  for (auto c : cases) {
    gfx_reset();
    setbkcolor(BLUE);
    if (c.style < 0)
      setfillpattern(ones, LIGHTRED);
    else
      setfillstyle(c.style, LIGHTRED);
    bar(0, 0, 15, 15);
    EXPECT_EQ(count(0, 0, 15, 15, LIGHTRED), c.fill_count) << c.style;
    EXPECT_EQ(count(0, 0, 15, 15, BLUE), 256 - c.fill_count) << c.style;  // zero bits: background
  }
  gfx_reset();
  setcolor(WHITE);
  setlinestyle(DOTTED_LINE, 0, NORM_WIDTH);
  line(0, 0, 31, 0);
  EXPECT_EQ(count_page(WHITE), 16);
  setlinestyle(USERBIT_LINE, 0xFF00, NORM_WIDTH);
  line(0, 5, 15, 5);
  EXPECT_EQ(count(0, 5, 7, 5, WHITE), 8);
  EXPECT_EQ(count(8, 5, 15, 5, WHITE), 0);
  setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
  moveto(10, 10);
  lineto(20, 10);
  linerel(0, 10);
  EXPECT_EQ(getx(), 20);
  EXPECT_EQ(gety(), 20);
  EXPECT_EQ(count(10, 10, 20, 20, WHITE), 21);
}

// Shapes of code page 437 that a font of another character set draws
// otherwise: each case says what the glyph must look like, in both sizes.
namespace shape {
int runs(uint8_t row) {  // separate strokes in one row
  int n = 0;
  for (int b = 7; b >= 0; --b)
    if ((row >> b & 1) && (b == 7 || !(row >> (b + 1) & 1))) ++n;
  return n;
}
std::vector<uint8_t> lit(const uint8_t* g, int h) {
  std::vector<uint8_t> v;
  for (int r = 0; r < h; ++r)
    if (g[r]) v.push_back(g[r]);
  return v;
}
bool lit_rows_contiguous(const uint8_t* g, int h) {
  int first = -1, last = -1, n = 0;
  for (int r = 0; r < h; ++r)
    if (g[r]) last = r, n++, first = first < 0 ? r : first;
  return n > 0 && last - first + 1 == n;
}
// One straight stroke: every lit row the same single run, rows together, in the upper half.
bool straight_mark(const uint8_t* g, int h) {
  std::vector<uint8_t> v = lit(g, h);
  if (v.empty() || !lit_rows_contiguous(g, h) || runs(v[0]) != 1 || g[h / 2] != 0) return false;
  for (uint8_t r : v)
    if (r != v[0]) return false;
  return true;
}
bool slanted_mark(const uint8_t* g, int h) {  // the grave accent: moves right going down
  std::vector<uint8_t> v = lit(g, h);
  return v.size() >= 2 && v.back() < v.front() && g[h / 2] == 0;
}
bool two_marks(const uint8_t* g, int h) {
  std::vector<uint8_t> v = lit(g, h);
  if (v.empty() || g[h / 2] != 0) return false;
  for (uint8_t r : v)
    if (runs(r) != 2) return false;
  return true;
}
bool full_rows_only(const uint8_t* g, int h, size_t count) {
  std::vector<uint8_t> v = lit(g, h);
  for (uint8_t r : v)
    if (r != 0xFF) return false;
  return v.size() == count || (count == 1 && v.size() == 2 && lit_rows_contiguous(g, h));
}
bool vertical_lines(const uint8_t* g, int h, int count) {
  for (int r = 0; r < h; ++r)
    if (g[r] != g[0] || runs(g[r]) != count) return false;
  return true;
}
bool every_row(const uint8_t* g, int h, uint8_t value) {
  for (int r = 0; r < h; ++r)
    if (g[r] != value) return false;
  return true;
}
// A half block: full rows from its edge to about the middle, nothing else.
bool half(const uint8_t* g, int h, bool upper) {
  int r = upper ? 0 : h - 1, step = upper ? 1 : -1, full = 0;
  for (; r >= 0 && r < h && g[r] == 0xFF; r += step) ++full;
  for (; r >= 0 && r < h; r += step)
    if (g[r] != 0) return false;
  return full >= h / 2 - 1 && full <= h / 2 + 1;
}
bool cross(const uint8_t* g, int h) {
  bool full = false;
  for (int r = 0; r < h; ++r) {
    if (!g[r]) return false;
    full |= g[r] == 0xFF;
  }
  return full;
}
}  // namespace shape

TEST(Fonts, CodePage437ShapesAtTheirCodes) {
  struct shape_case {
    int code;
    const char* what;
    bool (*ok)(const uint8_t* g, int h);
  };
  const shape_case cases[] = {
      {'\'', "a straight apostrophe", shape::straight_mark},
      {'`', "a grave accent slanting the other way", shape::slanted_mark},
      {'"', "two marks", shape::two_marks},
      {0xC4, "single horizontal line", [](const uint8_t* g, int h) { return shape::full_rows_only(g, h, 1); }},
      {0xCD, "double horizontal line", [](const uint8_t* g, int h) { return shape::full_rows_only(g, h, 2); }},
      {0xB3, "single vertical line", [](const uint8_t* g, int h) { return shape::vertical_lines(g, h, 1); }},
      {0xBA, "double vertical line", [](const uint8_t* g, int h) { return shape::vertical_lines(g, h, 2); }},
      {0xC5, "single cross", shape::cross},
      {0xDB, "full block", [](const uint8_t* g, int h) { return shape::every_row(g, h, 0xFF); }},
      {0xDD, "left half block", [](const uint8_t* g, int h) { return shape::every_row(g, h, 0xF0); }},
      {0xDE, "right half block", [](const uint8_t* g, int h) { return shape::every_row(g, h, 0x0F); }},
      {0xDF, "upper half block", [](const uint8_t* g, int h) { return shape::half(g, h, true); }},
      {0xDC, "lower half block", [](const uint8_t* g, int h) { return shape::half(g, h, false); }},
  };
  for (const shape_case& c : cases) {
    EXPECT_TRUE(c.ok(font8x8[c.code], 8)) << std::hex << c.code << " 8 x 8: " << c.what;
    EXPECT_TRUE(c.ok(font8x16[c.code], 16)) << std::hex << c.code << " 8 x 16: " << c.what;
  }
  // The two half blocks tile the cell between them.
  for (int r = 0; r < 8; ++r) EXPECT_EQ(font8x8[0xDF][r] ^ font8x8[0xDC][r], 0xFF) << r;
  for (int r = 0; r < 16; ++r) EXPECT_EQ(font8x16[0xDF][r] ^ font8x16[0xDC][r], 0xFF) << r;
  // Every printable ASCII character and every box-drawing and block code has
  // a glyph of its own: none stands in for another or shows a replacement.
  std::vector<int> codes;
  for (int c = 32; c <= 126; ++c) codes.push_back(c);
  for (int c = 0xB0; c <= 0xDF; ++c) codes.push_back(c);
  for (size_t i = 0; i < codes.size(); ++i)
    for (size_t j = i + 1; j < codes.size(); ++j) {
      EXPECT_NE(std::memcmp(font8x8[codes[i]], font8x8[codes[j]], 8), 0) << std::hex << codes[i] << " " << codes[j];
      EXPECT_NE(std::memcmp(font8x16[codes[i]], font8x16[codes[j]], 16), 0) << std::hex << codes[i] << " " << codes[j];
    }
}

TEST(Fonts, TablesAreInThePcCharacterSet) {
  for (int r = 0; r < 8; ++r) EXPECT_EQ(font8x8[' '][r], 0);
  for (int r = 0; r < 16; ++r) EXPECT_EQ(font8x16[0][r], 0);
  int ink = 0;
  for (int r = 0; r < 8; ++r) ink += font8x8['B'][r] != 0;
  EXPECT_GE(ink, 6);
  // Box drawing at its code page 437 codes: 0xC4 a horizontal line, 0xB3 a vertical one.
  bool full_row = false;
  for (int r = 0; r < 16; ++r) full_row |= font8x16[0xC4][r] == 0xFF;
  EXPECT_TRUE(full_row);
  for (int r = 0; r < 16; ++r) EXPECT_NE(font8x16[0xB3][r], 0);
  for (const stroke_font* f : {&font_triplex, &font_small}) {
    EXPECT_LT(f->cap_top, f->baseline);
    EXPECT_EQ(f->glyphs[0].count, 0);  // space
    EXPECT_GT(f->glyphs['A' - 32].count, 2);
    EXPECT_GT(f->glyphs['m' - 32].right - f->glyphs['m' - 32].left, f->glyphs['i' - 32].right - f->glyphs['i' - 32].left);
  }
}

TEST_F(Gfx, PagesAreIndependent) {
  setactivepage(1);
  setfillstyle(SOLID_FILL, WHITE);
  bar(0, 0, 9, 9);
  EXPECT_EQ(count_page(WHITE, 1), 100);
  EXPECT_EQ(count_page(WHITE, 0), 0);
  setvisualpage(1);
  EXPECT_EQ(getvisualpage(), 1);
  setactivepage(5);  // not a page: ignored
  EXPECT_EQ(getactivepage(), 1);
}

}  // namespace
