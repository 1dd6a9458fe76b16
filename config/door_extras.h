// The door's settings that TVXDOOR.CFG's fixed layout has no room for, in
// a small text file of their own beside it (TVXRATE.CFG), so older readers
// of TVXDOOR.CFG never see a change: one "NAME=value" line each,
//   RATINGS=1    the ratings list is written beside the rankings (0: not)
//   WAITING=22   games one caller may hold waiting for an opponent (1-2000)
//   NOTES=50     notes one game's message file holds at most (1-1000)
// A missing file, an unknown line or a value out of range keeps the default.
#pragma once
#include <cstdint>
#include <string>

namespace config {

inline constexpr const char* DOOR_EXTRAS_NAME = "TVXRATE.CFG";

inline constexpr int16_t MIN_WAITING = 1, MAX_WAITING = 2000, DEFAULT_WAITING = 22;
inline constexpr int16_t MIN_NOTES = 1, MAX_NOTES = 1000, DEFAULT_NOTES = 50;

struct door_extras {
  int16_t ratings;        // 0/1
  int16_t waiting_games;  // two matches of the most games the lobby offers, by default
  int16_t notes_waiting;
};

door_extras door_extras_defaults();
// False (fields unchanged) when the file cannot be read.
bool read_door_extras(const std::string& path, door_extras* x);
bool write_door_extras(const std::string& path, const door_extras& x);

}  // namespace config
