// The rules engine on its own: positions and rolls from a table of cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "game/position.h"
#include "game/turn.h"
#include "game/state.h"
#include "tests/common/contexts.h"

using namespace game;

namespace {

// Checks the move rules on hand-built boards, then over 200 random games. A typical case puts
// stacks and a roll into the shared state behind gs(), plays with try_move and lets
// enforce_both_dice decide whether the move may stand, reading moves_left and dice_left in
// between. Slots number the storage, while a route index counts one player's way from bar to tray,
// so a move's distance is a difference of route indexes, not of slots. Roller and stacks must be
// in place before start_roll and check_dice_usable, because which dice are playable depends on
// both.
struct stack {
  int slot, count, owner;
};

// An empty board with the given stacks; roller p has rolled d0-d1.
void setup(std::initializer_list<stack> stacks, int p, int d0, int d1) {
  // Resets the whole state first, so that nothing from an earlier case survives in the fields not
  // set below.
  tvxtest::fresh_board();
  game_state& s = gs();
  for (auto& b : s.pos.board) b = {0, 0};
  // The casts are needed: brace initialisation refuses to narrow an int to the 8-bit fields.
  for (const stack& st : stacks) s.pos.board[st.slot] = {static_cast<int8_t>(st.count), static_cast<int8_t>(st.owner)};
  s.roller = static_cast<int16_t>(p);
  s.other_player = static_cast<int16_t>(3 - p);
  s.local_player = s.roller;
  // For p = 1 this gives bar 26 and tray 24, with 27 and 25 for the other player, matching entries
  // 0 and 25 of the route tables.
  s.own_bar = static_cast<int16_t>(p + 25);
  s.own_tray = static_cast<int16_t>(p + 23);
  s.other_bar = static_cast<int16_t>(3 - p + 25);
  s.other_tray = static_cast<int16_t>(3 - p + 23);
  s.opening_pending = 0;
  start_roll(d0, d1);
  // Has to follow start_roll: it sets aside dice that cannot be played, so a case may begin with
  // fewer moves_left than dice rolled.
  check_dice_usable(s.pos.doubles);
}

// Player 1's slot at route index i (index 1 = slot 11 ... 24 = slot 23).
// (Computed here: the stacks of a case are built before setup resets the routes.)
int p1(int i) { return i == 0 ? BAR_1 : i <= 12 ? 12 - i : i - 1; }

// Counts the unplayed dice showing value. A die that was played or set aside reads 0, so it no
// longer matches.
int dice_still(int value) {
  int n = 0;
  for (int v : gs().pos.dice_left) n += v == value;
  return n;
}

}  // namespace

// A route runs from the own bar at index 0 over 24 points to the own tray at 25; the other
// player's tray and bar fill 26 and 27. Slot 0 to slot 14 is index 12 to 15 for player 1, hence a
// 3.
TEST(Routes, TablesAndIndexLookup) {
  tvxtest::fresh_board();
  const game_state& s = gs();
  const int want1[28] = {26, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27};
  const int want2[28] = {27, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 25, 24, 26};
  for (int i = 0; i < 28; ++i) {
    EXPECT_EQ(s.route[1][i], want1[i]) << i;
    EXPECT_EQ(s.route[2][i], want2[i]) << i;
    // Row 0 holds the same route as player 2's row.
    EXPECT_EQ(s.route[0][i], want2[i]) << i;
    EXPECT_EQ(route_index_of(1, want1[i]), i);
  }
  // An unknown slot gives 28, one past the last index, so callers must check the result before
  // using it as an index.
  EXPECT_EQ(route_index_of(2, 99), 28);
}

TEST(StartPosition, StartingPositionAndPips) {
  tvxtest::fresh_board();
  EXPECT_EQ(checker_total(1), 15);
  EXPECT_EQ(checker_total(2), 15);
  EXPECT_EQ(pip_count(1), 167);
  EXPECT_EQ(pip_count(2), 167);
  EXPECT_EQ(gs().pos.cube_value, 1);
  EXPECT_EQ(gs().pos.board[0].count, 5);
  EXPECT_EQ(gs().pos.board[0].owner, 1);
  EXPECT_EQ(gs().pos.board[23].owner, 2);
  // A checker on the bar counts 25, a borne-off one 0.
  setup({{BAR_1, 1, 1}, {TRAY_1, 14, 1}, {0, 15, 2}}, 1, 3, 4);
  // 1 x 25 for the bar checker plus 14 x 0 for those in the tray.
  EXPECT_EQ(pip_count(1), 25);
}

// Moves checked against the dice: {from, to, legal, die value used}.
struct move_case {
  const char* name;
  std::vector<stack> stacks;
  int d0, d1;
  int from, to;
  bool legal;
  // The die the move uses up, which can be larger than the distance when bearing off; it is
  // compared only for legal moves.
  int value;
};

TEST(CheckMove, TableOfMoves) {
  // In the bearing-off rows, slot 22 is two pips from the tray. With 2-3 and nothing behind it,
  // the 3 is used although the 2 fits exactly; with a checker on slot 21 behind it, only the exact
  // 2 will do.
  const std::vector<move_case> cases = {
      {"plain 3 forward", {{0, 15, 1}, {23, 15, 2}}, 3, 5, 0, 14, true, 3},
      {"backwards refused", {{14, 15, 1}, {23, 15, 2}}, 3, 5, 14, 0, false, 0},
      {"no die for the distance", {{0, 15, 1}, {23, 15, 2}}, 3, 5, 0, 15, false, 0},
      {"blocked point", {{0, 15, 1}, {14, 2, 2}, {23, 13, 2}}, 3, 5, 0, 14, false, 0},
      {"blot may be hit", {{0, 15, 1}, {14, 1, 2}, {23, 14, 2}}, 3, 5, 0, 14, true, 3},
      {"onto the other player's tray", {{22, 15, 1}, {5, 15, 2}}, 3, 2, 22, TRAY_2, false, 0},
      {"onto the other player's bar", {{22, 15, 1}, {5, 15, 2}}, 3, 2, 22, BAR_2, false, 0},
      {"onto the own bar", {{0, 15, 1}, {5, 15, 2}}, 3, 2, 0, BAR_1, false, 0},
      {"bearing off before all are home", {{10, 1, 1}, {22, 14, 1}, {5, 15, 2}}, 2, 3, 22, TRAY_1, false, 0},
      {"rearmost checker takes the largest die", {{22, 15, 1}, {5, 15, 2}}, 2, 3, 22, TRAY_1, true, 3},
      {"exact die from a point before the rearmost", {{21, 5, 1}, {22, 10, 1}, {5, 15, 2}}, 2, 5, 22, TRAY_1, true, 2},
      {"larger die not from a point before the rearmost", {{21, 5, 1}, {22, 10, 1}, {5, 15, 2}}, 6, 5, 22, TRAY_1, false, 0},
      {"drop on the source", {{0, 15, 1}, {23, 15, 2}}, 3, 5, 0, 0, false, 0},
      {"6-2, rearmost on the 2-point uses the 6", {{22, 5, 1}, {23, 10, 1}, {5, 15, 2}}, 6, 2, 22, TRAY_1, true, 6},
      {"5 from the 4-point with the 6-point held", {{18, 5, 1}, {19, 5, 1}, {20, 5, 1}, {5, 15, 2}}, 5, 1, 20, TRAY_1, false, 0},
      {"5 from the 5-point", {{18, 5, 1}, {19, 5, 1}, {20, 5, 1}, {5, 15, 2}}, 5, 1, 19, TRAY_1, true, 5},
      {"the bar rule is the pick-up's, not the move check's", {{BAR_1, 1, 1}, {0, 14, 1}, {23, 15, 2}}, 3, 5, 0, 14, true, 3},
      {"entering from the bar", {{BAR_1, 1, 1}, {0, 14, 1}, {23, 15, 2}}, 3, 5, BAR_1, 7, true, 5},
      {"out-of-range slot numbers", {{0, 15, 1}, {23, 15, 2}}, 3, 5, -1, 40, false, 0},
  };
  for (const move_case& c : cases) {
    tvxtest::fresh_board();
    game_state& s = gs();
    for (auto& b : s.pos.board) b = {0, 0};
    for (const stack& st : c.stacks)
      s.pos.board[st.slot] = {static_cast<int8_t>(st.count), static_cast<int8_t>(st.owner)};
    s.roller = 1;
    s.other_player = 2;
    s.other_bar = BAR_2;
    s.opening_pending = 0;
    // The dice are rolled while all checkers are still down; the one being moved is lifted only
    // afterwards.
    start_roll(c.d0, c.d1);
    check_dice_usable(s.pos.doubles);
    // check_move is asked with the checker in the hand, so its source is one short. The range test
    // keeps the row with slot -1 from writing outside the board.
    if (c.from >= 0 && c.from < 28) s.pos.board[c.from].count--;  // picked up
    move_check m = check_move(c.from, c.to);
    EXPECT_EQ(m.legal, c.legal) << c.name;
    if (c.legal) {
      EXPECT_EQ(m.value, c.value) << c.name;
    }
  }
}

// The 6 goes although the checker needs only 2 pips, and the 2 stays for another checker.
TEST(CheckMove, RearmostBearOffLeavesTheSmallDie) {
  setup({{22, 5, 1}, {23, 10, 1}, {5, 15, 2}}, 1, 6, 2);
  ASSERT_TRUE(try_move(22, TRAY_1));
  EXPECT_EQ(dice_still(6), 0);
  EXPECT_EQ(dice_still(2), 1);
  EXPECT_EQ(gs().pos.board[TRAY_1].count, 1);
}

TEST(Playability, DoubleSixFromTheBar) {
  // Entry at route index 6 is open; after entering, the next 6 (to index 12)
  // is blocked and nothing else can move a 6.
  setup({{BAR_1, 1, 1}, {23, 14, 1}, {p1(12), 2, 2}, {12, 13, 2}}, 1, 6, 6);
  EXPECT_EQ(gs().pos.moves_left, 4) << "all four count as playable until the checker has entered";
  // The result says whether anything can be played, not how many dice: it is 1 here while
  // moves_left is 4.
  EXPECT_EQ(check_dice_usable(1), 1);
  ASSERT_TRUE(try_move(BAR_1, p1(6)));
  EXPECT_EQ(check_dice_usable(1), 0);
  EXPECT_EQ(gs().pos.moves_left, 0);
  // Index 0 is the six just played; the other three were set aside without being played.
  EXPECT_EQ(gs().pos.dice_left[1] + gs().pos.dice_left[2] + gs().pos.dice_left[3], 0);
  // Undo brings the set-aside dice back.
  undo_move();
  EXPECT_EQ(gs().pos.moves_left, 4);
  EXPECT_EQ(gs().pos.board[BAR_1].count, 1);
}

TEST(Playability, SixOneWhereTheOneFirstBlocksTheSix) {
  // A runner at index 10; the 6 then 1 works (16, and 20->21), the 1 first
  // leaves the 6 blocked at index 17.
  auto position = [] {
    setup({{p1(10), 1, 1}, {p1(20), 14, 1}, {p1(17), 2, 2}, {12, 13, 2}}, 1, 6, 1);
  };
  position();
  EXPECT_EQ(gs().pos.moves_left, 2);
  ASSERT_TRUE(try_move(p1(10), p1(11)));
  // The runner went from index 10 to 11, and 11 + 6 = 17 is held by two checkers. Since 6 then 1
  // uses both dice, the move is undone and 1 is returned.
  EXPECT_EQ(enforce_both_dice(), 1) << "the 1 first must be taken back";
  EXPECT_EQ(gs().pos.board[p1(10)].count, 1);
  EXPECT_EQ(gs().pos.board[p1(11)].count, 0);
  EXPECT_EQ(gs().pos.moves_left, 2);
  // Taking the move back also removes it from the history, so the next move is recorded as the
  // first again.
  EXPECT_EQ(gs().moves_made, 0);
  EXPECT_EQ(dice_still(1), 1);
  // The 6 first stands, then the 1 elsewhere.
  ASSERT_TRUE(try_move(p1(10), p1(16)));
  EXPECT_EQ(enforce_both_dice(), 0);
  ASSERT_TRUE(try_move(p1(20), p1(21)));
  EXPECT_EQ(enforce_both_dice(), 0);
  EXPECT_EQ(gs().pos.moves_left, 0);
}

TEST(Playability, OnlyOneDiePlayable) {
  // Only the 5 moves (index 20 -> ... no: index 19 -> 24); the 6 never can
  // while a checker is outside home.
  setup({{p1(1), 1, 1}, {p1(19), 14, 1}, {p1(7), 2, 2}, {p1(6), 2, 2}, {12, 11, 2}}, 1, 6, 5);
  // The runner on index 1 finds 7 and 6 blocked, and the stack on 19 can play 19 + 5 = 24, so one
  // die counts.
  EXPECT_EQ(gs().pos.moves_left, 1);
  EXPECT_EQ(gs().pos.dice_left[0], 0) << "the 6 is set aside";
  EXPECT_EQ(gs().pos.dice_left[1], 5);
  ASSERT_TRUE(try_move(p1(19), p1(24)));
  EXPECT_EQ(enforce_both_dice(), 0) << "the only playable die stands";
  EXPECT_EQ(gs().pos.moves_left, 0);
}

// From index 1, the 3 lands on 4 and the 4 on 5, both held by two checkers. The roll is over
// before any move is tried.
TEST(Playability, NothingPlayable) {
  setup({{p1(1), 1, 1}, {TRAY_1, 14, 1}, {p1(4), 2, 2}, {p1(5), 2, 2}, {12, 11, 2}}, 1, 3, 4);
  EXPECT_EQ(gs().pos.moves_left, 0);
  EXPECT_EQ(gs().pos.dice_left[0] + gs().pos.dice_left[1], 0);
}

TEST(Playability, TheLargerDieWhenOnlyOneCanBePlayed) {
  // A lone runner can play the 3 or the 4 but never both (index 8 is
  // blocked): the 4 must be played; the 3 is taken back.
  setup({{p1(1), 1, 1}, {TRAY_1, 14, 1}, {p1(8), 2, 2}, {12, 13, 2}}, 1, 3, 4);
  // Both dice count because each is playable by itself; that one shuts out the other shows only
  // after a move, in enforce_both_dice.
  EXPECT_EQ(gs().pos.moves_left, 2);
  ASSERT_TRUE(try_move(p1(1), p1(4)));
  // 1 + 3 + 4 and 1 + 4 + 3 both end on the blocked index 8, so only one die can be used and it
  // must be the 4.
  EXPECT_EQ(enforce_both_dice(), 1) << "the smaller die is taken back";
  EXPECT_EQ(gs().pos.board[p1(1)].count, 1);
  ASSERT_TRUE(try_move(p1(1), p1(5)));
  EXPECT_EQ(enforce_both_dice(), 0);
  EXPECT_EQ(gs().pos.moves_left, 0) << "the 3 cannot follow: the roll is finished";
}

TEST(Moves, HitAndUndo) {
  setup({{0, 15, 1}, {14, 1, 2}, {23, 14, 2}}, 1, 3, 5);
  ASSERT_TRUE(try_move(0, 14));
  EXPECT_EQ(gs().pos.board[14].owner, 1);
  EXPECT_EQ(gs().pos.board[14].count, 1);
  EXPECT_EQ(gs().pos.board[BAR_2].count, 1);
  EXPECT_EQ(gs().pos.board[BAR_2].owner, 2);
  // The history keeps the bar slot the hit checker went to, which undo_move needs to bring it
  // back.
  EXPECT_EQ(gs().pos.move_hit[0], BAR_2);
  // Slot 23 is index 1 on player 2's route, 24 pips from the tray, so the total is 25 + 336 = 361.
  EXPECT_EQ(pip_count(2), 25 + 14 * 24);
  undo_move();
  EXPECT_EQ(gs().pos.board[14].owner, 2);
  EXPECT_EQ(gs().pos.board[14].count, 1);
  EXPECT_EQ(gs().pos.board[BAR_2].count, 0);
  EXPECT_EQ(gs().pos.board[0].count, 15);
  EXPECT_EQ(gs().pos.moves_left, 2);
  EXPECT_EQ(dice_still(3), 1);
}

TEST(Moves, EmptiedPointLosesItsOwnerAndTotalsStay) {
  setup({{0, 1, 1}, {1, 14, 1}, {23, 15, 2}}, 1, 3, 5);
  ASSERT_TRUE(try_move(0, 14));
  // An empty point must belong to nobody.
  EXPECT_EQ(gs().pos.board[0].owner, 0);
  EXPECT_EQ(checker_total(1), 15);
  EXPECT_EQ(gs().moves_made, 1);
  EXPECT_EQ(gs().pos.move_from[0], 0);
  EXPECT_EQ(gs().pos.move_to[0], 14);
  EXPECT_EQ(gs().pos.move_die[0], 3);
}

TEST(Moves, FifteenthCheckerOffWins) {
  setup({{23, 1, 1}, {TRAY_1, 14, 1}, {5, 15, 2}}, 1, 1, 2);
  ASSERT_TRUE(try_move(23, TRAY_1));
  EXPECT_EQ(gs().pos.winner, 1);
  // Winning ends the roll even though one of the two dice was not played.
  EXPECT_EQ(gs().pos.moves_left, 0);
  // The leftover die must not cause the winning move to be taken back.
  EXPECT_EQ(enforce_both_dice(), 0);
}

TEST(Moves, DoublesUseFourDiceAndGreyOneByOne) {
  setup({{0, 15, 1}, {23, 15, 2}}, 1, 2, 2);
  EXPECT_EQ(gs().pos.moves_left, 4);
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(try_move(0, 13)) << k;
    // Dice are used up in array order, so the undo below restores the last one, index 3.
    EXPECT_EQ(gs().pos.dice_left[k], 0);
    EXPECT_EQ(gs().pos.moves_left, 3 - k);
  }
  undo_move();
  EXPECT_EQ(gs().pos.dice_left[3], 2);
  EXPECT_EQ(gs().pos.moves_left, 1);
}

TEST(Moves, Player2Route) {
  // Player 2 starts from slot 23 and moves down the slot numbers.
  setup({{23, 15, 2}, {0, 15, 1}}, 2, 3, 1);
  ASSERT_TRUE(try_move(23, 20));
  ASSERT_TRUE(try_move(23, 22));
  // The 3 and the 1 take 4 pips off 360, leaving 356.
  EXPECT_EQ(pip_count(2), 15 * 24 - 4);
}

TEST(Games, RandomGamesNeverStickAndKeepFifteenEach) {
  // Whole games with random legal choices: whenever dice are left a move
  // exists, undo restores the position exactly, the totals never change.
  std::srand(11);
  for (int game = 0; game < 200; ++game) {
    tvxtest::fresh_board();
    game_state& s = gs();
    s.opening_pending = 0;
    // The loop switches player before rolling, so player 1 starts.
    s.roller = 2;
    int rolls = 0;
    while (s.pos.winner == 0) {
      // A roll with nothing playable still counts, so the limit also stops a game that no longer
      // advances.
      ASSERT_LT(++rolls, 2000) << "game " << game;
      s.roller = static_cast<int16_t>(s.roller % 2 + 1);
      s.other_player = static_cast<int16_t>(3 - s.roller);
      s.own_bar = static_cast<int16_t>(s.roller + 25);
      s.other_bar = static_cast<int16_t>(s.other_player + 25);
      start_roll(std::rand() % 6 + 1, std::rand() % 6 + 1);
      check_dice_usable(s.pos.doubles);
      while (s.pos.moves_left > 0 && s.pos.winner == 0) {
        std::vector<std::pair<int, int>> legal;
        for (int from = 0; from < SLOT_COUNT; ++from)
          for (int to = 0; to < SLOT_COUNT; ++to) {
            // The whole state is saved, because a trial changes the board, dice and history, and
            // enforce_both_dice may change them again.
            game_state before = s;
            if (!try_move(from, to)) continue;
            bool kept = enforce_both_dice() == 0;
            s = before;
            // A move that would be taken back is not offered, so the choice below must stand.
            if (kept) legal.push_back({from, to});
          }
        ASSERT_FALSE(legal.empty()) << "a roll with dice left but no move, game " << game << " roll " << rolls;
        auto [from, to] = legal[std::rand() % legal.size()];
        board_slot snapshot[SLOT_COUNT];
        std::memcpy(snapshot, s.pos.board, sizeof snapshot);
        ASSERT_TRUE(try_move(from, to));
        // A won game has no dice left to enforce, and the outer loop ends on the winner too.
        if (s.pos.winner) break;
        if (enforce_both_dice()) FAIL() << "a kept move was undone";
        if (std::rand() % 8 == 0) {  // take it back and make it again
          int left = s.pos.moves_left;
          undo_move();
          for (int k = 0; k < SLOT_COUNT; ++k) {
            ASSERT_EQ(snapshot[k].count, s.pos.board[k].count) << "slot " << k << " move " << from << "->" << to;
            if (k < 24 || s.pos.board[k].count > 0) {  // an emptied bar or tray may keep its owner
              ASSERT_EQ(snapshot[k].owner, s.pos.board[k].owner) << "slot " << k << " move " << from << "->" << to;
            }
          }
          ASSERT_TRUE(try_move(from, to));
          ASSERT_EQ(enforce_both_dice(), 0);
          // Replaying the move after the undo must leave the same number of dice.
          ASSERT_EQ(s.pos.moves_left, left);
        }
        ASSERT_EQ(checker_total(1), 15);
        ASSERT_EQ(checker_total(2), 15);
        for (const board_slot& b : s.pos.board) ASSERT_GE(b.count, 0);
      }
    }
    // Route index 25 is the winner's own tray.
    EXPECT_EQ(s.pos.board[s.route[s.pos.winner][25]].count, 15);
  }
}
