// Release review of tvxdoor as hosts really run it: a stdio door whose
// standard input, output and error are all the caller's pty (forkpty, as
// ENiGMA's node-pty and similar hosts do).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/door_config.h"
#include "door_client.h"

namespace fs = std::filesystem;

namespace {

struct pty_door {
  pid_t pid = -1;
  int master = -1;
  std::string seen;

  bool start(const fs::path& dir, const std::vector<std::string>& args) {
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return false;
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(99);
      setenv("TVX_COM1", "stdio", 1);
      unsetenv("TVX_VIDEO");
      std::string bin = door_test::door_binary();
      std::vector<char*> av{const_cast<char*>(bin.c_str())};
      for (auto& a : args) av.push_back(const_cast<char*>(a.c_str()));
      av.push_back(nullptr);
      execv(bin.c_str(), av.data());
      _exit(98);
    }
    return true;
  }
  // Reads until want has been seen, or the bound passes.
  bool expect(const std::string& want, int ms = 10000) {
    int64_t end = door_test::now_ms() + ms;
    while (seen.find(want) == std::string::npos) {
      int left = static_cast<int>(end - door_test::now_ms());
      if (left <= 0 || !read_some(left)) return seen.find(want) != std::string::npos;
    }
    return true;
  }
  bool read_some(int ms) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
    return true;
  }
  void send(const std::string& s) {
    if (write(master, s.data(), s.size()) < 0) {}
  }
  // The exit status; everything still sent before the end lands in seen.
  int wait_exit(int ms = 15000) {
    int64_t end = door_test::now_ms() + ms;
    int status = 0;
    while (door_test::now_ms() < end) {
      read_some(50);
      if (waitpid(pid, &status, WNOHANG) == pid) {
        while (read_some(50)) {}
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
    return -2;
  }
  ~pty_door() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
};

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
  return n;
}

class DoorReview : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("tvxdoor_review_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
};

}  // namespace

// With standard error on the caller's pty, the local console's lines (the
// mirrored greeting, the echo of the name, the exit text) must not reach the
// caller a second time: the caller sees each text once.
TEST_F(DoorReview, StderrOnTheCallersPtyIsNotMirroredToTheCaller) {
  config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
  cfg.local_display = 1;   // greeting through show_text, mirrored locally
  ASSERT_TRUE(config::write_door_config((dir / "TVXDOOR.CFG").string(), cfg));
  std::ofstream(dir / "GENERIC.SYS", std::ios::binary) << "JOE\r\nCOM1:\r\n30\r\n";

  pty_door d;
  ASSERT_TRUE(d.start(dir, {"GENERIC.SYS"}));
  ASSERT_TRUE(d.expect("Please enter first and last name (MAX 25) ->"));
  d.send("ann");
  ASSERT_TRUE(d.expect("ann"));
  d.send("\r");
  ASSERT_TRUE(d.expect("TVX to start the Backgammon terminal program.\r\n"));
  d.send("q");
  EXPECT_EQ(d.wait_exit(), 0);
  EXPECT_EQ(count(d.seen, "Please enter first and last name (MAX 25) ->"), 1u) << d.seen;
  EXPECT_EQ(count(d.seen, "aann"), 0u) << d.seen;
  EXPECT_EQ(count(d.seen, "Backgammon is played here"), 1u) << d.seen;
  EXPECT_EQ(count(d.seen, "Port=COM1"), 0u) << d.seen;   // the sysop's line, not the caller's
  EXPECT_EQ(count(d.seen, "Normal Quit to BBS \r\n"), 1u) << d.seen;
}

// The sysop's guide: the test player's number comes third, after a port
// argument that need not name a port.
TEST_F(DoorReview, TestCallerNumberAfterAPlaceholderPortArgument) {
  std::string s;
  for (int i = 1; i <= 52; i++) s += (i == 1 ? "COM1:" : i == 10 ? "REAL NAME" : i == 19 ? "60" : "0") + std::string("\r\n");
  std::ofstream(dir / "DOOR.SYS", std::ios::binary) << s;
  door_test::door_proc d;
  ASSERT_TRUE(d.start(dir.string(), {"DOOR.SYS", "-", "1"}, 1, false, "door.log"));
  ASSERT_TRUE(d.expect("TVX to start the Backgammon terminal program.\r\n"));
  size_t from = d.seen.size();
  d.send("  <");
  ASSERT_TRUE(d.expect(".", 10000, from));
  ASSERT_TRUE(d.request(lnk::SendBasics));
  std::vector<uint8_t> basics = d.reply();
  ASSERT_GE(basics.size(), 32u);
  EXPECT_STREQ(reinterpret_cast<const char*>(basics.data() + 6), "TEST CALLER TWO");
  ASSERT_TRUE(d.request(lnk::QuitProg));
  EXPECT_EQ(d.wait_exit(), 0);
}

// DOOR32.SYS comm type 2 with handle 0, as a host writes it for a door whose
// standard input and output it redirects: the caller must get the door's
// output on standard output (writing to descriptor 0, the read end of a
// pipe, reached nobody).
TEST_F(DoorReview, Door32HandleZeroIsStandardInputAndOutput) {
  std::ofstream(dir / "DOOR32.SYS", std::ios::binary)
      << "2\r\n0\r\n38400\r\nA BBS\r\n5\r\nPIPE CALLER\r\nPIPE\r\n20\r\n45\r\n1\r\n1\r\n";
  int to_door[2], from_door[2];
  ASSERT_EQ(pipe(to_door), 0);
  ASSERT_EQ(pipe(from_door), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(99);
    unsetenv("TVX_VIDEO");
    unsetenv("TVX_COM1");
    dup2(to_door[0], 0);
    dup2(from_door[1], 1);
    int log = open("door.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, 2);
    for (int fd = 3; fd < 256; fd++) close(fd);
    std::string bin = door_test::door_binary();
    execl(bin.c_str(), bin.c_str(), "DOOR32.SYS", static_cast<char*>(nullptr));
    _exit(98);
  }
  close(to_door[0]);
  close(from_door[1]);
  std::string seen;
  int64_t end = door_test::now_ms() + 10000;
  while (seen.find("TVX to start the Backgammon terminal program.\r\n") == std::string::npos &&
         door_test::now_ms() < end) {
    pollfd p{from_door[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[1024];
    ssize_t n = read(from_door[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(seen.find("TVX to start the Backgammon terminal program.\r\n"), std::string::npos) << seen;
  if (write(to_door[1], "q", 1) < 0) {}
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; i++) usleep(50000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(to_door[1]);
  close(from_door[0]);
}
