// The payloads of the requests (requests.h) and of their replies: one
// encoder and one decoder for each, called by the game service and by the
// client programs alike, so each layout is written down once. Decoders that
// take n read the n bytes received; a field that lies past them reads as 0.
//
// Not here: SendGame's reply is the first 136 bytes of the game record and the
// message header (MsgHeader, SendMsg) is the message file's; their codecs
// are the service's records (service/record.h). The position block (MainData,
// SendMain) is the rules layer's (rules/block.h): MainData is stored only
// when it follows from the stored position by the rules; message text
// (MsgData, SendMsgTxt) and the rankings text travel as they are. SendStatus's
// reply is the service's status table itself, one signed byte per slot.
#pragma once
#include <cstdint>

namespace lnk {

constexpr int SLOT_SIZE = 2;
constexpr int GAME_NUMB_REQUEST_SIZE = 4;
constexpr int WIRE_NAME_SIZE = 26;       // a player name in a payload
constexpr int BASICS_REPLY_SIZE = 78;
constexpr int NEW_GAME_SIZE = 22;
constexpr int NEW_GAME_PASSWORD_SIZE = 9;
constexpr int MINS_LEFT_SIZE = 4;
constexpr int FIND_INACTIVE_REPLY_SIZE = 2;  // a game number
constexpr int WINNER_SIZE = 2;
constexpr int REVIEW_ORIGINAL_SIZE = 69;  // the original table's SendReview reply
constexpr int REVIEW_REPLY_SIZE = 71;     // this door's: how the game ended follows
constexpr int REVIEW_NAME_SHOWN = 14;    // characters of each name SendReview carries
constexpr int MSG_PTR_SIZE = 4;
constexpr int PROTOCOL_VERSION = 2;

// LockGame's one-byte reply.
constexpr uint8_t LOCK_TAKEN = 1, LOCK_IN_USE = 2;
// MsgData's one-byte reply: whether the note is in the game's message file;
// NOTE_FILE_FULL: not stored, because the game holds as many notes as the
// sysop allows (a board that knows only 0 and 1 shows it as not stored).
constexpr uint8_t NOTE_NOT_STORED = 0, NOTE_STORED = 1, NOTE_FILE_FULL = 2;

// ---- the slot argument: SendGame, ChangeJoin, ChangeWait, LockGame,
// UnlockGame, SetRefusable, SetWaiting, SendReview ----
// The 0-based slot (game number - 1), s16.
void encode_slot(int slot, uint8_t out[SLOT_SIZE]);
int decode_slot(const uint8_t in[SLOT_SIZE]);

// ---- ChangeJoin: the slot, then the password the joining caller gave
// (NUL-padded; empty for a game without one, and when leaving) ----
constexpr int JOIN_SIZE = SLOT_SIZE + NEW_GAME_PASSWORD_SIZE;
struct join_request {
  int16_t slot;
  char password[NEW_GAME_PASSWORD_SIZE];
};
void encode_join(const join_request& r, uint8_t out[JOIN_SIZE]);
// n bytes received; a request of the slot alone carries no password.
join_request decode_join(const uint8_t* in, int n);

// ---- GameNumb: the slot in bytes 0 to 1, a seat in byte 3 ----
struct game_numb_request {
  int16_t slot;
  uint8_t seat;
};
void encode_game_numb(const game_numb_request& r, uint8_t out[GAME_NUMB_REQUEST_SIZE]);
game_numb_request decode_game_numb(const uint8_t in[GAME_NUMB_REQUEST_SIZE]);

// ---- SendBasics' request: one byte of what this client takes beyond the
// original table. A door of the original table reads no request data, and
// a client of it sends none (which reads as 0). ----
constexpr int BASICS_REQUEST_SIZE = 1;
constexpr uint8_t TAKES_NOTICES = 1;  // bit 0: the client shows a DoorNotice (requests.h)
uint8_t decode_basics_request(const uint8_t* in, int n);

// ---- SendBasics' reply ----
struct basics_reply {
  int16_t game_count;
  int16_t reserved;     // always 1, passed on unread
  int16_t version;      // PROTOCOL_VERSION
  char caller_name[WIRE_NAME_SIZE];
  // Byte 32, reserved zero in the original table: 1 when the BBS belongs to
  // a league between BBSes (its callers may begin league games, and
  // SendRankings with the data byte 1 gives the league's list). Clients of
  // the original table read only the fields above.
  uint8_t league;
};
void encode_basics_reply(const basics_reply& r, uint8_t out[BASICS_REPLY_SIZE]);
basics_reply decode_basics_reply(const uint8_t* in, int n);

// ---- SendingNew: the new match's settings ----
struct new_game_request {
  int16_t game_count;   // the caller's count of games (the service does not read it)
  uint8_t skill;        // 0 Beginner, else Expert
  uint8_t match_games;
  uint8_t refusal;
  uint8_t forfeit_days;
  char password[NEW_GAME_PASSWORD_SIZE];  // empty for none
  // Byte 21, not read by a door of the original table: 1 asks for a league
  // game, offered on every BBS of the league (a door without one begins a
  // game of its own BBS).
  uint8_t league;
};
void encode_new_game(const new_game_request& r, uint8_t out[NEW_GAME_SIZE]);
// False, leaving *r as it was, when fewer than NEW_GAME_SIZE bytes came: the
// service begins no match then. The password is taken as received, its last
// byte made NUL.
bool decode_new_game(const uint8_t* in, int n, new_game_request* r);

// ---- SendRankings: no data for the BBS's own rankings; one byte 1 for
// the league's list (a door without a league, or of the original table,
// sends its own rankings either way) ----
constexpr uint8_t RANKINGS_LEAGUE = 1;

// ---- SendMinsLeft's reply ----
struct mins_left_reply {
  int16_t mins_left;    // minutes left in the caller's visit
  int16_t mins_event;   // minutes to the BBS's next event
};
void encode_mins_left(const mins_left_reply& r, uint8_t out[MINS_LEFT_SIZE]);
mins_left_reply decode_mins_left(const uint8_t* in, int n);

// ---- FindInactive's reply: a 1-based game number, or 0 ----
void encode_game_number(int game, uint8_t out[FIND_INACTIVE_REPLY_SIZE]);
int decode_game_number(const uint8_t* in, int n);

// ---- SendGame's reply, byte 136: what the door does beyond the original
// table. The reply is the 136 record bytes followed by this one byte (137
// in all); a door of the original table sends 136, which reads as 0.
// Readers of the record take bytes 0 to 135 only. ----
constexpr int GAME_REPLY_FLAGS_AT = 136;
constexpr int GAME_REPLY_SIZE = GAME_REPLY_FLAGS_AT + 1;
constexpr uint8_t DOOR_ROLLS = 1;  // bit 0: the door rolls the dice (RollDice)
uint8_t decode_game_reply_flags(const uint8_t* in, int n);

// ---- RollDice's reply: the two dice the door rolled; 0 0 for refused ----
constexpr int DICE_SIZE = 2;
struct dice_reply {
  uint8_t d0, d1;
};
void encode_dice(const dice_reply& d, uint8_t out[DICE_SIZE]);
// A reply too short, or a die outside 1..6, reads as refused (0 0).
dice_reply decode_dice(const uint8_t* in, int n);

// ---- SetWinner: the winner's seat and the points won. The door records a
// result only when the stored position shows it (the MainData before has
// stored the end), and the points are its own; the ones sent are checked
// against them. ----
struct winner_request {
  uint8_t seat;
  uint8_t points;
};
void encode_winner(const winner_request& r, uint8_t out[WINNER_SIZE]);
winner_request decode_winner(const uint8_t in[WINNER_SIZE]);

// ---- MatchStatus's reply: per game of the match, in slot order ----
struct match_game {
  uint8_t turn;         // the winner's seat once the game is over
  uint8_t points;
};
// Returns the bytes written, 2 per game.
int encode_match_status(const match_game* games, int count, uint8_t* out);
// Returns the games read, at most max.
int decode_match_status(const uint8_t* in, int n, match_game* games, int max);

// ---- SendReview's reply: the original 69 bytes, then byte 69 how a
// finished game ended (GAME_END_*) and byte 70 bit 0 set when the caller is
// the player still to be told of it: the other player's act ended it (a
// dropped double or a resignation, which the caller won; a forfeit claim,
// which the caller lost) since the caller last saw the game. A door of the
// original table sends 69 bytes, which read as nothing known. ----
enum game_end : uint8_t {
  GAME_END_NONE = 0,         // not over, or not known
  GAME_END_BORNE_OFF = 1,
  GAME_END_DROPPED = 2,      // the double was declined
  GAME_END_RESIGNED = 3,
  GAME_END_FORFEIT = 4,      // the winner claimed the idle loser's game
};
struct review_date {
  uint16_t year;
  uint8_t day;
  uint8_t month;
};
struct review_reply {
  int8_t status;        // caller-relative, as the service has it
  uint8_t skill;
  uint8_t forfeit_days;
  uint8_t turn;
  uint8_t points;
  uint8_t match_index;
  uint8_t match_games;
  int16_t turn_count;
  review_date turn_end_date[2];
  char seat_name[2][REVIEW_NAME_SHOWN + 1];
  uint8_t end;          // GAME_END_*
  bool news;            // the caller is still to be told how it ended
};
// Each name is cut to its first REVIEW_NAME_SHOWN characters.
void encode_review(const review_reply& r, uint8_t out[REVIEW_REPLY_SIZE]);
review_reply decode_review(const uint8_t* in, int n);

// ---- SendMsgPtr's reply: the caller's new read offset, s32 ----
void encode_msg_ptr(int32_t offset, uint8_t out[MSG_PTR_SIZE]);
// False, leaving *offset, when fewer than MSG_PTR_SIZE bytes came.
bool decode_msg_ptr(const uint8_t* in, int n, int32_t* offset);

// ---- SendStatus's reply: count signed bytes; those not received read as 0 ----
void decode_status(const uint8_t* in, int n, int count, int8_t* table);

}  // namespace lnk
