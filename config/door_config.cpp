/*
 * Packs the sysop's settings into version 2 file bytes and unpacks version 1 or 2. Decoding must
 * follow the file's order, because each read moves one shared position. The result is built in a
 * copy of the caller's record and assigned only after the whole layout was read, so a damaged file
 * changes nothing. A number out of range or a refused path leaves the value already in the record,
 * which is why callers fill in defaults first.
 */
#include "config/door_config.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/client_config.h"
#include "config/settings_io.h"

namespace config {

// Block sizes after the six numbers, in file order; the 4-byte reserved block
// is absent in version 1 files.
namespace blk {
constexpr size_t reserved1 = 35, reserved2 = 11, reserved3 = 4, ascii_path = 41, ansi_path = 41,
                 archive = 13;
// 35 + 11 + 4 + 41 + 41 + 13 = 145; without the 4 bytes of reserved3 a version 1 file has 141.
constexpr size_t v2_size = reserved1 + reserved2 + reserved3 + ascii_path + ansi_path + archive;
}  // namespace blk
static_assert(blk::v2_size == 145, "version 2 block part");

door_config door_defaults(door_user who) {
  door_config d{};
  d.status_line = 0;
  d.local_display = 0;
  d.delete_days = 30;
  d.max_games = who == DOOR_SETUP ? 500 : 200;
  d.winners_only = 0;
  set_field(d.ascii_rankings_path, "rankings.asc");
  set_field(d.ansi_rankings_path, "rankings.ans");
  set_field(d.terminal_archive, "TVXTERM1.ZIP");
  return d;
}

std::string encode_door_config(const door_config& d) {
  char text[96];
  int n = std::snprintf(text, sizeof text, "%d %d %d %d %d %d", 2, d.status_line, d.local_display,
                        d.delete_days, d.max_games, d.winners_only);
  std::string out(text, size_t(n));
  // These are 50 zero bytes; the first also ends the last number, which has no blank after it.
  out.append(blk::reserved1 + blk::reserved2 + blk::reserved3, '\0');
  out.append(d.ascii_rankings_path, blk::ascii_path);
  out.append(d.ansi_rankings_path, blk::ansi_path);
  out.append(d.terminal_archive, blk::archive);
  return out;
}

// Both separators count, so "games\MASTER.TVX" is cut to "MASTER.TVX", lowered and refused by its
// ending. A path that is empty or ends in a separator has an empty name and passes.
bool rankings_path_allowed(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  std::string n;
  for (const char* p = name; *p; p++) n += char(std::tolower(static_cast<unsigned char>(*p)));
  auto ends = [&](const char* tail) {
    size_t k = std::strlen(tail);
    // The size test comes first so that n.size() - k cannot wrap around for a name shorter than
    // the ending.
    return n.size() >= k && n.compare(n.size() - k, k, tail) == 0;
  };
  return !(ends(".tvx") || ends(".cfg") || n == "master.new" || n == "master.old");
}

static void take(int16_t* field, long v, long lo, long hi) {
  if (v >= lo && v <= hi) *field = int16_t(v);
}

bool decode_door_config(const std::string& bytes, door_config* cfg, int* version_out) {
  byte_reader r{&bytes, 0, false};
  long num[6];
  for (long& v : num) v = scan_number(&r);
  if (r.bad || (num[0] != 1 && num[0] != 2)) return false;
  skip_space(&r);  // the reading format's trailing blank

  uint8_t skip[blk::reserved1];
  take_bytes(&r, skip, blk::reserved1);
  take_bytes(&r, skip, blk::reserved2);
  if (num[0] > 1) take_bytes(&r, skip, blk::reserved3);
  char ascii[blk::ascii_path], ansi[blk::ansi_path], archive[blk::archive] = {};
  take_bytes(&r, ascii, sizeof ascii);
  take_bytes(&r, ansi, sizeof ansi);
  take_bytes(&r, archive, sizeof archive - 1);  // the terminating last byte is never read
  if (r.bad) return false;

  door_config d = *cfg;
  take(&d.status_line, num[1], 0, 1);
  take(&d.local_display, num[2], 0, 1);
  take(&d.delete_days, num[3], MIN_DELETE_DAYS, MAX_DELETE_DAYS);
  take(&d.max_games, num[4], MIN_GAMES, MAX_GAMES);
  take(&d.winners_only, num[5], 0, 1);
  if (field_terminated(ascii, sizeof ascii) && rankings_path_allowed(ascii))
    std::memcpy(d.ascii_rankings_path, ascii, sizeof ascii);
  if (field_terminated(ansi, sizeof ansi) && rankings_path_allowed(ansi))
    std::memcpy(d.ansi_rankings_path, ansi, sizeof ansi);
  // Paths typed the DOS way name the same files here.
  for (char* path : {d.ascii_rankings_path, d.ansi_rankings_path})
    for (char* p = path; *p; p++)
      if (*p == '\\') *p = '/';
  // Needs no check for a NUL: the array began zeroed and only 12 of its 13 bytes were read into.
  std::memcpy(d.terminal_archive, archive, sizeof archive);
  *cfg = d;
  if (version_out) *version_out = int(num[0]);
  return true;
}

bool read_door_config(const std::string& path, door_config* cfg) {
  std::string bytes;
  if (!load_file(path, &bytes, 4096)) return false;
  return decode_door_config(bytes, cfg, nullptr);
}

// Ranges are not checked on writing; a number outside them would be passed over at the next read.
bool write_door_config(const std::string& path, const door_config& cfg) {
  return save_file(path, encode_door_config(cfg));
}

}  // namespace config
