// The byte codec: little-endian integers at both ends of their ranges, and
// fixed text fields cut, padded and read back without running past a field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"

using namespace platform;

namespace {

// The value goes in as an int and is cut to 16 bits, so -1 and 65535 give the same two bytes FF
// FF. Reading them back gives -1 or 65535 depending on the getter alone.
TEST(Bytes, SixteenBitValuesLowByteFirst) {
  struct row { int value; uint8_t lo, hi; int16_t as_signed; uint16_t as_unsigned; };
  const row rows[] = {
      {0, 0x00, 0x00, 0, 0},          {1, 0x01, 0x00, 1, 1},
      {-1, 0xFF, 0xFF, -1, 0xFFFF},   {32767, 0xFF, 0x7F, 32767, 32767},
      {-32768, 0x00, 0x80, -32768, 0x8000}, {0x1234, 0x34, 0x12, 0x1234, 0x1234},
      {65535, 0xFF, 0xFF, -1, 0xFFFF},  // unsigned values go in the same two bytes
      {0x12345, 0x45, 0x23, 0x2345, 0x2345},  // only the low 16 bits are kept
  };
  for (const row& r : rows) {
    // The third byte is a guard: the 0xAA must still be there after the two-byte write.
    uint8_t b[3] = {0xAA, 0xAA, 0xAA};
    put_s16(b, r.value);
    EXPECT_EQ(b[0], r.lo) << r.value;
    EXPECT_EQ(b[1], r.hi) << r.value;
    EXPECT_EQ(b[2], 0xAA) << "wrote past the field: " << r.value;
    EXPECT_EQ(get_s16(b), r.as_signed) << r.value;
    EXPECT_EQ(get_u16(b), r.as_unsigned) << r.value;
  }
}

TEST(Bytes, ThirtyTwoBitValuesLowByteFirst) {
  struct row { int32_t value; uint8_t b[4]; uint32_t as_unsigned; };
  const row rows[] = {
      {0, {0, 0, 0, 0}, 0},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
      {0x41424344, {0x44, 0x43, 0x42, 0x41}, 0x41424344u},
      {INT32_MIN, {0, 0, 0, 0x80}, 0x80000000u},
      {INT32_MAX, {0xFF, 0xFF, 0xFF, 0x7F}, 0x7FFFFFFFu},
  };
  for (const row& r : rows) {
    uint8_t b[5] = {0, 0, 0, 0, 0xAA};
    put_s32(b, r.value);
    // Compares the bytes in memory order, so the result does not depend on the byte order of the
    // machine running the test.
    EXPECT_EQ(0, std::memcmp(b, r.b, 4)) << r.value;
    EXPECT_EQ(b[4], 0xAA);
    EXPECT_EQ(get_s32(b), r.value);
    EXPECT_EQ(get_u32(b), r.as_unsigned);
  }
}

// Starts from a non-empty string to show that appending keeps what is there. -2 is 0xFFFE and goes
// in as FE FF; 0x0102 goes in as 02 01.
TEST(Bytes, AppendedValuesEndTheString) {
  std::string out = "x";
  append_s16(&out, -2);
  append_s16(&out, 0x0102);
  EXPECT_EQ(out, std::string("x\xFE\xFF\x02\x01", 5));
}

TEST(Bytes, TextIsCutToTheFieldAndPaddedWithNul) {
  struct row { const char* text; size_t size; std::vector<uint8_t> want; };
  const row rows[] = {
      {"Ann", 6, {'A', 'n', 'n', 0, 0, 0}},
      {"Annabel", 6, {'A', 'n', 'n', 'a', 'b', 0}},  // the last byte stays the NUL
      {"Anna", 5, {'A', 'n', 'n', 'a', 0}},          // exactly size - 1 fills it
      {"", 3, {0, 0, 0}},
      {nullptr, 3, {0, 0, 0}},
      {"A", 1, {0}},
  };
  for (const row& r : rows) {
    // Filled with 0xAA first, so a padding byte that set_text leaves out shows up as a difference.
    // A field of size n holds at most n - 1 characters, and size 1 holds only the NUL.
    std::vector<uint8_t> field(r.size, 0xAA);
    set_text(field.data(), field.size(), r.text);
    EXPECT_EQ(field, r.want) << (r.text ? r.text : "(null)") << " in " << r.size;
  }
}

TEST(Bytes, TextFromAFieldWithoutItsNulReadsNoFurther) {
  // A damaged record's name fills its field; the copy stops at the field's end.
  const char source[4] = {'W', 'X', 'Y', 'Z'};
  char into[4];
  // The size comes from the array itself. The source has no NUL, so the copy has to stop by count:
  // three characters, then the NUL in the fourth byte.
  set_text(into, source);
  EXPECT_STREQ(into, "WXY");

  const uint8_t full[5] = {'a', 'b', 'c', 'd', 'e'};
  // Reading ends at the given length or at the first NUL, whichever comes first, so a full field
  // gives all five characters and needs no terminator.
  EXPECT_EQ(get_text(full, 5), "abcde");
  EXPECT_EQ(get_text(full, 3), "abc");
  const uint8_t early[5] = {'a', 'b', 0, 'd', 'e'};
  EXPECT_EQ(get_text(early, 5), "ab");
}

TEST(Bytes, FieldReadIntoAShorterStringIsCut) {
  const uint8_t field[8] = {'M', 'a', 'r', 'g', 'a', 'r', 'e', 't'};
  struct row { size_t field_size, out_size; const char* want; };
  const row rows[] = {{8, 15, "Margaret"}, {8, 5, "Marg"}, {3, 15, "Mar"}, {8, 1, ""}};
  for (const row& r : rows) {
    // One byte larger than the largest out_size, so that out[r.out_size] is a guard byte within
    // the array for every row.
    char out[16];
    std::memset(out, 0x55, sizeof out);
    get_text(out, r.out_size, field, r.field_size);
    EXPECT_STREQ(out, r.want) << r.field_size << "/" << r.out_size;
    // The rest of the string is cleared too, not just ended. With out_size 5, "Marg" leaves byte 4
    // as NUL and byte 5 must still be 0x55; a 3-byte field read into 15 clears bytes 3 to 14.
    for (size_t i = std::strlen(r.want); i < r.out_size; i++) EXPECT_EQ(out[i], 0) << "byte " << i;
    EXPECT_EQ(out[r.out_size], 0x55) << "wrote past the string";
  }
}

// The bounded reader: each width read at the last place it fits and one
// byte later, the flag set only by the read that went past the end.
TEST(ByteReader, ReadsPastTheEndGiveZeroAndSetTheFlag) {
  const uint8_t five[5] = {0x81, 0x82, 0x83, 0x84, 0x85};
  struct row {
    int width;
    size_t off;
    bool fits;
    uint32_t want;
  };
  // The last: an offset near the top does not wrap round.
  const row rows[] = {
      {1, 4, true, 0x85},       {1, 5, false, 0}, {2, 3, true, 0x8584},          {2, 4, false, 0},
      {4, 1, true, 0x85848382}, {4, 2, false, 0}, {4, ~size_t{0} - 1, false, 0},
  };
  for (const row& r : rows) {
    byte_reader b(five, sizeof five);
    uint32_t got = r.width == 1 ? b.u8(r.off) : r.width == 2 ? b.u16(r.off) : b.u32(r.off);
    EXPECT_EQ(got, r.want) << r.width << " at " << r.off;
    EXPECT_EQ(b.bad, !r.fits) << r.width << " at " << r.off;
  }
  byte_reader b(five, sizeof five);
  EXPECT_EQ(b.s8(0), -127);
  EXPECT_EQ(b.s16(0), static_cast<int16_t>(0x8281));
  EXPECT_EQ(b.s32(0), static_cast<int32_t>(0x84838281));
  EXPECT_FALSE(b.bad);
  b.u8(9);
  b.u8(0);
  EXPECT_TRUE(b.bad) << "a good read after a bad one does not clear the flag";
}

TEST(ByteReader, NothingReceivedReadsAsZeroAndTextAsEmpty) {
  const uint8_t name[6] = {'A', 'n', 'n', 0, 'x', 'y'};
  struct row {
    const uint8_t* p;
    long long n;
  };
  const row rows[] = {{nullptr, 6}, {name, 0}, {name, -3}, {name, 5}};
  for (const row& r : rows) {
    byte_reader b(r.p, r.n);
    char out[8];
    std::memset(out, 0x55, sizeof out);
    b.text(out, sizeof out, 0, 6);
    EXPECT_STREQ(out, "") << r.n;
    uint8_t raw[6];
    b.copy(raw, 0, 6);
    EXPECT_EQ(raw[0] | raw[5], 0) << r.n;
    EXPECT_EQ(b.s16(0) != 0, r.p && r.n >= 2) << r.n;
    EXPECT_TRUE(b.bad) << r.n;
  }
  byte_reader whole(name, sizeof name);
  char out[8];
  whole.text(out, sizeof out, 0, 6);
  EXPECT_STREQ(out, "Ann");
  EXPECT_FALSE(whole.bad);
}

}  // namespace
