// The speaker through SDL audio: with SDL's "disk" driver the samples land
// in a file, where the square wave's period gives the tone's frequency.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/clock.h"
#include "platform/sound.h"

using namespace platform;

namespace {

TEST(SpeakerAudio, SquareWaveOfTheTonesFrequency) {
  char tmpl[] = "/tmp/tvx_audio_XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("TVX_VIDEO", "sdl", 1);  // audio is only opened with a window back-end
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", tmpl, 1);
  sound(1000);
  clock_sleep_ms(300);
  nosound();
  clock_sleep_ms(100);
  std::ifstream f(tmpl, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::remove(tmpl);
  if (bytes.empty()) GTEST_SKIP() << "SDL's disk audio driver is not available";
  std::vector<int16_t> s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = (int16_t)((uint8_t)bytes[2 * i] | (uint8_t)bytes[2 * i + 1] << 8);
  // Rising edges of the square wave: 44100 / 1000 samples apart.
  std::vector<size_t> rises;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i - 1] < 0 && s[i] > 0) rises.push_back(i);
  ASSERT_GE(rises.size(), 20u) << "a tone was heard";
  double period = double(rises.back() - rises.front()) / double(rises.size() - 1);
  EXPECT_NEAR(period, 44.1, 0.5);
  // After nosound the speaker is silent.
  int loud_tail = 0;
  for (size_t i = rises.back() + 100; i < s.size(); ++i) loud_tail += s[i] != 0;
  EXPECT_EQ(loud_tail, 0);
}

}  // namespace
