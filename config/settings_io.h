// Byte-level helpers shared by the two settings files: the decimal numbers at
// their start, fixed string fields, and reading and writing a whole settings
// file. Binary fields go through the byte codec (platform/bytes.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace config {

// A cursor over a file's bytes that never reads past the end.
struct byte_reader {
  const std::string* bytes;
  size_t pos;
  bool bad;  // set by the first read that failed
};

// Skips white space as the C formatted reader does, then reads an optionally
// signed decimal number. Sets bad (and returns 0) when there is no digit or the
// number does not fit 32 bits.
long scan_number(byte_reader* r);
void skip_space(byte_reader* r);
// Copies n bytes to out; sets bad when fewer than n remain.
void take_bytes(byte_reader* r, void* out, size_t n);

// True when the n-byte field holds a NUL (a string the programs can use).
bool field_terminated(const char* field, size_t n);

bool load_file(const std::string& path, std::string* out, size_t limit);
// Writes to path + ".tmp" and renames it over path; on failure removes the
// temporary file and leaves path as it was.
bool save_file(const std::string& path, const std::string& bytes);

}  // namespace config
