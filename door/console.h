// The door's console: its view of the caller (text to the caller and the
// local screen, keys from both), the sysop's status line and function keys,
// carrier, time-limit and inactivity watching (the 18.2 Hz timer work, run
// from the polling loops and catching up on the ticks that passed), and the
// exit sequence that tells the caller why the visit ended.
//
// The local console is the controlling terminal when standard output is a
// terminal and not the caller's connection; otherwise there is no keyboard
// and every local line goes as plain text to standard error (the BBS's log).
#pragma once
#include <cstdint>
#include <cstdio>

#include "door/dropfile.h"
#include "door/port.h"
#include "platform/colours.h"

namespace door {

// Why the visit ended; also the index into exit_table.
enum exit_reason_code : uint8_t {
  EXIT_NORMAL = 0,
  EXIT_CARRIER_LOST = 1,
  EXIT_ERROR = 2,  // an error or the inactivity limit
  EXIT_SYSOP = 3,
  EXIT_TIME_EXPIRED = 4,
  EXIT_REASON_COUNT = 5,
};

// console_open's results beside the drop_error (1-3, 9) and port_error (7, 8) values.
enum { OPEN_LINE_FAILED = 10 };  // c.line_error says why

struct console_t {
  bool local_caller = false;
  bool line_down = false;
  bool drop_user = false;
  uint8_t exit_reason = EXIT_NORMAL;  // an exit_reason_code
  int16_t key_source = 0;       // 0 none, 1 local keyboard, 2 caller
  uint8_t screen_display = 1;
  uint8_t ansi_mode = 0;
  int16_t minutes_at_start = 0;
  int16_t time_credit = 0;
  char start_clock[6] = "00:00";
  uint8_t idle_warn = 1, idle_limit = 2;
  bool status_hidden = true;
  int16_t status_page = 1;

  // Settings tvxdoor makes before console_open.
  bool hang_up_after_loss = true;
  bool speaker_warnings = false;
  bool sysop_keys = false;      // console keys other than Alt-H
  int exit_colour = platform::LIGHTGREEN;
  const char* const* exit_table = nullptr;  // EXIT_REASON_COUNT texts, by exit_reason
  int exit_count = 0;

  // The link phase: the door reads the local keyboard itself.
  bool link_phase = false;
  bool local_display = false;   // the transaction trace, flipped by F9
  void (*local_display_changed)(bool on) = nullptr;
  void (*before_exit)() = nullptr;   // closes the share file before F8's or a fatal exit

  // Opening results.
  int opening_error_detail = 0;
  char line_error[160] = {};
};

// The console's context: the record above, the drop file, the port under
// it, the timer and the local screen. tvxdoor makes one at start and sets it
// current; a test makes a fresh one. Every operation below acts on the
// current one.
struct console_context;
console_context* console_create();             // with its own port; current when none is
void console_destroy(console_context* c);      // none is current after destroying the current one
void console_set_current(console_context* c);  // its port becomes the current port
console_context* console_current();

console_t& con();
drop_info& con_drop();
port_choice& con_port();

// The opening-error texts (DROP_OPEN to DROP_UNKNOWN are followed by the drop-file path).
const char* opening_error_text(int error);

int console_open(const char* drop_path, const char* port_arg);
void console_close();          // runs at most once
bool console_closed();

void show_text(const char* text);
void send_text(const char* text);
void send_bytes(const uint8_t* bytes, int n);
void send_char(uint8_t b);
void new_line();
void set_colour(int index);
const char* colour_sequence(int index);   // the ANSI sequence of an index (7 outside 0-16)

int get_key();                 // 0 when no key waits
int remote_key();              // 0 when none waits
int link_remote_key();         // the same for the link: -1 when none waits
const char* input_line(int erase_count);   // upper-cased; empty when the visit is ending
bool carrier_present();
void purge_input();
void purge_output();
int output_pending();
int time_left();
void check_time();
int minutes_to_event();
void set_idle_limits(int warn, int limit);
void yield_slice();   // the timer work and whatever the line has, without waiting
void hang_up();

// The timer work, catching up on the 18.2 Hz ticks since the last call.
void timer_work();
// Blocks (poll on the line and the local keyboard) until input may be
// waiting, the next timer work is due, or timeout_ms passed (negative:
// only the first two).
void console_wait(int timeout_ms);

// The local console.
void local_print(const char* text);
void local_clear();            // clears the sysop's terminal; nothing on the log
int local_key();               // -1 none; ASCII, or 0x100 + scan code
bool local_has_keyboard();
// Standard error is the caller's connection (a stdio door on a pty): nothing may be logged there.
bool stderr_is_caller_line();
void link_sysop_key(int scan); // Alt-H, F5, F8, F9 during the binary link
void draw_status();
// Tests and the log: local output goes to this stream instead of the terminal.
void console_set_log(FILE* f);

// SIGHUP and SIGTERM end the visit as a carrier loss; SIGINT is Ctrl-Break.
void install_signal_handlers();
bool break_pressed();          // Ctrl-Break since the last call

void console_use_wire(const wire_ops* w);   // tests: the caller's line is this fake

}  // namespace door
