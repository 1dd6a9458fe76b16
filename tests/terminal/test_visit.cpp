// tvxterm as the caller's communications program, headless: it connects to
// a small BBS on a loopback port, shows its menu in the terminal view, the
// caller opens the door (the real tvxdoor on a pseudo-terminal behind the
// BBS), the door's greeting starts the lobby on the same connection, Quit
// returns to the BBS's menu, and the BBS hanging up ends the program.
// Also the connection errors a caller can meet.
#include <gtest/gtest.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "game/handoff.h"
#include "tests/terminal/caller_rig.h"

namespace fs = std::filesystem;

namespace {

constexpr int kQuit[2] = {562, 331};
const char* const kMenu = "\x1b[2J\x1b[1;33mTEST BBS\x1b[0m\r\n D) Backgammon\r\n G) Good-bye\r\nCommand: ";

struct scratch : callertest::scratch {
  explicit scratch(const char* name) : callertest::scratch(name, "Net Caller") {}
};

// The bytes a caller's keys arrive as, without the telnet commands a
// telnet client may send (this BBS answers none of them).
struct telnet_filter {
  int state = 0;  // 0 data, 1 after IAC, 2 option byte, 3 in SB, 4 IAC in SB, 5 after CR
  std::string take(const char* b, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) {
      uint8_t c = static_cast<uint8_t>(b[i]);
      switch (state) {
        case 0:
          if (c == 0xFF) state = 1;
          else out += static_cast<char>(c);
          if (c == '\r') state = 5;
          break;
        case 5:
          state = 0;
          if (c == 0 || c == '\n') break;
          if (c == 0xFF) state = 1;
          else out += static_cast<char>(c);
          break;
        case 1:
          if (c == 0xFF) { out += static_cast<char>(c); state = 0; }
          else if (c >= 251 && c <= 254) state = 2;
          else if (c == 250) state = 3;
          else state = 0;
          break;
        case 2: state = 0; break;
        case 3: if (c == 0xFF) state = 4; break;
        case 4: state = c == 240 ? 0 : 3; break;
      }
    }
    return out;
  }
};

// A BBS of one node on a loopback port: a menu; "D" runs tvxdoor on a
// pseudo-terminal with every byte passed between it and the caller, and
// shows the menu again when the door has ended; "G" says good-bye and hangs up.
struct test_bbs {
  fs::path dir;
  int listener = -1, port = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> door_runs{0}, door_status{-1};
  std::thread th;

  bool open(const fs::path& d) {
    dir = d;
    listener = callertest::listen_loopback(&port);
    if (listener < 0) return false;
    th = std::thread([this] { serve(); });
    return true;
  }

  static void put(int s, const std::string& t) {
    if (write(s, t.data(), t.size()) < 0) {}
  }
  static void put_doubled(int s, const char* b, size_t n) {
    std::string t;
    for (size_t i = 0; i < n; i++) {
      t += b[i];
      if (static_cast<uint8_t>(b[i]) == 0xFF) t += b[i];
    }
    put(s, t);
  }

  // joined: the caller's earlier program has already made the hand-shake
  // (the door's greeting and answer went to it), as after a turn.
  void run_door(int s, telnet_filter& f, bool joined = false) {
    door_test::door_proc door;
    if (!door.start(dir.string(), {(dir / "DOOR.SYS").string()})) return;
    door_runs++;
    if (joined) {
      if (!door.expect("terminal program.\r\n")) return;
      size_t from = door.seen.size();
      door.send("  <");
      if (!door.expect(".", 10000, from)) return;
    }
    char buf[4096];
    int st = -1;
    while (!stop) {
      pollfd p[2] = {{door.line, POLLIN, 0}, {s, POLLIN, 0}};
      poll(p, 2, 20);
      if (p[0].revents & POLLIN) {
        ssize_t k = read(door.line, buf, sizeof buf);
        if (k > 0) put_doubled(s, buf, static_cast<size_t>(k));
      }
      if (p[1].revents & (POLLIN | POLLHUP)) {
        ssize_t k = read(s, buf, sizeof buf);
        if (k <= 0) break;  // the caller hung up: the door loses carrier when we go
        std::string in = f.take(buf, static_cast<size_t>(k));
        if (!in.empty() && write(door.line, in.data(), in.size()) < 0) {}
      }
      int w = 0;
      if (waitpid(door.pid, &w, WNOHANG) == door.pid) {
        door.pid = -1;
        st = WIFEXITED(w) ? WEXITSTATUS(w) : 128;
        // What the door wrote last is still in the line.
        while (poll(p, 1, 100) > 0 && (p[0].revents & POLLIN)) {
          ssize_t k = read(door.line, buf, sizeof buf);
          if (k <= 0) break;
          put_doubled(s, buf, static_cast<size_t>(k));
        }
        break;
      }
    }
    door_status = st;
  }

  // A caller already in the door on the line s (a socketpair end).
  void open_joined(int s) {
    th = std::thread([this, s] { serve_line(s, true); });
  }

  void serve() {
    pollfd l{listener, POLLIN, 0};
    for (int i = 0; i < 1200 && !stop; i++)
      if (poll(&l, 1, 50) > 0) break;
    if (!(l.revents & POLLIN)) return;
    int s = accept(listener, nullptr, nullptr);
    if (s < 0) return;
    serve_line(s, false);
  }

  void serve_line(int s, bool in_door) {
    telnet_filter f;
    if (in_door) run_door(s, f, true);
    put(s, kMenu);
    char buf[256];
    while (!stop) {
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t k = read(s, buf, sizeof buf);
      if (k <= 0) break;
      for (char c : f.take(buf, static_cast<size_t>(k))) {
        if (c == 'd' || c == 'D') {
          put(s, "D\r\n");
          run_door(s, f);
          put(s, kMenu);
        } else if (c == 'g' || c == 'G') {
          put(s, "G\r\nGood-bye.\r\n");
          usleep(100000);
          close(s);
          return;
        }
      }
    }
    close(s);
  }

  ~test_bbs() {
    stop = true;
    if (th.joinable()) th.join();
    if (listener >= 0) close(listener);
  }
};

std::string click(const int* p) { return "click " + std::to_string(p[0]) + " " + std::to_string(p[1]) + "\n"; }

TEST(Visit, MenuThenDoorThenLobbyThenBackInTheMenuUntilTheBbsHangsUp) {
  scratch s("whole");
  test_bbs bbs;
  ASSERT_TRUE(bbs.open(s.bbs_dir));
  std::string script = "snap menu\nkey D\nwait 100\nsnap lobby\n" + click(kQuit) +
                       "wait 2500\nsnap again\nkey G\nwait 500\nsnap lost\nkey x\n";
  gametest::run_result r = s.term({"telnet", "127.0.0.1:" + std::to_string(bbs.port)}, script);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(s.text("menu.txt").find("TEST BBS"), std::string::npos) << s.text("menu.txt");
  EXPECT_NE(s.text("menu.txt").find("Command:"), std::string::npos);
  // The lobby came up on the same connection.
  EXPECT_EQ(gametest::text_in(s.pc_dir / "lobby.png", 16, 50, 260, 57, 11), "Games you're active in:") << r.err;
  // Quit: the door has ended normally and the BBS's menu is back.
  EXPECT_EQ(bbs.door_runs, 1);
  EXPECT_EQ(bbs.door_status, 0);
  EXPECT_NE(s.text("again.txt").find("Command:"), std::string::npos) << s.text("again.txt");
  EXPECT_NE(s.text("lost.txt").find("Connection closed."), std::string::npos) << s.text("lost.txt");
  EXPECT_NE(r.err.find("Connection closed."), std::string::npos);
}

// The terminal's screen kept for the programs of the visit is a temporary
// file: it is gone when the visit ends, however it ends (the BBS hangs up;
// the script runs out at the BBS's menu or in the lobby, as a window closed
// there would end it).
TEST(Visit, TheKeptScreenIsGoneWhenTheVisitEnds) {
  const struct {
    const char* how;
    std::string script;
    int status;
  } ends[] = {
      {"the BBS hangs up", "snap menu\nkey D\nwait 100\n" + click(kQuit) + "wait 2500\nkey G\nwait 500\nkey x\n", 1},
      {"ended at the menu", "snap menu\n", 3},
      {"ended in the lobby", "snap menu\nkey D\nwait 100\nsnap lobby\n", 3},
  };
  // The caller leaves while the BBS still writes to him: a broken pipe
  // then, not the end of the test.
  signal(SIGPIPE, SIG_IGN);
  for (const auto& e : ends) {
    SCOPED_TRACE(e.how);
    scratch s("kept");
    fs::path tmp = s.dir / "tmp";
    fs::create_directories(tmp);
    test_bbs bbs;
    ASSERT_TRUE(bbs.open(s.bbs_dir));
    gametest::run_result r =
        s.term({"telnet", "127.0.0.1:" + std::to_string(bbs.port)}, e.script, {{"TMPDIR", tmp.string()}});
    EXPECT_EQ(r.status, e.status) << r.err;
    std::vector<std::string> left;
    for (const auto& f : fs::directory_iterator(tmp)) left.push_back(f.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << (left.empty() ? "" : left[0]);
  }
}

// Shift-Ins types the clipboard at the BBS: its first line is answered by
// the menu's "Command:", its second ("G") logs off.
TEST(Visit, PastedTextReachesTheBbsAsTyped) {
  scratch s("paste");
  test_bbs bbs;
  ASSERT_TRUE(bbs.open(s.bbs_dir));
  gametest::run_result r = s.term({"telnet", "127.0.0.1:" + std::to_string(bbs.port)},
                                  "snap menu\nkey SHIFT-INS\nwait 500\nsnap lost\nkey x\n",
                                  {{"TVX_CLIPBOARD", "x\x1b\nG"}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(s.text("lost.txt").find("Good-bye."), std::string::npos) << s.text("lost.txt");
  EXPECT_EQ(bbs.door_runs, 0);
}

// A drag over the menu's last line selects it (shown reversed) and copies it;
// the right button pastes it back, so the BBS reads " G) Good-bye" and logs
// off at its "G". A click alone selects nothing.
TEST(Visit, DragCopiesTheScreensTextAndTheRightButtonPastesIt) {
  scratch s("copy");
  test_bbs bbs;
  ASSERT_TRUE(bbs.open(s.bbs_dir));
  // Row 2 of the 8 x 16 cells is y 32-47; columns 1 to 11 are x 8-95.
  gametest::run_result r = s.term({"telnet", "127.0.0.1:" + std::to_string(bbs.port)},
                                  "snap menu\nclick 200 40\ndrag 12 40 92 40\nwait 100\nsnap chosen\n"
                                  "click right 300 200\nwait 500\nsnap lost\nkey x\n");
  EXPECT_EQ(r.status, 1) << r.err;
  // Light grey on black at first; reversed, the grey is the cells' ground.
  EXPECT_GT(gametest::count_colour(s.pc_dir / "chosen.png", 8, 32, 95, 47, 7),
            gametest::count_colour(s.pc_dir / "menu.png", 8, 32, 95, 47, 7) + 500) << r.err;
  EXPECT_EQ(gametest::count_colour(s.pc_dir / "chosen.png", 8, 16, 95, 31, 7) ,
            gametest::count_colour(s.pc_dir / "menu.png", 8, 16, 95, 31, 7)) << "the line above is not selected";
  EXPECT_NE(s.text("lost.txt").find("Good-bye."), std::string::npos) << s.text("lost.txt");
}

// However long the caller stayed at the BBS before opening the door, the
// lobby's idle clock starts when the lobby opens: no beep and no keep-alive
// greet him (here the clock has moved on 70 s before the door).
TEST(Visit, TheLobbyDoesNotBeepAsItOpensAfterALongStayAtTheBbs) {
  scratch s("idle");
  test_bbs bbs;
  ASSERT_TRUE(bbs.open(s.bbs_dir));
  fs::path log = s.dir / "sound.log";
  gametest::run_result r = s.term({"telnet", "127.0.0.1:" + std::to_string(bbs.port)},
                                  "snap menu\nkey D\nwait 100\nsnap lobby\n" + click(kQuit) +
                                      "wait 2500\nkey G\nwait 500\nkey x\n",
                                  {{"TVX_CLOCK_SKIP", "70000"}, {"TVX_SOUNDLOG", log.string()}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(gametest::text_in(s.pc_dir / "lobby.png", 16, 50, 260, 57, 11), "Games you're active in:") << r.err;
  std::istringstream tones(gametest::read_all(log));
  long long start = 0;
  int hz = 0, ms = 0;
  while (tones >> start >> hz >> ms) EXPECT_FALSE(hz == 1000 && ms == 500) << gametest::read_all(log);
}

TEST(Visit, AfterATurnQuitGoesBackToTheBbsOnTheSameLine) {
  scratch s("after");
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  fcntl(sv[0], F_SETFD, FD_CLOEXEC);  // the BBS's end stays with the BBS
  test_bbs bbs;
  bbs.dir = s.bbs_dir;
  bbs.open_joined(sv[0]);
  // tvxboard hands back with "bbsmode": the hand-off names the session's port 3.
  game::handoff_record h = game::handoff_defaults();
  h.port_index = 2;
  h.local_flag = 0;
  ASSERT_TRUE(game::write_handoff((s.pc_dir / "gamerec.tvx").string(), h));
  std::string line = "fd:" + std::to_string(sv[1]);
  gametest::run_result r = s.term({"bbsmode"},
                                  "wait 100\nsnap lobby\n" + click(kQuit) + "wait 2500\nsnap back\nkey G\nwait 500\nkey x\n",
                                  {{"TVX_COM3", line}, {"TVX_SESSION", line}});
  close(sv[1]);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(gametest::text_in(s.pc_dir / "lobby.png", 16, 50, 260, 57, 11), "Games you're active in:") << r.err;
  EXPECT_EQ(bbs.door_status, 0);
  EXPECT_NE(s.text("back.txt").find("Command:"), std::string::npos) << s.text("back.txt");
  EXPECT_NE(r.err.find("Connection closed."), std::string::npos) << r.err;
}

// A wait in the terminal view is real time even right after a snapshot:
// what the BBS sends a second later is on the screen after a longer wait.
// The same for a script replayed in a window, whose clock is virtual too.
TEST(Visit, WaitAfterASnapshotLetsRealTimePass) {
  const bool have_x = access("/usr/bin/xvfb-run", X_OK) == 0;
  for (bool window : {false, true}) {
    if (window && !have_x) continue;
    SCOPED_TRACE(window ? "window" : "headless");
    scratch s(window ? "waits_window" : "waits");
    int port = 0;
    int listener = callertest::listen_loopback(&port);
    ASSERT_GE(listener, 0);
    std::atomic<bool> stop{false};
    std::thread bbs([&] {
      pollfd l{listener, POLLIN, 0};
      if (poll(&l, 1, 30000) <= 0) return;
      int c = accept(listener, nullptr, nullptr);
      if (c < 0) return;
      test_bbs::put(c, "Welcome.\r\n");
      usleep(1000000);
      test_bbs::put(c, "Late news.\r\n");
      char buf[256];
      while (!stop) {
        pollfd p{c, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && read(c, buf, sizeof buf) <= 0) break;
      }
      close(c);
    });
    const std::string script = "snap first\nwait 2500\nsnap second\n";
    const std::vector<std::string> args = {"telnet", "127.0.0.1:" + std::to_string(port)};
    gametest::run_result r;
    if (!window) {
      r = s.term(args, script);
    } else {
      std::vector<std::string> xargs = {"-a", "-s", "-screen 0 1024x768x24", std::string(TVX_BIN_DIR) + "/tvxterm"};
      xargs.insert(xargs.end(), args.begin(), args.end());
      r = gametest::run_headless(s.pc_dir, "/usr/bin/xvfb-run", xargs, script,
                                 {{"TVX_VIDEO", "sdl"}, {"SDL_VIDEODRIVER", "x11"}, {"TVX_SEED", "3"}});
    }
    stop = true;
    bbs.join();
    close(listener);
    if (window && r.err.find("graphic error") != std::string::npos) continue;  // no X server came up
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(s.text("first.txt").find("Welcome."), std::string::npos) << s.text("first.txt");
    EXPECT_EQ(s.text("first.txt").find("Late news."), std::string::npos) << s.text("first.txt");
    EXPECT_NE(s.text("second.txt").find("Late news."), std::string::npos) << s.text("second.txt");
  }
}

TEST(Visit, ConnectionErrorsAreToldAndEndWithStatusOne) {
  // A port nobody listens on: bound, then closed again.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  std::string closed_port = std::to_string(ntohs(a.sin_port));
  close(probe);
  struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"telnet", "127.0.0.1:" + closed_port}, "Connection refused by 127.0.0.1:" + closed_port},
      {{"telnet://no-such-host.invalid:23"}, "Unknown host no-such-host.invalid"},
  };
  for (const auto& c : cases) {
    scratch s("errors");
    gametest::run_result r = s.term(c.args, "snap told\nkey x\n");
    EXPECT_EQ(r.status, 1) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(s.text("told.txt").find(c.says), std::string::npos) << s.text("told.txt");
    EXPECT_NE(s.text("told.txt").find("Press any key to exit."), std::string::npos);
  }
}

TEST(Visit, DialingDirectoryAddsDeletesSavesAndCalls) {
  scratch s("dial");
  test_bbs bbs;
  ASSERT_TRUE(bbs.open(s.bbs_dir));
  gametest::write_all(gametest::settings_file(s.pc_dir, "TVXDIAL.TXT"),
                      "# my list\r\nOld Board old.example:23\r\nnot an entry:\r\n");
  std::string address = "127.0.0.1:" + std::to_string(bbs.port);
  // The first list line is at text row 4, the Delete button at row 23 from column 46.
  std::string script = "snap list\nclick 100 56\nclick 380 360\nkey y\nsnap deleted\n"
                       "key INS\ntype Test BBS\nkey ENTER\ntype " + address + "\nkey ENTER\nsnap added\n"
                       "click 100 56\nclick 100 56\nsnap menu\nkey G\nwait 500\nkey x\n"  // a double click calls
                       "snap back\nkey ESC\n";  // back in the directory after the BBS hung up; Esc leaves
  gametest::run_result r = s.term({}, script);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(s.text("back.txt").find("Connection closed. Enter calls " + address + " again."), std::string::npos)
      << s.text("back.txt");
  EXPECT_NE(s.text("list.txt").find("Old Board"), std::string::npos) << s.text("list.txt");
  EXPECT_NE(s.text("list.txt").find("old.example:23"), std::string::npos);
  EXPECT_EQ(s.text("deleted.txt").find("Old Board"), std::string::npos) << s.text("deleted.txt");
  EXPECT_NE(s.text("added.txt").find("Test BBS"), std::string::npos) << s.text("added.txt");
  EXPECT_NE(s.text("menu.txt").find("TEST BBS"), std::string::npos) << s.text("menu.txt");
  EXPECT_EQ(s.text("tvx/TVXDIAL.TXT"), "# my list\nnot an entry:\nTest BBS " + address + "\n");
}

TEST(Visit, DialingDirectoryEditRefusesABadAddressAndKeepsTheGoodOne) {
  scratch s("dialedit");
  gametest::write_all(gametest::settings_file(s.pc_dir, "TVXDIAL.TXT"), "Board old.example:23\n");
  std::string erase;
  for (int i = 0; i < 20; i++) erase += "key BACKSPACE\n";
  std::string script = "key E\nkey ENTER\n" + erase + "type two words\nkey ENTER\nsnap refused\n" +
                       "type  Two\nkey ENTER\n" + erase + "type new.example:2323\nkey ENTER\nsnap edited\n" +
                       "key INS\ntype Gone\nkey ESC\nkey ESC\n";  // Esc leaves the editor, then the directory
  gametest::run_result r = s.term({"dial"}, script);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(s.text("refused.txt").find("An address is one word"), std::string::npos) << s.text("refused.txt");
  EXPECT_NE(s.text("edited.txt").find("new.example:2323"), std::string::npos) << s.text("edited.txt");
  EXPECT_EQ(s.text("tvx/TVXDIAL.TXT"), "Board Two new.example:2323\n");
}

TEST(Visit, UsageNamesTheAddressForms) {
  scratch s("usage");
  gametest::run_result r = s.term({"-h"}, "");
  EXPECT_EQ(r.status, 1);
  for (const char* form : {"telnet HOST[:PORT]", "ssh [USER@]HOST[:PORT]", "telnet://", "ssh://", "local"})
    EXPECT_NE(r.err.find(form), std::string::npos) << form << "\n" << r.err;
}

}  // namespace
