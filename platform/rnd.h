// The run-time's 15-bit linear congruential generator: state = state *
// 22695477 + 1, result = bits 16-30. random(n) = n * result div 32768.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

void srand_state(uint32_t seed);     // state := low 16 bits of seed
// Seeds the whole 32-bit state from the operating system's generator (the
// low 16 bits of the clock, as once, are too easy to foresee), or from
// TVX_SEED when set (tests: the low 16 bits, as the original seeding).
void randomize();
int rand15();                        // 0..32767
int random(int n);                   // 0..n-1
uint32_t rand_state();               // tests

// The operating system's generator (getrandom); false when it fails.
bool os_random(void* out, size_t n);
// 0..n-1 from os_random without bias; the calendar time if it fails.
int os_random_below(int n);

}  // namespace platform
