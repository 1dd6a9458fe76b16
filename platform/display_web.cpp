// The web page's display back-end: the picture goes to the page's canvas
// through the same area scaler as the window (so every text row is equally
// thick at any size), and the page's key, mouse and touch events come in
// through its queue (web/tvx.js). Waits sleep in the browser's event loop
// (Asyncify), woken by an event, the line or a resize. Only in the page's
// build.
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/display_backend.h"
#include "platform/gfx.h"
#include "platform/scaler.h"
#include "platform/textscreen.h"
#include "platform/web.h"

// clang-format off
EM_JS(int, tvx_js_screen_open, (), { return Module.tvx.screenOpen() ? 1 : 0; });
EM_JS(void, tvx_js_screen_close, (), { Module.tvx.screenClose(); });
// The canvas's size in device pixels, and whether it changed (its pixels are then gone).
EM_JS(int, tvx_js_canvas_size, (int* w, int* h), {
  const s = Module.tvx.canvasSize();
  HEAP32[w >> 2] = s.w;
  HEAP32[h >> 2] = s.h;
  return s.changed ? 1 : 0;
});
EM_JS(void, tvx_js_put, (const uint8_t* rgba, int w, int y0, int y1, int pic_h), {
  Module.tvx.put(new Uint8ClampedArray(HEAPU8.buffer, rgba + y0 * w * 4, (y1 - y0) * w * 4), w, y0, y1, pic_h);
});
EM_JS(int, tvx_js_event, (int* out), {
  const e = Module.tvx.takeEvent();
  if (!e) return 0;
  HEAP32[(out >> 2) + 0] = e.kind;
  HEAP32[(out >> 2) + 1] = e.x | 0;
  HEAP32[(out >> 2) + 2] = e.y | 0;
  HEAP32[(out >> 2) + 3] = e.button | 0;
  HEAP32[(out >> 2) + 4] = e.ascii | 0;
  HEAP32[(out >> 2) + 5] = e.scan | 0;
  HEAP32[(out >> 2) + 6] = e.wheel | 0;
  return 1;
});
EM_JS(void, tvx_js_flush_keys, (), { Module.tvx.flushKeys(); });
EM_JS(char*, tvx_js_clipboard, (), { return allocateUTF8(Module.tvx.clipboardText()); });
EM_JS(void, tvx_js_clipboard_set, (const char* text), { Module.tvx.clipboardSet(UTF8ToString(text)); });
EM_JS(void, tvx_js_title, (const char* text), { Module.tvx.title(UTF8ToString(text)); });
// clang-format on

namespace platform {

namespace {

constexpr int PIC_W = 640;

// What the canvas shows; owned here for the instance.
struct {
  std::vector<uint8_t> pic;  // the last picture (640 x pic_h colour indices)
  int pic_h = 0;
  uint8_t rgb[16][3] = {};
  scaler sc;
  std::vector<uint32_t> rgba;  // the canvas's pixels, RGBA in memory order
  int cw = 0, ch = 0;
} g_web;

}  // namespace

// Scales the rows that changed (all of them when every is set) and puts
// what changed on the canvas.
void web_draw(const bool* changed, bool every) {
  if (g_web.pic.empty()) return;
  int w = 0, h = 0;
  bool lost = tvx_js_canvas_size(&w, &h) != 0;
  if (w <= 0 || h <= 0) return;
  if (lost || w != g_web.cw || h != g_web.ch || g_web.sc.src_h != g_web.pic_h) {
    g_web.cw = w;
    g_web.ch = h;
    g_web.rgba.assign(static_cast<size_t>(w) * h, 0);
    scaler_setup(&g_web.sc, PIC_W, g_web.pic_h, w, h);
    every = true;
  }
  uint32_t pal[16];
  for (int c = 0; c < 16; ++c)
    pal[c] = 0xFF000000u | (uint32_t)g_web.rgb[c][2] << 16 | (uint32_t)g_web.rgb[c][1] << 8 | g_web.rgb[c][0];
  int y0 = 0, y1 = 0;
  scaler_draw(&g_web.sc, g_web.pic.data(), pal, every ? nullptr : changed,
              reinterpret_cast<uint8_t*>(g_web.rgba.data()), w * 4, &y0, &y1);
  if (y1 > y0) tvx_js_put(reinterpret_cast<const uint8_t*>(g_web.rgba.data()), w, y0, y1, g_web.pic_h);
}

namespace {

bool web_open(std::string* err) {
  if (!tvx_js_screen_open()) {
    *err = "the page has no canvas";
    return false;
  }
  g_web.pic.clear();
  g_web.cw = g_web.ch = 0;
  return true;
}

void web_close() { tvx_js_screen_close(); }

void web_present(const uint8_t* pixels, int w, int h) {
  if (w != PIC_W || h <= 0) return;
  uint8_t rgb[16][3];
  for (int c = 0; c < 16; ++c) gfx_palette_rgb(c, &rgb[c][0], &rgb[c][1], &rgb[c][2]);
  bool every = h != g_web.pic_h || std::memcmp(rgb, g_web.rgb, sizeof rgb) != 0 ||
               g_web.pic.size() != static_cast<size_t>(w) * h;
  bool changed[480];
  for (int y = 0; y < h && y < 480; ++y)
    changed[y] = every || std::memcmp(&g_web.pic[static_cast<size_t>(y) * w], pixels + static_cast<size_t>(y) * w,
                                      static_cast<size_t>(w)) != 0;
  g_web.pic.assign(pixels, pixels + static_cast<size_t>(w) * h);
  g_web.pic_h = h;
  std::memcpy(g_web.rgb, rgb, sizeof rgb);
  web_draw(changed, every);
}

bool web_poll(input_event* ev) {
  int v[7];
  if (!tvx_js_event(v)) return false;
  *ev = input_event{};
  ev->kind = static_cast<input_kind>(v[0]);
  ev->x = v[1];
  ev->y = v[2];
  ev->button = v[3];
  ev->ascii = v[4];
  ev->scan = v[5];
  ev->wheel = v[6];
  return true;
}

bool web_wait(int timeout_ms) {
  int want = WEB_EVENT | WEB_RESIZE | (watched_fd() >= 0 ? WEB_LINE : 0);
  int got = web_wait_for(want, timeout_ms);
  if (got & WEB_RESIZE) web_draw(nullptr, true);
  if (got & WEB_EVENT) return true;
  if (got & WEB_LINE) {
    input_watch_fd(-1);  // as in the window: the watch ends with the wake it gave
    return true;
  }
  return false;
}

void web_warp(int, int) {}  // a page cannot move the caller's pointer

void web_flush_keys() { tvx_js_flush_keys(); }

int64_t web_real_ms() { return static_cast<int64_t>(emscripten_get_now()); }

std::string web_clipboard() {
  char* t = tvx_js_clipboard();
  std::string s = t ? t : "";
  free(t);
  return s;
}

void web_clipboard_set(const std::string& text) { tvx_js_clipboard_set(text.c_str()); }

void web_set_title(const std::string& title) { tvx_js_title(title.c_str()); }

}  // namespace

const display_backend backend_web = {web_open,      web_close,         web_present,    web_poll,
                                     web_wait,      web_warp,          web_flush_keys, web_real_ms,
                                     web_clipboard, web_clipboard_set, web_set_title};

}  // namespace platform

// The 80 x 25 text screen as 25 lines of UTF-8, for the page's tests
// (window.tvx.screenText()), as the snapshots write it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tvx_screen_text() {
  static std::string s;
  s.clear();
  for (int row = 0; row < platform::TEXT_ROWS; ++row) {
    int last = platform::TEXT_COLS - 1;
    while (last >= 0 &&
           ((platform::text_cell(last, row) & 0xFF) == ' ' || (platform::text_cell(last, row) & 0xFF) == 0))
      --last;
    for (int col = 0; col <= last; ++col) s += platform::cp437_utf8(platform::text_cell(col, row) & 0xFF);
    s += '\n';
  }
  return s.c_str();
}

// The benchmark of a present: the last picture scaled and put on the
// canvas whole n times; milliseconds per present.
extern "C" EMSCRIPTEN_KEEPALIVE double tvx_bench_present(int n) {
  double start = emscripten_get_now();
  for (int i = 0; i < n; ++i) platform::web_draw(nullptr, true);
  return n > 0 ? (emscripten_get_now() - start) / n : 0;
}

// Whether the text screen is what the canvas shows.
extern "C" EMSCRIPTEN_KEEPALIVE int tvx_text_shown() { return platform::text_mode_shown() ? 1 : 0; }
