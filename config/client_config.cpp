/*
 * Turns the caller's settings record into the bytes of its file and back. The encoder prints ten
 * numbers as text and appends the binary block; the decoder scans ten numbers, takes the block and
 * merges the acceptable values into a copy of the record, which replaces the original only when
 * the layout was whole. Writer and reader walk one field table, so an offset changed there moves
 * for both. The record should hold defaults before a read, since a refused value leaves what was
 * there.
 */
#include "config/client_config.h"

#include <cstdio>
#include <cstring>

#include "config/settings_io.h"
#include "platform/bytes.h"

namespace config {

// The 224-byte block after the text numbers: its offsets, and one table of
// its fields (with the range a reader accepts) that the writer and the
// reader both walk.
namespace blk {
// Each offset is the one before plus that field's size: game_dir starts at 9 behind the 9-byte
// name, comm_dir at 9 + 65 = 74. Numbers take two bytes, so three colours fill 6.
constexpr size_t batch_name = 0, game_dir = 9, comm_dir = 74, click_sound = 139, dice_sound = 141,
                 checker_colour = 143, die_colour = 149, pip_colour = 155, player_name = 161,
                 size = 224;
}  // namespace blk
static_assert(blk::player_name + 3 * 21 == blk::size, "block layout");

// C is const for the writer and non-const for the reader. The argument count picks the overload of
// op: two for a string buffer, four for a number with its range.
template <class C, class Op>
static void layout_block(C& c, Op&& op) {
  op(blk::batch_name, c.batch_name);
  op(blk::game_dir, c.game_dir);
  op(blk::comm_dir, c.comm_dir);
  op(blk::click_sound, c.click_sound, 0, 1);
  op(blk::dice_sound, c.dice_sound, 0, 1);
  for (int i = 0; i < 3; i++) {
    op(blk::checker_colour + 2 * i, c.checker_colour[i], 0, 15);
    op(blk::die_colour + 2 * i, c.die_colour[i], 0, 15);
    op(blk::pip_colour + 2 * i, c.pip_colour[i], 0, 15);
    op(blk::player_name + 21 * i, c.player_name[i]);
  }
}

// Strings are stored as their whole buffers, the bytes behind the NUL included.
struct block_writer {
  uint8_t* out;
  template <size_t N>
  void operator()(size_t off, const char (&field)[N]) { std::memcpy(out + off, field, N); }
  // The range is ignored here: values are written as they stand, and only the reader checks them.
  void operator()(size_t off, int16_t v, int, int) { platform::put_s16(out + off, v); }
};

// A value is taken only when it lies in its range; otherwise the current one stays.
static void take(int16_t* field, long v, long lo, long hi) {
  // The bounds passed in fit int16_t, so the cast after the test loses nothing.
  if (v >= lo && v <= hi) *field = int16_t(v);
}

// Each value is taken as take() does, a string only when it holds its NUL.
struct block_reader {
  const uint8_t* in;
  template <size_t N>
  void operator()(size_t off, char (&field)[N]) {
    if (field_terminated(reinterpret_cast<const char*>(in + off), N)) std::memcpy(field, in + off, N);
  }
  void operator()(size_t off, int16_t& field, int lo, int hi) { take(&field, platform::get_s16(in + off), lo, hi); }
};

void set_field(char* field, size_t n, const char* s) { platform::set_text(field, n, s); }

bool valid_baud_rate(long rate) {
  static const long rates[] = {0, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600};
  for (long r : rates)
    if (r == rate) return true;
  return false;
}

client_config client_defaults(client_user who, const std::string& install_dir) {
  // Zeroed first because the encoder stores whole string buffers, unused bytes too.
  client_config c{};
  c.com_port = 2;
  c.irq_line = 0;
  c.setup_done = 0;
  c.view_speed = c.view_speed_copy = who == CLIENT_SETUP ? 3 : 2;
  c.baud_rate = 0;
  set_field(c.batch_name, "tvx");
  std::string dir = install_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Room is kept for the NUL: 64 characters fit the 65-byte field, 65 leave it empty.
  if (dir.size() < sizeof c.game_dir) set_field(c.game_dir, dir.c_str());
  set_field(c.comm_dir, "");
  c.click_sound = c.dice_sound = 1;
  const int16_t checker[3] = {0, 15, 12}, die[3] = {0, 15, 4}, pip[3] = {0, 4, 15};
  for (int i = 0; i < 3; i++) {
    c.checker_colour[i] = checker[i];
    c.die_colour[i] = die[i];
    c.pip_colour[i] = pip[i];
  }
  set_field(c.player_name[0], " ");
  set_field(c.player_name[1], "Player 1");
  set_field(c.player_name[2], "Player 2");
  return c;
}

std::string encode_client_config(const client_config& c) {
  char text[128];
  int n = std::snprintf(text, sizeof text, "%d %d %d %d %d %d %d %d %d  %ld", 1, c.com_port, c.irq_line,
                        c.setup_done, 0, c.view_speed_copy, c.view_speed, 0, 0, long(c.baud_rate));
  std::string out(text, size_t(n));
  uint8_t block[blk::size] = {};
  layout_block(c, block_writer{block});
  out.append(reinterpret_cast<const char*>(block), sizeof block);
  return out;
}

bool decode_client_config(const std::string& bytes, client_config* cfg) {
  byte_reader r{&bytes, 0, false};
  long num[10];
  for (long& v : num) v = scan_number(&r);  // marker and reserved numbers are skipped
  uint8_t b[blk::size];
  take_bytes(&r, b, sizeof b);
  if (r.bad) return false;

  client_config c = *cfg;
  take(&c.com_port, num[1], 1, 4);
  take(&c.irq_line, num[2], 0, 15);
  take(&c.setup_done, num[3], 0, 1);
  take(&c.view_speed_copy, num[5], 0, 6);
  take(&c.view_speed, num[6], 0, 6);
  if (valid_baud_rate(num[9])) c.baud_rate = int32_t(num[9]);
  layout_block(c, block_reader{b});
  *cfg = c;
  return true;
}

bool read_client_config(const std::string& path, client_config* cfg) {
  std::string bytes;
  if (!load_file(path, &bytes, 4096)) return false;
  return decode_client_config(bytes, cfg);
}

bool write_client_config(const std::string& path, const client_config& cfg) {
  // No separator follows the baud rate in the file, so its digits would run on into such a name:
  // rate 2400 and name "7up" would come back as 24007.
  if (cfg.batch_name[0] >= '0' && cfg.batch_name[0] <= '9') return false;
  return save_file(path, encode_client_config(cfg));
}

}  // namespace config
