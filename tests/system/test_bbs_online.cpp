// Whole-system visits over today's connections: the caller's tvxterm dials
// the test BBS (real telnetd and sshd) itself, logs in through the menu,
// opens the door, plays a turn in tvxboard on the same connection, quits
// the lobby back to the BBS's menu and logs off. Also two callers on two
// nodes at once, a connection cut on the server's side in the middle of a
// turn (the roll is kept for the next visit), and a changed SSH host key.
// The match is set up beforehand with tvxterm in local mode on the door's
// own directory, as a sysop trying the door would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bbs_rig.h"
#include "bbs_servers.h"
#include "match_checks.h"
#include "game/state.h"
#include "service/record.h"
#include "tests/common/test_files.h"

using namespace systest;
namespace bt = bbstest;

namespace {

constexpr int kCallBoundMs = 90000;  // a whole call; a healthy one takes a few seconds

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The menu of the BBS, typed into tvxterm's terminal view: the name at the
// prompt, then D. The terminal takes each step once the BBS has gone quiet,
// and leaves a wait as soon as the door's greeting has come: the lobby then
// takes what is left of it (as virtual time), so the lobby's first click is
// never typed into the terminal, however long the door takes to start.
std::string log_in_and_open_door(const std::string& name) { return "type " + name + "\nkey ENTER\nkey D\nwait 5000\n"; }
// Back in the terminal view after the lobby's Quit: G at the menu (typed
// ahead if the menu is still on its way); the BBS says goodbye and hangs
// up, which tvxterm tells and ends on a key.
const char* const kBackAndLogOff = "wait 1000\nkey G\nwait 1000\nsnap bye\nkey x\n";

const std::string kQuitGame = command(game::CMD_QUIT);

// One caller's tvxterm running headless on his PC, dialling the BBS.
struct call {
  pid_t pid = -1;
  int status = -1;  // -1 still running or killed at the bound
  bool done = false;
  std::string err;
  const caller_pc* pc = nullptr;

  void start(const caller_pc& who, const std::vector<std::string>& args, const std::string& script, int seed) {
    pc = &who;
    write_all(who.dir / "script.txt", script);
    pid = fork();
    if (pid != 0) return;
    if (chdir(who.dir.c_str()) != 0) _exit(120);
    if (!std::freopen((who.dir / "stderr.txt").c_str(), "w", stderr)) _exit(122);
    for (int fd = 3; fd < 1024; fd++) close(fd);
    setenv("TVX_VIDEO", "headless", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TVX_SCRIPT", (who.dir / "script.txt").c_str(), 1);
    setenv("TVX_SNAPDIR", who.dir.c_str(), 1);
    setenv("TVX_SEED", std::to_string(seed).c_str(), 1);
    // The caller's own home: his SSH key and known hosts, nobody else's.
    setenv("HOME", (who.dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", who.dir.c_str(), 1);  // his settings in dir/tvx
    unsetenv("TVX_SCRIPT_POS");
    unsetenv("TVX_CLOCK_SKIP");
    std::string program = std::string(TVX_BIN_DIR) + "/tvxterm";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  bool poll() {
    if (done || pid < 0) return done;
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      done = true;
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      err = read_all(pc->dir / "stderr.txt");
    }
    return done;
  }
  // Waits for the end; killed at the bound.
  void finish(int bound_ms = kCallBoundMs) {
    int64_t end = now_ms() + bound_ms;
    while (!poll() && now_ms() < end) usleep(5000);
    if (!done && pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      done = true;
      err = read_all(pc->dir / "stderr.txt") + "\n(killed at the bound)";
    }
  }
  ~call() { finish(0); }
  std::string text(const char* snap) const { return read_all(pc->dir / (std::string(snap) + ".txt")); }
};

struct online_test : ::testing::Test {
  // Short (the door's directory travels in a 64-byte field of the hand-off
  // file in local mode), removed after the servers stop unless TVX_KEEP is set.
  tvxtest::temp_dir temp{"tvxon"};
  fs::path root{temp.path};
  bt::bbs_host bbs;
  bt::bbs_guard guard{&bbs};
  caller_pc anna, bert;
  caller_pc* seat_pc[3] = {nullptr, &anna, &bert};

  void SetUp() override {
    ASSERT_TRUE(bt::bbs_start(root / "b", {}, &bbs)) << bbs.error;
    anna = make_caller(root / "anna", "ANNA PLACER");
    bert = make_caller(root / "bert", "BERT JOINER");
    for (caller_pc* pc : {&anna, &bert}) give_ssh_keys(*pc);
  }
  void TearDown() override {
    bt::bbs_stop(&bbs);
    // What the official programs send in a visit is never refused by the door.
    std::string log = read_all(bbs.door_dir / "tvxdoor.log");
    for (const char* request : {"MainData", "RollDice", "EndTurn", "SetWinner"})
      EXPECT_EQ(log.find(std::string("refused ") + request), std::string::npos) << log;
  }

  // The caller's SSH directory: the key the BBS authorises and the BBS's host key.
  void give_ssh_keys(const caller_pc& pc) {
    fs::path ssh = pc.dir / "home" / ".ssh";
    fs::create_directories(ssh);
    fs::copy_file(bbs.ssh_key, ssh / "id_ed25519", fs::copy_options::overwrite_existing);
    fs::copy_file(bbs.ssh_key.string() + ".pub", ssh / "id_ed25519.pub", fs::copy_options::overwrite_existing);
    chmod((ssh / "id_ed25519").c_str(), 0600);
    write_all(ssh / "known_hosts", bt::known_hosts_line(bbs));
  }

  std::vector<std::string> address(bool ssh) const {
    if (ssh) return {"ssh", bbs.ssh_user + "@127.0.0.1:" + std::to_string(bbs.ssh_port)};
    return {"telnet", "127.0.0.1:" + std::to_string(bbs.telnet_port)};
  }

  int set_up_match() { return systest::set_up_match(bbs.door_dir, anna, bert); }

  void expect_turn_played(const planned_turn& plan, int seat, const service::game_record& before) {
    systest::expect_turn_played(bbs.door_dir, plan, seat, before);
  }

  // Back from the door the caller had the BBS's menu again, and logged off there.
  void expect_back_and_logged_off(const call& c) {
    std::string bye = c.text("bye");
    size_t back = bye.find("Back at the TVX Test BBS (the door ended with status 0).");
    EXPECT_NE(back, std::string::npos) << bye;
    EXPECT_NE(bye.find("Your choice: G", back), std::string::npos) << bye;
    EXPECT_NE(bye.find("Goodbye, " + c.pc->name + "."), std::string::npos) << bye;
    // The BBS hung up after the goodbye: tvxterm said so and ended on the key.
    EXPECT_EQ(c.status, 1) << c.err;
    EXPECT_NE(c.err.find("Connection closed."), std::string::npos) << c.err;
  }
};

}  // namespace

TEST_F(online_test, CallerPlaysATurnByTelnetAndBySsh) {
  int seat = set_up_match();
  ASSERT_TRUE(seat == 1 || seat == 2);
  for (bool ssh : {false, true}) {
    SCOPED_TRACE(ssh ? "ssh" : "telnet");
    service::game_record before = master_record(bbs.door_dir, 0);
    const caller_pc& pc = *seat_pc[seat];
    int seed = ssh ? 301 : 300;
    planned_turn plan = plan_turn(before, seat, seed);
    std::string tag = ssh ? "s" : "t";
    call c;
    bbs_set_dice_seed(bbs, seed);
    c.start(pc, address(ssh),
            log_in_and_open_door(pc.name) + into_turn(tag) + plan.script + "snap " + tag + "_moved\n" + kQuitGame +
                back_and_quit(tag + "_back") + kBackAndLogOff,
            seed);
    c.finish();
    expect_back_and_logged_off(c);
    expect_turn_played(plan, seat, before);
    ASSERT_TRUE(bt::wait_nodes_idle(bbs, 10000));
    EXPECT_EQ(bt::door_statuses(bbs, 1), ssh ? "0\n0\n" : "0\n");
    EXPECT_NE(bt::door_log(bbs, 1).find("Normal Quit to BBS"), std::string::npos) << bt::door_log(bbs, 1);
    seat = 3 - seat;
  }
}

// Leaving by the exit prompts is back in the BBS, never a dropped line: in
// the lobby Esc and a lower-case y, on the board Esc and Esc again (left
// as Quit leaves, then the lobby's Quit). Both are the door's normal way
// out; the caller opens the door again in between and logs off at the end.
TEST_F(online_test, LeavingByEscIsBackInTheBbsByTelnetAndBySsh) {
  int seat = set_up_match();
  ASSERT_TRUE(seat == 1 || seat == 2);
  const caller_pc& pc = *seat_pc[seat];
  service::game_record before = master_record(bbs.door_dir, 0);
  for (bool ssh : {false, true}) {
    SCOPED_TRACE(ssh ? "ssh" : "telnet");
    std::string tag = ssh ? "s" : "t";
    call c;
    c.start(pc, address(ssh),
            log_in_and_open_door(pc.name) + "wait 100\nkey ESC\nkey y\n" + "wait 1000\nkey D\nwait 5000\n" +
                into_turn(tag) + "key ESC\nwait 100\nkey ESC\n" +
                // The board's last polls take a step or two as it goes.
                "wait 100\nwait 100\nwait 100\n" + kBackAndLogOff,
            ssh ? 311 : 310);
    c.finish();
    expect_back_and_logged_off(c);
    // The terminal came back after the game as it was left: the door's
    // greeting is still above the BBS's menu.
    std::string bye = c.text("bye");
    size_t greeting = bye.find("TVX to start the Backgammon terminal program.");
    EXPECT_NE(greeting, std::string::npos) << bye;
    EXPECT_LT(greeting, bye.find("Back at the TVX Test BBS")) << bye;
    ASSERT_TRUE(bt::wait_nodes_idle(bbs, 10000));
    std::string log = bt::door_log(bbs, 1);
    EXPECT_EQ(bt::door_statuses(bbs, 1), ssh ? "0\n0\n0\n0\n" : "0\n0\n") << log;
    EXPECT_EQ(log.find("aborted"), std::string::npos) << log;
    // The turn was not taken: the game is as it was, and unlocked for the next visit.
    service::game_record after = master_record(bbs.door_dir, 0);
    EXPECT_EQ(after.turn, before.turn);
    EXPECT_EQ(after.turn_count, before.turn_count);
  }
}

// The BBS sends two files by ZMODEM (lrzsz's sz on the caller's line):
// tvxterm receives them with rz into ~/Downloads, by telnet and by SSH,
// and says so when it is done.
TEST_F(online_test, FilesTheBbsSendsByZmodemLandInDownloads) {
  if (std::system("command -v rz > /dev/null && command -v sz > /dev/null") != 0) GTEST_SKIP() << "lrzsz is missing";
  fs::path files = root / "files";
  fs::create_directories(files);
  std::string big;
  for (unsigned i = 0; i < 300000; ++i) big += static_cast<char>((i * 7919u + i / 251) & 0xFFu);  // every byte value
  write_all(files / "tvxterm.zip", big);
  write_all(files / "readme.txt", "Backgammon for the BBS\r\n");
  std::ofstream(bbs.dir / "bbs.conf", std::ios::app)
      << "FILES='" << (files / "tvxterm.zip").string() << " " << (files / "readme.txt").string() << "'\n";
  for (bool ssh : {false, true}) {
    SCOPED_TRACE(ssh ? "ssh" : "telnet");
    fs::remove_all(anna.dir / "home" / "Downloads");
    call c;
    c.start(anna, address(ssh),
            "type " + anna.name + "\nkey ENTER\nkey F\nwait 1000\n", 5);
    c.finish();
    EXPECT_EQ(c.status, 3) << c.err;  // the script's end ends the call
    EXPECT_EQ(read_all(anna.dir / "home" / "Downloads" / "tvxterm.zip"), big);
    EXPECT_EQ(read_all(anna.dir / "home" / "Downloads" / "readme.txt"), "Backgammon for the BBS\r\n");
    // Said on the screen and, as every sentence of the connection, on standard error.
    EXPECT_NE(c.err.find("2 files received into ~/Downloads"), std::string::npos) << c.err;
    EXPECT_EQ(read_all(bbs.nodes_dir / "node1" / "sz.status"), ssh ? "0\n0\n" : "0\n");
    ASSERT_TRUE(bt::wait_nodes_idle(bbs, 15000));
  }
}

// A call made from the dialing directory comes back to it when the BBS
// hangs up ("Connection closed."), the entry chosen: Enter calls again.
TEST_F(online_test, ADialledCallComesBackToTheDirectoryForARedial) {
  std::string where = "telnet://127.0.0.1:" + std::to_string(bbs.telnet_port);
  fs::create_directories(anna.dir / "tvx");
  write_all(anna.dir / "tvx" / "TVXDIAL.TXT", "Elsewhere telnet://127.0.0.1:1\nTest BBS " + where + "\n");
  const std::string visit = "type " + anna.name + "\nkey ENTER\nwait 1000\nkey G\nwait 1000\n";
  call c;
  c.start(anna, {"dial"},
          "key DOWN\nkey ENTER\n" + visit + "key x\nwait 100\nsnap again\nkey ENTER\n" + visit +
              "key x\nwait 100\nkey ESC\n",
          1);
  c.finish();
  EXPECT_EQ(c.status, 0) << c.err;
  std::string again = c.text("again");
  EXPECT_NE(again.find("Connection closed. Enter calls " + where + " again."), std::string::npos) << again;
  size_t first = c.err.find("Connection closed.");
  ASSERT_NE(first, std::string::npos) << c.err;
  EXPECT_NE(c.err.find("Connection closed.", first + 1), std::string::npos) << "called again\n" << c.err;
}

// Two callers on two nodes at once, one by telnet and one by SSH: the one
// not on turn waits in the BBS's menu until the other is on too, looks at
// the lobby and leaves; the other plays his turn meanwhile.
TEST_F(online_test, TwoCallersOnTwoNodesAtOnce) {
  const int seat = set_up_match();
  ASSERT_TRUE(seat == 1 || seat == 2);
  caller_pc& player = *seat_pc[seat];
  caller_pc& watcher = *seat_pc[3 - seat];
  service::game_record before = master_record(bbs.door_dir, 0);
  planned_turn plan = plan_turn(before, seat, 310);
  call w, p;
  bbs_set_dice_seed(bbs, 310);
  w.start(watcher, address(false),
          "type " + watcher.name + "\nkey ENTER\nwait 4000\nkey D\nwait 5000\nwait 100\nsnap w_lobby\n" + lclick(kQuit) +
              "wait 100\n" + kBackAndLogOff,
          311);
  int64_t end = now_ms() + 20000;
  while (!bt::node_busy(bbs, 1) && now_ms() < end) usleep(5000);
  ASSERT_TRUE(bt::node_busy(bbs, 1));
  p.start(player, address(true),
          log_in_and_open_door(player.name) + into_turn("p") + plan.script + kQuitGame + back_and_quit("p_back") +
              kBackAndLogOff,
          310);
  bool both = false;
  end = now_ms() + 20000;
  while (!both && now_ms() < end && !(w.poll() && p.poll())) {
    both = bt::node_busy(bbs, 1) && bt::node_busy(bbs, 2);
    usleep(2000);
  }
  EXPECT_TRUE(both) << "both callers were on at the same time";
  w.finish();
  p.finish();
  expect_back_and_logged_off(w);
  expect_back_and_logged_off(p);
  ASSERT_TRUE(bt::wait_nodes_idle(bbs, 10000));
  EXPECT_EQ(read_all(bt::node_dir(bbs, 1) / "caller"), watcher.name + "\n");
  EXPECT_EQ(read_all(bt::node_dir(bbs, 2) / "caller"), player.name + "\n");
  for (int node : {1, 2}) EXPECT_EQ(bt::door_statuses(bbs, node), "0\n") << bt::door_log(bbs, node);
  // The watcher's lobby listed the game among his active ones.
  EXPECT_GT(count_colour(watcher.dir / "w_lobby.png", 264, kListActive, 300, kListActive + 7, 11), 10);
  expect_turn_played(plan, seat, before);
}

// The connection is cut on the server's side right after the caller's
// roll: the door keeps the roll, the caller's programs say the carrier is
// gone and end, and on the next visit the same dice are on the board and
// the turn is played with them.
TEST_F(online_test, ConnectionCutInTheMiddleOfATurnKeepsTheRoll) {
  const int seat = set_up_match();
  ASSERT_TRUE(seat == 1 || seat == 2);
  caller_pc& pc = *seat_pc[seat];
  service::game_record before = master_record(bbs.door_dir, 0);
  planned_turn first = plan_turn(before, seat, 320);
  // After the roll the script only takes snapshots: they take real time,
  // so the caller is still in his turn when the test has seen the roll.
  std::string pad;
  for (int i = 0; i < 300; i++) pad += "snap pad\n";
  call c;
  bbs_set_dice_seed(bbs, 320);
  c.start(pc, address(false),
          log_in_and_open_door(pc.name) + into_turn("c") + command(game::CMD_ROLL_DICE) + pad +
              "wait 100\nwait 100\nsnap c_told\n" + yes_click("Do you want to exit program?", 6) + "wait 100\nkey x\n",
          320);
  game::game_state s{};
  int64_t end = now_ms() + 60000;
  bool rolled = false;
  while (!rolled && now_ms() < end && !c.poll()) {
    rolled = stored_position(master_record(bbs.door_dir, 0), &s) && s.pos.turn_started && s.pos.moves_left > 0;
    if (!rolled) usleep(1000);
  }
  ASSERT_TRUE(rolled) << c.err;
  // Held still while its connection goes, so it cannot finish the turn first.
  kill(c.pid, SIGSTOP);
  EXPECT_TRUE(bt::cut_line(bbs, 1));
  EXPECT_TRUE(bt::wait_nodes_idle(bbs, 15000));
  kill(c.pid, SIGCONT);
  c.finish();
  EXPECT_EQ(c.status, 1) << c.err;
  EXPECT_EQ(bt::door_statuses(bbs, 1), "1\n") << bt::door_log(bbs, 1);
  EXPECT_NE(bt::door_log(bbs, 1).find("CARRIER DROPPED!"), std::string::npos) << bt::door_log(bbs, 1);
  // "Carrier Dropped." in light green on the message panel, above the exit question.
  EXPECT_GT(count_colour(pc.dir / "c_told.png", 5, 245, 433, 265, 10), 20);

  service::game_record cut = master_record(bbs.door_dir, 0);
  ASSERT_TRUE(stored_position(cut, &s));
  EXPECT_EQ(cut.turn, seat) << "still his turn";
  EXPECT_EQ(s.pos.dice[0], first.dice[0]);
  EXPECT_EQ(s.pos.dice[1], first.dice[1]);

  // The next visit: the stored dice, only the moves left to make.
  planned_turn rest = plan_turn(cut, seat, 321);
  EXPECT_EQ(rest.dice[0], first.dice[0]);
  EXPECT_EQ(rest.dice[1], first.dice[1]);
  call again;
  bbs_set_dice_seed(bbs, 321);
  again.start(pc, address(false),
              log_in_and_open_door(pc.name) + into_turn("r") + rest.script + kQuitGame + back_and_quit("r_back") +
                  kBackAndLogOff,
              321);
  again.finish();
  expect_back_and_logged_off(again);
  expect_turn_played(rest, seat, before);
}

// A caller who knew the BBS's SSH host key is refused once it changes, with
// the warning, before any login; by telnet the BBS is reached as before.
TEST_F(online_test, ChangedSshHostKeyIsRefused) {
  ASSERT_TRUE(bt::bbs_new_host_key(&bbs));
  call c;
  c.start(anna, address(true), "wait 500\nsnap refused\nkey x\n", 330);
  c.finish();
  EXPECT_EQ(c.status, 1) << c.err;
  EXPECT_NE(c.err.find("has changed"), std::string::npos) << c.err;
  EXPECT_NE(c.text("refused").find("changed"), std::string::npos) << c.text("refused");
  EXPECT_FALSE(bt::node_busy(bbs, 1));
  EXPECT_FALSE(fs::exists(bt::node_dir(bbs, 1))) << "nobody logged in";
  // The refused key is not written over the caller's known one.
  EXPECT_EQ(read_all(anna.dir / "home/.ssh/known_hosts").find(bbs.host_key), std::string::npos);
}
