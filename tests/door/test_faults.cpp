// tvxdoor under faults that a BBS machine really meets: a door killed at
// any moment while it resizes the master file, a share file the door may
// only read, and a file-size limit (ulimit -f) that stops writes half-way.
// After each, every stored game must still be there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "config/door_config.h"
#include "platform/clock.h"
#include "door_client.h"
#include "link/payloads.h"
#include "rules/block.h"
#include "rules/plays.h"
#include "service/record.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/events.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"
#include "tests/common/test_files.h"

using door_test::door_proc;
namespace fs = std::filesystem;

namespace {

constexpr int kGames = 150;

const std::vector<uint8_t> kGame1 = {0, 0}, kGame2 = {1, 0};

// A request with a reply shows that the door has run the ones before it.
void settled(door_proc& d) {
  ASSERT_TRUE(d.request(lnk::SendStatus));
  ASSERT_EQ(d.reply().size(), 200u);
}

// A note's header: five bytes of text.
std::vector<uint8_t> note_header() {
  std::vector<uint8_t> h(18, 0);
  h[16] = 5;
  return h;
}

class DoorFaults : public ::testing::Test {
 protected:
  tvxtest::temp_dir temp{"tvxdoor_faults"};  // the test's own, removed after it
  fs::path dir{temp.path};

  std::string path(const char* name) const { return (dir / name).string(); }
  std::string read(const char* name) const { return tvxtest::read_all(path(name)); }
  void set_games(int count) {
    config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
    cfg.max_games = static_cast<int16_t>(count);
    ASSERT_TRUE(config::write_door_config(path("TVXDOOR.CFG"), cfg));
  }

  // Starts a door on the drop file (below dir) and goes through the
  // greeting and the hand-shake.
  void start_linked(door_proc& d, const char* drop, const char* log = "door.log") {
    ASSERT_TRUE(d.start(dir.string(), {path(drop)}, 1, false, log));
    ASSERT_TRUE(d.expect("TVX to start the Backgammon terminal program.\r\n"));
    size_t from = d.seen.size();
    d.send("  <");
    ASSERT_TRUE(d.expect(".", 10000, from));
  }

  static service::game_record game_no(int i) {
    service::game_record g{};
    g.status = 1;
    g.player_count = 2;
    g.skill = 1;
    g.turn = static_cast<uint8_t>(1 + i % 2);
    g.match_games = g.match_index = 1;
    g.group_first = static_cast<int16_t>(i);
    g.group_end = static_cast<int16_t>(i + 1);
    g.write_time = 1000 + i;
    service::set_text(g.seat_name[0], service::NAME_SIZE, ("PLAYER " + std::to_string(i)).c_str());
    service::set_text(g.seat_name[1], service::NAME_SIZE, "OPPONENT");
    std::memset(g.game_data, i & 0x7F, 156);
    return g;
  }
  // A master file of `count` slots whose first kGames hold games.
  void write_master(int count) {
    std::string bytes(service::HEADER_SIZE + static_cast<size_t>(service::RECORD_SIZE) * count, '\0');
    auto* b = reinterpret_cast<uint8_t*>(bytes.data());
    service::encode_header(service::master_header{2, static_cast<int16_t>(count), 0x70}, b);
    for (int i = 0; i < kGames; i++)
      service::encode_record(game_no(i), b + service::HEADER_SIZE + service::RECORD_SIZE * i);
    std::ofstream(path("master.tvx"), std::ios::binary) << bytes;
  }
  // The games as the next start finds them: the first kGames whole and unchanged.
  void expect_every_game(int count) {
    config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
    cfg.max_games = static_cast<int16_t>(count);
    service::service_init(dir.string(), cfg, "", true);
    ASSERT_TRUE(service::open_master());
    ASSERT_EQ(service::game_count(), count);
    int whole = 0;
    for (int i = 0; i < kGames; i++) {
      service::game_record r{}, want = game_no(i);
      if (!service::read_record_at(i, &r)) continue;
      uint8_t a[service::RECORD_SIZE], b[service::RECORD_SIZE];
      service::encode_record(r, a);
      service::encode_record(want, b);
      if (std::memcmp(a, b, sizeof a) == 0) whole++;
    }
    service::close_master();
    service::close_share();
    EXPECT_EQ(whole, kGames);
  }

  // Game 1: Anna (seat 1, on turn) against Bert. Game 2: Carol's, with a password.
  void write_anna_and_carols_games() {
    service::game_record g = game_no(0), pw{};
    service::set_text(g.seat_name[0], service::NAME_SIZE, "ANNA PLACER");
    service::set_text(g.seat_name[1], service::NAME_SIZE, "BERT JOINER");
    g.turn = 1;
    rules::encode_block(rules::new_game(), g.game_data);
    g.write_time = pw.write_time = platform::local_now();  // not stale: the visits' purge keeps them
    g.turn_end_time[0] = g.turn_end_time[1] = g.write_time;
    pw.status = 7;
    pw.player_count = 1;
    pw.match_games = 1;
    pw.group_first = 1;
    pw.group_end = 2;
    service::set_text(pw.seat_name[0], service::NAME_SIZE, "CAROL");
    service::set_text(pw.password, service::PASSWORD_SIZE, "SECRET");
    std::fstream f(path("master.tvx"), std::ios::in | std::ios::out | std::ios::binary);
    uint8_t raw[service::RECORD_SIZE];
    service::encode_record(g, raw);
    f.seekp(service::HEADER_SIZE);
    f.write(reinterpret_cast<char*>(raw), sizeof raw);
    service::encode_record(pw, raw);
    f.write(reinterpret_cast<char*>(raw), sizeof raw);
  }

  // Anna's and Bert's doors, each on a node of its own.
  void start_two_nodes(door_proc& anna, door_proc& bert) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    std::ofstream(path("a/DOOR.SYS"), std::ios::binary) << door_test::door_sys_text("ANNA PLACER");
    std::ofstream(path("b/DOOR.SYS"), std::ios::binary) << door_test::door_sys_text("BERT JOINER");
    for (auto* d : {&anna, &bert}) {
      const char* drop = d == &anna ? "a/DOOR.SYS" : "b/DOOR.SYS";
      ASSERT_NO_FATAL_FAILURE(start_linked(*d, drop, d == &anna ? "a.log" : "b.log"));
    }
  }

  // Anna takes and loads game 1.
  void anna_opens_her_game(door_proc& anna) {
    ASSERT_TRUE(anna.request(lnk::LockGame, kGame1));
    ASSERT_EQ(anna.link_byte(), 1);
    ASSERT_TRUE(anna.request(lnk::SendGame, kGame1));
    ASSERT_FALSE(anna.reply().empty());
  }

  // Bert loads the game without its lock and plays on Anna's turn, then
  // declares himself the winner of 127 points.
  void bert_plays_on_annas_turn(door_proc& bert) {
    ASSERT_TRUE(bert.request(lnk::SendGame, kGame1));
    ASSERT_FALSE(bert.reply().empty());
    ASSERT_TRUE(bert.request(lnk::EndTurn));
    ASSERT_TRUE(bert.request(lnk::MainData, std::vector<uint8_t>(156, 0x66)));
    ASSERT_TRUE(bert.request(lnk::SetWinner, {2, 127}));
    ASSERT_TRUE(bert.request(lnk::MsgHeader, note_header()));
    ASSERT_TRUE(bert.request(lnk::MsgData, {'h', 'a', 'h', 'a', ' '}));
    EXPECT_EQ(bert.link_byte(), lnk::NOTE_NOT_STORED);
    settled(bert);
  }

  // Anna's turn: the door's dice, a legal play of them; gives her position.
  void anna_plays_her_turn(door_proc& anna, std::vector<uint8_t>* annas_block) {
    ASSERT_TRUE(anna.request(lnk::RollDice));
    std::vector<uint8_t> dice = anna.reply();
    ASSERT_EQ(dice.size(), 2u);
    ASSERT_NE(dice[0], 0);
    rules::position p = rules::new_game();
    std::memcpy(p.start_board, p.board, sizeof p.board);
    p.dice[0] = dice[0];
    p.dice[1] = dice[1];
    p.doubles = dice[0] == dice[1];
    std::vector<rules::play> plays = rules::legal_plays(p.start_board, 1, dice[0], dice[1]);
    ASSERT_FALSE(plays.empty());
    std::memcpy(p.board, plays[0].after, sizeof p.board);
    std::vector<uint8_t>& annas = *annas_block;
    annas.assign(rules::BLOCK_SIZE, 0);
    rules::encode_block(p, annas.data());
    ASSERT_TRUE(anna.request(lnk::EndTurn));
    ASSERT_TRUE(anna.request(lnk::MainData, annas));
    ASSERT_TRUE(anna.request(lnk::UnlockGame, kGame1));
    settled(anna);
  }

  // Bert takes the lock with the copy he loaded before Anna's move, writes
  // a note, claims too many points, and joins Carol's game without its password.
  void bert_plays_on_a_stale_copy(door_proc& bert) {
    ASSERT_TRUE(bert.request(lnk::LockGame, kGame1));
    ASSERT_EQ(bert.link_byte(), 1);
    ASSERT_TRUE(bert.request(lnk::MsgHeader, note_header()));
    ASSERT_TRUE(bert.request(lnk::MsgData, {'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(bert.link_byte(), lnk::NOTE_STORED);
    ASSERT_TRUE(bert.request(lnk::SetWinner, {2, 4}));
    ASSERT_TRUE(bert.request(lnk::UnlockGame, kGame1));
    ASSERT_TRUE(bert.request(lnk::LockGame, kGame2));
    ASSERT_EQ(bert.link_byte(), 1);
    ASSERT_TRUE(bert.request(lnk::SendGame, kGame2));
    ASSERT_FALSE(bert.reply().empty());
    ASSERT_TRUE(bert.request(lnk::ChangeJoin, {1, 0, 'W', 'R', 'O', 'N', 'G', 0, 0, 0, 0}));
    ASSERT_TRUE(bert.request(lnk::ChangeJoin, kGame2));
    settled(bert);
  }

  // Game 1 holds Anna's move and the note written under the lock; Carol's
  // game has no second player.
  void check_only_annas_play_stored(const std::vector<uint8_t>& annas) {
    std::string bytes = read("master.tvx");
    ASSERT_EQ(bytes.size(), 6u + 300u * 200u);
    service::game_record g{}, pw{};
    service::decode_record(reinterpret_cast<const uint8_t*>(bytes.data()) + 6, 300, &g);
    service::decode_record(reinterpret_cast<const uint8_t*>(bytes.data()) + 306, 300, &pw);
    EXPECT_EQ(service::stored_state(g.status), 1) << "nobody won";
    EXPECT_EQ(g.turn, 2) << "Anna's move passed the turn, Bert's did not pass it back";
    EXPECT_EQ(g.turn_count, 1);
    for (int i = 0; i < 156; i++) ASSERT_EQ(g.game_data[i], annas[i]) << "Anna's position, byte " << i;
    EXPECT_EQ(g.msg_end, 18 + 5) << "one note: the one written under the lock";
    EXPECT_EQ(read("MSGS0001.TVX").substr(18), "hello");
    EXPECT_EQ(pw.player_count, 1);
    EXPECT_STREQ(pw.seat_name[1], "");
  }

  // Games 1 to `played`: Anna's and Bert's, Anna on turn, an empty position.
  void write_played_games(int played) {
    std::fstream f(path("master.tvx"), std::ios::in | std::ios::out | std::ios::binary);
    for (int i = 0; i < played; i++) {
      service::game_record g = game_no(i);
      service::set_text(g.seat_name[0], service::NAME_SIZE, "ANNA PLACER");
      service::set_text(g.seat_name[1], service::NAME_SIZE, "BERT JOINER");
      g.turn = 1;
      g.write_time = g.turn_end_time[0] = g.turn_end_time[1] = platform::local_now();
      std::memset(g.game_data, 0, sizeof g.game_data);
      uint8_t raw[service::RECORD_SIZE];
      service::encode_record(g, raw);
      f.seekp(service::HEADER_SIZE + service::RECORD_SIZE * i);
      f.write(reinterpret_cast<char*>(raw), sizeof raw);
    }
  }

  // One visit that plays a turn in each game until the door is killed at a
  // random request (or every game was played); counts the kills and turns.
  void killed_visit(int round, int played, std::mt19937& rnd, int* kills, int* moves) {
    const std::vector<uint8_t> header(18, 0);
    door_proc d;
    ASSERT_NO_FATAL_FAILURE(start_linked(d, round % 2 ? "b/DOOR.SYS" : "a/DOOR.SYS", "r.log"));
    int kill_at = static_cast<int>(rnd() % (played * 7));
    int sent = 0;
    auto next = [&](uint8_t code, const std::vector<uint8_t>& data) {
      if (sent++ == kill_at) {
        // The request goes out and the door dies somewhere in handling it.
        d.pos = d.seen.size();
        uint16_t len = static_cast<uint16_t>(data.size());
        uint16_t sum = lnk::frame_checksum(code, data.data(), len);
        std::string out;
        std::vector<uint8_t> head = {code, uint8_t(len), uint8_t(len >> 8), uint8_t(sum), uint8_t(sum >> 8)};
        head.insert(head.end(), data.begin(), data.end());
        for (uint8_t b : head) {
          uint8_t c[2];
          lnk::encode_link_byte(b, c);
          out.append(reinterpret_cast<char*>(c), 2);
        }
        d.send(out);
        usleep(static_cast<useconds_t>(rnd() % 3000));
        kill(d.pid, SIGKILL);
        (*kills)++;
        return false;
      }
      return d.request(code, data);
    };
    bool alive = true;
    for (int g = 0; g < played && alive; g++) {
      std::vector<uint8_t> slot = {static_cast<uint8_t>(g), 0};
      std::vector<uint8_t> block(156, static_cast<uint8_t>(round + 1));
      block[5] = 1;
      block[6] = 0;
      alive = next(lnk::LockGame, slot) && d.link_byte() == 1 && next(lnk::SendGame, slot) && !d.reply().empty() &&
              next(lnk::MsgHeader, header) && next(lnk::MsgData, {'n', 'o', 't', 'e'}) && d.link_byte() >= 0 &&
              next(lnk::EndTurn, {}) && next(lnk::MainData, block) && next(lnk::UnlockGame, slot);
      if (alive) (*moves)++;
    }
    if (alive) {
      ASSERT_TRUE(d.request(lnk::QuitProg));
    }
    d.wait_exit();
  }

  // The next start finds every game whole.
  void check_every_game_whole(int round, int played) {
    std::string bytes = read("master.tvx");
    ASSERT_EQ(bytes.size(), 6u + 300u * 200u) << "round " << round;
    for (int i = 0; i < played; i++) {
      service::game_record r{};
      service::decode_record(reinterpret_cast<const uint8_t*>(bytes.data()) + 6 + 300 * i, 300, &r);
      SCOPED_TRACE("round " + std::to_string(round) + ", game " + std::to_string(i + 1));
      ASSERT_EQ(service::stored_state(r.status), 1);
      ASSERT_STREQ(r.seat_name[0], "ANNA PLACER");
      ASSERT_STREQ(r.seat_name[1], "BERT JOINER");
      ASSERT_TRUE(r.turn == 1 || r.turn == 2);
      uint8_t v = r.game_data[0];
      for (int b = 0; b < 156; b++) {
        if (b == 5 || b == 6) continue;
        ASSERT_EQ(r.game_data[b], v) << "byte " << b;
      }
      std::string msgs =
          read(("MSGS" + std::string(4 - std::to_string(i + 1).size(), '0') + std::to_string(i + 1) + ".TVX").c_str());
      ASSERT_LE(static_cast<size_t>(r.msg_end), msgs.size());
      ASSERT_EQ(r.msg_end % 22, 0);
    }
  }
};

pid_t run_door(const fs::path& dir, const char* arg) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(99);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::string bin = door_test::door_binary();
    execl(bin.c_str(), bin.c_str(), arg, static_cast<char*>(nullptr));
    _exit(98);
  }
  return pid;
}

// Waits for a door with a bound; -1 (and the door killed) past it.
int wait_door(pid_t pid, int ms = 20000) {
  int64_t end = door_test::now_ms() + ms;
  for (;;) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (door_test::now_ms() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    usleep(2000);
  }
}

}  // namespace

// The sysop changes the number of games back and forth, and each resizing
// door is killed at a random moment of its run: the next start still finds
// every game whole.
TEST_F(DoorFaults, KilledResizesLoseNoGame) {
  write_master(200);
  // How long a whole resize takes here, to spread the kills over it.
  set_games(2000);
  int64_t t0 = door_test::now_ms();
  ASSERT_EQ(wait_door(run_door(dir, "/r")), 0);
  int64_t span_us = (door_test::now_ms() - t0) * 1000 + 1000;
  expect_every_game(2000);

  std::mt19937 rnd(static_cast<unsigned>(::getpid()));
  int count = 2000, mid_change = 0;
  for (int round = 0; round < 100; round++) {
    count = count == 2000 ? 200 : 2000;
    set_games(count);
    pid_t pid = run_door(dir, "/r");
    usleep(static_cast<useconds_t>(rnd() % static_cast<unsigned>(span_us)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (fs::exists(dir / "master.new")) mid_change++;
    expect_every_game(count);
    if (HasFailure()) return;
  }
  std::printf("100 kills, %d of them while the new file was being written\n", mid_change);
}

// Settings that give no usable "Number games" (no file, a damaged one, a
// count out of range, a version the door does not know) never shrink the
// master file to the default: the games above it would be deleted. A new
// master file still gets the default.
TEST_F(DoorFaults, SettingsWithoutAGameCountKeepTheMasterSize) {
  const std::string whole = config::encode_door_config(config::door_defaults(config::DOOR_SETUP));
  config::door_config big = config::door_defaults(config::DOOR_SETUP);
  big.max_games = 5000;
  const struct {
    const char* what;
    bool present;
    std::string bytes;
  } cases[] = {
      {"no file", false, ""},
      {"cut short", true, whole.substr(0, 60)},
      {"empty", true, ""},
      {"count out of range", true, config::encode_door_config(big)},
      {"unknown version", true, "3" + whole.substr(1)},
  };
  constexpr int kSlots = 600, kHigh = 550;
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_master(kSlots);
    uint8_t rec[service::RECORD_SIZE];
    service::encode_record(game_no(kHigh), rec);
    {
      std::fstream f(path("master.tvx"), std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(service::HEADER_SIZE + service::RECORD_SIZE * kHigh);
      f.write(reinterpret_cast<const char*>(rec), sizeof rec);
    }
    if (c.present) std::ofstream(path("TVXDOOR.CFG"), std::ios::binary) << c.bytes;
    ASSERT_EQ(wait_door(run_door(dir, "/r")), 0) << c.what;
    EXPECT_EQ(fs::file_size(path("master.tvx")), service::HEADER_SIZE + service::RECORD_SIZE * size_t(kSlots))
        << c.what;
    std::string after = read("master.tvx");
    ASSERT_GE(after.size(), service::HEADER_SIZE + service::RECORD_SIZE * size_t(kHigh + 1)) << c.what;
    EXPECT_EQ(std::memcmp(after.data() + service::HEADER_SIZE + service::RECORD_SIZE * kHigh, rec, sizeof rec), 0)
        << c.what;
  }
  // Without a master file the default count stands.
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_EQ(wait_door(run_door(dir, "/r")), 0);
  EXPECT_EQ(fs::file_size(path("master.tvx")), service::HEADER_SIZE + service::RECORD_SIZE * size_t(200));
}

// A share file the door can only read (another owner, mode 0444) takes no
// lock: the visit is refused and the sysop's log says which file and what
// to do, instead of two nodes holding one game.
TEST_F(DoorFaults, ShareFileThatCannotBeLockedRefusesTheVisit) {
  write_master(200);
  set_games(200);
  std::ofstream(path("share.tvx"), std::ios::binary) << std::string(2001, '\0');
  ASSERT_EQ(chmod(path("share.tvx").c_str(), 0444), 0);
  std::ofstream(path("DOOR.SYS"), std::ios::binary) << door_test::door_sys_text("ANNA PLACER");
  // The door runs as another user than the share file's owner; as root every
  // file would open for writing.
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(path("master.tvx").c_str(), 0666), 0);
  bool as_other = ::geteuid() == 0;

  door_proc d;
  if (as_other) {
    d.in_child = [] {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(97);
    };
  }
  ASSERT_TRUE(d.start(dir.string(), {path("DOOR.SYS")}, 1, false, "door.log", "stdio"));
  EXPECT_TRUE(d.expect("its share file cannot be locked"));
  EXPECT_TRUE(d.expect("Error Quit to BBS"));
  EXPECT_EQ(d.wait_exit(), 1);
  std::string log = read("door.log");
  EXPECT_NE(log.find("share.tvx cannot be locked"), std::string::npos) << log;
  EXPECT_NE(log.find("group read and write"), std::string::npos) << log;
  EXPECT_EQ(log.find("666"), std::string::npos) << "never write access for everyone: " << log;
  EXPECT_EQ(d.seen.find("TVX to start the Backgammon terminal program."), std::string::npos);
}

// ulimit -f: a write over the limit fails like a full disk instead of
// killing the door in the middle of the file.
TEST_F(DoorFaults, FileSizeLimitStopsNoDoorHalfWay) {
  struct {
    const char* what;
    int existing;   // slots of the master file before, 0 none
    int wanted;     // slots configured
    const char* says;
  } cases[] = {
      {"creating", 0, 200, "Unable to create Master file."},
      {"resizing", 200, 2000, "Backgammon New Master File Error: File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (c.existing) write_master(c.existing);
    set_games(c.wanted);
    std::string before = read("master.tvx");
    door_proc d;
    d.in_child = [] {
      rlimit lim{20000, 20000};  // bytes: below either master file
      setrlimit(RLIMIT_FSIZE, &lim);
    };
    ASSERT_TRUE(d.start(dir.string(), {"/r"}, 1, false, "r.log"));
    EXPECT_EQ(d.wait_exit(), 1);
    EXPECT_NE(read("r.log").find(c.says), std::string::npos) << read("r.log");
    EXPECT_EQ(read("master.tvx"), before);  // the old file, or none
    EXPECT_FALSE(fs::exists(dir / "master.new"));
    if (c.existing) expect_every_game(c.existing);
  }
}

// A caller on a second node with a hand-written terminal program sends what
// the official programs never would; his door must leave the other
// caller's game as that caller played it.
TEST_F(DoorFaults, AHostileCallerOnAnotherNodeChangesNoOtherGame) {
  set_games(200);
  write_master(200);
  write_anna_and_carols_games();
  door_proc anna, bert;
  ASSERT_NO_FATAL_FAILURE(start_two_nodes(anna, bert));
  ASSERT_NO_FATAL_FAILURE(anna_opens_her_game(anna));
  ASSERT_NO_FATAL_FAILURE(bert_plays_on_annas_turn(bert));
  std::vector<uint8_t> annas;
  ASSERT_NO_FATAL_FAILURE(anna_plays_her_turn(anna, &annas));
  ASSERT_NO_FATAL_FAILURE(bert_plays_on_a_stale_copy(bert));
  ASSERT_TRUE(anna.request(lnk::QuitProg));
  ASSERT_TRUE(bert.request(lnk::QuitProg));
  EXPECT_EQ(anna.wait_exit(), 0);
  EXPECT_EQ(bert.wait_exit(), 0);

  check_only_annas_play_stored(annas);
}

// Line noise in a request's length field (0xFFFF): the door answers with a
// NAK as soon as the caller's program has stopped sending, instead of
// waiting for 65535 bytes, and takes the request sent again.
TEST_F(DoorFaults, NoiseInALengthIsNakedAtOnce) {
  set_games(200);
  std::ofstream(path("DOOR.SYS"), std::ios::binary) << door_test::door_sys_text("ANNA PLACER");
  door_proc d;
  ASSERT_NO_FATAL_FAILURE(start_linked(d, "DOOR.SYS"));
  std::string noisy;
  for (uint8_t b : {uint8_t(lnk::SendBasics), uint8_t(0xFF), uint8_t(0xFF), uint8_t(1), uint8_t(0), uint8_t(7)}) {
    uint8_t c[2];
    lnk::encode_link_byte(b, c);
    noisy.append(reinterpret_cast<char*>(c), 2);
  }
  for (int round = 0; round < 3; round++) {
    d.pos = d.seen.size();
    int64_t t0 = door_test::now_ms();
    d.send(noisy);
    EXPECT_EQ(d.link_byte(5000), lnk::NAK) << "round " << round;
    EXPECT_LT(door_test::now_ms() - t0, 5000);
  }
  ASSERT_TRUE(d.request(lnk::SendBasics));
  EXPECT_EQ(d.reply().size(), 78u);
  ASSERT_TRUE(d.request(lnk::QuitProg));
  EXPECT_EQ(d.wait_exit(), 0);
}

// Doors killed at random moments while they store turns and notes: at the
// next start every game is whole: its names, a position from one single
// MainData (never part of two), and a message file that holds what its
// record says.
TEST_F(DoorFaults, KilledVisitsLeaveEveryGameWhole) {
  constexpr int kPlayed = 40;
  set_games(200);
  write_master(200);
  write_played_games(kPlayed);
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  std::ofstream(path("a/DOOR.SYS"), std::ios::binary) << door_test::door_sys_text("ANNA PLACER");
  std::ofstream(path("b/DOOR.SYS"), std::ios::binary) << door_test::door_sys_text("BERT JOINER");

  std::mt19937 rnd(static_cast<unsigned>(::getpid()) * 7u);
  int kills = 0, moves = 0;
  for (int round = 0; round < 16; round++) {
    ASSERT_NO_FATAL_FAILURE(killed_visit(round, kPlayed, rnd, &kills, &moves));
    ASSERT_NO_FATAL_FAILURE(check_every_game_whole(round, kPlayed));
    if (HasFailure()) return;
  }
  std::printf("16 visits, %d killed, %d turns stored\n", kills, moves);
  EXPECT_GT(moves, 0);
}

// ulimit -f reached by a note: the door goes on, the caller's program is
// told the note is not stored, and the message file keeps what it had.
TEST_F(DoorFaults, NoteOverTheFileSizeLimitIsReportedNotStored) {
  set_games(200);
  write_master(200);
  {
    std::fstream f(path("master.tvx"), std::ios::in | std::ios::out | std::ios::binary);
    service::game_record g = game_no(0);
    service::set_text(g.seat_name[0], service::NAME_SIZE, "ANNA PLACER");
    g.write_time = g.turn_end_time[0] = g.turn_end_time[1] = platform::local_now();
    uint8_t raw[service::RECORD_SIZE];
    service::encode_record(g, raw);
    f.seekp(service::HEADER_SIZE);
    f.write(reinterpret_cast<char*>(raw), sizeof raw);
  }
  const std::string notes(60990, 'n');  // near the limit below
  std::ofstream(path("MSGS0001.TVX"), std::ios::binary) << notes;
  std::ofstream(path("TVXRATE.CFG"), std::ios::binary) << "NOTES=100\r\n";  // the file-size limit comes first
  std::ofstream(path("DOOR.SYS"), std::ios::binary) << door_test::door_sys_text("ANNA PLACER");
  door_proc d;
  d.in_child = [] {
    rlimit lim{61000, 61000};  // the master file (60006 bytes) fits, the note does not
    setrlimit(RLIMIT_FSIZE, &lim);
  };
  ASSERT_NO_FATAL_FAILURE(start_linked(d, "DOOR.SYS"));
  const std::vector<uint8_t> game1 = {0, 0};
  ASSERT_TRUE(d.request(lnk::LockGame, game1));
  ASSERT_EQ(d.link_byte(), 1);
  ASSERT_TRUE(d.request(lnk::SendGame, game1));
  ASSERT_FALSE(d.reply().empty());
  ASSERT_TRUE(d.request(lnk::MsgHeader, std::vector<uint8_t>(18, 0)));
  ASSERT_TRUE(d.request(lnk::MsgData, std::vector<uint8_t>(40, 'x')));
  EXPECT_EQ(d.link_byte(), lnk::NOTE_NOT_STORED);
  ASSERT_TRUE(d.request(lnk::SendBasics));
  EXPECT_EQ(d.reply().size(), 78u) << "the door is still there";
  ASSERT_TRUE(d.request(lnk::QuitProg));
  EXPECT_EQ(d.wait_exit(), 0);
  EXPECT_EQ(read("MSGS0001.TVX"), notes);
  // The sysop's log names the file, the game and the reason.
  EXPECT_NE(read("tvxdoor.log").find("ANNA PLACER: file error: MSGS0001.TVX: game 1: note not stored: File too large"),
            std::string::npos)
      << read("tvxdoor.log");
}
