// The window's keys as the PC keyboard gives them: extended keys as 0 and
// the scan code, control keys as their ASCII codes, Alt-letters, and the
// Control-Break keys; printable keys come as text input instead. Where the
// picture sits in the window and how the pointer maps onto it; closing the
// window.
#include <SDL.h>
#include <SDL_keycode.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <gtest/gtest.h>
// Xlib after gtest: its macros (None, Bool) would rename gtest's own names.
#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <fstream>
#include <string>

#include "platform/display_backend.h"
#include "platform/keyboard.h"
#include "tests/common/test_files.h"

using namespace platform;

namespace {

TEST(WindowKeys, MapToPcCodes) {
  struct key_case { int sym, mod; bool taken; input_kind kind; int ascii, scan; };
  const key_case cases[] = {
      {SDLK_ESCAPE, 0, true, IN_KEY, 27, 0},
      {SDLK_RETURN, 0, true, IN_KEY, 13, 0},
      {SDLK_KP_ENTER, KMOD_NUM, true, IN_KEY, 13, 0},
      {SDLK_BACKSPACE, 0, true, IN_KEY, 8, 0},
      {SDLK_TAB, 0, true, IN_KEY, 9, 0},
      {SDLK_UP, 0, true, IN_KEY, 0, SC_UP},
      {SDLK_DOWN, 0, true, IN_KEY, 0, SC_DOWN},
      {SDLK_LEFT, 0, true, IN_KEY, 0, SC_LEFT},
      {SDLK_RIGHT, 0, true, IN_KEY, 0, SC_RIGHT},
      {SDLK_HOME, 0, true, IN_KEY, 0, SC_HOME},
      {SDLK_END, 0, true, IN_KEY, 0, SC_END},
      {SDLK_PAGEUP, 0, true, IN_KEY, 0, SC_PGUP},
      {SDLK_PAGEDOWN, 0, true, IN_KEY, 0, SC_PGDN},
      {SDLK_PAGEUP, KMOD_LSHIFT, true, IN_KEY, 0, SC_SHIFT_PGUP},
      {SDLK_PAGEDOWN, KMOD_RSHIFT, true, IN_KEY, 0, SC_SHIFT_PGDN},
      {SDLK_INSERT, 0, true, IN_KEY, 0, SC_INS},
      {SDLK_INSERT, KMOD_LSHIFT, true, IN_KEY, 0, SC_SHIFT_INS},           // the terminal's paste
      {SDLK_v, KMOD_LCTRL | KMOD_LSHIFT, true, IN_KEY, 0, SC_SHIFT_INS},
      {SDLK_v, KMOD_LCTRL, true, IN_KEY, 22, 0},                           // Ctrl-V stays a key
      {SDLK_DELETE, 0, true, IN_KEY, 0, SC_DEL},
      {SDLK_F1, 0, true, IN_KEY, 0, 59},
      {SDLK_F10, 0, true, IN_KEY, 0, 68},
      {SDLK_KP_8, 0, true, IN_KEY, 0, SC_UP},        // keypad without Num Lock
      {SDLK_KP_8, KMOD_NUM, false, IN_KEY, 0, 0},    // with it: the digit as text
      {SDLK_a, KMOD_LALT, true, IN_KEY, 0, 30},
      {SDLK_x, KMOD_LALT, true, IN_KEY, 0, 45},
      {SDLK_q, KMOD_RALT, false, IN_KEY, 0, 0},      // AltGr: its character comes as text
      {SDLK_x, KMOD_LCTRL, true, IN_KEY, 24, 0},
      {SDLK_c, KMOD_LCTRL, true, IN_BREAK, 0, 0},
      {SDLK_PAUSE, KMOD_RCTRL, true, IN_BREAK, 0, 0},
      {SDLK_PAUSE, 0, false, IN_KEY, 0, 0},
      {SDLK_a, 0, false, IN_KEY, 0, 0},              // comes as text input
      {SDLK_a, KMOD_LSHIFT, false, IN_KEY, 0, 0},
      {SDLK_F11, 0, false, IN_KEY, 0, 0},            // no PC code in the programs' tables
  };
  for (const key_case& c : cases) {
    input_event e{};
    bool taken = sdl_key_to_pc(c.sym, c.mod, &e);
    EXPECT_EQ(taken, c.taken) << "key " << c.sym << " mod " << c.mod;
    if (!taken || !c.taken) continue;
    EXPECT_EQ(e.kind, c.kind) << "key " << c.sym;
    EXPECT_EQ(e.ascii, c.ascii) << "key " << c.sym;
    EXPECT_EQ(e.scan, c.scan) << "key " << c.sym;
  }
}

TEST(WindowPicture, FourToThreeAndThePointerBothWays) {
  struct fit { int ww, wh, x, y, w, h; };
  const fit fits[] = {
      {1280, 960, 0, 0, 1280, 960},   {1920, 1080, 240, 0, 1440, 1080},
      {800, 900, 0, 150, 800, 600},   {640, 480, 0, 0, 640, 480},
      {1, 1, 0, 0, 1, 1},
  };
  for (const fit& f : fits) {
    int x, y, w, h;
    fit_picture(f.ww, f.wh, &x, &y, &w, &h);
    EXPECT_EQ(x, f.x) << f.ww << "x" << f.wh;
    EXPECT_EQ(y, f.y) << f.ww << "x" << f.wh;
    EXPECT_EQ(w, f.w) << f.ww << "x" << f.wh;
    EXPECT_EQ(h, f.h) << f.ww << "x" << f.wh;
  }
  // Every pixel of the picture maps into the window and back to itself.
  const int windows[][2] = {{1280, 960}, {1920, 1080}, {800, 900}, {640, 480}};
  for (const auto& win : windows)
    for (int pic_h : {350, 400})
      for (int py = 0; py < pic_h; py += 7)
        for (int px = 0; px < 640; px += 3) {
          int wx, wy, bx, by;
          picture_to_window(px, py, win[0], win[1], pic_h, &wx, &wy);
          window_to_picture(wx, wy, win[0], win[1], pic_h, &bx, &by);
          ASSERT_EQ(bx, px) << win[0] << "x" << win[1] << " " << pic_h;
          ASSERT_EQ(by, py) << win[0] << "x" << win[1] << " " << pic_h;
        }
  // Outside the picture (the side bars) the pointer stays at its edge.
  int px, py;
  window_to_picture(5, 5, 1920, 1080, 350, &px, &py);
  EXPECT_EQ(px, 0);
  window_to_picture(1915, 1079, 1920, 1080, 350, &px, &py);
  EXPECT_EQ(px, 639);
  EXPECT_EQ(py, 349);
}

}  // namespace

namespace {

// Closing the window (SDL's quit event) reaches the program as a close, the
// Control-Break after which no key is waited for.
TEST(WindowClose, ComesAsACloseEvent) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("XDG_CONFIG_HOME", "/nonexistent/tvx_test", 1);  // the window's place is not kept
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string err;
  if (!backend_sdl.open(&err)) GTEST_SKIP() << "no window: " << err;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1) << SDL_GetError();
  input_event ev{};
  bool closed = false;
  for (int i = 0; i < 100 && !closed; ++i) {
    if (!backend_sdl.poll(&ev)) {
      backend_sdl.wait(10);
      continue;
    }
    closed = ev.kind == IN_CLOSE;
    EXPECT_NE(ev.kind, IN_BREAK) << "a close is not a Ctrl+Break that waits for a key";
  }
  backend_sdl.close();
  EXPECT_TRUE(closed);
}

}  // namespace

namespace {

// The window fits the screen it opens on: the default 1280 x 960 on a
// 1024 x 768 screen shrinks to 1024 x 768 at 0,0 (not -128,-96); a kept
// place is moved inside; one that fits is left alone.
TEST(WindowPlace, FitsTheScreen) {
  struct fit_case {
    window_place in;
    bool placed;
    int bx, by, bw, bh;
    window_place out;
    bool changed;
  };
  auto at = [](int x, int y, int w, int h) {
    window_place p;
    p.x = x, p.y = y, p.w = w, p.h = h;
    return p;
  };
  const fit_case cases[] = {
      {at(0, 0, 1280, 960), false, 0, 0, 1024, 768, at(0, 0, 1024, 768), true},
      {at(0, 0, 1280, 960), false, 0, 0, 1366, 738, at(191, 0, 984, 738), true},  // a panel takes the height
      {at(0, 0, 1280, 960), false, 0, 0, 1920, 1080, at(0, 0, 1280, 960), false},
      {at(900, 700, 640, 480), true, 0, 0, 1024, 768, at(384, 288, 640, 480), true},
      {at(-50, 20, 640, 480), true, 100, 0, 1024, 768, at(100, 20, 640, 480), true},
      {at(10, 20, 640, 480), true, 0, 0, 1024, 768, at(10, 20, 640, 480), false},
  };
  for (const fit_case& c : cases) {
    window_place p = c.in;
    EXPECT_EQ(fit_window_place(&p, c.placed, c.bx, c.by, c.bw, c.bh), c.changed) << window_place_text(c.in);
    EXPECT_EQ(window_place_text(p), window_place_text(c.out)) << window_place_text(c.in);
  }
}

TEST(WindowPlace, TextBothWaysAndDamagedTextRefused) {
  window_place p;
  ASSERT_TRUE(window_place_parse("100 50 800 600 1\n", &p));
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 50);
  EXPECT_EQ(p.w, 800);
  EXPECT_EQ(p.h, 600);
  EXPECT_TRUE(p.full);
  window_place back;
  ASSERT_TRUE(window_place_parse(window_place_text(p), &back));
  EXPECT_EQ(window_place_text(back), window_place_text(p));
  const char* damaged[] = {"", "100 50 800", "100 50 0 600 0", "100 50 800 600 7", "1 2 99999 600 0",
                           "x 50 800 600 0", "100 50 100 80 0"};
  for (const char* text : damaged) {
    window_place q;
    q.w = 321;
    EXPECT_FALSE(window_place_parse(text, &q)) << text;
    EXPECT_EQ(q.w, 321) << "untouched: " << text;
  }
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(window_place_path(), "/cfg/tvx/window");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(window_place_path(), "/home/ann/.config/tvx/window");
}

// The window opens where the last run left it, F11 and Alt+Enter switch full
// screen without reaching the program, and closing keeps the place.
TEST(WindowPlace, KeptBetweenRunsAndFullScreenKeys) {
  tvxtest::temp_dir temp("tvx_place");
  std::string dir = temp.path;
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  std::string err;
  ASSERT_EQ(std::system(("mkdir -p " + dir + "/tvx && echo '30 40 800 600 0' > " + dir + "/tvx/window").c_str()), 0);
  if (!backend_sdl.open(&err)) GTEST_SKIP() << "no window: " << err;
  window_place p;
  ASSERT_TRUE(sdl_window_place(&p));
  EXPECT_EQ(p.w, 800);
  EXPECT_EQ(p.h, 600);
  EXPECT_FALSE(p.full);
  for (int sym : {SDLK_F11, SDLK_RETURN}) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = sym;
    key.key.keysym.mod = sym == SDLK_RETURN ? KMOD_LALT : KMOD_NONE;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    input_event ev{};
    for (int i = 0; i < 10; ++i) {
      if (backend_sdl.poll(&ev)) {
        EXPECT_NE(ev.kind, IN_KEY) << sym << " reached the program";
      }
    }
    ASSERT_TRUE(sdl_window_place(&p));
    EXPECT_EQ(p.full, sym == SDLK_F11) << sym;  // F11 went full screen, Alt+Enter came back
    EXPECT_EQ(p.w, 800) << "the windowed size is kept";
  }
  backend_sdl.close();
  std::ifstream f(dir + "/tvx/window");
  std::string line;
  std::getline(f, line);
  window_place saved;
  ASSERT_TRUE(window_place_parse(line, &saved)) << line;
  EXPECT_EQ(saved.w, 800);
  EXPECT_EQ(saved.h, 600);
  EXPECT_FALSE(saved.full);
  unsetenv("XDG_CONFIG_HOME");
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace

namespace {

// Runs the tests of `filter` again in this program under an X server of
// its own, on a display number it chooses itself (no race with other tests
// starting theirs).
void run_under_own_xvfb(const char* filter) {
  if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t server = fork();
  if (server == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1400x1050x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (number.size() < 8 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    GTEST_SKIP() << "Xvfb did not start";
  }
  std::string cmd = "exe=$(readlink /proc/" + std::to_string(getpid()) + "/exe) && DISPLAY=:" + number +
                    " timeout 120 \"$exe\" --gtest_filter='" + filter + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}

// Whether the X server shows the window now.
bool window_viewable() {
  SDL_Window* win = nullptr;
  for (uint32_t id = 1; id < 64 && !win; ++id) win = SDL_GetWindowFromID(id);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  bool seen = false;
  if (win && lib && SDL_GetWindowWMInfo(win, &info) && info.subsystem == SDL_SYSWM_X11) {
    auto attrs = reinterpret_cast<decltype(&XGetWindowAttributes)>(dlsym(lib, "XGetWindowAttributes"));
    XWindowAttributes a{};
    seen = attrs(info.info.x11.display, info.info.x11.window, &a) && a.map_state == IsViewable;
  }
  if (lib) dlclose(lib);
  return seen;
}

// What the X server shows of the window, as 32-bit pixels.
std::vector<uint32_t> window_pixels(int* w, int* h) {
  SDL_Window* win = nullptr;
  for (uint32_t id = 1; id < 64 && !win; ++id) win = SDL_GetWindowFromID(id);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return {};
  auto get_image = reinterpret_cast<decltype(&XGetImage)>(dlsym(lib, "XGetImage"));
  auto sync = reinterpret_cast<decltype(&XSync)>(dlsym(lib, "XSync"));
  SDL_GetWindowSize(win, w, h);
  sync(info.info.x11.display, False);
  XImage* img = get_image(info.info.x11.display, info.info.x11.window, 0, 0, (unsigned)*w, (unsigned)*h, AllPlanes,
                          ZPixmap);
  std::vector<uint32_t> out;
  if (img && img->bits_per_pixel == 32) {
    out.resize((size_t)*w * *h);
    for (int y = 0; y < *h; ++y) std::memcpy(&out[(size_t)y * *w], img->data + (size_t)y * img->bytes_per_line, (size_t)*w * 4);
  }
  if (img) img->f.destroy_image(img);
  dlclose(lib);
  return out;
}

// Until the window is on the screen and its first pictures are through.
void settle() {
  SDL_Window* win = nullptr;
  for (uint32_t id = 1; id < 64 && !win; ++id) win = SDL_GetWindowFromID(id);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (win && lib && SDL_GetWindowWMInfo(win, &info) && info.subsystem == SDL_SYSWM_X11) {
    auto attrs = reinterpret_cast<decltype(&XGetWindowAttributes)>(dlsym(lib, "XGetWindowAttributes"));
    input_event ev;
    for (int i = 0; i < 500; ++i) {
      XWindowAttributes a{};
      if (attrs(info.info.x11.display, info.info.x11.window, &a) && a.map_state == IsViewable) break;
      while (backend_sdl.poll(&ev)) {
      }
      backend_sdl.wait(10);
    }
  }
  if (lib) dlclose(lib);
  input_event ev;
  for (int i = 0; i < 20; ++i) {
    while (backend_sdl.poll(&ev)) {
    }
    backend_sdl.wait(5);
  }
}

// A text screen that scrolls shows in the window, row for row, what a
// window that drew the new screen whole shows: the rows the X server moved,
// the rows drawn again and the rows left alone together. Run under its own
// Xvfb when none is there.
TEST(WindowScroll, AScrolledTextScreenShowsWhatAWholeDrawShows) {
  if (!std::getenv("DISPLAY")) {
    run_under_own_xvfb("WindowScroll.*");
    return;
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("XDG_CONFIG_HOME", "/nonexistent/tvx_test", 1);  // the default window, place not kept
  std::vector<uint8_t> pic((size_t)640 * 400);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = (uint8_t)((i * 5 + i / 640 * 3 + i / 6400) % 16);
  struct scroll_case { int a, b, k; };
  const scroll_case cases[] = {{0, 384, 16}, {0, 352, 48}, {16, 400, -16}};
  std::string err;
  ASSERT_TRUE(backend_sdl.open(&err)) << err;
  for (const scroll_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.a << ", " << c.b << ") by " << c.k);
    std::vector<uint8_t> next = pic;
    for (int y = 0; y < 400; ++y) {
      if (y >= c.a && y < c.b) std::memcpy(&next[(size_t)y * 640], &pic[(size_t)(y + c.k) * 640], 640);
      else std::memset(&next[(size_t)y * 640], 9, 640);
    }
    backend_sdl.present(pic.data(), 640, 400);
    settle();
    backend_sdl.present(next.data(), 640, 400);
    settle();
    int w = 0, h = 0;
    std::vector<uint32_t> scrolled = window_pixels(&w, &h);
    // A picture of another height in between: the next one is drawn whole.
    std::vector<uint8_t> other((size_t)640 * 350, 4);
    backend_sdl.present(other.data(), 640, 350);
    settle();
    backend_sdl.present(next.data(), 640, 400);
    settle();
    int w2 = 0, h2 = 0;
    std::vector<uint32_t> whole = window_pixels(&w2, &h2);
    ASSERT_FALSE(whole.empty()) << "the window could not be read";
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    int differs = -1;  // the first window row that differs
    for (int y = 0; y < h && differs < 0; ++y)
      if (std::memcmp(&scrolled[(size_t)y * w], &whole[(size_t)y * w], (size_t)w * 4) != 0) differs = y;
    EXPECT_EQ(differs, -1);
  }
  // A key's echo: one cell of one row changes, and only its columns are
  // sent; the window shows what a whole draw shows, the cell's mixed edge
  // columns too.
  for (int col : {0, 37, 79}) {
    SCOPED_TRACE(testing::Message() << "cell at column " << col);
    std::vector<uint8_t> echoed = pic;
    for (int y = 160; y < 176; ++y)
      for (int x = col * 8; x < col * 8 + 8; ++x) echoed[(size_t)y * 640 + x] = (uint8_t)((x + y) % 16);
    backend_sdl.present(pic.data(), 640, 400);
    settle();
    backend_sdl.present(echoed.data(), 640, 400);
    settle();
    int w = 0, h = 0;
    std::vector<uint32_t> part = window_pixels(&w, &h);
    std::vector<uint8_t> other((size_t)640 * 350, 4);
    backend_sdl.present(other.data(), 640, 350);
    settle();
    backend_sdl.present(echoed.data(), 640, 400);
    settle();
    int w2 = 0, h2 = 0;
    std::vector<uint32_t> whole = window_pixels(&w2, &h2);
    ASSERT_FALSE(whole.empty()) << "the window could not be read";
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    int differs = -1;
    for (int y = 0; y < h && differs < 0; ++y)
      if (std::memcmp(&part[(size_t)y * w], &whole[(size_t)y * w], (size_t)w * 4) != 0) differs = y;
    EXPECT_EQ(differs, -1);
  }
  backend_sdl.close();
}

}  // namespace

namespace {

// A new window is not on the screen until its first picture is drawn into
// it, and then shows that picture at once: no empty frame comes first.
TEST(WindowFirstFrame, IsThePicture) {
  if (!std::getenv("DISPLAY")) {
    run_under_own_xvfb("WindowFirstFrame.*");
    return;
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("XDG_CONFIG_HOME", "/nonexistent/tvx_test", 1);
  std::string err;
  ASSERT_TRUE(backend_sdl.open(&err)) << err;
  EXPECT_FALSE(window_viewable()) << "an empty window on the screen";
  std::vector<uint8_t> pic((size_t)640 * 350, 2);  // green, with a blue band
  std::memset(&pic[(size_t)100 * 640], 1, 640 * 50);
  backend_sdl.present(pic.data(), 640, 350);
  EXPECT_TRUE(window_viewable());
  int w = 0, h = 0;
  std::vector<uint32_t> px = window_pixels(&w, &h);
  backend_sdl.close();
  ASSERT_FALSE(px.empty());
  EXPECT_EQ(px[(size_t)(h * 3 / 4) * w + w / 2] & 0xFFFFFF, 0x00AA00u) << "the picture's green";
  EXPECT_EQ(px[(size_t)(h * 125 / 350) * w + w / 2] & 0xFFFFFF, 0x0000AAu) << "its blue band";
}

}  // namespace
