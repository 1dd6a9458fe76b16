// What the whole-system tests check of a match on the test BBS, whichever
// way the callers reach it (tvxterm's own connection or the web page): the
// match set up in local mode on the door's games, and a turn stored as
// planned.
#pragma once
#include <gtest/gtest.h>

#include "bbs_rig.h"
#include "game/state.h"
#include "service/record.h"

namespace systest {

// Anna places a match and Bert joins it, in local mode on the door's games;
// the seat on turn.
inline int set_up_match(const fs::path& door_dir, const caller_pc& anna, const caller_pc& bert) {
  visit_result a = local_visit(door_dir, anna, place_script(), 21);
  EXPECT_EQ(a.term_status, 0) << a.term_err;
  visit_result b = local_visit(door_dir, bert, join_script(), 22);
  EXPECT_EQ(b.term_status, 0) << b.term_err;
  service::game_record r = master_record(door_dir, 0);
  EXPECT_EQ(r.status, service::ST_PLAY);
  return r.turn;
}

// The turn stored after a visit is the planned one, and it passed.
inline void expect_turn_played(const fs::path& door_dir, const planned_turn& plan, int seat,
                               const service::game_record& before) {
  service::game_record after = master_record(door_dir, 0);
  EXPECT_EQ(after.turn, 3 - seat) << "the turn passed";
  EXPECT_EQ(after.turn_count, before.turn_count + 1);
  game::game_state got{};
  ASSERT_TRUE(stored_position(after, &got));
  EXPECT_EQ(got.pos.dice[0], plan.dice[0]);
  EXPECT_EQ(got.pos.dice[1], plan.dice[1]);
  for (int k = 0; k < game::SLOT_COUNT; ++k)
    EXPECT_EQ(got.pos.board[k].count, plan.stored.pos.board[k].count) << "slot " << k;
}

}  // namespace systest
