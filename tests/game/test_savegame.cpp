// The saved game file: its bytes, the round trip, and damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "game/position.h"
#include "game/turn.h"
#include "game/savegame.h"
#include "game/state.h"
#include "tests/common/contexts.h"

using namespace game;

namespace {

// A game in the middle of a roll with a hit, so every block holds something.
void mid_game() {
  tvxtest::fresh_board();
  game_state& s = gs();
  s.opening_pending = 0;
  s.roller = 1;
  s.other_player = 2;
  s.pos.cube_value = 4;
  s.pos.cube_owner = 2;
  s.pos.board[14] = {1, 2};  // a blot of player 2 to hit
  s.pos.board[12].count = 4;
  start_roll(3, 5);
  check_dice_usable(0);
  ASSERT_TRUE(try_move(0, 14));  // hits
}

uint16_t le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

}  // namespace

TEST(SaveGame, BytesOfTheFile) {
  mid_game();
  std::string b = encode_savegame(gs());
  const std::string text = "TVX 1 1 1 2 0 1 0 0 2 4 0 0 1 0 1 0";
  ASSERT_EQ(b.substr(0, text.size()), text);
  size_t at = text.size();
  ASSERT_EQ(b.size(), at + 163);
  EXPECT_EQ(static_cast<uint8_t>(b[at]), 0xFF);
  EXPECT_EQ(b[at + 1], 3);
  EXPECT_EQ(b[at + 2], 5);
  size_t board = at + 3;
  EXPECT_EQ(b[board + 2 * 0], 4);       // slot 0 count after one checker left
  EXPECT_EQ(b[board + 2 * 0 + 1], 1);   // owner
  EXPECT_EQ(b[board + 2 * 14], 1);      // the hitting checker
  EXPECT_EQ(b[board + 2 * 14 + 1], 1);
  EXPECT_EQ(b[board + 2 * BAR_2], 1);   // the hit one on the bar
  EXPECT_EQ(b[board + 2 * BAR_2 + 1], 2);
  size_t start = board + 56;
  EXPECT_EQ(b[start + 2 * 0], 5);       // before the move
  EXPECT_EQ(b[start + 2 * 14 + 1], 2);
  size_t left = start + 56;
  EXPECT_EQ(b[left + 0], 0);            // the 3 is played
  EXPECT_EQ(b[left + 1], 5);
  size_t hist = left + 8;
  EXPECT_EQ(le16(b, hist + 0), 0);      // move_from[0]
  EXPECT_EQ(le16(b, hist + 8), 14);     // move_to[0]
  EXPECT_EQ(le16(b, hist + 16), BAR_2); // move_hit[0]
  EXPECT_EQ(le16(b, hist + 24), 0);     // move_die_slot[0]
  EXPECT_EQ(le16(b, hist + 32), 3);     // move_die[0]
}

TEST(SaveGame, RoundTripBringsTheRollBack) {
  mid_game();
  game_state saved = gs();
  std::string b = encode_savegame(saved);
  tvxtest::fresh_board();
  ASSERT_EQ(decode_savegame(b, &gs()), SAVE_OK);
  const game_state& s = gs();
  EXPECT_EQ(std::memcmp(s.pos.board, saved.pos.board, sizeof s.pos.board), 0);
  EXPECT_EQ(std::memcmp(s.pos.start_board, saved.pos.start_board, sizeof s.pos.board), 0);
  EXPECT_EQ(std::memcmp(s.pos.dice_left, saved.pos.dice_left, 4), 0);
  EXPECT_EQ(s.pos.moves_left, 1);
  EXPECT_EQ(s.moves_made, 1);
  EXPECT_EQ(s.pos.cube_value, 4);
  EXPECT_EQ(s.pos.cube_owner, 2);
  EXPECT_EQ(s.other_bar, BAR_2);
  // The player at the board is the roller, whatever the file says.
  std::string other_local = b;
  other_local.replace(other_local.find(" 1 0 1 0"), 8, " 1 0 2 0");
  tvxtest::fresh_board();
  ASSERT_EQ(decode_savegame(other_local, &gs()), SAVE_OK);
  const game_state& r = gs();
  EXPECT_EQ(r.local_player, 1);
  // Undo Move works on the restored history, hit included.
  undo_move();
  EXPECT_EQ(r.pos.board[14].owner, 2);
  EXPECT_EQ(r.pos.board[BAR_2].count, 0);
  EXPECT_EQ(r.pos.moves_left, 2);
}

TEST(SaveGame, OpeningStillToBeChosen) {
  tvxtest::fresh_board();
  std::string b = encode_savegame(gs());
  gs().opening_pending = 0;
  ASSERT_EQ(decode_savegame(b, &gs()), SAVE_OK);
  EXPECT_EQ(gs().opening_pending, 1);
}

TEST(SaveGame, DamagedFilesAreRefused) {
  mid_game();
  const std::string good = encode_savegame(gs());
  struct damage {
    const char* name;
    std::string bytes;
    save_decode want;
  };
  std::string sixteen = good, count_range = good, cube = good, moves = good, owner = good, hist = good;
  std::string from = good, die = good, hit = good, wide_cube = good, wide_hist = good;
  size_t at = good.find('\xFF');
  sixteen[at + 3 + 2 * 5] = 1, sixteen[at + 3 + 2 * 5 + 1] = 1;  // a 16th checker
  count_range[at + 3] = static_cast<char>(-3);
  cube.replace(cube.find(" 4 "), 3, " 3 ");
  moves.replace(0, 7, "TVX 1 3");  // moves_left 3 with one die left
  owner[at + 3 + 2 * 0 + 1] = 0;  // checkers without an owner
  hist[at + 3 + 112 + 8 + 8] = 40;  // move_to[0] off the board
  // Bytes that are each in range but no longer belong together: undoing the
  // history would make or take checkers, or the player would move a 4.
  from[at + 3 + 112 + 8] = 5;            // move_from[0]: a point of player 2
  die[at + 3 + 112 + 1] = 4;             // dice_left[1] of a 3-5 roll
  hit[at + 3 + 112 + 8 + 16] = 0;        // move_hit[0]: the hit blot forgotten
  // Values whose low byte is a good one: the position's 8-bit fields must
  // refuse them, not keep the low byte.
  wide_cube.replace(wide_cube.find(" 4 "), 3, " 260 ");
  wide_hist[at + 3 + 112 + 8 + 8 + 1] = 1;  // move_to[0] + 256
  const damage cases[] = {
      {"empty", "", SAVE_NOT_TVX},
      {"other tag", "XYZ" + good.substr(3), SAVE_NOT_TVX},
      {"lower-case tag", "tvx" + good.substr(3), SAVE_NOT_TVX},
      {"numbers missing", "TVX 1 1 1 2", SAVE_DAMAGED},
      {"text only", good.substr(0, at), SAVE_DAMAGED},
      {"a block short", good.substr(0, good.size() - 1), SAVE_DAMAGED},
      {"sixteen checkers", sixteen, SAVE_DAMAGED},
      {"negative count", count_range, SAVE_DAMAGED},
      {"cube of 3", cube, SAVE_DAMAGED},
      {"moves left without dice", moves, SAVE_DAMAGED},
      {"owner missing", owner, SAVE_DAMAGED},
      {"history off the board", hist, SAVE_DAMAGED},
      {"history from elsewhere", from, SAVE_DAMAGED},
      {"a die never rolled", die, SAVE_DAMAGED},
      {"a hit left out of the history", hit, SAVE_DAMAGED},
      {"cube of 260", wide_cube, SAVE_DAMAGED},
      {"history slot past a byte", wide_hist, SAVE_DAMAGED},
      {"huge number", "TVX 1 99999999999 1 2 0 1 0 0 2 4 0 0 1 0 1 0" + good.substr(at), SAVE_DAMAGED},
  };
  for (const damage& d : cases) {
    tvxtest::fresh_board();
    game_state before = gs();
    EXPECT_EQ(decode_savegame(d.bytes, &gs()), d.want) << d.name;
    EXPECT_EQ(std::memcmp(&before, &gs(), sizeof before), 0) << d.name << ": the game must stay";
  }
}


TEST(SaveGame, AnyAcceptedHistoryUndoesToTheRollsStart) {
  // Single bytes of the roll's blocks changed at random: whatever is
  // accepted can be taken back move by move, keeping fifteen checkers each,
  // and ends on the board the roll began on.
  mid_game();
  const std::string good = encode_savegame(gs());
  const size_t blocks = good.find('\xFF') + 1;
  std::srand(7);
  int accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string bytes = good;
    size_t at = blocks + static_cast<size_t>(std::rand()) % (good.size() - blocks);
    bytes[at] = static_cast<char>(std::rand() % 30);
    tvxtest::fresh_board();
    if (decode_savegame(bytes, &gs()) != SAVE_OK) continue;
    ++accepted;
    game_state& s = gs();
    while (s.moves_made > 0) undo_move();
    int total[3] = {0, 0, 0};
    for (int k = 0; k < SLOT_COUNT; ++k) {
      ASSERT_GE(s.pos.board[k].count, 0) << "byte " << at;
      total[s.pos.board[k].owner] += s.pos.board[k].count;
      ASSERT_EQ(s.pos.board[k].count, s.pos.start_board[k].count) << "byte " << at << " slot " << k;
    }
    ASSERT_EQ(total[1], 15) << "byte " << at;
    ASSERT_EQ(total[2], 15) << "byte " << at;
  }
  EXPECT_GT(accepted, 0);
}
