// The door's console over the port back-end and the local terminal.
//
// [SECTION] state
// [SECTION] the local console: terminal or log
// [SECTION] output to the caller
// [SECTION] keys
// [SECTION] time: time left, event, timer work
// [SECTION] status line
// [SECTION] sysop keys
// [SECTION] opening and closing
// [SECTION] signals
#include "door/console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/termcon.h"

namespace door {

// ---- [SECTION] state: the one console of the door process ----

namespace {

// The PC timer's 18.2 Hz, and the counts the door's clocks have always used
// on it: a "second" of 19 ticks and a "minute" of 59 of those.
constexpr int64_t TICKS_PER_10_S = 182;
constexpr int TICKS_PER_COUNTED_SECOND = 19;
constexpr int COUNTED_SECONDS_PER_MINUTE = 59;
// The carrier is first read after 10 ticks, then every 9; 10 misses end the visit.
constexpr int CARRIER_FIRST_CHECK = 10, CARRIER_CHECK_EVERY = 9, CARRIER_MISSES_ALLOWED = 10;

struct tick_state {
  int64_t last_tick = -1;
  int carrier_countdown = CARRIER_FIRST_CHECK;
  int misses = 0;               // never reset during the visit
  int sec_ticks = 0;            // up to TICKS_PER_COUNTED_SECOND
  int minute_secs = 0;          // COUNTED_SECONDS_PER_MINUTE raise the minute flag
  int idle_secs = 0;
  int idle_minutes = 0;
  bool minute_flag = false;
  bool paused = false;
};

}  // namespace

// The door's console: the caller's record, the drop file, the port, the
// timer and the local screen; console_create makes one.
struct console_context {
  console_t rec;
  drop_info drop;
  port_choice port;
  tick_state timer;
  bool open = false;
  bool closed = false;
  bool terminal = false;        // the local console is a terminal (else the log)
  bool keyboard = false;
  FILE* log = nullptr;          // plain-text local console
  bool log_forced = false;
  bool stderr_is_line = false;  // standard error is the caller's connection: no log there
  int attr = 7;
  int scan_pending = 0;
  bool scan_next = false;
  char line[128] = {};
  const wire_ops* test_wire = nullptr;
  port_t* back_end = nullptr;  // the port under this console (port_create)
};

namespace {

console_context* g = nullptr;  // the current console (console_set_current)

// The handlers set these flags and do nothing else; timer_work and break_pressed act on them later
// in ordinary code, where any function may be called.
volatile sig_atomic_t g_hangup_signal = 0;
volatile sig_atomic_t g_break_signal = 0;

int64_t tick_now() { return platform::clock_ms() * TICKS_PER_10_S / 10000; }

int minutes_of_day() {
  platform::dos_time t{};
  platform::gettime(&t);
  return t.ti_hour * 60 + t.ti_min;
}

// "13:05" gives 785. Text not shaped like HH:MM gives -1, which time_left treats as a start at
// midnight and minutes_to_event as an event a full day away.
int clock_minutes(const char* hhmm) {
  if (std::strlen(hhmm) < 5 || hhmm[2] != ':') return -1;
  if (!std::isdigit(static_cast<unsigned char>(hhmm[0])) || !std::isdigit(static_cast<unsigned char>(hhmm[1])) ||
      !std::isdigit(static_cast<unsigned char>(hhmm[3])) || !std::isdigit(static_cast<unsigned char>(hhmm[4])))
    return -1;
  return ((hhmm[0] - '0') * 10 + hhmm[1] - '0') * 60 + (hhmm[3] - '0') * 10 + hhmm[4] - '0';
}

void restart_idle() {
  g->timer.idle_secs = 0;
  g->timer.idle_minutes = 0;
}

void mark_carrier_lost() {
  g->rec.line_down = true;
  g->rec.exit_reason = EXIT_CARRIER_LOST;
  g->rec.drop_user = true;
}

// ---- [SECTION] the local console ----

void local_write(const char* s, size_t n) {
  if (g->terminal) {
    for (size_t i = 0; i < n; i++) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == 7) continue;   // the bell is the caller's
      platform::con_putch(c);
    }
    platform::con_flush();
    return;
  }
  // Hosts that run a stdio door on a pty give it standard error on the same
  // pty: the log would reach the caller's screen and corrupt the link.
  FILE* f = g->log ? g->log : g->stderr_is_line ? nullptr : stderr;
  if (!f) return;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n' || c == '\t' || (c >= 32 && c != 127)) std::fputc(c, f);
  }
  std::fflush(f);
}

}  // namespace

console_t& con() { return g->rec; }
drop_info& con_drop() { return g->drop; }
port_choice& con_port() { return g->port; }
bool console_closed() { return g->closed; }

void console_set_log(FILE* f) {
  g->log = f;
  g->log_forced = f != nullptr;
}

void local_print(const char* text) { local_write(text, std::strlen(text)); }

void local_clear() {
  if (!g->terminal) return;
  platform::con_clrscr();
  platform::con_flush();
}
bool local_has_keyboard() { return g->keyboard; }
bool stderr_is_caller_line() { return g->stderr_is_line; }

int local_key() {
  if (!g->keyboard) return -1;
  if (!platform::con_kbhit()) return -1;
  int k = platform::con_getch();
  if (k < 0) {
    g->keyboard = false;  // the terminal went away
    return -1;
  }
  restart_idle();
  if (k == 0) {
    int s = platform::con_getch_timeout(50);
    return s < 0 ? -1 : platform::EXTENDED_KEY + s;
  }
  return k;
}

// ---- [SECTION] output to the caller ----

static bool caller_reachable() { return !g->rec.line_down && !g->rec.local_caller && port_is_open(); }

// Bytes for a local caller or a lost line are dropped silently, so callers need no test of their
// own.
void send_bytes(const uint8_t* bytes, int n) {
  if (caller_reachable()) send_string(bytes, n);
}

void send_text(const char* text) { send_bytes(reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text))); }

void show_text(const char* text) {
  if (g->rec.screen_display) local_print(text);
  send_text(text);
}

void send_char(uint8_t b) {
  if (g->rec.screen_display && b < 0x80) {
    char c = static_cast<char>(b);
    local_write(&c, 1);
  }
  if (caller_reachable()) {
    put_byte(b);
    port_pump();
  }
}

void new_line() { show_text("\r\n"); }

// Indexed in PC colour order, which differs from ANSI order: 1 is blue here but 34 in the
// sequence, and 4 is red but 31. Entries 8-15 are the bright versions, and 16 is black on a light
// background. The bounds in colour_sequence and set_colour depend on the 17 entries.
static const char* const k_colours[17] = {
    "\x1b[0m",    "\x1b[34;40m", "\x1b[0;32m", "\x1b[0;36m", "\x1b[0;31m", "\x1b[0;35m",
    "\x1b[0;33m", "\x1b[0;37m",  "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m",  "\x1b[1;33m", "\x1b[1;37m", "\x1b[0;30;47m"};

const char* colour_sequence(int index) { return k_colours[index >= 0 && index <= 16 ? index : 7]; }

void set_colour(int index) {
  if (index < 0 || index > 16 || !g->rec.ansi_mode) index = 7;
  g->attr = index;
  if (g->terminal) platform::con_textattr(static_cast<uint8_t>(index));
  if (g->rec.ansi_mode) send_text(k_colours[index]);
}

bool carrier_present() {
  if (g->rec.local_caller) return true;
  if (g->rec.line_down) return false;
  bool present = carrier();
  // On a pseudo-terminal, socket or standard input no carrier means the other
  // end closed: gone for good, not a modem's brief drop-out.
  if (!present && port_line_kind() != platform::LINE_TTY) mark_carrier_lost();
  return present;
}

void purge_input() { purge_rx(); }
void purge_output() { purge_tx(); }
int output_pending() { return tx_pending(); }

// ---- [SECTION] keys ----

// -1 when nothing waits; a 0 from the caller makes the next byte a scan code.
static int remote_byte() {
  if (!caller_reachable()) return -1;
  int b = get_byte();
  if (b < 0) return -1;
  if (g->scan_next || b == 0) {
    int s = b;
    if (!g->scan_next) {
      s = get_byte();
      if (s < 0) {
        g->scan_next = true;
        return -1;
      }
    }
    g->scan_next = false;
    if (s != 14) g->scan_pending = s;
    return platform::KEY_ENTER;
  }
  return b;
}

// get_key uses 0 for no key, so -1 is turned into 0. Nothing is lost by this, because remote_byte
// never returns a 0 byte as a key; link_remote_key keeps the -1.
int remote_key() {
  int b = remote_byte();
  return b < 0 ? 0 : b;
}

int link_remote_key() { return remote_byte(); }

static void text_phase_sysop_key(int scan) {
  if (scan == 35) {  // Alt-H: the next status page
    g->rec.status_page = static_cast<int16_t>(g->rec.status_page % 3 + 1);
    draw_status();
  }
}

int get_key() {
  if (!g->rec.link_phase && break_pressed()) g->rec.drop_user = true;
  timer_work();
  check_time();
  if (g->timer.minute_flag) {
    g->timer.minute_flag = false;
    if (g->rec.status_page == 1) draw_status();
  }
  int k = local_key();
  if (k >= 0) {
    g->rec.key_source = 1;
    if (k >= platform::EXTENDED_KEY) {
      text_phase_sysop_key(k & 0xFF);
      return 0;
    }
    if (k == 3) {   // Ctrl-Break on the local keyboard
      g->rec.drop_user = true;
      return 0;
    }
    return k;
  }
  int r = remote_key();
  g->rec.key_source = r ? 2 : 0;
  return r;
}

const char* input_line(int erase_count) {
  size_t n = 0;
  g->line[0] = 0;
  while (!g->rec.drop_user) {
    int k = get_key();
    if (k == 0) {
      console_wait(-1);
      continue;
    }
    if (k == platform::KEY_ENTER) break;
    if (k == platform::KEY_BACKSPACE || k == platform::KEY_RUBOUT) {
      if (n > 0) {
        g->line[--n] = 0;
        show_text("\b \b");
      }
      continue;
    }
    if ((k >= 32 && k <= 126) || (k >= 128 && k <= 255)) {
      if (n >= 127) {
        send_char(7);
        continue;
      }
      g->line[n++] = static_cast<char>(k);
      g->line[n] = 0;
      char echo[2] = {static_cast<char>(k), 0};
      show_text(echo);
    }
  }
  for (size_t i = 0; i < n; i++) g->line[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(g->line[i])));
  for (size_t i = 0; i < static_cast<size_t>(erase_count) + n; i++) send_text("\b \b");
  return g->line;
}

// ---- [SECTION] time ----

int time_left() {
  int start = clock_minutes(g->rec.start_clock);
  int elapsed = minutes_of_day() - (start < 0 ? 0 : start);
  if (elapsed < 0) elapsed += 1440;
  return g->rec.minutes_at_start - elapsed;
}

void check_time() {
  int left = time_left();
  if (g->drop.format == DROP_PCBOARD) pcboard_store_minutes(&g->drop, left);
  if (left < 0) {
    g->rec.exit_reason = EXIT_TIME_EXPIRED;
    g->rec.drop_user = true;
  }
}

int minutes_to_event() {
  int ev = clock_minutes(g->drop.event_time);
  if (ev < 0) return 1440;
  int m = ev - minutes_of_day();
  if (m < 0) m += 1440;
  return m;
}

void set_idle_limits(int warn, int limit) {
  g->rec.idle_warn = static_cast<uint8_t>(warn);
  g->rec.idle_limit = static_cast<uint8_t>(limit);
  restart_idle();
}

static void idle_warning() {
  // The speaker tone is switched off by tvxdoor; the bell goes to the caller
  // unless output is still being sent.
  if (!g->rec.local_caller && caller_reachable() && tx_pending() == 0) {
    put_byte(7);
    port_pump();
  }
}

static void one_tick(bool* carrier_checked) {
  tick_state& t = g->timer;
  if (!g->rec.local_caller && port_is_open() && --t.carrier_countdown <= 0) {
    t.carrier_countdown = CARRIER_CHECK_EVERY;
    // Catching up on many ticks at once reads the line once: a single
    // brief drop-out counts once.
    if (!*carrier_checked) {
      *carrier_checked = true;
      if (!carrier() && ++t.misses >= CARRIER_MISSES_ALLOWED) mark_carrier_lost();
    }
  }
  if (g->rec.line_down) return;
  if (++t.sec_ticks < TICKS_PER_COUNTED_SECOND) return;
  t.sec_ticks = 0;
  if (++t.minute_secs >= COUNTED_SECONDS_PER_MINUTE) {
    t.minute_secs = 0;
    t.minute_flag = true;
  }
  if (g->rec.drop_user) return;  // cut off already: no more warnings
  if (++t.idle_secs >= COUNTED_SECONDS_PER_MINUTE) {
    t.idle_secs = 0;
    t.idle_minutes++;
    if (t.idle_minutes == g->rec.idle_limit) {
      g->rec.exit_reason = EXIT_ERROR;
      idle_warning();
      g->rec.drop_user = true;
    } else if (t.idle_minutes >= g->rec.idle_warn) {
      idle_warning();
    }
  }
}

void timer_work() {
  if (g_hangup_signal && !g->rec.line_down) mark_carrier_lost();
  int64_t now = tick_now();
  tick_state& t = g->timer;
  if (t.last_tick < 0 || t.paused) {
    t.last_tick = now;
    return;
  }
  // A line whose other end has closed is gone for good: no need to wait for
  // ten misses.
  if (!g->rec.local_caller && port_is_open() && port_state().hung_up && !g->rec.line_down) mark_carrier_lost();
  bool checked = false;
  while (t.last_tick < now) {
    t.last_tick++;
    if (g->rec.line_down) continue;
    one_tick(&checked);
  }
}

void console_wait(int timeout_ms) {
  timer_work();
  // Wake for the clocks and the time checks once a second; a serial line's
  // carrier is read from the modem lines, every half second. Other lines
  // end with a hang-up, which ends the wait by itself.
  bool tty = !g->rec.local_caller && port_is_open() && port_line_kind() == platform::LINE_TTY;
  int most = tty ? 500 : 1000;
  int wait = timeout_ms < 0 ? most : std::min(timeout_ms, most);
  int key_fd = g->keyboard ? platform::con_in_fd() : -1;
  if (g->rec.local_caller || !port_is_open()) {
    if (key_fd >= 0) port_wait(wait, key_fd);
    else platform::clock_sleep_ms(wait);
  } else {
    port_wait(wait, key_fd);
  }
  timer_work();
  // During the link get_key is not called: the clock on the status line is
  // kept current here.
  if (g->rec.link_phase && g->timer.minute_flag) {
    g->timer.minute_flag = false;
    if (g->rec.status_page == 1) draw_status();
  }
}

void yield_slice() { console_wait(0); }

// Dropping DTR for 110 ms makes a modem set to follow that signal hang up; the command afterwards
// covers one that is not.
void hang_up() {
  if (!port_is_open()) return;
  lower_dtr();
  platform::clock_sleep_ms(110);
  raise_dtr();
  platform::clock_sleep_ms(110);
  // Only a modem understands the command; a socket or terminal is left alone.
  if (port_line_kind() == platform::LINE_TTY) send_raw("ATH1\r");
}

// ---- [SECTION] status line ----

namespace {

// Pads or cuts the text to 79 columns: padding wipes the old contents, and column 80 stays empty
// because filling the last cell of the bottom row can scroll a terminal.
void status_row(int row, const std::string& text, uint8_t attr = 0x70) {
  platform::con_gotoxy(1, row);
  platform::con_textattr(attr);
  std::string s = text;
  s.resize(79, ' ');
  platform::con_puts(s.c_str());
}

// Writes over the string from a 1-based column, first padding a shorter one with blanks: for
// column 46 it is filled to 45 characters.
void put_at(std::string* s, int col, const std::string& text) {
  if (s->size() < static_cast<size_t>(col - 1)) s->resize(static_cast<size_t>(col - 1), ' ');
  s->replace(static_cast<size_t>(col - 1), std::min(text.size(), s->size() - (col - 1)), text);
}

std::string hhmm(int minutes) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d:%02d", minutes / 60 % 24, minutes % 60);
  return b;
}

}  // namespace

void draw_status() {
  if (!g->terminal || g->rec.status_hidden || !g->rec.screen_display) return;
  const drop_info& d = g->drop;
  std::string r24, r25;
  uint8_t node_attr = 0x70;
  if (g->rec.status_page == 1) {
    if (d.format != DROP_PCBOARD && d.format != DROP_GENERIC) node_attr = 0x7B;
    std::string node = std::string(d.node_text) + " ";
    r24 = node;
    if (d.format != DROP_GENERIC) {
      r24 += "(" + std::string(d.speed_text);
      r24 += d.error_corrected && !g->rec.local_caller ? "E) " : ") ";
    }
    r24 += d.user_record == 1 ? "SYSOP" : d.caller_name;
    if (d.city[0]) r24 += std::string(" - ") + d.city;
    r24.resize(68, ' ');
    r24 += hhmm(minutes_of_day()) + " " + g->rec.start_clock;
    platform::dos_date dt{};
    platform::getdate(&dt);
    char date[16];
    std::snprintf(date, sizeof date, "%02d-%02d-%02d", dt.da_mon, dt.da_day, dt.da_year % 100);
    r25 = date;
    bool text_sec = d.format == DROP_CALLINFO || d.format == DROP_DOORSYS || d.format == DROP_DORINFO;
    if (text_sec) r25 += std::string("  Sec=") + d.security_text;
    else if (d.format != DROP_GENERIC && !(d.format == DROP_PCBOARD && !d.pcboard_newer))
      r25 += "  Sec=" + std::to_string(d.security_level);
    r25 += "          ";
    if (!text_sec) {
      if (d.caller_alarm) r25 += "(A)";
      if (d.page_bell) r25 += "(B)";
      if (d.printer) r25 += "(P)";
    }
    put_at(&r25, 46, "ALT-H=Help");
    put_at(&r25, 72, "Velorian");
  } else if (g->rec.status_page == 2) {
    r24 = " Alt ->  N=Next X=Shell H=Com port status";
    r25 = "   F3=Print F4=Page F5=Shell F7=CallAlarm F8=Exit Door F9=Screen F10=Chat";
  } else {
    platform::line_modem_bits m{};
    bool modem = port_line() && platform::line_modem(const_cast<platform::line_t*>(port_line()), &m);
    bool dcd = modem ? m.dcd : carrier_present();
    r24 = std::string(" DTE Baud: ") + d.dte_text + " ErrCorr: " + (d.error_corrected ? "Yes" : "No") +
          " Carrier : " + d.speed_text;
    std::string uart = g->rec.local_caller                      ? "N/A"
                       : port_line_kind() == platform::LINE_TTY ? "16550A FIFO enabled"
                                                                : "8250/16450";
    r25 = " Uart   : " + uart + " CTS: " + ((modem ? m.cts : true) ? "1" : "0") + " DCD: " + (dcd ? "1" : "0") +
          " DSR: " + ((modem ? m.dsr : true) ? "1" : "0") + " DTR: " + (port_state().dtr ? "1" : "0");
    if (port_state().tx_overflows) put_at(&r24, 67, "TQUEUE FULL");
    if (port_state().xoff) put_at(&r25, 67, "FLOW");
  }
  platform::con_flush();
  if (::write(1, "\x1b" "7", 2) < 0) return;   // the cursor of the output window
  status_row(24, r24, 0x70);
  if (g->rec.status_page == 1) {
    platform::con_gotoxy(1, 24);
    platform::con_textattr(node_attr);
    platform::con_puts(g->drop.node_text);
  }
  status_row(25, r25, 0x70);
  platform::con_textattr(static_cast<uint8_t>(g->attr));
  platform::con_flush();
  if (::write(1, "\x1b" "8", 2) < 0) return;
}

// ---- [SECTION] sysop keys ----

static void shell_out() {
  local_print("\n\nType EXIT to return...\n");
  g->timer.paused = true;
  port_suspend();
  if (g->terminal) {
    platform::con_scroll_region(0, 0);
    platform::con_close();
  }
  const char* shell = std::getenv("COMSPEC");
  if (!shell || !*shell) shell = std::getenv("SHELL");
  if (!shell || !*shell) shell = "/bin/sh";
  // A pipe closed by a successful exec tells a shell that could not start
  // from one that merely ended with an error.
  int report[2] = {-1, -1};
  if (pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;
  // Ctrl-C at the shell is the shell's, not a Control-Break of the door.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &saved);
  pid_t pid = fork();
  int err = errno;
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    execl(shell, shell, static_cast<char*>(nullptr));
    int e = errno;
    if (report[1] >= 0 && ::write(report[1], &e, sizeof e) < 0) {}
    _exit(127);
  }
  if (report[1] >= 0) close(report[1]);
  bool failed = pid < 0;
  if (pid > 0) {
    int e = 0;
    ssize_t n;
    while ((n = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {}
    if (n == static_cast<ssize_t>(sizeof e)) {
      failed = true;
      err = e;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }
  sigaction(SIGINT, &saved, nullptr);
  if (report[0] >= 0) close(report[0]);
  if (g->terminal) {
    platform::con_open(0, 1);
    if (!g->rec.status_hidden && g->rec.screen_display) platform::con_scroll_region(1, 23);
  }
  if (failed) {
    std::string msg = std::string("\n") + shell + ": " + std::strerror(err) + "\n";
    local_print(msg.c_str());
  }
  port_resume();
  g->timer.paused = false;
  g->timer.last_tick = -1;
  timer_work();
  draw_status();
}

void link_sysop_key(int scan) {
  switch (scan) {
    case 35:  // Alt-H
      local_clear();
      local_print("             F5 - Shell\r\n");
      local_print("             F8 - Return user to system\r\n");
      local_print("             F9 - Toggle local display\r\n");
      break;
    case platform::SC_F5:
      shell_out();
      break;
    case platform::SC_F8:
      g->rec.exit_reason = EXIT_SYSOP;
      send_char(0xC1);
      if (g->rec.before_exit) g->rec.before_exit();
      std::exit(1);
    case platform::SC_F9: {
      g->rec.local_display = !g->rec.local_display;
      if (g->rec.local_display_changed) g->rec.local_display_changed(g->rec.local_display);
      local_print(g->rec.local_display ? "\n\nLocal display is now on.\n" : "\n\nLocal display is now off.\n");
      break;
    }
    default:
      break;
  }
}

// ---- [SECTION] opening and closing ----

const char* opening_error_text(int error) {
  switch (error) {
    case DROP_OPEN: return "Error opening system file -> ";
    case DROP_READ: return "Error reading system file -> ";
    case DROP_UNKNOWN: return "Unknown BBS file type -> ";
    case PORT_SYNTAX: return "Port syntax error: USAGE: PORT:AAAA:X AAAA=COMBASE X=IRQ";
    case PORT_NO_DRIVER: return "Fossil driver / DigiBoard driver not installed";
    case DROP_MEMORY: return "Unable to allocate memory";
    case OPEN_LINE_FAILED: return "Unable to open the caller's line: ";
    default: return "";
  }
}

static const port_hooks k_hooks = {
    [] { restart_idle(); },
    [] { return g->rec.drop_user; },
    [] {
      g->rec.drop_user = true;
      g->rec.line_down = true;
    },
    [] { timer_work(); },
};

void console_use_wire(const wire_ops* w) { g->test_wire = w; }

// Compares device and inode because different descriptor numbers can lead to the same terminal or
// socket.
static bool same_file(int a, int b) {
  struct stat sa {}, sb {};
  if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

static void setup_local_console() {
  const platform::line_t* l = port_line();
  bool line_on_stdio = l && (l->in_fd == 0 || l->out_fd == 1 || l->in_fd == 1 || l->out_fd == 0);
  g->stderr_is_line = l && (same_file(2, l->in_fd) || same_file(2, l->out_fd));
  g->terminal = !g->log_forced && !line_on_stdio && isatty(1);
  g->keyboard = false;
  if (g->terminal) {
    platform::con_open(isatty(0) ? 0 : -1, 1);
    g->keyboard = isatty(0);
    if (!g->rec.status_hidden && g->rec.screen_display) {
      platform::con_gotoxy(1, 24);
      platform::con_textattr(0x70);
      platform::con_clreol();
      platform::con_gotoxy(1, 25);
      platform::con_clreol();
      platform::con_textattr(7);
      platform::con_scroll_region(1, 23);
      platform::con_gotoxy(1, 23);
    }
  }
}

int console_open(const char* drop_path, const char* port_arg) {
  console_t& c = g->rec;
  drop_info& d = g->drop;
  d = drop_info{};
  int now = minutes_of_day();
  int r;
  std::string path = drop_path ? drop_path : "";
  if (is_chain_txt(path)) {
    r = convert_chain_txt(path, &d, now);
  } else {
    if (recognise_drop_file(path, &d) == DROP_NONE) return DROP_UNKNOWN;
    r = read_drop_file(path, d.format, &d, now);
  }
  if (r) return r;
  c.screen_display = d.screen_display;
  c.ansi_mode = d.ansi_mode | d.ansi_capable;
  c.minutes_at_start = d.minutes_at_start;
  c.time_credit = d.time_credit;
  c.local_caller = drop_is_local(d);
  standard_port(d.port_number, &g->port);
  if (!c.local_caller) {
    r = port_select(port_arg, &g->port);
    if (r) return r;
  }
  std::string start = hhmm(now);
  std::snprintf(c.start_clock, sizeof c.start_clock, "%s", start.c_str());
  port_set_hooks(k_hooks);
  if (!c.local_caller) {
    if (g->test_wire) {
      port_attach(*g->test_wire, platform::LINE_PTY);
    } else {
      std::string error;
      // DOOR32.SYS names the caller's socket itself, unless a PORT: argument chose a port.
      bool opened = d.line_name[0] && !g->port.from_argument ? port_open_name(d.line_name, &error)
                                                             : port_open(g->port.port_number, &error);
      if (!opened) {
        std::snprintf(c.line_error, sizeof c.line_error, "%s", error.c_str());
        return OPEN_LINE_FAILED;
      }
    }
    if (const char* t = std::getenv("TVX_TELNET"); t && std::strcmp(t, "1") == 0) port_set_telnet(true);
    if (!carrier()) {
      lower_dtr();
      c.line_down = true;
      c.drop_user = true;
    }
  }
  g->open = true;
  g->closed = false;
  g->timer = tick_state{};
  g->timer.last_tick = tick_now();
  setup_local_console();
  c.status_page = 1;
  draw_status();
  if (d.format == DROP_PCBOARD && d.pcboard_newer && d.event_active && !d.event_sliding) {
    int to_event = minutes_to_event();
    if (c.minutes_at_start > to_event) {
      c.minutes_at_start = static_cast<int16_t>(to_event);
      new_line();
      set_colour(platform::LIGHTRED);
      show_text("Time Adjusted due to event message");
    }
  }
  new_line();
  return 0;
}

void console_close() {
  if (!g->open || g->closed) return;
  g->closed = true;
  console_t& c = g->rec;
  if (!c.local_caller && port_is_open() && !c.line_down) carrier_present();
  if (g->drop.format == DROP_PCBOARD) {
    check_time();
    write_back_pcboard(g->drop);
  }
  bool flow_stopped = port_is_open() && port_state().xoff;
  if (flow_stopped) purge_tx();
  if (!c.line_down) {
    new_line();
    if (c.ansi_mode) set_colour(c.exit_colour);
  } else if (!flow_stopped) {
    c.exit_reason = EXIT_CARRIER_LOST;
    c.screen_display = 1;
    if (c.hang_up_after_loss) hang_up();
  }
  if (c.exit_table && c.exit_reason < c.exit_count) {
    const char* text = c.exit_table[c.exit_reason];
    if (!c.line_down) show_text(text);
    else local_print(text);
  }
  if (port_is_open()) port_close();
  if (g->terminal) {
    platform::con_textattr(7);
    platform::con_scroll_region(0, 0);
    platform::con_flush();
    platform::con_close();
  }
}

console_context* console_create() {
  console_context* c = new console_context;
  c->back_end = port_create();
  // The signals of an earlier console's visit are not this one's.
  g_hangup_signal = 0;
  g_break_signal = 0;
  if (!g) console_set_current(c);
  return c;
}

void console_destroy(console_context* c) {
  if (!c) return;
  if (g == c) {
    g = nullptr;
    port_set_current(nullptr);
  }
  port_destroy(c->back_end);
  delete c;
}

void console_set_current(console_context* c) {
  g = c;
  port_set_current(c ? c->back_end : nullptr);
}

console_context* console_current() { return g; }

// ---- [SECTION] signals ----

static void on_hangup(int) { g_hangup_signal = 1; }
static void on_break(int) { g_break_signal = 1; }

// SIGHUP and SIGTERM share one flag and both count as a lost line, while SIGINT is a break.
// SIGPIPE is ignored so that writing to a closed connection returns an error instead of killing
// the process.
void install_signal_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_hangup;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;   // no restart: a blocked poll returns and the loop sees the flag
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = on_break;
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// Reading the flag clears it, so the presses since the last call are reported as one break.
bool break_pressed() {
  if (!g_break_signal) return false;
  g_break_signal = 0;
  return true;
}

}  // namespace door
