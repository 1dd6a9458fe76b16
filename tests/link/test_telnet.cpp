// The telnet codec: byte streams in, data, commands and replies out, in
// one piece and split at every byte; negotiation between two ends settles
// and never loops; the encoder's escaping in and out of binary mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/telnet.h"

using namespace lnk;

namespace {

// Builds a string byte by byte, so zero bytes and values above 127 stay in it; a string made from
// a plain literal would stop at the first NUL.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// Plain int copies, so that one bytes({...}) list can mix them with option numbers and character
// literals. They must stay compile-time constants that fit a byte, because the encoder test
// narrows IAC and DO into a uint8_t array in braces.
const int IAC = tn::IAC, DO = tn::DO, DONT = tn::DONT, WILL = tn::WILL, WONT = tn::WONT, SB = tn::SB,
          SE = tn::SE;

struct decoded {
  std::string data, commands, replies;
};

// Writes each command as decimal "verb:option " into the string that ctx points to, so WILL 1
// becomes "251:1 ". Only SB adds its payload, raw and in brackets, as in "250:24[\x01] "; sb and
// sb_len are not looked at for other verbs.
void note_command(void* ctx, uint8_t verb, uint8_t option, const uint8_t* sb, size_t sb_len) {
  std::string& s = *static_cast<std::string*>(ctx);
  s += std::to_string(verb) + ":" + std::to_string(option);
  if (verb == SB) s += "[" + std::string(reinterpret_cast<const char*>(sb), sb_len) + "]";
  s += " ";
}

// The buffer has room for every reply slot at its full size, so one call empties the queue and the
// next one returns only what was queued since.
std::string take_all(telnet_t* t) {
  uint8_t buf[TELNET_REPLY_SLOTS * TELNET_REPLY_BYTES];
  size_t n = telnet_take_reply(t, buf, sizeof buf);
  return std::string(reinterpret_cast<const char*>(buf), n);
}

// Feeds prefix (already agreed state) then in, cut into pieces at the given points.
decoded run(telnet_role role, const std::string& prefix, const std::string& in, const std::vector<size_t>& cuts) {
  telnet_t t;
  telnet_init(&t, role);
  std::string notes;
  uint8_t sink[256];
  // The prefix goes in before the command hook is set, so its commands stay out of the notes. Its
  // data lands in sink, so a prefix may decode to no more than 256 bytes.
  telnet_decode(&t, reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size(), sink);
  // Throws away the opening offers queued by telnet_init along with any answers to the prefix.
  // Without this, every expected reply string would have to begin with the offers, even where the
  // prefix is empty.
  take_all(&t);
  t.on_command = note_command;
  t.command_ctx = &notes;
  decoded d;
  size_t at = 0;
  // Cuts must rise and stay within the input, as each piece runs from the previous end to the
  // next. The input's size is added as the last end, so an empty list gives one whole piece.
  std::vector<size_t> ends = cuts;
  ends.push_back(in.size());
  for (size_t end : ends) {
    // The spare byte keeps the buffer non-empty even for a piece of no bytes.
    std::vector<uint8_t> data(end - at + 1);
    size_t n = telnet_decode(&t, reinterpret_cast<const uint8_t*>(in.data()) + at, end - at, data.data());
    d.data.append(reinterpret_cast<const char*>(data.data()), n);
    // Replies are collected after each piece and joined, so a cut may change when a reply appears
    // but not the bytes or their order.
    d.replies += take_all(&t);
    at = end;
  }
  d.commands = notes;
  return d;
}

}  // namespace

TEST(TelnetCodec, DecodesStreamsWholeAndSplitAtEveryByte) {
  const std::string bin_both = bytes({IAC, WILL, 0, IAC, DO, 0});   // the peer agrees binary both ways
  // The prefix sets up what was agreed earlier; only what follows from in is compared. An empty
  // prefix still leaves the role's own offers outstanding, which is why WILL 0 and DO 0 to a fresh
  // client count as answers and get no reply.
  struct {
    const char* what;
    telnet_role role;
    std::string prefix, in, data, replies, commands;
  } cases[] = {
      {"plain text", TELNET_CLIENT, "", "hello\r\n", "hello\r\n", "", ""},
      {"IAC IAC is one 0xFF", TELNET_CLIENT, "", bytes({'a', IAC, IAC, 'b'}), bytes({'a', 255, 'b'}), "", ""},
      {"CR NUL is CR outside binary", TELNET_CLIENT, "", bytes({'\r', 0, 'x'}), "\rx", "", ""},
      {"CR NUL stays in binary", TELNET_CLIENT, bin_both, bytes({'\r', 0, 'x'}), bytes({'\r', 0, 'x'}), "", ""},
      {"NUL after an escaped 0xFF is data", TELNET_CLIENT, "", bytes({'\r', IAC, IAC, 0}), bytes({'\r', 255, 0}),
       "", ""},
      {"NOP and GA are taken out", TELNET_CLIENT, "", bytes({'a', IAC, tn::NOP, 'b', IAC, tn::GA}), "ab", "",
       "241:0 249:0 "},
      {"server's echo accepted", TELNET_CLIENT, "", bytes({IAC, WILL, 1, 'x'}), "x", bytes({IAC, DO, 1}),
       "251:1 "},
      {"unknown option refused both ways", TELNET_CLIENT, "", bytes({IAC, DO, 39, IAC, WILL, 5}), "",
       bytes({IAC, WONT, 39, IAC, DONT, 5}), "253:39 251:5 "},
      {"binary answer to our own ask is not answered", TELNET_CLIENT, "", bytes({IAC, WILL, 0, IAC, DO, 0}), "",
       "", "251:0 253:0 "},
      {"window size sent once agreed", TELNET_CLIENT, "", bytes({IAC, DO, 31}), "",
       bytes({IAC, SB, 31, 0, 80, 0, 25, IAC, SE}), "253:31 "},
      {"terminal type asked", TELNET_CLIENT, bytes({IAC, DO, 24}), bytes({IAC, SB, 24, 1, IAC, SE, 'k'}), "k",
       bytes({IAC, SB, 24, 0, 'A', 'N', 'S', 'I', IAC, SE}), "250:24[\x01] "},
      {"terminal type not agreed: no answer", TELNET_CLIENT, bytes({IAC, DONT, 24}),
       bytes({IAC, SB, 24, 1, IAC, SE}), "", "", "250:24[\x01] "},
      {"sub-negotiation with IAC IAC inside", TELNET_CLIENT, "", bytes({IAC, SB, 99, 'a', IAC, IAC, 'b', IAC, SE, 'z'}),
       "z", "", "250:99[a\xff" "b] "},
      {"agreed option switched off is confirmed once", TELNET_CLIENT, bytes({IAC, WILL, 1}),
       bytes({IAC, WONT, 1, IAC, WONT, 1}), "", bytes({IAC, DONT, 1}), "252:1 252:1 "},
      {"door refuses window size and keeps its offers", TELNET_DOOR, "",
       bytes({IAC, WILL, 0, IAC, DO, 1, IAC, WILL, 31, 'q'}), "q", bytes({IAC, DONT, 31}), "251:0 253:1 251:31 "},
      {"door drops the NUL of CR NUL in binary too", TELNET_DOOR, bin_both, bytes({'\r', 0, 'a'}), "\ra", "", ""},
      {"door does not echo the caller's echo", TELNET_DOOR, "", bytes({IAC, WILL, 1}), "", bytes({IAC, DONT, 1}),
       "251:1 "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The uncut run comes first: if it fails too, the fault is in the decoding itself and not in
    // the state carried between calls.
    decoded whole = run(c.role, c.prefix, c.in, {});
    EXPECT_EQ(whole.data, c.data);
    EXPECT_EQ(whole.replies, c.replies);
    EXPECT_EQ(whole.commands, c.commands);
    std::vector<size_t> every;
    // Cuts run from 1 to size - 1, so both pieces hold at least one byte. The four bytes IAC WILL
    // 1 'x' are cut at 1, 2 and 3, which stops the decoder after the IAC, after the verb and after
    // the option.
    for (size_t i = 1; i < c.in.size(); i++) {
      decoded two = run(c.role, c.prefix, c.in, {i});
      EXPECT_EQ(two.data, c.data) << "cut at " << i;
      EXPECT_EQ(two.replies, c.replies) << "cut at " << i;
      every.push_back(i);
    }
    // With every cut at once the decoder gets one byte per call, so a sequence such as IAC SB ...
    // IAC SE must survive many calls in a row. Commands are compared here as well, to show that
    // none is reported twice or in parts.
    decoded ones = run(c.role, c.prefix, c.in, every);
    EXPECT_EQ(ones.data, c.data);
    EXPECT_EQ(ones.replies, c.replies);
    EXPECT_EQ(ones.commands, c.commands);
  }
}

// The exact bytes matter, order included: six offers of three bytes from the client, five from the
// door. Only the client offers options 31 and 24, and only the door offers to echo.
TEST(TelnetCodec, OpeningOffersOfEachRole) {
  telnet_t t;
  telnet_init(&t, TELNET_CLIENT);
  EXPECT_EQ(take_all(&t), bytes({IAC, DO, 0, IAC, WILL, 0, IAC, DO, 3, IAC, WILL, 3, IAC, WILL, 31, IAC, WILL, 24}));
  telnet_init(&t, TELNET_DOOR);
  EXPECT_EQ(take_all(&t), bytes({IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 1}));
}

// A client and a door wired back to back, and a client against a peer that
// repeats every command it gets: each settles with nothing more to say.
TEST(TelnetCodec, NegotiationSettlesAndNeverLoops) {
  telnet_t client, door;
  telnet_init(&client, TELNET_CLIENT);
  telnet_init(&door, TELNET_DOOR);
  uint8_t buf[2048], data[2048];
  int rounds = 0;
  // Each round carries the client's queue to the door and then the door's queue, answers included,
  // back to the client. The loop breaks before counting a silent round, so rounds ends as the
  // number of rounds with traffic, or 10 if the two never fall silent.
  for (; rounds < 10; rounds++) {
    size_t a = telnet_take_reply(&client, buf, sizeof buf);
    // Negotiation must leave no data behind: a single byte here would show up as text on the
    // user's side.
    EXPECT_EQ(telnet_decode(&door, buf, a, data), 0u);
    size_t b = telnet_take_reply(&door, buf, sizeof buf);
    EXPECT_EQ(telnet_decode(&client, buf, b, data), 0u);
    if (a == 0 && b == 0) break;
  }
  // At most three rounds may carry traffic before the silent one.
  EXPECT_LT(rounds, 4);
  EXPECT_TRUE(telnet_binary_in(&client) && telnet_binary_out(&client));
  EXPECT_TRUE(telnet_binary_in(&door) && telnet_binary_out(&door));
  EXPECT_TRUE(telnet_peer_echoes(&client));
  EXPECT_FALSE(telnet_peer_echoes(&door));
  EXPECT_EQ(client.us[tn::OPT_NAWS], Q_NO);   // the door refused it, and that is final

  // A peer that says back whatever it hears, as a naive server might.
  telnet_t c2;
  telnet_init(&c2, TELNET_CLIENT);
  size_t total = 0;
  for (rounds = 0; rounds < 10; rounds++) {
    size_t n = telnet_take_reply(&c2, buf, sizeof buf);
    total += n;
    if (n == 0) break;
    telnet_decode(&c2, buf, n, data);   // its own commands, mirrored verb for verb
  }
  // Both limits are needed: the first catches an endless exchange, the second one whose replies
  // grow. The opening offers take 18 of the 200 bytes.
  EXPECT_LT(rounds, 4);
  EXPECT_LT(total, 200u);
}

TEST(TelnetCodec, RepliesAreTakenWholeOnly) {
  telnet_t t;
  telnet_init(&t, TELNET_CLIENT);
  take_all(&t);
  std::string flood;
  // Each round asks for an option the client does not have and then switches it off again. The DO
  // earns a WONT; the DONT changes nothing and earns no answer. All 500 refusals would come to
  // 1500 bytes, and the queue must stay within its slots whatever arrives.
  for (int i = 0; i < 500; i++) flood += bytes({IAC, DO, 40 + i % 100, IAC, DONT, 40 + i % 100});
  std::vector<uint8_t> data(flood.size());
  EXPECT_EQ(telnet_decode(&t, reinterpret_cast<const uint8_t*>(flood.data()), flood.size(), data.data()), 0u);
  EXPECT_LE(telnet_reply_bytes(&t), size_t{TELNET_REPLY_SLOTS} * TELNET_REPLY_BYTES);
  uint8_t out[8];
  // A refusal is three bytes, so a room of two takes nothing and must leave the reply queued.
  EXPECT_EQ(telnet_take_reply(&t, out, 2), 0u);
  // Eight bytes hold two whole refusals; a third would need nine. Options 40 and 41 coming out
  // first shows that the oldest replies were kept and that the failed take lost nothing.
  EXPECT_EQ(telnet_take_reply(&t, out, 8), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), bytes({IAC, WONT, 40, IAC, WONT, 41}));
}

TEST(TelnetCodec, EncoderEscapesInAndOutOfBinary) {
  struct {
    const char* what;
    bool binary;
    std::vector<std::string> pieces;
    std::string wire;
  } cases[] = {
      {"0xFF doubled", false, {bytes({'a', 255, 'b'})}, bytes({'a', 255, 255, 'b'})},
      {"0xFF doubled in binary", true, {bytes({255, 255})}, bytes({255, 255, 255, 255})},
      {"CR LF kept", false, {"a\r\nb"}, "a\r\nb"},
      {"lone CR gets NUL", false, {"a\rb"}, bytes({'a', '\r', 0, 'b'})},
      {"CR at a piece's end, LF next", false, {"a\r", "\nb"}, "a\r\nb"},
      {"CR at a piece's end, CR next", false, {"\r", "\r", "x"}, bytes({'\r', 0, '\r', 0, 'x'})},
      {"CR then 0xFF", false, {bytes({'\r', 255})}, bytes({'\r', 0, 255, 255})},
      {"binary CR raw", true, {bytes({'\r', 0, '\r', 'x'})}, bytes({'\r', 0, '\r', 'x'})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    telnet_t t;
    telnet_init(&t, TELNET_CLIENT);
    // The client has already offered WILL 0, so the peer's DO 0 completes the agreement for the
    // outgoing direction, the one the encoder looks at.
    if (c.binary) {
      const uint8_t agree[3] = {IAC, DO, 0};
      uint8_t d[3];
      telnet_decode(&t, agree, 3, d);
    }
    // Stops here if the mode is not the one the row asks for, since the wire bytes would then be
    // judged by the wrong rules.
    ASSERT_EQ(telnet_binary_out(&t), c.binary);
    std::string wire;
    // One telnet_t serves all pieces of a row, so a CR that ends one piece is settled by the first
    // byte of the next: LF leaves it alone, anything else outside binary puts a NUL between them.
    for (const std::string& p : c.pieces) {
      size_t need = 0;
      for (size_t i = 0; i < p.size(); i++) {
        // What a byte needs depends on the one before it, so a copy of the state is run up to byte
        // i and then asked about that byte. The real state must not move until the whole piece is
        // encoded below. For "a\rb" outside binary the needs add up to 4.
        telnet_t probe = t;
        const uint8_t* in = reinterpret_cast<const uint8_t*>(p.data());
        // The temporary buffer lives until the call returns, which is long enough because its
        // contents are not used; only the probe's new state matters.
        telnet_encode(&probe, in, i, std::vector<uint8_t>(i * 3 + 1).data());
        need += telnet_encode_need(&probe, in[i]);
      }
      std::vector<uint8_t> out(p.size() * TELNET_ENCODE_MAX);
      size_t n = telnet_encode(&t, reinterpret_cast<const uint8_t*>(p.data()), p.size(), out.data());
      // The announced need must match the bytes written exactly, or a caller that sizes its buffer
      // by it would overrun or leave gaps.
      EXPECT_EQ(n, need);
      wire.append(reinterpret_cast<const char*>(out.data()), n);
    }
    EXPECT_EQ(wire, c.wire);
  }
}
