// The door's dice and the door's draws: the operating system's generator
// (getrandom), so no caller can foresee or choose them. With TVX_DICE_SEED
// (or else TVX_SEED) in the door's environment, a test setting, they come
// from a generator of their own seeded with it, of the board's kind, so a
// test foresees them: roll n of the process is draws 2n and 2n + 1. A test
// that needs given rolls lists them in TVX_DICE ("31 66 52"), used first.
#pragma once

namespace service {

// One roll: two dice, 1..6.
void door_roll(int* d0, int* d1);
// 0..n-1.
int door_draw(int n);
// The seat that moves first in a new game: 1 or 2.
int door_first_mover();
// Tests in the door's own process: the next rolls, as TVX_DICE lists them;
// null goes back to TVX_DICE.
void door_test_rolls(const char* list);

}  // namespace service
