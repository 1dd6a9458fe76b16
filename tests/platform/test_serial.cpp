#include <gtest/gtest.h>
#include <termios.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/serial.h"
#include "pty_pair.h"

using namespace platform;

namespace {

// COM1 on a pseudo-terminal; the test is the door at the other end.
struct SerialPty : ::testing::Test {
  PtyPair p;
  void SetUp() override {
    ASSERT_GE(p.master, 0);
    setenv("TVX_COM1", p.path.c_str(), 1);
    serial_init(0);
  }
  void TearDown() override {
    serial_close(0);
    unsetenv("TVX_COM1");
  }
  speed_t speed() {
    termios t{};
    tcgetattr(p.slave, &t);
    return cfgetospeed(&t);
  }
};

}  // namespace

TEST(Serial, VectorsFromTheIrq) {
  struct { int irq; int v[4]; } cases[] = {
      {0, {0x0C, 0x0B, 0x0C, 0x0B}},
      {5, {0x0D, 0x0D, 0x0D, 0x0D}},
      {3, {0x0B, 0x0B, 0x0B, 0x0B}},
      {7, {0x0F, 0x0F, 0x0F, 0x0F}},
      {8, {0x70, 0x70, 0x70, 0x70}},
      {10, {0x72, 0x72, 0x72, 0x72}},
      {15, {0x77, 0x77, 0x77, 0x77}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(serial_init(c.irq), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(serial_vector(i), c.v[i]) << "irq " << c.irq;
  }
  serial_init(0);
}

TEST_F(SerialPty, BaudTable) {
  struct { uint16_t rate; int ok; speed_t speed; } cases[] = {
      {2400, 1, B2400}, {110, 1, B110}, {38400, 1, B38400},
      {0xE100, 1, B57600},   // 57600 as its low 16 bits
      {11, 1, B115200},      // key 11: divisor 1
      {14400, 0, 0}, {57600 & 0x7FFF, 0, 0}, {115, 0, 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(serial_open(0, c.rate, 'N', 8, 1, 1000, 0), c.ok) << c.rate;
    if (c.ok) {
      EXPECT_EQ(speed(), c.speed) << c.rate;
    } else {
      EXPECT_LT(serial_fd(0), 0);
      EXPECT_NE(std::string(serial_error()).find("baud table"), std::string::npos);
    }
    serial_close(0);
  }
  // Rate 0 keeps what the communications program set.
  termios t{};
  tcgetattr(p.slave, &t);
  cfsetospeed(&t, B4800);
  cfsetispeed(&t, B4800);
  tcsetattr(p.slave, TCSANOW, &t);
  ASSERT_EQ(serial_open(0, 0, 'N', 8, 1, 1000, 0), 1);
  EXPECT_EQ(speed(), B4800);
  // A port with nothing behind it fails to open.
  setenv("TVX_COM2", "/nonexistent/tty", 1);
  EXPECT_EQ(serial_open(1, 2400, 'N', 8, 1, 1000, 0), 0);
  EXPECT_EQ(serial_open(7, 2400, 'N', 8, 1, 1000, 0), 0);
  unsetenv("TVX_COM2");
}

TEST_F(SerialPty, BytesBothWaysAndTimeOuts) {
  ASSERT_EQ(serial_open(0, 2400, 'N', 8, 1, 4000, 0), 1);
  uint8_t b = 0x55;
  EXPECT_EQ(serial_get(0, &b), 0);
  EXPECT_EQ(b, 0);
  for (uint8_t c : {static_cast<uint8_t>(' '), static_cast<uint8_t>(' '), static_cast<uint8_t>('<'),
                    static_cast<uint8_t>(0xC1), static_cast<uint8_t>(0x00)})
    EXPECT_EQ(serial_put(0, c), 0);
  EXPECT_EQ(p.receive(), std::string("  <\xC1\0", 5));
  ASSERT_TRUE(p.send(std::string(".\xff\0", 3)));
  EXPECT_EQ(serial_get_wait(0, 100, &b), 1);
  EXPECT_EQ(b, '.');
  EXPECT_EQ(serial_get_wait(0, 100, &b), 1);
  EXPECT_EQ(b, 0xFF);
  EXPECT_EQ(serial_get_wait(0, 100, &b), 1);
  EXPECT_EQ(b, 0);
  // Nothing more: -1 after the time-out, which blocked rather than spun.
  int64_t t0 = clock_ms();
  b = 9;
  EXPECT_EQ(serial_get_wait(0, 8, &b), -1);
  EXPECT_EQ(b, 0);
  EXPECT_GE(clock_ms() - t0, 70);
  EXPECT_LT(clock_ms() - t0, 1000);
  EXPECT_EQ(serial_get_wait(0, 0, &b), -1);
  EXPECT_EQ(carrier_lost(0), 0);
}

TEST_F(SerialPty, OverflowMarkAfterMoreThanEntriesMinusOne) {
  // 100 entries (the least a ring has) hold 99 unread bytes.
  struct { int sent; int first_good; } cases[] = {{99, 0}, {100, 2}, {150, 52}};
  for (auto& c : cases) {
    ASSERT_EQ(serial_open(0, 0, 'N', 8, 1, 50, 0), 1);  // asked for 50: raised to 100
    std::string s;
    for (int i = 0; i < c.sent; ++i) s += static_cast<char>(i);
    ASSERT_TRUE(p.send(s));
    ASSERT_TRUE(p.slave_has(c.sent));
    uint8_t b;
    std::string got;
    int r = serial_get(0, &b);
    if (c.first_good > 0) {
      EXPECT_EQ(r, 0xFF) << c.sent;  // the mark: status error, byte 0xFF
      EXPECT_EQ(b, 0xFF);
    } else {
      ASSERT_EQ(r, 1);
      got += static_cast<char>(b);
    }
    while ((r = serial_get(0, &b)) == 1) got += static_cast<char>(b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(got, s.substr(c.first_good)) << c.sent;
    EXPECT_EQ(serial_rx_max(0), 99);
    serial_close(0);
  }
}

TEST_F(SerialPty, PutGivesUpAfterFortyNineHundredths) {
  ASSERT_EQ(serial_open(0, 0, 'N', 8, 1, 1000, 0), 1);
  // Nobody reads the other end: the line fills and a put times out.
  int64_t slow = 0;
  for (int i = 0; i < 1 << 20; ++i) {
    int64_t t0 = clock_ms();
    if (serial_put(0, 'x') == 0xFFFF) {
      slow = clock_ms() - t0;
      break;
    }
  }
  EXPECT_GE(slow, 450);
  EXPECT_LT(slow, 3000);
}

TEST_F(SerialPty, CarrierLostWhenTheOtherEndCloses) {
  ASSERT_EQ(serial_open(0, 0, 'N', 8, 1, 1000, 0), 1);
  ASSERT_TRUE(p.send("Z"));
  ASSERT_TRUE(p.slave_has(1));
  EXPECT_EQ(carrier_lost(0), 0);
  p.close_master();
  // What came before the hang-up is read first (a door's last ACK): the
  // carrier goes when it has been taken.
  EXPECT_EQ(carrier_lost(0), 0);
  uint8_t b;
  EXPECT_EQ(serial_get(0, &b), 1);
  EXPECT_EQ(b, 'Z');
  EXPECT_EQ(carrier_lost(0), 1);
  int64_t t0 = clock_ms();
  EXPECT_EQ(serial_get_wait(0, 500, &b), -1);
  EXPECT_LT(clock_ms() - t0, 2500);  // a dead line does not sit out the 5 s time-out
  EXPECT_EQ(serial_put(0, 'y'), 0xFFFF);
}

TEST_F(SerialPty, TransmitQueueAndFlush) {
  ASSERT_EQ(serial_open(0, 9600, 'N', 8, 1, 1000, 16), 1);
  for (char c : std::string("queued")) EXPECT_EQ(serial_put(0, static_cast<uint8_t>(c)), 0);
  uint8_t b;
  serial_get(0, &b);  // any call into the driver moves the queue on
  EXPECT_EQ(p.receive(), "queued");
  ASSERT_TRUE(p.send("stale"));
  ASSERT_TRUE(p.slave_has(5));
  serial_flush_rx(0);
  EXPECT_EQ(serial_get(0, &b), 0);
  ASSERT_TRUE(p.send("!"));
  EXPECT_EQ(serial_get_wait(0, 100, &b), 1);
  EXPECT_EQ(b, '!');
}
