// Inside the platform layer: the two display back-ends behind display.cpp,
// and the few calls the mouse, keyboard and sound modules make into the
// display core. Programs include display.h, never this.
#pragma once
#include <cstdint>
#include <string>

#include "platform/script.h"

namespace platform {

// A back-end shows pictures of colour indices and delivers input events.
struct display_backend {
  bool (*open)(std::string* err);
  void (*close)();
  void (*present)(const uint8_t* pixels, int w, int h);  // w x h colour indices
  bool (*poll)(input_event* ev);                        // takes one pending event
  bool (*wait)(int timeout_ms);                         // true: an event is pending; false also
                                                        // early when break_wake_fd is readable
  void (*warp)(int x, int y);                           // the system pointer follows mouse_move
  void (*flush_keys)();                                 // drops typed keys not yet taken
  int64_t (*real_ms)();                                 // wall-clock milliseconds
  std::string (*clipboard)();                           // the system clipboard's text ("" none)
  void (*clipboard_set)(const std::string& text);       // puts text on it
  void (*set_title)(const std::string& title);          // the window's title
};
extern const display_backend backend_sdl;
// The window's key-downs as PC keys (SDL key code and modifiers); false when
// the key's character comes as text input instead. Tested on its own.
bool sdl_key_to_pc(int sym, int mod, input_event* ev);
// Where the 640 x 350 (or 400) picture sits in the window: the largest 4:3
// rectangle, centred; and the mapping of the pointer both ways.
void fit_picture(int win_w, int win_h, int* x, int* y, int* w, int* h);
void window_to_picture(int wx, int wy, int win_w, int win_h, int pic_h, int* px, int* py);
void picture_to_window(int px, int py, int win_w, int win_h, int pic_h, int* wx, int* wy);
extern const display_backend backend_headless;
// The web page's canvas (display_web.cpp, only in the page's build).
extern const display_backend backend_web;

// The window's place and size between runs: "x y w h full" in a text file
// of the settings directory ($XDG_CONFIG_HOME/tvx/window, else
// ~/.config/tvx/window; "" without either). A damaged text is refused.
struct window_place {
  int x = 0, y = 0;     // without a file the window is centred
  int w = 1280, h = 960;
  bool full = false;
};
std::string window_place_path();
bool window_place_parse(const std::string& text, window_place* p);
std::string window_place_text(const window_place& p);
// Makes a window's place fit the usable screen (bx, by, bw x bh): a size
// larger than the screen shrinks to the largest 4:3 size that fits, and a
// place that was kept (`placed`) moves inside it; an unplaced window that
// had to shrink is centred. True when the place or size changed.
bool fit_window_place(window_place* p, bool placed, int bx, int by, int bw, int bh);
// The open window's windowed place and size and whether it is full screen.
bool sdl_window_place(window_place* p);

// Display core services for the other platform modules.
bool input_can_arrive();         // false: no script and no window will ever give input
int console_key_wait();          // a key from the terminal when no window could open
void input_flush_keys();
void display_warp(int x, int y);
int watched_fd();                // input_watch_fd's descriptor, -1: none; a back-end's wait wakes for it
int break_wake_fd();
bool display_graphics_first();   // the display was opened by graphics_open: graphics come first             // readable once SIGINT came (-1: none); the core drains it

}  // namespace platform
