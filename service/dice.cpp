// The door's dice.
#include "service/dice.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/rnd.h"

namespace service {

namespace {

// The test generator, owned here: seeded from TVX_DICE_SEED, else TVX_SEED,
// again whenever the setting changes.
struct fixed_dice {
  std::string setting;  // the setting the state was seeded from
  bool on = false;
  uint32_t state = 0;
};
fixed_dice g_fixed;

bool fixed() {
  const char* s = std::getenv("TVX_DICE_SEED");
  if (!s || !*s) s = std::getenv("TVX_SEED");
  std::string now = s ? s : "";
  if (now != g_fixed.setting) {
    g_fixed = fixed_dice{};
    g_fixed.setting = now;
    if (!now.empty()) {
      char* end = nullptr;
      errno = 0;
      unsigned long long v = std::strtoull(s, &end, 10);
      if (errno == 0 && end && *end == '\0') {
        g_fixed.on = true;
        g_fixed.state = static_cast<uint32_t>(v) & 0xFFFFu;
      }
    }
  }
  return g_fixed.on;
}

// A test's own rolls, owned here: TVX_DICE lists dice pairs ("31 66 52"),
// taken in order; read again from the start whenever the setting changes.
// A test in the door's own process sets them with door_test_rolls.
struct listed_dice {
  std::string setting;
  size_t at = 0;
  bool set_here = false;
};
listed_dice g_listed;

bool listed_roll(int* d0, int* d1) {
  if (!g_listed.set_here) {
    const char* s = std::getenv("TVX_DICE");
    std::string now = s ? s : "";
    if (now != g_listed.setting) g_listed = listed_dice{now, 0, false};
  }
  const std::string& t = g_listed.setting;
  int got[2], n = 0;
  while (g_listed.at < t.size() && n < 2) {
    char c = t[g_listed.at++];
    if (c >= '1' && c <= '6') got[n++] = c - '0';
  }
  if (n < 2) return false;
  *d0 = got[0];
  *d1 = got[1];
  return true;
}

}  // namespace

int door_draw(int n) {
  if (n <= 1) return 0;
  if (!fixed()) return platform::os_random_below(n);
  g_fixed.state = g_fixed.state * 22695477u + 1u;
  int64_t r = (g_fixed.state >> 16) & 0x7FFFu;
  return static_cast<int>(r * n / 32768);
}

void door_roll(int* d0, int* d1) {
  if (listed_roll(d0, d1)) return;
  *d0 = door_draw(6) + 1;
  *d1 = door_draw(6) + 1;
}

void door_test_rolls(const char* list) {
  g_listed = list ? listed_dice{list, 0, true} : listed_dice{};
}

int door_first_mover() {
  // Tests foresee the first movers from the service's own generator.
  if (fixed()) return platform::random(2) + 1;
  return platform::os_random_below(2) + 1;
}

}  // namespace service
