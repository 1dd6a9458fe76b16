// The run-time's pseudo-random generator, kept bit for bit so that a seed
// gives the same dice and the same first movers as the original programs.
#include "platform/rnd.h"

#include <sys/random.h>
#include <unistd.h>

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
  uint32_t seed = 0;
  if (os_random(&seed, sizeof seed))
    g_state = seed;
  else
    srand_state(static_cast<uint32_t>(clock_time()));
}

bool os_random(void* out, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(out);
  size_t got = 0;
  while (got < n) {
#ifdef __EMSCRIPTEN__
    // The page's libc has getentropy (the browser's crypto), 256 bytes a call.
    size_t part = n - got > 256 ? 256 : n - got;
    ssize_t r = getentropy(p + got, part) == 0 ? static_cast<ssize_t>(part) : -1;
#else
    ssize_t r = getrandom(p + got, n - got, 0);
#endif
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

int os_random_below(int n) {
  if (n <= 1) return 0;
  // Values past the last whole multiple of n are drawn again.
  uint32_t limit = UINT32_MAX - UINT32_MAX % static_cast<uint32_t>(n);
  for (int tries = 0; tries < 64; ++tries) {
    uint32_t v = 0;
    if (!os_random(&v, sizeof v)) break;
    if (v < limit) return static_cast<int>(v % static_cast<uint32_t>(n));
  }
  return static_cast<int>(static_cast<uint32_t>(clock_time()) % static_cast<uint32_t>(n));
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
