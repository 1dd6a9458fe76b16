// The caller's visit through our own connection: connecting (with the
// caller's answers asked on the text screen), the line handed to every
// program of the visit, and the terminal view that shows the BBS until the
// door greets us.
//
// The line is serial port 3 for all of them (TVX_COM3=fd:N, a descriptor
// inherited across process replacement), and TVX_SESSION names it too, so
// that a tvxterm started by tvxboard knows the lobby's Quit leads back to
// the BBS rather than out of the program.
#include "terminal/session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/process.h"
#include "platform/script.h"
#include "platform/serial.h"
#include "platform/sound.h"
#include "platform/textscreen.h"
#include "platform/web.h"
#include "terminal/ansi.h"
#include "terminal/connect.h"
#include "terminal/dialdir.h"
#include "terminal/zmodem.h"

using namespace platform;

namespace terminal {

namespace {

constexpr int kSessionPort = 3;            // COM3: the run values' port index 2
constexpr const char* kSessionVar = "TVX_SESSION";
// The file that keeps the terminal's screen and scrollback while the game
// runs in other processes of the visit (a private temporary file).
constexpr const char* kViewVar = "TVX_VIEW";
constexpr int kLineSlice = 2;              // scripted: hundredths a view wait blocks on the line
constexpr int kViewWaitMs = 1000;          // in a window: the longest sleep of the view
constexpr int64_t kBlinkMs = 250;          // each phase of blinking text, as a PC's text mode
// Headless, a script's next step is taken once the BBS has been quiet this
// long, as a person types once the screen has stopped changing.
constexpr int kScriptQuietMs = 250;

// The terminal view's state; owned here for the process.
struct view_state {
  greeting_watch watch;
  // The mouse, as in the usual terminal programs: a drag selects and copies,
  // the right button pastes. The pointer shows once it moves and goes again
  // when a key goes to the BBS.
  bool selecting = false;
  int from_col = 0, from_row = 0;
  int mouse_x = -1, mouse_y = -1;
  bool pointer_shown = false;
  bool looked_for_kept = false;  // this process has taken the kept screen (or had none)
};
view_state g_view;
zmodem_watch g_zmodem;  // a download's start in what the BBS sends

constexpr int kBellHz = 800, kBellMs = 120;  // a short tone, not waited for

void ring_bell(void*) { beep(kBellHz, kBellMs); }
int wheel_turned(void*) { return mouse_wheel(); }

// The terminal the session shows the BBS on: made at its first use, with
// the speaker's bell and the mouse wheel, and kept for the process (the
// next program of the visit takes it over through keep_view).
ansi_t* term() {
  static ansi_t* t = nullptr;
  if (!t) {
    t = ansi_create();
    ansi_callbacks on;
    on.bell = ring_bell;
    on.wheel = wheel_turned;
    ansi_set_callbacks(t, on);
  }
  return t;
}

// The kept view goes when the visit does: a program of the visit that ends
// (a closed window, a script used up, a fatal error) rather than hand the
// line on by process replacement, which runs no exit handlers, removes it,
// so no copy of the caller's screen is left behind in the temporary directory.
void remove_kept_view() {
  const char* p = std::getenv(kViewVar);
  if (p && *p) std::remove(p);
}

const char* kept_view_path() {
  const char* p = std::getenv(kViewVar);
  if (!p || !*p) return nullptr;
  static bool removed_at_exit = false;
  if (!removed_at_exit) {
    removed_at_exit = true;
    std::atexit(remove_kept_view);
  }
  return p;
}

// The screen and scrollback for the next program of the visit.
void keep_view() {
  if (const char* p = kept_view_path()) {
    // Written in place: the file mkstemp made stays the caller's alone (0600).
    std::string bytes = ansi_state_bytes(term());
    if (std::FILE* f = std::fopen(p, "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
}

// A tvxterm started again after the game: the terminal as it was left.
void take_kept_view() {
  if (g_view.looked_for_kept) return;
  g_view.looked_for_kept = true;
  std::string bytes;
  if (const char* p = kept_view_path(); p && platform::read_file(p, &bytes)) ansi_restore(term(), bytes);
}

int64_t real_ms() { return clock_real_ms(); }

void say(const char* text) {
  ansi_feed(term(), reinterpret_cast<const uint8_t*>(text), std::strlen(text));
  ansi_show(term());
}

// Standard error gets it too: the window goes with the program.
void say_and_log(const char* text) {
  say(text);
  for (const char* p = text; *p; p++)
    if (*p != '\r') std::fputc(*p, stderr);
  std::fputc('\n', stderr);
}

void show_progress(const std::string& line) { say(line.c_str()); }

// While rz has the line: the window's events (a close, Control-Break) in a
// window; a script's steps wait for the view.
void pump_during_download() {
  if (display_headless() || script_active()) return;
  while (input_poll()) {
  }
  key_flush();  // keys typed meanwhile would reach nobody
}

void say_wrapped(const std::string& text) { say(wrap_words(text, ansi_col(term())).c_str()); }

int read_key(int* scan) {
  int k = key_read();
  *scan = 0;
  if (k == 0) *scan = key_read();
  return k;
}

std::string ask_secret(const char* prompt) {
  say_wrapped(prompt);
  // What is typed starts a space after the prompt, whatever the server's text.
  if (*prompt && prompt[std::strlen(prompt) - 1] != ' ') say(" ");
  record_secret(true);
  std::string s;
  for (;;) {
    int scan = 0;
    int k = read_key(&scan);
    if (k == KEY_ENTER) break;
    if (k == KEY_ESC) {
      s.clear();
      break;
    }
    if (k == KEY_BACKSPACE) {
      if (!s.empty()) {
        s.pop_back();
        say("\b \b");
      }
      continue;
    }
    if (k == 0 && scan == SC_SHIFT_INS) {
      // A pasted secret is its first line; the caller still presses Enter.
      std::string text = ansi_paste(clipboard_text());
      text = text.substr(0, text.find('\r'));
      for (char c : text) {
        if (s.size() >= 200) break;
        s += c;
        say("*");
      }
      std::fill(text.begin(), text.end(), '\0');
      continue;
    }
    if (k >= ' ' && k < 256 && s.size() < 200) {
      s += static_cast<char>(k);
      say("*");  // the secret itself is never shown
    }
  }
  record_secret(false);
  say("\r\n");
  return s;
}

bool ask_yes_no(const char* question) {
  say_wrapped(std::string(question) + " (y/n)");
  say(" ");
  for (;;) {
    int scan = 0;
    int k = read_key(&scan);
    if (k == 'y' || k == 'Y' || k == 'n' || k == 'N' || k == KEY_ESC) {
      say(k == 'y' || k == 'Y' ? "y\r\n" : "n\r\n");
      return k == 'y' || k == 'Y';
    }
  }
}

void tell(const char* message) {
  say_wrapped(message);
  say("\r\n");
}

void send_bytes(int idx, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; i++) serial_put(idx, b[i]);
}

void send_replies(int idx) {
  uint8_t out[256];
  for (size_t n; (n = ansi_take_reply(term(), out, sizeof out)) > 0;) send_bytes(idx, out, n);
}

void paste(int idx) {
  std::string text = ansi_paste(clipboard_text());
  send_bytes(idx, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (!text.empty()) ansi_view_live(term());
}

void hide_pointer() {
  if (g_view.pointer_shown) mouse_hide();
  g_view.pointer_shown = false;
}

// One key from the caller to the BBS, as the terminal encodes it; the
// paste key types the clipboard's text.
void send_key(int idx) {
  int scan = 0;
  int k = read_key(&scan);
  if (k == 0 && scan == SC_SHIFT_INS) {
    paste(idx);
    ansi_show(term());
    return;
  }
  uint8_t out[8];
  int m = ansi_key(term(), k, scan, out);
  if (m > 0) {
    send_bytes(idx, out, static_cast<size_t>(m));
    ansi_select_none(term());
    hide_pointer();
  }
  ansi_show(term());
}

// What the mouse did since the last look (the input pump has taken it).
void track_mouse(int idx) {
  int buttons = 0, x = 0, y = 0, state = 0, n = 0, px = 0, py = 0;
  mouse_state(&buttons, &x, &y);
  if (g_view.mouse_x >= 0 && (x != g_view.mouse_x || y != g_view.mouse_y) && !g_view.pointer_shown) {
    mouse_show();
    g_view.pointer_shown = true;
  }
  g_view.mouse_x = x;
  g_view.mouse_y = y;
  mouse_presses(1, &state, &n, &px, &py);
  if (n > 0) paste(idx);
  mouse_presses(0, &state, &n, &px, &py);
  if (n > 0) {
    g_view.selecting = true;
    g_view.from_col = px / 8;
    g_view.from_row = py / 16;
    ansi_select_none(term());
  }
  if (!g_view.selecting) return;
  int col = x / 8, row = y / 16;
  ansi_select(term(), g_view.from_col, g_view.from_row, col, row);
  if (buttons & 1) return;
  // Released: a drag is copied (and stays shown until a key); a click is no selection.
  g_view.selecting = false;
  if (col != g_view.from_col || row != g_view.from_row) clipboard_set(ansi_selected_text(term()));
  else ansi_select_none(term());
}

}  // namespace

std::string wrap_words(const std::string& text, int col) {
  std::string out;
  bool space = false;  // a space before the next word, unless it goes to a new line
  for (size_t i = 0; i <= text.size();) {
    size_t end = std::min(text.find(' ', i), text.size());
    int len = static_cast<int>(end - i);
    if (col > 0 && col + (space ? 1 : 0) + len >= TEXT_COLS) {
      out += "\r\n";
      col = 0;
    } else if (space) {
      out += ' ';
      col++;
    }
    out.append(text, i, end - i);
    col += len;
    space = true;
    i = end + 1;
  }
  return out;
}

std::string address_text(const conn_address& a) {
  std::string s = a.kind == CONN_SSH ? "ssh://" : "telnet://";
  if (!a.user.empty()) s += a.user + "@";
  s += a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
  return s + ":" + std::to_string(a.port);
}

[[noreturn]] void session_fail(const char* message) {
  if (const char* p = kept_view_path()) std::remove(p);  // the visit is over
  say("\r\n");
  say_and_log(message);
  const char* dialed = std::getenv(DIALED_VAR);
  if (!dialed || !*dialed) {
    say("\r\nPress any key to exit.");
    key_read();
    std::exit(1);
  }
  // A call from the dialing directory goes back there, the entry chosen
  // for a redial; the directory starts afresh, without this visit's line.
  say("\r\nPress any key for the dialing directory.");
  key_read();
  serial_close(kSessionPort - 1);
  char line_var[16];
  std::snprintf(line_var, sizeof line_var, "TVX_COM%d", kSessionPort);
  for (const char* v : {kSessionVar, kViewVar, static_cast<const char*>(line_var), "TVX_TITLE", "TVX_HANDOFF"})
    unsetenv(v);
  replace_process("tvxterm", {"dial"});
  std::exit(1);  // not started again: the end as before
}

bool session_active() {
  const char* v = std::getenv(kSessionVar);
  return v && *v;
}

int session_port() { return kSessionPort; }

void session_connect(const conn_address& a) {
  ansi_reset(term());
  // Every window of the visit (the board's too) names the BBS.
  setenv("TVX_TITLE", address_text(a).c_str(), 1);
  display_set_title(address_text(a));
  std::string line = "Connecting to " + address_text(a) + " ...\r\n";
  say(line.c_str());
  conn_prompts prompts{ask_secret, ask_yes_no, tell};
  std::string error;
  int fd = conn_open(a, prompts, &error);
  if (fd < 0) session_fail(error.empty() ? "The connection could not be made." : error.c_str());
  std::string name = "fd:" + std::to_string(fd);
  char var[16];
  std::snprintf(var, sizeof var, "TVX_COM%d", kSessionPort);
  setenv(var, name.c_str(), 1);
  setenv(kSessionVar, name.c_str(), 1);
  const char* tmp = std::getenv("TMPDIR");
  std::string kept = std::string(tmp && *tmp ? tmp : "/tmp") + "/tvxview-XXXXXX";
  int kfd = mkstemp(kept.data());
  if (kfd >= 0) {
    close(kfd);
    setenv(kViewVar, kept.c_str(), 1);
    kept_view_path();  // removed when this program ends the visit
  }
  g_view.looked_for_kept = true;  // nothing kept yet: this is the visit's start
}

void session_attach(const std::string& line, const std::string& title) {
  ansi_reset(term());
  setenv("TVX_TITLE", title.c_str(), 1);
  display_set_title(title);
  char var[16];
  std::snprintf(var, sizeof var, "TVX_COM%d", kSessionPort);
  setenv(var, line.c_str(), 1);
  setenv(kSessionVar, line.c_str(), 1);
}

namespace {

// Shows a chunk from the line, hands a download to rz; true once the chunk
// held the lobby's greeting and the view is over.
bool show_received(int idx, uint8_t* buf, size_t n, int64_t* last_rx) {
  *last_rx = real_ms();
  size_t zstart = 0;
  if (zmodem_feed(&g_zmodem, buf, n, &zstart)) {
    // The BBS sends files: what came before the send is shown, the rest
    // is rz's (the sender repeats its start for it).
    ansi_feed(term(), buf, zstart);
    say("\r\n");
    std::string end = zmodem_receive(serial_fd(idx), show_progress, pump_during_download);
    say_and_log(end.c_str());
    *last_rx = real_ms();
    return false;
  }
  size_t end = 0;
  bool greeted = greeting_feed(&g_view.watch, buf, n, &end);
  // All of it is shown: what follows the greeting's text is its line end.
  ansi_feed(term(), buf, n);
  send_replies(idx);
  ansi_show(term());
  if (greeted) {
    keep_view();
    web_set_view("lobby");
    g_view.watch = greeting_watch{};
    ansi_select_none(term());
    hide_pointer();
    return true;
  }
  // A BBS that never stops sending still leaves the caller the window:
  // its events (a close, Control-Break, a key) are taken between chunks.
  if (!display_headless() && !script_active()) {
    while (input_poll()) {}
    while (key_pressed()) send_key(idx);
    track_mouse(idx);
  }
  return false;
}

// The script's next step once the BBS is quiet; true when it took a
// snapshot (the view then looks at the line again at once).
bool run_script_step(int idx, int64_t* wait_end) {
  const script_step* step = script_active() ? script_peek() : nullptr;
  if (step && step->kind == STEP_SNAP) {
    // Taken here, not by the key poll, which would pass over a wait
    // that follows the snapshot as virtual time.
    ansi_show(term());
    display_snap(step->name);
    script_advance();
    return true;
  }
  if (step && step->kind == STEP_WAIT) {
    if (*wait_end < 0) *wait_end = real_ms() + script_wait_left();
    if (real_ms() >= *wait_end) {
      script_advance();
      *wait_end = -1;
    }
  } else if (key_pressed()) {
    send_key(idx);
  }
  track_mouse(idx);
  return false;
}

}  // namespace

void terminal_view() {
  const int idx = kSessionPort - 1;
  take_kept_view();
  web_set_view("terminal");
  ansi_view_live(term());
  ansi_show(term());
  // The pointer on the 640 x 400 text screen, hidden until the mouse moves.
  mouse_reset(nullptr);
  g_view.mouse_x = g_view.mouse_y = -1;
  g_view.selecting = g_view.pointer_shown = false;
  int64_t last_rx = real_ms();
  int64_t wait_end = -1;  // scripted: when the script's wait step is over
  bool have_byte = false;
  uint8_t first = 0;
  for (;;) {
    uint8_t buf[4096];
    size_t n = 0;
    if (have_byte) buf[n++] = first;
    have_byte = false;
    uint8_t c = 0;
    while (n < sizeof buf && serial_get(idx, &c) != 0) buf[n++] = c;
    if (n > 0) {
      if (show_received(idx, buf, n, &last_rx)) return;
      continue;
    }
    send_replies(idx);
    if (carrier_lost(idx)) session_fail("Connection closed.");  // a log-off and a dropped line look alike here
    // Typed by a person, every key goes out at once. Driven by a script
    // (headless, or a replay in a window, both on the virtual clock), the
    // script's next step waits for the BBS to go quiet, and a wait step lets
    // real time pass: the BBS is a real peer.
    const bool scripted = display_headless() || script_active();
    if (!scripted) {
      while (key_pressed()) send_key(idx);
      track_mouse(idx);
    } else if (real_ms() - last_rx >= kScriptQuietMs) {
      if (run_script_step(idx, &wait_end)) continue;
    }
    // Blinking text (SGR 5 without iCE colours) blinks in a window; scripted
    // runs show it steady, as their snapshots must not depend on the time.
    const bool blinking = !scripted && ansi_blinking(term());
    text_blink_hidden(blinking && real_ms() / kBlinkMs % 2 == 1);
    ansi_show(term());
    if (!scripted) {
      // Sleeps until a key, the mouse or the line (or a second passes, or
      // the blink's next phase is due).
      input_watch_fd(serial_fd(idx));
      input_wait(blinking ? static_cast<int>(kBlinkMs - real_ms() % kBlinkMs) : kViewWaitMs);
      input_watch_fd(-1);
    } else if (serial_get_wait(idx, kLineSlice, &first) >= 0) {
      // Scripted waits are virtual: the line is waited on for a slice.
      have_byte = true;
    }
  }
}

}  // namespace terminal
