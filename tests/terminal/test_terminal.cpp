// tvxterm's pieces without a screen: the hand-off file byte by byte, the
// lobby's lists and counters, the review line and the new game request.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/payloads.h"
#include "terminal/term.h"
#include "tests/common/contexts.h"

using namespace terminal;

namespace {

TEST(Handoff, BytesAreLaidOutAsTheFileFormatSays) {
  game::handoff_record h = game::handoff_defaults();
  h.port_index = 1;
  h.baud = -27136;  // 38400 as a 16-bit word
  h.irq = 4;
  h.caller_seat = 2;
  h.list_number = 4;
  h.local_flag = 1;
  h.game_list[0] = 7;
  h.game_list[1] = 300;
  std::strcpy(h.master_dir, "/srv/bbs/");
  std::strcpy(h.caller_name, "John Smith");
  uint8_t b[game::HANDOFF_SIZE];
  std::memset(b, 0xAA, sizeof b);
  game::encode_handoff(h, b);
  const uint8_t head[16] = {1, 0, 0x00, 0x96, 4, 0, 2, 0, 4, 0, 1, 0, 1, 0, 7, 0};
  EXPECT_EQ(std::memcmp(b, head, 16), 0);
  EXPECT_EQ(b[16], 300 & 0xFF);
  EXPECT_EQ(b[17], 300 >> 8);
  for (int i = 18; i < 149; i++) EXPECT_EQ(b[i], 0) << "byte " << i;
  EXPECT_STREQ(reinterpret_cast<char*>(b + 149), "/srv/bbs/");
  EXPECT_STREQ(reinterpret_cast<char*>(b + 213), "John Smith");
  EXPECT_EQ(b[238], 0);

  game::handoff_record back{};
  ASSERT_TRUE(game::decode_handoff(b, sizeof b, &back));
  EXPECT_EQ(back.baud, -27136);
  EXPECT_EQ(back.game_list[1], 300);
  EXPECT_STREQ(back.caller_name, "John Smith");
  EXPECT_FALSE(game::decode_handoff(b, game::HANDOFF_SIZE - 1, &back));
}

TEST(Handoff, UnterminatedTextFieldsComeBackTerminated) {
  uint8_t b[game::HANDOFF_SIZE];
  std::memset(b, 'x', sizeof b);
  game::handoff_record h = game::handoff_defaults();
  ASSERT_TRUE(game::decode_handoff(b, sizeof b, &h));
  EXPECT_EQ(std::strlen(h.master_dir), 63u);
  EXPECT_EQ(std::strlen(h.caller_name), 25u);
}

TEST(Handoff, FileRoundTripAndMissingFile) {
  std::string path = "/tmp/tvx_term_handoff_" + std::to_string(getpid());
  game::handoff_record h = game::handoff_defaults();
  h.port_index = 2;
  h.game_list[0] = 5;
  ASSERT_TRUE(game::write_handoff(path, h));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_EQ(std::ftell(f), game::HANDOFF_SIZE);
  std::fclose(f);
  game::handoff_record back{};
  EXPECT_TRUE(game::read_handoff(path, &back));
  EXPECT_EQ(back.game_list[0], 5);
  std::remove(path.c_str());
  EXPECT_FALSE(game::read_handoff(path, &back));
}

TEST(Handoff, GameListStartsAtTheChosenGame) {
  int16_t list[LIST_SIZE] = {3, 9, 12, 40};
  int16_t out[LIST_SIZE];
  for (int16_t& e : out) e = 99;  // nothing of an earlier list survives
  build_game_list(list, 11, out);  // game 12
  EXPECT_EQ(out[0], 12);
  EXPECT_EQ(out[1], 40);
  for (int i = 2; i < LIST_SIZE; i++) EXPECT_EQ(out[i], 0);
  build_game_list(list, 2, out);  // game 3: the whole list
  EXPECT_EQ(out[3], 40);
  EXPECT_EQ(out[4], 0);
}

TEST(Lobby, StatusesSortIntoListsAndCounters) {
  tvxtest::fresh_lobby();
  int8_t st[200] = {};
  st[0] = 4;    // your turn: active and your turn
  st[1] = 3;    // claimable: both lists too
  st[2] = 2;    // active only
  st[3] = -7;   // another player's game needing a player
  st[4] = 7;    // own
  st[5] = 5;    // completed
  st[6] = 6;    // awaiting acceptance
  st[7] = 9;    // expired: nowhere, not counted
  st[8] = -1;   // others' game in progress
  st[150] = 4;  // a game number past 127
  build_lists(st, 200);
  const run_values& r = run();
  EXPECT_EQ(r.lists[2][0], 1);
  EXPECT_EQ(r.lists[2][1], 2);
  EXPECT_EQ(r.lists[2][2], 3);
  EXPECT_EQ(r.lists[2][3], 151);
  EXPECT_EQ(r.lists[4][0], 1);
  EXPECT_EQ(r.lists[4][1], 2);
  EXPECT_EQ(r.lists[4][2], 151);
  EXPECT_EQ(r.lists[4][3], 0);
  EXPECT_EQ(r.lists[7][0], -4);
  EXPECT_EQ(r.lists[7][1], 5);
  EXPECT_EQ(r.lists[5][0], 6);
  EXPECT_EQ(r.lists[6][0], 7);
  EXPECT_EQ(r.lists[3][0], 2);
  const lobby_state& lb = lobby();
  EXPECT_EQ(lb.occupied, 9);
  EXPECT_EQ(lb.own_unfinished, 6);
  EXPECT_EQ(lb.waiting, 2);
  EXPECT_EQ(lb.own_waiting, 1);
}

TEST(Lobby, CompletedAndAwaitingListsStopAtThirty) {
  tvxtest::fresh_lobby();
  int8_t st[200] = {};
  for (int i = 0; i < 40; i++) st[i] = 5;
  for (int i = 40; i < 80; i++) st[i] = 6;
  for (int i = 80; i < 140; i++) st[i] = 2;
  build_lists(st, 200);
  EXPECT_EQ(run().lists[5][29], 30);
  EXPECT_EQ(run().lists[6][29], 70);
  EXPECT_EQ(run().lists[2][49], 130);  // full at 50
  EXPECT_EQ(lobby().own_unfinished, 100);
}

uint8_t* summary(uint8_t* b, int status, int points, const char* n1, const char* n2) {
  std::memset(b, 0, lnk::REVIEW_REPLY_SIZE);
  b[0] = static_cast<uint8_t>(status);
  b[1] = 1;
  b[2] = 10;
  b[3] = 2;
  b[4] = static_cast<uint8_t>(points);
  b[5] = 2;
  b[6] = 3;
  b[7] = 21;
  b[11] = 9;   // seat 1: day 9, month 12
  b[12] = 12;
  b[15] = 1;   // seat 2: day 1, month 2
  b[16] = 2;
  std::memcpy(b + 17, n1, std::min<size_t>(14, std::strlen(n1)));
  std::memcpy(b + 43, n2, std::min<size_t>(14, std::strlen(n2)));
  return b;
}

TEST(Review, LinesShowStatusPlayersDatesAndOptions) {
  uint8_t b[lnk::REVIEW_REPLY_SIZE];
  EXPECT_EQ(review_line(summary(b, 5, 1, "Ann", "Bob"), 0),
            "   1  1 pnt won by 2   10  Ann            12/09  Bob            02/01  E  2 10");
  EXPECT_EQ(review_line(summary(b, 5, 3, "Ann", "Bob"), 0).substr(5, 13), " 3 pts won by");
  // A win on a cube of 64 by a backgammon: the points byte is past 127, and
  // the line keeps its width.
  std::string big = review_line(summary(b, 5, 192, "Ann", "Bob"), 0);
  EXPECT_EQ(big.substr(5, 15), "192pts won by 2");
  EXPECT_EQ(big.size(), review_line(summary(b, 5, 1, "Ann", "Bob"), 0).size());
  // Waiting games show the match's games, others the game's place in it.
  EXPECT_EQ(review_line(summary(b, 7, 0, "Ann", ""), 41).substr(0, 19), "  42  Waiting      ");
  std::string w = review_line(summary(b, 7, 0, "Ann", ""), 41);
  EXPECT_EQ(w.substr(w.size() - 8), " E  3 10");
  std::string l = review_line(summary(b, 1, 0, "Christopher Columbus", "B"), 9);
  EXPECT_NE(l.find("Christopher Co "), std::string::npos);
  EXPECT_EQ(l.find("Columbus"), std::string::npos);
  // A seat that has not ended a turn yet (month 0) shows no date.
  summary(b, 1, 0, "Ann", "Bob")[12] = 0;
  b[11] = 0;
  EXPECT_EQ(review_line(b, 0), "   1  In Progress  2   10  Ann            --/--  Bob            02/01  E  2 10");
}

// Drawing and hit-testing read the same rectangles: every button's centre
// hits it, edges count, and on an edge two buttons share the later one wins.
TEST(DialogButtons, HitTestReadsTheDrawnRectangles) {
  const int h = 12, cx = 320;
  for (const dialog_buttons& b :
       {new_game_buttons(h), options_buttons(6, 2, false, h, cx), options_buttons(7, 1, true, h, cx),
        status_buttons(4, 2, h, cx)}) {
    for (size_t i = 0; i < b.size(); ++i) {
      EXPECT_EQ(button_at(b, b[i].centre_x(), b[i].centre_y()), static_cast<int>(i)) << b[i].label;
      EXPECT_EQ(button_named(b, b[i].label), static_cast<int>(i));
    }
    EXPECT_EQ(button_at(b, b.front().left - 1, b.front().top), -1);
    EXPECT_EQ(button_at(b, b.back().right, b.back().bottom), static_cast<int>(b.size()) - 1);
    EXPECT_EQ(button_at(b, b.back().right + 1, b.back().bottom), -1);
  }
  dialog_buttons row = new_game_buttons(h);
  struct { int x; int want; } edges[] = {{row[0].left, 0}, {row[0].right - 1, 0}, {row[0].right, 1},
                                         {row[1].right, 2}, {row[2].right, 2}};
  for (const auto& e : edges) EXPECT_EQ(button_at(row, e.x, row[0].top), e.want) << e.x;
  dialog_buttons column = status_buttons(2, 2, h, cx);
  EXPECT_EQ(button_at(column, cx, column[0].bottom), 1);
  EXPECT_EQ(button_at(column, cx, column[0].bottom - 1), 0);
  EXPECT_EQ(button_named(column, "Take your turn"), -1);  // list 2 views the game
  EXPECT_EQ(button_named(status_buttons(4, 2, h, cx), "Take your turn"), 0);
}

TEST(NewGame, RequestCarriesTheOptionsWhereTheServiceReadsThem) {
  new_game_options o;
  o.skill = 0;
  o.match_games = 5;
  o.refusal = 1;
  o.forfeit_days = 30;
  std::strcpy(o.password, "SECRET");
  uint8_t b[22];
  sending_new_payload(o, 200, b);
  EXPECT_EQ(b[0], 200);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 5);
  EXPECT_EQ(b[5], 1);
  EXPECT_EQ(b[9], 30);
  EXPECT_STREQ(reinterpret_cast<char*>(b + 12), "SECRET");
  EXPECT_EQ(b[20], 0);
}

}  // namespace
