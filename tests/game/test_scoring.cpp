// Points of a finished game and the availability of the command buttons.
#include <gtest/gtest.h>

#include <vector>

#include "game/position.h"
#include "game/state.h"
#include "game/turn.h"
#include "tests/common/contexts.h"

using namespace game;

namespace {

// Checks what a finished game is worth and which command buttons are offered in each phase of
// play. The scoring cases lay out a final position and read both the points and the kind of win;
// the button cases bring the shared state behind gs() to a phase, call compute_buttons and read
// button_disabled, where nonzero means off. The flags are a stored result, so compute_buttons has
// to run again after a change before they are read.
struct stack {
  int slot, count, owner;
};

// Leaves the cube and the end reason as fresh_board set them; the caller fills them in afterwards.
void board_of(const std::vector<stack>& stacks) {
  tvxtest::fresh_board();
  for (auto& b : gs().pos.board) b = {0, 0};
  for (const stack& st : stacks)
    gs().pos.board[st.slot] = {static_cast<int8_t>(st.count), static_cast<int8_t>(st.owner)};
  gs().opening_pending = 0;
}

}  // namespace

TEST(Scoring, TableOfEndings) {
  struct score_case {
    const char* name;
    std::vector<stack> stacks;
    int end_reason, cube, winner, points, kind;
  };
  // Points are cube times kind, with kind 1 single, 2 gammon and 3 backgammon: a cube of 4 with
  // the loser in the winner's home board gives 4 x 3 = 12. A forfeit scores 0 at any cube shown
  // here, and a declined double has end reason 0 without a full tray, so it stays single.
  const std::vector<score_case> cases = {
      {"single: loser bore off one", {{TRAY_1, 15, 1}, {TRAY_2, 1, 2}, {0, 14, 2}}, 0, 2, 1, 2, 1},
      {"gammon", {{TRAY_1, 15, 1}, {0, 15, 2}}, 0, 1, 1, 2, 2},
      {"backgammon: loser in the winner's home board", {{TRAY_1, 15, 1}, {20, 1, 2}, {0, 14, 2}}, 0, 4, 1, 12, 3},
      {"backgammon: loser on the bar", {{TRAY_1, 15, 1}, {BAR_2, 1, 2}, {0, 14, 2}}, 0, 1, 1, 3, 3},
      {"player 2 wins a gammon", {{TRAY_2, 15, 2}, {23, 15, 1}}, 0, 1, 2, 2, 2},
      {"declined double at 4: single whatever the position", {{0, 15, 1}, {23, 15, 2}}, 0, 4, 2, 4, 1},
      {"resignation before any borne off, on the bar", {{BAR_1, 1, 1}, {0, 14, 1}, {23, 15, 2}}, 1, 2, 2, 6, 3},
      {"resignation before any borne off", {{5, 15, 1}, {23, 15, 2}}, 1, 1, 2, 2, 2},
      {"resignation after bearing off one", {{TRAY_1, 1, 1}, {18, 14, 1}, {23, 15, 2}}, 1, 8, 2, 8, 1},
      {"forfeit scored 0", {{0, 15, 1}, {23, 15, 2}}, 2, 4, 1, 0, 1},
  };
  for (const score_case& c : cases) {
    board_of(c.stacks);
    gs().pos.end_reason = static_cast<int8_t>(c.end_reason);
    gs().pos.cube_value = static_cast<int8_t>(c.cube);
    EXPECT_EQ(game_points(c.winner), c.points) << c.name;
    // Read only after game_points, which sets the kind along with the points.
    EXPECT_EQ(gs().end_kind, c.kind) << c.name;
  }
}

TEST(Scoring, DeclareWinnerEndsTheRoll) {
  tvxtest::fresh_board();
  gs().opening_pending = 0;
  start_roll(3, 4);
  // Set by hand to nonzero, so that the zeros expected below prove declare_winner cleared them.
  gs().moves_made = 1;
  gs().pos.last_move_count = 2;
  declare_winner(2);
  EXPECT_EQ(gs().pos.winner, 2);
  EXPECT_EQ(gs().pos.moves_left, 0);
  EXPECT_EQ(gs().moves_made, 0);
  EXPECT_EQ(gs().pos.last_move_count, 0);
}

TEST(CommandAvailability, StandAloneAvailability) {
  tvxtest::fresh_board();  // opening still to be chosen
  compute_buttons();
  // Points into the live state, so each later compute_buttons call shows through it without
  // fetching it again.
  const int16_t* off = gs().button_disabled;
  EXPECT_FALSE(off[CMD_ROLL_DICE]);
  EXPECT_TRUE(off[CMD_DOUBLE]);
  EXPECT_TRUE(off[CMD_RESIGN]);
  EXPECT_TRUE(off[CMD_UNDO_MOVE]);
  EXPECT_TRUE(off[CMD_NEW_GAME]);
  EXPECT_TRUE(off[CMD_VIEW_LAST]);
  EXPECT_TRUE(off[CMD_MESSAGES]);
  EXPECT_TRUE(off[CMD_MATCH_STATUS]);
  EXPECT_FALSE(off[CMD_QUIT]);
  EXPECT_FALSE(off[CMD_MORE]);
  EXPECT_EQ(resting_cell(), CMD_ROLL_DICE);

  // In the middle of a roll: no rolling, doubling, resigning or quitting.
  gs().opening_pending = 0;
  start_roll(3, 5);
  check_dice_usable(0);
  // Plays the 3 and leaves the 5, so the roll is unfinished and there is one move to undo.
  ASSERT_TRUE(try_move(0, 14));
  compute_buttons();
  EXPECT_TRUE(off[CMD_ROLL_DICE]);
  EXPECT_TRUE(off[CMD_DOUBLE]);
  EXPECT_TRUE(off[CMD_RESIGN]);
  EXPECT_TRUE(off[CMD_QUIT]);
  EXPECT_FALSE(off[CMD_UNDO_MOVE]);

  // Roll finished: the next player may roll, double, resign; Undo still there.
  ASSERT_TRUE(try_move(0, 16));
  compute_buttons();
  EXPECT_FALSE(off[CMD_ROLL_DICE]);
  EXPECT_FALSE(off[CMD_DOUBLE]);
  EXPECT_FALSE(off[CMD_RESIGN]);
  EXPECT_FALSE(off[CMD_QUIT]);
  // The pointer rests on Undo Move while the finished roll can still be taken back.
  EXPECT_EQ(resting_cell(), CMD_UNDO_MOVE);

  // A winner: only New Game, Undo-less, and the pointer rests on New Game.
  declare_winner(1);
  compute_buttons();
  EXPECT_FALSE(off[CMD_NEW_GAME]);
  EXPECT_TRUE(off[CMD_ROLL_DICE]);
  EXPECT_TRUE(off[CMD_DOUBLE]);
  EXPECT_EQ(resting_cell(), CMD_NEW_GAME);
}

TEST(CommandAvailability, CubeOwnershipAndLimit) {
  tvxtest::fresh_board();
  gs().opening_pending = 0;
  // roller is still the one who rolled last, so the right to double is judged for other_player.
  gs().roller = 1;  // player 2 is about to roll
  gs().other_player = 2;
  struct cube_case {
    int owner, value;
    bool double_off;
  };
  // A centred cube (owner 0) or the doubler's own allows doubling; 32 may still become 64, but at
  // 64 it stops even when centred.
  const cube_case cases[] = {
      {0, 1, false}, {2, 2, false}, {1, 2, true},  // the opponent holds it
      {2, 32, false}, {2, 64, true},              // at 64 no more doubling
      {0, 64, true},
  };
  for (const cube_case& c : cases) {
    gs().pos.cube_owner = static_cast<int8_t>(c.owner);
    gs().pos.cube_value = static_cast<int8_t>(c.value);
    compute_buttons();
    EXPECT_EQ(gs().button_disabled[CMD_DOUBLE] != 0, c.double_off) << c.owner << " " << c.value;
  }
}

TEST(CommandAvailability, DoorModeCells) {
  tvxtest::fresh_board();
  game_state& s = gs();
  s.bbs_mode = 1;
  s.opening_pending = 0;
  s.local_player = 1;
  s.roller = 2;  // the opponent moved last
  s.other_player = 1;
  s.pos.last_move_count = 3;
  // The braces zero the hooks that this case does not fill in.
  door_hooks h{};
  h.match_games = [] { return 3; };
  h.next_game_available = [] { return 1; };
  set_door_hooks(h);
  compute_buttons();
  EXPECT_FALSE(s.button_disabled[CMD_ROLL_DICE]);
  EXPECT_FALSE(s.button_disabled[CMD_VIEW_LAST]);
  EXPECT_FALSE(s.button_disabled[CMD_MATCH_STATUS]);
  EXPECT_FALSE(s.button_disabled[CMD_MESSAGES]);
  EXPECT_FALSE(s.button_disabled[CMD_NEW_GAME]);
  // The opponent's last moves come first: the pointer moves on to Roll Dice only once replay_done
  // is set.
  EXPECT_EQ(resting_cell(), CMD_VIEW_LAST);
  s.replay_done = 1;
  EXPECT_EQ(resting_cell(), CMD_ROLL_DICE);
  s.other_game_due = 1;
  compute_buttons();
  // Another game being due blocks play in this one, though the same state allowed rolling before.
  EXPECT_TRUE(s.button_disabled[CMD_ROLL_DICE]);
  EXPECT_TRUE(s.button_disabled[CMD_DOUBLE]);
  EXPECT_TRUE(s.button_disabled[CMD_RESIGN]);
  // The hooks are installed apart from the game state, so they are emptied here to keep them out
  // of later tests.
  set_door_hooks(door_hooks{});
}
