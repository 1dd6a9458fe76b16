// The door's extra settings file: read line by line, written whole.
#include "config/door_extras.h"

#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/format.h"

namespace config {

door_extras door_extras_defaults() { return door_extras{1, DEFAULT_WAITING, DEFAULT_NOTES}; }

// "NAME=n" with n in lo..hi into *out; anything else leaves it.
static void take(const std::string& line, const char* name, int lo, int hi, int16_t* out) {
  std::string prefix = std::string(name) + "=";
  if (line.compare(0, prefix.size(), prefix) != 0) return;
  const char* p = line.c_str() + prefix.size();
  char* end = nullptr;
  long v = std::strtol(p, &end, 10);
  if (end == p || *end != '\0' || v < lo || v > hi) return;
  *out = static_cast<int16_t>(v);
}

bool read_door_extras(const std::string& path, door_extras* x) {
  std::string text;
  if (!platform::read_file(path, &text)) return false;
  if (text.size() > 4096) text.resize(4096);  // no settings file of this kind is longer
  size_t pos = 0;
  std::string line;
  while (platform::take_line(text, &pos, &line)) {
    take(line, "RATINGS", 0, 1, &x->ratings);
    take(line, "WAITING", MIN_WAITING, MAX_WAITING, &x->waiting_games);
    take(line, "NOTES", MIN_NOTES, MAX_NOTES, &x->notes_waiting);
  }
  return true;
}

bool write_door_extras(const std::string& path, const door_extras& x) {
  char text[96];
  int n = std::snprintf(text, sizeof text, "RATINGS=%d\r\nWAITING=%d\r\nNOTES=%d\r\n", x.ratings ? 1 : 0,
                        x.waiting_games, x.notes_waiting);
  return platform::write_file_atomic(path, text, static_cast<size_t>(n));
}

}  // namespace config
