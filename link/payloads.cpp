// The payload layouts: each encoder and its decoder sit side by side and
// name the same offsets.
#include "link/payloads.h"

#include <cstring>

#include "platform/bytes.h"

namespace lnk {

using platform::byte_reader;
using platform::put_s16;
using platform::put_s32;

namespace {

namespace basics {
// The name's 26 bytes run from 6 to 31, so the league byte at 32 follows directly; bytes 33 to 77
// belong to no field and go out as zeros.
constexpr int game_count = 0, reserved = 2, version = 4, caller_name = 6, league = 32;
}
static_assert(basics::caller_name + WIRE_NAME_SIZE <= BASICS_REPLY_SIZE, "basics reply layout");

namespace newgame {
// The settings are not contiguous: bytes 4, 6 to 8, 10 and 11 lie between the fields and are sent
// as zero. The password fills 12 to 20, and league takes the last byte, 21.
constexpr int game_count = 0, skill = 2, match_games = 3, refusal = 5, forfeit_days = 9, password = 12, league = 21;
}
static_assert(newgame::password + NEW_GAME_PASSWORD_SIZE <= newgame::league && newgame::league < NEW_GAME_SIZE,
              "new game layout");

namespace review {
// turn_end_date covers two dates of 4 bytes each (9 to 16), and seat_name two fields of 26 bytes
// (17 to 68).
constexpr int status = 0, skill = 1, forfeit_days = 2, turn = 3, points = 4, match_index = 5, match_games = 6,
              turn_count = 7, turn_end_date = 9, seat_name = 17, end = 69, news = 70;
}
// 17 + 2 * 26 = 69: the names end exactly where the original reply does, so the end and news bytes
// can follow without moving an older field.
static_assert(review::seat_name + 2 * WIRE_NAME_SIZE == REVIEW_ORIGINAL_SIZE, "review reply layout");
static_assert(review::news + 1 == REVIEW_REPLY_SIZE, "review reply layout");

}  // namespace

// ---- slot, GameNumb ----

void encode_slot(int slot, uint8_t out[SLOT_SIZE]) { put_s16(out, slot); }

int decode_slot(const uint8_t in[SLOT_SIZE]) { return byte_reader(in, SLOT_SIZE).s16(0); }

void encode_join(const join_request& r, uint8_t out[JOIN_SIZE]) {
  put_s16(out, r.slot);
  // The buffer is not cleared first, so the padding behind a short password has to come from
  // set_text.
  platform::set_text(out + SLOT_SIZE, NEW_GAME_PASSWORD_SIZE, r.password);
}

join_request decode_join(const uint8_t* in, int n) {
  byte_reader b(in, n);
  join_request r{};
  r.slot = b.s16(0);
  // An older client sends the slot alone, or a password cut short.
  if (b.n > SLOT_SIZE) {
    // The test above keeps the subtraction from going below zero. A request of 5 bytes gives 3
    // password characters; one of 11 bytes or more gives 9, the full field.
    size_t have = b.n - SLOT_SIZE < NEW_GAME_PASSWORD_SIZE ? b.n - SLOT_SIZE : NEW_GAME_PASSWORD_SIZE;
    b.text(r.password, sizeof r.password, SLOT_SIZE, have);
  }
  return r;
}

void encode_game_numb(const game_numb_request& r, uint8_t out[GAME_NUMB_REQUEST_SIZE]) {
  // No field covers byte 2, so without the clearing it would carry whatever the caller's buffer
  // held.
  std::memset(out, 0, GAME_NUMB_REQUEST_SIZE);
  put_s16(out, r.slot);
  out[3] = r.seat;
}

game_numb_request decode_game_numb(const uint8_t in[GAME_NUMB_REQUEST_SIZE]) {
  byte_reader b(in, GAME_NUMB_REQUEST_SIZE);
  return game_numb_request{b.s16(0), b.u8(3)};
}

// ---- SendBasics ----

uint8_t decode_basics_request(const uint8_t* in, int n) { return n >= BASICS_REQUEST_SIZE ? in[0] : 0; }

void encode_basics_reply(const basics_reply& r, uint8_t out[BASICS_REPLY_SIZE]) {
  std::memset(out, 0, BASICS_REPLY_SIZE);
  put_s16(out + basics::game_count, r.game_count);
  put_s16(out + basics::reserved, r.reserved);
  put_s16(out + basics::version, r.version);
  platform::set_text(out + basics::caller_name, WIRE_NAME_SIZE, r.caller_name);
  out[basics::league] = r.league;
}

basics_reply decode_basics_reply(const uint8_t* in, int n) {
  byte_reader b(in, n);
  basics_reply r{};
  r.game_count = b.s16(basics::game_count);
  r.reserved = b.s16(basics::reserved);
  r.version = b.s16(basics::version);
  b.text(r.caller_name, sizeof r.caller_name, basics::caller_name, WIRE_NAME_SIZE);
  // Exactly 1 means a league; any other value, like the zero of a reply that ends before this
  // byte, decodes as 0.
  r.league = b.u8(basics::league) == 1;
  return r;
}

// ---- SendingNew ----

void encode_new_game(const new_game_request& r, uint8_t out[NEW_GAME_SIZE]) {
  std::memset(out, 0, NEW_GAME_SIZE);
  put_s16(out + newgame::game_count, r.game_count);
  out[newgame::skill] = r.skill;
  out[newgame::match_games] = r.match_games;
  out[newgame::refusal] = r.refusal;
  out[newgame::forfeit_days] = r.forfeit_days;
  platform::set_text(out + newgame::password, NEW_GAME_PASSWORD_SIZE, r.password);
  out[newgame::league] = r.league;
}

bool decode_new_game(const uint8_t* in, int n, new_game_request* r) {
  byte_reader b(in, n);
  // This has to come before the first assignment, because the fields below are written straight
  // into the caller's struct.
  if (!b.has(0, NEW_GAME_SIZE)) return false;  // the whole request, or nothing of it
  r->game_count = b.s16(newgame::game_count);
  r->skill = b.u8(newgame::skill);
  r->match_games = b.u8(newgame::match_games);
  r->refusal = b.u8(newgame::refusal);
  r->forfeit_days = b.u8(newgame::forfeit_days);
  b.copy(r->password, newgame::password, NEW_GAME_PASSWORD_SIZE);
  // The copy takes the 9 bytes as they came, possibly without a NUL, so the last one is
  // overwritten: at most 8 characters of password count.
  r->password[NEW_GAME_PASSWORD_SIZE - 1] = 0;
  r->league = b.u8(newgame::league) == 1;
  return true;
}

// ---- SendMinsLeft, FindInactive, SetWinner ----

void encode_mins_left(const mins_left_reply& r, uint8_t out[MINS_LEFT_SIZE]) {
  put_s16(out, r.mins_left);
  put_s16(out + 2, r.mins_event);
}

mins_left_reply decode_mins_left(const uint8_t* in, int n) {
  byte_reader b(in, n);
  return mins_left_reply{b.s16(0), b.s16(2)};
}

void encode_game_number(int game, uint8_t out[FIND_INACTIVE_REPLY_SIZE]) { put_s16(out, game); }

int decode_game_number(const uint8_t* in, int n) { return byte_reader(in, n).s16(0); }

void encode_winner(const winner_request& r, uint8_t out[WINNER_SIZE]) {
  out[0] = r.seat;
  out[1] = r.points;
}

winner_request decode_winner(const uint8_t in[WINNER_SIZE]) {
  byte_reader b(in, WINNER_SIZE);
  return winner_request{b.u8(0), b.u8(1)};
}

// ---- SendGame's flags and RollDice ----

uint8_t decode_game_reply_flags(const uint8_t* in, int n) { return n > GAME_REPLY_FLAGS_AT ? in[GAME_REPLY_FLAGS_AT] : 0; }

void encode_dice(const dice_reply& d, uint8_t out[DICE_SIZE]) {
  out[0] = d.d0;
  out[1] = d.d1;
}

dice_reply decode_dice(const uint8_t* in, int n) {
  // The length is tested first, so a reply of 0 or 1 bytes is never indexed. One bad die refuses
  // both: 6 and 7 give 0 0, not 6 0.
  if (n < DICE_SIZE || in[0] < 1 || in[0] > 6 || in[1] < 1 || in[1] > 6) return dice_reply{0, 0};
  return dice_reply{in[0], in[1]};
}

// ---- MatchStatus ----

int encode_match_status(const match_game* games, int count, uint8_t* out) {
  // Game i takes bytes 2i and 2i + 1, so out needs room for 2 * count bytes.
  for (int i = 0; i < count; i++) {
    out[2 * i] = games[i].turn;
    out[2 * i + 1] = games[i].points;
  }
  return 2 * count;
}

int decode_match_status(const uint8_t* in, int n, match_game* games, int max) {
  byte_reader b(in, n);
  // An odd last byte is dropped: 7 bytes give 3 games.
  int count = static_cast<int>(b.n / 2);
  // Capped before the loop, since games has room for max entries only.
  if (count > max) count = max;
  for (int i = 0; i < count; i++) games[i] = match_game{b.u8(2 * i), b.u8(2 * i + 1)};
  return count;
}

// ---- SendReview ----

void encode_review(const review_reply& r, uint8_t out[REVIEW_REPLY_SIZE]) {
  // Each name field is 26 bytes wide but at most 15 are handed to set_text below, so the clearing
  // is what zeroes the rest.
  std::memset(out, 0, REVIEW_REPLY_SIZE);
  // A negative status travels as its two's complement byte: -1 goes out as 0xFF, and decode_review
  // casts it back to -1.
  out[review::status] = static_cast<uint8_t>(r.status);
  out[review::skill] = r.skill;
  out[review::forfeit_days] = r.forfeit_days;
  out[review::turn] = r.turn;
  out[review::points] = r.points;
  out[review::match_index] = r.match_index;
  out[review::match_games] = r.match_games;
  put_s16(out + review::turn_count, r.turn_count);
  for (int k = 0; k < 2; k++) {
    // Each date is the year in two bytes, then day, then month. The second one starts at 9 + 4 =
    // 13, with its day at 15 and its month at 16.
    uint8_t* d = out + review::turn_end_date + 4 * k;
    put_s16(d, r.turn_end_date[k].year);
    d[2] = r.turn_end_date[k].day;
    d[3] = r.turn_end_date[k].month;
    // The names stand 26 bytes apart although 14 characters and a NUL are the most written, so the
    // second starts at 43.
    platform::set_text(out + review::seat_name + WIRE_NAME_SIZE * k, REVIEW_NAME_SHOWN + 1, r.seat_name[k]);
  }
  out[review::end] = r.end;
  out[review::news] = r.news ? 1 : 0;
}

review_reply decode_review(const uint8_t* in, int n) {
  byte_reader b(in, n);
  review_reply r{};
  r.status = static_cast<int8_t>(b.u8(review::status));
  r.skill = b.u8(review::skill);
  r.forfeit_days = b.u8(review::forfeit_days);
  r.turn = b.u8(review::turn);
  r.points = b.u8(review::points);
  r.match_index = b.u8(review::match_index);
  r.match_games = b.u8(review::match_games);
  r.turn_count = b.s16(review::turn_count);
  for (int k = 0; k < 2; k++) {
    int d = review::turn_end_date + 4 * k;
    r.turn_end_date[k] = review_date{b.u16(d), b.u8(d + 2), b.u8(d + 3)};
    b.text(r.seat_name[k], sizeof r.seat_name[k], review::seat_name + WIRE_NAME_SIZE * k, REVIEW_NAME_SHOWN);
  }
  uint8_t end = b.u8(review::end);
  // An end code above 4, such as one added by a later door, is taken as not known rather than
  // passed on as a value outside game_end.
  r.end = end <= GAME_END_FORFEIT ? end : static_cast<uint8_t>(GAME_END_NONE);
  // Uses the end just checked, not the raw byte, so news is never reported without a known ending.
  // Testing bit 0 alone leaves the other bits free to be set.
  r.news = r.end != GAME_END_NONE && (b.u8(review::news) & 1);
  return r;
}

// ---- SendMsgPtr, SendStatus ----

void encode_msg_ptr(int32_t offset, uint8_t out[MSG_PTR_SIZE]) { put_s32(out, offset); }

bool decode_msg_ptr(const uint8_t* in, int n, int32_t* offset) {
  byte_reader b(in, n);
  int32_t v = b.s32(0);
  // The reader notes a read past the received bytes in bad, so the test must follow the read. It
  // tells a short reply from a genuine offset of 0.
  if (b.bad) return false;
  *offset = v;
  return true;
}

void decode_status(const uint8_t* in, int n, int count, int8_t* table) {
  // A short list leaves the rest of the slots empty.
  byte_reader b(in, n);
  // The loop runs over count, not n: table must hold count entries, and bytes received beyond them
  // are ignored.
  for (int i = 0; i < count; i++) table[i] = b.s8(static_cast<size_t>(i));
}

}  // namespace lnk
