// The raster's hot paths during animation and redraws: full-screen bar,
// putimage of the message panel and of a page, a checker's ellipse, a line
// of text, the flood fill of a point's triangle, and the text screen's
// rendering, which runs every frame in text mode; and the window's scaler:
// a whole picture at 1280 x 960 and at an odd size, and the band a moved
// pointer changes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/gfx.h"
#include "platform/scaler.h"
#include "platform/textscreen.h"

using namespace platform;

namespace {

void start() {
  gfx_reset();
  setenv("TVX_VIDEO", "headless", 1);
  int d = DETECT, m = 0;
  initgraph(&d, &m, "");
}

void BM_BarFullScreen(benchmark::State& st) {
  start();
  int c = 0;
  for (auto _ : st) {
    setfillstyle(SOLID_FILL, ++c & 15);
    bar(0, 0, 639, 349);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BarFullScreen);

void put_rect(benchmark::State& st, int l, int t, int r, int b) {
  start();
  std::vector<uint8_t> img(imagesize(l, t, r, b));
  setactivepage(1);
  getimage(l, t, r, b, img.data());
  setactivepage(0);
  for (auto _ : st) {
    putimage(l, t, img.data(), COPY_PUT);
    benchmark::ClobberMemory();
  }
}
void BM_PutImageMessagePanel(benchmark::State& st) { put_rect(st, 3, 236, 434, 346); }
BENCHMARK(BM_PutImageMessagePanel);
void BM_PutImagePage(benchmark::State& st) { put_rect(st, 0, 0, 639, 349); }
BENCHMARK(BM_PutImagePage);

void BM_FillEllipseChecker(benchmark::State& st) {
  start();
  setcolor(BLACK);
  setfillstyle(SOLID_FILL, WHITE);
  for (auto _ : st) {
    fillellipse(100, 100, 14, 9);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillEllipseChecker);

void BM_TextSize1(benchmark::State& st) {
  start();
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  setcolor(YELLOW);
  for (auto _ : st) {
    outtextxy(8, 240, " Pip count: 167 On Bar: 0");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TextSize1);

void BM_FloodFillPointTriangle(benchmark::State& st) {
  start();
  const int tri[] = {12, 9, 44, 9, 28, 108, 12, 9};
  setcolor(WHITE);
  drawpoly(4, tri);
  int c = 0;
  for (auto _ : st) {
    setfillstyle(SOLID_FILL, 1 + (++c % 14));
    floodfill(28, 30, WHITE);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FloodFillPointTriangle);

void BM_TextRenderFullScreen(benchmark::State& st) {
  text_reset();
  for (int i = 0; i < TEXT_ROWS * TEXT_COLS - 1; ++i) text_putc(static_cast<char>('A' + i % 26));
  std::vector<uint8_t> out(640 * 400);
  for (auto _ : st) {
    text_render(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TextRenderFullScreen);

}  // namespace

void scale(benchmark::State& st, int w, int h, int band) {
  std::vector<uint8_t> pic((size_t)640 * 350);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = (uint8_t)((i / 7 + i / 640) % 16);
  uint32_t pal[16];
  for (int c = 0; c < 16; ++c) pal[c] = 0x010101u * (uint32_t)(c * 17);
  scaler s;
  scaler_setup(&s, 640, 350, w, h);
  std::vector<uint8_t> out((size_t)w * 4 * h);
  bool changed[350];
  for (int y = 0; y < 350; ++y) changed[y] = band == 0 || (y >= 100 && y < 100 + band);
  int y0, y1;
  for (auto _ : st) {
    scaler_draw(&s, pic.data(), pal, changed, out.data(), w * 4, &y0, &y1);
    benchmark::ClobberMemory();
  }
}
void BM_ScaleWhole1280x960(benchmark::State& st) { scale(st, 1280, 960, 0); }
BENCHMARK(BM_ScaleWhole1280x960);
void BM_ScaleWhole1397x1048(benchmark::State& st) { scale(st, 1397, 1048, 0); }
BENCHMARK(BM_ScaleWhole1397x1048);
void BM_ScalePointerBand1397x1048(benchmark::State& st) { scale(st, 1397, 1048, 16); }
BENCHMARK(BM_ScalePointerBand1397x1048);

// The text screen scrolled up a line, as the window draws it (1266 x 950,
// the text screen's rows whole): the scaled rows renumbered, the new line
// scaled and its window rows drawn; the rows a display copies are not.
void BM_ScrollOneLine1266x950(benchmark::State& st) {
  std::vector<uint8_t> pic((size_t)640 * 400);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = (uint8_t)((i / 7 + i / 640) % 16);
  uint32_t pal[16];
  for (int c = 0; c < 16; ++c) pal[c] = 0x010101u * (uint32_t)(c * 17);
  scaler s;
  scaler_setup(&s, 640, 400, 1266, 950);
  std::vector<uint8_t> out((size_t)1266 * 4 * 950);
  std::vector<scaler_band> bands;
  scaler_draw_rows(&s, pic.data(), pal, nullptr, nullptr, 0, 0, out.data(), 1266 * 4, &bands);
  for (auto _ : st) {
    bool rescale[400] = {}, shown[400];
    for (int y = 0; y < 400; ++y) shown[y] = true;
    for (int y = 384; y < 400; ++y) rescale[y] = true;
    int y0, y1, k;
    scaler_scroll(&s, 0, 384, 16, rescale, &y0, &y1, &k);
    scaler_draw_rows(&s, pic.data(), pal, rescale, shown, y0, y1, out.data(), 1266 * 4, &bands);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScrollOneLine1266x950);

// One text row of the text screen as the window on X draws it (1266 x 950:
// its 16 picture rows into a band of 38 window rows), once per new line.
void BM_TextRowBand1266x950(benchmark::State& st) {
  std::vector<uint8_t> pic((size_t)640 * 16);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = (uint8_t)((i / 7 + i / 640) % 16);
  uint32_t pal[16];
  for (int c = 0; c < 16; ++c) pal[c] = 0x010101u * (uint32_t)(c * 17);
  scaler s;
  scaler_setup(&s, 640, 16, 1266, 38);
  std::vector<uint32_t> band((size_t)1266 * 38);
  std::vector<scaler_band> bands;
  for (auto _ : st) {
    scaler_draw_rows(&s, pic.data(), pal, nullptr, nullptr, 0, 0, reinterpret_cast<uint8_t*>(band.data()), 1266 * 4,
                     &bands);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TextRowBand1266x950);

BENCHMARK_MAIN();

