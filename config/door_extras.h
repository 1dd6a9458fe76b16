// The door's settings that TVXDOOR.CFG's fixed layout has no room for, in
// a small text file of their own beside it (TVXRATE.CFG), so older readers
// of TVXDOOR.CFG never see a change: one "NAME=value" line each,
//   RATINGS=1    the ratings list is written beside the rankings (0: not)
// A missing file, an unknown line or a value out of range keeps the default.
#pragma once
#include <cstdint>
#include <string>

namespace config {

inline constexpr const char* DOOR_EXTRAS_NAME = "TVXRATE.CFG";

struct door_extras {
  int16_t ratings;  // 0/1
};

door_extras door_extras_defaults();
// False (fields unchanged) when the file cannot be read.
bool read_door_extras(const std::string& path, door_extras* x);
bool write_door_extras(const std::string& path, const door_extras& x);

}  // namespace config
