// Release review of tvxdoor as hosts really run it: a stdio door whose
// standard input, output and error are all the caller's pty (forkpty, as
// ENiGMA's node-pty and similar hosts do).
#include <gtest/gtest.h>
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
  EXPECT_EQ(count(d.seen, "Backgammon is a BBS door game"), 1u) << d.seen;
  EXPECT_EQ(count(d.seen, "Port=COM1"), 0u) << d.seen;   // the sysop's line, not the caller's
  EXPECT_EQ(count(d.seen, "Normal Quit to BBS \n"), 1u) << d.seen;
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
