// Hostile telnet streams through the shared codec, for both roles: the same
// data, commands and (unless a flood filled the queue) replies however the
// stream is split and the replies taken; never more data
// than bytes in; replies bounded and each a whole, well-formed command; and
// what the encoder makes decodes back to the same bytes in and out of binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/telnet.h"
#include "tests/fuzz/mutate.h"

using namespace lnk;

namespace {

struct result {
  std::string data, replies, commands;
  int64_t dropped = 0;   // negotiations left unanswered with the reply queue full
};

void note(void* ctx, uint8_t verb, uint8_t option, const uint8_t*, size_t sb_len) {
  std::string& s = *static_cast<std::string*>(ctx);
  s.push_back(static_cast<char>(verb));
  s.push_back(static_cast<char>(option));
  s += std::to_string(sb_len);
}

result decode_in_pieces(telnet_role role, const std::string& in, fuzz::rng* cuts) {
  telnet_t t;
  result r;
  t.on_command = note;
  t.command_ctx = &r.commands;
  telnet_init(&t, role);
  uint8_t offers[TELNET_REPLY_SLOTS * TELNET_REPLY_BYTES];
  telnet_take_reply(&t, offers, sizeof offers);
  size_t at = 0;
  while (at < in.size()) {
    size_t n = cuts ? 1 + cuts->below(std::min<size_t>(in.size() - at, 300)) : in.size() - at;
    std::vector<uint8_t> data(n);
    size_t d = telnet_decode(&t, reinterpret_cast<const uint8_t*>(in.data()) + at, n, data.data());
    EXPECT_LE(d, n);
    r.data.append(reinterpret_cast<const char*>(data.data()), d);
    EXPECT_LE(telnet_reply_bytes(&t), size_t{TELNET_REPLY_SLOTS} * TELNET_REPLY_BYTES);
    // Taken through a small window, as a full transmit ring would.
    uint8_t buf[TELNET_REPLY_SLOTS * TELNET_REPLY_BYTES];
    size_t k = telnet_take_reply(&t, buf, cuts ? cuts->below(40) : sizeof buf);
    r.replies.append(reinterpret_cast<const char*>(buf), k);
    at += n;
  }
  uint8_t buf[TELNET_REPLY_SLOTS * TELNET_REPLY_BYTES];
  size_t k = telnet_take_reply(&t, buf, sizeof buf);
  r.replies.append(reinterpret_cast<const char*>(buf), k);
  r.dropped = t.dropped;
  return r;
}

// Replies are commands only: a fresh decoder finds no data in them and
// stops at a command boundary.
void expect_well_formed(const std::string& replies) {
  telnet_t peer;
  std::vector<uint8_t> data(replies.size() + 1);
  EXPECT_EQ(telnet_decode(&peer, reinterpret_cast<const uint8_t*>(replies.data()), replies.size(), data.data()), 0u);
  EXPECT_EQ(peer.state, 0);
}

}  // namespace

TEST(FuzzTelnet, HostileStreamsDecodeAlikeInAnyPiecesWithBoundedWellFormedReplies) {
  std::string flood;
  for (int i = 0; i < 400; i++) flood += std::string{'\xff', static_cast<char>(i % 2 ? 0xfd : 0xfe), static_cast<char>(i % 7)};
  const std::vector<std::string> seeds = {
      std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18\xff\xfd\x1f\xff\xfa\x18\x01\xff\xf0login: ", 25),
      std::string("a\r\0b\r\nc\xff\xff\r\xff\xff\0\xff\xf1\xff\xfa\x1f\x00\x50\xff\xff\x00\x19\xff\xf0", 26),
      std::string("\xff\xfa\x18\x01") + std::string(500, 'x') + "\xff\xf0",
      flood,
  };
  fuzz::rng cuts(0x7E1);
  for (telnet_role role : {TELNET_CLIENT, TELNET_DOOR}) {
    for (int i = 0; i < 1500; i++) {
      std::string in = fuzz::mutate_case(seeds, 0x7E2 + role, i, 2000);
      result whole = decode_in_pieces(role, in, nullptr);
      result split = decode_in_pieces(role, in, &cuts);
      ASSERT_EQ(split.data, whole.data) << "role " << role << " case " << i;
      // Under a flood the queue fills at different points: the answers then differ by what was left out.
      if (whole.dropped == 0 && split.dropped == 0) {
        ASSERT_EQ(split.replies, whole.replies) << "role " << role << " case " << i;
      }
      expect_well_formed(split.replies);
      ASSERT_EQ(split.commands, whole.commands) << "role " << role << " case " << i;
      expect_well_formed(whole.replies);
    }
  }
}

TEST(FuzzTelnet, EncodedBytesDecodeBackInAndOutOfBinary) {
  fuzz::rng r(0xC0DE);
  for (bool binary : {false, true}) {
    for (int i = 0; i < 500; i++) {
      telnet_t enc, dec;
      telnet_init(&enc, TELNET_CLIENT);
      telnet_init(&dec, TELNET_CLIENT);
      if (binary) {
        const uint8_t agree_out[3] = {tn::IAC, tn::DO, tn::OPT_BINARY}, agree_in[3] = {tn::IAC, tn::WILL, tn::OPT_BINARY};
        uint8_t sink[3];
        telnet_decode(&enc, agree_out, 3, sink);
        telnet_decode(&dec, agree_in, 3, sink);
      }
      std::string in;
      size_t len = r.below(400);
      for (size_t k = 0; k < len; k++) in.push_back(static_cast<char>(r.chance(30) ? fuzz::boundary_byte(r) : r.byte()));
      std::string wire;
      for (size_t at = 0; at < in.size();) {
        size_t n = 1 + r.below(in.size() - at);
        std::vector<uint8_t> out(n * TELNET_ENCODE_MAX);
        size_t w = telnet_encode(&enc, reinterpret_cast<const uint8_t*>(in.data()) + at, n, out.data());
        wire.append(reinterpret_cast<const char*>(out.data()), w);
        at += n;
      }
      std::vector<uint8_t> back(wire.size() + 1);
      size_t d = telnet_decode(&dec, reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), back.data());
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(back.data()), d), in) << (binary ? "binary " : "text ") << i;
    }
  }
}
