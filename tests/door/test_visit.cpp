// Whole visits of tvxdoor over a pseudo-terminal: the greeting, the
// hand-shake, requests served by the game service until QuitProg, and the
// abnormal ends. Two doors on one master file serve two callers at once.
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
#include "tests/common/test_files.h"

using door_test::door_proc;
namespace fs = std::filesystem;

namespace {

// A door whose standard input, output and error are all the caller's pty
// (forkpty, as ENiGMA's node-pty and similar hosts run a stdio door).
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

class DoorVisit : public ::testing::Test {
 protected:
  tvxtest::temp_dir temp{"tvxdoor_visit"};  // the test's own, removed after it
  fs::path dir{temp.path};

  // A 52-line DOOR.SYS for a remote caller on COM1.
  std::string door_sys(const std::string& name, int minutes = 60, const std::string& file = "DOOR.SYS",
                       const std::string& graphics = "NG") {
    std::ofstream((dir / file).string(), std::ios::binary) << door_test::door_sys_text(name, minutes, graphics);
    return (dir / file).string();
  }
  std::string log(const char* name = "door.log") { return tvxtest::read_all((dir / name).string()); }
  // Starts a door and goes through the greeting and the hand-shake.
  void start_linked(door_proc& d, const std::string& drop, bool console = false, const char* logname = "door.log",
                    const char* how = "path") {
    ASSERT_TRUE(d.start(dir.string(), {drop}, 1, console, logname, how));
    ASSERT_TRUE(d.expect("TVX to start the Backgammon terminal program.\r\n"));
    size_t from = d.seen.size();
    d.send("  <");
    ASSERT_TRUE(d.expect(".", 10000, from));
  }
};

std::string name_of(const std::vector<uint8_t>& basics) {
  return basics.size() >= 32 ? std::string(reinterpret_cast<const char*>(basics.data() + 6)) : "";
}

}  // namespace

TEST_F(DoorVisit, UsageWithoutArgumentsTouchesNoFile) {
  for (const char* arg : {"", "/?", "?"}) {
    door_proc d;
    std::vector<std::string> args;
    if (*arg) args.push_back(arg);
    ASSERT_TRUE(d.start(dir.string(), args));
    EXPECT_EQ(d.wait_exit(), 0);
    std::string out = log();
    EXPECT_NE(out.find("Tvxdoor parameter examples:"), std::string::npos) << arg;
    // Words for Linux: paths with "/", the DOOR32.SYS drop file and how a line is named.
    EXPECT_NE(out.find("tvxdoor /bbs/n1/DOOR32.SYS"), std::string::npos);
    EXPECT_NE(out.find("TVX_COM<n>"), std::string::npos);
    EXPECT_EQ(out.find('\\'), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "master.tvx"));
  }
}

// A sysop who installs as root and runs tvxdoor /r in the directory of the
// BBS's user is told that the files would be root's, which the doors run as
// that user could not write.
TEST_F(DoorVisit, SysopModeAsRootInTheUsersDirectoryWarns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
  for (bool users : {true, false}) {
    fs::remove(dir / "master.tvx");
    fs::remove(dir / "share.tvx");
    ASSERT_EQ(::chown(dir.c_str(), users ? 65534 : 0, users ? 65534 : 0), 0);
    door_proc d;
    ASSERT_TRUE(d.start(dir.string(), {"/r"}));
    EXPECT_EQ(d.wait_exit(), 0);
    EXPECT_EQ(log().find("Note: tvxdoor runs as root in a directory of user 65534.") != std::string::npos, users)
        << log();
  }
}

TEST_F(DoorVisit, RankingsModeCreatesMasterAndBothFiles) {
  // Made with the master file, or rebuilt from one: each notice once, and
  // no DOS free-memory line.
  for (const char* run : {"new master file", "existing master file"}) {
    SCOPED_TRACE(run);
    door_proc d;
    ASSERT_TRUE(d.start(dir.string(), {"/R"}));
    EXPECT_EQ(d.wait_exit(), 0);
    std::string out = log();
    EXPECT_NE(out.find("Backgammon rankings file parameter chosen."), std::string::npos);
    for (const char* notice : {"ASCII rankings file created.", "ANSI rankings file created."}) {
      size_t first = out.find(notice);
      EXPECT_NE(first, std::string::npos) << out;
      EXPECT_EQ(out.find(notice, first + 1), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("Coreleft"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir / "master.tvx"));
    EXPECT_TRUE(fs::exists(dir / "rankings.asc"));
    EXPECT_TRUE(fs::exists(dir / "rankings.ans"));
  }
}

TEST_F(DoorVisit, OpeningErrorsEndWithCodeOne) {
  struct {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{(dir / "nothere" / "DOOR.SYS").string()}, "Error opening system file -> " + (dir / "nothere").string()},
      {{(dir / "users.dat").string()}, "Unknown BBS file type -> "},
      {{"DOOR.SYS", "PORT:03E8:16"}, "Port syntax error: USAGE: PORT:AAAA:X AAAA=COMBASE X=IRQ"},
      {{"DOOR.SYS", "PORT:F:1"}, "Fossil driver / DigiBoard driver not installed"},
  };
  door_sys("CALLER");
  for (auto& c : cases) {
    door_proc d;
    ASSERT_TRUE(d.start(dir.string(), c.args));
    EXPECT_EQ(d.wait_exit(), 1) << c.text;
    EXPECT_NE(log().find(c.text), std::string::npos) << log();
    EXPECT_EQ(d.seen, "");
  }
  // A local caller (port 0) with no keyboard to type on is refused at once.
  fs::create_directories(dir / "local");
  std::string local = door_sys("CALLER", 60, "local/DOOR.SYS");
  std::string text = tvxtest::read_all(local);
  text.replace(0, 4, "COM0");
  std::ofstream(local, std::ios::binary) << text;
  door_proc d;
  ASSERT_TRUE(d.start(dir.string(), {local}));
  EXPECT_EQ(d.wait_exit(), 1);
  EXPECT_NE(log().find("Local caller (port 0 in " + local + ") but no keyboard"), std::string::npos) << log();
}

TEST_F(DoorVisit, GreetingLookingForAndQuit) {
  door_proc d;
  ASSERT_TRUE(d.start(dir.string(), {door_sys("JOHN SMITH")}));
  ASSERT_TRUE(d.expect("download TVXTERM1.ZIP from its files.\r\n"));
  d.send("x>");
  ASSERT_TRUE(d.expect("Looking for TVX terminal program, not VEL.\r\n\r\n"));
  d.send("q");
  EXPECT_EQ(d.wait_exit(), 0);
  EXPECT_NE(d.seen.find("Normal Quit to BBS \r\n"), std::string::npos);
}

TEST_F(DoorVisit, RequestsServedUntilQuitProg) {
  door_proc d;
  start_linked(d, door_sys("JOHN SMITH"));
  ASSERT_TRUE(d.request(lnk::SendBasics));
  std::vector<uint8_t> basics = d.reply();
  ASSERT_EQ(basics.size(), 78u);
  EXPECT_EQ(basics[0] | basics[1] << 8, 200);
  EXPECT_EQ(basics[4], 2);
  EXPECT_EQ(name_of(basics), "JOHN SMITH");
  ASSERT_TRUE(d.request(lnk::SendMinsLeft));
  std::vector<uint8_t> mins = d.reply();
  ASSERT_EQ(mins.size(), 4u);
  int left = static_cast<int16_t>(mins[0] | mins[1] << 8);
  EXPECT_GE(left, 58);
  EXPECT_LE(left, 60);
  ASSERT_TRUE(d.request(lnk::QuitProg));
  EXPECT_EQ(d.wait_exit(), 0);
  EXPECT_NE(d.seen.find("Normal Quit to BBS \r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "master.tvx"));
}

// The sysop's guide: the test player's number comes third, after a port
// argument that need not name a port.
TEST_F(DoorVisit, TestCallerNumberAfterAPlaceholderPortArgument) {
  std::string s;
  for (int i = 1; i <= 52; i++)
    s += (i == 1 ? "COM1:" : i == 10 ? "REAL NAME" : i == 19 ? "60" : "0") + std::string("\r\n");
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

TEST_F(DoorVisit, StdioAndInheritedDescriptorDoors) {
  for (const char* how : {"stdio", "fd"}) {
    SCOPED_TRACE(how);
    door_proc d;
    start_linked(d, door_sys("STDIO CALLER"), false, "door.log", how);
    ASSERT_TRUE(d.request(lnk::SendBasics));
    EXPECT_EQ(name_of(d.reply()), "STDIO CALLER");
    ASSERT_TRUE(d.request(lnk::QuitProg));
    EXPECT_EQ(d.wait_exit(), 0);
    EXPECT_NE(d.seen.find("Normal Quit to BBS \r\n"), std::string::npos);
    // Local lines go to the log, never into the caller's connection.
    EXPECT_EQ(d.seen.find("Port="), std::string::npos);
  }
}

// With standard error on the caller's pty, the local console's lines (the
// mirrored greeting, the echo of the name, the exit text) must not reach the
// caller a second time: the caller sees each text once.
TEST_F(DoorVisit, StderrOnTheCallersPtyIsNotMirroredToTheCaller) {
  config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
  cfg.local_display = 1;  // greeting through show_text, mirrored locally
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
  EXPECT_EQ(count(d.seen, "Port=COM1"), 0u) << d.seen;  // the sysop's line, not the caller's
  EXPECT_EQ(count(d.seen, "Normal Quit to BBS \r\n"), 1u) << d.seen;
}

TEST_F(DoorVisit, Door32SysNamesTheSocket) {
  // Comm type 2 with handle 5: the door takes descriptor 5, whatever TVX_COM1
  // says; the caller plays under the handle of line 7.
  std::ofstream((dir / "door32.sys").string(), std::ios::binary)
      << "2\n5\n38400\nA BBS\n3\nSOCKET CALLER\nSOCK\n20\n45\n1\n2\n";
  door_proc d;
  ASSERT_TRUE(d.start(dir.string(), {(dir / "DOOR32.SYS").string()}, 1, false, "door.log", "fd"));
  ASSERT_TRUE(d.expect("TVX to start the Backgammon terminal program.\r\n"));
  size_t from = d.seen.size();
  d.send("  <");
  ASSERT_TRUE(d.expect(".", 10000, from));
  ASSERT_TRUE(d.request(lnk::SendBasics));
  EXPECT_EQ(name_of(d.reply()), "SOCK");
  ASSERT_TRUE(d.request(lnk::QuitProg));
  EXPECT_EQ(d.wait_exit(), 0);
}

// DOOR32.SYS comm type 2 with handle 0, as a host writes it for a door whose
// standard input and output it redirects: the caller must get the door's
// output on standard output (writing to descriptor 0, the read end of a
// pipe, reached nobody).
TEST_F(DoorVisit, Door32HandleZeroIsStandardInputAndOutput) {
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

TEST_F(DoorVisit, GenericSysAsksTheName) {
  std::ofstream((dir / "GENERIC.SYS").string(), std::ios::binary) << "ZED\r\nCOM1:\r\n30\r\n";
  door_proc d;
  ASSERT_TRUE(d.start(dir.string(), {(dir / "GENERIC.SYS").string()}));
  ASSERT_TRUE(d.expect("Please enter first and last name (MAX 25) ->"));
  d.send("\r");   // an empty name is asked again
  size_t from = d.seen.size();
  ASSERT_TRUE(d.expect("Please enter first and last name (MAX 25) ->", 10000, from));
  d.send("anna  b   lee   \r");
  ASSERT_TRUE(d.expect("TVX to start the Backgammon terminal program.\r\n"));
  from = d.seen.size();
  d.send("<");
  ASSERT_TRUE(d.expect(".", 10000, from));
  ASSERT_TRUE(d.request(lnk::SendBasics));
  EXPECT_EQ(name_of(d.reply()), "ANNA  B   LEE");
  ASSERT_TRUE(d.request(lnk::QuitProg));
  EXPECT_EQ(d.wait_exit(), 0);
}

TEST_F(DoorVisit, AbnormalEnds) {
  struct {
    const char* what;
    std::string send;      // after the hand-shake; empty: the caller hangs up
    const char* local;     // on the local console (the log)
    const char* caller;    // the exit text the caller receives, or null
  } cases[] = {
      {"ctrl-x", "\x18", "Ctrl-X received.", "Error Quit to BBS \r\n"},
      {"abort", "\xC1", "Terminal program aborted.", "Error Quit to BBS \r\n"},
      {"hang-up", "", "CARRIER DROPPED! \n", nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    door_proc d;
    start_linked(d, door_sys("JANE DOE"));
    if (c.send.empty()) d.close_line();
    else d.send(c.send);
    EXPECT_EQ(d.wait_exit(), 1);
    EXPECT_NE(log().find(c.local), std::string::npos) << log();
    if (c.caller) {
      EXPECT_NE(d.seen.find(c.caller), std::string::npos) << d.seen;
    }
  }
}

TEST_F(DoorVisit, TimeExpiredAndSignalsEndTheVisit) {
  {
    door_proc d;
    ASSERT_TRUE(d.start(dir.string(), {door_sys("LATE CALLER", -1)}));
    EXPECT_EQ(d.wait_exit(), 0);
    EXPECT_NE(d.seen.find("System time expired \r\n"), std::string::npos) << d.seen;
  }
  for (int sig : {SIGHUP, SIGTERM}) {
    // A host hanging up the door is a carrier loss: the normal exit path
    // runs, PCBOARD.SYS is written back and the local console says so.
    std::string img = tvxtest::read_all(std::string(TVX_TEST_DIR) + "/fixtures/PCBOARD.SYS");
    img[117] = ' ';
    img[118] = '0';   // no event: the minutes stay as they are
    img.replace(84, 25, "SUSAN  Q   PUBLIC        ");  // a fourth word would be cut: a refused name
    std::string path = (dir / "PCBOARD.SYS").string();
    std::ofstream(path, std::ios::binary) << img;
    door_proc d;
    ASSERT_TRUE(d.start(dir.string(), {path}, 2));   // the file names COM2
    ASSERT_TRUE(d.expect("TVX to start the Backgammon terminal program.\r\n"));
    size_t from = d.seen.size();
    d.send("  <");
    ASSERT_TRUE(d.expect(".", 10000, from));
    std::string changed = img;
    changed[0] = 'X';   // changed on disk behind the door's back: the write-back restores it
    std::ofstream(path, std::ios::binary) << changed;
    kill(d.pid, sig);
    EXPECT_EQ(d.wait_exit(), 1);
    EXPECT_NE(log().find("CARRIER DROPPED! \n"), std::string::npos) << log();
    std::string now = tvxtest::read_all(path);
    ASSERT_EQ(now.size(), img.size());
    EXPECT_EQ(now[0], '-');
    int minutes = static_cast<uint8_t>(now[109]) | static_cast<uint8_t>(now[110]) << 8;
    EXPECT_GE(minutes, 74);
    EXPECT_LE(minutes, 75);
  }
  {
    // Control-Break during the visit; without a keyboard there is no key to wait for.
    door_proc d;
    start_linked(d, door_sys("BREAK CALLER"));
    kill(d.pid, SIGINT);
    EXPECT_EQ(d.wait_exit(), 1);
    EXPECT_NE(log().find("Control-Break pressed.  Press any key to exit."), std::string::npos) << log();
  }
}

TEST_F(DoorVisit, SysopKeysDuringTheLink) {
  door_proc d;
  start_linked(d, door_sys("SENT BACK"), true);
  d.key("\x1b");       // ESC asks; any other key goes on
  ASSERT_TRUE(d.expect_screen("Press ESC to exit or any other key to continue."));
  usleep(200000);
  d.key("x");
  d.key("\x1b[20~");   // F9
  ASSERT_TRUE(d.expect_screen("Local display is now on."));
  d.key("\x1bh");      // Alt-H
  ASSERT_TRUE(d.expect_screen("F8 - Return user to system"));
  d.key("\x1b[19~");   // F8
  EXPECT_EQ(d.wait_exit(), 1);
  // status_line 0 (no TVXDOOR.CFG): rows 24-25 stay the output's own.
  EXPECT_EQ(d.screen.find("ALT-H=Help"), std::string::npos);
  EXPECT_EQ(d.screen.find("\x1b[1;23r"), std::string::npos);
  size_t abort = d.seen.find('\xC1');
  ASSERT_NE(abort, std::string::npos);
  EXPECT_NE(d.seen.find("Sysop return request \r\n", abort), std::string::npos) << d.seen;
}

TEST_F(DoorVisit, SysopShellAndBack) {
  struct {
    const char* shell;
    const char* shown;
  } cases[] = {{"/bin/true", "Type EXIT to return..."}, {"/nonexistent/shell", "/nonexistent/shell: No such file or directory"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.shell);
    setenv("COMSPEC", c.shell, 1);
    door_proc d;
    start_linked(d, door_sys("SHELL CALLER"), true);
    unsetenv("COMSPEC");
    d.key("\x1b[15~");   // F5
    ASSERT_TRUE(d.expect_screen(c.shown));
    // The visit goes on after the shell.
    ASSERT_TRUE(d.request(lnk::SendBasics));
    EXPECT_EQ(name_of(d.reply()), "SHELL CALLER");
    ASSERT_TRUE(d.request(lnk::QuitProg));
    EXPECT_EQ(d.wait_exit(), 0);
  }
}

TEST_F(DoorVisit, TwoDoorsOnOneMasterFile) {
  door_proc a, b;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  std::string da = door_sys("ANNA PLACER", 60, "a/DOOR.SYS");
  std::string db = door_sys("BERT JOINER", 60, "b/DOOR.SYS");
  start_linked(a, da, false, "a.log");

  // Anna places a one-game match.
  std::vector<uint8_t> match(22, 0);
  match[3] = 1;   // games per match
  match[9] = 3;   // forfeit days
  ASSERT_TRUE(a.request(lnk::SendingNew, match));
  int game = a.link_byte();
  ASSERT_GT(game, 0);
  int slot = game - 1;

  // Bert calls in on another node while Anna is still on: he sees the game
  // needing a player, loads it and joins.
  start_linked(b, db, false, "b.log");
  ASSERT_TRUE(b.request(lnk::SendStatus));
  std::vector<uint8_t> status = b.reply();
  ASSERT_EQ(status.size(), 200u);
  EXPECT_EQ(static_cast<int8_t>(status[slot]), -7);
  std::vector<uint8_t> s16 = {static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8)};
  ASSERT_TRUE(b.request(lnk::LockGame, s16));  // as tvxterm does around a join
  ASSERT_EQ(b.link_byte(), 1);
  ASSERT_TRUE(b.request(lnk::SendGame, s16));
  ASSERT_FALSE(b.reply().empty());
  ASSERT_TRUE(b.request(lnk::ChangeJoin, s16));
  // The ACK comes before the handler runs: a request with a reply shows that
  // Bert's door has written the join.
  ASSERT_TRUE(b.request(lnk::SendStatus));
  ASSERT_EQ(b.reply().size(), 200u);

  // Anna's door reads the joined game from the shared master file.
  ASSERT_TRUE(a.request(lnk::SendGame, s16));
  std::vector<uint8_t> rec = a.reply();
  ASSERT_GE(rec.size(), 136u);
  EXPECT_EQ(rec[2], 2);   // player_count
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 84)), "ANNA PLACER");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 110)), "BERT JOINER");

  ASSERT_TRUE(a.request(lnk::QuitProg));
  ASSERT_TRUE(b.request(lnk::QuitProg));
  EXPECT_EQ(a.wait_exit(), 0);
  EXPECT_EQ(b.wait_exit(), 0);
}

TEST_F(DoorVisit, ResizeWaitsUntilNoCallerIsInTheDoor) {
  // The sysop raises the game count while a caller is on: the resize must not
  // replace the file under that visit, and happens once the door is free.
  door_proc a;
  start_linked(a, door_sys("ANNA PLACER"), false, "a.log");
  std::vector<uint8_t> match(22, 0);
  match[3] = 1;
  match[9] = 3;
  ASSERT_TRUE(a.request(lnk::SendingNew, match));
  int game = a.link_byte();
  ASSERT_GT(game, 0);
  auto size = [&] { return fs::file_size(dir / "master.tvx"); };
  EXPECT_EQ(size(), 6u + 300u * 200u);

  config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
  cfg.max_games = 250;
  ASSERT_TRUE(config::write_door_config((dir / "TVXDOOR.CFG").string(), cfg));
  {
    door_proc r;
    ASSERT_TRUE(r.start(dir.string(), {"/r"}, 1, false, "r1.log"));
    EXPECT_EQ(r.wait_exit(), 0);
    EXPECT_NE(log("r1.log").find("in use on another node: not resized now."), std::string::npos) << log("r1.log");
  }
  EXPECT_EQ(size(), 6u + 300u * 200u);

  // Anna's visit goes on with her game where it was.
  std::vector<uint8_t> s16 = {static_cast<uint8_t>(game - 1), static_cast<uint8_t>((game - 1) >> 8)};
  ASSERT_TRUE(a.request(lnk::SendGame, s16));
  std::vector<uint8_t> rec = a.reply();
  ASSERT_GE(rec.size(), 136u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 84)), "ANNA PLACER");
  ASSERT_TRUE(a.request(lnk::QuitProg));
  EXPECT_EQ(a.wait_exit(), 0);

  door_proc r;
  ASSERT_TRUE(r.start(dir.string(), {"/r"}, 1, false, "r2.log"));
  EXPECT_EQ(r.wait_exit(), 0);
  EXPECT_NE(log("r2.log").find("Backgammon Master File converted/resized."), std::string::npos) << log("r2.log");
  EXPECT_EQ(size(), 6u + 300u * 250u);
}

TEST_F(DoorVisit, StatusLinePagesOnTheSysopsTerminal) {
  config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
  cfg.status_line = 1;
  std::snprintf(cfg.terminal_archive, sizeof cfg.terminal_archive, "%s", "BGTERM.ZIP");
  ASSERT_TRUE(config::write_door_config((dir / "TVXDOOR.CFG").string(), cfg));
  door_proc d;
  ASSERT_TRUE(d.start(dir.string(), {door_sys("STATUS CALLER")}, 1, true));
  ASSERT_TRUE(d.expect("download BGTERM.ZIP from its files.\r\n"));
  ASSERT_TRUE(d.expect_screen("ALT-H=Help"));
  EXPECT_TRUE(d.expect_screen("Velorian"));
  EXPECT_TRUE(d.expect_screen("(38400) STATUS CALLER"));
  EXPECT_TRUE(d.expect_screen("\x1b[1;23r"));   // output scrolls in rows 1-23
  d.key("\x1bh");
  EXPECT_TRUE(d.expect_screen(" Alt ->  N=Next X=Shell H=Com port status"));
  d.key("\x1bh");
  EXPECT_TRUE(d.expect_screen(" DTE Baud: "));
  d.send("q");
  EXPECT_EQ(d.wait_exit(), 0);
}
