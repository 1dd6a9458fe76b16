// The port argument and the UART back-end's rules over a fake line.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "door/port.h"
#include "link/telnet.h"
#include "tests/common/contexts.h"

using namespace door;

TEST(DoorPortSelect, ArgumentForms) {
  struct {
    const char* arg;
    int result;
    port_mode_t mode;
    int port, base, irq, vector, mask, eoi;
  } cases[] = {
      {nullptr, 0, PORT_UART, 2, 0x2F8, 3, 0x0B, 0x08, 0x63},         // the drop file's COM2 stands
      {"NOTHING", 0, PORT_UART, 2, 0x2F8, 3, 0x0B, 0x08, 0x63},
      {"PORT:03E8:12", 0, PORT_UART, 3, 0x3E8, 12, 0x74, 0x10, 0x64},
      {"port:03e8:3", 0, PORT_UART, 3, 0x3E8, 3, 0x0B, 0x08, 0x63},
      {"PORT:3F8:4", 0, PORT_UART, 1, 0x3F8, 4, 0x0C, 0x10, 0x64},
      {"PORT:02A0:5", 0, PORT_UART, 2, 0x2A0, 5, 0x0D, 0x20, 0x65},   // non-standard base keeps COM2's line
      {"PORT:03E8:15", 0, PORT_UART, 3, 0x3E8, 15, 0x77, 0x80, 0x67},
      {"PORT:03E8:16", 7, PORT_UART, 2, 0x2F8, 3, 0x0B, 0x08, 0x63},
      {"PORT:03E8:123", 7, PORT_UART, 2, 0x2F8, 3, 0x0B, 0x08, 0x63},
      {"PORT:3F8:99999999999", 7, PORT_UART, 2, 0x2F8, 3, 0x0B, 0x08, 0x63},
      {"PORT:03E8", 7, PORT_UART, 2, 0x2F8, 3, 0x0B, 0x08, 0x63},
      {"PORT:03:E8:1", 7, PORT_UART, 2, 0x2F8, 3, 0x0B, 0x08, 0x63},
      {"PORT:03G8:4", 7, PORT_UART, 2, 0x2F8, 3, 0x0B, 0x08, 0x63},
      {"PORT:03E8:", 7, PORT_UART, 2, 0x2F8, 3, 0x0B, 0x08, 0x63},
      {"PORT:F:1", 8, PORT_FOSSIL, 0, 0x2F8, 3, 0x0B, 0x08, 0x63},
      {"PORT:D:5", 8, PORT_DIGIBOARD, 5, 0x2F8, 3, 0x0B, 0x08, 0x63},
      {"PORT:F:", 7, PORT_UART, 2, 0x2F8, 3, 0x0B, 0x08, 0x63},
      {"PORT:F1", 7, PORT_UART, 2, 0x2F8, 3, 0x0B, 0x08, 0x63},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.arg ? c.arg : "(none)");
    port_choice s;
    // Set anew for each case, since port_select writes into it and a former case's port would
    // otherwise pass for the default.
    standard_port(2, &s);
    EXPECT_EQ(port_select(c.arg, &s), c.result);
    EXPECT_EQ(s.port_mode, c.mode);
    EXPECT_EQ(s.port_number, c.port);
    EXPECT_EQ(s.uart_base, c.base);
    EXPECT_EQ(s.irq, c.irq);
    EXPECT_EQ(s.irq_vector, c.vector);
    EXPECT_EQ(s.irq_mask, c.mask);
    EXPECT_EQ(s.irq_eoi, c.eoi);
  }
}

// ---- a fake line: bytes the caller sends, bytes the door wrote, carrier, RTS ----
namespace {
// The line's functions take no context argument, so its state is kept in globals that SetUp must
// put back before each test. What is still in g_in stands for the system's receive buffer.
std::deque<uint8_t> g_in;
std::string g_out;
// A budget for all writes together, not a limit per call: fake_write uses it up, and a test must
// raise it again before more can go out.
int g_accept = 1 << 30;   // bytes the line takes before it is "full"
bool g_carrier = true;
bool g_rts = true;
int g_waits = 0;

// Takes at most max bytes and leaves the rest queued; 0 means nothing has arrived.
int fake_read(uint8_t* buf, int max) {
  int n = 0;
  while (n < max && !g_in.empty()) {
    buf[n++] = g_in.front();
    g_in.pop_front();
  }
  return n;
}
// May take only part of the buffer, or 0 bytes once the budget is spent; the port has to keep the
// remainder in order.
int fake_write(const uint8_t* buf, int n) {
  int k = std::min(n, g_accept);
  g_out.append(reinterpret_cast<const char*>(buf), k);
  g_accept -= k;
  return k;
}
bool fake_carrier() { return g_carrier; }
void fake_rts(bool on) { g_rts = on; }
void fake_dtr(bool) {}
void fake_wait(int, bool, bool, int) { g_waits++; }
void fake_close() {}
const wire_ops k_fake = {fake_read, fake_write, fake_carrier, fake_rts, fake_dtr, fake_wait, fake_close};

class DoorUart : public ::testing::Test {
 protected:
  void SetUp() override {
    tvxtest::fresh_console();
    g_in.clear();
    g_out.clear();
    g_accept = 1 << 30;
    g_carrier = true;
    g_rts = true;
    g_waits = 0;
    port_attach(k_fake, platform::LINE_PTY);
  }
  void TearDown() override { tvxtest::fresh_console(); }
  void caller_sends(const std::string& s) { g_in.insert(g_in.end(), s.begin(), s.end()); }
  // Reads until get_byte answers a negative number. A received 0xFF comes as 255, so it does not
  // end the loop.
  std::string receive_all() {
    std::string r;
    for (int b; (b = get_byte()) >= 0;) r += static_cast<char>(b);
    return r;
  }
};
}  // namespace

// Of 1000 bytes 768 are taken in and 232 stay on the line. Reading 255 leaves 513 and RTS still
// off; the 256th read reaches 512 and turns it on again. The gap between the two marks keeps RTS
// from toggling at every byte.
TEST_F(DoorUart, ReceiveHoldsRtsAt768AndReleasesAt512WithoutLoss) {
  std::string data;
  for (int i = 0; i < 1000; i++) data += static_cast<char>('a' + i % 26);
  caller_sends(data);
  EXPECT_EQ(bytes_waiting(), 768);
  EXPECT_TRUE(port_state().rx_hold);
  EXPECT_FALSE(g_rts);
  for (int i = 0; i < 255; i++) get_byte();
  EXPECT_EQ(bytes_waiting(), 513);
  EXPECT_FALSE(g_rts);
  get_byte();
  EXPECT_FALSE(port_state().rx_hold);
  EXPECT_TRUE(g_rts);
  // The remaining 744 bytes are the 512 held and the 232 that waited on the line, and must follow
  // on from index 256 in order.
  std::string rest = receive_all();
  EXPECT_EQ(data.substr(256), rest);
}

TEST_F(DoorUart, PurgeDropsWhatHasArrivedIncludingTheSystemsBuffer) {
  // 768 of these go to the receive ring and 1232 stay on the line. Were only the ring emptied, the
  // others would turn up ahead of the "ok" below.
  caller_sends(std::string(2000, 'n'));
  EXPECT_EQ(bytes_waiting(), 768);
  purge_rx();
  EXPECT_EQ(bytes_waiting(), 0);
  EXPECT_TRUE(g_in.empty());
  EXPECT_FALSE(port_state().rx_hold);
  EXPECT_TRUE(g_rts);
  caller_sends("ok");
  EXPECT_EQ(receive_all(), "ok");
}

TEST_F(DoorUart, CtrlKDiscardedAndXoffHoldsOutputUntilNextByte) {
  // The literal is split because a 'b' straight after \x0b would be read as another hex digit.
  caller_sends("a\x0b" "b");
  EXPECT_EQ(receive_all(), "ab");
  caller_sends("\x13");
  port_pump();
  EXPECT_TRUE(port_state().xoff);
  const uint8_t msg[] = {'h', 'i'};
  send_string(msg, 2);
  EXPECT_EQ(g_out, "");
  EXPECT_EQ(tx_pending(), 2);
  caller_sends("xyz");   // x releases output and is not passed on
  EXPECT_EQ(receive_all(), "yz");
  EXPECT_FALSE(port_state().xoff);
  port_pump();
  EXPECT_EQ(g_out, "hi");
}

// The ring holds 2047 bytes. When it is full the new byte is refused and the oldest is kept, so
// the output still starts at 0 and runs on without a gap.
TEST_F(DoorUart, FullTransmitRingRefusesAndCountsThe2048thByte) {
  g_accept = 0;
  for (int i = 0; i < 2048; i++) put_byte(static_cast<uint8_t>(i));
  EXPECT_EQ(tx_pending(), TX_MAX);
  EXPECT_EQ(port_state().tx_overflows, 1);
  EXPECT_EQ(tx_free(), 0);
  g_accept = 1 << 30;
  port_pump();
  ASSERT_EQ(g_out.size(), 2047u);
  for (int i = 0; i < 2047; i++) ASSERT_EQ(static_cast<uint8_t>(g_out[i]), static_cast<uint8_t>(i));
}

// 5000 bytes are more than the ring holds, so send_string has to write to the line while it is
// still queueing. In the second half 2047 bytes fill the ring, the line takes none, and the call
// must return without the other 2953.
TEST_F(DoorUart, LongSendWaitsForRoomAndGivesUpWithoutCarrier) {
  std::string big(5000, 'x');
  send_string(reinterpret_cast<const uint8_t*>(big.data()), static_cast<int>(big.size()));
  EXPECT_EQ(g_out, big);
  // A line that takes nothing and has lost carrier ends the send at once.
  static bool dead = false;
  port_hooks h;
  // The flag is static so that the lambda can set it without a capture.
  h.line_dead = [] { dead = true; };
  port_set_hooks(h);
  g_out.clear();
  g_accept = 0;
  g_carrier = false;
  send_string(reinterpret_cast<const uint8_t*>(big.data()), static_cast<int>(big.size()));
  EXPECT_TRUE(dead);
  EXPECT_EQ(tx_pending(), TX_MAX);
}

TEST_F(DoorUart, CloseDrainsQueuedOutput) {
  g_accept = 3;
  const uint8_t msg[] = {'b', 'y', 'e', '!', '\r', '\n'};
  send_string(msg, 6);
  EXPECT_EQ(g_out, "bye");
  g_accept = 1 << 30;
  // False means that everything went out: the three bytes left in the ring are written before the
  // port closes.
  EXPECT_FALSE(port_close());
  EXPECT_EQ(g_out, "bye!\r\n");
}

TEST_F(DoorUart, DrainGivesUpWhenFlowControlNeverReleases) {
  g_accept = 0;
  put_byte('z');
  // Carrier is still up here, so only the time limit ends the drain; true reports that output was
  // left unsent.
  EXPECT_TRUE(port_close());   // the virtual clock is not on: bounded by 5 x 55 ms
  EXPECT_EQ(g_out, "");
}

TEST_F(DoorUart, TelnetLayerStripsCommandsAndDoublesIac) {
  port_set_telnet(true);
  // Binary, suppress-go-ahead and echo are offered at once.
  EXPECT_EQ(g_out, std::string("\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03\xff\xfb\x01", 15));
  g_out.clear();
  // In turn: an agreement to binary, data, a terminal type subnegotiation, a doubled 0xFF that
  // stands for one, a CR NUL that stands for CR, a request for window size, and a no-operation.
  // Only a, 0xFF, CR, b and c are data.
  caller_sends(std::string("\xff\xfb\x00" "a" "\xff\xfa\x18\x00xterm\xff\xf0" "\xff\xff" "\r\x00" "b"
                           "\xff\xfd\x1f" "\xff\xf1" "c", 26));
  EXPECT_EQ(receive_all(), std::string("a\xff\rbc", 5));
  port_pump();
  EXPECT_EQ(g_out, std::string("\xff\xfc\x1f", 3));   // window size refused; binary already agreed
  g_out.clear();
  put_byte(0xFF);
  put_byte('z');
  port_pump();
  EXPECT_EQ(g_out, "\xff\xffz");
}

// A caller flooding negotiations while the line takes nothing: the ring
// fills, and what finally goes out is still a well-formed telnet stream
// (no lone 0xFF of a half-queued reply in front of the data that follows).
TEST_F(DoorUart, TelnetRepliesUnderAFloodAreQueuedWhole) {
  port_set_telnet(true);
  g_out.clear();
  g_accept = 0;
  // Leaves four bytes free, room for one three-byte reply but not for a second, so the next one
  // meets a ring that can hold only part of it.
  for (int i = 0; i < TX_MAX - 4; i++) put_byte('x');
  std::string flood;
  // 40 rounds of 15 options make 600 requests, 1800 bytes, more than the receive ring takes at
  // once; hence the repeated pumping and reading below.
  for (int round = 0; round < 40; round++)
    for (uint8_t opt = 5; opt < 20; opt++) flood += std::string{'\xff', '\xfd', static_cast<char>(opt)};
  caller_sends(flood);
  for (int i = 0; i < 50; i++) {
    port_pump();
    receive_all();
    put_byte('y');
  }
  EXPECT_LE(tx_pending(), TX_MAX);
  g_accept = 1 << 30;
  for (int i = 0; i < 50; i++) {
    port_pump();
    put_byte('z');
  }
  port_pump();
  // Read back as a telnet peer would: only WONT replies, and every data byte.
  std::string data, bad;
  lnk::telnet_t peer;
  peer.command_ctx = &bad;
  // Collects verbs that no whole reply would hold. After a lone 0xFF the peer would take the next
  // data byte for a verb, which shows here or as a byte missing from the counts.
  peer.on_command = [](void* ctx, uint8_t verb, uint8_t, const uint8_t*, size_t) {
    if (verb != lnk::tn::WONT && verb != lnk::tn::WILL && verb != lnk::tn::DO)
      static_cast<std::string*>(ctx)->push_back(static_cast<char>(verb));
  };
  lnk::telnet_init(&peer, lnk::TELNET_CLIENT);
  // Decoding only takes bytes away, so the size of the raw output is enough.
  std::vector<uint8_t> buf(g_out.size());
  size_t n = lnk::telnet_decode(&peer, reinterpret_cast<const uint8_t*>(g_out.data()), g_out.size(), buf.data());
  data.assign(reinterpret_cast<const char*>(buf.data()), n);
  EXPECT_EQ(bad, "");
  EXPECT_EQ(data.find_first_not_of("xyz"), std::string::npos);
  // The x bytes were queued before the flood and the z bytes after the line opened, so both counts
  // must be exact. The y bytes met a nearly full ring where some may be refused, so they are not
  // counted.
  EXPECT_EQ(std::count(data.begin(), data.end(), 'x'), TX_MAX - 4);
  EXPECT_EQ(std::count(data.begin(), data.end(), 'z'), 50);
}
