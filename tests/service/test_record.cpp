// Byte layouts: every field of the record, the header and the message
// header at its offset, and the round trip through the one table.
#include <cstring>

#include "tests/service/service_fixture.h"

using namespace service;

namespace {

// Fields wider than a byte mostly get values whose bytes all differ, such as 0x05060708, so a
// swapped byte order or a neighbouring field written in the wrong place shows up as a wrong byte.
TEST(Record, EveryFieldAtItsOffset) {
  game_record r{};
  // Status is a signed byte: -3 is stored as 0xFD.
  r.status = -3;
  r.caller_seat = 2;
  r.player_count = 2;
  r.skill = 1;
  r.forfeit_days = 14;
  r.refusal = 1;
  r.turn = 2;
  // Above 127 on purpose: read back through a signed byte it would become -64, so the check on
  // back.points below would fail.
  r.points = 192;
  r.match_index = 3;
  r.match_games = 5;
  r.reserved10[0] = 0x11;
  r.result_news = 0x33;
  r.reserved17[3] = 0x22;
  r.group_first = 0x0102;
  r.group_end = 0x0304;
  r.turn_count = -2;
  r.msg_end = 0x05060708;
  // Eight characters and the NUL fill bytes 31 to 39 exactly; finish_time starts at 40.
  std::strcpy(r.password, "SECRET12");
  r.finish_time = 0x0A0B0C0D;
  r.write_time = 0x11121314;
  r.turn_end_time[0] = 0x21222324;
  r.turn_end_time[1] = 0x31323334;
  // The year takes two bytes, low byte first (2026 is 0x07EA, stored EA 07), then one byte each
  // for the other two values in the order given here.
  r.start_date = {2026, 22, 12};
  r.turn_end_date[0] = {1900, 0, 0};
  r.turn_end_date[1] = {2025, 7, 8};
  r.turn_end_clock[0] = {1, 2, 3, 4};
  r.turn_end_clock[1] = {5, 6, 7, 8};
  r.msg_read[0] = 100;
  r.msg_read[1] = 0x41424344;
  std::strcpy(r.seat_name[0], "ALICE");
  std::strcpy(r.seat_name[1], "BOB");
  // Each byte holds its own index, so a shifted copy is noticed: index 163 must land at offset 136
  // + 163 = 299.
  for (int i = 0; i < GAME_DATA_SIZE; i++) r.game_data[i] = static_cast<uint8_t>(i);

  uint8_t b[RECORD_SIZE];
  encode_record(r, b);
  struct { int off; std::vector<uint8_t> bytes; } cases[] = {
      {0, {0xFD}}, {1, {2}}, {2, {2}}, {3, {1}}, {4, {14}}, {5, {1}}, {6, {2}}, {7, {192}},
      {8, {3}}, {9, {5}}, {10, {0x11}}, {15, {0x33}}, {20, {0x22}}, {21, {0x02, 0x01}}, {23, {0x04, 0x03}},
      {25, {0xFE, 0xFF}}, {27, {0x08, 0x07, 0x06, 0x05}}, {31, {'S', 'E', 'C', 'R', 'E', 'T', '1', '2', 0}},
      {40, {0x0D, 0x0C, 0x0B, 0x0A}}, {44, {0x14, 0x13, 0x12, 0x11}}, {48, {0x24, 0x23, 0x22, 0x21}},
      {52, {0x34, 0x33, 0x32, 0x31}}, {56, {0xEA, 0x07, 22, 12}}, {60, {0x6C, 0x07, 0, 0}},
      {64, {0xE9, 0x07, 7, 8}}, {68, {1, 2, 3, 4}}, {72, {5, 6, 7, 8}}, {76, {100, 0, 0, 0}},
      {80, {0x44, 0x43, 0x42, 0x41}}, {84, {'A', 'L', 'I', 'C', 'E', 0}}, {110, {'B', 'O', 'B', 0}},
      {136, {0, 1, 2}}, {299, {163}},
  };
  for (auto& c : cases) {
    for (size_t i = 0; i < c.bytes.size(); i++) EXPECT_EQ(b[c.off + i], c.bytes[i]) << "offset " << c.off + i;
  }
  // Comparing encoded bytes instead of structs leaves padding out of it. A field that
  // decode_record dropped would come out as zero the second time and differ.
  game_record back{};
  decode_record(b, RECORD_SIZE, &back);
  uint8_t again[RECORD_SIZE];
  encode_record(back, again);
  EXPECT_EQ(0, std::memcmp(b, again, RECORD_SIZE));
  EXPECT_EQ(back.points, 192);
  // The scans' decoder: the same fields, the game data left as it was.
  game_record fields{};
  // The filler is neither zero nor what b holds at either end of the game data, so clearing or
  // copying there would be seen.
  std::memset(fields.game_data, 0x77, GAME_DATA_SIZE);
  decode_record_fields(b, &fields);
  encode_record(fields, again);
  // Only the part before the game data can match, because the filler is encoded after it.
  EXPECT_EQ(0, std::memcmp(b, again, REPLY_RECORD_SIZE));
  EXPECT_EQ(fields.game_data[0], 0x77);
  EXPECT_EQ(fields.game_data[GAME_DATA_SIZE - 1], 0x77);
}

// All of b is filled, so the zeros expected in game_data prove that the length passed in sets the
// limit, not the buffer's contents. The last name byte, at offset 135, is still read.
TEST(Record, ShortInputLeavesTheRestZero) {
  uint8_t b[RECORD_SIZE];
  std::memset(b, 0x5A, sizeof b);
  game_record r{};
  decode_record(b, REPLY_RECORD_SIZE, &r);
  EXPECT_EQ(r.seat_name[1][25], 0x5A);
  EXPECT_EQ(r.game_data[0], 0);
  EXPECT_EQ(r.game_data[163], 0);
}

TEST(Record, HeaderAndMessageHeader) {
  uint8_t h[HEADER_SIZE];
  // Numbers are stored low byte first: 300 is 0x012C, hence 2C 01.
  encode_header(master_header{2, 300, 0x0070}, h);
  const uint8_t want[] = {2, 0, 0x2C, 0x01, 0x70, 0};
  EXPECT_EQ(0, std::memcmp(h, want, 6));

  // Date and clock take six bytes each with their NUL, and the seats and the length two each, 18
  // in all; 1200 is 0x04B0, hence B0 04.
  msg_header m{};
  std::strcpy(m.msg_date, "12/22");
  std::strcpy(m.msg_clock, "14:05");
  m.to_seat = 2;
  m.from_seat = 1;
  m.text_len = 1200;
  uint8_t raw[MSG_HEADER_SIZE];
  encode_msg_header(m, raw);
  const uint8_t mwant[] = {'1', '2', '/', '2', '2', 0, '1', '4', ':', '0', '5', 0, 2, 0, 1, 0, 0xB0, 0x04};
  EXPECT_EQ(0, std::memcmp(raw, mwant, MSG_HEADER_SIZE));
  msg_header back{};
  decode_msg_header(raw, &back);
  EXPECT_EQ(back.text_len, 1200);
  EXPECT_STREQ(back.msg_clock, "14:05");
}

TEST(Record, NamesCompareWithoutCaseAndWithinTheField) {
  EXPECT_TRUE(same_name("Alice Smith", "ALICE SMITH"));
  // A name that is only the start of another is a different player.
  EXPECT_FALSE(same_name("ALICE", "ALICE S"));
  char full[NAME_SIZE];
  std::memset(full, 'A', sizeof full);  // no terminator, as a damaged record may hold
  char other[NAME_SIZE + 4];
  // Longer than the field and also without a NUL, so the comparison has to stop at NAME_SIZE by
  // itself.
  std::memset(other, 'a', sizeof other);
  EXPECT_TRUE(same_name(full, other));
  // Whole fields answer as same_name does, with the names' shared start
  // shorter or longer than eight bytes and the difference before or after it.
  const char* pairs[][2] = {
      {"PLAYER 1", "PLAYER 17"},        {"PLAYER 17", "player 17"},   {"PLAYER 12", "PLAYER 13"},
      {"A LONG NAME OF ", "A LONG NAME OF"}, {"Abcdefgh", "ABCDEFGH"}, {"Abcdefgh", "ABCDEFGI"},
      {"", ""},                        {"\xC4ke", "\xE4ke"},         {"Same Sixteen Byt", "SAME SIXTEEN BYT"},
  };
  // same_name serves as the reference: a pair needs no expected answer of its own, the two
  // functions just have to agree.
  for (auto& p : pairs) {
    // Zeroed first, since the memcpy below leaves out the NUL; the filler then starts one byte
    // after it, at index 9 for "PLAYER 1".
    char a[NAME_SIZE] = {}, b[NAME_SIZE] = {};
    std::memcpy(a, p[0], std::strlen(p[0]));
    std::memcpy(b, p[1], std::strlen(p[1]));
    std::memset(a + std::strlen(p[0]) + 1, 'x', NAME_SIZE - std::strlen(p[0]) - 1);  // past the NUL: ignored
    EXPECT_EQ(same_name_field(a, b), same_name(a, b)) << p[0] << " / " << p[1];
    std::memset(b + std::strlen(p[1]) + 1, 'y', NAME_SIZE - std::strlen(p[1]) - 1);  // both differ past it
    EXPECT_EQ(same_name_field(a, b), same_name(a, b)) << p[0] << " / " << p[1] << " (both filled)";
  }
  char full2[NAME_SIZE];
  std::memset(full2, 'a', sizeof full2);
  EXPECT_TRUE(same_name_field(full, full2));
  // The last byte of a field without a NUL still counts.
  full2[NAME_SIZE - 1] = 'b';
  EXPECT_FALSE(same_name_field(full, full2));
  EXPECT_TRUE(same_name_field(full, full));
  // A stored 3 is treated as 1, in play, while 5 stays as it is.
  EXPECT_EQ(stored_state(3), 1);
  EXPECT_EQ(stored_state(5), 5);
}

}  // namespace
