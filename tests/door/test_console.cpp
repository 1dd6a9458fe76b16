// The door console over a fake line, with the virtual clock driving the
// 18.2 Hz timer work (no sleeps).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/console.h"
#include "platform/clock.h"
#include "tests/common/contexts.h"
#include "tests/common/test_files.h"

using namespace door;
namespace fs = std::filesystem;

namespace {
// These three globals stand for the caller's end of the line: tests queue what the caller types in
// g_in, read what the door sent from g_out, and clear g_carrier to drop the line. They outlive a
// test, so SetUp resets them.
std::deque<uint8_t> g_in;
std::string g_out;
bool g_carrier = true;

// Takes what is queued, up to max, and returns 0 at once on an empty queue instead of blocking.
int fake_read(uint8_t* buf, int max) {
  int n = 0;
  while (n < max && !g_in.empty()) {
    buf[n++] = g_in.front();
    g_in.pop_front();
  }
  return n;
}
int fake_write(const uint8_t* buf, int n) {
  g_out.append(reinterpret_cast<const char*>(buf), n);
  return n;
}
bool fake_carrier() { return g_carrier; }
void fake_bool(bool) {}
// Waiting moves the virtual clock by ms, so a console loop that waits still sees time pass.
void fake_wait(int ms, bool, bool, int) { platform::clock_skip_ms(ms); }
void fake_close() {}
const wire_ops k_fake = {fake_read, fake_write, fake_carrier, fake_bool, fake_bool, fake_wait, fake_close};

// Indexed by con().exit_reason: the tests expect 1 after carrier loss, 2 after inactivity and 4
// when time runs out. SetUp's exit_count must match the number of entries.
const char* const k_exits[] = {"Normal Quit to BBS \r\n", "CARRIER DROPPED! \r\n", "Error Quit to BBS \r\n",
                               "Sysop return request \r\n", "System time expired \r\n"};

// Moves the calendar so that local time (UTC here) is hh:mm:00 now.
void set_time_of_day(int hh, int mm) {
  // The old offset must go first, because want - now is measured from the clock without one. For
  // 23:58 the target is the day's midnight plus 86280 seconds; that midnight is UTC, which is why
  // SetUp sets TZ.
  platform::clock_set_offset_s(0);
  int64_t now = platform::clock_time();
  int64_t want = (now / 86400) * 86400 + hh * 3600 + mm * 60;
  platform::clock_set_offset_s(want - now);
}

class DoorConsole : public ::testing::Test {
 protected:
  tvxtest::temp_dir temp{"tvxdoor_con"};  // the test's own, removed after it
  fs::path dir{temp.path};
  FILE* log = nullptr;
  // The clock is made virtual and set to noon before restart(), so the console starts on test
  // time. A later restart() inside a test does not set the exit table again.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    platform::clock_set_virtual(true);
    set_time_of_day(12, 0);
    log = std::tmpfile();
    restart();
    g_in.clear();
    g_out.clear();
    g_carrier = true;
    con().exit_table = k_exits;
    con().exit_count = 5;
  }
  // The console is replaced before log is closed, because it was handed that FILE pointer.
  void TearDown() override {
    tvxtest::fresh_console();
    std::fclose(log);
    platform::clock_set_offset_s(0);
    platform::clock_set_virtual(false);
  }
  // A fresh console on the fake line, its local output in the log.
  void restart() {
    tvxtest::fresh_console();
    console_set_log(log);
    console_use_wire(&k_fake);
  }
  // Writes a 52-line DOOR.SYS over the last one and returns its path. Fields the tests don't care
  // about are "0"; a com of "COM0:" makes the call local.
  std::string door_sys(int minutes, const char* graphics = "GR", const char* com = "COM1:") {
    std::string s;
    for (int i = 1; i <= 52; i++) {
      std::string l = "0";
      if (i == 1) l = com;
      if (i == 2) l = "38400";
      if (i == 6) l = "Y";
      if (i == 10) l = "TEST CALLER";
      if (i == 19) l = std::to_string(minutes);
      if (i == 20) l = graphics;
      if (i == 39) l = "N";
      s += l + "\r\n";
    }
    std::string path = (dir / "DOOR.SYS").string();
    std::ofstream(path, std::ios::binary) << s;
    return path;
  }
  // The flush comes before the rewind so that buffered output is in the file; reading to the end
  // leaves later output to be appended.
  std::string local_log() {
    std::fflush(log);
    std::rewind(log);
    std::string s;
    for (int c; (c = std::fgetc(log)) != EOF;) s += static_cast<char>(c);
    return s;
  }
  void skip_ms(int64_t ms) {
    // As the polling loops do: the timer work runs at least every half second.
    for (int64_t done = 0; done < ms; done += 250) {
      // The last step is cut to what remains: 600 ms runs as 250, 250 and 100, with timer work
      // after each.
      platform::clock_skip_ms(std::min<int64_t>(250, ms - done));
      timer_work();
    }
  }
};
}  // namespace

TEST_F(DoorConsole, OpeningErrors) {
  struct {
    std::string path;
    const char* port;
    int error;
  } cases[] = {
      {(dir / "missing" / "DOOR.SYS").string(), nullptr, 1},
      {(dir / "user.dat").string(), nullptr, 3},
      {"", nullptr, 3},
  };
  for (auto& c : cases) {
    restart();
    EXPECT_EQ(console_open(c.path.c_str(), c.port), c.error) << c.path;
  }
  std::string path = door_sys(30);
  // 7 is the syntax error whose text is checked below: here one field too many, and an X of 16.
  for (auto [arg, err] : {std::pair{"PORT:F:1", 8}, {"PORT:D:5", 8}, {"PORT:1:2:3", 7}, {"PORT:03E8:16", 7}}) {
    restart();
    EXPECT_EQ(console_open(path.c_str(), arg), err) << arg;
  }
  // A local call never looks at the port argument.
  restart();
  path = door_sys(30, "GR", "COM0:");
  EXPECT_EQ(console_open(path.c_str(), "PORT:F:1"), 0);
  EXPECT_TRUE(con().local_caller);
  EXPECT_STREQ(opening_error_text(7), "Port syntax error: USAGE: PORT:AAAA:X AAAA=COMBASE X=IRQ");
}

// The clock goes back from 23:58 to 00:00 of the same date, so the minutes used must be counted
// across midnight: 2 used of 10 leaves 8. At 00:09, 11 are used, which gives -1 and ends the
// visit.
TEST_F(DoorConsole, TimeLeftWrapsAtMidnight) {
  set_time_of_day(23, 58);
  ASSERT_EQ(console_open(door_sys(10).c_str(), nullptr), 0);
  EXPECT_STREQ(con().start_clock, "23:58");
  EXPECT_EQ(time_left(), 10);
  set_time_of_day(0, 0);
  EXPECT_EQ(time_left(), 8);
  check_time();
  EXPECT_FALSE(con().drop_user);
  set_time_of_day(0, 9);
  check_time();
  EXPECT_EQ(time_left(), -1);
  EXPECT_TRUE(con().drop_user);
  EXPECT_EQ(con().exit_reason, 4);
}

// An inactivity minute is 59 * 19 = 1121 ticks, about 61.6 seconds at 18.2 Hz. So 50 seconds are
// silent, 65 bring the warning bell, and 127 pass the second limit with another bell and the
// cut-off.
TEST_F(DoorConsole, InactivityWarnsThenCutsOffInBothPhases) {
  ASSERT_EQ(console_open(door_sys(60).c_str(), nullptr), 0);
  set_idle_limits(1, 2);
  g_out.clear();
  skip_ms(50000);
  EXPECT_EQ(g_out, "");
  skip_ms(15000);   // one inactivity minute is 59 counted seconds of 19 ticks
  EXPECT_EQ(g_out, "\x07");
  EXPECT_FALSE(con().drop_user);
  skip_ms(62000);
  EXPECT_EQ(g_out, "\x07\x07");
  EXPECT_TRUE(con().drop_user);
  EXPECT_EQ(con().exit_reason, 2);

  // The link phase: 10 and 10, and every byte from the caller restarts the count.
  restart();
  ASSERT_EQ(console_open(door_sys(60).c_str(), nullptr), 0);
  set_idle_limits(10, 10);
  g_out.clear();
  // 558 seconds stay under the limit of about 616. Without the restart by the key, the second
  // stretch would reach 1116 and cut the caller off.
  skip_ms(9 * 62000);
  g_in.push_back('x');
  EXPECT_EQ(remote_key(), 'x');
  skip_ms(9 * 62000);
  EXPECT_FALSE(con().drop_user);
  skip_ms(2 * 62000);
  EXPECT_TRUE(con().drop_user);
  // With both limits equal, one bell is sent, not two.
  EXPECT_EQ(g_out, "\x07");
}

// Drop-outs add up even with 30 seconds of good carrier between them: the line still counts as up
// before the tenth and is down after it. The whole run takes about five minutes, well inside the
// time and idle limits.
TEST_F(DoorConsole, TenShortCarrierDropOutsEndTheVisit) {
  ASSERT_EQ(console_open(door_sys(600).c_str(), nullptr), 0);
  set_idle_limits(100, 100);
  skip_ms(1000);   // the first check comes after 10 ticks
  for (int i = 0; i < 10; i++) {
    EXPECT_FALSE(con().line_down) << i;
    g_carrier = false;
    // 600 ms is just under 11 ticks, enough to reach the check that comes every 10.
    platform::clock_skip_ms(600);   // one batch of ticks holding a carrier check
    timer_work();
    g_carrier = true;
    skip_ms(30000);
  }
  EXPECT_TRUE(con().line_down);
  EXPECT_TRUE(con().drop_user);
  EXPECT_EQ(con().exit_reason, 1);
}

// Opening still returns 0 without a carrier; the loss shows in the flags. The exit text goes to
// the local log, once despite two closes, and nothing is sent down the dead line.
TEST_F(DoorConsole, NoCarrierAtOpeningEndsWithCarrierDroppedOnce) {
  g_carrier = false;
  ASSERT_EQ(console_open(door_sys(30).c_str(), nullptr), 0);
  EXPECT_TRUE(con().line_down);
  EXPECT_TRUE(con().drop_user);
  console_close();
  console_close();
  std::string l = local_log();
  EXPECT_NE(l.find("CARRIER DROPPED! \n"), std::string::npos);
  EXPECT_EQ(l.find("CARRIER DROPPED!"), l.rfind("CARRIER DROPPED!"));
  EXPECT_EQ(g_out, "");
}

// The second close must add nothing to what the caller receives.
TEST_F(DoorConsole, NormalCloseSendsExitTextInExitColour) {
  ASSERT_EQ(console_open(door_sys(30).c_str(), nullptr), 0);
  EXPECT_EQ(con().ansi_mode, 1);
  g_out.clear();
  console_close();
  console_close();
  EXPECT_EQ(g_out, "\r\n\x1b[1;32mNormal Quit to BBS \r\n");
}

TEST_F(DoorConsole, ColoursAndScanCodes) {
  ASSERT_EQ(console_open(door_sys(30).c_str(), nullptr), 0);
  struct {
    int index;
    const char* seq;
  } cases[] = {{0, "\x1b[0m"}, {1, "\x1b[34;40m"}, {8, "\x1b[1;30m"}, {15, "\x1b[1;37m"},
               {16, "\x1b[0;30;47m"}, {17, "\x1b[0;37m"}, {-1, "\x1b[0;37m"}};
  for (auto& c : cases) {
    g_out.clear();
    set_colour(c.index);
    EXPECT_EQ(g_out, c.seq) << c.index;
  }
  con().ansi_mode = 0;
  g_out.clear();
  set_colour(12);
  EXPECT_EQ(g_out, "");

  // A 0 from the caller makes the next byte a scan code and reads as Enter.
  for (int b : {0, 0x48, 97, 0, 14, 98}) g_in.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(remote_key(), 13);
  EXPECT_EQ(remote_key(), 'a');
  EXPECT_EQ(remote_key(), 13);
  EXPECT_EQ(remote_key(), 'b');
  // Here 0 means that no byte is waiting; a 0 byte from the caller came back as 13 above.
  EXPECT_EQ(remote_key(), 0);
}

TEST_F(DoorConsole, InputLineEditsUpperCasesAndErases) {
  ASSERT_EQ(console_open(door_sys(30).c_str(), nullptr), 0);
  // The literal is split after \x7f because the d would otherwise be read as another hex digit.
  // Backspace removes the o and DEL the q, leaving "jhn d".
  for (char c : std::string("jo\bhn q\x7f" "d\r")) g_in.push_back(static_cast<uint8_t>(c));
  g_out.clear();
  EXPECT_STREQ(input_line(2), "JHN D");
  std::string erase;
  for (int i = 0; i < 7; i++) erase += "\b \b";
  // The echo keeps the case as typed; upper case shows in the returned text.
  EXPECT_EQ(g_out, "jo\b \bhn q\b \bd" + erase);
}

TEST_F(DoorConsole, EventAdjustmentFromPcboard) {
  std::string img = tvxtest::read_all(std::string(TVX_TEST_DIR) + "/fixtures/PCBOARD.SYS");
  // The test works on a copy because closing the console writes to the drop file.
  std::string path = (dir / "PCBOARD.SYS").string();
  std::ofstream(path, std::ios::binary) << img;
  set_time_of_day(1, 30);   // the fixture's event is at 02:00, active, not sliding; 75 minutes left
  ASSERT_EQ(console_open(path.c_str(), nullptr), 0);
  // The event is 30 minutes away, so the 75 minutes left are cut to 30. Ten minutes later, closing
  // stores 30 - 10 = 20.
  EXPECT_EQ(con().minutes_at_start, 30);
  EXPECT_NE(g_out.find("\x1b[1;31mTime Adjusted due to event message"), std::string::npos);
  set_time_of_day(1, 40);
  console_close();
  std::string now = tvxtest::read_all(path);
  ASSERT_EQ(now.size(), img.size());
  EXPECT_EQ(static_cast<uint8_t>(now[109]), 20);   // minutes left written back
}
