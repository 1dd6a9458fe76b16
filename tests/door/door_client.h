// A test caller for tvxdoor: runs the door on a pseudo-terminal pair (the
// caller's line), optionally a second pair as the sysop's console, and
// speaks the link's frames to it. Every read has a bound.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/requests.h"

namespace door_test {

// The text of a 52-line DOOR.SYS for a remote caller on COM1 at 38400 baud
// with `minutes` left in the visit.
inline std::string door_sys_text(const std::string& name, int minutes = 60, const std::string& graphics = "NG") {
  std::string s;
  for (int i = 1; i <= 52; i++) {
    std::string l = "0";
    if (i == 1) l = "COM1:";
    if (i == 2) l = "38400";
    if (i == 6) l = "Y";
    if (i == 10) l = name;
    if (i == 19) l = std::to_string(minutes);
    if (i == 20) l = graphics;
    if (i == 39) l = "N";
    s += l + "\r\n";
  }
  return s;
}

inline std::string door_binary() {
  if (const char* p = std::getenv("TVX_DOOR_BIN")) return p;
  return std::string(TVX_BIN_DIR) + "/tvxdoor";
}

inline int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline void raw_mode(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
}

// The link's frames spoken by a test caller L that has `seen` (bytes
// received), `pos` (how far they are taken), send(string) and link_byte().
template <class L>
bool link_request(L& l, uint8_t code, const std::vector<uint8_t>& data) {
  l.pos = l.seen.size();
  uint16_t len = static_cast<uint16_t>(data.size());
  uint16_t sum = lnk::frame_checksum(code, data.data(), len);
  std::vector<uint8_t> bytes = {code, static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
                                static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  std::string out;
  for (uint8_t b : bytes) {
    uint8_t c[2];
    lnk::encode_link_byte(b, c);
    out.append(reinterpret_cast<char*>(c), 2);
  }
  l.send(out);
  return l.link_byte() == lnk::ACK;
}

template <class L>
std::vector<uint8_t> link_reply(L& l, uint8_t* code_out) {
  int code = l.link_byte();
  int l0 = l.link_byte(), l1 = l.link_byte(), s0 = l.link_byte(), s1 = l.link_byte();
  if (code < 0 || l0 < 0 || l1 < 0 || s0 < 0 || s1 < 0) return {};
  int len = l0 | l1 << 8;
  std::vector<uint8_t> data;
  for (int i = 0; i < len; i++) {
    int b = l.link_byte();
    if (b < 0) return {};
    data.push_back(static_cast<uint8_t>(b));
  }
  if (code_out) *code_out = static_cast<uint8_t>(code);
  uint8_t ack[2];
  lnk::encode_link_byte(lnk::ACK, ack);
  l.send(std::string(reinterpret_cast<char*>(ack), 2));
  return data;
}

struct door_proc {
  pid_t pid = -1;
  int line = -1;      // the caller's end of the line
  int console = -1;   // the sysop's keyboard and screen, when asked for
  int slave = -1, console_slave = -1;
  std::string seen;   // everything the caller received
  std::string screen; // everything the console showed
  int status = -1;
  std::function<void()> in_child;  // run in the door's process before the program starts (limits, user)

  // Starts tvxdoor in dir with args; the line is TVX_COM<port>.
  // how: "path" (TVX_COM<port> names the pty), "stdio" (the pty is standard
  // input and output) or "fd" (the pty is inherited as descriptor 5).
  bool start(const std::string& dir, const std::vector<std::string>& args, int port = 1, bool with_console = false,
             const std::string& log = "door.log", const std::string& how = "path") {
    int m, s;
    char name[128];
    if (openpty(&m, &s, name, nullptr, nullptr) != 0) return false;
    raw_mode(s);
    int cm = -1, cs = -1;
    if (with_console && openpty(&cm, &cs, nullptr, nullptr, nullptr) != 0) return false;
    pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(99);
      std::string var = "TVX_COM" + std::to_string(port);
      setenv(var.c_str(), how == "stdio" ? "stdio" : how == "fd" ? "fd:5" : name, 1);
      unsetenv("TVX_VIDEO");
      int logfd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (logfd == 5 && how == "fd") logfd = dup(logfd);  // 5 becomes the line below
      if (with_console) {
        setsid();
        dup2(cs, 0);
        dup2(cs, 1);
      } else {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(logfd, 1);
      }
      if (how == "stdio") {
        dup2(s, 0);
        dup2(s, 1);
      }
      if (how == "fd") dup2(s, 5);
      dup2(logfd, 2);
      for (int fd = 3; fd < 256; fd++)
        if (fd != 5 || how != "fd") close(fd);
      if (in_child) in_child();
      std::vector<char*> av;
      std::string bin = door_binary();
      av.push_back(const_cast<char*>(bin.c_str()));
      for (auto& a : args) av.push_back(const_cast<char*>(a.c_str()));
      av.push_back(nullptr);
      execv(bin.c_str(), av.data());
      _exit(98);
    }
    // The test keeps its own slave descriptors open, so that the master
    // never reads as hung up before the door has opened the line.
    slave = s;
    console_slave = cs;
    line = m;
    console = cm;
    return pid > 0;
  }

  // Reads from the line until `want` has been seen (or the bound passes).
  // from: where in `seen` to look (to skip what came before a request).
  bool expect(const std::string& want, int ms = 10000, size_t from = 0) {
    int64_t end = now_ms() + ms;
    for (;;) {
      if (seen.find(want, from) != std::string::npos) return true;
      int left = static_cast<int>(end - now_ms());
      if (left <= 0 || !read_some(left)) return seen.find(want, from) != std::string::npos;
    }
  }

  bool expect_screen(const std::string& want, int ms = 10000) {
    int64_t end = now_ms() + ms;
    while (screen.find(want) == std::string::npos) {
      int left = static_cast<int>(end - now_ms());
      if (left <= 0) return false;
      read_some(std::min(left, 100));
    }
    return true;
  }

  bool read_some(int ms) {
    pollfd p[2] = {{line, POLLIN, 0}, {console, POLLIN, 0}};
    int n = console >= 0 ? 2 : 1;
    if (line < 0) {
      p[0].fd = -1;
    }
    if (poll(p, static_cast<nfds_t>(n), ms) <= 0) return false;
    bool got = false;
    char buf[4096];
    if (line >= 0 && (p[0].revents & POLLIN)) {
      ssize_t k = ::read(line, buf, sizeof buf);
      if (k > 0) {
        seen.append(buf, static_cast<size_t>(k));
        got = true;
      }
    }
    if (n > 1 && (p[1].revents & POLLIN)) {
      ssize_t k = ::read(console, buf, sizeof buf);
      if (k > 0) {
        screen.append(buf, static_cast<size_t>(k));
        got = true;
      }
    }
    if (!got && (p[0].revents & (POLLHUP | POLLERR))) return false;
    return got || (n > 1 && p[1].revents);
  }

  void send(const std::string& s) {
    if (::write(line, s.data(), s.size()) < 0) {}
  }
  void key(const std::string& s) {
    if (::write(console, s.data(), s.size()) < 0) {}
  }

  // ---- the link ----
  size_t pos = 0;   // how far `seen` has been consumed as link bytes
  int next_char(int ms) {
    int64_t end = now_ms() + ms;
    while (pos >= seen.size()) {
      int left = static_cast<int>(end - now_ms());
      if (left <= 0 || !read_some(left)) {
        if (pos >= seen.size()) return -1;
      }
    }
    return static_cast<uint8_t>(seen[pos++]);
  }
  int link_byte(int ms = 10000) {
    int first;
    do {
      first = next_char(ms);
      if (first < 0) return -1;
    } while (first < 0xA0 || first > 0xAF);
    int second = next_char(ms);
    if (second < 0xB0 || second > 0xBF) return -1;
    return ((first << 4) | (second & 0x0F)) & 0xFF;
  }
  void send_link_byte(uint8_t b) {
    uint8_t c[2];
    lnk::encode_link_byte(b, c);
    send(std::string(reinterpret_cast<char*>(c), 2));
  }
  // Sends a request; true when the door acknowledged it.
  bool request(uint8_t code, const std::vector<uint8_t>& data = {}) { return link_request(*this, code, data); }
  // Reads a reply frame and acknowledges it; its data, or empty on failure.
  std::vector<uint8_t> reply(uint8_t* code_out = nullptr) { return link_reply(*this, code_out); }

  // Waits for the door to end; -1 when it did not within the bound (it is killed).
  int wait_exit(int ms = 15000) {
    int64_t end = now_ms() + ms;
    while (now_ms() < end) {
      read_some(50);
      int st;
      pid_t r = waitpid(pid, &st, WNOHANG);
      if (r == pid) {
        while (read_some(20)) {}
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        pid = -1;
        return status;
      }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
    return -1;
  }

  void close_line() {
    if (line >= 0) close(line);
    line = -1;
  }

  ~door_proc() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (line >= 0) close(line);
    if (console >= 0) close(console);
    if (slave >= 0) close(slave);
    if (console_slave >= 0) close(console_slave);
  }
};

}  // namespace door_test
