// The game record (300 bytes per slot), the master file header (6 bytes) and
// the message header (18 bytes): the in-memory form with the field names the
// other subsystems use, and the byte-exact encoders and decoders. Each
// layout is one table of offsets (record.cpp) that the reader and the
// writer share; nothing is ever copied to a file as a struct.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bytes.h"

namespace service {

constexpr int RECORD_SIZE = 300;
constexpr int HEADER_SIZE = 6;
constexpr int REPLY_RECORD_SIZE = 136;  // SendGame answers with bytes 0 to 135
constexpr int GAME_DATA_SIZE = 164;
constexpr int NAME_SIZE = 26;
constexpr int PASSWORD_SIZE = 9;
constexpr int MSG_HEADER_SIZE = 18;
constexpr int MAX_MSG_TEXT = 1200;
constexpr int16_t FILE_VERSION = 2;
constexpr int16_t HEADER_SPARE = 0x0070;
constexpr int MAX_SLOTS = 2000;          // the share file has one lock byte per slot
constexpr int CREATION_LOCK = 2000;      // the share file's byte for placing a match
constexpr int SHARE_SIZE = 2001;
constexpr int RANKINGS_LOCK = 2001;     // past the share file's end: rankings rebuilds take turns

// Stored values of `status`.
enum stored_status : int8_t {
  ST_EMPTY = 0, ST_PLAY = 1, ST_FINISHED = 5, ST_AWAITING = 6, ST_NEEDING = 7,
  ST_FURTHER = 8, ST_EXPIRED = 9
};

struct rec_date { uint16_t year; uint8_t day; uint8_t month; };          // DOS getdate order on disk
struct rec_clock { uint8_t minute; uint8_t hour; uint8_t hundredths; uint8_t second; };

struct game_record {
  int8_t status;
  uint8_t caller_seat;
  uint8_t player_count;
  uint8_t skill;
  uint8_t forfeit_days;
  uint8_t refusal;
  uint8_t turn;
  uint8_t points;          // one byte on disk; up to 192 (cube 64, backgammon), so unsigned here
  uint8_t match_index;
  uint8_t match_games;
  uint8_t reserved10[5];   // kept as found, so conversion copies them unchanged
  // The seat (1 or 2) not yet told how the game ended, when the other
  // player's act ended it (a dropped double, a resignation, a forfeit
  // claim); 0 none. A byte that was reserved (zero): older files read as
  // nothing to tell.
  uint8_t result_news;
  uint8_t reserved16;
  uint8_t reserved17[4];
  int16_t group_first;
  int16_t group_end;
  int16_t turn_count;
  int32_t msg_end;
  char password[PASSWORD_SIZE];
  int32_t finish_time;
  int32_t write_time;
  int32_t turn_end_time[2];
  rec_date start_date;
  rec_date turn_end_date[2];
  rec_clock turn_end_clock[2];
  int32_t msg_read[2];
  char seat_name[2][NAME_SIZE];
  uint8_t game_data[GAME_DATA_SIZE];
};

struct master_header {
  int16_t file_version;
  int16_t game_count;
  int16_t header_spare;
};

struct msg_header {
  char msg_date[6];
  char msg_clock[6];
  int16_t to_seat;
  int16_t from_seat;
  int16_t text_len;
};

// Field offsets of the record, for readers of raw replies (SendGame's 136 bytes).
namespace rec_off {
constexpr int status = 0, caller_seat = 1, player_count = 2, skill = 3, forfeit_days = 4,
              refusal = 5, turn = 6, points = 7, match_index = 8, match_games = 9,
              reserved10 = 10, result_news = 15, reserved16 = 16, reserved17 = 17, group_first = 21, group_end = 23,
              turn_count = 25, msg_end = 27, password = 31, finish_time = 40, write_time = 44,
              turn_end_time = 48, start_date = 56, turn_end_date = 60, turn_end_clock = 68,
              msg_read = 76, seat_name = 84, game_data = 136;
}

void encode_record(const game_record& r, uint8_t out[RECORD_SIZE]);
// Decodes the first n bytes (n <= 300); fields beyond n are zero.
void decode_record(const uint8_t* in, size_t n, game_record* r);
// Decodes bytes 0 to 135 and leaves r's game data as it was: the whole-file
// scans, which look at every slot's fields and never at its game.
void decode_record_fields(const uint8_t in[REPLY_RECORD_SIZE], game_record* r);

// SendGame's reply: bytes 0 to 135 of the record. The decoder takes the n
// bytes received (fewer, or none, leave the fields missing zero).
void encode_game_reply(const game_record& r, uint8_t out[REPLY_RECORD_SIZE]);
void decode_game_reply(const uint8_t* in, int n, game_record* r);

void encode_header(const master_header& h, uint8_t out[HEADER_SIZE]);
void decode_header(const uint8_t in[HEADER_SIZE], master_header* h);

void encode_msg_header(const msg_header& h, uint8_t out[MSG_HEADER_SIZE]);
void decode_msg_header(const uint8_t in[MSG_HEADER_SIZE], msg_header* h);

// A stored 1 to 4 is a game in play (2 to 4 reach the file when a record
// holding a caller-relative status is written back).
inline int stored_state(int8_t s) { return (s >= 1 && s <= 4) ? 1 : s; }

// Letter case ignored, as the service compares player names; at most 26 bytes.
bool same_name(const char* a, const char* b);
// The same for two whole name fields, faster.
bool same_name_field(const char (&a)[NAME_SIZE], const char (&b)[NAME_SIZE]);
// A player's name as the games file it, from a drop file or a command line:
// control bytes dropped (a stray CR of a CR CR LF line, an ESC of a colour
// code: the name reaches the rankings every caller reads and match file
// names), blanks off at the start, cut to max bytes, blanks off at the end.
// Empty when nothing is left.
std::string clean_player_name(const std::string& given, size_t max = NAME_SIZE - 1);
// A name as files that BBSes display (rankings, ratings) show it, in place:
// nothing in it can act as a display code there. Control bytes and the
// 8-bit CSI 0x9B become '.', the pipe of pipe colour codes ("|14") '!',
// the at-sign of @-codes ("@X0F", "@USER@") '*'. The master file keeps the
// name as it was.
void neutralise_display_codes(char* text);

// The byte codec, under the names the service's code and tests use.
using platform::get_s16;
using platform::get_s32;
using platform::put_s16;
using platform::put_s32;
using platform::set_text;

}  // namespace service
