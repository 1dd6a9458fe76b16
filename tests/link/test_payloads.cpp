// Each request payload and reply: a known value encodes to the literal bytes
// the other side reads, and those bytes decode back to the same value; short
// replies read as zero where their bytes are missing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link/payloads.h"

using namespace lnk;

namespace {

using bytes = std::vector<uint8_t>;

// A payload's literal bytes: the listed ones at their offsets, zero elsewhere.
bytes at(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> set) {
  bytes b(size, 0);
  // The index is unchecked, so each offset must lie below size; if an offset is listed twice, the
  // later value wins.
  for (auto [off, v] : set) b[off] = v;
  return b;
}

// Copies the characters without a NUL, so the terminator is whatever zero the array already holds
// there. The caller must leave room: off plus the name's length may not pass the end of b.
void put_name(bytes* b, size_t off, const char* name) {
  std::memcpy(b->data() + off, name, std::strlen(name));
}

// One row of the table. The wanted bytes serve twice, as the expected output of encode and as the
// input of decodes_back, so a mistake made the same way in both directions cannot cancel itself
// out.
struct payload_case {
  const char* name;
  bytes want;
  std::function<bytes()> encode;
  // Decodes the bytes given and says whether the value came back.
  std::function<bool(const bytes&)> decodes_back;
};

std::vector<payload_case> cases() {
  std::vector<payload_case> c;

  // 300 is 0x012C, sent low byte first as 2C 01; a value above 255 is needed to show the byte
  // order.
  c.push_back({"slot", {0x2C, 0x01},
               [] { bytes b(SLOT_SIZE); encode_slot(300, b.data()); return b; },
               [](const bytes& b) { return decode_slot(b.data()) == 300; }});

  c.push_back({"GameNumb",
               {0x04, 0x00, 0x00, 0x02},
               [] {
                 bytes b(GAME_NUMB_REQUEST_SIZE);
                 encode_game_numb({4, 2}, b.data());
                 return b;
               },
               [](const bytes& b) {
                 game_numb_request r = decode_game_numb(b.data());
                 return r.slot == 4 && r.seat == 2;
               }});

  // 250 is 0xFA at offset 0, the reserved 1 is at 2, version 2 is at 4, and the name starts at 6.
  bytes basics = at(BASICS_REPLY_SIZE, {{0, 0xFA}, {2, 0x01}, {4, 0x02}});
  put_name(&basics, 6, "Ann Example");
  c.push_back({"SendBasics reply", basics,
               [] {
                 basics_reply r{250, 1, 2, "Ann Example", 0};
                 // Filled with 0xAA rather than zero, so a byte the encoder leaves unwritten, such
                 // as the padding after the name, differs from the wanted bytes and fails the
                 // case.
                 bytes b(BASICS_REPLY_SIZE, 0xAA);
                 encode_basics_reply(r, b.data());
                 return b;
               },
               [](const bytes& b) {
                 basics_reply r = decode_basics_reply(b.data(), static_cast<int>(b.size()));
                 return r.game_count == 250 && r.reserved == 1 && r.version == 2 &&
                        std::string(r.caller_name) == "Ann Example";
               }});

  // The game count 200 is 0xC8 at offset 0, then skill at 2, match length at 3, refusal at 5 and
  // forfeit days at 9. The eight password characters take 12 to 19, with a NUL at 20.
  bytes newgame = at(NEW_GAME_SIZE, {{0, 0xC8}, {2, 1}, {3, 5}, {5, 1}, {9, 14}});
  put_name(&newgame, 12, "SECRET12");
  c.push_back({"SendingNew", newgame,
               [] {
                 new_game_request r{200, 1, 5, 1, 14, "SECRET12", 0};
                 bytes b(NEW_GAME_SIZE, 0xAA);
                 encode_new_game(r, b.data());
                 return b;
               },
               [](const bytes& b) {
                 new_game_request r{};
                 // The decoder's result is tested first, so the fields are compared only when it
                 // accepted the request.
                 return decode_new_game(b.data(), static_cast<int>(b.size()), &r) && r.game_count == 200 &&
                        r.skill == 1 && r.match_games == 5 && r.refusal == 1 && r.forfeit_days == 14 &&
                        std::string(r.password) == "SECRET12";
               }});

  // A league BBS says so in a byte the original reply keeps zero, and a
  // league game is asked for in a byte the original request leaves unread.
  bytes league_basics = basics;
  league_basics[32] = 1;
  c.push_back({"SendBasics reply of a league member", league_basics,
               [] {
                 basics_reply r{250, 1, 2, "Ann Example", 1};
                 bytes b(BASICS_REPLY_SIZE, 0xAA);
                 encode_basics_reply(r, b.data());
                 return b;
               },
               [](const bytes& b) { return decode_basics_reply(b.data(), static_cast<int>(b.size())).league == 1; }});
  bytes league_new = newgame;
  // Offset 21 comes straight after the password's NUL at 20, so the decoder below must still read
  // the password as it was.
  league_new[21] = 1;
  c.push_back({"SendingNew of a league game", league_new,
               [] {
                 new_game_request r{200, 1, 5, 1, 14, "SECRET12", 1};
                 bytes b(NEW_GAME_SIZE, 0xAA);
                 encode_new_game(r, b.data());
                 return b;
               },
               [](const bytes& b) {
                 new_game_request r{};
                 return decode_new_game(b.data(), static_cast<int>(b.size()), &r) && r.league == 1 &&
                        std::string(r.password) == "SECRET12";
               }});

  // 60 is 0x3C and -1 is FF FF in two's complement; the second number must be read as signed or it
  // would come back as 65535.
  c.push_back({"SendMinsLeft reply", {0x3C, 0x00, 0xFF, 0xFF},
               [] { bytes b(MINS_LEFT_SIZE); encode_mins_left({60, -1}, b.data()); return b; },
               [](const bytes& b) {
                 mins_left_reply r = decode_mins_left(b.data(), static_cast<int>(b.size()));
                 return r.mins_left == 60 && r.mins_event == -1;
               }});

  // 2000 is 0x07D0, sent as D0 07.
  c.push_back({"FindInactive reply",
               {0xD0, 0x07},
               [] {
                 bytes b(FIND_INACTIVE_REPLY_SIZE);
                 encode_game_number(2000, b.data());
                 return b;
               },
               [](const bytes& b) { return decode_game_number(b.data(), static_cast<int>(b.size())) == 2000; }});

  // 192 is 0xC0 in a single byte. Being above 127, it comes back right only if points are read as
  // unsigned.
  c.push_back({"SetWinner", {0x02, 0xC0},
               [] { bytes b(WINNER_SIZE); encode_winner({2, 192}, b.data()); return b; },
               [](const bytes& b) {
                 winner_request r = decode_winner(b.data());
                 return r.seat == 2 && r.points == 192;
               }});

  c.push_back({"MatchStatus reply", {1, 2, 2, 4, 0, 0},
               [] {
                 // Each game takes two bytes, turn then points. The last game is all zero yet
                 // still counts: the number of games follows from the length, 6 / 2 = 3, not from
                 // a zero entry ending the list.
                 const match_game g[3] = {{1, 2}, {2, 4}, {0, 0}};
                 bytes b(6);
                 EXPECT_EQ(encode_match_status(g, 3, b.data()), 6);
                 return b;
               },
               [](const bytes& b) {
                 match_game g[4] = {};
                 return decode_match_status(b.data(), static_cast<int>(b.size()), g, 4) == 3 && g[0].turn == 1 &&
                        g[0].points == 2 && g[1].turn == 2 && g[1].points == 4 && g[2].turn == 0;
               }});

  // Status -4 is 0xFC and the turn count 42 is 0x2A at offset 7. Each date is a year low byte
  // first, then day, then month: 2026 is 0x07EA, giving EA 07 at 9, then 24 and 12. The second
  // year, 1900, is 0x076C at 13. The names start at 17 and 43.
  bytes review = at(REVIEW_REPLY_SIZE, {{0, 0xFC}, {1, 1}, {2, 10}, {3, 2}, {4, 3}, {5, 2}, {6, 5}, {7, 0x2A},
                                        {9, 0xEA}, {10, 0x07}, {11, 24}, {12, 12}, {13, 0x6C}, {14, 0x07}, {15, 0},
                                        {16, 0}});
  put_name(&review, 17, "Christopher Co");  // 14 characters of each name travel
  put_name(&review, 43, "Bob");
  c.push_back({"SendReview reply", review,
               [] {
                 review_reply r{};
                 r.status = -4;
                 r.skill = 1;
                 r.forfeit_days = 10;
                 r.turn = 2;
                 r.points = 3;
                 r.match_index = 2;
                 r.match_games = 5;
                 r.turn_count = 42;
                 // The initializer runs year, day, month, the same order as the bytes on the line.
                 r.turn_end_date[0] = {2026, 24, 12};
                 r.turn_end_date[1] = {1900, 0, 0};
                 std::strcpy(r.seat_name[0], "Christopher Co");
                 std::strcpy(r.seat_name[1], "Bob");
                 bytes b(REVIEW_REPLY_SIZE, 0xAA);
                 encode_review(r, b.data());
                 return b;
               },
               [](const bytes& b) {
                 review_reply r = decode_review(b.data(), static_cast<int>(b.size()));
                 return r.status == -4 && r.skill == 1 && r.forfeit_days == 10 && r.turn == 2 && r.points == 3 &&
                        r.match_index == 2 && r.match_games == 5 && r.turn_count == 42 &&
                        r.turn_end_date[0].year == 2026 && r.turn_end_date[0].day == 24 &&
                        r.turn_end_date[0].month == 12 && r.turn_end_date[1].year == 1900 &&
                        std::string(r.seat_name[0]) == "Christopher Co" && std::string(r.seat_name[1]) == "Bob";
               }});

  // Four different byte values, so any swap in the order shows up.
  c.push_back({"SendMsgPtr reply", {0x44, 0x43, 0x42, 0x41},
               [] { bytes b(MSG_PTR_SIZE); encode_msg_ptr(0x41424344, b.data()); return b; },
               [](const bytes& b) {
                 int32_t off = 0;
                 return decode_msg_ptr(b.data(), static_cast<int>(b.size()), &off) && off == 0x41424344;
               }});
  return c;
}

TEST(Payloads, EachEncodesToItsBytesAndDecodesBack) {
  for (const payload_case& c : cases()) {
    EXPECT_EQ(c.encode(), c.want) << c.name;
    EXPECT_TRUE(c.decodes_back(c.want)) << c.name;
  }
}

TEST(Payloads, ShortRepliesReadAsZeroWhereBytesAreMissing) {
  const uint8_t b[6] = {0x0A, 0x00, 0x01, 0x00, 0x02, 0x00};
  // Bytes 4 and 5 do hold a version of 2, but the length of 4 stops before them; the zero shows
  // that the decoder goes by the length given.
  basics_reply basics = decode_basics_reply(b, 4);  // no version: tvxterm then says it is out of date
  EXPECT_EQ(basics.game_count, 10);
  EXPECT_EQ(basics.version, 0);
  EXPECT_EQ(basics.caller_name[0], 0);

  // Three bytes hold only half of the second number. That half is 1, yet the whole field must read
  // as zero.
  mins_left_reply mins = decode_mins_left(b, 3);
  EXPECT_EQ(mins.mins_left, 10);
  EXPECT_EQ(mins.mins_event, 0);
  // Half a number also reads as zero, and a negative length counts as nothing received.
  EXPECT_EQ(decode_game_number(b, 1), 0);
  EXPECT_EQ(decode_game_number(b, -1), 0);

  int32_t off = 77;
  EXPECT_FALSE(decode_msg_ptr(b, 3, &off));
  EXPECT_EQ(off, 77);  // the offset the client had stays

  uint8_t review[REVIEW_REPLY_SIZE];
  // A length of 20 takes in the first three bytes of the name field at 17, yet the name must come
  // back empty, not as "xxx". The turn count at 7 and 8 is fully present and so is kept.
  std::memset(review, 'x', sizeof review);
  review_reply r = decode_review(review, 20);  // names missing
  EXPECT_EQ(r.seat_name[0][0], 0);
  EXPECT_EQ(r.turn_count, 'x' | 'x' << 8);

  new_game_request ng{};
  // The request carries 3 at the match length's offset, so a 9 that survives shows a refused
  // decode leaves the caller's struct alone.
  ng.match_games = 9;
  uint8_t req[NEW_GAME_SIZE] = {0, 0, 1, 3};
  EXPECT_FALSE(decode_new_game(req, NEW_GAME_SIZE - 1, &ng));  // the service begins nothing
  EXPECT_EQ(ng.match_games, 9);

  int8_t table[5];
  // The fill shows that entries past the received ones are written as zero, not skipped. Only two
  // of the four status bytes count: 4, and 0xF9 read as signed, which is -7; the 6 must not reach
  // table[2].
  std::memset(table, 0x55, sizeof table);
  const uint8_t status[4] = {4, 0xF9, 6, 1};
  decode_status(status, 2, 5, table);
  EXPECT_EQ(table[0], 4);
  EXPECT_EQ(table[1], -7);
  EXPECT_EQ(table[2], 0);
  EXPECT_EQ(table[4], 0);
}

TEST(Payloads, NamesAndPasswordsNeverRunPastTheirFields) {
  // A name longer than a review line shows is cut to 14 characters; the rest of its field is NUL.
  review_reply r{};
  std::strcpy(r.seat_name[0], "Abcdefghijklmn");
  uint8_t out[REVIEW_REPLY_SIZE];
  encode_review(r, out);
  // The 14 characters end at offset 30, so 31 to 42 is the rest of the first name field, up to the
  // second name at 43. The buffer starts uninitialised, so these zeros must come from the encoder.
  for (int i = 17 + 14; i < 43; i++) EXPECT_EQ(out[i], 0) << i;

  // A password received without its NUL keeps its first 8 characters.
  uint8_t req[NEW_GAME_SIZE] = {};
  // Ten bytes cover offsets 12 to 21, including the NUL's place at 20, so the decoder has to end
  // the string itself.
  std::memset(req + 12, 'p', 10);
  new_game_request ng{};
  ASSERT_TRUE(decode_new_game(req, NEW_GAME_SIZE, &ng));
  EXPECT_EQ(std::string(ng.password), "pppppppp");

  // Match status is cut to what the caller can hold; an odd byte is no game.
  const uint8_t ms[7] = {1, 1, 2, 2, 1, 4, 9};
  // Seven bytes hold three whole games and one byte over. With room for two, the third game must
  // be dropped rather than written past the array; with room for four, the count is 3 and the
  // trailing 9 is ignored.
  match_game g[2];
  EXPECT_EQ(decode_match_status(ms, 7, g, 2), 2);
  match_game g3[4];
  EXPECT_EQ(decode_match_status(ms, 7, g3, 4), 3);
}

}  // namespace
