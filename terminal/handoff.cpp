// The hand-off file: one table of offsets for the writer and the reader.
#include <cstdio>
#include <cstring>

#include "terminal/term.h"

namespace terminal {
namespace {

namespace off {
// Seven 16-bit values fill bytes 0 to 13, the games 14 to 113 (50 values of two bytes), the spare
// bytes 114 to 148, and the directory has 64 bytes before the name at 213.
constexpr int port = 0, baud = 2, irq = 4, seat = 6, list = 8, reserved = 10, local = 12,
              games = 14, spare = 114, spare_len = 35, dir = 149, name = 213;
}

// Low byte first on any machine: -3 is stored as FD FF, and get16 makes it -3 again. Values beyond
// 16 bits lose their upper part.
void put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
int16_t get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

}  // namespace

void encode_handoff(const handoff& h, uint8_t out[HANDOFF_SIZE]) {
  std::memset(out, 0, HANDOFF_SIZE);
  put16(out + off::port, h.port_index);
  put16(out + off::baud, h.baud);
  put16(out + off::irq, h.irq);
  put16(out + off::seat, h.caller_seat);
  put16(out + off::list, h.list_number);
  // Written as 1 and not read back by decode_handoff.
  put16(out + off::reserved, 1);
  put16(out + off::local, h.local);
  for (int i = 0; i < LIST_SIZE; i++) put16(out + off::games + 2 * i, h.games[i]);
  std::memset(out + off::spare, 0, off::spare_len);
  // The text fields always end in NUL, whatever the record held.
  std::memcpy(out + off::dir, h.master_dir, sizeof h.master_dir - 1);
  out[off::dir + sizeof h.master_dir - 1] = 0;
  std::memcpy(out + off::name, h.caller_name, sizeof h.caller_name - 1);
  out[off::name + sizeof h.caller_name - 1] = 0;
}

bool decode_handoff(const uint8_t* in, size_t n, handoff* h) {
  *h = handoff{};
  // A short input leaves *h reset, not half filled; bytes beyond HANDOFF_SIZE are ignored.
  if (n < static_cast<size_t>(HANDOFF_SIZE)) return false;
  h->port_index = get16(in + off::port);
  h->baud = get16(in + off::baud);
  h->irq = get16(in + off::irq);
  h->caller_seat = get16(in + off::seat);
  h->list_number = get16(in + off::list);
  h->local = get16(in + off::local);
  for (int i = 0; i < LIST_SIZE; i++) h->games[i] = get16(in + off::games + 2 * i);
  // The last byte of each text field is not taken from the input.
  std::memcpy(h->master_dir, in + off::dir, sizeof h->master_dir - 1);
  std::memcpy(h->caller_name, in + off::name, sizeof h->caller_name - 1);
  return true;
}

bool write_handoff_file(const std::string& path, const handoff& h) {
  uint8_t bytes[HANDOFF_SIZE];
  encode_handoff(h, bytes);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes, 1, HANDOFF_SIZE, f) == static_cast<size_t>(HANDOFF_SIZE);
  // Buffered bytes may reach the disk only on closing, so a failure here counts as a failed write.
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

bool read_handoff_file(const std::string& path, handoff* h) {
  *h = handoff{};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t bytes[HANDOFF_SIZE];
  size_t n = std::fread(bytes, 1, HANDOFF_SIZE, f);
  std::fclose(f);
  return decode_handoff(bytes, n, h);
}

void build_game_list(const int16_t list[LIST_SIZE], int slot, int16_t out[LIST_SIZE]) {
  for (int i = 0; i < LIST_SIZE; i++) out[i] = 0;
  int from = -1;
  for (int i = 0; i < LIST_SIZE; i++) {
    // Entries hold slot + 1, and the sign is ignored in the search: slot 4 matches 5 or -5. A 0 is
    // an empty entry.
    int e = list[i] < 0 ? -list[i] : list[i];
    if (e != 0 && e == slot + 1) {
      from = i;
      break;
    }
  }
  if (from < 0) {
    out[0] = static_cast<int16_t>(slot + 1);  // not listed (stale lists): the game alone
    return;
  }
  // Copies from the chosen game to the end, signs kept, without wrapping round: 3, -5, 8 with slot
  // 4 gives -5, 8 and then zeros.
  for (int i = from, k = 0; i < LIST_SIZE; i++, k++) out[k] = list[i];
}

}  // namespace terminal
