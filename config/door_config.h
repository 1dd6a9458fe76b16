// The sysop's settings record and its file TVXDOOR.CFG: game slots, automatic
// deletion, rankings files, the terminal archive named in the greeting, and
// the local screen switches. doorsetup writes it; tvxdoor reads it at every
// start, and tvxterm in local mode. The file is six text numbers followed by
// fixed binary blocks (145 bytes in version 2, 141 in version 1).
#pragma once
#include <cstdint>
#include <string>

namespace config {

inline constexpr const char* DOOR_CONFIG_NAME = "TVXDOOR.CFG";

struct door_config {
  int16_t status_line;    // 0/1: console status line on the local screen
  int16_t local_display;  // 0/1: show transaction data locally
  int16_t delete_days;    // 10-9999
  int16_t max_games;      // 200-2000 game slots in the master file
  int16_t winners_only;   // 0/1
  char ascii_rankings_path[41];
  char ansi_rankings_path[41];
  char terminal_archive[13];
};

// The game service (tvxdoor, tvxterm) defaults to 200 games, doorsetup to 500.
enum door_user { DOOR_SERVICE, DOOR_SETUP };
door_config door_defaults(door_user who);

inline constexpr int16_t MIN_GAMES = 200, MAX_GAMES = 2000;
inline constexpr int16_t MIN_DELETE_DAYS = 10, MAX_DELETE_DAYS = 9999;

// False for a rankings path whose file name is one of the door's own files
// (any *.tvx such as master.tvx, master.new, master.old, a settings *.cfg):
// the rankings written there would replace it, the master file with every
// game in it. The file name is compared whatever its letter case.
bool rankings_path_allowed(const char* path);

// Reads the file at path (the caller forms it: DOOR_CONFIG_NAME in the current
// directory, or the master-file directory + DOOR_CONFIG_NAME). Version 1 and 2
// files are read. Returns false, leaving *cfg unchanged, when the file cannot be
// opened, has another version or a damaged layout; otherwise takes each field
// whose value is in range (the others keep their current value) and returns true.
// A rankings path that rankings_path_allowed refuses is not taken either.
// A "\\" in the rankings paths is taken as "/".
bool read_door_config(const std::string& path, door_config* cfg);

// Writes a version 2 file (through a temporary file, so a failed write leaves
// the old one). False when it cannot be written.
bool write_door_config(const std::string& path, const door_config& cfg);

std::string encode_door_config(const door_config& cfg);
// version_out (may be null) receives the file's version when it decodes.
bool decode_door_config(const std::string& bytes, door_config* cfg, int* version_out);

}  // namespace config
