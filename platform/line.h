// Port n (1-9) to an open descriptor: TVX_COM<n> names a serial device or
// pseudo-terminal path, "tcp:HOST:PORT", "fd:N", "stdio" (door only) or
// "web" (the web page's connection, only inside the page);
// without it /dev/ttyS<n-1>. On a tty: raw 8-N-1, HUPCL cleared so DTR
// stays up for the next program, carrier from the modem lines. On a pty or
// socket carrier is present until the other end hangs up. A tcp: line is
// handed on across process replacement: line_close leaves the connection
// open for the next program and names it in TVX_COM<n> as fd:N, so the
// door sees one unbroken conversation.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

enum line_kind { LINE_NONE, LINE_TTY, LINE_PTY, LINE_SOCKET, LINE_STDIO, LINE_FD, LINE_WEB };
// The descriptor a web line shows: no real one, but never -1, which means closed.
constexpr int WEB_LINE_FD = 0x7FFF0000;

struct line_t {
  int in_fd = -1, out_fd = -1;
  line_kind kind = LINE_NONE;
  bool hung_up = false;        // the other end closed (read returned 0 / EIO / HUP)
  bool owns_fd = false;        // close on line_close
  int port = 0;                // 1-9 when opened by port number
  bool modes_saved = false;    // a terminal whose modes line_close puts back
  uint8_t saved_modes[64] = {};  // its termios, kept opaque here
};

struct line_modem_bits { bool cts, dsr, dcd, ri, dtr, rts; };

std::string line_device(int port, bool door);          // what TVX_COM<n> or the default names
bool line_open(int port, bool door, line_t* out, std::string* error);
bool line_open_name(const std::string& name, bool door, line_t* out, std::string* error);
void line_close(line_t* l);
// rate 0 leaves speed and format as they are. false: the rate is not supported.
bool line_set_format(line_t* l, long rate, char parity, int data_bits, int stop_bits);
bool line_carrier(line_t* l);
int line_read(line_t* l, uint8_t* buf, int max, int timeout_ms);   // bytes, 0 timeout, -1 hung up
int line_write(line_t* l, const uint8_t* buf, int n, int timeout_ms); // bytes written, -1 hung up
bool line_readable(line_t* l, int timeout_ms);
void line_set_rts(line_t* l, bool on);
void line_set_dtr(line_t* l, bool on);
void line_send_break(line_t* l);
void line_drain(line_t* l);
bool line_modem(line_t* l, line_modem_bits* out);  // false when the line has no modem lines

}  // namespace platform
