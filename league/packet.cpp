// The packet codec: every field through the project's byte codec.
#include "league/packet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bytes.h"

namespace league {

using platform::byte_reader;

// Turns packets into file bytes and back, and makes the texts and file names that go with them.
// Encoding builds the body first, each event as kind, length and payload, because the header
// carries the body's length and a CRC over both. Decoding goes the other way: the header, length
// and CRC must pass before the events are read one by one. encode_event and decode_event must
// agree byte for byte, so a changed field means changing both and the payload size. The CRC table
// is the only state kept between calls.
bool operator==(const ftn_addr& a, const ftn_addr& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}
bool is_zero(const ftn_addr& a) { return a == ftn_addr{}; }

// A decimal 0..65535 at *p, moving past it.
static bool number(const char** p, uint16_t* out) {
  const char* s = *p;
  if (*s < '0' || *s > '9') return false;
  long v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s - '0');
    // Tested after each digit, so v never gets beyond 655359 and a long row of digits cannot
    // overflow it. On failure neither *out nor *p has changed.
    if (v > 65535) return false;
    s++;
  }
  *out = static_cast<uint16_t>(v);
  *p = s;
  return true;
}

bool parse_addr(const std::string& text, ftn_addr* a) {
  ftn_addr r;
  const char* p = text.c_str();
  // The chain stops at the first mismatch, so if *p++ steps over the terminating NUL, p is not
  // read again. "21:1/100" leaves zone 21, net 1, node 100 and p at the end.
  if (!number(&p, &r.zone) || *p++ != ':' || !number(&p, &r.net) || *p++ != '/' || !number(&p, &r.node)) return false;
  if (*p == '.') {
    p++;
    if (!number(&p, &r.point)) return false;
  }
  // Text left over fails the whole address. "21:1/100.0" passes and equals "21:1/100", since a
  // missing point is also 0.
  if (*p || r.zone == 0) return false;
  *a = r;
  return true;
}

std::string addr_text(const ftn_addr& a) {
  char b[40];
  if (a.point) std::snprintf(b, sizeof b, "%u:%u/%u.%u", a.zone, a.net, a.node, a.point);
  else std::snprintf(b, sizeof b, "%u:%u/%u", a.zone, a.net, a.node);
  return b;
}

const char* refuse_text(int reason) {
  switch (reason) {
    case RF_TAKEN: return "joined first by a caller of another BBS";
    case RF_NO_GAME: return "no such league game in play";
    case RF_NOT_SEAT: return "not that BBS's seat or turn";
    case RF_ORDER: return "not the game's next turn";
    case RF_ILLEGAL: return "not a legal play of the dice";
    case RF_RESULT: return "the result does not follow from the position";
  }
  // The reason arrives as a raw byte that decode_event does not range-check, so an unknown one
  // needs a text too.
  return "refused";
}

const char* packet_error_text(int e) {
  switch (e) {
    case PK_OK: return "ok";
    case PK_SHORT: return "shorter than a packet header";
    case PK_MAGIC: return "not a league packet";
    case PK_VERSION: return "another version of the league packets";
    case PK_LENGTH: return "length does not match the header";
    case PK_CRC: return "bad CRC";
    case PK_EVENT: return "a damaged event";
  }
  return "damaged";
}

// Pass the result of an earlier call as crc to go on over a second buffer: the inversion on entry
// undoes the one on return. Header and body are covered this way without being joined.
uint32_t crc32(const void* data, size_t n, uint32_t crc) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    made = true;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (size_t i = 0; i < n; i++) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string packet_name(const ftn_addr& from, uint32_t seq) {
  uint8_t b[8];
  platform::put_s16(b, from.zone);
  platform::put_s16(b + 2, from.net);
  platform::put_s16(b + 4, from.node);
  platform::put_s16(b + 6, from.point);
  // The 21 address bits sit above the 20 sequence bits, hence the widening before the shift. The
  // largest value, 2^41 - 1, is below 36^8, so eight base-36 digits hold it whole.
  uint64_t v = static_cast<uint64_t>(crc32(b, 8) & 0x1FFFFF) << 20 | (seq & 0xFFFFF);
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name(8, '0');
  // Filled from the right with all eight places written, so small values keep their leading zeros:
  // 37 gives "00000011".
  for (int i = 7; i >= 0; i--) {
    name[static_cast<size_t>(i)] = digits[v % 36];
    v /= 36;
  }
  return name + ".TVP";
}

// --- fields ---

static void put_u32(std::string* out, uint32_t v) {
  uint8_t b[4];
  platform::put_s32(b, static_cast<int32_t>(v));
  out->append(reinterpret_cast<const char*>(b), 4);
}
static void put_u8(std::string* out, unsigned v) { out->push_back(static_cast<char>(v & 0xFF)); }
static void put_addr(std::string* out, const ftn_addr& a) {
  platform::append_s16(out, a.zone);
  platform::append_s16(out, a.net);
  platform::append_s16(out, a.node);
  platform::append_s16(out, a.point);
}
static void put_text(std::string* out, const char* field, size_t size) {
  // size must not exceed NAME_SIZE, the length of this buffer.
  char b[NAME_SIZE];
  platform::set_text(b, size, field);
  out->append(b, size);
}
static ftn_addr get_addr(byte_reader& r, size_t off) {
  ftn_addr a;
  a.zone = r.u16(off);
  a.net = r.u16(off + 2);
  a.node = r.u16(off + 4);
  a.point = r.u16(off + 6);
  return a;
}

// Each kind's payload size (fixed kinds); 0 for the kinds of varying size.
static constexpr size_t OFFER_SIZE = 44, JOIN_SIZE = 39, TURN_SIZE = 9 + BLOCK_SIZE, RESULT_SIZE = 7, RESEND_SIZE = 4,
                        REFUSE_SIZE = 10, ROW_SIZE = 42, NOTE_HEAD = 5;

// Writes the payload alone; encode_packet puts the kind and length before it. An unknown kind
// gives an empty payload, which decode_event refuses.
static std::string encode_event(const event& e) {
  std::string b;
  switch (e.kind) {
    case EV_OFFER:
      put_u32(&b, e.game);
      put_u32(&b, e.ref);
      put_addr(&b, e.bbs);
      put_u8(&b, e.skill);
      put_u8(&b, e.forfeit_days);
      put_text(&b, e.name, NAME_SIZE);
      break;
    case EV_JOIN:
      put_u32(&b, e.game);
      put_addr(&b, e.bbs);
      put_text(&b, e.name, NAME_SIZE);
      put_u8(&b, e.first_seat);
      break;
    case EV_TURN:
      put_u32(&b, e.game);
      platform::append_s16(&b, e.turn_number);
      put_u8(&b, e.seat);
      put_u8(&b, e.dice[0]);
      put_u8(&b, e.dice[1]);
      b.append(reinterpret_cast<const char*>(e.block), BLOCK_SIZE);
      break;
    case EV_RESULT:
      put_u32(&b, e.game);
      put_u8(&b, e.winner);
      put_u8(&b, e.points);
      put_u8(&b, e.reason);
      break;
    case EV_NOTE:
      put_u32(&b, e.game);
      put_u8(&b, e.seat);
      // Longer text is cut here, because the receiver refuses a note payload above 5 + 1200 bytes
      // and with it the whole packet.
      b.append(e.text, 0, MAX_NOTE);
      break;
    case EV_STANDINGS: {
      // Rows past the limit are dropped. A full table takes 2 + 1000 * 42 = 42002 bytes, which
      // fits both the 16-bit event length and MAX_BODY.
      size_t n = e.rows.size() < MAX_STANDINGS ? e.rows.size() : MAX_STANDINGS;
      platform::append_s16(&b, static_cast<int>(n));
      for (size_t i = 0; i < n; i++) {
        const standing& s = e.rows[i];
        put_text(&b, s.name, NAME_SIZE);
        put_addr(&b, s.bbs);
        platform::append_s16(&b, s.games);
        platform::append_s16(&b, s.wins);
        platform::append_s16(&b, s.points);
        platform::append_s16(&b, s.rating);
      }
      break;
    }
    case EV_RESEND: put_u32(&b, e.from_seq); break;
    case EV_REFUSE:
      put_u32(&b, e.game);
      put_u32(&b, e.ref);
      put_u8(&b, e.what);
      put_u8(&b, e.reason);
      break;
  }
  return b;
}

// One event's payload into *e; false when its size is not its kind's.
static bool decode_event(uint8_t kind, const uint8_t* data, size_t n, event* e) {
  byte_reader r(data, static_cast<long long>(n));
  *e = event{};
  e->kind = kind;
  switch (kind) {
    case EV_OFFER:
      // 4 + 4 + 8 + 1 + 1 + 26 = 44. An exact match is required, so the fixed offsets below lie
      // inside the payload.
      if (n != OFFER_SIZE) return false;
      e->game = r.u32(0);
      e->ref = r.u32(4);
      e->bbs = get_addr(r, 8);
      e->skill = r.u8(16);
      e->forfeit_days = r.u8(17);
      r.text(e->name, NAME_SIZE, 18, NAME_SIZE);
      break;
    case EV_JOIN:
      if (n != JOIN_SIZE) return false;
      e->game = r.u32(0);
      e->bbs = get_addr(r, 4);
      r.text(e->name, NAME_SIZE, 12, NAME_SIZE);
      e->first_seat = r.u8(38);
      break;
    case EV_TURN:
      if (n != TURN_SIZE) return false;
      e->game = r.u32(0);
      e->turn_number = r.u16(4);
      e->seat = r.u8(6);
      e->dice[0] = r.u8(7);
      e->dice[1] = r.u8(8);
      // Seat, dice and block are passed on as raw bytes; whether they make a legal turn is for the
      // user of the event to judge.
      r.copy(e->block, 9, BLOCK_SIZE);
      break;
    case EV_RESULT:
      if (n != RESULT_SIZE) return false;
      e->game = r.u32(0);
      e->winner = r.u8(4);
      e->points = r.u8(5);
      e->reason = r.u8(6);
      break;
    case EV_NOTE:
      // The text is taken straight from data, not through the reader, so this test alone bounds
      // it. A payload of exactly 5 bytes is an empty note.
      if (n < NOTE_HEAD || n > NOTE_HEAD + MAX_NOTE) return false;
      e->game = r.u32(0);
      e->seat = r.u8(4);
      e->text.assign(reinterpret_cast<const char*>(data) + NOTE_HEAD, n - NOTE_HEAD);
      break;
    case EV_STANDINGS: {
      size_t count = r.u16(0);
      // Comes before the resize, so a false count cannot claim memory. A payload under 2 bytes
      // fails as well, since the right side is at least 2.
      if (count > MAX_STANDINGS || n != 2 + count * ROW_SIZE) return false;
      e->rows.resize(count);
      for (size_t i = 0; i < count; i++) {
        size_t o = 2 + i * ROW_SIZE;
        standing& s = e->rows[i];
        r.text(s.name, NAME_SIZE, o, NAME_SIZE);
        s.bbs = get_addr(r, o + 26);
        s.games = r.u16(o + 34);
        s.wins = r.u16(o + 36);
        s.points = r.s16(o + 38);
        s.rating = r.u16(o + 40);
      }
      break;
    }
    case EV_RESEND:
      if (n != RESEND_SIZE) return false;
      e->from_seq = r.u32(0);
      break;
    case EV_REFUSE:
      if (n != REFUSE_SIZE) return false;
      e->game = r.u32(0);
      e->ref = r.u32(4);
      e->what = r.u8(8);
      e->reason = r.u8(9);
      break;
    default: return false;
  }
  return !r.bad;
}

std::string encode_packet(const packet& p) {
  std::string body;
  for (const event& e : p.events) {
    std::string payload = encode_event(e);
    put_u8(&body, e.kind);
    platform::append_s16(&body, static_cast<int>(payload.size()));
    body += payload;
  }
  std::string out = "TVXL";
  platform::append_s16(&out, p.version);
  platform::append_s16(&out, p.league_id);
  put_addr(&out, p.from);
  put_addr(&out, p.to);
  put_u32(&out, p.seq);
  put_u32(&out, p.ack);
  put_u32(&out, static_cast<uint32_t>(body.size()));
  // The CRC field is not in out yet, so this covers exactly the 36 bytes before it, as
  // decode_header does.
  uint32_t crc = crc32(out.data(), out.size());
  crc = crc32(body.data(), body.size(), crc);
  put_u32(&out, crc);
  return out + body;
}

packet_error decode_header(const void* data, size_t n, packet* p) {
  if (n < HEADER_SIZE) return PK_SHORT;
  byte_reader r(data, static_cast<long long>(n));
  if (std::memcmp(r.at(0, 4), "TVXL", 4) != 0) return PK_MAGIC;
  packet h;
  h.version = r.u16(4);
  h.league_id = r.u16(6);
  h.from = get_addr(r, 8);
  h.to = get_addr(r, 16);
  h.seq = r.u32(24);
  h.ack = r.u32(28);
  *p = h;
  // *p is already filled, so after a version, length or CRC error the caller can still see who
  // sent the packet. After PK_SHORT or PK_MAGIC it is untouched.
  if (h.version != PACKET_VERSION) return PK_VERSION;
  uint32_t len = r.u32(32);
  // n is at least 40 here, so the subtraction cannot wrap. A lone resend request has a body of 3 +
  // 4 = 7 bytes in a file of 47.
  if (len > MAX_BODY || len != n - HEADER_SIZE) return PK_LENGTH;
  uint32_t crc = crc32(data, 36);
  crc = crc32(static_cast<const uint8_t*>(data) + HEADER_SIZE, len, crc);
  if (crc != r.u32(36)) return PK_CRC;
  return PK_OK;
}

packet_error decode_packet(const void* data, size_t n, packet* p) {
  packet h;
  packet_error e = decode_header(data, n, &h);
  if (e != PK_OK) {
    *p = h;
    return e;
  }
  const uint8_t* body = static_cast<const uint8_t*>(data) + HEADER_SIZE;
  size_t len = n - HEADER_SIZE, off = 0;
  byte_reader r(body, static_cast<long long>(len));
  while (off < len) {
    uint8_t kind = r.u8(off);
    size_t size = r.u16(off + 1);
    // The payload must lie wholly inside the body before decode_event gets a pointer to it.
    if (r.bad || !r.has(off + 3, size)) return PK_EVENT;
    event ev;
    // One bad event refuses the whole packet: the events gathered so far stay in h and *p is left
    // unwritten.
    if (!decode_event(kind, body + off + 3, size, &ev)) return PK_EVENT;
    h.events.push_back(std::move(ev));
    // Moves on by at least 3 bytes even for an empty payload, so the loop ends.
    off += 3 + size;
  }
  *p = std::move(h);
  return PK_OK;
}

}  // namespace league
