// The doubling cube: who may double, when, and to what value.
#pragma once

namespace rules {

constexpr int CUBE_MAX = 64;

// The player about to roll may double: the cube is below 64 and in the
// middle or the player's own.
inline bool may_double(int cube_value, int cube_owner, int player) {
  return cube_value >= 1 && cube_value < CUBE_MAX && (cube_owner == 0 || cube_owner == player);
}
// The cube's value once a double is taken.
inline int doubled(int cube_value) { return cube_value < CUBE_MAX ? 2 * cube_value : CUBE_MAX; }

}  // namespace rules
