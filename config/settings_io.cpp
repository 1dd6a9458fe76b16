/*
 * Moves whole settings files between disk and a byte string, and picks values out of that string
 * through a cursor. load_file fills the string, scan_number and take_bytes advance a byte_reader
 * over it, and save_file writes a finished string back. Nothing here clears the reader's bad flag,
 * so a caller can make several reads and test it once at the end.
 */
#include "config/settings_io.h"

#include <cstdio>
#include <cstring>

namespace config {

static bool is_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void skip_space(byte_reader* r) {
  while (r->pos < r->bytes->size() && is_space(uint8_t((*r->bytes)[r->pos]))) r->pos++;
}

long scan_number(byte_reader* r) {
  skip_space(r);
  const std::string& b = *r->bytes;
  size_t p = r->pos;
  bool neg = false;
  if (p < b.size() && (b[p] == '-' || b[p] == '+')) {
    neg = b[p] == '-';
    p++;
  }
  int64_t v = 0;
  size_t digits = 0;
  while (p < b.size() && b[p] >= '0' && b[p] <= '9') {
    v = v * 10 + (b[p] - '0');
    // Testing after each digit keeps v far from 64-bit overflow. 2147483648 passes here because it
    // is valid after a minus sign; without one it is refused below.
    if (v > 2147483648LL) {  // would overflow the reader's long; damaged file
      r->bad = true;
      return 0;
    }
    p++;
    digits++;
  }
  if (digits == 0 || (!neg && v > 2147483647LL)) {
    r->bad = true;
    return 0;
  }
  r->pos = p;
  return long(neg ? -v : v);
}

void take_bytes(byte_reader* r, void* out, size_t n) {
  // Comparing with the bytes left avoids pos + n, which could wrap for a huge n; it relies on pos
  // not being past the end.
  if (r->bad || r->bytes->size() - r->pos < n) {
    r->bad = true;
    return;
  }
  std::memcpy(out, r->bytes->data() + r->pos, n);
  r->pos += n;
}

bool field_terminated(const char* field, size_t n) { return std::memchr(field, 0, n) != nullptr; }

bool load_file(const std::string& path, std::string* out, size_t limit) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buf[512];
  size_t got;
  bool ok = true;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (out->size() + got > limit) {  // far larger than any settings file: not one
      ok = false;
      break;
    }
    out->append(buf, got);
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

bool save_file(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Flush and close stand left of the && so they run even after a failed write; a full disk may be
  // reported only there.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

}  // namespace config
