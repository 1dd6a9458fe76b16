// The tone queue and the sound log: a full queue refuses more notes, the
// notes repeat in order at 1193180 / divisor Hz for their ticks of
// 1/18.2 s, rests are silent, and tones are logged as "start_ms hz ms".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/sound.h"

using namespace platform;

namespace {

struct logged { long long start; int hz; long long ms; };

class SoundLog : public ::testing::Test {
 protected:
  std::string path;
  void SetUp() override {
    char tmpl[] = "/tmp/tvx_soundlog_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    path = tmpl;
    setenv("TVX_VIDEO", "headless", 1);
    setenv("TVX_SOUNDLOG", path.c_str(), 1);
    sound_reset();
    clock_set_virtual(true);
  }
  void TearDown() override {
    sound_reset();
    unsetenv("TVX_SOUNDLOG");
    std::remove(path.c_str());
  }
  std::vector<logged> lines() {
    std::vector<logged> out;
    std::ifstream f(path);
    logged l;
    while (f >> l.start >> l.hz >> l.ms) out.push_back(l);
    return out;
  }
};

TEST_F(SoundLog, QueueFillsThenRefuses) {
  EXPECT_EQ(sound_queue_add(60000, 1), 0) << "no queue started";
  EXPECT_EQ(sound_queue_start(0), 0);
  ASSERT_NE(sound_queue_start(2), 0);
  EXPECT_EQ(sound_queue_add(60000, 1), 1);
  EXPECT_EQ(sound_queue_add(1193, 2), 1);
  EXPECT_EQ(sound_queue_add(100, 1), 0) << "the array is not a ring for writing";
  sound_queue_stop();
  EXPECT_EQ(sound_hz(), 0);
}

TEST_F(SoundLog, NotesRepeatInOrderUntilStopped) {
  ASSERT_NE(sound_queue_start(3), 0);
  sound_queue_add(60000, 1);  // 19 Hz, one tick
  sound_queue_add(1193, 2);   // 1000 Hz, two ticks
  sound_queue_add(0, 1);      // a rest
  int64_t t0 = clock_ms();
  sound_pump();
  EXPECT_EQ(sound_hz(), 19);
  clock_skip_ms(60);          // past tick 1
  sound_pump();
  EXPECT_EQ(sound_hz(), 1000);
  clock_skip_ms(110);         // past tick 3: the rest
  sound_pump();
  EXPECT_EQ(sound_hz(), 0);
  clock_skip_ms(55);          // tick 4: round again
  sound_pump();
  EXPECT_EQ(sound_hz(), 19);
  sound_queue_stop();
  EXPECT_EQ(sound_hz(), 0);

  auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].hz, 19);
  EXPECT_EQ(l[0].ms, 54);
  EXPECT_EQ(l[1].hz, 1000);
  EXPECT_EQ(l[1].ms, 109);
  EXPECT_EQ(l[2].hz, 19);
  EXPECT_EQ(l[1].start - l[0].start, 54);
  EXPECT_EQ(l[2].start - l[0].start, 219) << "four ticks later";
  EXPECT_LE(l[0].start - t0, 1);
}

TEST_F(SoundLog, BeepsDoNotWaitAndAFloodIsOneTone) {
  int64_t t0 = clock_ms();
  beep(800, 120);
  EXPECT_EQ(sound_hz(), 800);
  EXPECT_LT(clock_ms() - t0, 120) << "the program goes on while it sounds";
  EXPECT_LE(sound_ms_to_next_tick(), 120) << "the waits wake up to end it";
  for (int i = 0; i < 1000; ++i) beep(800, 120);
  sound_pump();
  EXPECT_EQ(sound_hz(), 800);
  clock_skip_ms(130);
  sound_pump();
  EXPECT_EQ(sound_hz(), 0);
  beep(800, 120);
  sound(440);  // a tone of the program's own is not cut off by the beep's end
  clock_skip_ms(200);
  sound_pump();
  EXPECT_EQ(sound_hz(), 440);
  nosound();
  auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].hz, 800);
  EXPECT_EQ(l[0].ms, 120);
  EXPECT_EQ(l[1].hz, 800);
  EXPECT_EQ(l[2].hz, 440);
}

TEST_F(SoundLog, TonesAreLogged) {
  int64_t t0 = clock_ms();
  tone(500, 8);
  EXPECT_EQ(sound_hz(), 0);
  sound(800);
  EXPECT_EQ(sound_hz(), 800);
  clock_skip_ms(100);
  nosound();
  auto l = lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].hz, 500);
  EXPECT_EQ(l[0].ms, 8);
  EXPECT_GE(l[0].start, t0);
  EXPECT_EQ(l[1].hz, 800);
  EXPECT_GE(l[1].ms, 100);
  EXPECT_LT(l[1].ms, 1000);  // the skip, not twice it (loose: a loaded machine)
  EXPECT_GE(l[1].start - l[0].start, 8) << "the tone's wait moved the clock on";
}

}  // namespace
