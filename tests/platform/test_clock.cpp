#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/clock.h"

using namespace platform;

namespace {

struct TzGuard {
  std::string old;
  bool had = false;
  explicit TzGuard(const char* tz) {
    if (const char* o = std::getenv("TZ")) {
      old = o;
      had = true;
    }
    if (tz)
      setenv("TZ", tz, 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ~TzGuard() {
    if (had)
      setenv("TZ", old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    clock_set_zone_file(nullptr);
    clock_set_offset_s(0);
  }
};

}  // namespace

TEST(Clock, StandardOffsetWithoutDaylightSaving) {
  struct { const char* tz; int32_t west; } cases[] = {
      {"UTC0", 0},
      {"EST5EDT,M3.2.0,M11.1.0", 18000},      // standard offset even in summer
      {"CET-1CEST,M3.5.0,M10.5.0/3", -3600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", -36000},  // southern hemisphere
      {"IST-5:30", -19800},
  };
  for (auto c : cases) {
    TzGuard g(c.tz);
    // Both seasons: the offset must not move with daylight saving.
    for (int64_t shift : {0LL, 182LL * 86400}) {
      clock_set_offset_s(shift);
      EXPECT_EQ(tz_offset_west(), c.west) << c.tz << " shift " << shift;
      int64_t t = clock_time();
      int32_t ln = local_now();
      EXPECT_LE(std::llabs(static_cast<long long>(ln) - (t - c.west)), 1) << c.tz;
    }
  }
}

TEST(Clock, NoZoneConfiguredIs18000) {
  TzGuard g(nullptr);
  clock_set_zone_file("/nonexistent/zone/file");
  EXPECT_EQ(tz_offset_west(), 18000);
}

TEST(Clock, DosDateTimeAndTicksAgree) {
  TzGuard g("UTC0");
  // Shift the clock to a known moment: 2026-07-04 13:45:30 UTC.
  tm want{};
  want.tm_year = 126;
  want.tm_mon = 6;
  want.tm_mday = 4;
  want.tm_hour = 13;
  want.tm_min = 45;
  want.tm_sec = 30;
  int64_t target = timegm(&want);
  clock_set_offset_s(target - static_cast<int64_t>(time(nullptr)));
  dos_date d{};
  dos_time t{};
  getdate(&d);
  gettime(&t);
  EXPECT_EQ(d.da_year, 2026);
  EXPECT_EQ(d.da_mon, 7);
  EXPECT_EQ(d.da_day, 4);
  EXPECT_EQ(t.ti_hour, 13);
  EXPECT_EQ(t.ti_min, 45);
  EXPECT_LE(t.ti_sec - 30, 2);
  EXPECT_LT(t.ti_hund, 100);
  uint32_t ticks = clock_ticks();
  double expect = (13 * 3600 + 45 * 60 + 30) * 1573040.0 / 86400.0;
  EXPECT_NEAR(static_cast<double>(ticks), expect, 3 * 18.3);
  uint16_t h = clock_hundredths();
  EXPECT_LE(static_cast<uint16_t>(h - static_cast<uint16_t>(ticks * 100u / 18u)), 200);
}

TEST(Clock, TicksWrapAtMidnight) {
  TzGuard g("UTC0");
  int64_t now = time(nullptr);
  int64_t midnight = (now / 86400 + 1) * 86400;
  // Two seconds before: time() drops the fraction of the current second,
  // so one second before could already be past midnight when read.
  clock_set_offset_s(midnight - 2 - now);
  EXPECT_GT(clock_ticks(), 0x1800B0u - 40);
  EXPECT_LT(clock_ticks(), 0x1800B0u);
  clock_set_offset_s(midnight - now);
  EXPECT_LT(clock_ticks(), 40u);
}

TEST(Clock, VirtualSleepSkipsAndMovesEveryReading) {
  clock_set_virtual(true);
  int64_t ms0 = clock_ms();
  int64_t t0 = clock_time();
  uint16_t h0 = clock_hundredths();
  clock_sleep_ms(120000);  // a two-minute idle wait costs nothing
  EXPECT_GE(clock_ms() - ms0, 120000);
  EXPECT_LT(clock_ms() - ms0, 121000);
  EXPECT_GE(clock_time() - t0, 119);
  // hundredths are ticks * 100 / 18 and compared as a 16-bit difference
  uint16_t dh = static_cast<uint16_t>(clock_hundredths() - h0);
  if (dh < 60000) {  // unless midnight passed in between
    EXPECT_NEAR(dh, 12000 * 18.2065 / 18.0, 30);
  }
  clock_set_virtual(false);
  ms0 = clock_ms();
  clock_sleep_ms(30);  // real again
  EXPECT_GE(clock_ms() - ms0, 29);
}
