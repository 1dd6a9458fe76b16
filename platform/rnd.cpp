// The run-time's pseudo-random generator, kept bit for bit so that a seed
// gives the same dice and the same first movers as the original programs.
#include "platform/rnd.h"

#include <cerrno>
#include <cstdlib>

#include "platform/clock.h"

namespace platform {

// Generator state; owned by this module, one per process.
static uint32_t g_state = 1;

void srand_state(uint32_t seed) { g_state = seed & 0xFFFFu; }

void randomize() {
  const char* s = std::getenv("TVX_SEED");
  if (s && *s) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, 10);
    if (errno == 0 && end && *end == '\0') {
      srand_state(static_cast<uint32_t>(v));
      return;
    }
    // A malformed TVX_SEED is ignored rather than seeding 0 by surprise.
  }
  srand_state(static_cast<uint32_t>(clock_time()));
}

int rand15() {
  g_state = g_state * 22695477u + 1u;
  return static_cast<int>((g_state >> 16) & 0x7FFFu);
}

int random(int n) {
  if (n <= 0) return 0;  // no range to draw from; never a negative result
  int64_t r = rand15();
  return static_cast<int>(r * n / 32768);
}

uint32_t rand_state() { return g_state; }

}  // namespace platform
