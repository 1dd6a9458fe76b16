// The rules layer as tables: the legal plays of a roll against GNU
// Backgammon's, the results and the cube, the block codec and mirroring.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "rules/block.h"
#include "rules/cube.h"
#include "rules/plays.h"
#include "rules/position.h"
#include "rules/result.h"
#include "tests/game/oracle_cases.h"

namespace {

using rules::slot;

// Wraps the slot array so that a whole board can be copied by assignment. It starts zeroed, so
// slots that no side is placed on have count 0 and owner 0.
struct board {
  slot s[rules::SLOT_COUNT] = {};
};

// A side of the oracle's notation onto player's points; the rest on the tray.
void place(board* b, int player, const oracle::side& sd) {
  // Checkers placed on the points and the bar; what is missing from 15 was borne off.
  int on = 0;
  for (int i = 0; i < 25; ++i) {
    if (sd[i] == 0) continue;
    // Point p (1..24) is route index 25 - p; the bar (25) is index 0.
    b->s[rules::route_slot(player, 24 - i)] = {static_cast<int8_t>(sd[i]), static_cast<int8_t>(player)};
    on += sd[i];
  }
  // A side with all 15 in play leaves its tray slot zeroed, owner included. With one checker on a
  // point the tray gets 14.
  if (on < 15) b->s[rules::tray_of(player)] = {static_cast<int8_t>(15 - on), static_cast<int8_t>(player)};
}

// Each string is read from its own side: point p of one is point 25 - p of the other. The strings
// must not claim the same point for both, since the second place would overwrite the first.
board board_of(const std::string& mover, const std::string& other, int player) {
  board b;
  place(&b, player, oracle::side_of(mover));
  place(&b, 3 - player, oracle::side_of(other));
  return b;
}

// The reverse of place for the points and the bar: p = 25 reads route index 0, the bar. A slot the
// other side owns counts as 0, and the tray is left out because it follows from the rest.
oracle::side side_from(const slot* b, int player) {
  oracle::side sd{};
  for (int p = 1; p <= 25; ++p) {
    const slot& s = b[rules::route_slot(player, 25 - p)];
    sd[p - 1] = s.owner == player ? s.count : 0;
  }
  return sd;
}

TEST(RulesPlays, TheLegalPlaysOfARollAreExactlyGnubgs) {
  for (const oracle::oracle_case& c : oracle::CASES) {
    for (int player : {1, 2}) {
      board b = board_of(c.mover, c.other, player);
      // Sets make the order of the plays, and different move orders that end on the same board,
      // irrelevant. Comparing them whole catches a missing play as well as one too many.
      std::set<std::string> got, want(c.gnubg.begin(), c.gnubg.end());
      for (const rules::play& p : rules::legal_plays(b.s, player, c.d0, c.d1))
        got.insert(oracle::text_of(side_from(p.after, player)) + "|" + oracle::text_of(side_from(p.after, 3 - player)));
      // gnubg lists no play for a roll that cannot be played: the board stays.
      if (want.empty()) want.insert(std::string(c.mover) + "|" + c.other);
      EXPECT_EQ(got, want) << c.name << ", player " << player;
    }
  }
}

TEST(RulesPlays, AResultIsLegalOnlyWhenAPlayLeavesIt) {
  board b;
  rules::start_board(b.s);
  board after = b;
  // 3-1 from the start: 8/5 6/5 for player 1 (slots 16 and 18 to 19... on route 1).
  int p8 = rules::route_slot(1, 17), p6 = rules::route_slot(1, 19), p5 = rules::route_slot(1, 20);
  // Route index is 25 less the point, so 17, 19 and 20 are points 8, 6 and 5. The 3 goes 8/5 and
  // the 1 goes 6/5.
  rules::apply_move(after.s, 1, p8, p5);
  rules::apply_move(after.s, 1, p6, p5);
  EXPECT_TRUE(rules::legal_result(b.s, 1, 3, 1, after.s));
  // The same end position must fail with another roll, and below with the other player as the
  // mover.
  EXPECT_FALSE(rules::legal_result(b.s, 1, 6, 5, after.s));
  EXPECT_FALSE(rules::legal_result(b.s, 2, 3, 1, after.s));
  EXPECT_FALSE(rules::legal_result(b.s, 1, 3, 1, b.s)) << "a roll that can be played must be";
  // Following the play move by move.
  std::vector<rules::play> plays = rules::legal_plays(b.s, 1, 3, 1);
  // Each entry is from, to and die. The 1 is played before the 3 here, the opposite order to the
  // calls above, so both orders must be accepted.
  rules::move made[2] = {{static_cast<int8_t>(p6), static_cast<int8_t>(p5), 1},
                         {static_cast<int8_t>(p8), static_cast<int8_t>(p5), 3}};
  // Receives how many moves of the play are still to come: 1 after one of the two, 0 after both.
  // Starting at -1 shows whether it was set.
  int rest = -1;
  EXPECT_TRUE(rules::legal_start(plays, made, 1, &rest));
  EXPECT_EQ(rest, 1);
  EXPECT_TRUE(rules::legal_start(plays, made, 2, &rest));
  EXPECT_EQ(rest, 0);
  // Runs backwards along the route, from point 6 to point 8, so no play can begin with it.
  rules::move wrong = {static_cast<int8_t>(p6), static_cast<int8_t>(p8), 1};
  EXPECT_FALSE(rules::legal_start(plays, &wrong, 1, &rest));
}

TEST(RulesPlays, SingleMoves) {
  // In the last two cases a 6 bears off from point 2 when nothing stands behind it, but not from
  // point 1 while a checker is on point 3.
  struct move_case {
    const char* name;
    const char* mover;
    const char* other;
    int from_point, die, to_point;  // 25 the bar, 0 off; to -1 refused
  };
  const move_case cases[] = {
      {"onto a blot", "0000000000001000000000000", "00000000000010000000000000", 13, 1, 12},
      {"onto a held point", "0000000000001000000000000", "0000000000002000000000000", 13, 1, -1},
      {"the bar first", "0000000000001000000000001", "0000000000000000000000000", 13, 1, -1},
      {"enter from the bar", "0000000000001000000000001", "0000000000000000000000000", 25, 3, 22},
      {"bear off exactly", "0100000000000000000000000", "0000000000000000000000000", 2, 2, 0},
      {"bear off before all are home", "0100000000000000000010000", "0000000000000000000000000", 2, 2, -1},
      {"a larger die from the rearmost", "0100000000000000000000000", "0000000000000000000000000", 2, 6, 0},
      {"a larger die, a checker behind", "1010000000000000000000000", "0000000000000000000000000", 1, 6, -1},
  };
  for (const move_case& c : cases) {
    board b = board_of(c.mover, c.other, 1);
    // Point 13 becomes route index 12. The bar and the tray are named directly, and since 0
    // already means off, a refusal needs -1.
    auto slot_of = [](int point) {
      return point == 25 ? rules::BAR_1 : point == 0 ? rules::TRAY_1 : rules::route_slot(1, 25 - point);
    };
    int want = c.to_point < 0 ? -1 : slot_of(c.to_point);
    EXPECT_EQ(rules::move_target(b.s, 1, slot_of(c.from_point), c.die), want) << c.name;
  }
  // Both strings have a checker on point 13, which is the mover's point 12 when seen from the
  // other side. Moving from route index 12 to 13 therefore hits it.
  board b = board_of("0000000000001000000000000", "0000000000001000000000000", 1);
  rules::move_result r = rules::apply_move(b.s, 1, rules::route_slot(1, 12), rules::route_slot(1, 13));
  EXPECT_TRUE(r.hit);
  EXPECT_EQ(r.hit_bar, rules::BAR_2);
  EXPECT_EQ(b.s[rules::BAR_2].count, 1);
  // One checker on point 1 puts 14 on the tray, so bearing it off completes the 15.
  board last = board_of("1000000000000000000000000", "0000000000001000000000000", 1);
  EXPECT_TRUE(rules::apply_move(last.s, 1, rules::route_slot(1, 24), rules::TRAY_1).all_off);
}

// Results as gnubg scores them: a single, a gammon when the loser has borne
// off none, a backgammon when the loser also has a checker on the bar or in
// the winner's home board, times the cube.
TEST(RulesResult, SingleGammonBackgammonTimesTheCube) {
  // In the strings f is 15 checkers and e is 14. A lone f means none borne off, while a lone e
  // means one has been, which turns a resignation into a single.
  struct result_case {
    const char* name;
    const char* winner;  // from the winner's side
    const char* loser;
    // Points are 1, 2 or 3 times the cube: a gammon at 2 gives 4. End reason 0 covers both a
    // finished game and a dropped double; in the latter the winner still has a checker in play,
    // and the loser's full 15 do not make it a gammon.
    int end_reason, cube, points;
  };
  const result_case cases[] = {
      {"single", "0000000000000000000000000", "3000000000000000000000000", 0, 1, 1},
      {"gammon", "0000000000000000000000000", "00000000000f0000000000000", 0, 2, 4},
      {"backgammon, in the home board", "0000000000000000000000000", "00000000000e0000000100000", 0, 1, 3},
      {"backgammon, on the bar", "0000000000000000000000000", "000000000000e000000000003", 0, 4, 12},
      {"a dropped double is a single", "1000000000000000000000000", "000000000000f000000000000", 0, 4, 4},
      {"resigned before bearing off", "5000000000000000000000000", "000000000000f000000000000", 1, 2, 4},
      {"resigned with a checker on the bar", "5000000000000000000000000", "000000000000e000000000001", 1, 1, 3},
      {"resigned after bearing off one", "5000000000000000000000000", "000000000000e000000000000", 1, 8, 8},
      {"a forfeit that scores nothing", "5000000000000000000000000", "000000000000f000000000000", 2, 2, 0},
  };
  for (const result_case& c : cases) {
    for (int w : {1, 2}) {
      board b = board_of(c.winner, c.loser, w);
      EXPECT_EQ(rules::points(b.s, w, c.end_reason, c.cube), c.points) << c.name << ", winner " << w;
    }
  }
  // Each pair sits on both sides of a limit. The four results fit first + 10 < second / 2 in whole
  // numbers: 19 < 19 fails for 39, 19 < 20 holds for 40.
  EXPECT_EQ(rules::forfeit_reason(9, 39), rules::END_FORFEIT_ZERO);  // 19 + 10 < 19 is false
  EXPECT_EQ(rules::forfeit_reason(9, 40), rules::END_RESIGNED);
  EXPECT_EQ(rules::forfeit_reason(0, 21), rules::END_FORFEIT_ZERO);
  EXPECT_EQ(rules::forfeit_reason(0, 22), rules::END_RESIGNED);
}

TEST(RulesCube, WhoMayDoubleAndTheValue) {
  // Owner 0 lets either player double; otherwise only the owner may. A cube at 64 is refused even
  // to its owner, and so is a value of 0.
  struct cube_case {
    int value, owner, player;
    bool may;
  };
  const cube_case cases[] = {{1, 0, 1, true}, {1, 0, 2, true}, {2, 1, 1, true}, {2, 1, 2, false},
                             {32, 2, 2, true}, {64, 0, 1, false}, {64, 1, 1, false}, {0, 0, 1, false}};
  for (const cube_case& c : cases)
    EXPECT_EQ(rules::may_double(c.value, c.owner, c.player), c.may) << c.value << " " << c.owner << " " << c.player;
  EXPECT_EQ(rules::doubled(1), 2);
  EXPECT_EQ(rules::doubled(32), 64);
  // The value stops at 64 instead of going on to 128.
  EXPECT_EQ(rules::doubled(64), 64);
}

TEST(RulesPosition, ShutOutAndCounts) {
  // Two checkers on each of points 1 to 6 block every entry from the bar.
  board closed = board_of("2222220000000000000000000", "0000000000000000000000001", 1);
  EXPECT_TRUE(rules::shuts_out(closed.s, 1));
  // A single checker on point 6 does not block, so one roll number still enters.
  board open = board_of("2222210000000000000000000", "0000000000000000000000001", 1);
  EXPECT_FALSE(rules::shuts_out(open.s, 1));
  board start;
  rules::start_board(start.s);
  EXPECT_TRUE(rules::board_valid(start.s));
  // 2 x 24 + 5 x 13 + 3 x 8 + 5 x 6 = 167.
  EXPECT_EQ(rules::pip_count(start.s, 1), 167);
  EXPECT_EQ(rules::pip_count(start.s, 2), 167);
  board sixteen = start;
  // Overwriting one slot of a valid start is enough to spoil the number of checkers.
  sixteen.s[5] = {1, 1};
  EXPECT_FALSE(rules::board_valid(sixteen.s));
}

TEST(RulesBlock, RoundTripMirrorAndDamage) {
  rules::position p = rules::new_game();
  // Fills in a turn under way, with dice, moves left and a recorded move, so that the round trip
  // covers more than a fresh game's values.
  p.dice[0] = 6;
  p.dice[1] = 2;
  p.moves_left = 2;
  p.dice_left[0] = 6;
  p.dice_left[1] = 2;
  std::memcpy(p.start_board, p.board, sizeof p.board);
  p.last_move_count = 1;
  p.move_from[0] = 0;
  p.move_to[0] = 6;
  uint8_t bytes[rules::BLOCK_SIZE];
  rules::encode_block(p, bytes);
  // The array was not initialised, so encode_block has to write these bytes itself.
  for (int i = 11; i < 18; ++i) EXPECT_EQ(bytes[i], 0);
  rules::position q{};
  ASSERT_EQ(rules::decode_block(bytes, sizeof bytes, &q), rules::BLOCK_OK);
  // Encoding the decoded position again compares it by its block bytes, so a stored field that
  // decoding lost would show up.
  uint8_t again[rules::BLOCK_SIZE];
  rules::encode_block(q, again);
  EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0);

  // Mirroring renumbers the recorded move too: slots 0 and 6 become 12 and 18, half of the 24
  // points further on. A second turn brings them back.
  rules::position m = q;
  rules::mirror(&m);
  EXPECT_EQ(m.move_from[0], 12);
  EXPECT_EQ(m.move_to[0], 18);
  rules::mirror(&m);
  rules::encode_block(m, again);
  EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0) << "mirroring twice is the identity";

  // A block of zeros is not damage: it decodes to a new game, with the cube at 1 rather than the
  // stored 0.
  uint8_t zero[rules::BLOCK_SIZE] = {};
  EXPECT_EQ(rules::decode_block(zero, sizeof zero, &q), rules::BLOCK_NEW_GAME);
  EXPECT_EQ(q.cube_value, 1);
  // One byte is spoiled at a time in a fresh copy: a cube of 3 is no power of two, a die cannot
  // show 7, and owners run from 0 to 2.
  struct damage {
    int offset, value;
  };
  for (damage d : {damage{rules::block_off::cube_value, 3}, damage{rules::block_off::count + 5, 1},
                   damage{rules::block_off::dice, 7}, damage{rules::block_off::owner + 0, 3}}) {
    uint8_t bad[rules::BLOCK_SIZE];
    std::memcpy(bad, bytes, sizeof bad);
    bad[d.offset] = static_cast<uint8_t>(d.value);
    // A refused block must leave the caller's position as it was, so q is compared with this copy.
    rules::position before = q;
    EXPECT_EQ(rules::decode_block(bad, sizeof bad, &q), rules::BLOCK_DAMAGED) << d.offset;
    EXPECT_EQ(std::memcmp(&before, &q, sizeof q), 0);
  }
  // The bytes themselves are good here; being one short is reason enough to refuse them.
  EXPECT_EQ(rules::decode_block(bytes, rules::BLOCK_SIZE - 1, &q), rules::BLOCK_DAMAGED);
}

}  // namespace
