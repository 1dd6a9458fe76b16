#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/clock.h"
#include "platform/rnd.h"

using namespace platform;

// The run-time's generator: seed 1 gives its well-known opening sequence.
TEST(Rnd, SeedOneGivesTheRunTimeSequence) {
  srand_state(1);
  const int expect[] = {346, 130, 10982, 1090, 11656};
  for (int e : expect) EXPECT_EQ(rand15(), e);
}

TEST(Rnd, SeedKeepsLow16BitsAndRandomScales) {
  srand_state(0x12345678u);
  EXPECT_EQ(rand_state(), 0x5678u);
  // r = 30874, 10618, 27756, 2824: random(6) = 6r div 32768, random(2) = r div 16384.
  struct { int n, expect; } cases[] = {{6, 5}, {6, 1}, {2, 1}, {2, 0}};
  // The quotient is cut, not rounded: 6 * 10618 = 63708, div 32768 = 1, though it is nearly 2.
  for (auto c : cases) EXPECT_EQ(random(c.n), c.expect);
}

TEST(Rnd, RandomStaysInRangeAndCoversIt) {
  srand_state(4242);
  int seen[6] = {};
  for (int i = 0; i < 6000; ++i) {
    int v = random(6);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 6);
    ++seen[v];
  }
  // An even spread gives about 1000 of each value; the fixed seed makes the counts repeat from run
  // to run.
  for (int s : seen) EXPECT_GT(s, 800);
  EXPECT_EQ(random(1), 0);
  EXPECT_EQ(random(0), 0);
}

TEST(Rnd, RandomizeHonoursSeedVariable) {
  setenv("TVX_SEED", "77", 1);
  randomize();
  EXPECT_EQ(rand_state(), 77u);
  setenv("TVX_SEED", "70000", 1);  // low 16 bits, as any seed
  randomize();
  EXPECT_EQ(rand_state(), 70000u & 0xFFFF);
  // A malformed seed is ignored: the whole state comes from the system,
  // so two seedings almost never agree and the upper half is used too.
  setenv("TVX_SEED", "junk", 1);
  bool upper = false, differ = false;
  uint32_t first = 0;
  for (int i = 0; i < 8; ++i) {
    randomize();
    uint32_t v = rand_state();
    if (i == 0) first = v;
    upper = upper || (v >> 16) != 0;
    differ = differ || v != first;
  }
  EXPECT_TRUE(upper);
  EXPECT_TRUE(differ);
  unsetenv("TVX_SEED");
}

TEST(Rnd, OsRandomBelowStaysInRange) {
  int seen[6] = {};
  for (int i = 0; i < 600; ++i) {
    int v = os_random_below(6);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 6);
    ++seen[v];
  }
  for (int s : seen) EXPECT_GT(s, 40);
}
