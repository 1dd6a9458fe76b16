// Several processes on one master file, as several BBS nodes run doors at
// once: locks keep games apart, the purge and placement keep off games
// another process holds, and concurrent visits never tear or lose a record.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

#include "platform/clock.h"
#include "platform/files.h"
#include "rules/block.h"
#include "rules/plays.h"
#include "tests/service/service_fixture.h"

using namespace service;
using namespace svctest;

namespace {

// A forked process running its own service: reports one byte to the parent
// and waits for the parent's word (or its end) before leaving.
struct Node {
  pid_t pid = -1;
  int up[2] = {-1, -1}, down[2] = {-1, -1};

  void start(std::function<int()> body) {
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(up[0]);
      close(down[1]);
      int r = body();
      char c = static_cast<char>(r);
      if (write(up[1], &c, 1) != 1) _exit(100);
      char go;
      if (read(down[0], &go, 1) < 0) _exit(101);
      _exit(r);
    }
    close(up[1]);
    close(down[0]);
  }
  int wait_report() {
    char c = 0;
    return read(up[0], &c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
  }
  // Every node must be released before any is waited for: a node forked
  // later holds copies of the earlier nodes' pipe ends.
  void release() {
    if (down[1] >= 0) close(down[1]);
    down[1] = -1;
  }
  int finish() {
    release();
    int st = 0;
    waitpid(pid, &st, 0);
    close(up[0]);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

class ProcessTest : public ServiceTest {
 protected:
  // In a child: a visit of its own on the same files, with fresh handles and locks.
  void child_visit(const char* caller, bool purge = true) {
    lnk::link_reset();
    lnk::set_mode(lnk::LINK_LOCAL);
    service_init(dir, cfg, caller, false);
    if (!open_master()) _exit(120);
    if (purge) start_of_visit_purge();
  }

  // The games the visits meet: forty of Alice's and Bob's, and twenty stale
  // ones of Erin's and Frank's that a visit's purge retires.
  void seed_games(int32_t now) {
    for (int g = 0; g < 40; g++) {
      game_record r = game("ALICE", "BOB", 1);
      r.turn_count = 0;
      store(g, r);
    }
    for (int g = 40; g < 60; g++) {
      game_record r = game("ERIN", "FRANK", 1);
      r.write_time = now - 90 * 86400;
      store(g, r);
    }
  }

  // Two players take turns in twenty games, each waiting on the other's
  // move; each turn is a legal play of the door's dice, so a torn record
  // would hold a board no play leaves. Games 20 to 39 are theirs too but
  // left alone.
  std::function<int()> player(const char* who, int rounds) {
    return [=, this] {
      child_visit(who);
      for (int i = 0; i < rounds; i++) {
        int slot = i % 20;
        for (int tries = 0;; tries++) {
          if (tries > 4000) return 5;
          if (send_slot(lnk::LockGame, slot).byte != 1) {
            usleep(500);
            continue;
          }
          send_slot(lnk::SendGame, slot);
          if (current_record().caller_seat == 0) return 4;
          if (current_record().status == 4) break;
          send_slot(lnk::UnlockGame, slot);  // the opponent's move first
          usleep(500);
        }
        rules::position turn = played(slot, current_record().caller_seat);
        if (turn.cube_value == 0) return 6;  // the door would not roll
        send(lnk::EndTurn);
        send_bytes(lnk::MainData, block(turn));
        send_slot(lnk::UnlockGame, slot);
      }
      return 1;
    };
  }

  // Two more visit over and over, purging and placing one-game matches.
  std::function<int()> placer(const char* who) {
    return [=, this] {
      int placed = 0;
      std::vector<uint8_t> req(22, 0);
      req[2] = 1;
      req[3] = 1;
      req[9] = 7;  // forfeit days
      for (int i = 0; i < 60; i++) {
        child_visit(who);
        if (send_bytes(lnk::SendingNew, req).byte != 0) placed++;
      }
      return placed;
    };
  }

  // Each of the twenty games played holds its turns and a board the last
  // play left; the twenty left alone are as stored.
  void check_played_games(int rounds) {
    for (int g = 0; g < 40; g++) {
      game_record r = stored(g);
      int turns = g >= 20 ? 0 : rounds / 20 + (g < rounds % 20 ? 1 : 0);
      int last = g >= 20 ? 0 : (turns - 1) * 20 + g;
      EXPECT_EQ(r.turn_count, 2 * turns) << "slot " << g;
      EXPECT_EQ(r.turn, 1) << "slot " << g;
      (void)last;
      if (turns > 0) {
        rules::position p{};
        ASSERT_EQ(rules::decode_block(r.game_data, rules::BLOCK_SIZE, &p), rules::BLOCK_OK) << "slot " << g;
        ASSERT_TRUE(rules::board_valid(p.board)) << "slot " << g;
        ASSERT_TRUE(rules::legal_result(p.start_board, 2, p.dice[0], p.dice[1], p.board)) << "slot " << g;
      }
      EXPECT_STREQ(r.seat_name[0], "ALICE");
      EXPECT_STREQ(r.seat_name[1], "BOB");
    }
  }

  void check_placed_matches(int n, const int* results) {
    // The stale games were retired; their slots may hold new matches now.
    int carol = 0, dave = 0;
    for (int g = 40; g < n; g++) {
      game_record r = stored(g);
      if (r.status == 0) continue;
      EXPECT_EQ(r.status, 7) << g;
      EXPECT_STRNE(r.seat_name[0], "ERIN") << g;
      EXPECT_EQ(r.group_first, g);
      EXPECT_EQ(r.player_count, 1);
      if (std::strcmp(r.seat_name[0], "CAROL") == 0) carol++;
      if (std::strcmp(r.seat_name[0], "DAVE") == 0) dave++;
    }
    // Every match placed has a slot of its own; none was overwritten.
    EXPECT_EQ(carol, results[2]);
    EXPECT_EQ(dave, results[3]);
    EXPECT_GE(carol + dave, 30);
  }
};

TEST_F(ProcessTest, GameLockedByOneIsInUseForTheOther) {
  start(200);
  int32_t now = platform::local_now();
  for (int i = 0; i < 6; i++) store(i, game("CAROL", "DAVE", 1));
  game_record stale = game("ALICE", "BOB", 1);
  stale.write_time = now - 60 * 86400;
  store(9, stale);
  Node node;
  node.start([&] {
    child_visit("BOB", false);
    // Holds game 9 (being played) and the free slot 6.
    int a = send_slot(lnk::LockGame, 9).byte;
    int b = send_slot(lnk::LockGame, 6).byte;
    return a == 1 && b == 1 ? 1 : 2;
  });
  ASSERT_EQ(node.wait_report(), 1);

  as("ALICE");
  EXPECT_EQ(send_slot(lnk::LockGame, 9).byte, 2);
  EXPECT_EQ(send_slot(lnk::LockGame, 6).byte, 2);
  EXPECT_EQ(stored(9).status, 1) << "the purge left the game the other node holds";
  EXPECT_EQ(status_of(9), 4);
  std::vector<uint8_t> req(22, 0);
  req[2] = 1;
  req[3] = 1;
  req[9] = 7;  // forfeit days
  EXPECT_EQ(send_bytes(lnk::SendingNew, req).byte, 8) << "the free slot held elsewhere is passed over";
  EXPECT_EQ(stored(6).status, 0);
  EXPECT_EQ(stored(7).status, 7);

  EXPECT_EQ(node.finish(), 1);  // its end releases its locks
  EXPECT_EQ(send_slot(lnk::LockGame, 9).byte, 1);
  send_slot(lnk::UnlockGame, 9);
  EXPECT_EQ(send_bytes(lnk::SendingNew, req).byte, 7);
  as("ALICE");
  EXPECT_EQ(stored(9).status, 0);  // now it is retired
}

TEST_F(ProcessTest, ConcurrentVisitsNeverTearOrLoseARecord) {
  const int N = 400, ROUNDS = 150;
  start(N);
  int32_t now = platform::local_now();
  seed_games(now);
  Node nodes[4];
  nodes[0].start(player("ALICE", ROUNDS));
  nodes[1].start(player("BOB", ROUNDS));
  nodes[2].start(placer("CAROL"));
  nodes[3].start(placer("DAVE"));
  int results[4];
  for (int i = 0; i < 4; i++) results[i] = nodes[i].wait_report();
  for (Node& n : nodes) n.release();
  for (Node& n : nodes) n.finish();
  EXPECT_EQ(results[0], 1);
  EXPECT_EQ(results[1], 1);

  ASSERT_NO_FATAL_FAILURE(check_played_games(ROUNDS));
  check_placed_matches(N, results);
}

}  // namespace

TEST_F(ProcessTest, RankingsRebuildsTakeTurns) {
  // Node A holds the rebuild's turn while a win reaches the master file;
  // node B's rebuild, begun meanwhile, must read the games after that win,
  // or its rankings would lack it until the next rebuild.
  start(200);
  game_record first = game("ALICE", "BOB", 1, 5);
  first.points = 1;
  store(0, first);
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t a = fork();
  ASSERT_GE(a, 0);
  if (a == 0) {
    alarm(30);
    child_visit("ANNA", false);
    if (platform::lock_byte(share_handle(), RANKINGS_LOCK) != platform::LOCK_OK) _exit(1);
    if (write(ready[1], "1", 1) != 1) _exit(2);
    char c;
    if (read(go[0], &c, 1) != 1) _exit(3);
    game_record second = game("CAROL", "DAVE", 2, 5);
    second.points = 2;
    store(1, second);
    platform::unlock_byte(share_handle(), RANKINGS_LOCK);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  pid_t b = fork();
  ASSERT_GE(b, 0);
  if (b == 0) {
    alarm(30);
    child_visit("BERT", false);
    write_rankings();
    _exit(0);
  }
  usleep(300000);  // B is at its rebuild by now; without turns it would be done
  ASSERT_EQ(write(go[1], "1", 1), 1);
  int st = 0;
  ASSERT_EQ(waitpid(a, &st, 0), a);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  ASSERT_EQ(waitpid(b, &st, 0), b);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  std::string text = read_all(dir + "rankings.asc");
  EXPECT_NE(text.find("ALICE"), std::string::npos) << text;
  EXPECT_NE(text.find("DAVE"), std::string::npos) << text;
}
