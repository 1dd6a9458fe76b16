// Reaching a BBS: the address forms; the errors for an unknown host, a
// refused port and a time-out; and the keeper against real servers (the
// test BBS's telnetd and sshd on loopback ports, each running a small
// script of the test's instead of the BBS): every byte value both ways, the
// host key questions, a connection the server ends, a line the programs close.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/connect.h"
#include "tests/system/bbs_servers.h"
#include "tests/common/test_files.h"

using namespace terminal;

namespace {

using tvxtest::read_all;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- the caller's answers ----
struct answers_t {
  bool trust = true;
  std::vector<std::string> secrets;   // handed out in turn; then "" (cancel)
  std::vector<std::string> questions, secret_prompts, told;
};
answers_t g_answers;

std::string ask_secret(const char* prompt) {
  g_answers.secret_prompts.push_back(prompt);
  if (g_answers.secrets.empty()) return "";
  std::string s = g_answers.secrets.front();
  g_answers.secrets.erase(g_answers.secrets.begin());
  return s;
}
bool ask_yes_no(const char* q) {
  g_answers.questions.push_back(q);
  return g_answers.trust;
}
void tell(const char* m) { g_answers.told.push_back(m); }
const conn_prompts k_prompts = {ask_secret, ask_yes_no, tell};

// One read within the bound: the bytes read (appended to *got), 0 at the
// line's end, -1 when the bound passed.
int read_within(int fd, int64_t end, std::string* got) {
  for (;;) {
    int left = static_cast<int>(end - now_ms());
    if (left <= 0) return -1;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return 0;
    got->append(buf, static_cast<size_t>(n));
    return static_cast<int>(n);
  }
}

// Reads until `want` has come (true) or the line ends or the bound passes.
bool read_until(int fd, const std::string& want, std::string* got, int ms) {
  int64_t end = now_ms() + ms;
  while (got->find(want) == std::string::npos)
    if (read_within(fd, end, got) <= 0) return false;
  return true;
}

// True when the line reports its end (read returns 0) within the bound.
bool sees_hang_up(int fd, int ms, std::string* got) {
  int64_t end = now_ms() + ms;
  for (;;) {
    int n = read_within(fd, end, got);
    if (n < 0) return false;
    if (n == 0) return true;
  }
}

// Writes out while reading what comes back, until `expect` bytes came.
bool round_trip(int fd, const std::string& out, size_t expect, std::string* in, int ms) {
  size_t sent = 0;
  int64_t end = now_ms() + ms;
  while (in->size() < expect) {
    int left = static_cast<int>(end - now_ms());
    if (left <= 0) return false;
    pollfd p = {fd, static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
    if (poll(&p, 1, left) <= 0) continue;
    if (p.revents & POLLIN) {
      char buf[8192];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      in->append(buf, static_cast<size_t>(n));
    }
    if ((p.revents & POLLOUT) && sent < out.size()) {
      ssize_t n = write(fd, out.data() + sent, std::min<size_t>(out.size() - sent, 1024));
      if (n > 0) sent += static_cast<size_t>(n);
    }
  }
  return true;
}

bool process_gone(pid_t pid, int ms) {
  int64_t end = now_ms() + ms;
  while (now_ms() < end) {
    std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (stat.empty() || (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z'))
      return true;
    usleep(5000);
  }
  return false;
}

// Children of this process that ended and were never reaped.
int zombie_children() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string stat = read_all(e.path().string() + "/stat");
    size_t close = stat.rfind(')');
    char state = 0;
    int ppid = 0;
    if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
        ppid == getpid() && state == 'Z')
      n++;
  }
  return n;
}

// How often the process has gone to sleep and woken since it started.
long wake_ups(pid_t pid) {
  std::istringstream in(read_all("/proc/" + std::to_string(pid) + "/status"));
  long n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) n += std::atol(line.c_str() + 24);
  return n;
}

// The BBS's side: the pseudo-terminal made 8-bit clean, then every byte echoed.
const char* k_echo = "stty raw -echo -iexten cs8\nprintf READY\nexec cat\n";
// Takes one byte, says good-bye and ends the session.
const char* k_bye = "stty raw -echo -iexten cs8\nprintf READY\ndd bs=1 count=1 >/dev/null 2>&1\nprintf BYE\n";

std::string write_script(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
  return path;
}

struct bbs {
  std::string dir;
  bbstest::bbs_host host;
  bool ssh = false;
  conn_address address() const {
    conn_address a;
    a.kind = ssh ? CONN_SSH : CONN_TELNET;
    a.host = "127.0.0.1";
    a.port = ssh ? host.ssh_port : host.telnet_port;
    a.user = host.ssh_user;
    return a;
  }
  std::string where() const { return "127.0.0.1:" + std::to_string(address().port); }
  std::string known_hosts() const { return std::string(std::getenv("HOME")) + "/.ssh/known_hosts"; }
};

class Connect : public ::testing::Test {
 protected:
  void SetUp() override {
    g_answers = answers_t{};
    unsetenv("SSH_AUTH_SOCK");   // never the developer's agent
    unsetenv("TVX_CONNECT_TIMEOUT_MS");
  }
  void TearDown() override {
    for (bbs& b : started_) {
      bbstest::bbs_stop(&b.host);
      std::error_code ec;
      std::filesystem::remove_all(b.dir, ec);
      std::filesystem::remove_all(b.dir + "-bin", ec);
    }
  }
  // A BBS whose login is `script`; HOME is made for the caller: for SSH
  // with his key (unless with_key is false) and a known_hosts that already
  // trusts the server (unless known is false).
  bbs& start(bool ssh, const std::string& script, bool with_key = true, bool known = true) {
    static int counter = 0;
    started_.emplace_back();
    bbs* b = &started_.back();
    b->dir = "/tmp/tvx-connect-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    b->ssh = ssh;
    std::filesystem::create_directories(b->dir + "-bin");
    bbstest::bbs_options o;
    o.telnet = !ssh;
    o.ssh = ssh;
    o.offer_password = true;
    o.login = write_script(b->dir + "-bin/login.sh", script);
    EXPECT_TRUE(bbstest::bbs_start(b->dir, o, &b->host)) << b->host.error;
    std::string home = b->dir + "-bin/home";
    std::filesystem::create_directories(home + "/.ssh");
    setenv("HOME", home.c_str(), 1);
    if (ssh && with_key) {
      std::filesystem::copy_file(b->host.ssh_key, home + "/.ssh/id_ed25519");
      chmod((home + "/.ssh/id_ed25519").c_str(), 0600);
    }
    if (ssh && known) std::ofstream(home + "/.ssh/known_hosts") << bbstest::known_hosts_line(b->host);
    return *b;
  }
  bool up(const bbs& b) const { return b.ssh ? b.host.ssh_pid > 0 : b.host.telnet_pid > 0; }
  std::list<bbs> started_;   // stopped when the test ends, however it ends
};

}  // namespace

TEST(ConnectAddress, Forms) {
  const char* was = std::getenv("USER");
  std::string saved = was ? was : "";
  setenv("USER", "ann", 1);
  struct {
    const char* scheme;   // null: the one-string form
    const char* text;
    bool ok;
    conn_kind kind;
    const char* user;
    const char* host;
    int port;
  } cases[] = {
      {nullptr, "bbs.example.org", true, CONN_TELNET, "", "bbs.example.org", 23},
      {nullptr, "bbs.example.org:2323", true, CONN_TELNET, "", "bbs.example.org", 2323},
      {nullptr, "telnet://bbs.example.org:2323/", true, CONN_TELNET, "", "bbs.example.org", 2323},
      {nullptr, "TELNET://10.0.0.1", true, CONN_TELNET, "", "10.0.0.1", 23},
      {nullptr, "ssh://bob@bbs.example.org:2222", true, CONN_SSH, "bob", "bbs.example.org", 2222},
      {nullptr, "ssh://bbs.example.org", true, CONN_SSH, "ann", "bbs.example.org", 22},
      {nullptr, "telnet://[::1]:2323", true, CONN_TELNET, "", "::1", 2323},
      {nullptr, "ssh://bob@[fe80::1]", true, CONN_SSH, "bob", "fe80::1", 22},
      {"ssh", "bob@host:65535", true, CONN_SSH, "bob", "host", 65535},
      {"ssh", "host", true, CONN_SSH, "ann", "host", 22},
      {"telnet", "host:1", true, CONN_TELNET, "", "host", 1},
      {"ftp", "host", false, CONN_TELNET, "", "", 0},
      {"gopher", "host", false, CONN_TELNET, "", "", 0},
      {nullptr, "", false, CONN_TELNET, "", "", 0},
      {nullptr, "host:", false, CONN_TELNET, "", "", 0},
      {nullptr, "host:0", false, CONN_TELNET, "", "", 0},
      {nullptr, "host:65536", false, CONN_TELNET, "", "", 0},
      {nullptr, "host:99999999999999999999", false, CONN_TELNET, "", "", 0},
      {nullptr, "host:23x", false, CONN_TELNET, "", "", 0},
      {nullptr, "ho st", false, CONN_TELNET, "", "", 0},
      {nullptr, "host;rm -rf", false, CONN_TELNET, "", "", 0},
      {nullptr, "ssh://@host", false, CONN_TELNET, "", "", 0},
      {nullptr, "ssh://:22", false, CONN_TELNET, "", "", 0},
      {nullptr, "telnet://[::1", false, CONN_TELNET, "", "", 0},
      {nullptr, "telnet://[::1]x", false, CONN_TELNET, "", "", 0},
      {nullptr, "telnet://[evil;name]", false, CONN_TELNET, "", "", 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    conn_address a;
    std::string error;
    bool ok = c.scheme ? parse_address(c.scheme, c.text, &a, &error) : parse_address(c.text, &a, &error);
    ASSERT_EQ(ok, c.ok) << error;
    if (!ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.user, c.user);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
  }
  if (was) setenv("USER", saved.c_str(), 1);
  else unsetenv("USER");
}

TEST_F(Connect, UnknownHostRefusedPortAndTimeOutGiveTheirErrors) {
  // A listener that never accepts, its queue full: the next connection waits.
  int full = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(full, 0), 0);
  getsockname(full, reinterpret_cast<sockaddr*>(&sa), &len);
  int full_port = ntohs(sa.sin_port);
  std::vector<int> fillers;
  for (int i = 0; i < 3; i++) {
    int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(f, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    fillers.push_back(f);
  }
  // A port nobody listens on.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in pa{};
  pa.sin_family = AF_INET;
  pa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  len = sizeof pa;
  bind(probe, reinterpret_cast<sockaddr*>(&pa), sizeof pa);
  getsockname(probe, reinterpret_cast<sockaddr*>(&pa), &len);
  int closed_port = ntohs(pa.sin_port);
  close(probe);

  setenv("TVX_CONNECT_TIMEOUT_MS", "400", 1);
  struct {
    conn_kind kind;
    const char* host;
    int port;
    std::string error;
  } cases[] = {
      {CONN_TELNET, "no-such-host.invalid", 23, "Unknown host no-such-host.invalid"},
      {CONN_SSH, "no-such-host.invalid", 22, "Unknown host no-such-host.invalid"},
      {CONN_TELNET, "127.0.0.1", closed_port, "Connection refused by 127.0.0.1:" + std::to_string(closed_port)},
      {CONN_SSH, "127.0.0.1", closed_port, "Connection refused by 127.0.0.1:" + std::to_string(closed_port)},
      {CONN_TELNET, "127.0.0.1", full_port, "Connection to 127.0.0.1 timed out"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.error);
    conn_address a;
    a.kind = c.kind;
    a.host = c.host;
    a.port = c.port;
    a.user = "ann";
    std::string error;
    int64_t start = now_ms();
    EXPECT_EQ(conn_open(a, k_prompts, &error), -1);
    EXPECT_EQ(error, c.error);
    EXPECT_LT(now_ms() - start, 10000);   // the time-out is kept, not the system's minutes
  }
  EXPECT_TRUE(g_answers.questions.empty() && g_answers.secret_prompts.empty());
  for (int f : fillers) close(f);
  close(full);
}

// All 256 byte values (0xFF runs, CR NUL, CR LF among them) and a long
// stretch of random bytes go both ways unchanged, over telnet and over SSH.
TEST_F(Connect, EveryByteValuePassesBothWays) {
  std::string all;
  for (int i = 0; i < 256; i++) all.push_back(static_cast<char>(i));
  all += std::string("\xff\xff\xff\r\0\r\n\r\r\n\n\xff\xfa\x18\xff\xf0\xff\x00", 19);
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; i++) all.push_back(static_cast<char>(rng() & 0xFF));
  for (bool ssh : {false, true}) {
    SCOPED_TRACE(ssh ? "ssh" : "telnet");
    bbs& b = start(ssh, k_echo);
    ASSERT_TRUE(up(b));
    std::string error;
    int line = conn_open(b.address(), k_prompts, &error);
    ASSERT_GE(line, 0) << error;
    EXPECT_TRUE(g_answers.questions.empty());   // the host is known
    EXPECT_EQ(fcntl(line, F_GETFD) & FD_CLOEXEC, 0);   // the line goes on across execv
    EXPECT_EQ(zombie_children(), 0);              // the keeper's starter was reaped
    std::string got;
    ASSERT_TRUE(read_until(line, "READY", &got, 10000)) << got;
    got.clear();
    EXPECT_TRUE(round_trip(line, all, all.size(), &got, 30000)) << got.size() << " of " << all.size();
    EXPECT_TRUE(got == all) << "first difference at "
                            << std::mismatch(got.begin(), got.end(), all.begin()).first - got.begin() << " of " << got.size();
    close(line);
  }
}

// The server ends the session: the line hangs up after the last bytes.
// The programs close the line: the keeper ends, and so does the session.
TEST_F(Connect, SessionEndIsAHangUpAndClosingTheLineEndsTheKeeper) {
  for (bool ssh : {false, true}) {
    SCOPED_TRACE(ssh ? "ssh" : "telnet");
    bbs& b = start(ssh, k_bye);
    ASSERT_TRUE(up(b));
    std::string error;
    int line = conn_open(b.address(), k_prompts, &error);
    ASSERT_GE(line, 0) << error;
    pid_t keeper = conn_last_keeper();
    std::string got;
    ASSERT_TRUE(read_until(line, "READY", &got, 10000)) << got;
    ASSERT_EQ(write(line, "q", 1), 1);
    got.clear();
    EXPECT_TRUE(sees_hang_up(line, 10000, &got));
    EXPECT_EQ(got, "BYE");
    EXPECT_TRUE(process_gone(keeper, 10000));
    close(line);

    // Now the other way round: the BBS waits, the programs leave.
    std::string marker = b.dir + "-bin/ended";
    write_script(b.dir + "-bin/login.sh", "trap '' HUP\nstty raw -echo\nprintf READY\ncat >/dev/null\necho done > " + marker + "\n");
    line = conn_open(b.address(), k_prompts, &error);
    ASSERT_GE(line, 0) << error;
    keeper = conn_last_keeper();
    got.clear();
    ASSERT_TRUE(read_until(line, "READY", &got, 10000)) << got;
    // Idle, the keeper sleeps: not one wake-up while nothing moves.
    usleep(100000);
    long before = wake_ups(keeper);
    usleep(300000);
    EXPECT_EQ(wake_ups(keeper), before);
    // A copy held by a second program keeps the line up until it closes too.
    int copy = dup(line);
    close(line);
    usleep(100000);
    EXPECT_FALSE(process_gone(keeper, 0));
    close(copy);
    EXPECT_TRUE(process_gone(keeper, 10000));
    int64_t end = now_ms() + 10000;
    while (!std::filesystem::exists(marker) && now_ms() < end) usleep(10000);
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the BBS never saw the session end";
  }
}

TEST_F(Connect, NewHostKeyIsAskedAboutAndRecordedOnlyWhenTrusted) {
  bbs& b = start(true, k_echo, true, false);
  ASSERT_TRUE(up(b));
  std::string key_text = b.host.host_key.substr(b.host.host_key.find(' ') + 1);

  g_answers.trust = false;
  std::string error;
  EXPECT_EQ(conn_open(b.address(), k_prompts, &error), -1);
  EXPECT_EQ(error, "Host key of " + b.where() + " not trusted; not connected");
  ASSERT_EQ(g_answers.questions.size(), 1u);
  EXPECT_EQ(g_answers.questions[0].rfind("The host " + b.where() + " is not known. Its key fingerprint is SHA256:", 0),
            0u)
      << g_answers.questions[0];
  EXPECT_NE(g_answers.questions[0].find("Trust it and go on?"), std::string::npos);
  EXPECT_EQ(read_all(b.known_hosts()).find(key_text), std::string::npos);

  g_answers = answers_t{};
  int line = conn_open(b.address(), k_prompts, &error);
  ASSERT_GE(line, 0) << error;
  EXPECT_EQ(g_answers.questions.size(), 1u);
  EXPECT_NE(read_all(b.known_hosts()).find(key_text), std::string::npos) << read_all(b.known_hosts());
  std::string got;
  EXPECT_TRUE(read_until(line, "READY", &got, 10000));
  close(line);

  g_answers = answers_t{};
  line = conn_open(b.address(), k_prompts, &error);
  ASSERT_GE(line, 0) << error;
  EXPECT_TRUE(g_answers.questions.empty());   // recorded: not asked again
  close(line);
}

// The server trusted before comes back with another host key.
TEST_F(Connect, ChangedHostKeyIsRefusedWithAWarning) {
  bbs& b = start(true, k_echo);
  ASSERT_TRUE(up(b));
  ASSERT_TRUE(bbstest::bbs_new_host_key(&b.host));
  std::string before = read_all(b.known_hosts());
  std::string error;
  EXPECT_EQ(conn_open(b.address(), k_prompts, &error), -1);
  EXPECT_EQ(error, "Host key of " + b.where() + " has changed; not connected");
  ASSERT_EQ(g_answers.told.size(), 1u);
  EXPECT_EQ(g_answers.told[0].rfind("WARNING: the host key of " + b.where() + " has changed!", 0), 0u);
  EXPECT_TRUE(g_answers.questions.empty());   // never offered to trust it
  EXPECT_EQ(read_all(b.known_hosts()), before);
}

// Without a key the password is asked for; a wrong one is refused, an
// empty answer cancels, and the secret shows up nowhere.
TEST_F(Connect, PasswordIsAskedWhenNoKeyWorksAndCancelEnds) {
  bbs& b = start(true, k_echo, false, true);
  ASSERT_TRUE(up(b));
  g_answers.secrets = {"not-the-password-42"};
  std::string error;
  EXPECT_EQ(conn_open(b.address(), k_prompts, &error), -1);
  EXPECT_EQ(error, "Login to " + b.where() + " cancelled");
  ASSERT_EQ(g_answers.secret_prompts.size(), 2u);
  EXPECT_EQ(g_answers.secret_prompts[0], "Password for " + b.address().user + "@" + b.where() + ":");
  ASSERT_EQ(g_answers.told.size(), 1u);
  EXPECT_EQ(g_answers.told[0], "Login as " + b.address().user + "@" + b.where() + " refused.");
  for (const std::string& t : g_answers.told) EXPECT_EQ(t.find("not-the-password"), std::string::npos);
  EXPECT_EQ(error.find("not-the-password"), std::string::npos);
}
