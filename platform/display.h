// The display back-end behind the graphics pages and the text screen, chosen
// once by TVX_VIDEO: "sdl" (default, a window) or "headless" (no window;
// input from TVX_SCRIPT, pictures written on request). Programs never
// present: the back-end refreshes when input is polled, a key is read or a
// wait runs, at most about 60 times a second. Only this module and its
// back-ends include SDL.
#pragma once
#include <string>

namespace platform {

bool display_open();                 // opens the back-end if not yet open; false: display_error()
void display_close();
const char* display_error();
bool display_headless();
void display_refresh(bool force);    // shows the visual page (or the text screen) when due
// While on, nothing is shown (a new window stays hidden) until the program
// turns it off, waits for input, or two seconds have passed: a program's
// first visible picture is then the whole one it composed meanwhile.
void display_hold(bool on);
void display_refresh_if_open();      // the same from waits that must not open a window (serial); opens lazily

// The input pump: takes at most one pending input event (from the window or
// the script, see script.h) into the mouse and keyboard state; true when it
// took one. input_wait blocks until an event is pending or timeout_ms has
// passed (negative: no time-out); headless it moves the virtual clock
// instead. Both refresh the display when due and run the tone queue. When a
// script is used up and input is asked for again, the program writes
// snapshot "end", prints "input script ended" on stderr and exits with
// status 3; headless without a script a poll finds nothing and a wait ends
// the program the same way, so nothing can hang.
bool input_poll();
void input_wait(int timeout_ms);
// A descriptor (a serial line) that input_wait in a window also wakes for
// when it is readable or hangs up, once: the wake ends the watch, so it is
// set again before each wait that wants it. -1: none. Headless waits are
// virtual and do not look at it.
void input_watch_fd(int fd);

// The text on the system clipboard, "" when there is none (headless: the
// environment's TVX_CLIPBOARD, for tests, until the program sets one).
std::string clipboard_text();
void clipboard_set(const std::string& text);
// The window's title after the program's name ("tvxterm - TEXT"); "" the
// name alone (or with the environment's TVX_TITLE, which a visit sets for
// the programs it starts). Kept for a window opened later.
void display_set_title(const std::string& text);

// The program may move the pointer: its screen is its own (full screen),
// or there is no real pointer to move (headless, or driven by a script).
// In a window the caller's pointer stays where the caller put it.
bool display_owns_pointer();

// Waits that cost nothing headless (the virtual clock moves on).
void delay_ms(int ms);

// Control-Break (Ctrl+Break, Ctrl+C, window close; SIGINT in a terminal):
// the handler is called from the input pump, never from a signal handler.
void set_break_handler(void (*handler)());
bool break_pending();                // a break came with no handler installed (read once)
// The window was closed (a Control-Break too): key reads return Esc at once.
bool window_closed();

// Snapshot of what the screen shows (pointer included): NAME.png, and
// NAME.txt in text mode, into TVX_SNAPDIR (default ".").
void display_snap(const std::string& name);

// initgraph with detection and mode 1. On error prints "graphic error: %s/n"
// with the library's message and "Press any key to continue.", waits for a
// key and returns 0; 1 on success.
int graphics_open();

}  // namespace platform
