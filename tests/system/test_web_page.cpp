// The web page as a caller with only a browser meets it: Debian's
// websockify serves build-web/www and bridges its WebSocket to the test
// BBS's telnet port, and Debian's chromium (driven by web/test/drive.mjs)
// opens the page, logs in at the BBS's menu, opens the door, plays a turn by
// dragging checkers on the canvas, quits back to the menu and logs off.
// Also a browser caller and a native tvxterm caller in the same game at
// once, a WebSocket cut in the middle of a turn (the roll is kept), and the
// stand-alone game in the page.
//
// The page must be built (scripts/build-web) and web/test's packages
// installed (npm ci); without them the tests are skipped with the reason,
// unless TVX_WEB_REQUIRED is set (scripts/test sets it), when they fail.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bbs_rig.h"
#include "bbs_servers.h"
#include "match_checks.h"
#include "game/state.h"
#include "service/record.h"

using namespace systest;
namespace bt = bbstest;

namespace {

constexpr int kDriveBoundMs = 240000;  // one browser run; a healthy one takes well under a minute

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

fs::path www_dir() {
  if (const char* w = std::getenv("TVX_WWW"); w && *w) return w;
  return fs::path(TVX_SOURCE_DIR) / "build-web/www";
}
fs::path driver_dir() { return fs::path(TVX_SOURCE_DIR) / "web/test"; }

// Why the browser tests cannot run here, "" when they can.
std::string missing() {
  if (!fs::exists(www_dir() / "index.html") || !fs::exists(www_dir() / "tvx.wasm"))
    return "the web page is not built (scripts/build-web)";
  if (!fs::exists(driver_dir() / "node_modules/playwright-core")) return "web/test has no node_modules (npm ci)";
  if (system("command -v websockify >/dev/null 2>&1") != 0) return "no websockify";
  if (system("command -v chromium >/dev/null 2>&1") != 0 && !std::getenv("TVX_CHROMIUM")) return "no chromium";
  if (system("command -v node >/dev/null 2>&1") != 0) return "no node";
  return "";
}

bool port_open(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// A program in a process group of its own, its output in a log; stopped
// with its group (chromium's helpers, websockify's workers) at the end.
struct child {
  pid_t pid = -1;
  int status = -1;
  bool start(const std::vector<std::string>& argv, const fs::path& log, const fs::path& cwd = {},
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
    pid = fork();
    if (pid != 0) return pid > 0;
    setpgid(0, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(120);
    for (const auto& [k, v] : env) {
      if (v.empty()) unsetenv(k.c_str());
      else setenv(k.c_str(), v.c_str(), 1);
    }
    if (!std::freopen(log.c_str(), "w", stdout)) _exit(122);
    dup2(1, 2);
    for (int fd = 3; fd < 1024; fd++) close(fd);
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(121);
  }
  // Waits for the end within the bound; the group is killed after it.
  bool finish(int bound_ms) {
    int64_t end = now_ms() + bound_ms;
    while (pid > 0 && now_ms() < end) {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        kill(-pid, SIGKILL);  // what it left behind
        pid = -1;
        return true;
      }
      usleep(5000);
    }
    stop();
    return false;
  }
  void stop() { bt::stop_group(&pid); }
  ~child() { stop(); }
};

// The same visit steps as the native whole-system tests, in the page: the
// name at the BBS's prompt, D for the door, the lobby once the door greets.
std::string log_in_and_open_door(const std::string& name) {
  return "await-text Your name:\ntype " + name +
         "\nkey ENTER\nawait-text Your choice:\nkey D\nawait-state lobby 60000\n";
}
// Back at the menu after the lobby's Quit (the first time in this page): G,
// the BBS's goodbye, its hang-up.
const char* const kLogOff = "key G\nawait-text Goodbye,\nsnap bye\nawait-state closed\n";
const std::string kBackAndLogOff =
    std::string("await-state terminal 60000\nawait-text Back at the TVX Test BBS\nawait-text Your choice:\n") + kLogOff;
const std::string kQuitGame = command(game::CMD_QUIT);

struct web_test : ::testing::Test {
  fs::path root;
  bt::bbs_host bbs;
  bt::bbs_guard guard{&bbs};
  child websockify;
  int web_port = 0;
  caller_pc anna, bert;
  caller_pc* seat_pc[3] = {nullptr, &anna, &bert};

  void SetUp() override {
    std::string why = missing();
    if (!why.empty()) {
      if (std::getenv("TVX_WEB_REQUIRED")) FAIL() << why;
      GTEST_SKIP() << why;
    }
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root = fs::temp_directory_path() /
           ("tvxweb" + std::to_string(getpid()) + "_" + std::to_string(std::hash<std::string>{}(test) % 1000));
    fs::remove_all(root);
    bt::bbs_options o;
    o.ssh = false;
    ASSERT_TRUE(bt::bbs_start(root / "b", o, &bbs)) << bbs.error;
    anna = make_caller(root / "anna", "ANNA PLACER");
    bert = make_caller(root / "bert", "BERT JOINER");
    for (int tries = 0; tries < 5 && web_port == 0; tries++) {
      int port = bt::free_port();
      websockify.start({"websockify", "--web", www_dir().string(), "127.0.0.1:" + std::to_string(port),
                        "127.0.0.1:" + std::to_string(bbs.telnet_port)},
                       root / "websockify.log");
      int64_t end = now_ms() + 10000;
      while (now_ms() < end && !port_open(port)) usleep(20000);
      if (port_open(port)) web_port = port;
      else websockify.stop();
    }
    ASSERT_GT(web_port, 0) << "websockify did not start: " << read_all(root / "websockify.log");
  }
  void TearDown() override {
    websockify.stop();
    bt::bbs_stop(&bbs);
    if (!std::getenv("TVX_KEEP") && !root.empty()) fs::remove_all(root);
  }

  std::string url(const std::string& query = "") const {
    return "http://127.0.0.1:" + std::to_string(web_port) + "/index.html" + query;
  }

  // Runs the script in the browser; the snapshots go into out.
  struct drive_result {
    int status = -1;
    std::string log;
    fs::path out;
    std::string text(const std::string& snap) const { return read_all(out / (snap + ".txt")); }
    std::string state(const std::string& snap) const { return read_all(out / (snap + ".state")); }
  };
  void start_drive(child* c, const std::string& name, const std::string& query, const std::string& script) {
    fs::path out = root / ("browser_" + name);
    fs::create_directories(out);
    write_all(out / "script.txt", script);
    ASSERT_TRUE(c->start(
        {"node", (driver_dir() / "drive.mjs").string(), url(query), (out / "script.txt").string(), out.string()},
        out / "driver.log", driver_dir()));
  }
  drive_result finish_drive(child* c, const std::string& name) {
    drive_result r;
    r.out = root / ("browser_" + name);
    if (!c->finish(kDriveBoundMs)) r.log = "(killed at the bound)\n";
    r.status = c->status;
    r.log += read_all(r.out / "driver.log") + read_all(r.out / "console.txt");
    return r;
  }
  drive_result drive(const std::string& name, const std::string& query, const std::string& script) {
    child c;
    start_drive(&c, name, query, script);
    return finish_drive(&c, name);
  }

  // A caller with the native tvxterm, headless, dialling the BBS by telnet.
  void start_native(child* c, const caller_pc& pc, const std::string& script, int seed) {
    write_all(pc.dir / "script.txt", script);
    ASSERT_TRUE(c->start(
        {(fs::path(TVX_BIN_DIR) / "tvxterm").string(), "telnet", "127.0.0.1:" + std::to_string(bbs.telnet_port)},
        pc.dir / "stderr.txt", pc.dir,
        {{"TVX_VIDEO", "headless"},
         {"SDL_AUDIODRIVER", "dummy"},
         {"TVX_SCRIPT", (pc.dir / "script.txt").string()},
         {"TVX_SNAPDIR", pc.dir.string()},
         {"TVX_SEED", std::to_string(seed)},
         {"HOME", (pc.dir / "home").string()},
         {"TVX_SCRIPT_POS", ""},
         {"TVX_CLOCK_SKIP", ""}}));
  }

  int set_up_match() { return systest::set_up_match(bbs.door_dir, anna, bert); }

  // The caller rolls in the page; the moves are planned from the roll the
  // board stored (the page's dice follow real time, not only the seed) and
  // handed to the driver as the file `moves`.
  planned_turn roll_then_plan(child* c, const std::string& name, int seat) {
    planned_turn plan;
    game::game_state s{};
    int64_t end = now_ms() + 120000;
    bool rolled = false;
    while (!rolled && now_ms() < end && c->pid > 0 && waitpid(c->pid, nullptr, WNOHANG) == 0) {
      rolled = stored_position(master_record(bbs.door_dir, 0), &s) && s.pos.turn_started && s.pos.moves_left > 0;
      if (!rolled) usleep(2000);
    }
    EXPECT_TRUE(rolled) << "the roll was stored";
    if (!rolled) return plan;
    plan = plan_turn(master_record(bbs.door_dir, 0), seat, 0);
    fs::path out = root / ("browser_" + name);
    write_all(out / "moves.new", plan.script);
    fs::rename(out / "moves.new", out / "moves");
    return plan;
  }

  void expect_turn_played(const planned_turn& plan, int seat, const service::game_record& before) {
    systest::expect_turn_played(bbs.door_dir, plan, seat, before);
  }

  void expect_logged_off(const drive_result& r, const std::string& name) {
    std::string bye = r.text("bye");
    size_t back = bye.find("Back at the TVX Test BBS (the door ended with status 0).");
    EXPECT_NE(back, std::string::npos) << bye;
    EXPECT_NE(bye.find("Goodbye, " + name + "."), std::string::npos) << bye;
  }
};

}  // namespace

// The whole visit in the page: the BBS's menu, the door, the turn played by
// dragging on the canvas, a new game begun in the lobby, back at the menu,
// logged off. Every program of the visit ran on the one WebSocket.
TEST_F(web_test, CallerPlaysATurnInThePage) {
  const int seat = set_up_match();
  ASSERT_TRUE(seat == 1 || seat == 2);
  const caller_pc& pc = *seat_pc[seat];
  service::game_record before = master_record(bbs.door_dir, 0);
  child c;
  start_drive(&c, "turn", "",
              "snap menu0\n" + log_in_and_open_door(pc.name) + "snap lobby\n" + into_turn("t") + "await-state board\n" +
                  command(game::CMD_ROLL_DICE) + "await-file moves\nsnap moved\n" + kQuitGame +
                  "await-state lobby 60000\n" + place_script() + kBackAndLogOff);
  planned_turn plan = roll_then_plan(&c, "turn", seat);
  drive_result r = finish_drive(&c, "turn");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_NE(r.text("menu0").find("Welcome to the TVX Test BBS"), std::string::npos) << r.text("menu0");
  EXPECT_EQ(r.state("menu0"), "terminal");
  EXPECT_EQ(r.state("lobby"), "lobby");
  EXPECT_EQ(r.state("moved"), "board");
  expect_turn_played(plan, seat, before);
  // The game begun in the page's lobby waits for an opponent.
  service::game_record placed = master_record(bbs.door_dir, 1);
  EXPECT_EQ(placed.status, service::ST_NEEDING) << "slot 1";
  expect_logged_off(r, pc.name);
  ASSERT_TRUE(bt::wait_nodes_idle(bbs, 10000));
  EXPECT_EQ(bt::door_statuses(bbs, 1), "0\n") << bt::door_log(bbs, 1);
}

// A caller in the page and one with the native tvxterm, on two nodes at
// once in the same game: the native one looks at the lobby while the one
// in the page plays the turn.
TEST_F(web_test, PageAndNativeCallersInOneGameAtOnce) {
  const int seat = set_up_match();
  ASSERT_TRUE(seat == 1 || seat == 2);
  caller_pc& player = *seat_pc[seat];
  caller_pc& watcher = *seat_pc[3 - seat];
  service::game_record before = master_record(bbs.door_dir, 0);
  child w, p;
  start_native(&w, watcher,
               "type " + watcher.name + "\nkey ENTER\nwait 4000\nkey D\nwait 5000\nwait 100\nsnap w_lobby\n" +
                   "wait 4000\n" + lclick(kQuit) + "wait 100\nwait 1000\nkey G\nwait 1000\nsnap bye\nkey x\n",
               411);
  int64_t end = now_ms() + 20000;
  while (!bt::node_busy(bbs, 1) && now_ms() < end) usleep(5000);
  ASSERT_TRUE(bt::node_busy(bbs, 1));
  start_drive(&p, "both", "",
              log_in_and_open_door(player.name) + into_turn("p") + "await-state board\n" +
                  command(game::CMD_ROLL_DICE) + "await-file moves\n" + kQuitGame + "await-state lobby 60000\n" +
                  back_and_quit("p_back") + kBackAndLogOff);
  bool both = false;
  end = now_ms() + 30000;
  while (!both && now_ms() < end) {
    both = bt::node_busy(bbs, 1) && bt::node_busy(bbs, 2);
    usleep(2000);
  }
  EXPECT_TRUE(both) << "both callers were on at the same time";
  planned_turn plan = roll_then_plan(&p, "both", seat);
  drive_result r = finish_drive(&p, "both");
  ASSERT_EQ(r.status, 0) << r.log;
  w.finish(90000);
  EXPECT_EQ(w.status, 1) << read_all(watcher.dir / "stderr.txt");  // the BBS hung up after the goodbye
  EXPECT_NE(read_all(watcher.dir / "bye.txt").find("Goodbye, " + watcher.name + "."), std::string::npos);
  expect_logged_off(r, player.name);
  ASSERT_TRUE(bt::wait_nodes_idle(bbs, 10000));
  EXPECT_EQ(read_all(bt::node_dir(bbs, 1) / "caller"), watcher.name + "\n");
  EXPECT_EQ(read_all(bt::node_dir(bbs, 2) / "caller"), player.name + "\n");
  for (int node : {1, 2}) EXPECT_EQ(bt::door_statuses(bbs, node), "0\n") << bt::door_log(bbs, node);
  expect_turn_played(plan, seat, before);
}

// The page's WebSocket closes right after the roll: the door keeps the
// roll, the page says the connection ended and offers to connect again,
// and on the next visit the same dice are on the board.
TEST_F(web_test, WebSocketCutInTheMiddleOfATurnKeepsTheRoll) {
  const int seat = set_up_match();
  ASSERT_TRUE(seat == 1 || seat == 2);
  const caller_pc& pc = *seat_pc[seat];
  service::game_record before = master_record(bbs.door_dir, 0);
  child c;
  start_drive(&c, "cut", "",
              log_in_and_open_door(pc.name) + into_turn("c") + "await-state board\n" + command(game::CMD_ROLL_DICE) +
                  "await-file moves\nhang-up\nawait-state closed\nsnap cut\n");
  planned_turn first = roll_then_plan(&c, "cut", seat);
  drive_result r = finish_drive(&c, "cut");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(bt::wait_nodes_idle(bbs, 15000));
  EXPECT_EQ(bt::door_statuses(bbs, 1), "1\n") << bt::door_log(bbs, 1);
  EXPECT_NE(bt::door_log(bbs, 1).find("CARRIER DROPPED!"), std::string::npos) << bt::door_log(bbs, 1);

  service::game_record cut = master_record(bbs.door_dir, 0);
  game::game_state s{};
  ASSERT_TRUE(stored_position(cut, &s));
  EXPECT_EQ(cut.turn, seat) << "still the caller's turn";
  EXPECT_EQ(s.pos.dice[0], first.dice[0]);
  EXPECT_EQ(s.pos.dice[1], first.dice[1]);

  // The next visit, in a new page: the stored dice, the moves left.
  planned_turn rest = plan_turn(cut, seat, 0);
  drive_result again = drive("again", "",
                             log_in_and_open_door(pc.name) + into_turn("r") + "await-state board\n" + rest.script +
                                 kQuitGame + "await-state lobby 60000\n" + back_and_quit("r_back") + kBackAndLogOff);
  ASSERT_EQ(again.status, 0) << again.log;
  EXPECT_EQ(rest.dice[0], first.dice[0]);
  EXPECT_EQ(rest.dice[1], first.dice[1]);
  expect_logged_off(again, pc.name);
  expect_turn_played(rest, seat, before);
}

// The stand-alone two-player game in the page (?local), with no BBS: the
// board, a roll to choose who starts, Esc twice ends it. Swap Colors is
// kept in the page's storage (TVXBOARD.CFG): after a reload the checkers
// keep their swapped colours.
TEST_F(web_test, StandAloneGameInThePageKeepsItsSettings) {
  const std::string checker = " 27 18\n";  // the top checker of the first point
  const std::string swap = command(game::CMD_MORE) + click(274, 261);
  // Roll Dice tapped on a touch screen: the roll for who starts replaces the
  // title in the message panel (a point of its big "B").
  const std::string die = " 61 262\n";
  drive_result r = drive("local", "?local",
                         "await-state board\nsnap board\nprobe before" + checker + swap + "probe swapped" + checker +
                             "probe title" + die + "tap 568 30\nwait 1500\nsnap rolled\nprobe told" + die +
                             "key ESC\nkey ESC\nawait-state closed\nsnap ended\n" +
                             "reload\nawait-state board\nprobe reloaded" + checker);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.state("board"), "board");
  EXPECT_EQ(r.state("ended"), "closed");
  std::string before = read_all(r.out / "before.rgb"), swapped = read_all(r.out / "swapped.rgb");
  EXPECT_NE(before, swapped) << "Swap Colors changed the checker";
  EXPECT_EQ(read_all(r.out / "reloaded.rgb"), swapped) << "the swapped colours came back after the reload";
  EXPECT_NE(read_all(r.out / "told.rgb"), read_all(r.out / "title.rgb")) << "the tap rolled";
  EXPECT_FALSE(bt::node_busy(bbs, 1)) << "no BBS in the stand-alone game";
}

// A page in front of several BBSes: websockify's token plugin names each
// one, and ?bbs=NAME picks it.
TEST_F(web_test, BbsNamedInTheAddressIsReached) {
  write_all(root / "tokens", "other: 127.0.0.1:9\nmain: 127.0.0.1:" + std::to_string(bbs.telnet_port) + "\n");
  websockify.stop();
  int port = bt::free_port();
  ASSERT_TRUE(websockify.start({"websockify", "--web", www_dir().string(), "--token-plugin", "TokenFile",
                                "--token-source", (root / "tokens").string(), "127.0.0.1:" + std::to_string(port)},
                               root / "websockify.log"));
  int64_t end = now_ms() + 10000;
  while (now_ms() < end && !port_open(port)) usleep(20000);
  web_port = port;
  drive_result r = drive("token", "?bbs=main", "await-text Your name:\nsnap named\n");
  ASSERT_EQ(r.status, 0) << r.log << read_all(root / "websockify.log");
  EXPECT_NE(r.text("named").find("Welcome to the TVX Test BBS"), std::string::npos);
}

// Leaving the lobby and the board by Esc in the page is back at the BBS's
// menu each time, on the same WebSocket: never a dropped connection.
TEST_F(web_test, LeavingByEscIsBackInTheBbs) {
  const int seat = set_up_match();
  ASSERT_TRUE(seat == 1 || seat == 2);
  const caller_pc& pc = *seat_pc[seat];
  service::game_record before = master_record(bbs.door_dir, 0);
  child c;
  // The second time back, the first one's words are still on the screen:
  // the test tells the page when the door has ended again.
  start_drive(&c, "esc", "",
              log_in_and_open_door(pc.name) + "key ESC\nkey y\nawait-state terminal 60000\n" +
                  "await-text Back at the TVX Test BBS\nsnap menu1\nkey D\nawait-state lobby 60000\n" + into_turn("e") +
                  "await-state board\nkey ESC\nkey ESC\nawait-state terminal 60000\n" + "await-file ended2\n" +
                  kLogOff);
  int64_t end = now_ms() + 120000;
  while (bt::door_statuses(bbs, 1) != "0\n0\n" && now_ms() < end && waitpid(c.pid, nullptr, WNOHANG) == 0) usleep(5000);
  write_all(root / "browser_esc" / "ended2", "");
  drive_result r = finish_drive(&c, "esc");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_NE(r.text("menu1").find("Back at the TVX Test BBS (the door ended with status 0)."), std::string::npos)
      << r.text("menu1");
  expect_logged_off(r, pc.name);
  ASSERT_TRUE(bt::wait_nodes_idle(bbs, 10000));
  EXPECT_EQ(bt::door_statuses(bbs, 1), "0\n0\n") << bt::door_log(bbs, 1);
  service::game_record after = master_record(bbs.door_dir, 0);
  EXPECT_EQ(after.turn, before.turn) << "no turn was taken";
  EXPECT_EQ(after.turn_count, before.turn_count);
}
