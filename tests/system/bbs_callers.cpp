/*
 * Dials a telnet or SSH server, collects what the session sends and writes to it, so a test can
 * play the caller's part. Both dial methods leave one descriptor in fd, and from there read_some
 * is the one place that reads it, filling `wire` with the raw bytes and `seen` with the decoded
 * ones. expect, wait_closed and link_byte loop around it with a deadline; expect searches `seen`
 * by position, while link_byte consumes it through `pos`. A dial comes first, then log_in, then
 * open_door, and the link calls after that.
 */
#include "bbs_callers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "link/link.h"
#include "tests/door/door_client.h"

namespace bbstest {

const char* const kGreetingEnd = "TVX to start the Backgammon terminal program.\r\n";
const char* const kMenuPrompt = "Your choice: ";

namespace {

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t w = ::write(fd, s.data() + done, s.size() - done);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

// WILL and WONT speak for our side and share one table, DO and DONT for the server's side and
// share the other. An option is sent once per side: after dial_telnet has sent DO BINARY, the
// server's WILL BINARY draws no second DO.
void tn_send(raw_caller* c, uint8_t cmd, uint8_t opt) {
  bool* sent = (cmd == WILL || cmd == WONT) ? &c->tn_will[opt] : &c->tn_do[opt];
  if (*sent) return;
  *sent = true;
  write_all(c->fd, std::string{static_cast<char>(IAC), static_cast<char>(cmd), static_cast<char>(opt)});
}

// A DO is answered with WILL or WONT, a WILL with DO or DONT. WONT and DONT from the server need
// no answer and change nothing here.
void tn_option(raw_caller* c, uint8_t cmd, uint8_t opt) {
  if (cmd == DO) {
    bool yes = opt == OPT_BINARY || opt == OPT_SGA;
    if (opt == OPT_BINARY) c->binary_out = true;
    tn_send(c, yes ? WILL : WONT, opt);
  } else if (cmd == WILL) {
    bool yes = opt == OPT_BINARY || opt == OPT_ECHO || opt == OPT_SGA;
    if (opt == OPT_BINARY) c->binary_in = true;
    tn_send(c, yes ? DO : DONT, opt);
  }
}

// The state lives in the caller, not in this loop, so a command cut in two by a read goes on with
// the next one. For example 255 251 1 (WILL ECHO) adds nothing to `seen` and is answered 255 253
// 1, while 255 255 adds a single 0xFF.
void tn_receive(raw_caller* c, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    uint8_t x = b[i];
    switch (c->tn_state) {
      case 0:
        if (x == IAC) c->tn_state = 1;
        else c->seen += static_cast<char>(x);
        break;
      case 1:
        if (x == IAC) {
          c->seen += static_cast<char>(x);
          c->tn_state = 0;
        } else if (x >= WILL) {
          c->tn_cmd = x;
          c->tn_state = 2;
        } else {
          c->tn_state = x == SB ? 3 : 0;
        }
        break;
      case 2:
        tn_option(c, c->tn_cmd, x);
        c->tn_state = 0;
        break;
      case 3:
        if (x == IAC) c->tn_state = 4;
        break;
      // An IAC inside a sub-negotiation ends it only when SE follows. With any other byte, a
      // doubled IAC included, the skipping goes on.
      default:
        c->tn_state = x == SE ? 0 : 3;
        break;
    }
  }
}

}  // namespace

raw_caller::~raw_caller() { hang_up(); }

bool raw_caller::dial_telnet(const bbs_host& h) {
  fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(h.telnet_port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  telnet = true;
  // Binary both ways: the link carries 8-bit bytes, CR among them.
  tn_send(this, DO, OPT_BINARY);
  tn_send(this, WILL, OPT_BINARY);
  return true;
}

bool raw_caller::dial_ssh(const bbs_host& h, const fs::path& known_hosts) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
  std::string log = (h.dir / "ssh_client.log").string();
  ssh = fork();
  if (ssh == 0) {
    int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    dup2(err, 2);
    // This also closes the child's copy of sv[0]. If ssh kept it, closing our end would not show
    // up as end of input on its side.
    for (int i = 3; i < 1024; i++) close(i);
    std::string port = std::to_string(h.ssh_port), kh = "UserKnownHostsFile=" + known_hosts.string();
    std::string target = h.ssh_user + "@127.0.0.1";
    execl("/usr/bin/ssh", "ssh", "-F", "/dev/null", "-tt", "-e", "none", "-i", h.ssh_key.c_str(), "-p",
          port.c_str(), "-o", kh.c_str(), "-o", "GlobalKnownHostsFile=/dev/null", "-o", "StrictHostKeyChecking=yes",
          "-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes", "-o", "ConnectTimeout=5", target.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Our copy of the child's end has to go, or reading sv[0] would not report the end of the
  // session once ssh has exited.
  close(sv[1]);
  fd = sv[0];
  return ssh > 0;
}

// False covers a quiet line and an ended session alike; `closed` tells them apart. Bytes that turn
// out to be only telnet commands still count as read, so true does not mean that `seen` grew.
bool raw_caller::read_some(int ms) {
  if (fd < 0 || closed) return false;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  uint8_t buf[4096];
  ssize_t k = ::read(fd, buf, sizeof buf);
  if (k <= 0) {
    closed = true;
    return false;
  }
  wire.append(reinterpret_cast<char*>(buf), static_cast<size_t>(k));
  if (telnet) tn_receive(this, buf, static_cast<size_t>(k));
  else seen.append(reinterpret_cast<char*>(buf), static_cast<size_t>(k));
  return true;
}

// Searches before it reads, so text that has already arrived matches without waiting. Each round
// searches again from `from`, which finds a match split between two reads.
size_t raw_caller::expect(const std::string& want, int ms, size_t from) {
  int64_t end = now_ms() + ms;
  for (;;) {
    size_t at = seen.find(want, from);
    if (at != std::string::npos) return at;
    int left = static_cast<int>(end - now_ms());
    if (left <= 0 || closed) return std::string::npos;
    read_some(left > 100 ? 100 : left);
  }
}

bool raw_caller::wait_closed(int ms) {
  int64_t end = now_ms() + ms;
  while (!closed && now_ms() < end) read_some(100);
  return closed;
}

void raw_caller::send(const std::string& bytes) {
  if (fd < 0) return;
  if (!telnet) return write_all(fd, bytes);
  std::string out;
  for (char ch : bytes) {
    out += ch;
    if (static_cast<uint8_t>(ch) == IAC) out += ch;
  }
  write_all(fd, out);
}

// Closing our end comes first, since that is what tells ssh to finish; it then has three seconds
// before SIGKILL. Both handles are reset to -1, so the destructor may call this again after an
// explicit hang-up.
void raw_caller::hang_up() {
  if (fd >= 0) close(fd);
  fd = -1;
  if (ssh > 0) {
    int64_t end = now_ms() + 3000;
    while (waitpid(ssh, nullptr, WNOHANG) != ssh) {
      if (now_ms() > end) {
        kill(ssh, SIGKILL);
        waitpid(ssh, nullptr, 0);
        break;
      }
      usleep(2000);
    }
    ssh = -1;
  }
}

// A link byte travels as two characters: 0xA0-0xAF with the high half, then 0xB0-0xBF with the low
// half. 0xA4 0xB7 gives 0xA40 | 7 = 0xA47, cut to 0x47. Other characters before the first half are
// skipped; a wrong second one gives -1 and is used up all the same.
int raw_caller::link_byte(int ms) {
  int64_t end = now_ms() + ms;
  // Both halves share one deadline, so a slow pair cannot take twice `ms`. Characters already in
  // `seen` are handed out even after the time has run out.
  auto next = [&]() -> int {
    while (pos >= seen.size()) {
      int left = static_cast<int>(end - now_ms());
      if (left <= 0 || closed) return -1;
      read_some(left > 100 ? 100 : left);
    }
    return static_cast<uint8_t>(seen[pos++]);
  };
  int first;
  do {
    first = next();
    if (first < 0) return -1;
  } while (first < 0xA0 || first > 0xAF);
  int second = next();
  if (second < 0xB0 || second > 0xBF) return -1;
  return ((first << 4) | (second & 0x0F)) & 0xFF;
}

bool raw_caller::request(uint8_t code, const std::vector<uint8_t>& data) {
  return door_test::link_request(*this, code, data);
}

std::vector<uint8_t> raw_caller::reply(uint8_t* code_out) { return door_test::link_reply(*this, code_out); }

bool log_in(raw_caller* c, const std::string& name) {
  size_t at = c->expect("Your name: ");
  if (at == std::string::npos) return false;
  c->send(name + "\r");
  return c->expect(kMenuPrompt, 10000, at) != std::string::npos;
}

bool open_door(raw_caller* c) {
  // Taken before the "D" goes out, so the greeting of an earlier visit in the same session cannot
  // match.
  size_t from = c->seen.size();
  c->send("D");
  return c->expect(kGreetingEnd, 15000, from) != std::string::npos;
}

}  // namespace bbstest
