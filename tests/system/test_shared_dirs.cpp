// Doors of two machines on one shared door directory, on real network file
// systems that the tests start and stop: a GlusterFS volume in network
// namespaces (tests/system/shared/glusterfs.sh: the server in one, a FUSE
// mount for each of two "machines" with a link of its own) and two sshfs
// mounts of one folder over the test sshd, whose locks stay on each mount.
// `tvxdoor /locktest` must say what a probe of the same locks shows; visits
// through both GlusterFS mounts keep every game; a door whose link is cut
// stores nothing, tells its caller, and lets the other machine in. Where
// the machine cannot (not root, no FUSE, no network namespaces, the
// packages missing) the tests are skipped with the reason.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bbs_servers.h"
#include "link/payloads.h"
#include "link/requests.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "rules/block.h"
#include "rules/plays.h"
#include "service/record.h"
#include "tests/door/door_client.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;
using door_test::door_proc;
using door_test::now_ms;

namespace {

constexpr int kGames = 200;

using tvxtest::read_all;

// Runs a command through the shell with a bound; its exit code, 124 past it.
int sh(const std::string& cmd, std::string* out = nullptr, int seconds = 60) {
  std::string full = "timeout -s KILL " + std::to_string(seconds) + " sh -c '" + cmd + "' 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int st = pclose(p);
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string script() { return std::string(TVX_SOURCE_DIR) + "/tests/system/shared/glusterfs.sh"; }

// Why this machine cannot run the mount tests, or "" when it can.
std::string fuse_missing() {
  if (geteuid() != 0) return "the mount tests need root (network namespaces, FUSE mounts)";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no FUSE here (/dev/fuse)";
  return "";
}

// ---- the GlusterFS volume, one for the whole suite ----
struct gluster_rig {
  std::string tag, why_not;
  fs::path work;
  bool up = false;
  std::string run(const char* what) {
    std::string out;
    int rc = sh(script() + " " + what + " " + tag + " " + work.string(), &out);
    return rc == 0 ? "" : "rc " + std::to_string(rc) + ": " + out;
  }
  // What a run that was killed outright left (its namespaces, mounts and
  // servers): taken down when its process is gone.
  static void sweep_leftovers() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/run/netns", ec)) {
      std::string n = e.path().filename().string();
      if (n.size() < 5 || n.compare(0, 3, "tvx") != 0 || n.back() != 's') continue;
      std::string digits = n.substr(3, n.size() - 4);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      pid_t pid = static_cast<pid_t>(std::stol(digits));
      if (pid == ::getpid() % 100000 || kill(pid, 0) == 0 || errno != ESRCH) continue;
      std::string old = "tvx" + digits;
      fs::path work = fs::temp_directory_path() / ("tvx_gluster_" + old);
      sh(script() + " down " + old + " " + work.string());
      fs::remove_all(work, ec);
    }
  }
  void start() {
    tag = "tvx" + std::to_string(::getpid() % 100000);
    work = fs::temp_directory_path() / ("tvx_gluster_" + tag);
    why_not = fuse_missing();
    if (!why_not.empty()) return;
    sweep_leftovers();
    std::string out;
    int rc = sh(script() + " up " + tag + " " + work.string(), &out);
    if (rc == 2) why_not = out;  // the machine cannot
    else if (rc != 0) why_not = "FAILED: " + out;
    else up = true;
  }
  void stop() {
    if (!tag.empty() && why_not.empty()) run("down");
    std::error_code ec;
    if (!work.empty()) fs::remove_all(work, ec);
    up = false;
  }
  fs::path m1() const { return work / "m1"; }
  fs::path m2() const { return work / "m2"; }
};
gluster_rig g_rig;

// The lock probe the verdicts are measured by: the share file's byte 7
// taken through one directory, tried through the other.
bool locks_hold(const fs::path& a, const fs::path& b) {
  int fa = platform::file_open_shared((a / "share.tvx").c_str(), platform::OPEN_RW | platform::OPEN_CREATE);
  int fb = platform::file_open_shared((b / "share.tvx").c_str(), platform::OPEN_RW | platform::OPEN_CREATE);
  EXPECT_GE(fa, 0) << std::strerror(errno);
  EXPECT_GE(fb, 0) << std::strerror(errno);
  EXPECT_EQ(platform::lock_byte(fa, 7), platform::LOCK_OK);
  bool held = platform::lock_byte(fb, 7) == platform::LOCK_HELD;
  platform::unlock_byte(fa, 7);
  platform::unlock_byte(fb, 7);
  platform::file_close(fa);
  platform::file_close(fb);
  return held;
}

pid_t spawn_locktest(const fs::path& dir, const fs::path& out) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(99);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    std::string bin = door_test::door_binary();
    execl(bin.c_str(), bin.c_str(), "/locktest", "30", static_cast<char*>(nullptr));
    _exit(98);
  }
  return pid;
}

int wait_pid(pid_t pid, int ms) {
  int64_t end = now_ms() + ms;
  for (;;) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (now_ms() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    usleep(5000);
  }
}

// Both runs of /locktest at once, one through each directory: both say what
// the probe shows, exit 0 exactly when locks hold, and leave no file behind.
// `stored`: the directory itself (the brick, the folder served), where a
// removed name is gone at once whatever the mounts still show.
void expect_locktest_tells_the_truth(const fs::path& a, const fs::path& b, const fs::path& stored,
                                     const fs::path& scratch) {
  bool truth = locks_hold(a, b);
  fs::path oa = scratch / "locktest_a.out", ob = scratch / "locktest_b.out";
  pid_t pa = spawn_locktest(a, oa);
  usleep(200 * 1000);
  pid_t pb = spawn_locktest(b, ob);
  int ra = wait_pid(pa, 60000), rb = wait_pid(pb, 60000);
  std::string ta = read_all(oa), tb = read_all(ob);
  const char* says = truth ? "Locks hold between this node" : "Locks do NOT hold between this node";
  EXPECT_EQ(ra, truth ? 0 : 1) << ta;
  EXPECT_EQ(rb, truth ? 0 : 1) << tb;
  EXPECT_NE(ta.find(says), std::string::npos) << ta;
  EXPECT_NE(tb.find(says), std::string::npos) << tb;
  for (const char* n : {"locktest.0", "locktest.1", "locktest.2", "locktest.3", "locktest.4", "locktest.d",
                        "locktest.e"})
    EXPECT_FALSE(fs::exists(stored / n)) << (stored / n);
}

// A new game's position (the door stores only what the rules allow) that
// carries `fill` where the rules leave the bytes to the board: the first
// entry of the replay, unused while no move is to be replayed.
constexpr int kMarkAt = rules::block_off::move_from;
std::vector<uint8_t> marked(uint8_t fill) {
  rules::position p = rules::new_game();
  p.move_from[0] = static_cast<int8_t>(fill % rules::SLOT_COUNT);
  std::vector<uint8_t> b(rules::BLOCK_SIZE);
  rules::encode_block(p, b.data());
  return b;
}
uint8_t mark_of(uint8_t fill) { return static_cast<uint8_t>(fill % rules::SLOT_COUNT); }

service::game_record game_of(const char* one, const char* two, int turn, uint8_t fill) {
  service::game_record g{};
  g.status = 1;
  g.player_count = 2;
  g.skill = 1;
  g.turn = static_cast<uint8_t>(turn);
  g.match_games = g.match_index = 1;
  g.turn_count = 2;
  g.write_time = g.turn_end_time[0] = g.turn_end_time[1] = platform::local_now();
  service::set_text(g.seat_name[0], service::NAME_SIZE, one);
  service::set_text(g.seat_name[1], service::NAME_SIZE, two);
  std::vector<uint8_t> b = marked(fill);
  std::memcpy(g.game_data, b.data(), b.size());
  return g;
}

void write_master(const fs::path& dir, const std::vector<service::game_record>& games) {
  std::string bytes(service::HEADER_SIZE + static_cast<size_t>(service::RECORD_SIZE) * kGames, '\0');
  auto* b = reinterpret_cast<uint8_t*>(bytes.data());
  service::encode_header(service::master_header{2, kGames, 0x70}, b);
  for (size_t i = 0; i < games.size(); i++)
    service::encode_record(games[i], b + service::HEADER_SIZE + service::RECORD_SIZE * i);
  std::ofstream(dir / "master.tvx", std::ios::binary) << bytes;
}

// Every record of the master file, or none when it is not whole.
std::vector<service::game_record> read_master(const fs::path& dir) {
  std::string bytes = read_all(dir / "master.tvx");
  std::vector<service::game_record> out;
  if (bytes.size() != service::HEADER_SIZE + static_cast<size_t>(service::RECORD_SIZE) * kGames) return out;
  for (int i = 0; i < kGames; i++) {
    service::game_record r{};
    service::decode_record(reinterpret_cast<const uint8_t*>(bytes.data()) + service::HEADER_SIZE +
                               service::RECORD_SIZE * i,
                           service::RECORD_SIZE, &r);
    out.push_back(r);
  }
  return out;
}

class SharedDirs : public ::testing::Test {
 protected:
  // The volume is started by the first test that needs it, stopped after the last.
  static void TearDownTestSuite() { g_rig.stop(); }

  fs::path scratch;  // this machine's own disk: drop files, logs
  void SetUp() override {
    scratch = fs::temp_directory_path() / ("tvx_shared_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(scratch);
    fs::create_directories(scratch);
  }
  void TearDown() override { fs::remove_all(scratch); }

  void need_gluster() {
    if (g_rig.tag.empty()) g_rig.start();
    // A machine that cannot is skipped; a volume that could not be started
    // on one that can is a failure.
    if (!g_rig.up && g_rig.why_not.rfind("FAILED", 0) == 0) FAIL() << "GlusterFS volume: " << g_rig.why_not;
    if (!g_rig.up) GTEST_SKIP() << "GlusterFS mount tests skipped: " << g_rig.why_not;
    // A directory of its own on the volume for each test: a name another
    // test removed and made again would be a stale handle on a mount.
    name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    d1 = g_rig.m1() / name;
    d2 = g_rig.m2() / name;
    fs::create_directories(d1);
  }
  std::string name;
  fs::path d1, d2;  // the door directory through mount 1 and mount 2

  // A door for caller `name` with the door directory `dir`, linked.
  void start_door(door_proc& d, const fs::path& dir, const std::string& name, int bound_s = 0) {
    fs::path node = scratch / name;
    fs::create_directories(node);
    std::ofstream(node / "DOOR.SYS", std::ios::binary) << door_test::door_sys_text(name);
    if (bound_s) d.in_child = [bound_s] { setenv("TVX_FILE_TIMEOUT", std::to_string(bound_s).c_str(), 1); };
    ASSERT_TRUE(d.start(dir.string(), {(node / "DOOR.SYS").string()}, 1, false, (node / "door.log").string()));
    ASSERT_TRUE(d.expect("TVX to start the Backgammon terminal program.\r\n"));
    size_t from = d.seen.size();
    d.send("  <");
    ASSERT_TRUE(d.expect(".", 10000, from));
  }
  std::string log_of(const std::string& name) { return read_all(scratch / name / "door.log"); }

  // LockGame, retried for up to `ms`: the byte that came back last.
  static int lock_within(door_proc& d, const std::vector<uint8_t>& slot, int ms) {
    int64_t end = now_ms() + ms;
    for (;;) {
      if (!d.request(lnk::LockGame, slot)) return -1;
      int b = d.link_byte();
      if (b != lnk::LOCK_IN_USE || now_ms() > end) return b;
      usleep(200 * 1000);
    }
  }
  // A request sent without waiting for its acknowledgement: the door may be stuck in a file call.
  static void send_only(door_proc& d, uint8_t code, const std::vector<uint8_t>& data) {
    uint16_t len = static_cast<uint16_t>(data.size());
    uint16_t sum = lnk::frame_checksum(code, data.data(), len);
    std::vector<uint8_t> bytes = {code, uint8_t(len), uint8_t(len >> 8), uint8_t(sum), uint8_t(sum >> 8)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::string out;
    for (uint8_t b : bytes) {
      uint8_t c[2];
      lnk::encode_link_byte(b, c);
      out.append(reinterpret_cast<char*>(c), 2);
    }
    d.send(out);
  }
  // A turn as the board plays it: the door's dice, their first legal play,
  // `fill` marked in the position stored.
  static bool play_turn(door_proc& d, const std::vector<uint8_t>& slot, uint8_t fill) {
    if (!d.request(lnk::SendGame, slot)) return false;
    std::vector<uint8_t> rec = d.reply();
    if (rec.size() < 2 || !d.request(lnk::SendMain)) return false;
    std::vector<uint8_t> stored = d.reply();
    rules::position p{};
    if (rules::decode_block(stored.data(), stored.size(), &p) == rules::BLOCK_DAMAGED) return false;
    if (!d.request(lnk::RollDice)) return false;
    std::vector<uint8_t> dice = d.reply();
    if (dice.size() != 2 || dice[0] == 0) return false;
    int seat = rec[1];
    std::vector<rules::play> plays = rules::legal_plays(p.board, seat, dice[0], dice[1]);
    std::memcpy(p.start_board, p.board, sizeof p.board);
    std::memcpy(p.board, plays.front().after, sizeof p.board);
    p.dice[0] = dice[0];
    p.dice[1] = dice[1];
    p.moves_left = 0;
    p.last_move_count = 0;
    p.move_from[0] = static_cast<int8_t>(mark_of(fill));
    std::vector<uint8_t> block(rules::BLOCK_SIZE);
    rules::encode_block(p, block.data());
    return d.request(lnk::EndTurn) && d.request(lnk::MainData, block) && d.request(lnk::UnlockGame, slot);
  }
};

TEST_F(SharedDirs, LocktestOnOneLocalDiskSaysLocksHold) {
  fs::create_directories(scratch / "door");
  expect_locktest_tells_the_truth(scratch / "door", scratch / "door", scratch / "door", scratch);
}

// A call on the door's files that never returns (here the rankings file is
// a pipe nobody writes, as a dead mount leaves an open hanging): the visit
// ends at the bound with the caller told, and the log names the file.
TEST_F(SharedDirs, AFileCallWithoutAnAnswerEndsTheVisitAtTheBound) {
  fs::path door = scratch / "door";
  fs::create_directories(door);
  write_master(door, {game_of("ANNA PLACER", "BERT JOINER", 1, 0x11)});
  std::ofstream(door / "rankings.ans") << "x";
  ASSERT_EQ(mkfifo((door / "rankings.asc").c_str(), 0644), 0);
  door_proc anna;
  ASSERT_NO_FATAL_FAILURE(start_door(anna, door, "ANNA PLACER", 1));
  ASSERT_TRUE(anna.request(lnk::SendBasics));
  ASSERT_FALSE(anna.reply().empty());
  int64_t asked = now_ms();
  ASSERT_TRUE(anna.request(lnk::SendRankings));
  EXPECT_TRUE(anna.expect("The game files are not reachable; your turn was not stored.", 10000));
  EXPECT_LT(now_ms() - asked, 5000);
  EXPECT_EQ(anna.wait_exit(10000), 1);
  std::string log = log_of("ANNA PLACER");
  EXPECT_NE(log.find("Backgammon File Error: rankings.asc: no answer within 1 seconds"), std::string::npos) << log;
  EXPECT_NE(read_all(door / "tvxdoor.log").find("rankings.asc: no answer within 1 seconds"), std::string::npos);
}

TEST_F(SharedDirs, LocktestOnTwoGlusterMountsSaysLocksHold) {
  need_gluster();
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_TRUE(locks_hold(d1, d2)) << "GlusterFS carries locks between its clients";
  expect_locktest_tells_the_truth(d1, d2, g_rig.work / "brick" / name, scratch);
}

// sshfs keeps every lock on the mount that took it: the test must say so.
TEST_F(SharedDirs, LocktestOnTwoSshfsMountsSaysLocksDoNotHold) {
  std::string why = fuse_missing();
  if (why.empty() && access("/usr/bin/sshfs", X_OK) != 0) why = "sshfs is not installed (scripts/setup)";
  if (why.empty() && access("/usr/sbin/sshd", X_OK) != 0) why = "sshd is not installed (scripts/setup)";
  if (!why.empty()) GTEST_SKIP() << "sshfs mount tests skipped: " << why;
  bbstest::bbs_options o;
  o.telnet = false;
  o.sftp = true;
  bbstest::bbs_host h;
  bbstest::bbs_guard guard{&h};
  ASSERT_TRUE(bbstest::bbs_start(scratch / "bbs", o, &h)) << h.error;
  fs::path share = h.door_dir, m[2] = {scratch / "s1", scratch / "s2"};
  pid_t pids[2] = {-1, -1};
  struct unmount_guard {
    fs::path* m;
    pid_t* pids;
    ~unmount_guard() {
      for (int i = 0; i < 2; i++) {
        if (pids[i] > 0) {
          kill(pids[i], SIGKILL);
          waitpid(pids[i], nullptr, 0);
        }
        sh("grep -qs \" " + m[i].string() + " \" /proc/mounts && umount -l " + m[i].string() + "; true", nullptr, 10);
      }
    }
  } unmount{m, pids};
  for (int i = 0; i < 2; i++) {
    fs::create_directories(m[i]);
    pids[i] = fork();
    if (pids[i] == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      int log = open((scratch / ("sshfs" + std::to_string(i) + ".log")).c_str(), O_WRONLY | O_CREAT, 0644);
      dup2(log, 1);
      dup2(log, 2);
      std::string opts = "IdentityFile=" + h.ssh_key.string() +
                         ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes";
      std::string port = std::to_string(h.ssh_port), where = h.ssh_user + "@127.0.0.1:" + share.string();
      execl("/usr/bin/sshfs", "sshfs", "-f", "-p", port.c_str(), "-o", opts.c_str(), where.c_str(), m[i].c_str(),
            static_cast<char*>(nullptr));
      _exit(98);
    }
  }
  for (int i = 0; i < 2; i++) {
    int64_t end = now_ms() + 15000;
    while (read_all("/proc/mounts").find(" " + m[i].string() + " fuse") == std::string::npos && now_ms() < end)
      usleep(50 * 1000);
    ASSERT_NE(read_all("/proc/mounts").find(" " + m[i].string() + " fuse"), std::string::npos)
        << read_all(scratch / ("sshfs" + std::to_string(i) + ".log"));
  }
  ASSERT_FALSE(locks_hold(m[0], m[1])) << "sshfs keeps its locks to each mount";
  ASSERT_FALSE(HasFailure()) << read_all(scratch / "sshfs0.log") << read_all(h.dir / "sshd.log");
  expect_locktest_tells_the_truth(m[0], m[1], share, scratch);
}

// Two callers at once, one on each machine: the game one holds is refused
// to the other, each turn lands in its own game, and a holder killed with
// SIGKILL frees its game at once.
TEST_F(SharedDirs, VisitsThroughBothGlusterMountsKeepEveryGame) {
  need_gluster();
  if (HasFatalFailure() || IsSkipped()) return;
  write_master(d1, {game_of("ANNA PLACER", "BERT JOINER", 1, 0x11), game_of("CARL DRIVER", "DORA WAITE", 1, 0x33)});
  const std::vector<uint8_t> game1 = {0, 0}, game2 = {1, 0};
  {
    door_proc anna, carl;
    ASSERT_NO_FATAL_FAILURE(start_door(anna, d1, "ANNA PLACER"));
    ASSERT_NO_FATAL_FAILURE(start_door(carl, d2, "CARL DRIVER"));
    ASSERT_EQ(lock_within(anna, game1, 0), 1);
    ASSERT_EQ(lock_within(carl, game1, 0), lnk::LOCK_IN_USE) << "held on the other machine";
    ASSERT_EQ(lock_within(carl, game2, 0), 1);
    ASSERT_TRUE(play_turn(anna, game1, 0x22));
    ASSERT_TRUE(play_turn(carl, game2, 0x44));
    ASSERT_TRUE(anna.request(lnk::QuitProg));
    ASSERT_TRUE(carl.request(lnk::QuitProg));
    EXPECT_EQ(anna.wait_exit(), 0);
    EXPECT_EQ(carl.wait_exit(), 0);
  }
  std::vector<service::game_record> games = read_master(d2);
  ASSERT_EQ(games.size(), static_cast<size_t>(kGames));
  EXPECT_EQ(games[0].turn, 2);
  EXPECT_EQ(games[0].turn_count, 3);
  EXPECT_EQ(games[0].game_data[kMarkAt], mark_of(0x22));
  EXPECT_EQ(games[1].turn, 2);
  EXPECT_EQ(games[1].turn_count, 3);
  EXPECT_EQ(games[1].game_data[kMarkAt], mark_of(0x44));
  for (int i = 2; i < kGames; i++) EXPECT_EQ(games[i].status, 0) << i;

  door_proc bert, bert2;
  ASSERT_NO_FATAL_FAILURE(start_door(bert, d1, "BERT JOINER"));
  ASSERT_EQ(lock_within(bert, game1, 0), 1);
  kill(bert.pid, SIGKILL);
  bert.wait_exit(5000);
  ASSERT_NO_FATAL_FAILURE(start_door(bert2, d2, "BERT JOINER"));
  EXPECT_EQ(lock_within(bert2, game1, 2000), 1) << "a killed holder's lock is free at once";
  ASSERT_TRUE(play_turn(bert2, game1, 0x55));
  ASSERT_TRUE(bert2.request(lnk::QuitProg));
  EXPECT_EQ(bert2.wait_exit(), 0);
  games = read_master(d1);
  ASSERT_EQ(games.size(), static_cast<size_t>(kGames));
  EXPECT_EQ(games[0].turn, 1);
  EXPECT_EQ(games[0].game_data[kMarkAt], mark_of(0x55));
}

// The link of the machine whose door holds a game goes down; the door then
// sends a note and a turn. Nothing is stored, the caller is told within the
// bound, the other machine takes the game once the volume lets the lock
// go, and after the link is back every file is whole.
TEST_F(SharedDirs, ACutLinkStoresNothingAndTheOtherMachineTakesOver) {
  need_gluster();
  if (HasFatalFailure() || IsSkipped()) return;
  const service::game_record before = game_of("ANNA PLACER", "BERT JOINER", 1, 0x11);
  write_master(d1, {before});
  const std::vector<uint8_t> game1 = {0, 0};
  struct mend_guard {
    ~mend_guard() { g_rig.run("mend"); }
  } mend;
  door_proc anna, bert;
  ASSERT_NO_FATAL_FAILURE(start_door(anna, d1, "ANNA PLACER", 2));
  ASSERT_EQ(lock_within(anna, game1, 0), 1);
  ASSERT_TRUE(anna.request(lnk::SendGame, game1));
  ASSERT_FALSE(anna.reply().empty());
  ASSERT_EQ(g_rig.run("cut"), "");
  int64_t cut_at = now_ms();
  // A note and a turn, sent at once: the door is stuck in the first file call.
  send_only(anna, lnk::MsgHeader, std::vector<uint8_t>(18, 0));
  send_only(anna, lnk::MsgData, {'h', 'i'});
  send_only(anna, lnk::EndTurn, {});
  send_only(anna, lnk::MainData, marked(0x66));
  EXPECT_TRUE(anna.expect("The game files are not reachable; your turn was not stored.", 15000));
  EXPECT_LT(now_ms() - cut_at, 4500) << "told within the bound of 2 seconds, before the volume's 5";
  // The process itself ends once the volume answers the call it is stuck in.
  EXPECT_EQ(anna.wait_exit(30000), 1);
  std::string log = log_of("ANNA PLACER");
  EXPECT_NE(log.find("Backgammon File Error: "), std::string::npos) << log;
  EXPECT_TRUE(log.find("MSGS0001.TVX") != std::string::npos || log.find("master.tvx") != std::string::npos) << log;

  ASSERT_NO_FATAL_FAILURE(start_door(bert, d2, "BERT JOINER"));
  EXPECT_EQ(lock_within(bert, game1, 20000), 1) << "the volume gives the lost machine's lock up";
  ASSERT_TRUE(bert.request(lnk::UnlockGame, game1));
  ASSERT_TRUE(bert.request(lnk::QuitProg));
  EXPECT_EQ(bert.wait_exit(), 0);

  ASSERT_EQ(g_rig.run("mend"), "");
  int64_t end = now_ms() + 30000;
  while (sh("test -e " + (d1 / "master.tvx").string(), nullptr, 5) != 0 && now_ms() < end) usleep(200 * 1000);
  for (const fs::path& m : {d1, d2}) {
    std::vector<service::game_record> games = read_master(m);
    ASSERT_EQ(games.size(), static_cast<size_t>(kGames)) << m;
    uint8_t a[service::RECORD_SIZE], b[service::RECORD_SIZE];
    service::encode_record(games[0], a);
    service::encode_record(before, b);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << "game 1 as it was before the cut, " << m;
    std::string notes = read_all(m / "MSGS0001.TVX");
    EXPECT_TRUE(notes.empty()) << "no note, not even half of one";
  }
}

// The link comes back before the door writes again, but meanwhile the
// volume gave the lock to the other machine: the door must not write
// under the lock it lost.
TEST_F(SharedDirs, NoWriteUnderALockTheVolumeGaveAway) {
  need_gluster();
  if (HasFatalFailure() || IsSkipped()) return;
  const service::game_record before = game_of("ANNA PLACER", "BERT JOINER", 1, 0x11);
  write_master(d1, {before});
  const std::vector<uint8_t> game1 = {0, 0};
  struct mend_guard {
    ~mend_guard() { g_rig.run("mend"); }
  } mend;
  door_proc anna, bert;
  ASSERT_NO_FATAL_FAILURE(start_door(anna, d1, "ANNA PLACER"));
  ASSERT_NO_FATAL_FAILURE(start_door(bert, d2, "BERT JOINER"));
  ASSERT_EQ(lock_within(anna, game1, 0), 1);
  ASSERT_TRUE(anna.request(lnk::SendGame, game1));
  ASSERT_FALSE(anna.reply().empty());
  ASSERT_EQ(g_rig.run("cut"), "");
  int64_t t0 = now_ms();
  ASSERT_EQ(lock_within(bert, game1, 20000), 1) << "the volume gives the lost machine's lock up, "
                                                << now_ms() - t0 << " ms " << log_of("BERT JOINER");
  ASSERT_EQ(g_rig.run("mend"), "");
  // Anna's machine is back on the volume (its client reconnects on its own).
  int64_t end = now_ms() + 30000;
  while (sh("test -e " + (d1 / "master.tvx").string(), nullptr, 5) != 0 && now_ms() < end) usleep(200 * 1000);
  if (anna.request(lnk::EndTurn)) anna.request(lnk::MainData, marked(0x66));
  EXPECT_TRUE(anna.expect("The game files are not reachable; your turn was not stored.", 15000));
  EXPECT_EQ(anna.wait_exit(10000), 1);
  std::string log = log_of("ANNA PLACER");
  EXPECT_NE(log.find("the lock of game 1, taken over by another node"), std::string::npos) << log;
  std::vector<service::game_record> games = read_master(d2);
  ASSERT_EQ(games.size(), static_cast<size_t>(kGames));
  EXPECT_EQ(games[0].game_data[kMarkAt], mark_of(0x11)) << "nothing written under the lost lock";
  ASSERT_TRUE(bert.request(lnk::UnlockGame, game1));
  ASSERT_TRUE(bert.request(lnk::QuitProg));
  EXPECT_EQ(bert.wait_exit(), 0);
}

}  // namespace
