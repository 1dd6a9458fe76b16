// Random-input suites of what tvxterm reads: the door's status list and
// review summaries (replies off the line), and every reply decoder; the
// hand-off file is fuzzed with the files (one reader serves both programs).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/payloads.h"
#include "terminal/term.h"
#include "tests/fuzz/mutate.h"

namespace {

TEST(FuzzClient, StatusListsBuildInRange) {
  static const int counts[] = {0, 1, 2, 49, 50, 51, 200, 1999, 2000};
  for (int i = 0; i < 600; i++) {
    fuzz::rng r(0x57A7 + i);
    int count = counts[r.below(9)];
    std::vector<int8_t> status(terminal::MAX_GAMES);
    for (auto& s : status) {
      static const int8_t v[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, -2, -3, -5, -7, -8, -9, 1, -1, 127, -128};
      s = r.chance(80) ? v[r.below(sizeof v)] : static_cast<int8_t>(r.byte());
    }
    terminal::build_lists(status.data(), count);
    const terminal::lobby_state& lb = terminal::lobby();
    EXPECT_LE(lb.occupied, count) << i;
    EXPECT_LE(lb.own_unfinished, count) << i;
    EXPECT_LE(lb.waiting, count) << i;
    for (int l = 0; l < terminal::LIST_COUNT; l++) {
      for (int k = 0; k < terminal::LIST_SIZE; k++) {
        int e = terminal::run().lists[l][k];
        EXPECT_TRUE(e == 0 || (std::abs(e) >= 1 && std::abs(e) <= count)) << i << " list " << l << " entry " << e;
      }
    }
    for (int s = -128; s < 128; s += 7) EXPECT_NE(terminal::status_word(s), nullptr);
  }
}

TEST(FuzzClient, ReviewLinesFitTheirLine) {
  for (int i = 0; i < 4000; i++) {
    fuzz::rng r(0x4E71 + i);
    uint8_t summary[lnk::REVIEW_REPLY_SIZE];
    for (auto& b : summary) b = r.chance(30) ? fuzz::boundary_byte(r) : r.byte();
    if (r.chance(50)) std::memset(summary + 17, 'N', 52);  // names without their NUL
    std::string line = terminal::review_line(summary, static_cast<int>(r.below(2000)));
    EXPECT_LT(line.size(), 160u) << i;
    EXPECT_EQ(line.find('\0'), std::string::npos) << i;
  }
}

// Each reply decoder gets exactly the bytes received, in a buffer of that
// size (the sanitizer build sees any read past it), and never more games or
// name characters than it was given room for.
TEST(FuzzClient, ReplyDecodersReadOnlyTheBytesReceived) {
  for (int i = 0; i < 3000; i++) {
    fuzz::rng r(0xDEC0 + i);
    int n = static_cast<int>(r.below(lnk::BASICS_REPLY_SIZE + 8));
    std::vector<uint8_t> got(static_cast<size_t>(n));
    for (auto& b : got) b = r.chance(30) ? fuzz::boundary_byte(r) : r.byte();
    const uint8_t* p = got.empty() ? nullptr : got.data();
    lnk::basics_reply basics = lnk::decode_basics_reply(p, n);
    EXPECT_LT(std::strlen(basics.caller_name), sizeof basics.caller_name) << i;
    lnk::decode_mins_left(p, n);
    lnk::decode_game_number(p, n);
    int32_t ptr = 0;
    lnk::decode_msg_ptr(p, n, &ptr);
    lnk::review_reply review = lnk::decode_review(p, n);
    EXPECT_LE(std::strlen(review.seat_name[0]), static_cast<size_t>(lnk::REVIEW_NAME_SHOWN)) << i;
    lnk::new_game_request ng{};
    lnk::decode_new_game(p, n, &ng);
    EXPECT_LT(std::strlen(ng.password), sizeof ng.password) << i;
    int max = static_cast<int>(r.below(5));
    lnk::match_game games[4];
    EXPECT_LE(lnk::decode_match_status(p, n, games, max), max) << i;
    int8_t table[40];
    lnk::decode_status(p, n, static_cast<int>(r.below(41)), table);
  }
}

}  // namespace
