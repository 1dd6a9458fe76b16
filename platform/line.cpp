// Ports to descriptors: serial devices and pseudo-terminals by path, TCP
// connections, inherited descriptors and the door's standard input/output.
// Reads and writes are bounded by poll; nothing here waits without a limit.
#include "platform/line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/web.h"

namespace platform {

static_assert(sizeof(termios) <= sizeof(line_t::saved_modes), "termios fits the saved modes");

namespace {

constexpr int kConnectTimeoutMs = 10000;

bool fd_is_socket(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool fd_is_fifo(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool has_modem_lines(int fd) {
  int bits = 0;
  return ioctl(fd, TIOCMGET, &bits) == 0;
}

// Raw mode for binary data; the character format and speed stay as they
// are until line_set_format gives a rate. HUPCL is cleared so closing keeps
// DTR up for the program that follows.
bool make_raw(line_t* l, int fd, std::string* error) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    if (error) *error = std::string("tcgetattr: ") + std::strerror(errno);
    return false;
  }
  if (!l->modes_saved) {
    termios keep = t;
    if (has_modem_lines(fd)) keep.c_cflag &= ~HUPCL;  // a modem line stays up after us
    std::memcpy(l->saved_modes, &keep, sizeof keep);
    l->modes_saved = true;
  }
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~HUPCL;
  t.c_cflag |= CREAD | CLOCAL;  // carrier is watched through the modem lines, not the driver
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    if (error) *error = std::string("tcsetattr: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void classify_tty(line_t* l) { l->kind = has_modem_lines(l->in_fd) ? LINE_TTY : LINE_PTY; }

// Writing to a pipe or socket whose reader is gone must be a hang-up, not a
// signal that ends the program (a socket as standard output is written
// with write(), which cannot ask for MSG_NOSIGNAL).
void quiet_sigpipe(int fd) {
  if (!fd_is_fifo(fd) && !fd_is_socket(fd)) return;
  struct sigaction old{};
  if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

bool parse_int(const std::string& s, long lo, long hi, long* out) {
  if (s.empty() || s.size() > 10) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool open_tcp(const std::string& hostport, line_t* out, std::string* error) {
  size_t colon = hostport.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    if (error) *error = "tcp: needs HOST:PORT";
    return false;
  }
  std::string host = hostport.substr(0, colon), port = hostport.substr(colon + 1);
  long pn = 0;
  if (!parse_int(port, 1, 65535, &pn)) {
    if (error) *error = "tcp: bad port \"" + port + "\"";
    return false;
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int g = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
  if (g != 0) {
    if (error) *error = "tcp: " + host + ": " + gai_strerror(g);
    return false;
  }
  int fd = -1;
  std::string why = "no address";
  for (addrinfo* a = res; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int pr;
      do {
        pr = poll(&p, 1, kConnectTimeoutMs);
      } while (pr < 0 && errno == EINTR);
      int err = 0;
      socklen_t len = sizeof err;
      if (pr <= 0) {
        err = ETIMEDOUT;
      } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        err = errno;
      }
      r = err ? -1 : 0;
      errno = err;
    }
    if (r == 0) break;
    why = std::strerror(errno);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) {
    if (error) *error = "tcp: " + hostport + ": " + why;
    return false;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // the link sends small frames
  out->in_fd = out->out_fd = fd;
  out->kind = LINE_SOCKET;
  out->owns_fd = true;
  return true;
}

// Carrier on a line without modem lines: present until the other end hangs up.
bool peer_still_there(line_t* l) {
  if (l->hung_up) return false;
  pollfd p{l->in_fd, POLLIN, 0};
#ifdef POLLRDHUP
  p.events |= POLLRDHUP;  // sockets (also as stdio or fd:N); ignored elsewhere
#endif
  if (poll(&p, 1, 0) > 0) {
    short gone = POLLHUP | POLLERR | POLLNVAL;
#ifdef POLLRDHUP
    gone |= POLLRDHUP;
#endif
    // Data still waiting is read first; the hang-up shows when it runs out.
    int waiting = 0;
    if ((p.revents & gone) && (!(p.revents & POLLIN) ||
                               (ioctl(l->in_fd, FIONREAD, &waiting) == 0 && waiting == 0)))
      l->hung_up = true;
    if ((p.revents & (POLLERR | POLLNVAL))) l->hung_up = true;
  }
  return !l->hung_up;
}

}  // namespace

std::string line_device(int port, bool door) {
  (void)door;
  if (port < 1 || port > 9) return std::string();
  char name[16];
  std::snprintf(name, sizeof name, "TVX_COM%d", port);
  if (const char* v = std::getenv(name); v && *v) return v;
  return "/dev/ttyS" + std::to_string(port - 1);
}

bool line_open(int port, bool door, line_t* out, std::string* error) {
  if (port < 1 || port > 9) {
    if (error) *error = "no such port " + std::to_string(port);
    return false;
  }
  bool ok = line_open_name(line_device(port, door), door, out, error);
  if (ok) out->port = port;
  return ok;
}

bool line_open_name(const std::string& name, bool door, line_t* out, std::string* error) {
  *out = line_t{};
  if (name.empty()) {
    if (error) *error = "no device named";
    return false;
  }
  if (name == "stdio") {
    if (!door) {
      if (error) *error = "stdio is a connection only the door can use";
      return false;
    }
    out->in_fd = 0;
    out->out_fd = 1;
    out->kind = LINE_STDIO;
    if (fcntl(0, F_GETFD) < 0 || fcntl(1, F_GETFD) < 0) {
      if (error) *error = "stdio: standard input or output is closed";
      return false;
    }
    if (isatty(0) && !make_raw(out, 0, error)) return false;
    quiet_sigpipe(1);
    return true;
  }
  if (name.rfind("fd:", 0) == 0) {
    long n = 0;
    if (!parse_int(name.substr(3), 0, INT_MAX, &n) || fcntl(static_cast<int>(n), F_GETFD) < 0) {
      if (error) *error = "\"" + name + "\" is not an open descriptor";
      return false;
    }
    int fd = static_cast<int>(n);
    out->in_fd = out->out_fd = fd;
    out->owns_fd = false;  // inherited: it stays open for whoever runs next
    if (isatty(fd)) {
      classify_tty(out);
      if (!make_raw(out, fd, error)) return false;
    } else {
      out->kind = fd_is_socket(fd) ? LINE_SOCKET : LINE_FD;
      quiet_sigpipe(fd);
    }
    return true;
  }
  if (name.rfind("tcp:", 0) == 0) return open_tcp(name.substr(4), out, error);
  if (name == "web") {
    if (!web_line_open(error)) return false;
    out->in_fd = out->out_fd = WEB_LINE_FD;
    out->kind = LINE_WEB;
    return true;
  }

  int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = name + ": " + std::strerror(errno);
    return false;
  }
  out->in_fd = out->out_fd = fd;
  out->owns_fd = true;
  if (!isatty(fd)) {
    close(fd);
    *out = line_t{};
    if (error) *error = name + ": not a serial device or terminal";
    return false;
  }
  classify_tty(out);
  if (!make_raw(out, fd, error)) {
    close(fd);
    *out = line_t{};
    return false;
  }
  return true;
}

void line_close(line_t* l) {
  if (!l || l->in_fd < 0) return;
  if (l->kind == LINE_WEB) {  // the page keeps the connection for the next program
    *l = line_t{};
    return;
  }
  if (l->modes_saved) {
    termios t{};
    std::memcpy(&t, l->saved_modes, sizeof t);
    tcsetattr(l->in_fd, TCSANOW, &t);
  }
  if (l->kind == LINE_SOCKET && l->owns_fd && l->port > 0 && !l->hung_up) {
    // Hand the connection on: the next program of the visit opens fd:N.
    int fl = fcntl(l->in_fd, F_GETFD);
    if (fl >= 0) fcntl(l->in_fd, F_SETFD, fl & ~FD_CLOEXEC);
    char name[16];
    std::snprintf(name, sizeof name, "TVX_COM%d", l->port);
    setenv(name, ("fd:" + std::to_string(l->in_fd)).c_str(), 1);
  } else if (l->owns_fd) {
    close(l->in_fd);
    if (l->out_fd != l->in_fd) close(l->out_fd);
  }
  *l = line_t{};
}

bool line_set_format(line_t* l, long rate, char parity, int data_bits, int stop_bits) {
  if (!l || l->in_fd < 0) return false;
  if (rate == 0) return true;
  speed_t sp;
  switch (rate) {
    case 110: sp = B110; break;
    case 150: sp = B150; break;
    case 300: sp = B300; break;
    case 600: sp = B600; break;
    case 1200: sp = B1200; break;
    case 2400: sp = B2400; break;
    case 4800: sp = B4800; break;
    case 9600: sp = B9600; break;
    case 19200: sp = B19200; break;
    case 38400: sp = B38400; break;
    case 57600: sp = B57600; break;
    case 115200: sp = B115200; break;
    default: return false;
  }
  if (l->kind != LINE_TTY && l->kind != LINE_PTY && !isatty(l->in_fd)) return true;  // no speed to set
  termios t{};
  if (tcgetattr(l->in_fd, &t) != 0) return false;
  cfsetispeed(&t, sp);
  cfsetospeed(&t, sp);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  switch (data_bits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  if (parity == 'E' || parity == 'e') t.c_cflag |= PARENB;
  if (parity == 'O' || parity == 'o') t.c_cflag |= PARENB | PARODD;
  if (stop_bits == 2) t.c_cflag |= CSTOPB;
  return tcsetattr(l->in_fd, TCSANOW, &t) == 0;
}

bool line_carrier(line_t* l) {
  if (!l || l->in_fd < 0) return false;
  if (l->kind == LINE_WEB) return !l->hung_up && web_line_up();
  if (l->kind == LINE_TTY) {
    int bits = 0;
    if (ioctl(l->in_fd, TIOCMGET, &bits) == 0) return (bits & TIOCM_CD) != 0;
  }
  return peer_still_there(l);
}

bool line_modem(line_t* l, line_modem_bits* out) {
  if (!l || l->in_fd < 0 || l->kind != LINE_TTY) return false;
  int bits = 0;
  if (ioctl(l->in_fd, TIOCMGET, &bits) != 0) return false;
  out->cts = bits & TIOCM_CTS;
  out->dsr = bits & TIOCM_DSR;
  out->dcd = bits & TIOCM_CD;
  out->ri = bits & TIOCM_RI;
  out->dtr = bits & TIOCM_DTR;
  out->rts = bits & TIOCM_RTS;
  return true;
}

bool line_readable(line_t* l, int timeout_ms) {
  if (!l || l->in_fd < 0) return false;
  if (l->hung_up) return true;  // the next read reports it
  if (l->kind == LINE_WEB) return web_line_readable(timeout_ms);
  pollfd p{l->in_fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

int line_read(line_t* l, uint8_t* buf, int max, int timeout_ms) {
  if (!l || l->in_fd < 0 || l->hung_up) return -1;
  if (max <= 0) return 0;
  if (l->kind == LINE_WEB) {
    int n = web_line_read(buf, max, timeout_ms);
    if (n < 0) l->hung_up = true;
    return n;
  }
  if (l->kind == LINE_SOCKET && timeout_ms <= 0) {
    // Nothing to wait for: one read says whether bytes, nothing yet or the end.
    for (;;) {
      ssize_t n = recv(l->in_fd, buf, static_cast<size_t>(max), MSG_DONTWAIT);
      if (n > 0) return static_cast<int>(n);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
      l->hung_up = true;
      return -1;
    }
  }
  int64_t deadline = clock_ms() + (timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    pollfd p{l->in_fd, POLLIN, 0};
    int64_t left = deadline - clock_ms();
    int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    if (p.revents & POLLNVAL) {
      l->hung_up = true;
      return -1;
    }
    ssize_t n = l->kind == LINE_SOCKET ? recv(l->in_fd, buf, static_cast<size_t>(max), MSG_DONTWAIT)
                                       : read(l->in_fd, buf, static_cast<size_t>(max));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && errno == EINTR) continue;
    // A terminal in raw mode (VMIN 0, VTIME 0) reads 0 when the bytes poll saw
    // have not yet reached the line discipline (a pty hands them on a moment
    // later): that is "nothing yet". A real hang-up shows as POLLHUP or EIO.
    bool tty_nothing_yet = n == 0 && !(p.revents & POLLHUP) && l->kind != LINE_SOCKET && isatty(l->in_fd);
    if ((n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) || tty_nothing_yet) {
      if (clock_ms() >= deadline) return 0;
      if (tty_nothing_yet) poll(nullptr, 0, 1);  // let the pty deliver; no busy loop
      continue;
    }
    l->hung_up = true;  // end of input, EIO from a pty whose master closed, a reset
    return -1;
  }
}

int line_write(line_t* l, const uint8_t* buf, int n, int timeout_ms) {
  if (!l || l->out_fd < 0 || l->hung_up) return -1;
  if (l->kind == LINE_WEB) {
    int w = web_line_write(buf, n);
    if (w < 0) l->hung_up = true;
    return w;
  }
  int64_t deadline = clock_ms() + (timeout_ms < 0 ? 0 : timeout_ms);
  int done = 0;
  while (done < n) {
    pollfd p{l->out_fd, POLLOUT, 0};
    int64_t left = deadline - clock_ms();
    int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // no room within the bound
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL) && !(p.revents & POLLOUT)) {
      l->hung_up = true;
      return done ? done : -1;
    }
    // A blocking descriptor (stdio, fd:N) takes at most a small piece after
    // POLLOUT so a write cannot outlast the bound by much.
    size_t chunk = static_cast<size_t>(n - done);
    if (l->kind == LINE_STDIO || l->kind == LINE_FD) chunk = chunk > 512 ? 512 : chunk;
    ssize_t w = l->kind == LINE_SOCKET
                    ? send(l->out_fd, buf + done, chunk, MSG_NOSIGNAL | MSG_DONTWAIT)
                    : write(l->out_fd, buf + done, chunk);
    if (w > 0) {
      done += static_cast<int>(w);
      continue;
    }
    if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (clock_ms() >= deadline) break;
      continue;
    }
    l->hung_up = true;  // EPIPE, EIO, ECONNRESET
    return done ? done : -1;
  }
  return done;
}

void line_set_rts(line_t* l, bool on) {
  if (!l || l->kind != LINE_TTY) return;
  int bit = TIOCM_RTS;
  ioctl(l->in_fd, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void line_set_dtr(line_t* l, bool on) {
  if (!l || l->kind != LINE_TTY) return;
  int bit = TIOCM_DTR;
  ioctl(l->in_fd, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void line_send_break(line_t* l) {
  if (!l || l->in_fd < 0 || !isatty(l->in_fd)) return;
  tcsendbreak(l->in_fd, 0);
}

void line_drain(line_t* l) {
  if (!l || l->out_fd < 0) return;
  if (l->kind == LINE_TTY) tcdrain(l->out_fd);  // a pty's reader may never drain it
}

}  // namespace platform
