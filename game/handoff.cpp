// Encoder and decoder of the hand-off file, over one table of offsets.
#include "game/handoff.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bytes.h"

namespace game {

using platform::put_s16;

namespace {

// The file's layout: the only place its offsets are written down.
namespace off {
// Each field starts where the one before it ends: 50 game words from 14 reach 114, 35 spare bytes
// reach 149, and 64 directory bytes reach 213.
constexpr int port_index = 0, baud = 2, irq = 4, caller_seat = 6, list_number = 8, reserved = 10,
              local_flag = 12, game_list = 14, spare = 114, master_dir = 149, caller_name = 213;
constexpr int spare_size = 35;
}  // namespace off
// A changed array size or offset stops the build here instead of shifting later fields; the last
// check closes the chain with 213 + 26 = 239.
static_assert(off::game_list + 2 * HANDOFF_GAMES == off::spare, "game list runs into the spare bytes");
static_assert(off::spare + off::spare_size == off::master_dir, "spare bytes run into the directory");
static_assert(off::master_dir + HANDOFF_DIR_SIZE == off::caller_name, "directory runs into the name");
static_assert(off::caller_name + HANDOFF_NAME_SIZE == HANDOFF_SIZE, "name does not end the file");

}  // namespace

handoff_record handoff_defaults() {
  handoff_record h{};
  h.reserved = 1;
  return h;
}

// The spare bytes get no value of their own, so clearing the whole buffer first keeps stack
// leftovers out of the file and the variable.
void encode_handoff(const handoff_record& h, uint8_t out[HANDOFF_SIZE]) {
  std::memset(out, 0, HANDOFF_SIZE);
  put_s16(out + off::port_index, h.port_index);
  put_s16(out + off::baud, h.baud);
  put_s16(out + off::irq, h.irq);
  put_s16(out + off::caller_seat, h.caller_seat);
  put_s16(out + off::list_number, h.list_number);
  put_s16(out + off::reserved, h.reserved);
  put_s16(out + off::local_flag, h.local_flag);
  for (int i = 0; i < HANDOFF_GAMES; ++i) put_s16(out + off::game_list + 2 * i, h.game_list[i]);
  platform::set_text(out + off::master_dir, HANDOFF_DIR_SIZE, h.master_dir);
  platform::set_text(out + off::caller_name, HANDOFF_NAME_SIZE, h.caller_name);
}

// Only the length is checked, not the field values, so callers must range-check what they use.
// Bytes past the first 239 are ignored.
bool decode_handoff(const uint8_t* in, size_t n, handoff_record* h) {
  *h = handoff_defaults();
  platform::byte_reader b(in, static_cast<long long>(n));
  if (!b.has(0, HANDOFF_SIZE)) return false;
  h->port_index = b.s16(off::port_index);
  h->baud = b.s16(off::baud);
  h->irq = b.s16(off::irq);
  h->caller_seat = b.s16(off::caller_seat);
  h->list_number = b.s16(off::list_number);
  h->reserved = b.s16(off::reserved);
  h->local_flag = b.s16(off::local_flag);
  for (int i = 0; i < HANDOFF_GAMES; ++i) h->game_list[i] = b.s16(off::game_list + 2 * i);
  b.text(h->master_dir, HANDOFF_DIR_SIZE, off::master_dir, HANDOFF_DIR_SIZE);
  b.text(h->caller_name, HANDOFF_NAME_SIZE, off::caller_name, HANDOFF_NAME_SIZE);
  return true;
}

// Opening with "wb" empties an existing file at once, so a failed write can leave a short one,
// which read_handoff then refuses.
bool write_handoff(const std::string& path, const handoff_record& h) {
  uint8_t bytes[HANDOFF_SIZE];
  encode_handoff(h, bytes);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
  // Buffered bytes may reach the disk only at the close, so its failure counts as a failed write
  // too.
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

bool read_handoff(const std::string& path, handoff_record* h) {
  *h = handoff_defaults();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t bytes[HANDOFF_SIZE];
  // A short read needs no test here: n goes to decode_handoff, which refuses less than a full
  // record.
  size_t n = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  return decode_handoff(bytes, n, h);
}

static constexpr const char* OWN_HANDOFF_ENV = "TVX_HANDOFF";

void keep_own_handoff(const handoff_record& h) {
  uint8_t b[HANDOFF_SIZE];
  encode_handoff(h, b);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // High digit first, two per byte: 31 becomes "1f", and the record 478 characters.
  for (uint8_t c : b) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  // setenv copies the text, so the local string may go; the 1 replaces a value set earlier.
  setenv(OWN_HANDOFF_ENV, hex.c_str(), 1);
}

bool own_handoff(handoff_record* h) {
  *h = handoff_defaults();
  const char* hex = std::getenv(OWN_HANDOFF_ENV);
  // The exact length keeps both indexes in the loop below inside the string.
  if (!hex || std::strlen(hex) != 2 * static_cast<size_t>(HANDOFF_SIZE)) return false;
  uint8_t b[HANDOFF_SIZE];
  // Only lowercase digits count, as keep_own_handoff writes them; anything else gives -1 and
  // refuses the whole value.
  auto nibble = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (int i = 0; i < HANDOFF_SIZE; i++) {
    int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    b[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return decode_handoff(b, sizeof b, h);
}

bool read_own_or_file_handoff(handoff_record* h) {
  // The file is not opened when the variable decodes.
  return own_handoff(h) || read_handoff(HANDOFF_FILE, h);
}

bool in_session() {
  const char* v = std::getenv(SESSION_ENV);
  // A variable set to empty text counts as no session.
  return v && *v;
}

}  // namespace game
