// The door's extra settings file: read line by line, written whole.
#include "config/door_extras.h"

#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/format.h"

namespace config {

door_extras door_extras_defaults() { return door_extras{1}; }

bool read_door_extras(const std::string& path, door_extras* x) {
  std::string text;
  if (!platform::read_file(path, &text)) return false;
  if (text.size() > 4096) text.resize(4096);  // no settings file of this kind is longer
  size_t pos = 0;
  std::string line;
  while (platform::take_line(text, &pos, &line)) {
    if (line == "RATINGS=0") x->ratings = 0;
    if (line == "RATINGS=1") x->ratings = 1;
  }
  return true;
}

bool write_door_extras(const std::string& path, const door_extras& x) {
  char text[32];
  int n = std::snprintf(text, sizeof text, "RATINGS=%d\r\n", x.ratings ? 1 : 0);
  return platform::write_file_atomic(path, text, static_cast<size_t>(n));
}

}  // namespace config
