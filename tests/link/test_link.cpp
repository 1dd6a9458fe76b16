// Link bytes, frames and recovery on both ends, over scripted character
// streams; local mode through the exchange.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/payloads.h"
#include "link/requests.h"
#include "screens/grid.h"

namespace {

// Builds the characters a frame should take on the line: code, length, checksum, then data, both
// 16-bit values low byte first and each byte as two characters. Characters 0-1 are thus the code,
// 2-5 the length, 6-9 the checksum, and data starts at 10; the tests damage frames by these
// positions. A frame of n data bytes takes 2 * (5 + n) characters.
std::vector<uint8_t> on_line(uint8_t code, const std::vector<uint8_t>& data) {
  uint16_t len = static_cast<uint16_t>(data.size());
  uint16_t sum = lnk::frame_checksum(code, data.data(), len);
  std::vector<uint8_t> bytes = {code, uint8_t(len & 0xFF), uint8_t(len >> 8), uint8_t(sum & 0xFF),
                                uint8_t(sum >> 8)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  std::vector<uint8_t> out;
  for (uint8_t b : bytes) {
    uint8_t ch[2];
    lnk::encode_link_byte(b, ch);
    out.push_back(ch[0]);
    out.push_back(ch[1]);
  }
  return out;
}

// The high nibble goes out on 0xA0 and the low one on 0xB0, so 0x12 becomes 0xA1 0xB2.
std::vector<uint8_t> link_byte(uint8_t b) {
  uint8_t ch[2];
  lnk::encode_link_byte(b, ch);
  return {ch[0], ch[1]};
}

// The queues hold int rather than uint8_t so that the client's script can carry -1 beside the
// values 0 to 255.
void append(std::deque<int>& q, const std::vector<uint8_t>& v) { q.insert(q.end(), v.begin(), v.end()); }

// ---- a scripted door console ----
struct fatal_end {
  // Thrown by the fatal and exit hooks, so that an end of the program unwinds into the test, which
  // reads the reason here.
  std::string message;
};
std::deque<int> g_in;            // characters from the caller
std::deque<int> g_keys;          // sysop keys
std::vector<uint8_t> g_out;      // characters to the caller
std::string g_console;           // local console
bool g_carrier = true;
// door_setup does not reset this flag, so a test that sets it must clear it again.
bool link_door_keep_line_up = false;  // an empty line is silence, not a hang-up
// What the caller sends once the door has answered with a NAK: a sender
// waits for the answer before it sends again.
std::vector<uint8_t> g_after_nak;

// Clears the script and the captured output, then installs hooks that work on these globals. It
// must run before a test fills g_in or g_keys, which it empties.
void door_setup() {
  lnk::link_reset();
  g_in.clear();
  g_keys.clear();
  g_out.clear();
  g_console.clear();
  g_carrier = true;
  lnk::door_io io{};
  io.drop_user = [] { return false; };
  io.carrier_present = [] { return g_carrier; };
  g_after_nak.clear();
  io.remote_key = []() -> int {
    std::vector<uint8_t> nak = link_byte(lnk::NAK);
    // The held-back frame is released once, when the script has run dry and the last two
    // characters sent are a NAK. The size test keeps end() - 2 inside the vector.
    if (g_in.empty() && !g_after_nak.empty() && g_out.size() >= 2 &&
        std::equal(nak.begin(), nak.end(), g_out.end() - 2)) {
      append(g_in, g_after_nak);
      g_after_nak.clear();
      return -1;  // the quiet before the frame is sent again
    }
    if (g_in.empty()) {
      // The caller has nothing more to say: treat it as a hang-up.
      if (!link_door_keep_line_up) g_carrier = false;
      return -1;
    }
    int c = g_in.front();
    g_in.pop_front();
    return c;
  };
  // Returns at once, so a silent line costs the tests no real waiting.
  io.wait_remote = [](int) { return true; };
  io.send_text = [](const uint8_t* b, int n) { g_out.insert(g_out.end(), b, b + n); };
  io.local_key = []() -> int {
    if (g_keys.empty()) return -1;
    int k = g_keys.front();
    g_keys.pop_front();
    return k;
  };
  io.local_print = [](const char* t) { g_console += t; };
  io.fatal = [](const char* m) { throw fatal_end{m}; };
  lnk::set_door_io(io);
  lnk::set_mode(lnk::LINK_DOOR);
}

// Returns the message of the fatal end, or an empty string if fn came back normally. The plain
// function pointer means the lambda passed in cannot capture, so it works through globals and its
// own locals.
std::string fatal_of(void (*fn)()) {
  try {
    fn();
  } catch (const fatal_end& e) {
    return e.message;
  }
  return "";
}

TEST(LinkBytes, FramesOnTheLineAsTheExamplesShow) {
  // The first case by hand: code 6, length 2 and data 5, 0 add up to 13, so the checksum bytes are
  // 0x0D and 0x00, sent as A0 BD A0 B0.
  struct {
    uint8_t code;
    std::vector<uint8_t> data;
    std::vector<uint8_t> line;
  } cases[] = {
      {6, {0x05, 0x00},
       {0xA0, 0xB6, 0xA0, 0xB2, 0xA0, 0xB0, 0xA0, 0xBD, 0xA0, 0xB0, 0xA0, 0xB5, 0xA0, 0xB0}},
      {39, {0x9C}, {0xA2, 0xB7, 0xA0, 0xB1, 0xA0, 0xB0, 0xAC, 0xB4, 0xAF, 0xBF, 0xA9, 0xBC}},
      {2, {}, {0xA0, 0xB2, 0xA0, 0xB0, 0xA0, 0xB0, 0xA0, 0xB2, 0xA0, 0xB0}},
  };
  for (auto& c : cases) EXPECT_EQ(on_line(c.code, c.data), c.line) << int(c.code);
  // The byte 0x9C counts as -100, so 39 + 1 - 100 = -60, which is 0xFFC4 in 16 bits.
  EXPECT_EQ(lnk::frame_checksum(39, (const uint8_t*)"\x9C", 1), 0xFFC4);
  // High bytes count as negative at both ends.
  uint8_t high[2] = {0x80, 0xFF};
  // The code is signed too: 0x90 counts as -112. The sum is -239, or 0xFF11.
  EXPECT_EQ(lnk::frame_checksum(0x90, high, 2), uint16_t(2 - 112 - 128 - 1));
}

TEST(LinkDoor, ReceivesFrameAcksAndNaksDamagedOnes) {
  door_setup();
  auto bad = on_line(6, {4, 0});
  // Turns 0xB0 into 0xB1, still a valid second character, so the last data byte reads 1 instead of
  // 0 and the checksum alone can reveal it.
  bad[13] ^= 0x01;  // low nibble of the last data byte
  append(g_in, bad);
  append(g_in, on_line(6, {4, 0}));
  uint8_t buf[lnk::REQUEST_BUF];
  uint8_t code = 0;
  EXPECT_EQ(lnk::serve_receive_frame(buf, &code), 2);
  EXPECT_EQ(code, 6);
  EXPECT_EQ(buf[0], 4);
  std::vector<uint8_t> expect = link_byte(lnk::NAK);
  auto ack = link_byte(lnk::ACK);
  expect.insert(expect.end(), ack.begin(), ack.end());
  EXPECT_EQ(g_out, expect);
}

// A length field longer than the buffer is answered with a NAK as soon as
// the sender is done, not after reading the bytes it claims; the frame sent
// again is taken.
TEST(LinkDoor, RefusesRequestsLongerThanItsBuffer) {
  // This frame has three data bytes but will claim 65535, so a door that waited for them would
  // take the repeated frame as data.
  std::vector<uint8_t> noisy = on_line(11, {1, 2, 3});
  std::vector<uint8_t> ffff = link_byte(0xFF);
  noisy[2] = noisy[4] = ffff[0];  // the length's two bytes read 0xFFFF
  noisy[3] = noisy[5] = ffff[1];
  struct {
    const char* what;
    std::vector<uint8_t> first;
  } cases[] = {
      {"one byte too many", on_line(11, std::vector<uint8_t>(lnk::REQUEST_BUF + 1, 'x'))},
      {"noise in the length", noisy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    door_setup();
    // The door must see silence after the bad frame; with the flag off, the empty queue would
    // count as a hang-up.
    link_door_keep_line_up = true;
    append(g_in, c.first);
    // Exactly REQUEST_BUF bytes, the largest request that must still be taken.
    g_after_nak = on_line(11, std::vector<uint8_t>(lnk::REQUEST_BUF, 'y'));
    static uint8_t buf[lnk::REQUEST_BUF];
    uint8_t code = 0;
    EXPECT_EQ(lnk::serve_receive_frame(buf, &code), lnk::REQUEST_BUF);
    link_door_keep_line_up = false;
    EXPECT_EQ(buf[0], 'y');
    // One NAK for the whole frame, not one for each piece of what was left of it.
    EXPECT_EQ(lnk::stats().naks_sent, 1);
    std::vector<uint8_t> answers = link_byte(lnk::NAK), ack = link_byte(lnk::ACK);
    answers.insert(answers.end(), ack.begin(), ack.end());
    EXPECT_EQ(g_out, answers);
  }
}

TEST(LinkDoor, StrayCharactersAndSignals) {
  // An empty `fatal` means that the call returns. In the first case 'A' is reported in hex and
  // passed over, and A0 B7 then gives the 7 checked below. Eleven bad characters only lead on to
  // the empty queue's hang-up, while the twelfth is fatal itself.
  struct {
    std::vector<int> in;
    std::string fatal;
    std::string console;
  } cases[] = {
      {{'A', 0xA0, 0xB7}, "", "Invalid first byte = 41\n"},
      {{0x18}, "Ctrl-X received.", ""},
      {{0xC1}, "Terminal program aborted.", ""},
      {{}, "Carrier Dropped.", ""},
      {std::vector<int>(11, 'z'), "Carrier Dropped.", ""},  // eleven are tolerated
      {std::vector<int>(12, 'z'), "Excessive invalid bytes.", ""},
  };
  for (auto& c : cases) {
    door_setup();
    g_in.assign(c.in.begin(), c.in.end());
    uint8_t b = 0;
    std::string f;
    try {
      lnk::door_receive_link_byte(&b);
    } catch (const fatal_end& e) {
      f = e.message;
    }
    EXPECT_EQ(f, c.fatal);
    if (!c.console.empty()) {
      EXPECT_EQ(g_console, c.console);
      EXPECT_EQ(b, 7);
    }
  }
}

TEST(LinkDoor, InvalidSecondCharacterLeavesTheByteUnchanged) {
  door_setup();
  g_in = {0xA3, 'q'};
  // 0x55 is a marker: the first character carries the high nibble 3, so even a half-stored byte
  // would show. The door gives up on this byte and returns 0, where the client keeps waiting for a
  // good second character.
  uint8_t b = 0x55;
  EXPECT_EQ(lnk::door_receive_link_byte(&b), 0);
  EXPECT_EQ(b, 0x55);
  EXPECT_EQ(g_console, "Invalid second byte = 71\n");
}

TEST(LinkDoor, SysopEscapeAsksFirst) {
  // ESC then another key carries on; ESC twice ends the visit.
  door_setup();
  // 27 is ESC. The first pair asks and carries on, the second pair asks and ends; the empty queue
  // afterwards shows that all four keys were read.
  g_keys = {27, 'x', 27, 27};
  std::string f = fatal_of([] {
    uint8_t b;
    // Keeps the silent caller from counting as a hang-up before the sysop's keys are used up. The
    // call ends by a throw, so the flag is cleared outside the lambda.
    link_door_keep_line_up = true;
    lnk::door_receive_link_byte(&b);
  });
  link_door_keep_line_up = false;
  EXPECT_EQ(f, "ESC pressed.");
  EXPECT_TRUE(g_keys.empty());
  size_t first = g_console.find("Press ESC to exit or any other key to continue.");
  ASSERT_NE(first, std::string::npos);
  // Searching from just after the first match proves that the question was put a second time.
  EXPECT_NE(g_console.find("Press ESC", first + 1), std::string::npos);
}

TEST(LinkDoor, ResendsFrameUntilAcked) {
  door_setup();
  // NAK, then a damaged acknowledgement, then ACK.
  append(g_in, link_byte(lnk::NAK));
  // Half an acknowledgement followed by a bad character counts like a NAK: the door sends the
  // frame again rather than guess.
  g_in.push_back(0xA0);
  g_in.push_back(0x41);  // invalid second character
  append(g_in, link_byte(lnk::ACK));
  uint8_t data[3] = {1, 2, 3};
  lnk::serve_send_frame(27, data, 3);
  auto one = on_line(27, {1, 2, 3});
  // Each copy is 2 * (5 + 3) = 16 characters, so the three make 48 and the last starts at 32.
  ASSERT_EQ(g_out.size(), 3 * one.size());
  EXPECT_TRUE(std::equal(one.begin(), one.end(), g_out.begin() + 2 * one.size()));
  EXPECT_EQ(lnk::stats().resends, 2);
}

// ---- the client side over a scripted serial line ----
std::deque<int> c_in;  // -1 = a time-out at that point
std::vector<uint8_t> c_out;
std::vector<std::string> c_prompts;
// Number of the prompt from which the answer becomes yes; 1 << 30 is never reached, so by default
// each prompt is answered no.
int c_answer_yes_after = 1 << 30;

void client_setup() {
  lnk::link_reset();
  c_in.clear();
  c_out.clear();
  c_prompts.clear();
  c_answer_yes_after = 1 << 30;
  // Static because the link is handed the address of this table, which must outlive the function.
  static const lnk::client_io io = {
      [](int, uint8_t* ch) -> int {
        // A script that has run out reads as a time-out, just like a scripted -1, so a test never
        // blocks here.
        if (c_in.empty()) return -1;
        int c = c_in.front();
        c_in.pop_front();
        if (c < 0) return -1;
        *ch = uint8_t(c);
        return 1;
      },
      [](uint8_t ch) { c_out.push_back(ch); },
      [] { return false; },
  };
  lnk::set_client_io(&io);
  lnk::set_mode(lnk::LINK_CLIENT);
  lnk::set_error_prompt([](const char* m) -> int {
    c_prompts.push_back(m);
    // The prompt just stored is counted, so a limit of 1 says yes to the very first one.
    return int(c_prompts.size()) >= c_answer_yes_after;
  });
  lnk::set_exit_handler([] { throw fatal_end{"exit"}; });
}

TEST(LinkClient, ElevenNaksAskAndEveryFurtherOne) {
  client_setup();
  // The first ten NAKs cause silent resends; the eleventh and twelfth each prompt and, answered
  // no, resend too. With the first sending that makes 13 copies.
  for (int i = 0; i < 12; i++) append(c_in, link_byte(lnk::NAK));
  append(c_in, link_byte(lnk::ACK));
  uint8_t d[2] = {4, 0};
  lnk::send_frame(17, d, 2);
  ASSERT_EQ(c_prompts.size(), 2u);
  EXPECT_EQ(c_prompts[0], "Excessive Naks received.");
  EXPECT_EQ(c_out.size(), 13 * on_line(17, {4, 0}).size());
}

TEST(LinkClient, OtherCodeIsReportedButAcceptedWhenIntact) {
  client_setup();
  append(c_in, on_line(32, {9, 8, 7}));
  uint8_t buf[lnk::REPLY_BUF];
  // Code 33 was asked for and 32 arrives. After the answer no, the frame is still returned with
  // its 3 data bytes and acknowledged, not asked for again.
  EXPECT_EQ(lnk::receive_frame(buf, 33), 3);
  ASSERT_EQ(c_prompts.size(), 1u);
  EXPECT_EQ(c_prompts[0], "Invalid Function Code.");
  EXPECT_EQ(c_out, link_byte(lnk::ACK));
}

TEST(LinkClient, ReplyLongerThanItsBufferIsReRequestedAtOnce) {
  client_setup();
  std::vector<uint8_t> noisy = on_line(2, {1, 2});
  std::vector<uint8_t> ffff = link_byte(0xFF);
  // The length now reads 65535. Believing it would swallow the good frame that follows as data.
  noisy[2] = noisy[4] = ffff[0];
  noisy[3] = noisy[5] = ffff[1];
  append(c_in, noisy);
  c_in.push_back(-1);  // the door is done and waits for the answer
  append(c_in, on_line(2, {1, 2}));
  uint8_t buf[lnk::REPLY_BUF];
  EXPECT_EQ(lnk::receive_frame(buf, 2), 2);
  EXPECT_EQ(buf[1], 2);
  // An impossible length gives the same prompt as a bad checksum, and just one: the time-out that
  // ends the noise adds none.
  EXPECT_EQ(c_prompts, std::vector<std::string>{"Incorrect Checksum.  Suggest retry."});
  auto expect = link_byte(lnk::NAK);
  auto ack = link_byte(lnk::ACK);
  expect.insert(expect.end(), ack.begin(), ack.end());
  EXPECT_EQ(c_out, expect);
}

TEST(LinkClient, DamagedFrameIsReRequested) {
  client_setup();
  auto bad = on_line(2, {1, 2});
  // Character 11 is the low nibble of the first data byte: 0xB1 becomes 0xB3, so 1 reads as 3 and
  // the checksum no longer fits.
  bad[11] ^= 0x02;
  append(c_in, bad);
  append(c_in, on_line(2, {1, 2}));
  uint8_t buf[lnk::REPLY_BUF];
  EXPECT_EQ(lnk::receive_frame(buf, 2), 2);
  EXPECT_EQ(c_prompts, std::vector<std::string>{"Incorrect Checksum.  Suggest retry."});
  auto expect = link_byte(lnk::NAK);
  auto ack = link_byte(lnk::ACK);
  expect.insert(expect.end(), ack.begin(), ack.end());
  EXPECT_EQ(c_out, expect);
}

TEST(LinkClient, ByteErrorsPromptAndCarryOn) {
  // What happens to a first character already held depends on the error. A time-out drops it, so
  // A1, silence, A3 B4 gives 0x34; a second first character or an invalid one leaves it, so A1 A5
  // B6 and A1 'z' B6 both give 0x16.
  struct {
    std::vector<int> in;
    std::vector<std::string> prompts;
    uint8_t byte;
  } cases[] = {
      {{-1, 0xA1, 0xB2}, {"5 second wait for BBS - FB"}, 0x12},
      {{0xA1, -1, 0xA3, 0xB4}, {"5 second wait for BBS - SB"}, 0x34},
      {{0xA1, 0xA5, 0xB6}, {}, 0x16},  // a second first character is passed over
      {{0xA1, 'z', 0xB6}, {"Invalid second byte = 7a\n"}, 0x16},
      {{0xC1, 0xA0, 0xB1}, {"Sysop closed door. Return to system."}, 0x01},
      {{0x07, 0xA0, 0xB1}, {"Excessive idle time. Return to system."}, 0x01},
      {{'Q', 0xA0, 0xB1}, {"Invalid first byte = 51\n"}, 0x01},
  };
  for (auto& c : cases) {
    client_setup();
    c_in.assign(c.in.begin(), c.in.end());
    uint8_t b = 0;
    EXPECT_EQ(lnk::receive_link_byte(&b), 1);
    EXPECT_EQ(b, c.byte);
    EXPECT_EQ(c_prompts, c.prompts);
  }
}

TEST(LinkClient, YesAtThePromptEndsTheProgram) {
  client_setup();
  // Must come after client_setup, which sets the answer back to no. The time-out then prompts, and
  // yes runs the exit handler, whose throw is caught below.
  c_answer_yes_after = 1;
  c_in = {-1};
  uint8_t b;
  std::string how;
  try {
    lnk::receive_link_byte(&b);
  } catch (const fatal_end& e) {
    how = e.message;
  }
  EXPECT_EQ(how, "exit");
}

// ---- local mode ----
int g_dispatched = 0;
uint8_t g_last_code = 0;

TEST(LinkLocal, RequestReachesTheDispatcherAndTheReplyComesBack) {
  lnk::link_reset();
  lnk::set_mode(lnk::LINK_LOCAL);
  g_dispatched = 0;
  // Plays the service: it takes the request with the door's own receive call and leaves the answer
  // for the client's next read. It runs inside send_frame, which is why g_dispatched is already 1
  // when the first call returns.
  lnk::set_local_dispatcher([] {
    static uint8_t buf[lnk::REQUEST_BUF];
    uint8_t code;
    int n = lnk::serve_receive_frame(buf, &code);
    g_dispatched++;
    g_last_code = code;
    if (code == lnk::SendGame && n == 2) {
      uint8_t reply[4] = {buf[0], buf[1], 0xAA, 0xBB};
      lnk::serve_send_frame(code, reply, 4);
    } else if (code == lnk::LockGame) {
      // A bare byte without a frame, so the client fetches it with receive_link_byte and not with
      // receive_frame.
      lnk::send_reply_byte(2);
    }
  });
  lnk::send_frame(lnk::QuitProg, nullptr, 0);
  EXPECT_EQ(g_dispatched, 1);
  EXPECT_EQ(g_last_code, lnk::QuitProg);
  uint8_t slot[2] = {4, 0};
  lnk::send_frame(lnk::SendGame, slot, 2);
  EXPECT_EQ(lnk::xchg().xchg_first, 4);
  uint8_t reply[lnk::REPLY_BUF];
  ASSERT_EQ(lnk::receive_frame(reply, lnk::SendGame), 4);
  EXPECT_EQ(reply[2], 0xAA);
  lnk::send_frame(lnk::LockGame, slot, 2);
  uint8_t b = 0;
  lnk::receive_link_byte(&b);
  EXPECT_EQ(b, 2);
  EXPECT_STREQ(lnk::request_name(lnk::SendMsgPtr), "SendMsgPtr");
  EXPECT_STREQ(lnk::request_name(lnk::RollDice), "RollDice");
  EXPECT_STREQ(lnk::request_name(lnk::ResultSeen), "ResultSeen");
  // A code without a name must give an empty string, not a null pointer, which EXPECT_STREQ would
  // tell apart.
  EXPECT_STREQ(lnk::request_name(44), "");
}

}  // namespace

namespace {

bool g_line_gone = false;
std::vector<std::string> g_told;

TEST(LinkClient, ADroppedLineIsToldInTheInputWaitsOnceForEachLoss) {
  lnk::link_reset();
  // Replaces the hooks of client_setup, whose last one never reports a lost line; here it follows
  // g_line_gone.
  static const lnk::client_io io = {
      [](int, uint8_t*) { return -1; },
      [](uint8_t) {},
      [] { return g_line_gone; },
  };
  lnk::set_client_io(&io);
  lnk::set_mode(lnk::LINK_CLIENT);
  g_told.clear();
  lnk::set_error_prompt([](const char* m) -> int {
    g_told.push_back(m);
    return 0;  // No: the program carries on
  });
  // `told` is the running total. The second look at a lost line adds nothing, and seeing the line
  // back arms the message for the next loss.
  struct { bool gone; size_t told; } steps[] = {
      {false, 0}, {true, 1}, {true, 1}, {false, 1}, {true, 2},
  };
  for (const auto& s : steps) {
    g_line_gone = s.gone;
    lnk::check_carrier();
    EXPECT_EQ(g_told.size(), s.told);
  }
  // The screens' click polls of both programs look at the line too.
  g_line_gone = false;
  // This look with the line present arms the message again; without it, poll_click would meet a
  // loss already told.
  lnk::check_carrier();
  g_line_gone = true;
  screens::poll_click();
  ASSERT_EQ(g_told.size(), 3u);
  EXPECT_EQ(g_told.back(), "Carrier Dropped.");
  // Local mode has no line to lose.
  lnk::set_mode(lnk::LINK_LOCAL);
  g_line_gone = false;
  lnk::check_carrier();
  g_line_gone = true;
  lnk::check_carrier();
  EXPECT_EQ(g_told.size(), 3u);
  lnk::link_reset();
}

}  // namespace

namespace {
std::string g_notice_shown;
std::vector<uint8_t> notice_on_line(const std::string& text) {
  // The leading character goes out raw, not split in two like the bytes of the frame behind it.
  std::vector<uint8_t> v = {lnk::CH_NOTICE};
  std::vector<uint8_t> f = on_line(lnk::DoorNotice, std::vector<uint8_t>(text.begin(), text.end()));
  v.insert(v.end(), f.begin(), f.end());
  return v;
}
}  // namespace

// The door's notice reaches a client that takes notices wherever it waits:
// in a reply's place, at a request's acknowledgement, or between requests.
// It is shown once, acknowledged, and the program ends; no link prompt.
TEST(LinkClient, DoorNoticeIsShownWhereverTheClientWaits) {
  const char* const text = "The game files are not reachable; your turn was not stored.";
  for (int where = 0; where < 3; where++) {
    SCOPED_TRACE(where);
    client_setup();
    g_notice_shown.clear();
    // Appends rather than assigns, so a notice shown twice would double the text and fail the
    // comparison.
    lnk::set_notice_handler([](const char* t) { g_notice_shown += t; });
    append(c_in, notice_on_line(text));
    uint8_t buf[lnk::REPLY_BUF];
    uint8_t d[2] = {4, 0};
    try {
      if (where == 0) lnk::receive_frame(buf, lnk::SendGame);
      if (where == 1) lnk::send_frame(lnk::MainData, d, 2);
      if (where == 2) lnk::check_carrier();
      // Reached only if the call returns; the expected way out is the exit handler's throw.
      ADD_FAILURE() << "the program went on";
    } catch (const fatal_end&) {}
    EXPECT_EQ(g_notice_shown, text);
    // front() on an empty vector is not evaluated here, because the message is built only when the
    // check fails.
    EXPECT_TRUE(c_prompts.empty()) << c_prompts.front();
    std::vector<uint8_t> ack = link_byte(lnk::ACK);
    ASSERT_GE(c_out.size(), 2u);
    // Looks at the tail alone, since in the second case the request's own characters come before
    // the acknowledgement.
    EXPECT_TRUE(std::equal(ack.begin(), ack.end(), c_out.end() - 2)) << "the notice is acknowledged";
  }
}

// Between requests any other character stays for the next read; a client
// that takes no notices (an older one, or out of the link) reads the bytes
// as it always did.
TEST(LinkClient, WithoutANoticeTheLineReadsAsBefore) {
  client_setup();
  lnk::set_notice_handler([](const char*) { ADD_FAILURE() << "no notice came"; });
  append(c_in, link_byte(7));
  // Must look for a notice without using up the characters of the 7, which the next read still has
  // to find.
  lnk::check_carrier();
  uint8_t b = 0;
  lnk::receive_link_byte(&b);
  EXPECT_EQ(b, 7);
  lnk::set_notice_handler(nullptr);
  // With no handler set, the notice character is an ordinary invalid first byte: it prompts, and
  // the byte behind it is read as usual.
  append(c_in, {lnk::CH_NOTICE});
  append(c_in, link_byte(lnk::LOCK_IN_USE));
  lnk::receive_link_byte(&b);
  EXPECT_EQ(b, lnk::LOCK_IN_USE);
  ASSERT_EQ(c_prompts.size(), 1u);
  EXPECT_EQ(c_prompts[0], "Invalid first byte = c2\n");
}

// The door sends the notice as the raw character and one frame, not awaited.
TEST(LinkDoor, NoticeIsTheRawCharacterAndOneFrame) {
  door_setup();
  // The input queue is empty, so waiting for an acknowledgement here would end as a dropped
  // carrier and throw.
  lnk::serve_send_notice("Gone.");
  std::vector<uint8_t> want = notice_on_line("Gone.");
  EXPECT_EQ(g_out, want);
}
