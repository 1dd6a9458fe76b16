// The graphics library over two pages of colour indices.
//   [state]     pages, drawing settings, clip rectangle
//   [start]     initgraph, setgraphmode, errors, closegraph
//   [pages]     pages, size, aspect, viewports, clearing
//   [pixels]    spans and the fill pattern
//   [fills]     bar, bar3d, fillpoly, fillellipse, floodfill
//   [lines]     line styles, thickness, rectangle, drawpoly
//   [text]      bitmap and stroked fonts, justification, current position
//   [images]    imagesize, getimage, putimage
#include "platform/gfx.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/display.h"
#include "platform/fonts.h"
#include "platform/textscreen.h"

namespace platform {

// ------------------------------------------------------------------ [state]

namespace {

constexpr int PAGE_BYTES = SCREEN_W * SCREEN_H;

// The EGA's aspect ratio in mode 1 (x units per y unit of 10000).
constexpr int EGA_XASP = 7750;
constexpr int EGA_YASP = 10000;

struct clip_rect { int l, t, r, b; };  // absolute, inclusive

// All raster state; owned by this module, reached only through gfx.h.
struct gfx_state {
  uint8_t pages[PAGE_COUNT][PAGE_BYTES];
  bool initialised = false;   // initgraph done, closegraph not yet
  bool active_mode = false;   // graphics shown (not the text screen)
  bool display_failed = false;
  int result = grOk;
  int active = 0, visual = 0;
  int xasp = EGA_XASP, yasp = EGA_YASP;
  viewporttype vp{0, 0, SCREEN_W - 1, SCREEN_H - 1, 1};
  int color = WHITE, bkcolor = BLACK;
  int fill_style = SOLID_FILL, fill_color = WHITE;
  uint8_t fill_pat[8];
  uint8_t user_pat[8];
  int line_style = SOLID_LINE, thickness = NORM_WIDTH;
  uint16_t line_pat = 0xFFFF;
  int font = DEFAULT_FONT, dir = HORIZ_DIR, size = 1;
  int hjust = LEFT_TEXT, vjust = TOP_TEXT;
  int cpx = 0, cpy = 0;       // viewport-relative
};
gfx_state g_gfx;

// BGI's predefined fill patterns, one byte per row, MSB leftmost.
const uint8_t k_patterns[USER_FILL][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},                                  // EMPTY_FILL
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},          // SOLID_FILL
    {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0},                      // LINE_FILL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},          // LTSLASH_FILL
    {0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70},          // SLASH_FILL
    {0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1},          // BKSLASH_FILL
    {0xA5, 0xD2, 0x69, 0xB4, 0x5A, 0x2D, 0x96, 0x4B},          // LTBKSLASH_FILL
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},          // HATCH_FILL
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},          // XHATCH_FILL
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},          // INTERLEAVE_FILL
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},          // WIDE_DOT_FILL
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},          // CLOSE_DOT_FILL
};
const uint16_t k_line_pats[USERBIT_LINE] = {0xFFFF, 0xCCCC, 0xFC78, 0xF8F8};

uint8_t* page() { return g_gfx.pages[g_gfx.active]; }
uint8_t col(int c) { return static_cast<uint8_t>(c & 15); }

clip_rect clip() {
  if (g_gfx.vp.clip) return {g_gfx.vp.left, g_gfx.vp.top, g_gfx.vp.right, g_gfx.vp.bottom};
  return {0, 0, SCREEN_W - 1, SCREEN_H - 1};
}

bool fill_is_solid() {
  for (uint8_t b : g_gfx.fill_pat)
    if (b != 0xFF) return false;
  return true;
}

void graph_defaults() {
  g_gfx.vp = {0, 0, SCREEN_W - 1, SCREEN_H - 1, 1};
  g_gfx.color = WHITE;
  g_gfx.bkcolor = BLACK;
  g_gfx.fill_style = SOLID_FILL;
  g_gfx.fill_color = WHITE;
  std::memcpy(g_gfx.fill_pat, k_patterns[SOLID_FILL], 8);
  std::memset(g_gfx.user_pat, 0xFF, 8);
  g_gfx.line_style = SOLID_LINE;
  g_gfx.line_pat = 0xFFFF;
  g_gfx.thickness = NORM_WIDTH;
  g_gfx.font = DEFAULT_FONT;
  g_gfx.dir = HORIZ_DIR;
  g_gfx.size = 1;
  g_gfx.hjust = LEFT_TEXT;
  g_gfx.vjust = TOP_TEXT;
  g_gfx.cpx = g_gfx.cpy = 0;
  g_gfx.xasp = EGA_XASP;
  g_gfx.yasp = EGA_YASP;
  g_gfx.active = g_gfx.visual = 0;
}

void clear_pages() { std::memset(g_gfx.pages, 0, sizeof g_gfx.pages); }

}  // namespace

// ------------------------------------------------------------------ [start]

namespace {

// As the library did, a failed start also leaves its code in *driver.
void start_failed(int* driver, int code) {
  g_gfx.result = code;
  if (driver) *driver = code;
}

}  // namespace

void initgraph(int* driver, int* mode, const char* /*path*/) {
  g_gfx.display_failed = false;
  if (!display_open()) {
    g_gfx.display_failed = true;
    start_failed(driver, grNotDetected);
    return;
  }
  int d = driver ? *driver : DETECT;
  int m = mode ? *mode : EGAHI;
  if (d == DETECT) {
    d = EGA;
    m = EGAHI;
  }
  if (d != EGA && d != VGA) {
    start_failed(driver, grInvalidDriver);
    return;
  }
  // Only the 640 x 350 mode exists here (EGAHI, which is also VGAMED).
  if (m != EGAHI) {
    start_failed(driver, grInvalidMode);
    return;
  }
  if (driver) *driver = d;
  if (mode) *mode = m;
  graph_defaults();
  clear_pages();
  g_gfx.initialised = true;
  g_gfx.active_mode = true;
  g_gfx.result = grOk;
  text_mode_show(false);
}

void setgraphmode(int mode) {
  if (!g_gfx.initialised) {
    g_gfx.result = grNoInitGraph;
    return;
  }
  if (mode != EGAHI) {
    g_gfx.result = grInvalidMode;
    return;
  }
  graph_defaults();
  clear_pages();
  g_gfx.active_mode = true;
  text_mode_show(false);
}

int graphresult() {
  int r = g_gfx.result;
  g_gfx.result = grOk;
  return r;
}

const char* grapherrormsg(int code) {
  switch (code) {
    case grOk: return "No error";
    case grNoInitGraph: return "(BGI) graphics not installed";
    case grNotDetected:
      // A display that failed to open says why (SDL's own text).
      if (g_gfx.display_failed && display_error() && *display_error()) return display_error();
      return "Graphics hardware not detected";
    case grFileNotFound: return "Device driver file not found";
    case grInvalidDriver: return "Invalid device driver file";
    case grNoLoadMem: return "Not enough memory to load driver";
    case grNoScanMem: return "Out of memory in scan fill";
    case grNoFloodMem: return "Out of memory in flood fill";
    case grFontNotFound: return "Font file not found";
    case grNoFontMem: return "Not enough memory to load font";
    case grInvalidMode: return "Invalid graphics mode for selected driver";
    case grError: return "Graphics error";
    case grIOerror: return "Graphics I/O error";
    case grInvalidFont: return "Invalid font file";
    case grInvalidFontNum: return "Invalid font number";
    case -18: return "Invalid version number";
    default: return "Graphics error";
  }
}

void restorecrtmode() {
  g_gfx.active_mode = false;
  text_mode_show(true);
}

void closegraph() {
  g_gfx.active_mode = false;
  g_gfx.initialised = false;
  text_mode_show(true);
}

bool graphics_active() { return g_gfx.active_mode; }

void gfx_reset() {
  g_gfx.display_failed = false;
  graph_defaults();
  clear_pages();
  g_gfx.initialised = false;
  g_gfx.active_mode = false;
  g_gfx.result = grOk;
}

// ------------------------------------------------------------------ [pages]

void setactivepage(int p) {
  if (p >= 0 && p < PAGE_COUNT) g_gfx.active = p;
}
void setvisualpage(int p) {
  if (p >= 0 && p < PAGE_COUNT) g_gfx.visual = p;
}
int getactivepage() { return g_gfx.active; }
int getvisualpage() { return g_gfx.visual; }

int getmaxx() { return SCREEN_W - 1; }
int getmaxy() { return SCREEN_H - 1; }
void getaspectratio(int* xasp, int* yasp) {
  if (xasp) *xasp = g_gfx.xasp;
  if (yasp) *yasp = g_gfx.yasp;
}
void setaspectratio(int xasp, int yasp) {
  g_gfx.xasp = xasp;
  g_gfx.yasp = yasp;
}

void setviewport(int left, int top, int right, int bottom, int clipflag) {
  if (left < 0 || top < 0 || right >= SCREEN_W || bottom >= SCREEN_H || left > right || top > bottom) {
    g_gfx.result = grError;  // BGI refuses such a viewport and keeps the old one
    return;
  }
  g_gfx.vp = {left, top, right, bottom, clipflag};
  g_gfx.cpx = g_gfx.cpy = 0;
}

void getviewsettings(viewporttype* vp) {
  if (vp) *vp = g_gfx.vp;
}

void clearviewport() {
  const viewporttype& v = g_gfx.vp;
  uint8_t c = col(g_gfx.bkcolor);
  for (int y = v.top; y <= v.bottom; ++y) std::memset(page() + y * SCREEN_W + v.left, c, v.right - v.left + 1);
  g_gfx.cpx = g_gfx.cpy = 0;
}

void cleardevice() {
  std::memset(page(), col(g_gfx.bkcolor), PAGE_BYTES);
  g_gfx.cpx = g_gfx.cpy = 0;
}

const uint8_t* gfx_page(int p) { return g_gfx.pages[(p >= 0 && p < PAGE_COUNT) ? p : 0]; }
uint8_t* gfx_page_mut(int p) { return g_gfx.pages[(p >= 0 && p < PAGE_COUNT) ? p : 0]; }

void gfx_palette_rgb(int color, uint8_t* r, uint8_t* g, uint8_t* b) {
  static const uint8_t pal[16][3] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};
  const uint8_t* e = pal[color & 15];
  if (r) *r = e[0];
  if (g) *g = e[1];
  if (b) *b = e[2];
}

// ----------------------------------------------------------------- [pixels]

void setcolor(int c) { g_gfx.color = c & 15; }
int getcolor() { return g_gfx.color; }
void setbkcolor(int c) { g_gfx.bkcolor = c & 15; }
int getbkcolor() { return g_gfx.bkcolor; }

namespace {

// A run of one colour in a row; short runs (the edges of shapes) are
// cheaper as a loop than as a call.
inline void set_run(uint8_t* p, uint8_t c, int n) {
  if (n < 16) {
    for (int i = 0; i < n; ++i) p[i] = c;
  } else {
    std::memset(p, c, n);
  }
}

// A short row of pixels copied; the board's columns and checkers are 16 to
// 64 pixels wide, where two overlapping fixed-size moves beat a call per row.
inline void copy_run(uint8_t* d, const uint8_t* s, int n) {
  if (n > 32 && n <= 64) {
    uint8_t a[32], b[32];
    std::memcpy(a, s, 32);
    std::memcpy(b, s + n - 32, 32);
    std::memcpy(d, a, 32);
    std::memcpy(d + n - 32, b, 32);
  } else if (n >= 16 && n <= 32) {
    uint8_t a[16], b[16];
    std::memcpy(a, s, 16);
    std::memcpy(b, s + n - 16, 16);
    std::memcpy(d, a, 16);
    std::memcpy(d + n - 16, b, 16);
  } else if (n >= 8 && n < 16) {
    uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n < 8) {
    for (int i = 0; i < n; ++i) d[i] = s[i];
  } else {
    std::memcpy(d, s, n);
  }
}

// One pixel at absolute coordinates, clipped.
inline void plot(int x, int y, uint8_t c, const clip_rect& cr) {
  if (x < cr.l || x > cr.r || y < cr.t || y > cr.b) return;
  page()[y * SCREEN_W + x] = c;
}

// A span of the fill pattern at absolute coordinates, clipped; the pattern
// is aligned to the screen, zero bits take the background colour.
void fill_span(int x1, int x2, int y, const clip_rect& cr, bool solid) {
  if (y < cr.t || y > cr.b) return;
  if (x1 > x2) std::swap(x1, x2);
  x1 = std::max(x1, cr.l);
  x2 = std::min(x2, cr.r);
  if (x1 > x2) return;
  uint8_t* row = page() + y * SCREEN_W;
  uint8_t fc = col(g_gfx.fill_color);
  if (solid) {
    set_run(row + x1, fc, x2 - x1 + 1);
    return;
  }
  uint8_t bits = g_gfx.fill_pat[y & 7];
  uint8_t bc = col(g_gfx.bkcolor);
  for (int x = x1; x <= x2; ++x) row[x] = (bits & (0x80 >> (x & 7))) ? fc : bc;
}

// A run of one colour at absolute coordinates, clipped.
void fill_run(int x1, int x2, int y, uint8_t c, const clip_rect& cr) {
  if (y < cr.t || y > cr.b) return;
  x1 = std::max(x1, cr.l);
  x2 = std::min(x2, cr.r);
  if (x1 <= x2) set_run(page() + y * SCREEN_W + x1, c, x2 - x1 + 1);
}

}  // namespace

void putpixel(int x, int y, int c) { plot(x + g_gfx.vp.left, y + g_gfx.vp.top, col(c), clip()); }

int getpixel(int x, int y) {
  x += g_gfx.vp.left;
  y += g_gfx.vp.top;
  if (x < 0 || x >= SCREEN_W || y < 0 || y >= SCREEN_H) return 0;
  return page()[y * SCREEN_W + x];
}

// ------------------------------------------------------------------ [fills]

void setfillstyle(int pattern, int color) {
  if (pattern < EMPTY_FILL || pattern > USER_FILL) {
    g_gfx.result = grError;
    return;
  }
  g_gfx.fill_style = pattern;
  g_gfx.fill_color = color & 15;
  std::memcpy(g_gfx.fill_pat, pattern == USER_FILL ? g_gfx.user_pat : k_patterns[pattern], 8);
}

void setfillpattern(const char* upattern, int color) {
  if (upattern) std::memcpy(g_gfx.user_pat, upattern, 8);
  g_gfx.fill_style = USER_FILL;
  g_gfx.fill_color = color & 15;
  std::memcpy(g_gfx.fill_pat, g_gfx.user_pat, 8);
}

void bar(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  clip_rect cr = clip();
  int l = std::max(left + g_gfx.vp.left, cr.l), r = std::min(right + g_gfx.vp.left, cr.r);
  int t = std::max(top + g_gfx.vp.top, cr.t), b = std::min(bottom + g_gfx.vp.top, cr.b);
  if (l > r || t > b) return;
  bool solid = fill_is_solid();
  if (solid) {
    uint8_t c = col(g_gfx.fill_color);
    for (int y = t; y <= b; ++y) std::memset(page() + y * SCREEN_W + l, c, r - l + 1);
  } else {
    for (int y = t; y <= b; ++y) fill_span(l, r, y, cr, false);
  }
}

void bar3d(int left, int top, int right, int bottom, int depth, int topflag) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  bar(left, top, right, bottom);
  rectangle(left, top, right, bottom);
  if (depth > 0) {
    if (topflag) {
      line(left, top, left + depth, top - depth);
      line(left + depth, top - depth, right + depth, top - depth);
    }
    line(right + depth, top - depth, right + depth, bottom - depth);
    line(right + depth, bottom - depth, right, bottom);
    if (topflag) line(right, top, right + depth, top - depth);
  }
}

void fillpoly(int numpoints, const int* pts) {
  if (numpoints < 2 || !pts) return;
  const int ox = g_gfx.vp.left, oy = g_gfx.vp.top;
  clip_rect cr = clip();
  bool solid = fill_is_solid();
  int ymin = pts[1], ymax = pts[1];
  for (int i = 1; i < numpoints; ++i) {
    ymin = std::min(ymin, pts[2 * i + 1]);
    ymax = std::max(ymax, pts[2 * i + 1]);
  }
  // Scanline fill, even-odd, sampling each row at its own y; an edge counts
  // on [its lower y, its upper y) so shared vertices are counted once. The
  // outline drawn afterwards covers the bottom row and the edges themselves.
  // An edge's x on row y is round(xa + (y - ya) * (xb - xa) / (yb - ya)),
  // halves away from zero: sign * ((2 |y - ya| |dx| + den) div (2 den)),
  // stepped row by row with a quotient and a remainder.
  struct edge { int ya, yb, xa, sign; long q, r, dq, dr, d; };
  // Small polygons (triangles, dice) use arrays on the stack.
  constexpr int SMALL = 16;
  edge small_edges[SMALL];
  int small_xs[SMALL];
  static std::vector<edge> big_edges;
  static std::vector<int> big_xs;
  edge* edges = small_edges;
  int* xs = small_xs;
  if (numpoints > SMALL) {
    big_edges.resize(numpoints);
    big_xs.resize(numpoints);
    edges = big_edges.data();
    xs = big_xs.data();
  }
  int ne = 0;
  int y0 = std::max(ymin, cr.t - oy), y1 = std::min(ymax, cr.b - oy);
  for (int i = 0; i < numpoints; ++i) {
    int j = (i + 1) % numpoints;
    int xa = pts[2 * i], ya = pts[2 * i + 1], xb = pts[2 * j], yb = pts[2 * j + 1];
    if (ya == yb) continue;
    if (ya > yb) {
      std::swap(xa, xb);
      std::swap(ya, yb);
    }
    if (yb <= y0 || ya > y1) continue;
    long dx = xb - xa, den = yb - ya;
    long adx = dx < 0 ? -dx : dx, d = 2 * den;
    int start = std::max(ya, y0);
    long m = 2 * static_cast<long>(start - ya) * adx + den;
    edges[ne++] = {start, yb, xa, dx < 0 ? -1 : 1, m / d, m % d, (2 * adx) / d, (2 * adx) % d, d};
  }
  for (int y = y0; y <= y1; ++y) {
    int n = 0;
    for (int k = 0; k < ne; ++k) {
      edge& e = edges[k];
      if (y < e.ya || y >= e.yb) continue;
      xs[n++] = e.xa + e.sign * static_cast<int>(e.q);
      e.q += e.dq;
      e.r += e.dr;
      if (e.r >= e.d) {
        e.r -= e.d;
        ++e.q;
      }
    }
    if (n == 2) {
      if (xs[0] > xs[1]) std::swap(xs[0], xs[1]);
    } else {
      std::sort(xs, xs + n);
    }
    for (int k = 0; k + 1 < n; k += 2) fill_span(xs[k] + ox, xs[k + 1] + ox, y + oy, cr, solid);
  }
  // The outline, closed.
  for (int i = 0; i < numpoints; ++i) {
    int j = (i + 1) % numpoints;
    line(pts[2 * i], pts[2 * i + 1], pts[2 * j], pts[2 * j + 1]);
  }
}

void drawpoly(int numpoints, const int* pts) {
  if (!pts) return;
  for (int i = 0; i + 1 < numpoints; ++i) line(pts[2 * i], pts[2 * i + 1], pts[2 * i + 2], pts[2 * i + 3]);
}

namespace {

// Half-width of the ellipse's row dy, from the radius measured to the outer
// edge of the last row so that the top and bottom rows are short runs.
int ellipse_half(int dy, int rx, int ry) {
  if (ry == 0) return dy == 0 ? rx : -1;
  if (dy < -ry || dy > ry) return -1;
  double e = ry + 0.5;
  double f = 1.0 - (static_cast<double>(dy) * dy) / (e * e);
  return static_cast<int>(std::floor(rx * std::sqrt(f) + 0.5));
}

}  // namespace

namespace {

// The half-widths are the same for dy and -dy, and the same for every
// checker of a size: kept for the last radii asked for.
// half[d] = ellipse_half(d), d = 0 .. yr + 1.
const std::vector<int>& ellipse_halves(int xr, int yr) {
  static int last_xr = -1, last_yr = -1;
  static std::vector<int> half;
  if (xr != last_xr || yr != last_yr) {
    half.resize(static_cast<size_t>(yr) + 2);
    for (int d = 0; d <= yr + 1; ++d) half[d] = ellipse_half(d, xr, yr);
    last_xr = xr;
    last_yr = yr;
  }
  return half;
}

// Where the outline starts on a row of half-width w whose next row out has
// half-width wn: from there out to w, so the edge is connected.
int outline_from(int w, int wn) { return std::max(std::min(w, wn + 1), 0); }

// The next row out's half-width; row 0 takes the narrower of its neighbours.
int next_half_out(const std::vector<int>& half, int dy, int yr) {
  auto h = [&](int v) { return half[v < 0 ? -v : v]; };
  int wn = h(dy < 0 ? dy - 1 : dy + 1);
  if (dy == 0 && yr > 0) wn = std::min(wn, h(-1));
  return wn;
}

// A small ellipse wholly inside the clip (every checker and pip) is copied
// row by row from its rows drawn once for these radii and colours.
void copy_ellipse_sprite(int cx, int cy, int xr, int yr, int dy0, int dy1, const std::vector<int>& half, uint8_t fc,
                         uint8_t oc) {
  static int s_xr = -1, s_yr = -1;
  static uint8_t s_fc = 0, s_oc = 0;
  static std::vector<uint8_t> rows;  // row d: the 2 * half[d] + 1 pixels of rows +-d
  const int stride = 2 * xr + 1;
  if (xr != s_xr || yr != s_yr || fc != s_fc || oc != s_oc) {
    rows.assign(static_cast<size_t>(yr + 1) * stride, 0);
    for (int d = 0; d <= yr; ++d) {
      uint8_t* t = rows.data() + static_cast<size_t>(d) * stride + xr;  // t[0] is the centre
      int w = half[d], wn = half[d + 1];
      if (w < 0) continue;
      int from = outline_from(w, wn);
      if (from > w) {
        for (int i = -w; i <= w; ++i) t[i] = fc;
        continue;
      }
      for (int i = -w; i <= -from; ++i) t[i] = oc;
      for (int i = -from + 1; i <= from - 1; ++i) t[i] = fc;
      for (int i = from; i <= w; ++i) t[i] = oc;
    }
    s_xr = xr;
    s_yr = yr;
    s_fc = fc;
    s_oc = oc;
  }
  for (int dy = dy0; dy <= dy1; ++dy) {
    int d = dy < 0 ? -dy : dy, w = half[d];
    if (w < 0) continue;
    copy_run(page() + (cy + dy) * SCREEN_W + cx - w, rows.data() + static_cast<size_t>(d) * stride + xr - w, 2 * w + 1);
  }
}

// Each row at once: the fill between the outline's two runs, clipped.
void fill_ellipse_rows(int cx, int cy, int yr, int dy0, int dy1, const std::vector<int>& half, const clip_rect& cr,
                       uint8_t fc, uint8_t oc) {
  auto run = [&](uint8_t* row, int a, int b, uint8_t v) {
    a = std::max(a, cr.l);
    b = std::min(b, cr.r);
    if (a <= b) set_run(row + a, v, b - a + 1);
  };
  for (int dy = dy0; dy <= dy1; ++dy) {
    uint8_t* row = page() + (cy + dy) * SCREEN_W;
    int w = half[dy < 0 ? -dy : dy];
    int from = outline_from(w, next_half_out(half, dy, yr));
    if (from > w) {
      run(row, cx - w, cx + w, fc);
      continue;
    }
    run(row, cx - w, cx - from, oc);
    run(row, cx - from + 1, cx + from - 1, fc);
    run(row, cx + from, cx + w, oc);
  }
}

// A patterned fill: the spans first, then the outline in the drawing colour.
void fill_ellipse_patterned(int cx, int cy, int yr, int dy0, int dy1, const std::vector<int>& half,
                            const clip_rect& cr) {
  auto h = [&](int dy) { return half[dy < 0 ? -dy : dy]; };
  for (int dy = dy0; dy <= dy1; ++dy) {
    int w = h(dy);
    fill_span(cx - w, cx + w, cy + dy, cr, false);
  }
  uint8_t c = col(g_gfx.color);
  for (int dy = dy0; dy <= dy1; ++dy) {
    int w = h(dy);
    int from = outline_from(w, next_half_out(half, dy, yr));
    if (from > w) continue;
    fill_run(cx - w, cx - from, cy + dy, c, cr);
    fill_run(cx + from, cx + w, cy + dy, c, cr);
  }
}

}  // namespace

void fillellipse(int x, int y, int xr, int yr) {
  if (xr < 0) xr = -xr;
  if (yr < 0) yr = -yr;
  clip_rect cr = clip();
  const int cx = x + g_gfx.vp.left, cy = y + g_gfx.vp.top;
  const std::vector<int>& half = ellipse_halves(xr, yr);
  // Only the rows inside the clip rectangle are visited.
  const int dy0 = std::max(-yr, cr.t - cy), dy1 = std::min(yr, cr.b - cy);
  if (!fill_is_solid()) {
    fill_ellipse_patterned(cx, cy, yr, dy0, dy1, half, cr);
    return;
  }
  const uint8_t fc = col(g_gfx.fill_color), oc = col(g_gfx.color);
  constexpr int SPRITE_MAX = 64;
  if (xr <= SPRITE_MAX && yr <= SPRITE_MAX && cx - xr >= cr.l && cx + xr <= cr.r)
    copy_ellipse_sprite(cx, cy, xr, yr, dy0, dy1, half, fc, oc);
  else fill_ellipse_rows(cx, cy, yr, dy0, dy1, half, cr, fc, oc);
}

void floodfill(int x, int y, int border) {
  clip_rect cr = clip();
  int sx = x + g_gfx.vp.left, sy = y + g_gfx.vp.top;
  if (sx < cr.l || sx > cr.r || sy < cr.t || sy > cr.b) return;
  uint8_t* p = page();
  const uint8_t bc = col(border);
  if (p[sy * SCREEN_W + sx] == bc) return;
  bool solid = fill_is_solid();
  // A pattern may put the border colour or any other into the region, so
  // filled pixels are marked apart from their colour.
  // The marks stay allocated between calls and are cleared span by span.
  static std::vector<uint8_t> seen(PAGE_BYTES, 0);
  struct seed { int x, y; };
  struct span { int at, n; };
  static std::vector<seed> stack;
  static std::vector<span> marked;
  stack.clear();
  marked.clear();
  stack.push_back({sx, sy});
  auto open = [&](int px, int py) { return p[py * SCREEN_W + px] != bc && !seen[py * SCREEN_W + px]; };
  while (!stack.empty()) {
    seed s = stack.back();
    stack.pop_back();
    if (!open(s.x, s.y)) continue;
    int l = s.x, r = s.x;
    while (l > cr.l && open(l - 1, s.y)) --l;
    while (r < cr.r && open(r + 1, s.y)) ++r;
    std::memset(&seen[s.y * SCREEN_W + l], 1, r - l + 1);
    marked.push_back({s.y * SCREEN_W + l, r - l + 1});
    fill_span(l, r, s.y, cr, solid);
    for (int ny : {s.y - 1, s.y + 1}) {
      if (ny < cr.t || ny > cr.b) continue;
      bool in_run = false;
      for (int k = l; k <= r; ++k) {
        bool o = open(k, ny);
        if (o && !in_run) stack.push_back({k, ny});
        in_run = o;
      }
    }
  }
  for (const span& m : marked) std::memset(&seen[m.at], 0, m.n);
}

// ------------------------------------------------------------------ [lines]

void setlinestyle(int linestyle, unsigned upattern, int thickness) {
  if (linestyle < SOLID_LINE || linestyle > USERBIT_LINE || (thickness != NORM_WIDTH && thickness != THICK_WIDTH)) {
    g_gfx.result = grError;
    return;
  }
  g_gfx.line_style = linestyle;
  g_gfx.line_pat = linestyle == USERBIT_LINE ? static_cast<uint16_t>(upattern) : k_line_pats[linestyle];
  g_gfx.thickness = thickness;
}

void getlinesettings(linesettingstype* ls) {
  if (ls) *ls = {g_gfx.line_style, g_gfx.line_pat, g_gfx.thickness};
}

namespace {

// A line at absolute coordinates in the drawing colour, line pattern and
// thickness (3 pixels across the line's major axis).
void abs_line(int x1, int y1, int x2, int y2, const clip_rect& cr) {
  uint8_t c = col(g_gfx.color);
  uint16_t pat = g_gfx.line_pat;
  bool thick = g_gfx.thickness == THICK_WIDTH;
  int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  int stx = x1 < x2 ? 1 : -1, sty = y1 < y2 ? 1 : -1;
  bool xmajor = dx >= dy;
  if (pat == 0xFFFF && !thick && dy == 0) {  // the common horizontal case
    int l = std::max(std::min(x1, x2), cr.l), r = std::min(std::max(x1, x2), cr.r);
    if (y1 >= cr.t && y1 <= cr.b && l <= r) std::memset(page() + y1 * SCREEN_W + l, c, r - l + 1);
    return;
  }
  const int m = thick ? 1 : 0;
  if (std::max(x1, x2) < cr.l - m || std::min(x1, x2) > cr.r + m || std::max(y1, y2) < cr.t - m ||
      std::min(y1, y2) > cr.b + m)
    return;  // nothing of it shows
  int err = dx - dy;
  int x = x1, y = y1;
  if (pat == 0xFFFF && thick && (dy == 0 || dx == 0)) {
    // Thick and straight: three rows of a horizontal line, or three pixels
    // on each row of a vertical one.
    if (dy == 0) {
      for (int yy = y1 - 1; yy <= y1 + 1; ++yy) fill_run(std::min(x1, x2), std::max(x1, x2), yy, c, cr);
    } else {
      for (int yy = std::min(y1, y2); yy <= std::max(y1, y2); ++yy) fill_run(x1 - 1, x1 + 1, yy, c, cr);
    }
    return;
  }
  // A thick line's extra pixels lie across its major axis only.
  const int mx = xmajor ? 0 : m, my = xmajor ? m : 0;
  if (pat == 0xFFFF && std::min(x1, x2) - mx >= cr.l && std::max(x1, x2) + mx <= cr.r &&
      std::min(y1, y2) - my >= cr.t && std::max(y1, y2) + my <= cr.b) {
    // Solid and wholly inside: the same steps without a clip test per
    // pixel; every step moves along the major axis, so there are as many
    // steps as it is long. A thick line's pixels beside it lie across that axis.
    uint8_t* p = page() + y * SCREEN_W + x;
    const int sy = sty * SCREEN_W, side = xmajor ? SCREEN_W : 1;
    for (int n = std::max(dx, dy);; --n) {
      p[0] = c;
      if (thick) p[-side] = p[side] = c;
      if (n == 0) return;
      int e2 = 2 * err;
      if (e2 > -dy) {
        err -= dy;
        p += stx;
      }
      if (e2 < dx) {
        err += dx;
        p += sy;
      }
    }
  }
  for (int i = 0;; ++i) {
    if (pat & (0x8000 >> (i & 15))) {
      plot(x, y, c, cr);
      if (thick) {
        if (xmajor) {
          plot(x, y - 1, c, cr);
          plot(x, y + 1, c, cr);
        } else {
          plot(x - 1, y, c, cr);
          plot(x + 1, y, c, cr);
        }
      }
    }
    if (x == x2 && y == y2) break;
    int e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += stx;
    }
    if (e2 < dx) {
      err += dx;
      y += sty;
    }
  }
}

}  // namespace

void line(int x1, int y1, int x2, int y2) {
  const int ox = g_gfx.vp.left, oy = g_gfx.vp.top;
  abs_line(x1 + ox, y1 + oy, x2 + ox, y2 + oy, clip());
}

void lineto(int x, int y) {
  line(g_gfx.cpx, g_gfx.cpy, x, y);
  g_gfx.cpx = x;
  g_gfx.cpy = y;
}

void linerel(int dx, int dy) { lineto(g_gfx.cpx + dx, g_gfx.cpy + dy); }

void rectangle(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const int ox = g_gfx.vp.left, oy = g_gfx.vp.top;
  clip_rect cr = clip();
  int l = left + ox, t = top + oy, r = right + ox, b = bottom + oy;
  if (g_gfx.thickness == THICK_WIDTH && g_gfx.line_pat == 0xFFFF) {
    // Solid thick sides are bands 3 wide centred on the edges, corners filled.
    uint8_t c = col(g_gfx.color);
    auto band = [&](int x1, int y1, int x2, int y2) {
      x1 = std::max(x1, cr.l);
      x2 = std::min(x2, cr.r);
      y1 = std::max(y1, cr.t);
      y2 = std::min(y2, cr.b);
      for (int y = y1; y <= y2 && x1 <= x2; ++y) std::memset(page() + y * SCREEN_W + x1, c, x2 - x1 + 1);
    };
    band(l - 1, t - 1, r + 1, t + 1);
    band(l - 1, b - 1, r + 1, b + 1);
    band(l - 1, t - 1, l + 1, b + 1);
    band(r - 1, t - 1, r + 1, b + 1);
    return;
  }
  abs_line(l, t, r, t, cr);
  abs_line(r, t, r, b, cr);
  abs_line(r, b, l, b, cr);
  abs_line(l, b, l, t, cr);
}

// ------------------------------------------------------------------- [text]

namespace {

// Stroked fonts grow with the size but stay legible at size 1: triplex 7
// writes "Backgammon" about 330 pixels wide and 30 high, which the title
// panel is laid out for; triplex 1 is about 11 pixels high, small 1 about 8.
const stroke_font* stroke_of(int font) {
  if (font == TRIPLEX_FONT) return &font_triplex;
  if (font == SMALL_FONT) return &font_small;
  return nullptr;
}
double stroke_scale(int font, int size) { return (size + 2) / (font == TRIPLEX_FONT ? 6.4 : 9.0); }

int glyph_index(unsigned char ch) { return (ch < 32 || ch > 127) ? 0 : ch - 32; }

int stroke_units(const stroke_font* f, const char* s) {
  int u = 0;
  for (; *s; ++s) {
    const stroke_glyph& g = f->glyphs[glyph_index(static_cast<unsigned char>(*s))];
    u += g.right - g.left;
  }
  return u;
}

int iround(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Maps text-local (u along the text, v down from its top) to absolute
// pixels for the direction in use.
struct text_frame {
  int ox, oy;
  bool vert;
  void map(int u, int v, int* x, int* y) const {
    if (vert) {
      *x = ox + v;
      *y = oy - u;
    } else {
      *x = ox + u;
      *y = oy + v;
    }
  }
};

// The runs of set bits of each byte, [from, to) counted from bit 0x80: a
// glyph row of the 8 x 8 font drawn across the page is these runs, scaled.
struct bit_runs {
  uint8_t count, from[4], to[4];
};
constexpr std::array<bit_runs, 256> make_bit_runs() {
  std::array<bit_runs, 256> runs{};
  for (int b = 0; b < 256; ++b) {
    bit_runs& r = runs[b];
    for (int bit = 0; bit < 8;) {
      if (!(b & (0x80 >> bit))) {
        ++bit;
        continue;
      }
      int end = bit;
      while (end < 8 && (b & (0x80 >> end))) ++end;
      r.from[r.count] = static_cast<uint8_t>(bit);
      r.to[r.count++] = static_cast<uint8_t>(end);
      bit = end;
    }
  }
  return runs;
}
constexpr std::array<bit_runs, 256> k_bit_runs = make_bit_runs();

// Each byte as an 8-pixel mask in memory order: the mask's byte i is set
// where bit 0x80 >> i is.
constexpr std::array<uint64_t, 256> make_row_masks() {
  std::array<uint64_t, 256> masks{};
  for (int b = 0; b < 256; ++b)
    for (int i = 0; i < 8; ++i)
      if (b & (0x80 >> i)) masks[b] |= 0xFFULL << (8 * (std::endian::native == std::endian::little ? i : 7 - i));
  return masks;
}
constexpr std::array<uint64_t, 256> k_row_masks = make_row_masks();

// Where the text starts for the justification and direction in use.
text_frame text_origin(int x, int y, const char* s) {
  int w = textwidth(s), h = textheight(s);
  int along = g_gfx.hjust == CENTER_TEXT ? w / 2 : g_gfx.hjust == RIGHT_TEXT ? w - 1 : 0;
  int across = g_gfx.vjust == CENTER_TEXT ? h / 2 : g_gfx.vjust == BOTTOM_TEXT ? h - 1 : 0;
  text_frame fr;
  fr.vert = g_gfx.dir == VERT_DIR;
  if (fr.vert) {
    fr.ox = x + g_gfx.vp.left - across;
    fr.oy = y + g_gfx.vp.top + along;
  } else {
    fr.ox = x + g_gfx.vp.left - along;
    fr.oy = y + g_gfx.vp.top - across;
  }
  return fr;
}

// The 8 x 8 font at size 1 across the page, wholly inside the clip: a glyph
// row is one masked 8-byte write.
void bitmap_text_size1(const text_frame& fr, const char* s, uint8_t c) {
  const uint64_t ink = c * 0x0101010101010101ULL;
  uint8_t* at = page() + fr.oy * SCREEN_W + fr.ox;
  for (const char* p = s; *p; ++p, at += 8) {
    const uint8_t* gl = font8x8[static_cast<unsigned char>(*p)];
    for (int row = 0; row < 8; ++row) {
      if (!gl[row]) continue;
      uint8_t* q = at + row * SCREEN_W;
      uint64_t v, m = k_row_masks[gl[row]];
      std::memcpy(&v, q, 8);
      v = (v & ~m) | (ink & m);
      std::memcpy(q, &v, 8);
    }
  }
}

// The 8 x 8 font at size n across the page: each run of set bits of a glyph
// row is n runs of pixels; a string wholly inside the clip is not clipped.
void bitmap_text_across(const text_frame& fr, const char* s, int n, bool inside, uint8_t c, const clip_rect& cr) {
  int u0 = 0;
  for (const char* p = s; *p; ++p, u0 += 8 * n) {
    const uint8_t* gl = font8x8[static_cast<unsigned char>(*p)];
    for (int row = 0; row < 8; ++row) {
      const bit_runs& r = k_bit_runs[gl[row]];
      for (int k = 0; k < r.count; ++k) {
        int x1 = fr.ox + u0 + r.from[k] * n, x2 = fr.ox + u0 + r.to[k] * n - 1;
        for (int a = 0; a < n; ++a) {
          int y = fr.oy + row * n + a;
          if (inside) {
            set_run(page() + y * SCREEN_W + x1, c, x2 - x1 + 1);
          } else {
            fill_run(x1, x2, y, c, cr);
          }
        }
      }
    }
  }
}

// The 8 x 8 font at size n up the page, pixel by pixel.
void bitmap_text_vertical(const text_frame& fr, const char* s, int n, uint8_t c, const clip_rect& cr) {
  int u0 = 0;
  for (const char* p = s; *p; ++p, u0 += 8 * n) {
    const uint8_t* gl = font8x8[static_cast<unsigned char>(*p)];
    for (int row = 0; row < 8; ++row) {
      if (!gl[row]) continue;
      for (int bit = 0; bit < 8; ++bit) {
        if (!(gl[row] & (0x80 >> bit))) continue;
        for (int a = 0; a < n; ++a)
          for (int b = 0; b < n; ++b) {
            int px, py;
            fr.map(u0 + bit * n + b, row * n + a, &px, &py);
            plot(px, py, c, cr);
          }
      }
    }
  }
}

// A stroked font: thin solid strokes whatever the line style.
void stroked_text(const text_frame& fr, const stroke_font* f, const char* s, uint8_t c, const clip_rect& cr) {
  double sc = stroke_scale(g_gfx.font, g_gfx.size);
  int cum = 0;
  const int saved_thick = g_gfx.thickness;
  const uint16_t saved_pat = g_gfx.line_pat;
  g_gfx.thickness = NORM_WIDTH;
  g_gfx.line_pat = 0xFFFF;
  for (const char* p = s; *p; ++p) {
    const stroke_glyph& g = f->glyphs[glyph_index(static_cast<unsigned char>(*p))];
    int lx = 0, ly = 0;
    for (int k = 0; k < g.count; ++k) {
      const stroke_point& sp = f->points[g.first + k];
      // Rounded down along the text, so the ink stays inside textwidth.
      int u = static_cast<int>(std::floor((cum + sp.x - g.left) * sc));
      int v = iround((sp.y - f->cap_top) * sc);
      int px, py;
      fr.map(u, v, &px, &py);
      if (sp.pen_up)
        plot(px, py, c, cr);
      else
        abs_line(lx, ly, px, py, cr);
      lx = px;
      ly = py;
    }
    cum += g.right - g.left;
  }
  g_gfx.thickness = saved_thick;
  g_gfx.line_pat = saved_pat;
}

void draw_text_at(int x, int y, const char* s) {
  text_frame fr = text_origin(x, y, s);
  clip_rect cr = clip();
  uint8_t c = col(g_gfx.color);
  if (const stroke_font* f = stroke_of(g_gfx.font)) {
    stroked_text(fr, f, s, c, cr);
    return;
  }
  int n = g_gfx.size;
  if (fr.vert) {
    bitmap_text_vertical(fr, s, n, c, cr);
    return;
  }
  int len = static_cast<int>(std::strlen(s));
  bool inside = fr.ox >= cr.l && fr.ox + 8 * n * len - 1 <= cr.r && fr.oy >= cr.t && fr.oy + 8 * n - 1 <= cr.b;
  if (inside && n == 1) {
    bitmap_text_size1(fr, s, c);
  } else {
    bitmap_text_across(fr, s, n, inside, c, cr);
  }
}

}  // namespace

void settextstyle(int font, int direction, int charsize) {
  if (font < DEFAULT_FONT || font > SMALL_FONT) {
    g_gfx.result = grInvalidFontNum;
    return;
  }
  g_gfx.font = font;
  g_gfx.dir = direction == VERT_DIR ? VERT_DIR : HORIZ_DIR;
  g_gfx.size = std::clamp(charsize, 1, 10);
}

void settextjustify(int horiz, int vert) {
  if (horiz < LEFT_TEXT || horiz > RIGHT_TEXT || vert < BOTTOM_TEXT || vert > TOP_TEXT) {
    g_gfx.result = grError;
    return;
  }
  g_gfx.hjust = horiz;
  g_gfx.vjust = vert;
}

int textwidth(const char* s) {
  if (!s) return 0;
  const stroke_font* f = stroke_of(g_gfx.font);
  if (!f) return static_cast<int>(std::strlen(s)) * 8 * g_gfx.size;
  return static_cast<int>(std::ceil(stroke_units(f, s) * stroke_scale(g_gfx.font, g_gfx.size) - 1e-9));
}

int textheight(const char* /*s*/) {
  const stroke_font* f = stroke_of(g_gfx.font);
  if (!f) return 8 * g_gfx.size;
  // Cap height in rows: a capital spans exactly this many.
  return iround((f->baseline - f->cap_top) * stroke_scale(g_gfx.font, g_gfx.size)) + 1;
}

void outtextxy(int x, int y, const char* s) {
  if (s && *s) draw_text_at(x, y, s);
}

void outtext(const char* s) {
  if (!s) return;
  draw_text_at(g_gfx.cpx, g_gfx.cpy, s);
  if (g_gfx.hjust == LEFT_TEXT) {
    if (g_gfx.dir == VERT_DIR)
      g_gfx.cpy -= textwidth(s);
    else
      g_gfx.cpx += textwidth(s);
  }
}

void moveto(int x, int y) {
  g_gfx.cpx = x;
  g_gfx.cpy = y;
}
void moverel(int dx, int dy) {
  g_gfx.cpx += dx;
  g_gfx.cpy += dy;
}
int getx() { return g_gfx.cpx; }
int gety() { return g_gfx.cpy; }

// ----------------------------------------------------------------- [images]

size_t imagesize(int left, int top, int right, int bottom) {
  size_t w = static_cast<size_t>(std::abs(right - left) + 1);
  size_t h = static_cast<size_t>(std::abs(bottom - top) + 1);
  return 4 + w * h;
}

void getimage(int left, int top, int right, int bottom, void* bitmap) {
  if (!bitmap) return;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  int w = right - left + 1, h = bottom - top + 1;
  uint8_t* out = static_cast<uint8_t*>(bitmap);
  put_s16(out, w - 1);
  put_s16(out + 2, h - 1);
  uint8_t* dst = out + 4;
  const int ax = left + g_gfx.vp.left, ay = top + g_gfx.vp.top;
  // Rows are copied whole; parts off the page read as 0.
  int l = std::max(ax, 0), r = std::min(ax + w - 1, SCREEN_W - 1);
  for (int row = 0; row < h; ++row, dst += w) {
    int y = ay + row;
    if (y < 0 || y >= SCREEN_H || l > r) {
      std::memset(dst, 0, w);
      continue;
    }
    if (l > ax) std::memset(dst, 0, l - ax);
    std::memcpy(dst + (l - ax), page() + y * SCREEN_W + l, r - l + 1);
    if (r < ax + w - 1) std::memset(dst + (r - ax + 1), 0, ax + w - 1 - r);
  }
}

void putimage(int left, int top, const void* bitmap, int op) {
  if (!bitmap) return;
  const uint8_t* in = static_cast<const uint8_t*>(bitmap);
  int w = get_u16(in) + 1, h = get_u16(in + 2) + 1;
  const uint8_t* src = in + 4;
  clip_rect cr = clip();
  const int ax = left + g_gfx.vp.left, ay = top + g_gfx.vp.top;
  int l = std::max(ax, cr.l), r = std::min(ax + w - 1, cr.r);
  int t = std::max(ay, cr.t), b = std::min(ay + h - 1, cr.b);
  if (l > r || t > b) return;
  int n = r - l + 1;
  if (op < XOR_PUT || op > NOT_PUT) {  // a copy, the common case
    const uint8_t* s = src + static_cast<size_t>(t - ay) * w + (l - ax);
    for (uint8_t* d = page() + t * SCREEN_W + l; t <= b; ++t, s += w, d += SCREEN_W) copy_run(d, s, n);
    return;
  }
  for (int y = t; y <= b; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y - ay) * w + (l - ax);
    uint8_t* d = page() + y * SCREEN_W + l;
    switch (op) {
      case XOR_PUT: for (int i = 0; i < n; ++i) d[i] = (d[i] ^ s[i]) & 15; break;
      case OR_PUT: for (int i = 0; i < n; ++i) d[i] = (d[i] | s[i]) & 15; break;
      case AND_PUT: for (int i = 0; i < n; ++i) d[i] = d[i] & s[i] & 15; break;
      case NOT_PUT: for (int i = 0; i < n; ++i) d[i] = ~s[i] & 15; break;
      default: std::memcpy(d, s, n); break;
    }
  }
}

void gfx_copy_rect(int from, int to, int left, int top, int right, int bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, SCREEN_W - 1);
  bottom = std::min(bottom, SCREEN_H - 1);
  if (right < left || bottom < top) return;
  const uint8_t* s = gfx_page(from) + top * SCREEN_W + left;
  uint8_t* d = gfx_page_mut(to) + top * SCREEN_W + left;
  for (int y = top; y <= bottom; ++y, s += SCREEN_W, d += SCREEN_W) copy_run(d, s, right - left + 1);
}

}  // namespace platform
