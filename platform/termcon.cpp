// The text console of a terminal.
//
// [Input]   bytes from in_fd are decoded into PC key codes: a key queue
//           holds 0 and the scan code of an extended key as two entries.
// [Output]  conio-like calls append to one buffer, flushed before every
//           wait for a key and at con_flush; colours are ANSI sequences.
// [Restore] the terminal's modes are put back at con_close, at exit and on
//           a fatal signal nobody else handles.
#include "platform/termcon.h"
#include "platform/format.h"
#include "platform/keys.h"
#include "platform/text_size.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/clock.h"

namespace platform {

namespace {

// Console state; owned by this module, one console per process.
struct console_state {
  bool open = false;
  int in_fd = -1, out_fd = -1;
  bool in_tty = false;
  bool ansi = false;
  bool raw_set = false;
  termios saved{};
  std::deque<uint8_t> bytes;  // received, not yet decoded
  std::deque<int> keys;       // decoded key codes
  bool eof = false;
  bool after_cr = false;      // a LF right after CR is the same Enter
  std::string out;
  uint8_t attr = 7;           // current attribute (blink, background, foreground)
  int shown_attr = -1;        // attribute last sent to the terminal; -1 unknown
  int x = 1, y = 1;
  int top = 1, bottom = 0;    // scroll region; bottom 0 = the whole screen
  bool cursor_hidden = false;
  int cols = TEXT_COLS, rows = TEXT_ROWS;  // asked of the terminal at opening and at each flush
};
console_state g_con;

// Saved terminal modes for the exit and signal paths, kept apart from the
// state above so the signal path touches nothing but these.
volatile sig_atomic_t g_restore_fd = -1;
termios g_restore_modes{};
bool g_atexit_done = false;

constexpr int kEscWaitMs = 50;  // a lone ESC: nothing follows within this time

void restore_modes() {
  int fd = g_restore_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &g_restore_modes);
}

void at_exit_restore() {
  if (g_con.open) con_close();
  restore_modes();
}

void on_fatal_signal(int sig) {
  restore_modes();
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_signal_restore() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old{};
    if (sigaction(sig, nullptr, &old) != 0) continue;
    if (old.sa_handler != SIG_DFL) continue;  // the program handles it itself
    struct sigaction sa{};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

// ---- input ----

// Reads what is there, waiting up to timeout_ms (-1: no bound) for the first byte.
// Returns false at end of input.
bool fill(int timeout_ms) {
  if (g_con.eof || g_con.in_fd < 0) return false;
  pollfd p{g_con.in_fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return true;
  uint8_t buf[256];
  ssize_t n;
  do {
    n = read(g_con.in_fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EAGAIN) return true;
  if (n <= 0) {
    g_con.eof = true;
    return false;
  }
  g_con.bytes.insert(g_con.bytes.end(), buf, buf + n);
  return true;
}

// The next byte of an escape sequence, waiting briefly for it; -1 if none.
int seq_byte() {
  if (g_con.bytes.empty()) fill(kEscWaitMs);
  if (g_con.bytes.empty()) return -1;
  int b = g_con.bytes.front();
  g_con.bytes.pop_front();
  return b;
}

void push_ext(int scan) {
  g_con.keys.push_back(0);
  g_con.keys.push_back(scan);
}

int alt_scan(int c) {
  static const char rows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  if (c < 'a' || c > 'z') return 0;
  for (int i = 0; i < static_cast<int>(sizeof rows) - 1; ++i)
    if (rows[i] == c) return 16 + i;
  return 0;
}

// CSI number ~ forms (vt and xterm)
int tilde_scan(int n) {
  switch (n) {
    case 1: case 7: return 71;    // Home
    case 2: return 82;            // Ins
    case 3: return 83;            // Del
    case 4: case 8: return 79;    // End
    case 5: return 73;            // PgUp
    case 6: return 81;            // PgDn
    case 11: return 59; case 12: return 60; case 13: return 61; case 14: return 62;
    case 15: return 63; case 17: return 64; case 18: return 65; case 19: return 66;
    case 20: return 67; case 21: return 68;
    default: return 0;
  }
}

int final_scan(int f) {
  switch (f) {
    case 'A': return 72;  // up
    case 'B': return 80;  // down
    case 'C': return 77;  // right
    case 'D': return 75;  // left
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1-F4 (SS3, and CSI with modifiers)
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    default: return 0;
  }
}

void decode_escape() {
  int c = seq_byte();
  if (c < 0) {
    g_con.keys.push_back(27);
    return;
  }
  if (c == 'O') {  // SS3: application cursor keys and F1-F4
    int f = seq_byte();
    if (f < 0) {   // ESC O alone is Alt-O
      push_ext(alt_scan('o'));
      return;
    }
    if (int s = final_scan(f)) push_ext(s);
    return;
  }
  if (c == '[') {
    int first = seq_byte();
    if (first < 0) {
      g_con.keys.push_back(27);
      g_con.keys.push_back('[');
      return;
    }
    if (first == '[') {  // linux console F1-F5: ESC [ [ A..E
      int f = seq_byte();
      if (f >= 'A' && f <= 'E') push_ext(59 + (f - 'A'));
      return;
    }
    int num = 0;
    bool in_first = true;
    int b = first;
    // Parameters and intermediates up to the final byte; modifiers ignored.
    for (int guard = 0; guard < 32; ++guard) {
      if (b < 0) return;  // cut off: drop the fragment
      if (b >= 0x40 && b <= 0x7E) break;
      if (b >= '0' && b <= '9') {
        if (in_first && num < 1000) num = num * 10 + (b - '0');
      } else if (b == ';') {
        in_first = false;
      }
      b = seq_byte();
    }
    if (b < 0x40 || b > 0x7E) return;
    int s = b == '~' ? tilde_scan(num) : final_scan(b);
    if (s) push_ext(s);
    return;
  }
  if (int s = alt_scan(c)) {
    push_ext(s);
    return;
  }
  g_con.keys.push_back(27);  // ESC then an ordinary key
  g_con.bytes.push_front(static_cast<uint8_t>(c));
}

// Decodes everything received so far into keys.
void decode_all() {
  while (!g_con.bytes.empty()) {
    int b = g_con.bytes.front();
    g_con.bytes.pop_front();
    bool cr = false;
    if (b == KEY_ESC) {
      decode_escape();
    } else if (b == KEY_RUBOUT || b == KEY_BACKSPACE) {
      g_con.keys.push_back(KEY_BACKSPACE);
    } else if (b == '\r') {
      g_con.keys.push_back(KEY_ENTER);
      cr = true;
    } else if (b == 0) {
      push_ext(3);  // NUL (Ctrl-@) is what the PC gives as 0, 3
    } else if (b == '\n') {
      if (!g_con.after_cr) g_con.keys.push_back(KEY_ENTER);
    } else {
      g_con.keys.push_back(b);
    }
    g_con.after_cr = cr;
  }
}

// ---- output ----

const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour order to ANSI

void emit_attr() {
  if (!g_con.ansi || g_con.shown_attr == g_con.attr) return;
  uint8_t a = g_con.attr;
  char seq[32];
  std::snprintf(seq, sizeof seq, "\033[0;%s%s3%d;4%dm", (a & 0x08) ? "1;" : "",
                (a & 0x80) ? "5;" : "", kAnsi[a & 7], kAnsi[(a >> 4) & 7]);
  g_con.out += seq;
  g_con.shown_attr = a;
}

void seq(const char* s) {
  if (g_con.ansi) g_con.out += s;
}

int screen_rows() {
  int c, r;
  con_size(&c, &r);
  return r;
}

void put_one(int c) {
  int cols, rows;
  con_size(&cols, &rows);
  int bottom = g_con.bottom ? g_con.bottom : rows;
  switch (c) {
    case '\n':
      g_con.out += g_con.ansi ? "\r\n" : "\n";  // plain text (a log) keeps LF lines
      g_con.x = 1;
      if (g_con.y != bottom && g_con.y < rows) ++g_con.y;
      return;
    case '\r':
      if (g_con.ansi) g_con.out += '\r';
      g_con.x = 1;
      return;
    case '\b':
      g_con.out += '\b';
      if (g_con.x > 1) --g_con.x;
      return;
    case '\t':
      g_con.out += '\t';
      g_con.x = ((g_con.x - 1) / 8 + 1) * 8 + 1;
      if (g_con.x > cols) g_con.x = cols;
      return;
    case 7:
      g_con.out += '\a';
      return;
    default:
      break;
  }
  emit_attr();
  g_con.out += static_cast<char>(c);
  if (++g_con.x > cols) {  // the terminal wraps to the next line
    g_con.x = 1;
    if (g_con.y != bottom && g_con.y < rows) ++g_con.y;
  }
}

void ask_size() {
  winsize ws{};
  if (g_con.out_fd >= 0 && ioctl(g_con.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col && ws.ws_row) {
    g_con.cols = ws.ws_col;
    g_con.rows = ws.ws_row;
  }
}

void write_all(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(g_con.out_fd, s.data() + done, s.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{g_con.out_fd, POLLOUT, 0};
      if (poll(&p, 1, 2000) > 0) continue;
    }
    return;  // a terminal that takes nothing for long: drop the output, never hang
  }
}

}  // namespace

bool con_open(int in_fd, int out_fd) {
  if (g_con.open) con_close();
  g_con = console_state{};
  g_con.in_fd = in_fd;
  g_con.out_fd = out_fd;
  g_con.in_tty = in_fd >= 0 && isatty(in_fd);
  g_con.ansi = out_fd >= 0 && isatty(out_fd);
  ask_size();
  if (g_con.in_tty) {
    termios t{};
    if (tcgetattr(in_fd, &t) != 0) return false;
    g_con.saved = t;
    g_restore_modes = t;
    g_restore_fd = in_fd;
    // Raw single keys without echo; signals stay so Ctrl-C is the break key.
    t.c_iflag &= ~(IGNBRK | INLCR | IGNCR | ICRNL | IXON | IXOFF | ISTRIP);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(in_fd, TCSANOW, &t) != 0) return false;
    g_con.raw_set = true;
    install_signal_restore();
  }
  if (!g_atexit_done) {
    std::atexit(at_exit_restore);
    g_atexit_done = true;
  }
  g_con.open = true;
  return true;
}

void con_close() {
  if (!g_con.open) return;
  if (g_con.bottom) seq("\033[r");
  if (g_con.cursor_hidden) seq("\033[?25h");
  if (g_con.shown_attr >= 0 && g_con.shown_attr != 7) seq("\033[0m");
  con_flush();
  if (g_con.raw_set) tcsetattr(g_con.in_fd, TCSANOW, &g_con.saved);
  g_restore_fd = -1;
  g_con.open = false;
  g_con.raw_set = false;
}

bool con_is_terminal() { return g_con.open && g_con.in_tty; }
int con_in_fd() { return g_con.in_fd; }

int con_kbhit() {
  if (!g_con.keys.empty()) return 1;
  con_flush();
  fill(0);
  decode_all();
  return g_con.keys.empty() ? 0 : 1;
}

int con_getch_timeout(int timeout_ms) {
  if (!g_con.keys.empty()) {
    int k = g_con.keys.front();
    g_con.keys.pop_front();
    return k;
  }
  con_flush();
  int64_t deadline = clock_ms() + (timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    decode_all();
    if (!g_con.keys.empty()) {
      int k = g_con.keys.front();
      g_con.keys.pop_front();
      return k;
    }
    int wait = -1;
    if (timeout_ms >= 0) {
      int64_t left = deadline - clock_ms();
      if (left <= 0) return -1;
      wait = static_cast<int>(left);
    }
    if (!fill(wait)) {
      decode_all();
      if (g_con.keys.empty()) return -1;
    } else if (timeout_ms >= 0 && g_con.bytes.empty() && clock_ms() >= deadline) {
      return -1;
    }
  }
}

int con_getch() { return con_getch_timeout(-1); }

int con_key_wait_ms(int timeout_ms) {
  if (!g_con.keys.empty()) return 1;
  con_flush();
  int64_t deadline = clock_ms() + (timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    decode_all();
    if (!g_con.keys.empty()) return 1;
    if (g_con.eof) return -1;
    int64_t left = deadline - clock_ms();
    if (left <= 0) return 0;
    if (!fill(static_cast<int>(left)) && g_con.bytes.empty() && g_con.keys.empty()) return -1;
  }
}

void con_textcolor(int c) {
  g_con.attr = static_cast<uint8_t>((g_con.attr & 0x70) | (c & 0x0F) | (c & 0x80));
}
void con_textbackground(int c) {
  g_con.attr = static_cast<uint8_t>((g_con.attr & 0x8F) | ((c & 7) << 4));
}
void con_textattr(uint8_t attr) { g_con.attr = attr; }

void con_clrscr() {
  emit_attr();
  seq("\033[2J\033[H");
  g_con.x = g_con.y = 1;
}

void con_clreol() {
  emit_attr();
  seq("\033[K");
}

void con_gotoxy(int x, int y) {
  int cols, rows;
  con_size(&cols, &rows);
  if (x < 1 || y < 1 || x > cols || y > rows) return;  // conio ignores moves off the screen
  char s[48];
  std::snprintf(s, sizeof s, "\033[%d;%dH", y, x);
  seq(s);
  g_con.x = x;
  g_con.y = y;
}

void con_scroll_region(int top, int bottom) {
  int rows = screen_rows();
  if (top <= 0 && bottom <= 0) {
    seq("\033[r");
    g_con.top = 1;
    g_con.bottom = 0;
  } else {
    if (top < 1) top = 1;
    if (bottom > rows || bottom <= 0) bottom = rows;
    if (top >= bottom) return;
    char s[48];
    std::snprintf(s, sizeof s, "\033[%d;%dr", top, bottom);
    seq(s);
    g_con.top = top;
    g_con.bottom = bottom;
  }
  // Setting the region homes the cursor; put it back where the program left it.
  char s[48];
  std::snprintf(s, sizeof s, "\033[%d;%dH", g_con.y, g_con.x);
  seq(s);
}

void con_cursor(bool visible) {
  seq(visible ? "\033[?25h" : "\033[?25l");
  g_con.cursor_hidden = !visible;
}

void con_puts(const char* s) {
  if (!s) return;
  for (; *s; ++s) put_one(static_cast<uint8_t>(*s));
  if (g_con.out.size() > 8192) con_flush();
}

void con_putch(int c) { put_one(c & 0xFF); }

void con_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  con_puts(text.c_str());
}

void con_flush() {
  if (g_con.out.empty()) return;
  if (g_con.out_fd >= 0) write_all(g_con.out);
  g_con.out.clear();
  ask_size();
}

int con_wherex() { return g_con.x; }
int con_wherey() { return g_con.y; }

void con_size(int* cols, int* rows) {
  if (cols) *cols = g_con.cols;
  if (rows) *rows = g_con.rows;
}

void con_set_ansi(bool on) {
  g_con.ansi = on;
  g_con.shown_attr = -1;
}

}  // namespace platform
