// The one clock of every program. Calendar time, the DOS date and time, the
// BIOS tick count and hundredths are all derived from one reading of the
// real-time clock, shifted by the test offset and by the waits skipped in
// virtual mode, so they never disagree with each other.
#include "platform/clock.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "platform/web.h"

namespace platform {

// Clock state; owned by this module, one per process.
static bool g_virtual = false;
static int64_t g_skipped_ms = 0;     // waits skipped in virtual mode (and clock_skip_ms)
static int64_t g_offset_s = 0;       // test shift of calendar time
static const char* g_zone_file = "/etc/localtime";

static constexpr uint32_t kTicksPerDay = 0x1800B0;  // BIOS midnight roll-over

static int64_t real_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Calendar milliseconds as this process sees them.
static int64_t now_ms() { return real_ms() + g_skipped_ms + g_offset_s * 1000; }

static int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t clock_time() { return floor_div(now_ms(), 1000); }

int32_t tz_offset_west() {
  const char* tz = std::getenv("TZ");
  if (!tz) {
    struct stat st{};
    if (stat(g_zone_file, &st) != 0) return 18000;  // no zone configured at all
  }
  tzset();
  // The standard-time offset is the one of a moment without daylight saving;
  // January and July of this year cover both hemispheres.
  time_t now = static_cast<time_t>(clock_time());
  tm cur{};
  localtime_r(&now, &cur);
  long std_gmtoff = cur.tm_gmtoff;
  bool found = !cur.tm_isdst;
  for (int mon : {0, 6}) {
    if (found) break;
    tm probe{};
    probe.tm_year = cur.tm_year;
    probe.tm_mon = mon;
    probe.tm_mday = 1;
    probe.tm_hour = 12;
    time_t t = timegm(&probe);
    tm lt{};
    localtime_r(&t, &lt);
    if (!lt.tm_isdst) {
      std_gmtoff = lt.tm_gmtoff;
      found = true;
    }
  }
  if (!found) std_gmtoff = cur.tm_gmtoff - 3600;  // a zone always on saving time
  return static_cast<int32_t>(-std_gmtoff);
}

int32_t local_now() { return static_cast<int32_t>(clock_time() - tz_offset_west()); }

int64_t clock_real_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t clock_ms() { return clock_real_ms() + g_skipped_ms; }

// Local broken-down time with daylight saving, as DOS's clock shows it,
// plus the milliseconds within the second.
static void local_tm(tm* out, int* ms) {
  int64_t n = now_ms();
  time_t s = static_cast<time_t>(floor_div(n, 1000));
  *ms = static_cast<int>(n - static_cast<int64_t>(s) * 1000);
  tzset();
  localtime_r(&s, out);
}

void getdate(dos_date* d) {
  tm t{};
  int ms = 0;
  local_tm(&t, &ms);
  d->da_year = static_cast<int16_t>(t.tm_year + 1900);
  d->da_mon = static_cast<int8_t>(t.tm_mon + 1);
  d->da_day = static_cast<int8_t>(t.tm_mday);
}

void gettime(dos_time* tp) {
  tm t{};
  int ms = 0;
  local_tm(&t, &ms);
  tp->ti_hour = static_cast<uint8_t>(t.tm_hour);
  tp->ti_min = static_cast<uint8_t>(t.tm_min);
  tp->ti_sec = static_cast<uint8_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
  tp->ti_hund = static_cast<uint8_t>(ms / 10);
}

uint32_t clock_ticks() {
  tm t{};
  int ms = 0;
  local_tm(&t, &ms);
  int64_t day_ms = ((t.tm_hour * 60 + t.tm_min) * 60 + (t.tm_sec > 59 ? 59 : t.tm_sec)) * 1000LL + ms;
  uint32_t ticks = static_cast<uint32_t>(day_ms * kTicksPerDay / 86400000LL);
  return ticks >= kTicksPerDay ? kTicksPerDay - 1 : ticks;
}

uint16_t clock_hundredths() { return static_cast<uint16_t>(clock_ticks() * 100u / 18u); }

void clock_set_virtual(bool on) { g_virtual = on; }
bool clock_is_virtual() { return g_virtual; }
void clock_skip_ms(int64_t ms) {
  if (ms > 0) g_skipped_ms += ms;
}

void clock_sleep_ms(int ms) {
  if (ms <= 0) return;
  if (g_virtual) {
    g_skipped_ms += ms;
    return;
  }
  if (web_page()) {  // the browser must run meanwhile
    web_sleep_ms(ms);
    return;
  }
  timespec req{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

void clock_set_offset_s(int64_t s) { g_offset_s = s; }

void clock_set_zone_file(const char* path) { g_zone_file = path ? path : "/etc/localtime"; }

}  // namespace platform
