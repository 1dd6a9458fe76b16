// Random caller bytes through the door's UART back-end, with and without
// the telnet layer, against a small model of the rules: Ctrl-K dropped,
// XOFF holding output until the next byte (which is not passed on), and for
// telnet: commands and negotiation taken out, IAC IAC one 0xFF, CR NUL a CR.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "door/port.h"
#include "tests/fuzz/mutate.h"
#include "tests/common/contexts.h"

namespace {

std::deque<uint8_t> g_in;
size_t g_out = 0;

int fake_read(uint8_t* buf, int max) {
  int n = 0;
  while (n < max && !g_in.empty()) {
    buf[n++] = g_in.front();
    g_in.pop_front();
  }
  return n;
}
int fake_write(const uint8_t*, int n) {
  g_out += static_cast<size_t>(n);
  return n;
}
bool fake_carrier() { return true; }
void fake_bool(bool) {}
void fake_wait(int, bool, bool, int) {}
void fake_close() {}
const door::wire_ops k_fake = {fake_read, fake_write, fake_carrier, fake_bool, fake_bool, fake_wait, fake_close};

// What the door should pass on of the caller's bytes.
struct model {
  bool telnet;
  bool cr_through_ff = false;  // an old rule: a CR's NUL dropped even after IAC IAC
  int state = 0;  // 0 data, 1 after IAC, 2 option, 3 sub-negotiation, 4 IAC in it
  bool after_cr = false, xoff = false;
  std::string out;
  void uart(uint8_t b) {
    if (b == 0x0B) return;
    if (b == 0x13) {
      xoff = true;
      return;
    }
    if (xoff) {
      xoff = false;
      return;
    }
    out.push_back(static_cast<char>(b));
  }
  void byte(uint8_t b) {
    if (!telnet) return uart(b);
    switch (state) {
      case 0:
        if (b == 255) {
          state = 1;
        } else if (after_cr && b == 0) {
          after_cr = false;
        } else {
          after_cr = b == '\r';
          uart(b);
        }
        return;
      case 1:
        state = 0;
        if (b == 255) {
          if (!cr_through_ff) after_cr = false;  // a data byte 0xFF stands between a CR and what follows
          uart(255);
        } else if (b >= 251 && b <= 254) {
          state = 2;
        } else if (b == 250) {
          state = 3;
        }
        return;
      case 2: state = 0; return;
      case 3: if (b == 255) state = 4; return;
      default: state = b == 240 ? 0 : 3; return;
    }
  }
};

void run_cases(bool telnet, uint64_t seed) {
  static const char a[] = "\xA0\xB6\xA0\xB2\r\n\r\0x\xFF\xFF\xFF\xFB\x01\xFF\xFD\x18\xFF\xFA\x18\x01\xFF\xF0z";
  static const char b[] = "ab\x0B\x13qcd\xFF\xF1\xFF\xFE\x03\r\r\0\xFF";
  const std::vector<std::string> seeds = {std::string(a, sizeof a - 1), std::string(b, sizeof b - 1),
                                          std::string(1500, '\xA5')};
  for (int i = 0; i < 1500; i++) {
    std::string in = fuzz::mutate_case(seeds, seed, i, 2000);
    tvxtest::fresh_console();
    g_in.clear();
    g_out = 0;
    door::port_attach(k_fake, platform::LINE_PTY);
    door::port_set_telnet(telnet);
    model m{telnet, false, 0, false, false, {}};
    for (unsigned char c : in) m.byte(c);
    std::string got;
    // In pieces, draining as the console would, so the hold comes and goes.
    for (size_t at = 0; at < in.size() || !g_in.empty();) {
      size_t n = std::min<size_t>(in.size() - at, 1 + i % 700);
      g_in.insert(g_in.end(), in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + n));
      at += n;
      door::port_pump();
      ASSERT_LE(door::bytes_waiting(), 1024) << i;
      ASSERT_LE(door::tx_pending(), 2048) << i;
      for (int b; (b = door::get_byte()) >= 0;) got.push_back(static_cast<char>(b));
      if (n == 0) door::port_pump();
    }
    for (int b; (b = door::get_byte()) >= 0;) got.push_back(static_cast<char>(b));
    ASSERT_EQ(got, m.out) << (telnet ? "telnet" : "raw") << " case " << i;
  }
  tvxtest::fresh_console();
}

TEST(FuzzPort, RawCallerBytesFollowTheUartRules) { run_cases(false, 0x0A27); }
TEST(FuzzPort, TelnetCallerBytesFollowTheTelnetRules) { run_cases(true, 0x7E1E); }

// A NUL after a data byte 0xFF (IAC IAC) is data, even when a CR came
// before the 0xFF: only CR NUL itself is a plain CR.
TEST(FuzzPort, TelnetNulAfterEscapedFFIsData) {
  tvxtest::fresh_console();
  g_in.clear();
  door::port_attach(k_fake, platform::LINE_PTY);
  door::port_set_telnet(true);
  const std::string in("\r\xFF\xFF\0x", 5);
  g_in.insert(g_in.end(), in.begin(), in.end());
  door::port_pump();
  std::string got;
  for (int b; (b = door::get_byte()) >= 0;) got.push_back(static_cast<char>(b));
  EXPECT_EQ(got, std::string("\r\xFF\0x", 4));
  tvxtest::fresh_console();
}

}  // namespace
