// The SDL back-end: a resizable window showing the picture with the EGA's
// 4:3 aspect (letterboxed), the system pointer hidden over it (the mouse
// layer draws its own), and SDL's events turned into PC mouse and key
// events. Ctrl+Break, Ctrl+C and closing the window are Control-Break.
// The picture is scaled in software straight into the window's surface
// (no renderer, so no OpenGL stack is loaded), and only the window rows
// whose picture rows changed are redrawn and sent. Alt+Enter and F11 switch
// between the window and full screen (the picture keeps its 4:3); the
// window's place and size are kept for the next run in the settings
// directory (window_place_path).
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/display_backend.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/scaler.h"
#include "platform/textscreen.h"

namespace platform {

constexpr int PIC_W = 640, TEX_H = 400;
constexpr int TEXT_CELL_H = 16;  // the text screen's rows of pixels per text row
constexpr int TEXT_ROWS_SHOWN = 25;

// The window and its picture; owned here while the back-end is open.
static struct {
  SDL_Window* window = nullptr;
  int pic_h = 350;                     // height of the picture shown (350 or 400)
  std::vector<uint8_t> pic;            // the picture last presented (640 x TEX_H indices)
  uint8_t rgb[16][3] = {};             // the palette it was presented with
  bool have_pic = false;
  bool redraw = true;                  // the window's contents are lost: draw all again
  scaler sc;
  SDL_Surface* staging = nullptr;      // 32-bit picture when the window's surface is not
  int xfd = -1;                        // the X connection (see x11_fd)
  std::deque<input_event> pending;     // events taken from SDL, not yet delivered
  int warp_x = -1, warp_y = -1;        // where the program last moved the pointer
  window_place windowed;               // place and size of the window when not full screen
  const SDL_Surface* shown = nullptr;  // the window surface last drawn whole or in part,
  const void* shown_pixels = nullptr;  // its memory and size: an expose then only sends it again
  int shown_w = 0, shown_h = 0;
  bool stale = false;                  // rows moved by the X server only: the surface lags behind
  bool hidden = false;                 // created hidden, not yet shown (show_window)
  int64_t last_pump = 0;               // sdl_real_ms when sdl_poll last read the X connection
  // A scroll found by sdl_present for the next draw: picture rows [a, b)
  // show what rows [a + k, b + k) showed.
  int scroll_a = 0, scroll_b = 0, scroll_k = 0;
  bool scroll_rescale[TEX_H] = {};     // rows of [a, b) that differ from the rows they scrolled from
  std::vector<scaler_band> bands;      // kept between draws: no allocation per picture
  std::vector<SDL_Rect> rects;
  // Xlib, when the window is on X11: a scroll copies the window's rows there.
  Display* x_display = nullptr;
  Window x_window = 0;
  GC x_gc = nullptr;
  // The text screen drawn straight into the X window (draw_direct): no
  // window-sized surface in this process, and nothing sent waits for the
  // server's answer.
  bool x_direct = false;               // the window's visual takes 0xRRGGBB pixels as they are
  GC x_gc_quiet = nullptr;             // copies that tell nothing back: for rows known to be on the screen
  bool x_unobscured = false;           // the window is wholly on the screen and uncovered
  bool direct_shown = false;           // the window shows a direct draw, not the surface
  bool has_surface = false;            // SDL's window surface was made (it then stays)
  scaler band_sc;                      // one text row (16 picture rows) to its window rows
  std::vector<uint32_t> band;          // that text row scaled, sent as one image
  // Per text row, the picture columns [lo, hi] that changed (lo > hi: none):
  // a key's echo sends its few window columns, not the row's width.
  int span_lo[TEXT_ROWS_SHOWN] = {}, span_hi[TEXT_ROWS_SHOWN] = {};
} g_sdl;

// The X server went away: Xlib ends the program, and nothing may talk to
// the server on the way out (SDL's window teardown would wait for it forever).
static bool g_x_gone = false;

// The back end's clock: the monotonic milliseconds that poll() counts its
// time-outs in, rounded down alike at every instant. SDL's ticks run on
// another clock and round toward its start's millisecond, up in part of
// each second: a wait for the next frame, worked out in ticks rounded up,
// ended a millisecond early once a second and slept a millisecond more.
static int64_t sdl_real_ms() { return clock_real_ms(); }

// The few Xlib calls a scroll needs, taken from the libX11 SDL loaded (none:
// the rows are moved in the surface instead).
static struct {
  decltype(&XCopyArea) copy_area = nullptr;
  decltype(&XCreateGC) create_gc = nullptr;
  decltype(&XFreeGC) free_gc = nullptr;
  decltype(&XMapRaised) map_raised = nullptr;
  decltype(&XPutImage) put_image = nullptr;
  decltype(&XInitImage) init_image = nullptr;
  decltype(&XFlush) flush = nullptr;
  decltype(&XFillRectangle) fill_rectangle = nullptr;
  decltype(&XGetWindowAttributes) window_attributes = nullptr;
  decltype(&XSelectInput) select_input = nullptr;
  decltype(&XSetIOErrorHandler) set_io_error_handler = nullptr;
  XIOErrorHandler previous_io_error = nullptr;
} g_x;

// ------------------------------------------------- the window's place

std::string window_place_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string dir;
  if (xdg && *xdg == '/') dir = xdg;
  else if (home && *home) dir = std::string(home) + "/.config";
  else return "";
  return dir + "/tvx/window";
}

bool window_place_parse(const std::string& text, window_place* p) {
  window_place q;
  int full = 0;
  if (std::sscanf(text.c_str(), "%d %d %d %d %d", &q.x, &q.y, &q.w, &q.h, &full) != 5) return false;
  // A damaged file gives the default window, never a window nobody can see.
  if (q.w < 160 || q.h < 120 || q.w > 16384 || q.h > 16384) return false;
  if (q.x < -16384 || q.y < -16384 || q.x > 16384 || q.y > 16384 || (full != 0 && full != 1)) return false;
  q.full = full == 1;
  *p = q;
  return true;
}

std::string window_place_text(const window_place& p) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%d %d %d %d %d\n", p.x, p.y, p.w, p.h, p.full ? 1 : 0);
  return buf;
}

bool fit_window_place(window_place* p, bool placed, int bx, int by, int bw, int bh) {
  bool moved = false;
  if (p->w > bw || p->h > bh) {
    // As large as fits, still 4:3.
    p->w = std::min(bw, bh * 4 / 3);
    p->h = p->w * 3 / 4;
    moved = true;
  }
  if (!placed && !moved) return false;
  if (!placed) {
    p->x = bx + (bw - p->w) / 2;
    p->y = by + (bh - p->h) / 2;
    return true;
  }
  int x = std::clamp(p->x, bx, bx + bw - p->w), y = std::clamp(p->y, by, by + bh - p->h);
  moved = moved || x != p->x || y != p->y;
  p->x = x;
  p->y = y;
  return moved;
}

// False (p untouched) without a file or with a damaged one.
static bool load_place(window_place* p) {
  std::string path = window_place_path();
  FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
  if (!f) return false;
  char buf[128] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  return window_place_parse(std::string(buf, n), p);
}

// Written on close; a failed write only loses the place (the next run uses the default).
static void save_place(const window_place& p) {
  std::string path = window_place_path();
  if (path.empty()) return;
  std::string dir = path.substr(0, path.rfind('/'));
  std::string parent = dir.substr(0, dir.rfind('/'));
  mkdir(parent.c_str(), 0700);
  mkdir(dir.c_str(), 0700);
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return;
  std::string text = window_place_text(p);
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) std::remove(tmp.c_str());
}

static bool is_full() {
  return g_sdl.window && (SDL_GetWindowFlags(g_sdl.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

// The windowed place, taken while the window is not full screen.
static void note_place() {
  if (!g_sdl.window || is_full()) return;
  SDL_GetWindowPosition(g_sdl.window, &g_sdl.windowed.x, &g_sdl.windowed.y);
  SDL_GetWindowSize(g_sdl.window, &g_sdl.windowed.w, &g_sdl.windowed.h);
}

static void toggle_full_screen() {
  if (!g_sdl.window) return;
  if (!is_full()) {
    note_place();
    SDL_SetWindowFullscreen(g_sdl.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    // Back to the window as it was, whatever the video driver remembers.
    SDL_SetWindowFullscreen(g_sdl.window, 0);
    SDL_SetWindowSize(g_sdl.window, g_sdl.windowed.w, g_sdl.windowed.h);
    SDL_SetWindowPosition(g_sdl.window, g_sdl.windowed.x, g_sdl.windowed.y);
  }
  g_sdl.redraw = true;
}

bool sdl_window_place(window_place* p) {
  if (!g_sdl.window) return false;
  note_place();
  *p = g_sdl.windowed;
  p->full = is_full();
  return true;
}


// The 4:3 rectangle of a window of win_w x win_h the picture fills, centred.
void fit_picture(int win_w, int win_h, int* x, int* y, int* w, int* h) {
  if ((int64_t)win_w * 3 > (int64_t)win_h * 4) {
    *h = win_h;
    *w = win_h * 4 / 3;
  } else {
    *w = win_w;
    *h = win_w * 3 / 4;
  }
  if (*w < 1) *w = 1;
  if (*h < 1) *h = 1;
  *x = (win_w - *w) / 2;
  *y = (win_h - *h) / 2;
}

// Window coordinates to picture pixels (640 x pic_h), clamped to the picture.
void window_to_picture(int wx, int wy, int win_w, int win_h, int pic_h, int* px, int* py) {
  int x, y, w, h;
  fit_picture(win_w, win_h, &x, &y, &w, &h);
  int cx = (wx - x) * PIC_W / w, cy = (wy - y) * pic_h / h;
  *px = cx < 0 ? 0 : cx >= PIC_W ? PIC_W - 1 : cx;
  *py = cy < 0 ? 0 : cy >= pic_h ? pic_h - 1 : cy;
}

// The first window pixel inside a picture pixel (so that it maps back to the
// same picture pixel whenever the picture is shown at least at its size).
void picture_to_window(int px, int py, int win_w, int win_h, int pic_h, int* wx, int* wy) {
  int x, y, w, h;
  fit_picture(win_w, win_h, &x, &y, &w, &h);
  *wx = x + (px * w + PIC_W - 1) / PIC_W;
  *wy = y + (py * h + pic_h - 1) / pic_h;
}

// The SDL window's picture rectangle: the 4:3 one, and for the text screen
// trimmed to a whole number of window rows per text row, so that every text
// row is scaled alike and a scroll can move scaled rows as they are.
static void fit_rows(int win_w, int win_h, int pic_h, int* x, int* y, int* w, int* h) {
  fit_picture(win_w, win_h, x, y, w, h);
  if (pic_h != TEX_H || *h < TEXT_ROWS_SHOWN * 2) return;
  int trimmed = *h - *h % TEXT_ROWS_SHOWN;
  *w = std::max(1, trimmed * 4 / 3);
  *h = trimmed;
  *x = (win_w - *w) / 2;
  *y = (win_h - *h) / 2;
}

static void prefault_wait();

// Maps the window (SDL waits until it is) and sends it the surface at once,
// so that its first frame on the screen is the picture drawn into it.
static void show_window() {
  if (!g_sdl.hidden || !g_sdl.window) return;
  g_sdl.hidden = false;
  if (g_x.map_raised && g_sdl.x_gc && !is_full()) {
    // On X the picture follows the map request at once: SDL_ShowWindow
    // would first wait for the server to report the window mapped. (Where a
    // window manager maps it later, the expose then sends the picture.)
    g_x.map_raised(g_sdl.x_display, g_sdl.x_window);
  } else {
    SDL_ShowWindow(g_sdl.window);
  }
  // A window the text screen is drawn into directly has no surface to send.
  if (g_sdl.has_surface) SDL_UpdateWindowSurface(g_sdl.window);
}

// The text screen straight into the X window, a text row at a time: the
// rows that changed are scaled into one text row's band and sent as an
// image, a scroll is the server's copy of the rows already shown. The
// server keeps what the window shows, so this process holds no picture of
// the window's size, and nothing sent waits for an answer (no round trip
// per picture). False when the window is too small for whole window rows
// per text row: the surface draws it then.
// Black around the picture, on the server.
static void clear_direct_edges(int ww, int wh, const SDL_Rect& r) {
  XRectangle edge[4] = {{0, 0, (unsigned short)ww, (unsigned short)r.y},
                        {0, (short)(r.y + r.h), (unsigned short)ww, (unsigned short)(wh - r.y - r.h)},
                        {0, (short)r.y, (unsigned short)r.x, (unsigned short)r.h},
                        {(short)(r.x + r.w), (short)r.y, (unsigned short)(ww - r.x - r.w), (unsigned short)r.h}};
  for (const XRectangle& e : edge)  // the GC's foreground is black
    if (e.width > 0 && e.height > 0)
      g_x.fill_rectangle(g_sdl.x_display, g_sdl.x_window, g_sdl.x_gc, e.x, e.y, e.width, e.height);
}

// Which text rows are sent again: those that changed, less the ones a
// scroll lets the server copy.
static void direct_rows_to_send(const bool* changed, const SDL_Rect& r, int band_h, bool* redo) {
  for (int t = 0; t < TEXT_ROWS_SHOWN; ++t)
    redo[t] = std::any_of(changed + t * TEXT_CELL_H, changed + (t + 1) * TEXT_CELL_H, [](bool c) { return c; });
  if (g_sdl.scroll_k == 0 || g_sdl.scroll_k % TEXT_CELL_H != 0) return;
  // The text rows wholly inside the scrolled block show the rows k
  // further on as they were: copied on the server, in one request
  // before the images (which never overlap the rows it writes).
  const int k = g_sdl.scroll_k / TEXT_CELL_H;
  const int a = (g_sdl.scroll_a + TEXT_CELL_H - 1) / TEXT_CELL_H, b = g_sdl.scroll_b / TEXT_CELL_H;
  if (b <= a) return;
  // Uncovered and on the screen, the copy is exact and its empty
  // answer (NoExpose) is not asked for; otherwise what it could not
  // take comes back as GraphicsExpose and is drawn again whole.
  GC gc = g_sdl.x_unobscured ? g_sdl.x_gc_quiet : g_sdl.x_gc;
  const Window w = g_sdl.x_window;
  g_x.copy_area(g_sdl.x_display, w, w, gc, r.x, r.y + (a + k) * band_h, (unsigned)r.w, (unsigned)((b - a) * band_h),
                r.x, r.y + a * band_h);
  std::fill(redo + a, redo + b, false);
}

// One text row's band as a 32-bit image in the server's byte order.
static void describe_band_image(XImage* img, int w, int band_h) {
  img->width = w;
  img->height = band_h;
  img->format = ZPixmap;
  img->data = reinterpret_cast<char*>(g_sdl.band.data());
  img->byte_order = LSBFirst;
  img->bitmap_unit = 32;
  img->bitmap_bit_order = LSBFirst;
  img->bitmap_pad = 32;
  img->depth = 24;
  img->bytes_per_line = w * 4;
  img->bits_per_pixel = 32;
  img->red_mask = 0xFF0000;
  img->green_mask = 0xFF00;
  img->blue_mask = 0xFF;
}

static bool draw_direct(const bool* changed) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(g_sdl.window, &ww, &wh);
  SDL_Rect r;
  fit_rows(ww, wh, g_sdl.pic_h, &r.x, &r.y, &r.w, &r.h);
  if (r.h % TEXT_ROWS_SHOWN != 0) return false;
  const int band_h = r.h / TEXT_ROWS_SHOWN;
  Display* d = g_sdl.x_display;
  const Window w = g_sdl.x_window;
  if (g_sdl.band_sc.dst_w != r.w || g_sdl.band_sc.dst_h != band_h) {
    scaler_setup(&g_sdl.band_sc, PIC_W, TEXT_CELL_H, r.w, band_h);
    g_sdl.band.assign((size_t)r.w * band_h, 0);
    g_sdl.redraw = true;
  }
  if (!g_sdl.direct_shown) g_sdl.redraw = true;  // the window showed the surface's picture
  if (g_sdl.hidden) {
    show_window();  // mapped first: what is sent next lands on the shown window
    g_sdl.redraw = true;
  }
  bool redo[TEXT_ROWS_SHOWN];
  if (g_sdl.redraw) {
    clear_direct_edges(ww, wh, r);
    std::fill(redo, redo + TEXT_ROWS_SHOWN, true);
  } else {
    direct_rows_to_send(changed, r, band_h, redo);
  }
  g_sdl.scroll_k = 0;
  uint32_t pal[16];
  for (int c = 0; c < 16; ++c) pal[c] = (uint32_t)g_sdl.rgb[c][0] << 16 | (uint32_t)g_sdl.rgb[c][1] << 8 | g_sdl.rgb[c][2];
  XImage img{};
  describe_band_image(&img, r.w, band_h);
  if (!g_x.init_image(&img)) return false;
  for (int t = 0; t < TEXT_ROWS_SHOWN; ++t) {
    if (!redo[t]) continue;
    scaler_draw_rows(&g_sdl.band_sc, &g_sdl.pic[(size_t)t * TEXT_CELL_H * PIC_W], pal, nullptr, nullptr, 0, 0,
                     reinterpret_cast<uint8_t*>(g_sdl.band.data()), r.w * 4, &g_sdl.bands);
    // Only the window columns the changed picture columns reach (with a
    // column to spare each side for the mixed ones).
    int x0 = 0, x1 = r.w;
    if (!g_sdl.redraw && g_sdl.span_lo[t] <= g_sdl.span_hi[t]) {
      x0 = std::max(0, (int)((int64_t)g_sdl.span_lo[t] * r.w / PIC_W) - 2);
      x1 = std::min(r.w, (int)(((int64_t)g_sdl.span_hi[t] + 1) * r.w / PIC_W) + 3);
    }
    g_x.put_image(d, w, g_sdl.x_gc, &img, x0, 0, r.x + x0, r.y + t * band_h, (unsigned)(x1 - x0), (unsigned)band_h);
  }
  g_x.flush(d);  // sent now: the program sleeps next, not in Xlib
  g_sdl.redraw = false;
  g_sdl.direct_shown = true;
  g_sdl.shown = nullptr;  // the surface, if there is one, no longer shows what the window does
  return true;
}

// The surface the scaler writes: the window's own when it has 4 bytes a
// pixel, else a staging surface of the picture's size; null when none.
static SDL_Surface* scaler_target(SDL_Surface* win, const SDL_Rect& r) {
  if (win->format->BytesPerPixel == 4) return win;
  if (!g_sdl.staging || g_sdl.staging->w != r.w || g_sdl.staging->h != r.h) {
    SDL_FreeSurface(g_sdl.staging);
    g_sdl.staging = SDL_CreateRGBSurfaceWithFormat(0, r.w, r.h, 32, SDL_PIXELFORMAT_XRGB8888);
    if (!g_sdl.staging) return nullptr;
    g_sdl.redraw = true;
  }
  return g_sdl.staging;
}

// Black only around the picture: the scaler writes every pixel inside
// it, and a fresh window's surface is costly to touch twice.
static void clear_surface_edges(SDL_Surface* win, const SDL_Rect& r) {
  SDL_Rect edge[4] = {{0, 0, win->w, r.y},
                      {0, r.y + r.h, win->w, win->h - r.y - r.h},
                      {0, r.y, r.x, r.h},
                      {r.x + r.w, r.y, win->w - r.x - r.w, r.h}};
  for (const SDL_Rect& e : edge)
    if (e.w > 0 && e.h > 0) SDL_FillRect(win, &e, SDL_MapRGB(win->format, 0, 0, 0));
}

// A scroll: the scaled rows are renumbered, and the window rows that
// move as they are are copied (by the X server, else in the surface)
// instead of being scaled and sent again. rescale gets the picture rows
// to scale again, [keep0, keep1) the window rows that moved.
static void scroll_surface(const bool* changed, SDL_Surface* win, SDL_Surface* out, uint8_t* base, const SDL_Rect& r,
                           bool* rescale, int* keep0, int* keep1) {
  std::memcpy(rescale, changed, sizeof(bool) * g_sdl.pic_h);
  for (int y = g_sdl.scroll_a; y < g_sdl.scroll_b; ++y) rescale[y] = g_sdl.scroll_rescale[y];
  int wk = 0;
  scaler_scroll(&g_sdl.sc, g_sdl.scroll_a, g_sdl.scroll_b, g_sdl.scroll_k, rescale, keep0, keep1, &wk);
  if (*keep1 <= *keep0) return;
  if (out == win && g_sdl.x_gc) {
    g_x.copy_area(g_sdl.x_display, g_sdl.x_window, g_sdl.x_window, g_sdl.x_gc, r.x, r.y + *keep0 + wk, (unsigned)r.w,
                  (unsigned)(*keep1 - *keep0), r.x, r.y + *keep0);
    g_sdl.stale = true;
  } else {
    uint8_t* to = base + (size_t)*keep0 * out->pitch;
    std::memmove(to, to + (ptrdiff_t)wk * out->pitch, (size_t)(*keep1 - *keep0) * out->pitch);
  }
}

// Sends the rows drawn (from the staging surface through the window's) and
// notes which surface the window now shows.
static void send_drawn_rows(SDL_Surface* win, SDL_Surface* out, const SDL_Rect& r, int keep0, int keep1) {
  std::vector<scaler_band>& bands = g_sdl.bands;
  if (out == g_sdl.staging && keep1 > keep0) bands.push_back({keep0, keep1});  // moved in the staging surface only
  std::vector<SDL_Rect>& rects = g_sdl.rects;
  rects.clear();
  for (const scaler_band& b : bands) {
    if (out == g_sdl.staging) {
      SDL_Rect from = {0, b.y0, r.w, b.y1 - b.y0}, to = {r.x, r.y + b.y0, r.w, b.y1 - b.y0};
      SDL_BlitSurface(g_sdl.staging, &from, win, &to);
    }
    rects.push_back({r.x, r.y + b.y0, r.w, b.y1 - b.y0});
  }
  if (g_sdl.hidden) {
    show_window();  // with the whole picture in it
    g_sdl.stale = false;
  } else if (g_sdl.redraw) {
    SDL_UpdateWindowSurface(g_sdl.window);
    g_sdl.stale = false;
  } else if (!rects.empty()) {
    SDL_UpdateWindowSurfaceRects(g_sdl.window, rects.data(), (int)rects.size());
  }
  g_sdl.redraw = false;
  g_sdl.shown = win;
  g_sdl.shown_pixels = win->pixels;
  g_sdl.shown_w = win->w;
  g_sdl.shown_h = win->h;
}

// Draws the picture into the window's surface: every row after a resize or
// a new surface, else only the rows that changed; then sends those rows.
static void draw(const bool* changed) {
  if (!g_sdl.have_pic) return;
  if (g_sdl.x_direct && g_sdl.pic_h == TEX_H && draw_direct(changed)) return;
  if (g_sdl.direct_shown) {
    g_sdl.direct_shown = false;
    g_sdl.redraw = true;  // the surface has not seen the direct draws
  }
  SDL_Surface* win = SDL_GetWindowSurface(g_sdl.window);
  if (!win) return;
  g_sdl.has_surface = true;
  SDL_Rect r;
  fit_rows(win->w, win->h, g_sdl.pic_h, &r.x, &r.y, &r.w, &r.h);
  if (g_sdl.sc.dst_w != r.w || g_sdl.sc.dst_h != r.h || g_sdl.sc.src_h != g_sdl.pic_h) {
    scaler_setup(&g_sdl.sc, PIC_W, g_sdl.pic_h, r.w, r.h);
    g_sdl.redraw = true;
  }
  SDL_Surface* out = scaler_target(win, r);
  if (!out) return;
  uint32_t pal[16];
  for (int c = 0; c < 16; ++c) pal[c] = SDL_MapRGB(out->format, g_sdl.rgb[c][0], g_sdl.rgb[c][1], g_sdl.rgb[c][2]);
  if (g_sdl.redraw) clear_surface_edges(win, r);
  if (SDL_MUSTLOCK(out) && SDL_LockSurface(out) != 0) return;
  uint8_t* base = static_cast<uint8_t*>(out->pixels);
  if (out == win) base += (size_t)r.y * out->pitch + (size_t)r.x * 4;
  bool rescale[TEX_H];
  int keep0 = 0, keep1 = 0;
  const bool scrolled = !g_sdl.redraw && g_sdl.scroll_k != 0;
  if (scrolled) scroll_surface(changed, win, out, base, r, rescale, &keep0, &keep1);
  g_sdl.scroll_k = 0;
  const bool* scale_rows = g_sdl.redraw ? nullptr : scrolled ? rescale : changed;
  scaler_draw_rows(&g_sdl.sc, g_sdl.pic.data(), pal, scale_rows, g_sdl.redraw ? nullptr : changed, keep0, keep1, base,
                   out->pitch, &g_sdl.bands);
  if (SDL_MUSTLOCK(out)) SDL_UnlockSurface(out);
  send_drawn_rows(win, out, r, keep0, keep1);
}

// An expose needs the picture sent again; it is scaled again only when the
// window's surface is not the one last drawn (SDL makes a new one on a
// resize, which has its own event).
static void expose() {
  if (g_sdl.direct_shown || !g_sdl.has_surface) {
    g_sdl.redraw = true;
    draw(nullptr);
    return;
  }
  SDL_Surface* win = SDL_GetWindowSurface(g_sdl.window);
  if (win && !g_sdl.redraw && !g_sdl.stale && g_sdl.have_pic && win == g_sdl.shown && win->pixels == g_sdl.shown_pixels &&
      win->w == g_sdl.shown_w && win->h == g_sdl.shown_h) {
    SDL_UpdateWindowSurface(g_sdl.window);
    return;
  }
  g_sdl.redraw = true;
  draw(nullptr);
}

static int x11_fd();
static void x11_copy_start();
static void x11_copy_end();

// A new window's memory (its surface, and the scaler's rows) is given by the
// kernel page by page at first touch, which cost as much again as scaling
// the first picture. A thread has it all given at once while the program
// draws that picture. The first draw does not wait for it: the scaler
// fills its rows first and then the surface from the top, so the thread
// takes the rows first and then the surface from the bottom, and the two
// meet somewhere in the surface, each page given once by one of them.
static std::thread g_prefault;

static void prefault_wait() {
  if (g_prefault.joinable()) g_prefault.join();
}

static void prefault_start() {
  SDL_Surface* win = SDL_GetWindowSurface(g_sdl.window);
  if (!win || !win->pixels) return;
  int x, y, w, h;
  fit_picture(win->w, win->h, &x, &y, &w, &h);
  g_sdl.sc.rows.reserve((size_t)TEX_H * w);
  struct span { uintptr_t from, to; };
  // Memory the draw frees or SDL replaces meanwhile is only given early, or
  // the call fails: no content is written either way.
  span rows = {(uintptr_t)g_sdl.sc.rows.data(), (uintptr_t)(g_sdl.sc.rows.data() + g_sdl.sc.rows.capacity())};
  span surface = {(uintptr_t)win->pixels, (uintptr_t)win->pixels + (size_t)win->pitch * win->h};
  g_prefault = std::thread([rows, surface] {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE), chunk = 32 * page;
    auto pages = [page](span sp) { return span{sp.from & ~(page - 1), (sp.to + page - 1) & ~(page - 1)}; };
    span r = pages(rows), s = pages(surface);
    if (r.to > r.from) madvise((void*)r.from, r.to - r.from, MADV_POPULATE_WRITE);  // older kernels: EINVAL, no harm
    for (uintptr_t to = s.to; to > s.from;) {
      uintptr_t from = to - s.from > chunk ? to - chunk : s.from;
      madvise((void*)from, to - from, MADV_POPULATE_WRITE);
      to = from;
    }
#else
    (void)rows;
    (void)surface;
#endif
  });
}

// SDL's video, with the driver SDL_VIDEODRIVER names, else the first of
// those that show a window.
static bool init_video(std::string* err) {
  if (std::getenv("SDL_VIDEODRIVER")) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      *err = SDL_GetError();
      return false;
    }
    return true;
  }
  // Only drivers that show a window: left to itself SDL falls back to its
  // "offscreen" driver, which nobody sees.
  std::vector<const char*> drivers = {"x11"};
  if (std::getenv("WAYLAND_DISPLAY")) drivers.push_back("wayland");
  if (access("/dev/dri", F_OK) == 0) drivers.push_back("kmsdrm");
  std::string first;
  bool ok = false;
  for (const char* d : drivers) {
    setenv("SDL_VIDEODRIVER", d, 1);
    ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (ok) break;
    if (first.empty()) first = SDL_GetError();
  }
  unsetenv("SDL_VIDEODRIVER");
  if (!ok) {
    *err = first.empty() ? "No available video device" : first;
    return false;
  }
  return true;
}

// The window where it was last, fitted to the screen; hidden until its
// first picture is drawn (show_window): nobody sees an empty window first.
static void create_window() {
  window_place place;
  bool known = load_place(&place);
  // The window fits the screen it opens on (a 1280 x 960 window on a
  // 1024 x 768 screen would open at -128,-96 with its text off-screen).
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
    known = fit_window_place(&place, known, usable.x, usable.y, usable.w, usable.h) || known;
  int x = known ? place.x : (int)SDL_WINDOWPOS_CENTERED, y = known ? place.y : (int)SDL_WINDOWPOS_CENTERED;
  g_sdl.window =
      SDL_CreateWindow(program_invocation_short_name, x, y, place.w, place.h,
                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | (place.full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  g_sdl.hidden = true;
  g_sdl.windowed = place;
  g_sdl.has_surface = false;
}

// A new window has no picture yet: everything is drawn on the first frame.
static void reset_picture(bool surface_now) {
  g_sdl.has_surface = surface_now;
  g_sdl.pic.assign((size_t)PIC_W * TEX_H, 0);
  g_sdl.have_pic = false;
  g_sdl.redraw = true;
  g_sdl.sc = scaler{};
  g_sdl.band_sc = scaler{};
  g_sdl.xfd = x11_fd();
  g_sdl.stale = false;
  g_sdl.scroll_k = 0;
}

static bool sdl_open(std::string* err) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's surface in plain memory (shared with the X server where it
  // can be), not through a renderer. Normal priority: SDL's environment
  // variables still choose otherwise.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_NORMAL);
  SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_NORMAL);
  // The programs take only ASCII keys. Without an input method named, X's
  // local one is opened in the C locale: it then parses the small Latin-1
  // Compose table (dead keys still give ^ ` ~ ' ") instead of the UTF-8
  // one, which took a third of the time to the first frame. A named input
  // method is used as named, in the user's locale. Neither change reaches
  // the programs this one starts.
  bool own_modifiers = !std::getenv("XMODIFIERS");
  const char* lc_all = own_modifiers ? std::getenv("LC_ALL") : nullptr;
  std::string saved_lc_all = lc_all ? lc_all : "";
  if (own_modifiers) {
    setenv("XMODIFIERS", "@im=none", 1);
    setenv("LC_ALL", "C", 1);
  }
  struct restore_after {
    bool on, had_lc_all;
    const std::string& lc_all;
    ~restore_after() {
      if (!on) return;
      unsetenv("XMODIFIERS");
      if (had_lc_all) setenv("LC_ALL", lc_all.c_str(), 1);
      else unsetenv("LC_ALL");
    }
  } restore{own_modifiers, lc_all != nullptr, saved_lc_all};
  if (!init_video(err)) return false;
  create_window();
  if (g_sdl.window) x11_copy_start();
  // The surface is made at once (and its pages given by prefault_start)
  // for a program that draws graphics first; one that starts on the text
  // screen of an X window may never need it.
  const bool surface_now = !g_sdl.x_direct || display_graphics_first();
  if (!g_sdl.window || (surface_now && !SDL_GetWindowSurface(g_sdl.window))) {
    *err = SDL_GetError();
    x11_copy_end();
    if (g_sdl.window) SDL_DestroyWindow(g_sdl.window);
    g_sdl.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  reset_picture(surface_now);
  if (surface_now) prefault_start();
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  g_sdl.pending.clear();
  return true;
}

static void sdl_close() {
  if (!g_sdl.window) return;
  prefault_wait();
  if (g_x_gone) {
    g_sdl.window = nullptr;  // the process ends; the server that had the window is gone
    return;
  }
  window_place p;
  if (sdl_window_place(&p)) save_place(p);
  SDL_FreeSurface(g_sdl.staging);
  g_sdl.staging = nullptr;
  x11_copy_end();
  SDL_DestroyWindow(g_sdl.window);
  g_sdl.window = nullptr;
  g_sdl.shown = nullptr;
  g_sdl.xfd = -1;
  g_sdl.sc = scaler{};
  g_sdl.band_sc = scaler{};
  g_sdl.band = {};
  g_sdl.pic = {};
  g_sdl.has_surface = false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A text screen that scrolled: the shift by whole text rows (up or down)
// that carries the most changed rows of the shown picture into the new
// one, over one block of rows. Found, it is noted for draw.
static void find_scroll(const uint8_t* pixels, int h, int first, int last) {
  auto same = [&](int y, int from) {
    return std::memcmp(pixels + (size_t)y * PIC_W, &g_sdl.pic[(size_t)from * PIC_W], PIC_W) == 0;
  };
  int best_a = 0, best_b = 0, best_k = 0, best_gain = 0;
  for (int k = -(h - TEXT_CELL_H); k <= h - TEXT_CELL_H; k += TEXT_CELL_H) {
    if (k == 0) continue;
    // The first changed row has content of its own (unchanged rows are
    // often blank): a shift that does not bring it is passed over at once.
    if (first + k < 0 || first + k >= h || !same(first, first + k)) continue;
    int a = first, b = first;
    while (a > 0 && a - 1 + k >= 0 && same(a - 1, a - 1 + k)) --a;
    while (b < h && b + k < h && same(b, b + k)) ++b;
    int gain = 0;
    for (int y = a; y < b; ++y) gain += std::memcmp(pixels + (size_t)y * PIC_W, &g_sdl.pic[(size_t)y * PIC_W], PIC_W) != 0;
    if (gain > best_gain) {
      best_gain = gain;
      best_a = a;
      best_b = b;
      best_k = k;
    }
  }
  if (best_gain < 2 * TEXT_CELL_H) return;
  g_sdl.scroll_a = best_a;
  g_sdl.scroll_b = best_b;
  g_sdl.scroll_k = best_k;
  for (int y = best_a; y < best_b; ++y) g_sdl.scroll_rescale[y] = false;  // the same as the row it came from
  (void)last;
}

// Takes the new picture; the rows that differ from the last one (all of
// them when the palette or the height changed) are drawn again.
static void sdl_present(const uint8_t* pixels, int w, int h) {
  if (!g_sdl.window || w != PIC_W || h > TEX_H) return;
  uint8_t rgb[16][3];
  for (int c = 0; c < 16; ++c) gfx_palette_rgb(c, &rgb[c][0], &rgb[c][1], &rgb[c][2]);
  if (!g_sdl.have_pic || h != g_sdl.pic_h || std::memcmp(rgb, g_sdl.rgb, sizeof rgb) != 0) g_sdl.redraw = true;
  std::memcpy(g_sdl.rgb, rgb, sizeof rgb);
  bool changed[TEX_H];
  int first = -1, last = -1;
  const bool spans = g_sdl.x_direct && h == TEX_H;
  if (spans) {
    std::fill(g_sdl.span_lo, g_sdl.span_lo + TEXT_ROWS_SHOWN, PIC_W);
    std::fill(g_sdl.span_hi, g_sdl.span_hi + TEXT_ROWS_SHOWN, -1);
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* was = &g_sdl.pic[(size_t)y * PIC_W];
    const uint8_t* now = pixels + (size_t)y * PIC_W;
    changed[y] = std::memcmp(was, now, PIC_W) != 0;
    if (changed[y]) {
      if (first < 0) first = y;
      last = y;
      if (spans) {
        int lo = 0, hi = PIC_W - 1;
        while (was[lo] == now[lo]) ++lo;
        while (was[hi] == now[hi]) --hi;
        int& slo = g_sdl.span_lo[y / TEXT_CELL_H];
        int& shi = g_sdl.span_hi[y / TEXT_CELL_H];
        slo = std::min(slo, lo);
        shi = std::max(shi, hi);
      }
    }
  }
  g_sdl.scroll_k = 0;
  if (!g_sdl.redraw && h == TEX_H && first >= 0 && last - first >= 2 * TEXT_CELL_H)
    find_scroll(pixels, h, first, last);
  for (int y = 0; y < h; ++y)
    if (changed[y]) std::memcpy(&g_sdl.pic[(size_t)y * PIC_W], pixels + (size_t)y * PIC_W, PIC_W);
  g_sdl.pic_h = h;
  g_sdl.have_pic = true;
  draw(changed);
}

static void to_picture(int wx, int wy, int* x, int* y) {
  int w = 0, h = 0;
  SDL_GetWindowSize(g_sdl.window, &w, &h);
  int rx, ry, rw, rh;
  fit_rows(w, h, g_sdl.pic_h, &rx, &ry, &rw, &rh);
  int cx = (wx - rx) * PIC_W / rw, cy = (wy - ry) * g_sdl.pic_h / rh;
  *x = std::clamp(cx, 0, PIC_W - 1);
  *y = std::clamp(cy, 0, g_sdl.pic_h - 1);
}

static void push_key(int ascii, int scan) {  // from text input
  input_event e{};
  e.kind = IN_KEY;
  e.ascii = ascii;
  e.scan = scan;
  g_sdl.pending.push_back(e);
}

static void push_close() {
  input_event e{};
  e.kind = IN_CLOSE;
  g_sdl.pending.push_back(e);
}

// Keys that give no text: the PC's extended keys, control keys and
// Alt-letters. False for keys whose character comes as text input.
bool sdl_key_to_pc(int sym, int mod, input_event* ev) {
  // Right Alt is AltGr on most layouts: its characters come as text.
  bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_LALT, num = mod & KMOD_NUM;
  *ev = input_event{};
  ev->kind = IN_KEY;
  if ((ctrl && sym == SDLK_c) || (ctrl && sym == SDLK_PAUSE) || sym == SDLK_CANCEL) {
    ev->kind = IN_BREAK;
    return true;
  }
  struct map { SDL_Keycode sym; int ascii, scan; };
  static const map keys[] = {
      {SDLK_ESCAPE, 27, 0}, {SDLK_RETURN, 13, 0}, {SDLK_KP_ENTER, 13, 0}, {SDLK_BACKSPACE, 8, 0},
      {SDLK_TAB, 9, 0}, {SDLK_UP, 0, SC_UP}, {SDLK_DOWN, 0, SC_DOWN}, {SDLK_LEFT, 0, SC_LEFT},
      {SDLK_RIGHT, 0, SC_RIGHT}, {SDLK_HOME, 0, SC_HOME}, {SDLK_END, 0, SC_END},
      {SDLK_PAGEUP, 0, SC_PGUP}, {SDLK_PAGEDOWN, 0, SC_PGDN}, {SDLK_INSERT, 0, SC_INS},
      {SDLK_DELETE, 0, SC_DEL}, {SDLK_F1, 0, SC_F1}, {SDLK_F2, 0, SC_F2}, {SDLK_F3, 0, SC_F3},
      {SDLK_F4, 0, SC_F4}, {SDLK_F5, 0, SC_F5}, {SDLK_F6, 0, SC_F6}, {SDLK_F7, 0, SC_F7},
      {SDLK_F8, 0, SC_F8}, {SDLK_F9, 0, SC_F9}, {SDLK_F10, 0, SC_F10}};
  auto found = [&](const map& m) {
    ev->ascii = m.ascii;
    ev->scan = m.scan;
    return true;
  };
  if (mod & KMOD_SHIFT) {  // the terminal's scrollback and paste keys
    if (sym == SDLK_PAGEUP) return found({sym, 0, SC_SHIFT_PGUP});
    if (sym == SDLK_PAGEDOWN) return found({sym, 0, SC_SHIFT_PGDN});
    if (sym == SDLK_INSERT || (sym == SDLK_v && ctrl)) return found({sym, 0, SC_SHIFT_INS});
  }
  for (const map& m : keys)
    if (m.sym == sym) return found(m);
  if (!num) {
    // The keypad without Num Lock is the cursor block.
    static const map pad[] = {
        {SDLK_KP_8, 0, SC_UP}, {SDLK_KP_2, 0, SC_DOWN}, {SDLK_KP_4, 0, SC_LEFT},
        {SDLK_KP_6, 0, SC_RIGHT}, {SDLK_KP_7, 0, SC_HOME}, {SDLK_KP_1, 0, SC_END},
        {SDLK_KP_9, 0, SC_PGUP}, {SDLK_KP_3, 0, SC_PGDN}, {SDLK_KP_0, 0, SC_INS},
        {SDLK_KP_PERIOD, 0, SC_DEL}};
    for (const map& m : pad)
      if (m.sym == sym) return found(m);
  }
  if (sym >= SDLK_a && sym <= SDLK_z) {
    if (alt) return found({sym, 0, alt_scan_code((char)('a' + (sym - SDLK_a)))});
    if (ctrl) return found({sym, 1 + (sym - SDLK_a), 0});
  }
  return false;
}

static void key_down(const SDL_Keysym& k) {
  // The window's own keys, never the program's: full screen and back.
  bool alt = k.mod & KMOD_ALT;
  if (k.sym == SDLK_F11 || (alt && (k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER))) {
    toggle_full_screen();
    return;
  }
  input_event e;
  if (sdl_key_to_pc(k.sym, k.mod, &e)) g_sdl.pending.push_back(e);
}

// Takes SDL's events into the pending list; true when one is there.
static void translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: push_close(); break;
    case SDL_SYSWMEVENT:
      // Rows a scroll's copy could not take from the window (parts off the
      // screen or covered): drawn again from the picture, whole.
      if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
          e.syswm.msg->msg.x11.event.type == GraphicsExpose && e.syswm.msg->msg.x11.event.xgraphicsexpose.count == 0) {
        g_sdl.redraw = true;
        draw(nullptr);
      }
      if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
          e.syswm.msg->msg.x11.event.type == VisibilityNotify &&
          e.syswm.msg->msg.x11.event.xvisibility.window == g_sdl.x_window)
        g_sdl.x_unobscured = e.syswm.msg->msg.x11.event.xvisibility.state == VisibilityUnobscured;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        expose();
      } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        g_sdl.redraw = true;
        draw(nullptr);
      }
      break;
    case SDL_MOUSEMOTION: {
      input_event m{};
      m.kind = IN_MOVE;
      to_picture(e.motion.x, e.motion.y, &m.x, &m.y);
      // The motion a warp causes is the program's own move, not the user's.
      bool warped = m.x == g_sdl.warp_x && m.y == g_sdl.warp_y;
      g_sdl.warp_x = g_sdl.warp_y = -1;
      if (!warped) g_sdl.pending.push_back(m);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) break;
      input_event b{};
      b.kind = e.type == SDL_MOUSEBUTTONDOWN ? IN_PRESS : IN_RELEASE;
      b.button = e.button.button == SDL_BUTTON_LEFT ? 0 : 1;
      to_picture(e.button.x, e.button.y, &b.x, &b.y);
      g_sdl.pending.push_back(b);
      break;
    }
    case SDL_MOUSEWHEEL: {
      input_event w{};
      w.kind = IN_WHEEL;
      w.wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      if (w.wheel) g_sdl.pending.push_back(w);
      break;
    }
    case SDL_KEYDOWN: key_down(e.key.keysym); break;
    case SDL_TEXTINPUT: {
      if (SDL_GetModState() & (KMOD_CTRL | KMOD_LALT)) break;  // taken as a key-down
      // Typed as the code page's characters: "é" is 0x82, as a BBS expects;
      // characters the code page lacks are not typed.
      for (char ch : utf8_cp437(e.text.text)) {
        unsigned char c = (unsigned char)ch;
        if (c >= 32 && c != 127) push_key(c, 0);
      }
      break;
    }
    default: break;
  }
}

static bool sdl_poll(input_event* ev) {
  SDL_Event e;
  // Events SDL holds already are taken at once; the X connection itself is
  // read at most every PUMP_MS by a program polling in a loop (a wait reads
  // it at once), not at every poll.
  constexpr int64_t PUMP_MS = 2;
  while (g_sdl.pending.empty() && g_sdl.window && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
    translate(e);
  if (g_sdl.pending.empty() && g_sdl.window && sdl_real_ms() - g_sdl.last_pump >= PUMP_MS) {
    g_sdl.last_pump = sdl_real_ms();
    while (g_sdl.pending.empty() && g_sdl.window && SDL_PollEvent(&e)) translate(e);
  }
  if (g_sdl.pending.empty()) return false;
  *ev = g_sdl.pending.front();
  g_sdl.pending.pop_front();
  return true;
}

// The X server's connection, when the window is on X11: waits then sleep in
// poll() on it and on the break pipe, so nothing wakes the program but its
// own events, a SIGINT or the time-out. Other drivers wait in SDL, a second
// at a time so that a SIGINT is still seen.
static int x11_fd() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(g_sdl.window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
  return ConnectionNumber(info.info.x11.display);
}

// The window's own rows copied by the X server, as a terminal scrolls: from
// the libX11 that SDL has loaded already; without it (or off X11) draw
// moves the rows in the surface.
static void x11_copy_start() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(g_sdl.window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return;
  g_x.copy_area = reinterpret_cast<decltype(&XCopyArea)>(dlsym(lib, "XCopyArea"));
  g_x.create_gc = reinterpret_cast<decltype(&XCreateGC)>(dlsym(lib, "XCreateGC"));
  g_x.free_gc = reinterpret_cast<decltype(&XFreeGC)>(dlsym(lib, "XFreeGC"));
  g_x.map_raised = reinterpret_cast<decltype(&XMapRaised)>(dlsym(lib, "XMapRaised"));
  g_x.put_image = reinterpret_cast<decltype(&XPutImage)>(dlsym(lib, "XPutImage"));
  g_x.init_image = reinterpret_cast<decltype(&XInitImage)>(dlsym(lib, "XInitImage"));
  g_x.flush = reinterpret_cast<decltype(&XFlush)>(dlsym(lib, "XFlush"));
  g_x.fill_rectangle = reinterpret_cast<decltype(&XFillRectangle)>(dlsym(lib, "XFillRectangle"));
  g_x.window_attributes = reinterpret_cast<decltype(&XGetWindowAttributes)>(dlsym(lib, "XGetWindowAttributes"));
  g_x.select_input = reinterpret_cast<decltype(&XSelectInput)>(dlsym(lib, "XSelectInput"));
  g_x.set_io_error_handler = reinterpret_cast<decltype(&XSetIOErrorHandler)>(dlsym(lib, "XSetIOErrorHandler"));
  dlclose(lib);  // SDL keeps it loaded while the window is open
  if (!g_x.copy_area || !g_x.create_gc || !g_x.free_gc) return;
  if (g_x.set_io_error_handler) {
    static bool set = false;  // once per process: the handler it replaced is kept
    if (!set) {
      set = true;
      g_x.previous_io_error = g_x.set_io_error_handler([](Display* d) -> int {
        g_x_gone = true;
        return g_x.previous_io_error ? g_x.previous_io_error(d) : 0;  // Xlib ends the program after this
      });
    }
  }
  XGCValues v{};
  v.graphics_exposures = True;  // what a copy could not take is told (GraphicsExpose), see translate
  v.foreground = 0;             // black, for the edges draw_direct fills
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  g_sdl.x_display = info.info.x11.display;
  g_sdl.x_window = info.info.x11.window;
  g_sdl.x_gc = g_x.create_gc(g_sdl.x_display, g_sdl.x_window, GCGraphicsExposures | GCForeground, &v);
  // Drawing the text screen straight into the window needs a visual that
  // takes 0xRRGGBB pixels of 32 bits, as nearly every X server has.
  XWindowAttributes a{};
  if (!g_sdl.x_gc || !g_x.put_image || !g_x.init_image || !g_x.flush || !g_x.fill_rectangle ||
      !g_x.window_attributes || !g_x.select_input || !g_x.window_attributes(g_sdl.x_display, g_sdl.x_window, &a) ||
      !a.visual || a.depth != 24 || a.visual->red_mask != 0xFF0000 || a.visual->green_mask != 0xFF00 ||
      a.visual->blue_mask != 0xFF)
    return;
  v.graphics_exposures = False;
  g_sdl.x_gc_quiet = g_x.create_gc(g_sdl.x_display, g_sdl.x_window, GCGraphicsExposures | GCForeground, &v);
  if (!g_sdl.x_gc_quiet) return;
  // Whether the window is uncovered and on the screen (VisibilityNotify,
  // in translate): only then may a copy go without its answer.
  g_x.select_input(g_sdl.x_display, g_sdl.x_window, a.your_event_mask | VisibilityChangeMask);
  g_sdl.x_unobscured = false;
  g_sdl.x_direct = true;
}

static void x11_copy_end() {
  if (g_sdl.x_gc) g_x.free_gc(g_sdl.x_display, g_sdl.x_gc);
  if (g_sdl.x_gc_quiet) g_x.free_gc(g_sdl.x_display, g_sdl.x_gc_quiet);
  g_sdl.x_gc = g_sdl.x_gc_quiet = nullptr;
  g_sdl.x_direct = g_sdl.direct_shown = false;
  g_sdl.x_display = nullptr;
  g_sdl.x_window = 0;
}

// The watched line wakes one wait: the watch ends with it, so a wait nested
// in a handler (or a line that has hung up) can never spin on it.
static bool line_woke() {
  input_watch_fd(-1);
  return true;
}

static bool sdl_wait(int timeout_ms) {
  if (!g_sdl.pending.empty()) return true;
  if (!g_sdl.window) return false;
  show_window();  // waiting for the user, who must see the window, drawn or not
  int64_t end = sdl_real_ms() + (timeout_ms < 0 ? 0 : timeout_ms);
  SDL_Event e;
  for (;;) {
    while (g_sdl.pending.empty() && SDL_PollEvent(&e)) translate(e);
    if (!g_sdl.pending.empty()) return true;
    int64_t left = end - sdl_real_ms();
    if (left <= 0) return false;
    // Descriptors of -1 (no break pipe, no watched line) are passed over by poll.
    const int line = watched_fd();
    if (g_sdl.xfd >= 0) {
      pollfd p[3] = {{g_sdl.xfd, POLLIN, 0}, {break_wake_fd(), POLLIN, 0}, {line, POLLIN, 0}};
      int r = poll(p, 3, (int)std::min<int64_t>(left, 1 << 30));
      if (r > 0 && (p[1].revents & POLLIN)) return false;  // a SIGINT: the core takes it
      if (r > 0 && p[2].revents) return line_woke();        // the line: the program reads it
      continue;
    }
    if (line >= 0) {
      // Other drivers: the line is looked at between short event waits.
      pollfd p{line, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) return line_woke();
      if (SDL_WaitEventTimeout(&e, (int)std::min<int64_t>(left, 20))) translate(e);
      continue;
    }
    if (SDL_WaitEventTimeout(&e, (int)std::min<int64_t>(left, 1000))) translate(e);
    else if (left > 1000) return false;
  }
}

static std::string sdl_clipboard() {
  char* t = SDL_GetClipboardText();  // "" (not null) when there is none
  std::string s = t ? t : "";
  SDL_free(t);
  return s;
}

static void sdl_clipboard_set(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

static void sdl_set_title(const std::string& title) {
  if (g_sdl.window) SDL_SetWindowTitle(g_sdl.window, title.c_str());
}

static void sdl_warp(int x, int y) {
  if (!g_sdl.window) return;
  int w = 0, h = 0, wx, wy;
  SDL_GetWindowSize(g_sdl.window, &w, &h);
  int rx, ry, rw, rh;
  fit_rows(w, h, g_sdl.pic_h, &rx, &ry, &rw, &rh);
  wx = rx + (x * rw + PIC_W - 1) / PIC_W;
  wy = ry + (y * rh + g_sdl.pic_h - 1) / g_sdl.pic_h;
  g_sdl.warp_x = x;
  g_sdl.warp_y = y;
  SDL_WarpMouseInWindow(g_sdl.window, wx, wy);
}

static void sdl_flush_keys() {
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
  for (auto it = g_sdl.pending.begin(); it != g_sdl.pending.end();)
    it = it->kind == IN_KEY ? g_sdl.pending.erase(it) : it + 1;
}

const display_backend backend_sdl = {sdl_open, sdl_close, sdl_present, sdl_poll,
                                     sdl_wait, sdl_warp, sdl_flush_keys, sdl_real_ms,
                                     sdl_clipboard, sdl_clipboard_set, sdl_set_title};

}  // namespace platform
