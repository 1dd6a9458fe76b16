// Byte layouts of the game record, the master header and the message
// header. Each layout is written once, as a table of (offset, field) in
// layout_*(); the encoder and the decoder both walk that table.
#include "service/record.h"

#include <bit>
#include <cctype>
#include <cstring>

namespace service {

namespace {

// Writes each field little-endian at its offset.
struct writer {
  uint8_t* out;
  void operator()(int off, int8_t v) { out[off] = static_cast<uint8_t>(v); }
  void operator()(int off, uint8_t v) { out[off] = v; }
  void operator()(int off, int16_t v) { put_s16(out + off, v); }
  void operator()(int off, uint16_t v) { put_s16(out + off, v); }
  void operator()(int off, int32_t v) { put_s32(out + off, v); }
  template <size_t N>
  void operator()(int off, const uint8_t (&a)[N]) { std::memcpy(out + off, a, N); }
  template <size_t N>
  void operator()(int off, const char (&a)[N]) { std::memcpy(out + off, a, N); }
  void operator()(int off, const rec_date& d) {
    put_s16(out + off, d.year);
    out[off + 2] = d.day;
    out[off + 3] = d.month;
  }
  void operator()(int off, const rec_clock& c) {
    out[off] = c.minute;
    out[off + 1] = c.hour;
    out[off + 2] = c.hundredths;
    out[off + 3] = c.second;
  }
};

// Reads each field from its offset; a field that lies past the n bytes
// given is left zero (SendReview and short files read fewer than 300).
// FIXED, when not 0, is n known at compile time: the whole-file scans decode
// every slot at one length, and the bounds tests then fold away.
template <size_t FIXED>
struct reader_of {
  const uint8_t* in;
  size_t n;
  bool has(int off, size_t w) const { return static_cast<size_t>(off) + w <= (FIXED ? FIXED : n); }
  void operator()(int off, int8_t& v) { v = has(off, 1) ? static_cast<int8_t>(in[off]) : 0; }
  void operator()(int off, uint8_t& v) { v = has(off, 1) ? in[off] : 0; }
  void operator()(int off, int16_t& v) { v = has(off, 2) ? get_s16(in + off) : 0; }
  void operator()(int off, uint16_t& v) {
    v = has(off, 2) ? static_cast<uint16_t>(get_s16(in + off)) : 0;
  }
  void operator()(int off, int32_t& v) { v = has(off, 4) ? get_s32(in + off) : 0; }
  template <size_t N>
  void operator()(int off, uint8_t (&a)[N]) {
    if (has(off, N)) std::memcpy(a, in + off, N); else std::memset(a, 0, N);
  }
  template <size_t N>
  void operator()(int off, char (&a)[N]) {
    if (has(off, N)) std::memcpy(a, in + off, N); else std::memset(a, 0, N);
  }
  void operator()(int off, rec_date& d) {
    if (!has(off, 4)) { d = rec_date{}; return; }
    d.year = static_cast<uint16_t>(get_s16(in + off));
    d.day = in[off + 2];
    d.month = in[off + 3];
  }
  void operator()(int off, rec_clock& c) {
    if (!has(off, 4)) { c = rec_clock{}; return; }
    c.minute = in[off];
    c.hour = in[off + 1];
    c.hundredths = in[off + 2];
    c.second = in[off + 3];
  }
};
using reader = reader_of<0>;

// The record: 300 bytes, slot n at 6 + 300 n.
template <class R, class Op>
void layout_record(R& r, Op&& op) {
  using namespace rec_off;
  op(status, r.status);
  op(caller_seat, r.caller_seat);
  op(player_count, r.player_count);
  op(skill, r.skill);
  op(forfeit_days, r.forfeit_days);
  op(refusal, r.refusal);
  op(turn, r.turn);
  op(points, r.points);
  op(match_index, r.match_index);
  op(match_games, r.match_games);
  op(reserved10, r.reserved10);
  op(result_news, r.result_news);
  op(reserved16, r.reserved16);
  op(reserved17, r.reserved17);
  op(group_first, r.group_first);
  op(group_end, r.group_end);
  op(turn_count, r.turn_count);
  op(msg_end, r.msg_end);
  op(password, r.password);
  op(finish_time, r.finish_time);
  op(write_time, r.write_time);
  op(turn_end_time, r.turn_end_time[0]);
  op(turn_end_time + 4, r.turn_end_time[1]);
  op(start_date, r.start_date);
  op(turn_end_date, r.turn_end_date[0]);
  op(turn_end_date + 4, r.turn_end_date[1]);
  op(turn_end_clock, r.turn_end_clock[0]);
  op(turn_end_clock + 4, r.turn_end_clock[1]);
  op(msg_read, r.msg_read[0]);
  op(msg_read + 4, r.msg_read[1]);
  op(seat_name, r.seat_name[0]);
  op(seat_name + NAME_SIZE, r.seat_name[1]);
  op(game_data, r.game_data);
}

template <class H, class Op>
void layout_header(H& h, Op&& op) {
  op(0, h.file_version);
  op(2, h.game_count);
  op(4, h.header_spare);
}

template <class H, class Op>
void layout_msg_header(H& h, Op&& op) {
  op(0, h.msg_date);
  op(6, h.msg_clock);
  op(12, h.to_seat);
  op(14, h.from_seat);
  op(16, h.text_len);
}

}  // namespace

static_assert(rec_off::game_data + GAME_DATA_SIZE == RECORD_SIZE, "record is 300 bytes");
static_assert(rec_off::seat_name + 2 * NAME_SIZE == REPLY_RECORD_SIZE, "reply is bytes 0-135");

void encode_record(const game_record& r, uint8_t out[RECORD_SIZE]) {
  std::memset(out, 0, RECORD_SIZE);
  layout_record(r, writer{out});
}

void decode_record(const uint8_t* in, size_t n, game_record* r) {
  if (n > RECORD_SIZE) n = RECORD_SIZE;
  if (n == REPLY_RECORD_SIZE)
    layout_record(*r, reader_of<REPLY_RECORD_SIZE>{in, n});
  else if (n == RECORD_SIZE)
    layout_record(*r, reader_of<RECORD_SIZE>{in, n});
  else
    layout_record(*r, reader{in, n});
}

void decode_record_fields(const uint8_t in[REPLY_RECORD_SIZE], game_record* r) {
  reader_of<REPLY_RECORD_SIZE> read{in, REPLY_RECORD_SIZE};
  layout_record(*r, [&](int off, auto& field) {
    if (off < rec_off::game_data) read(off, field);
  });
}

void encode_game_reply(const game_record& r, uint8_t out[REPLY_RECORD_SIZE]) {
  uint8_t whole[RECORD_SIZE];
  encode_record(r, whole);
  std::memcpy(out, whole, REPLY_RECORD_SIZE);
}

void decode_game_reply(const uint8_t* in, int n, game_record* r) {
  if (n < 0) n = 0;
  if (n > REPLY_RECORD_SIZE) n = REPLY_RECORD_SIZE;
  decode_record(in, static_cast<size_t>(n), r);
}

void encode_header(const master_header& h, uint8_t out[HEADER_SIZE]) {
  layout_header(h, writer{out});
}

void decode_header(const uint8_t in[HEADER_SIZE], master_header* h) {
  layout_header(*h, reader{in, HEADER_SIZE});
}

void encode_msg_header(const msg_header& h, uint8_t out[MSG_HEADER_SIZE]) {
  layout_msg_header(h, writer{out});
}

void decode_msg_header(const uint8_t in[MSG_HEADER_SIZE], msg_header* h) {
  layout_msg_header(*h, reader{in, MSG_HEADER_SIZE});
}

// Names compared from byte i on, to the field's end at most.
static bool same_name_from(const char* a, const char* b, int i) {
  // Bounded: a damaged record may hold a name field without its NUL.
  // ASCII case folding, as the C locale's tolower, without a library call
  // per character (the purge compares every seat of every record).
  auto fold = [](char c) {
    int u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
  };
  for (a += i, b += i; i < NAME_SIZE; i++, a++, b++) {
    int ca = fold(*a);
    int cb = fold(*b);
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
  return true;
}

bool same_name(const char* a, const char* b) { return same_name_from(a, b, 0); }

std::string clean_player_name(const std::string& given, size_t max) {
  std::string name;
  for (char c : given) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127 || (u == ' ' && name.empty())) continue;
    name += c;
  }
  if (name.size() > max) name.resize(max);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

void neutralise_display_codes(char* text) {
  for (char* p = text; *p; p++) {
    unsigned char u = static_cast<unsigned char>(*p);
    if (u < 32 || u == 127 || u == 0x9B) *p = '.';
    else if (u == '|') *p = '!';
    else if (u == '@') *p = '*';
  }
}

bool same_name_field(const char (&a)[NAME_SIZE], const char (&b)[NAME_SIZE]) {
  // Whole fields may be read eight bytes at a time while they are the same
  // and hold no NUL: the names on one board often share a long start.
  // In the first word that differs or holds a NUL, the bytes before the
  // first difference are the same folded too: the folding compare starts
  // there, or the names end (equal) at a NUL before it.
  int i = 0;
  for (; i + 8 <= NAME_SIZE; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    uint64_t nul = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;  // lowest bit exact
    if (x == y && !nul) continue;
    if constexpr (std::endian::native != std::endian::little) break;  // bytes then in another order
    int diff = std::countr_zero(x ^ y) / 8;  // 8 when the words are the same
    int end = std::countr_zero(nul) / 8;     // 8 when there is no NUL
    if (end < diff) return true;
    return same_name_from(a, b, i + diff);
  }
  return same_name_from(a, b, i);
}

}  // namespace service
