// One clock for every program: calendar time, the DOS date and time of day,
// local_now, the 18.2 Hz tick count and hundredths of a second. Headless
// (and in tests) the clock is virtual: real elapsed time plus every wait
// that was skipped, so delays cost nothing while waits on a real peer still
// see real time.
#pragma once
#include <cstdint>

namespace platform {

int64_t clock_time();                // calendar time: UTC seconds since 1970 (time())
int32_t local_now();                 // clock_time() minus the standard-time offset west of UTC
int32_t tz_offset_west();            // seconds; 18000 when no zone is configured at all
int64_t clock_ms();                  // monotonic milliseconds, virtual skips included
int64_t clock_real_ms();             // monotonic milliseconds as they passed: for waits on a real peer

struct dos_date { int16_t da_year; int8_t da_day; int8_t da_mon; };          // getdate
struct dos_time { uint8_t ti_min, ti_hour, ti_hund, ti_sec; };               // gettime
void getdate(dos_date* d);           // local date (with daylight saving, as DOS's clock shows)
void gettime(dos_time* t);

uint32_t clock_ticks();              // 18.2 Hz ticks since local midnight (wraps at 0x1800B0)
uint16_t clock_hundredths();         // ticks * 100 / 18, 16-bit

// Virtual time: skip_ms moves the clock on without waiting.
void clock_set_virtual(bool on);     // on in headless mode
bool clock_is_virtual();
void clock_skip_ms(int64_t ms);
void clock_sleep_ms(int ms);         // skips when virtual, else sleeps
void clock_set_offset_s(int64_t s);  // tests: shift calendar time by s seconds
// tests: the file whose presence means "the system has a zone configured"
// when TZ is unset (default /etc/localtime); nullptr restores the default.
void clock_set_zone_file(const char* path);

}  // namespace platform
