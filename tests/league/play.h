// A turn for the league tests: the position block after the seat's first
// legal play of a roll, from a league game's last counted position.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "league/league.h"
#include "rules/block.h"
#include "rules/plays.h"

namespace leaguetest {

inline void next_block(const league::league_game& g, int seat, int d0, int d1, uint8_t out[league::BLOCK_SIZE]) {
  rules::position p = rules::new_game();
  bool fresh = true;
  for (int i = 0; i < league::BLOCK_SIZE; i++) fresh = fresh && g.block[i] == 0;
  if (!fresh) rules::decode_block(g.block, league::BLOCK_SIZE, &p);
  std::vector<rules::play> plays = rules::legal_plays(p.board, seat, d0, d1);
  ASSERT_FALSE(plays.empty());
  std::memcpy(p.board, plays[0].after, sizeof p.board);
  p.dice[0] = static_cast<uint8_t>(d0);
  p.dice[1] = static_cast<uint8_t>(d1);
  rules::encode_block(p, out);
}

}  // namespace leaguetest
