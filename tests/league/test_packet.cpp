// The packet codec: every event kind round trip, names, and damaged packets
// refused with their reason.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "league/packet.h"

using namespace league;

namespace {

// A text that does not parse is reported with the text itself, but EXPECT lets the test run on
// with whatever the parser left in `a`.
ftn_addr A(const char* t) {
  ftn_addr a;
  EXPECT_TRUE(parse_addr(t, &a)) << t;
  return a;
}

// Holds one event of each of eight kinds. Their order is relied on below: the round trip reads
// them by index 0 to 7, and the damage cases patch bytes of the offer because it is encoded first.
packet every_kind() {
  packet p;
  p.league_id = 7;
  p.from = A("21:1/101");
  p.to = A("21:1/100");
  p.seq = 12;
  p.ack = 9;
  event o;
  o.kind = EV_OFFER;
  o.game = 0;
  o.ref = 3;
  o.bbs = p.from;
  std::strcpy(o.name, "ANN ARCHER");
  o.skill = 1;
  o.forfeit_days = 5;
  event j;
  j.kind = EV_JOIN;
  j.game = 40;
  j.bbs = A("21:1/102.3");
  std::strcpy(j.name, "BOB BAKER");
  j.first_seat = 2;
  event t;
  t.kind = EV_TURN;
  t.game = 40;
  t.turn_number = 17;
  t.seat = 2;
  t.dice[0] = 6;
  t.dice[1] = 5;
  // Neighbouring bytes differ, so a block that comes back shifted or cut short shows in the
  // memcmp.
  for (int i = 0; i < BLOCK_SIZE; i++) t.block[i] = static_cast<uint8_t>(i * 7);
  event r;
  r.kind = EV_RESULT;
  r.game = 40;
  r.winner = 1;
  r.points = 4;
  r.reason = 1;
  event n;
  n.kind = EV_NOTE;
  n.game = 40;
  n.seat = 1;
  // The NUL is added as a std::string of its own because a literal would end there. The 13 bytes
  // must all return; a codec that took the text for a C string would lose the "x".
  n.text = std::string("good game\r\n") + std::string(1, '\0') + "x";
  event s;
  s.kind = EV_STANDINGS;
  for (int i = 0; i < 3; i++) {
    standing row;
    std::snprintf(row.name, sizeof row.name, "PLAYER %d", i);
    row.bbs = A("21:1/101");
    row.games = static_cast<uint16_t>(10 + i);
    row.wins = static_cast<uint16_t>(i);
    // Gives -5, -4 and -3, so the points must keep their sign through the 16-bit field.
    row.points = static_cast<int16_t>(-5 + i);
    row.rating = 15000;
    s.rows.push_back(row);
  }
  event rs;
  rs.kind = EV_RESEND;
  rs.from_seq = 8;
  event rf;
  rf.kind = EV_REFUSE;
  rf.game = 40;
  rf.ref = 3;
  rf.what = EV_JOIN;
  rf.reason = RF_TAKEN;
  p.events = {o, j, t, r, n, s, rs, rf};
  return p;
}

TEST(LeaguePacket, EveryEventKindComesBackAsSent) {
  packet p = every_kind();
  std::string b = encode_packet(p);
  packet q;
  ASSERT_EQ(decode_packet(b.data(), b.size(), &q), PK_OK);
  EXPECT_EQ(q.league_id, 7);
  EXPECT_EQ(q.from, p.from);
  EXPECT_EQ(q.to, p.to);
  EXPECT_EQ(q.seq, 12u);
  EXPECT_EQ(q.ack, 9u);
  // A fatal check, since the indexes up to 7 below would otherwise run off a shorter vector.
  ASSERT_EQ(q.events.size(), p.events.size());
  // Encoding what came back gives the same bytes: every field survived.
  EXPECT_EQ(encode_packet(q), b);
  // A field left out by encoder and decoder alike would still give equal bytes, so some values are
  // compared directly.
  EXPECT_STREQ(q.events[0].name, "ANN ARCHER");
  EXPECT_EQ(q.events[1].bbs, A("21:1/102.3"));
  EXPECT_EQ(q.events[2].turn_number, 17);
  EXPECT_EQ(std::memcmp(q.events[2].block, p.events[2].block, BLOCK_SIZE), 0);
  EXPECT_EQ(q.events[4].text, p.events[4].text);
  EXPECT_EQ(q.events[5].rows[2].points, -3);
  EXPECT_EQ(q.events[6].from_seq, 8u);
  EXPECT_EQ(q.events[7].reason, RF_TAKEN);
}

TEST(LeaguePacket, AnEmptyPacketCarriesItsHeaderAlone) {
  packet p;
  p.league_id = 1;
  p.from = A("1:2/3");
  p.to = A("1:2/4");
  p.seq = 1;
  std::string b = encode_packet(p);
  EXPECT_EQ(b.size(), static_cast<size_t>(HEADER_SIZE));
  packet q;
  EXPECT_EQ(decode_packet(b.data(), b.size(), &q), PK_OK);
  EXPECT_TRUE(q.events.empty());
}

// Each fault done to a good packet, and the reason it is refused for.
TEST(LeaguePacket, DamagedPacketsAreRefusedWithTheirReason) {
  const std::string good = encode_packet(every_kind());
  auto crc_fixed = [](std::string b) {  // the damage made by a sender, not the line: the CRC agrees
    // The sum runs over the first 36 header bytes and carries on over the body, leaving out its
    // own field at bytes 36 to 39. It is stored low byte first.
    uint32_t c = crc32(b.data(), 36);
    c = crc32(b.data() + HEADER_SIZE, b.size() - HEADER_SIZE, c);
    for (int i = 0; i < 4; i++) b[36 + i] = static_cast<char>(c >> (8 * i));
    return b;
  };
  struct fault {
    const char* what;
    std::string bytes;
    packet_error want;
  };
  std::vector<fault> faults;
  faults.push_back({"empty", "", PK_SHORT});
  faults.push_back({"header cut", good.substr(0, 39), PK_SHORT});
  {
    std::string b = good;
    // This case and the version and length ones leave the CRC stale, so they pass only if the
    // decoder judges those fields before the CRC.
    b[0] = 'X';
    faults.push_back({"magic", b, PK_MAGIC});
  }
  {
    std::string b = good;
    b[4] = 2;
    faults.push_back({"version", b, PK_VERSION});
  }
  faults.push_back({"body cut", good.substr(0, good.size() - 1), PK_LENGTH});
  faults.push_back({"bytes after the body", good + "x", PK_LENGTH});
  {
    std::string b = good;
    // The body length starts at byte 32, low byte first, so it now claims at least 16,777,215
    // bytes.
    b[32] = static_cast<char>(0xFF);
    b[33] = static_cast<char>(0xFF);
    b[34] = static_cast<char>(0xFF);
    faults.push_back({"huge length", b, PK_LENGTH});
  }
  {
    std::string b = good;
    b[HEADER_SIZE + 20] ^= 0x10;
    faults.push_back({"a body bit flipped", b, PK_CRC});
  }
  {
    std::string b = good;
    // Byte 25 lies in the 36 header bytes that the CRC covers, so header damage is caught as well
    // as body damage.
    b[25] ^= 1;
    faults.push_back({"the sequence number flipped", b, PK_CRC});
  }
  {
    std::string b = good;
    // The first event's kind byte. From here on the CRC is made right again, so that the refusal
    // comes from reading the events.
    b[HEADER_SIZE] = 99;
    faults.push_back({"an unknown kind", crc_fixed(b), PK_EVENT});
  }
  {
    std::string b = good;
    b[HEADER_SIZE + 1] = 45;  // the offer says one byte more than it holds
    faults.push_back({"an event longer than its kind", crc_fixed(b), PK_EVENT});
  }
  {
    std::string b = good;
    b[HEADER_SIZE + 1] = static_cast<char>(0xFF);
    b[HEADER_SIZE + 2] = static_cast<char>(0xFF);
    faults.push_back({"an event past the body's end", crc_fixed(b), PK_EVENT});
  }
  {
    packet p;
    p.league_id = 1;
    p.seq = 1;
    // Kind 6, length 2 and row count 5, the last two low byte first. The explicit size 5 keeps the
    // NULs, and byte 32 then raises the empty packet's body length to match.
    std::string b = encode_packet(p) + std::string("\x06\x02\x00\x05\x00", 5);  // 5 rows in no bytes
    b[32] = 5;
    faults.push_back({"standings that claim more rows", crc_fixed(b), PK_EVENT});
  }
  for (const fault& f : faults) {
    packet q;
    EXPECT_EQ(decode_packet(f.bytes.data(), f.bytes.size(), &q), f.want) << f.what;
    EXPECT_STRNE(packet_error_text(f.want), "ok");
  }
  // Every cut of a good packet is refused, none read past its end (ASan runs see it).
  for (size_t n = 0; n < good.size(); n++) {
    packet q;
    EXPECT_NE(decode_packet(good.data(), n, &q), PK_OK) << n;
  }
}

// 0xCBF43926 is the well-known check value of CRC-32 for these nine digits.
TEST(LeaguePacket, CrcIsTheCommonOne) { EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u); }

TEST(LeaguePacket, AddressesParseAndPrint) {
  struct {
    const char* text;
    bool ok;
  } cases[] = {{"21:1/100", true},   {"2:5020/1.7", true},  {"21:1", false},    {"0:1/1", false},
               {"21:1/100.", false}, {"21:1/70000", false}, {"21:1/1 ", false}, {"", false}};
  for (auto& c : cases) {
    ftn_addr a;
    EXPECT_EQ(parse_addr(c.text, &a), c.ok) << c.text;
    if (c.ok) {
      // Printing must give back the very text, so an address without a point gets no ".0" added.
      EXPECT_EQ(addr_text(a), c.text);
    }
  }
}

TEST(LeaguePacket, NamesAreEightThreeAndUniquePerSenderAndSequence) {
  std::set<std::string> seen;
  for (const char* from : {"21:1/100", "21:1/101", "21:1/102", "21:2/101"})
    for (uint32_t seq = 1; seq <= 300; seq++) {
      std::string n = packet_name(A(from), seq);
      // Fatal because substr(8) throws on a shorter name. One set holds the names of all four
      // senders, 1200 in total, so a clash between senders fails as well.
      ASSERT_EQ(n.size(), 12u);
      EXPECT_EQ(n.substr(8), ".TVP");
      for (int i = 0; i < 8; i++) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(n[i])) && !std::islower(n[i]));
      EXPECT_TRUE(seen.insert(n).second) << from << " " << seq;
    }
}

}  // namespace
