// The display core: chooses the back-end once (TVX_VIDEO), composes what the
// screen shows (the visual page with the pointer, or the text screen), runs
// the input pump over the window or the input script, the waits, the
// Control-Break path, snapshots and graphics_open.
//
//   [state]     the core's module state
//   [start]     display_open: back-end, script, virtual clock, SIGINT
//   [picture]   composing, refreshing, snapshots
//   [pump]      input_poll, input_wait, delay_ms, Control-Break
//   [graphics]  graphics_open
#include "platform/display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/display_backend.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/process.h"
#include "platform/script.h"
#include "platform/serial.h"
#include "platform/sound.h"
#include "platform/termcon.h"
#include "platform/textscreen.h"

namespace platform {


// ------------------------------------------------------------------ [state]

constexpr int TEXT_W = 640, TEXT_H = 400;
// A changed picture is shown at once when none was shown for REFRESH_MS (a
// key's echo after a quiet spell); a stream of changes is shown at most
// every REFRESH_MS, about 60 pictures a second.
constexpr int REFRESH_MS = 16;
constexpr int HOLD_MAX_MS = 2000;  // a held first picture is shown after this in any case

// The display core's state; owned here, for the whole process.
static struct {
  bool started = false;          // core set up (script, clock, SIGINT)
  bool open = false;             // back-end open
  bool failed = false;           // the back-end could not be opened; not tried again
  bool headless = false;
  const display_backend* be = nullptr;
  std::string error;
  int64_t last_refresh = -1000;  // back-end real ms of the last picture presented
  bool refresh_owed = false;     // a refresh was held back: one is due at last_refresh + REFRESH_MS
  bool hold = false;             // display_hold: nothing shown yet
  int64_t hold_end = 0;          // back-end real ms when a hold ends by itself
  std::vector<uint8_t> frame, shown;
  // What the text screen drew into each of the two (their rows are drawn
  // again only where the text changed); they change places with them.
  text_render_memo memo[2];
  int frame_memo = 0;
  int shown_h = 0;
  uint8_t shown_rgb[16][3] = {};  // the palette the shown picture had
  void (*break_handler)() = nullptr;
  bool in_break = false;
  bool break_flag = false;
  bool closed = false;           // the window was closed: no key can come any more
  bool ending = false;
  // A window event was taken by a poll since the last wait: the program has
  // not necessarily looked at it (a key poll takes a button's release too).
  bool taken_unseen = false;
} g_disp;

static volatile std::sig_atomic_t g_sigint = 0;  // set by SIGINT, read by the pump
static int g_wake[2] = {-1, -1};  // SIGINT writes a byte here so that a window wait ends at once

// A second SIGINT before the pump took the first ends the program as
// SIGINT does, so a program that stopped polling can still be stopped.
static void on_sigint(int) {
  if (g_sigint) {
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
  g_sigint = 1;
  if (g_wake[1] >= 0) {
    int saved = errno;
    ssize_t n = write(g_wake[1], "", 1);
    (void)n;
    errno = saved;
  }
}

int break_wake_fd() { return g_wake[0]; }

// The descriptor waits also wake for; set by the program (input_watch_fd).
static int g_watch_fd = -1;
void input_watch_fd(int fd) { g_watch_fd = fd; }
int watched_fd() { return g_watch_fd; }

// ------------------------------------------------------------------ [start]

static void install_sigint() {
  static bool done = false;
  if (done) return;
  done = true;
  if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  struct sigaction sa{};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
}

// Before the program is replaced: the next one goes on at the script's next
// step, with the display and the speaker closed.
static void before_replace() {
  if (script_active()) {
    std::string pos = std::to_string(script_position());
    if (int used = script_wait_used(); used > 0) pos += ":" + std::to_string(used);
    setenv("TVX_SCRIPT_POS", pos.c_str(), 1);
  }
  sound_queue_stop();
  nosound();
  display_close();
}

static void core_start() {
  if (g_disp.started) return;
  g_disp.started = true;
  set_replace_hook(before_replace);
  const char* video = std::getenv("TVX_VIDEO");
  std::string v = video ? video : "";
  g_disp.headless = v == "headless";
#ifdef __EMSCRIPTEN__
  const display_backend* window = &backend_web;  // the page's canvas stands for the window
#else
  const display_backend* window = &backend_sdl;
#endif
  g_disp.be = g_disp.headless ? &backend_headless : window;
  if (!v.empty() && v != "headless" && v != "sdl") {
    g_disp.failed = true;
    g_disp.error = "TVX_VIDEO must be sdl or headless, not \"" + v + "\"";
  }

  const char* path = std::getenv("TVX_SCRIPT");
  if (path && *path) {
    std::string err;
    if (!script_load_file(path, &err)) {
      std::fprintf(stderr, "TVX_SCRIPT %s: %s\n", path, err.c_str());
      std::exit(2);
    }
    if (const char* pos = std::getenv("TVX_SCRIPT_POS")) {
      char* end = nullptr;
      unsigned long p = std::strtoul(pos, &end, 10);
      unsigned long used = 0;
      if (end && *end == ':') used = std::strtoul(end + 1, &end, 10);
      if (!end || *end != '\0' || end == pos) {
        std::fprintf(stderr, "TVX_SCRIPT_POS \"%s\" is not a script position\n", pos);
        std::exit(2);
      }
      script_set_position(p);
      script_wait_use((int)std::min(used, 1000000000ul));
    }
  }
  // Headless and scripted runs keep virtual time: waits cost nothing and a
  // replay is the same in a window as without one.
  if (g_disp.headless || script_active()) {
    clock_set_virtual(true);
    // The program this one replaced had skipped this much time already.
    if (const char* skip = std::getenv("TVX_CLOCK_SKIP")) {
      char* end = nullptr;
      long long ms = std::strtoll(skip, &end, 10);
      if (end != skip && *end == '\0' && ms > 0 && ms < 1000000000000ll) clock_skip_ms(ms);
    }
  }
  install_sigint();
}

static void apply_title();

bool display_open() {
  core_start();
  if (g_disp.open) return true;
  if (g_disp.failed) return false;
  std::string err;
  if (!g_disp.be->open(&err)) {
    g_disp.failed = true;
    g_disp.error = err;
    return false;
  }
  g_disp.open = true;
  apply_title();
  set_serial_wait_hook(display_refresh_if_open);
  g_disp.last_refresh = -1000;
  g_disp.shown.clear();
  for (text_render_memo& m : g_disp.memo) std::fill(m.valid, m.valid + TEXT_ROWS, false);
  static bool at_exit = false;
  if (!at_exit) {
    at_exit = true;
    std::atexit(display_close);
  }
  if (!g_disp.headless && !script_active()) {
    if (const char* rec = std::getenv("TVX_RECORD"); rec && *rec) record_open(rec);
  }
  return true;
}

void display_close() {
  record_close();
  if (g_disp.open) g_disp.be->close();
  g_disp.open = false;
}

const char* display_error() { return g_disp.error.c_str(); }

bool display_headless() {
  core_start();
  return g_disp.headless;
}

bool display_owns_pointer() {
  core_start();
  if (g_disp.headless || !g_disp.open || script_active()) return true;
#ifdef __EMSCRIPTEN__
  return false;  // a page cannot move the caller's pointer, not even in full screen
#else
  window_place p;
  return sdl_window_place(&p) && p.full;
#endif
}

// ---------------------------------------------------------------- [picture]

// What the screen shows now: the visual page with the pointer, or the text
// screen. Returns the height (350 or 400; the width is 640).
// memo: what out holds from the last text screen drawn into it (null:
// out holds nothing known).
static int compose(std::vector<uint8_t>* out, text_render_memo* memo) {
  if (text_mode_shown()) {
    out->resize(TEXT_W * TEXT_H);
    text_render_kept(out->data(), memo);
    int row = mouse_draw_text_pointer(out->data());
    if (memo && row >= 0) memo->valid[row] = false;  // the pointer's cell goes with the next picture
    return TEXT_H;
  }
  if (memo) std::fill(memo->valid, memo->valid + TEXT_ROWS, false);
  int page = getvisualpage();
  out->resize(SCREEN_W * SCREEN_H);
  std::memcpy(out->data(), gfx_page(page), SCREEN_W * SCREEN_H);
  mouse_draw_pointer(out->data(), page);
  return SCREEN_H;
}

void display_refresh_if_open() {
  if (g_disp.open && !g_disp.headless) display_refresh(false);
}

void display_hold(bool on) {
  g_disp.hold = on;
  g_disp.hold_end = on && g_disp.be ? g_disp.be->real_ms() + HOLD_MAX_MS : 0;
  if (!on && g_disp.open) display_refresh(false);
}

void display_refresh(bool force) {
  if (!display_open() || g_disp.headless) return;
  int64_t now = g_disp.be->real_ms();
  if (g_disp.hold) {
    if (g_disp.hold_end == 0) g_disp.hold_end = now + HOLD_MAX_MS;  // held before the window opened
    if (now < g_disp.hold_end) {
      g_disp.refresh_owed = true;
      return;
    }
    g_disp.hold = false;
  }
  if (!force && now - g_disp.last_refresh < REFRESH_MS) {
    g_disp.refresh_owed = true;
    return;
  }
  g_disp.refresh_owed = false;
  int h = compose(&g_disp.frame, &g_disp.memo[g_disp.frame_memo]);
  uint8_t rgb[16][3];
  for (int c = 0; c < 16; ++c) gfx_palette_rgb(c, &rgb[c][0], &rgb[c][1], &rgb[c][2]);
  if (!force && h == g_disp.shown_h && g_disp.frame == g_disp.shown &&
      std::memcmp(rgb, g_disp.shown_rgb, sizeof rgb) == 0)
    return;  // nothing changed: page, pointer, text screen and palette as shown; the quiet goes on
  g_disp.last_refresh = now;
  g_disp.shown.swap(g_disp.frame);
  g_disp.frame_memo ^= 1;
  g_disp.shown_h = h;
  std::memcpy(g_disp.shown_rgb, rgb, sizeof rgb);
  g_disp.be->present(g_disp.shown.data(), SCREEN_W, h);
}

// Milliseconds until an owed refresh is due (large when none is owed).
static int refresh_due_ms() {
  if (!g_disp.refresh_owed || !g_disp.open || g_disp.headless) return 1 << 30;
  if (g_disp.hold) {
    int64_t left = g_disp.hold_end - g_disp.be->real_ms();
    return left < 0 ? 0 : (int)std::min<int64_t>(left, 1 << 30);
  }
  int64_t left = g_disp.last_refresh + REFRESH_MS - g_disp.be->real_ms();
  return left < 0 ? 0 : (int)left;
}

void display_snap(const std::string& name) {
  core_start();
  if (!snap_name_ok(name)) {
    std::fprintf(stderr, "snapshot name \"%s\" refused\n", name.c_str());
    return;
  }
  std::vector<uint8_t> pic;
  int h = compose(&pic, nullptr);
  std::string base = snap_dir() + name;
  if (!png_write_indexed(base + ".png", pic.data(), SCREEN_W, h))
    std::fprintf(stderr, "snapshot %s.png could not be written\n", base.c_str());
  if (h != TEXT_H) return;
  FILE* f = std::fopen((base + ".txt").c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "snapshot %s.txt could not be written\n", base.c_str());
    return;
  }
  for (int row = 0; row < TEXT_ROWS; ++row) {
    int last = TEXT_COLS - 1;
    while (last >= 0 && ((text_cell(last, row) & 0xFF) == ' ' || (text_cell(last, row) & 0xFF) == 0)) --last;
    for (int col = 0; col <= last; ++col) std::fputs(cp437_utf8(text_cell(col, row) & 0xFF), f);
    std::fputc('\n', f);
  }
  std::fclose(f);
}


// ------------------------------------------------------------------- [pump]

static void do_break() {
  if (g_disp.in_break) {
    // Another break while the handler waits ("Press any key to exit."):
    // closing the window twice or a second Ctrl+C is that key.
    key_event(27, 0);
    return;
  }
  if (g_disp.break_handler) {
    g_disp.in_break = true;
    g_disp.break_handler();
    g_disp.in_break = false;
  } else {
    g_disp.break_flag = true;
  }
}

// Closing the window is a Control-Break with nobody left to press the key
// the handler asks for: key reads answer Esc from now on, so one close ends
// the program the way Control-Break does.
static void do_close() {
  g_disp.closed = true;
  do_break();
}

bool window_closed() { return g_disp.closed; }

// What every poll, wait and delay does first.
static void service() {
  sound_pump();
  display_refresh(false);
  if (g_sigint) {
    g_sigint = 0;
    char drain[16];
    while (g_wake[0] >= 0 && read(g_wake[0], drain, sizeof drain) > 0) {
    }
    do_break();
  }
}

[[noreturn]] static void script_end() {
  if (g_disp.ending) _exit(3);  // asked for input again while ending
  g_disp.ending = true;
  display_snap("end");
  std::fputs("input script ended\n", stderr);
  std::exit(3);
}

static void apply(const input_event& ev) {
  switch (ev.kind) {
    case IN_MOVE: mouse_event_move(ev.x, ev.y); break;
    case IN_PRESS:
      mouse_event_move(ev.x, ev.y);
      mouse_event_button(ev.button, true);
      break;
    case IN_RELEASE:
      mouse_event_move(ev.x, ev.y);
      mouse_event_button(ev.button, false);
      break;
    case IN_KEY: key_event(ev.ascii, ev.scan); break;
    case IN_BREAK: do_break(); break;
    case IN_CLOSE: do_close(); break;
    case IN_WHEEL: mouse_event_wheel(ev.wheel); break;
  }
}

// A scripted run still answers the window: breaks count, the user's own
// mouse and keys do not.
static void drain_window() {
  if (!g_disp.open) return;
  input_event ev;
  while (g_disp.be->poll(&ev))
    if (ev.kind == IN_BREAK) do_break();
    else if (ev.kind == IN_CLOSE) do_close();
}

// Snapshots are taken when the pump reaches them; returns the next step
// that is input or a wait (nullptr: the script is used up).
static const script_step* next_step() {
  const script_step* s;
  while ((s = script_peek()) && s->kind == STEP_SNAP) {
    display_snap(s->name);
    script_advance();
  }
  return s;
}

bool input_poll() {
  display_open();
  service();
  if (script_active()) {
    drain_window();
    const script_step* s = next_step();
    if (!s) script_end();
    if (s->kind == STEP_WAIT) {
      clock_sleep_ms(script_wait_left());
      script_advance();
      return false;
    }
    input_event ev = s->ev;
    script_advance();
    apply(ev);
    return true;
  }
  if (!g_disp.open) return false;
  input_event ev;
  if (!g_disp.be->poll(&ev)) return false;
  record_event(ev, g_disp.be->real_ms());
  apply(ev);
  g_disp.taken_unseen = true;
  return true;
}

static bool line_readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

void input_wait(int timeout_ms) {
  display_open();
  g_disp.hold = false;  // the program waits for the user, who must see what it shows
  service();
  if (script_active()) {
    drain_window();
    const script_step* s = next_step();
    if (!s) script_end();
    if (s->kind == STEP_WAIT) {
      int left = script_wait_left();
      int use = timeout_ms < 0 ? left : std::min(left, timeout_ms);
      clock_sleep_ms(use);
      script_wait_use(use);
    }
    return;
  }
  if (g_disp.headless || !g_disp.open) {
    // Nothing can ever arrive: headless without a script, or no window.
    if (g_disp.headless) script_end();
    clock_sleep_ms(timeout_ms < 0 ? 1000 : timeout_ms);
    return;
  }
  // A loop that polls the mouse, then the keys, then waits would sleep on
  // a press and release that came together, the release taken by the key
  // poll: such a wait returns at once, so the loop looks again first.
  if (g_disp.taken_unseen) {
    g_disp.taken_unseen = false;
    return;
  }
  int64_t start = g_disp.be->real_ms();
  for (;;) {
    int left = timeout_ms < 0 ? 1 << 30 : (int)(start + timeout_ms - g_disp.be->real_ms());
    if (left <= 0) return;
    int due = refresh_due_ms();
    int slice = std::min({left, due, sound_ms_to_next_tick()});
    // While a held picture waits for its turn, what else comes on the line
    // waits too: the program reads all of it once, just before the picture
    // is shown, instead of waking for every arrival.
    const int line = g_watch_fd;
    const bool hold_line = line >= 0 && due < (1 << 30);
    if (hold_line) g_watch_fd = -1;
    bool event = g_disp.be->wait(slice);
    if (hold_line && g_watch_fd < 0) g_watch_fd = line;
    if (event) return;
    if (hold_line && refresh_due_ms() == 0 && line_readable_now(line)) {
      g_watch_fd = -1;  // the wake ends the watch, as the line's own wake does
      return;           // the program reads the line; its next wait shows the picture
    }
    service();
  }
}

void delay_ms(int ms) {
  display_open();
  service();
  if (ms <= 0) return;
  if (clock_is_virtual() || !g_disp.open) {
    clock_sleep_ms(ms);
    service();
    return;
  }
  int64_t end = g_disp.be->real_ms() + ms;
  for (;;) {
    int left = (int)(end - g_disp.be->real_ms());
    if (left <= 0) break;
    clock_sleep_ms(std::min({left, std::max(1, refresh_due_ms()), std::max(1, sound_ms_to_next_tick())}));
    service();
  }
}

void set_break_handler(void (*handler)()) {
  install_sigint();
  g_disp.break_handler = handler;
}

bool break_pending() {
  if (g_sigint) {
    g_sigint = 0;
    g_disp.break_flag = true;
  }
  bool b = g_disp.break_flag;
  g_disp.break_flag = false;
  return b;
}

bool input_can_arrive() {
  core_start();
  return script_active() || g_disp.headless || g_disp.open || !g_disp.failed;
}

int console_key_wait() {
  // No window and no script: the person is at the terminal, if anyone, and
  // sees there what the text screen says before the key is asked for.
  int last = TEXT_ROWS - 1;
  auto blank = [](int row) {
    for (int c = 0; c < TEXT_COLS; ++c)
      if ((text_cell(c, row) & 0xFF) != ' ' && (text_cell(c, row) & 0xFF) != 0) return false;
    return true;
  };
  while (last >= 0 && blank(last)) --last;
  for (int row = 0; row <= last; ++row) {
    std::string line;
    for (int c = 0; c < TEXT_COLS; ++c) line += cp437_utf8(text_cell(c, row) & 0xFF);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
  if (!isatty(0)) return 27;
  con_open(0, 1);
  int k = con_getch();
  con_close();
  return k < 0 ? 27 : k;
}

void input_flush_keys() {
  if (g_disp.open && !script_active()) g_disp.be->flush_keys();
}

std::string clipboard_text() {
  return g_disp.open && g_disp.be->clipboard ? g_disp.be->clipboard() : "";
}

static std::string g_title_text;

// TVX_TITLE carries a visit's title to the programs it starts.
static std::string title_text() {
  const char* env = std::getenv("TVX_TITLE");
  return !g_title_text.empty() ? g_title_text : env ? env : "";
}

static std::string window_title() {
  std::string t = program_invocation_short_name, more = title_text();
  return more.empty() ? t : t + " - " + more;
}

static void send_title() {
  if (g_disp.open && g_disp.be->set_title) g_disp.be->set_title(window_title());
}

// At the window's opening: its name alone is what it was created with.
static void apply_title() {
  if (!title_text().empty()) send_title();
}

void display_set_title(const std::string& text) {
  g_title_text = text;
  send_title();
}

void clipboard_set(const std::string& text) {
  if (g_disp.open && g_disp.be->clipboard_set) g_disp.be->clipboard_set(text);
}

void display_warp(int x, int y) {
  if (g_disp.open && !script_active()) g_disp.be->warp(x, y);
}

// --------------------------------------------------------------- [graphics]

static bool g_graphics_first = false;
bool display_graphics_first() { return g_graphics_first; }

int graphics_open() {
  const char* why = nullptr;
  int err = grOk;
  if (!g_disp.open) g_graphics_first = true;
  if (!display_open()) {
    why = display_error();
  } else {
    int driver = DETECT, mode = EGAHI;
    initgraph(&driver, &mode, "");
    err = graphresult();
    if (err == grOk) {
      setgraphmode(EGAHI);
      err = graphresult();
    }
    if (err != grOk) why = grapherrormsg(err);
  }
  if (!why) return 1;
  text_printf("graphic error: %s/n", why);
  text_write("Press any key to continue.");
  if (!g_disp.open) {
    // Nobody sees the text screen without a window: say it on the terminal too.
    std::fprintf(stderr, "graphic error: %s\nPress any key to continue.\n", why);
  }
  if (key_read() == 0) key_read();
  return 0;
}

}  // namespace platform
