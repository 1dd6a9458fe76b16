// The hand-off file "gamerec.tvx" between tvxterm and tvxboard: tvxterm
// writes it before it becomes tvxboard and reads it back on return;
// tvxboard reads it at the start of a door turn. One table of offsets
// (handoff.cpp) serves the encoder and the decoder; 239 bytes, words
// little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace game {

constexpr int HANDOFF_SIZE = 239;
constexpr int HANDOFF_GAMES = 50;
constexpr int HANDOFF_DIR_SIZE = 64;
constexpr int HANDOFF_NAME_SIZE = 26;
constexpr const char* HANDOFF_FILE = "gamerec.tvx";

struct handoff_record {
  int16_t port_index;    // 0-based (COM1 = 0)
  int16_t baud;          // as given on tvxterm's command line; tvxboard widens it with sign
  int16_t irq;
  int16_t caller_seat;   // of the chosen game's record, as last fetched
  int16_t list_number;   // lobby list the game came from (2, 4 or 5); tvxboard ignores it
  int16_t reserved;      // written as 1, ignored
  int16_t local_flag;    // 1: the service runs in-process on master_dir
  int16_t game_list[HANDOFF_GAMES];  // game numbers (slot + 1) to visit; 0 after the last
  char master_dir[HANDOFF_DIR_SIZE];   // NUL-terminated
  char caller_name[HANDOFF_NAME_SIZE]; // NUL-terminated
};

// A record with the values tvxterm starts from (reserved 1, everything else 0).
handoff_record handoff_defaults();

void encode_handoff(const handoff_record& h, uint8_t out[HANDOFF_SIZE]);
// False (and *h left at defaults) when fewer than 239 bytes are given. The
// text fields always come back NUL-terminated, whatever the bytes were.
bool decode_handoff(const uint8_t* in, size_t n, handoff_record* h);

// Whole-file helpers. write: false when the file cannot be written.
// read: false when it is missing, short or unreadable (*h left at defaults).
bool write_handoff(const std::string& path, const handoff_record& h);
bool read_handoff(const std::string& path, handoff_record* h);

// The hand-off also travels with the process, as hex in TVX_HANDOFF: two
// players at one PC in one directory share gamerec.tvx, and the other one's
// terminal may write it again between this terminal's write and the
// board's read, or while this player is on the board. keep: sets it for the
// programs this one starts; own: false (and *h at defaults) without a whole one.
void keep_own_handoff(const handoff_record& h);
bool own_handoff(handoff_record* h);
// The board's and the returning terminal's read: the process's own copy,
// else the file.
bool read_own_or_file_handoff(handoff_record* h);

// A visit through tvxterm's own connection (telnet, SSH, the web page) names
// its line in this variable for every program of the visit: leaving one
// of them means back to the BBS, never a dropped line.
constexpr const char* SESSION_ENV = "TVX_SESSION";
bool in_session();
// What tvxboard asks of the tvxterm it becomes, after "bbsmode": leave the
// lobby at once by its Quit (the caller left the board), or go straight to
// the terminal view (the door was sent the abort).
constexpr const char* LEAVE_BY_QUIT = "quit";
constexpr const char* LEAVE_TO_VIEW = "view";

}  // namespace game
