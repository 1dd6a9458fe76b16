/*
 * Drives the platform line layer against real kernel objects: pseudo-terminals, loopback TCP
 * connections, socket pairs and a forked child. A line is opened by port number, where a TVX_COMn
 * environment variable can name the device, or directly by name; bytes then pass through it and
 * the far end is closed to see how a hang-up is reported. Those variables belong to the whole
 * process, so a test that sets one clears it at its end, and an early ASSERT exit leaves it set.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstdlib>
#include <string>

#include "platform/line.h"
#include "pty_pair.h"

using namespace platform;

namespace {

// A listening socket on the loopback interface for tcp: lines.
struct Listener {
  int fd = -1;
  int port = 0;
  // Binds with port 0, so the kernel picks a free port and getsockname reads it back; runs side by
  // side cannot collide on a number. If any step fails, fd ends as -1, which callers check before
  // using port.
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      close(fd);
      fd = -1;
    }
    port = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  // Waits at most two seconds, so a connection that never comes fails the test instead of hanging
  // it. The caller must close the returned descriptor; -1 means none came.
  int take() {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

// Gathers at least want bytes, as a stream may deliver them in pieces. A read of 0 is a time-out
// and is tried again, a negative one ends the loop; 50 tries of 100 ms bound it to about five
// seconds. It can return more than want, since each read takes up to 256 bytes.
std::string read_some(line_t* l, int want) {
  std::string got;
  uint8_t buf[256];
  for (int i = 0; i < 50 && static_cast<int>(got.size()) < want; ++i) {
    int n = line_read(l, buf, sizeof buf, 100);
    if (n < 0) break;
    got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  return got;
}

}  // namespace

TEST(Line, DeviceNames) {
  unsetenv("TVX_COM2");
  // Port numbers count from 1 but ttyS devices from 0, so 2 gives ttyS1; port 0 has no device and
  // gives an empty name.
  EXPECT_EQ(line_device(2, false), "/dev/ttyS1");
  setenv("TVX_COM2", "tcp:localhost:2323", 1);
  EXPECT_EQ(line_device(2, false), "tcp:localhost:2323");
  unsetenv("TVX_COM2");
  EXPECT_EQ(line_device(9, true), "/dev/ttyS8");
  EXPECT_EQ(line_device(0, false), "");
}

TEST(Line, BadLineNamesAreClearErrors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  // A regular file opens without trouble but is no terminal, which separates this case from the
  // missing path. The process id keeps parallel runs apart.
  std::string notty = "/tmp/tvx_line_plain_" + std::to_string(getpid());
  FILE* f = fopen(notty.c_str(), "w");
  ASSERT_TRUE(f);
  fclose(f);
  struct { std::string name; bool door; const char* text; } cases[] = {
      {"stdio", false, "only the door"},
      {"fd:abc", false, "not an open descriptor"},
      {"fd:987654", false, "not an open descriptor"},
      {"fd:-1", false, "not an open descriptor"},
      {"tcp:nohostport", false, "HOST:PORT"},
      {"tcp:127.0.0.1:99999", false, "bad port"},
      {"/nonexistent/tty", false, "No such file"},
      {notty, false, "not a serial device"},
      {"", false, "no device"},
  };
  for (auto& c : cases) {
    line_t l;
    std::string err;
    EXPECT_FALSE(line_open_name(c.name, c.door, &l, &err)) << c.name;
    EXPECT_NE(err.find(c.text), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(l.in_fd, -1);
  }
  line_t l;
  std::string err;
  EXPECT_FALSE(line_open(12, false, &l, &err));
  // The web page's own line, asked for outside the page.
  EXPECT_FALSE(line_open_name("web", false, &l, &err));
  EXPECT_NE(err.find("only inside the web page"), std::string::npos) << err;
  unlink(notty.c_str());
  close(fds[0]);
}

TEST(Line, PtyRawBothWaysFormatAndHangUp) {
  PtyPair p;
  ASSERT_GE(p.master, 0);
  termios t{};
  tcgetattr(p.slave, &t);
  // Sets a speed and a HUPCL flag that differ from what the open line should use, so that both the
  // change on opening and the restoring on closing can be seen.
  cfsetospeed(&t, B1200);
  cfsetispeed(&t, B1200);
  t.c_cflag |= HUPCL;
  tcsetattr(p.slave, TCSANOW, &t);
  termios before = t;

  setenv("TVX_COM4", p.path.c_str(), 1);
  line_t l;
  std::string err;
  ASSERT_TRUE(line_open(4, false, &l, &err)) << err;
  EXPECT_EQ(l.kind, LINE_PTY);
  // Terminal modes belong to the device, not to one descriptor, so p.slave shows what was set
  // through the line's own.
  tcgetattr(p.slave, &t);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_cflag & HUPCL, 0u);
  EXPECT_TRUE(line_set_format(&l, 0, 'N', 8, 1));  // rate 0: as it was
  tcgetattr(p.slave, &t);
  EXPECT_EQ(cfgetospeed(&t), B1200);  // (a pty keeps no character format to check)
  EXPECT_TRUE(line_set_format(&l, 2400, 'N', 8, 1));
  tcgetattr(p.slave, &t);
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(line_set_format(&l, 14400, 'N', 8, 1));

  // Binary bytes both ways, untouched by the terminal driver.
  const uint8_t out[] = {'\r', '\n', 0x03, 0x11, 0x13, 0x7F, 0xFF, 0x00};
  EXPECT_EQ(line_write(&l, out, sizeof out, 500), static_cast<int>(sizeof out));
  EXPECT_EQ(p.receive(), std::string(reinterpret_cast<const char*>(out), sizeof out));
  // The length is given because these are raw bytes: a cooked terminal would turn the carriage
  // return into a newline and 0x03 and 0x1a into signals.
  ASSERT_TRUE(p.send(std::string("\r\x03\x1a\xff", 4)));
  EXPECT_EQ(read_some(&l, 4), std::string("\r\x03\x1a\xff", 4));
  uint8_t b;
  EXPECT_EQ(line_read(&l, &b, 1, 20), 0);  // nothing: a bounded time-out
  EXPECT_FALSE(line_readable(&l, 10));

  line_close(&l);
  tcgetattr(p.slave, &t);
  EXPECT_EQ(t.c_lflag, before.c_lflag);  // the modes are put back
  EXPECT_EQ(cfgetospeed(&t), B1200);

  ASSERT_TRUE(line_open(4, false, &l, &err)) << err;
  EXPECT_TRUE(line_carrier(&l));
  p.close_master();
  EXPECT_FALSE(line_carrier(&l));
  // A hang-up reads as -1, unlike the 0 of a quiet line above.
  EXPECT_EQ(line_read(&l, &b, 1, 100), -1);
  EXPECT_TRUE(l.hung_up);
  EXPECT_EQ(line_write(&l, out, 1, 100), -1);
  line_close(&l);
  unsetenv("TVX_COM4");
}

TEST(Line, WriteGivesUpAtItsBound) {
  PtyPair p;
  line_t l;
  std::string err;
  ASSERT_TRUE(line_open_name(p.path, false, &l, &err)) << err;
  std::string block(4096, 'x');
  int total = 0;
  int64_t t0 = clock_ms();
  for (int i = 0; i < 200; ++i) {  // nobody reads the master: the buffer fills
    int w = line_write(&l, reinterpret_cast<const uint8_t*>(block.data()), 4096, 30);
    ASSERT_GE(w, 0);
    total += w;
    if (w < 4096) break;
  }
  // 200 full blocks would make 819200 bytes, so a smaller total proves that a write came back
  // short, with a count and not an error.
  EXPECT_LT(total, 200 * 4096);
  EXPECT_LT(clock_ms() - t0, 5000);
  line_close(&l);
}

TEST(Line, TcpConnectsAndIsHandedOnAcrossPrograms) {
  Listener srv;
  ASSERT_GE(srv.fd, 0);
  std::string name = "tcp:127.0.0.1:" + std::to_string(srv.port);
  setenv("TVX_COM3", name.c_str(), 1);
  line_t l;
  std::string err;
  ASSERT_TRUE(line_open(3, false, &l, &err)) << err;
  EXPECT_EQ(l.kind, LINE_SOCKET);
  // Accepting after line_open works in one thread because the kernel completes the connection from
  // the listen queue.
  int peer = srv.take();
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(line_set_format(&l, 2400, 'N', 8, 1));  // no speed on a socket
  EXPECT_EQ(line_write(&l, reinterpret_cast<const uint8_t*>("  <"), 3, 500), 3);
  char buf[16] = {};
  pollfd pp{peer, POLLIN, 0};
  ASSERT_GT(poll(&pp, 1, 1000), 0);
  EXPECT_EQ(read(peer, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "  <");

  // Closing before the other program starts keeps the connection for it.
  line_close(&l);
  // Closing has rewritten the variable from the tcp: name to an fd: one, which the next open takes
  // up.
  std::string handed = std::getenv("TVX_COM3");
  ASSERT_EQ(handed.rfind("fd:", 0), 0u) << handed;
  line_t next;
  ASSERT_TRUE(line_open(3, false, &next, &err)) << err;
  EXPECT_EQ(next.kind, LINE_SOCKET);
  // Sent on the first connection, so it reaches next only if that same connection was kept and not
  // dialled anew.
  ASSERT_EQ(write(peer, ".", 1), 1);
  EXPECT_EQ(read_some(&next, 1), ".");
  EXPECT_TRUE(line_carrier(&next));
  close(peer);  // the door hangs up
  uint8_t b;
  EXPECT_EQ(line_read(&next, &b, 1, 500), -1);
  EXPECT_FALSE(line_carrier(&next));
  EXPECT_EQ(line_write(&next, &b, 1, 100), -1);  // no SIGPIPE, a hang-up
  line_close(&next);
  unsetenv("TVX_COM3");
}

TEST(Line, InheritedDescriptorAndStdio) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  line_t l;
  std::string err;
  ASSERT_TRUE(line_open_name("fd:" + std::to_string(sv[0]), false, &l, &err)) << err;
  EXPECT_EQ(l.kind, LINE_SOCKET);
  EXPECT_FALSE(l.owns_fd);
  ASSERT_EQ(write(sv[1], "ab", 2), 2);
  EXPECT_EQ(read_some(&l, 2), "ab");
  line_close(&l);
  EXPECT_GE(fcntl(sv[0], F_GETFD), 0);  // an inherited descriptor stays open
  close(sv[0]);
  close(sv[1]);

  line_t s;
  ASSERT_TRUE(line_open_name("stdio", true, &s, &err)) << err;
  EXPECT_EQ(s.kind, LINE_STDIO);
  EXPECT_EQ(s.in_fd, 0);
  EXPECT_EQ(s.out_fd, 1);
  line_close(&s);
  EXPECT_GE(fcntl(1, F_GETFD), 0);
}

// A BBS that hands the caller's socket over as standard input and output:
// the caller hanging up is a hang-up of the line, not a SIGPIPE death.
TEST(Line, StdioSocketHangUpIsNoSignal) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // A child process is needed because its descriptors 0 and 1 are replaced, and a SIGPIPE would
  // otherwise kill the whole test run.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(sv[0], 0);
    dup2(sv[0], 1);
    close(sv[0]);
    // While the child held its own copy of the caller's end, the parent's close would not hang up
    // the line.
    close(sv[1]);
    line_t l;
    std::string err;
    // Each failure has its own exit status: 10 for opening, 11 for the first byte, 13 for a
    // carrier that stays, 12 for writes that never fail. _exit skips the exit handlers and buffers
    // copied from the parent.
    if (!line_open_name("stdio", true, &l, &err)) _exit(10);
    uint8_t b;
    if (line_read(&l, &b, 1, 2000) != 1 || b != 'q') _exit(11);
    for (int i = 0; i < 2000 && line_carrier(&l); ++i) usleep(1000);  // until the caller is gone
    if (line_carrier(&l)) _exit(13);
    uint8_t big[4096] = {};
    for (int i = 0; i < 100; ++i)
      if (line_write(&l, big, sizeof big, 100) < 0) _exit(0);
    _exit(12);
  }
  close(sv[0]);
  ASSERT_EQ(write(sv[1], "q", 1), 1);
  usleep(20000);
  close(sv[1]);
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st)) << "killed by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  EXPECT_EQ(WEXITSTATUS(st), 0);
}
