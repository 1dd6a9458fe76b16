// The caller's settings record and its file TVXBOARD.CFG: serial port, the
// directories and batch name termsetup needs, and the game program's display
// preferences. termsetup writes it; tvxboard reads it at start and rewrites it
// when its option pages close. The file is text numbers followed by one
// 224-byte binary block; encode/decode work on bytes so they can be fuzzed.
#pragma once
#include <cstdint>
#include <string>

namespace config {

inline constexpr const char* CLIENT_CONFIG_NAME = "TVXBOARD.CFG";

struct client_config {
  int16_t com_port;         // 1-4
  int16_t irq_line;         // 0-15, 0 = the port's usual line
  int16_t setup_done;       // 1 once termsetup completed its first full run
  int16_t view_speed;       // 0 "Full Out" .. 6 "Crawl"
  int16_t view_speed_copy;  // kept equal to view_speed
  int32_t baud_rate;        // 0 = leave the port's rate, else one of valid_baud_rate()
  char batch_name[9];
  char game_dir[65];
  char comm_dir[65];
  int16_t click_sound;  // 0/1
  int16_t dice_sound;   // 0/1
  int16_t checker_colour[3];
  int16_t die_colour[3];
  int16_t pip_colour[3];
  char player_name[3][21];
};

// Who asks for defaults: the game program starts at view speed 2, termsetup at 3.
enum client_user { CLIENT_BOARD, CLIENT_SETUP };

// Defaults for a missing file. install_dir (platform::program_dir()) takes the
// place of the DOS default "c:\tvxboard" for game_dir; a trailing "/" is
// dropped, and a directory too long for the field leaves game_dir empty.
client_config client_defaults(client_user who, const std::string& install_dir);

// Reads the file at path into *cfg. Returns false, leaving *cfg unchanged, when
// the file cannot be opened or its layout is damaged (numbers missing, block
// short). Otherwise takes every field whose value is in range, keeps the current
// value of any other, and returns true. termsetup runs its introduction unless
// this returns true with setup_done 1.
bool read_client_config(const std::string& path, client_config* cfg);

// Writes the whole record to path (through a temporary file, so a failed write
// leaves the old file). Returns false, writing nothing, when the file cannot be
// written or batch_name begins with a digit (the layout cannot hold that).
bool write_client_config(const std::string& path, const client_config& cfg);

// The file's bytes, and their decoding with the same rules as the reader.
std::string encode_client_config(const client_config& cfg);
bool decode_client_config(const std::string& bytes, client_config* cfg);

bool valid_baud_rate(long rate);  // 0, 150, 300, ... 57600 (14400 is not one)

// Copies s into a fixed field of size n (NUL-terminated, rest zeroed), as
// platform::set_text does.
void set_field(char* field, size_t n, const char* s);
template <size_t N>
void set_field(char (&field)[N], const char* s) {
  set_field(field, N, s);
}

}  // namespace config
