// The run-time's 15-bit linear congruential generator: state = state *
// 22695477 + 1, result = bits 16-30. random(n) = n * result div 32768.
#pragma once
#include <cstdint>

namespace platform {

void srand_state(uint32_t seed);     // state := low 16 bits of seed
void randomize();                    // seeds from the calendar time, or TVX_SEED when set
int rand15();                        // 0..32767
int random(int n);                   // 0..n-1
uint32_t rand_state();               // tests

}  // namespace platform
