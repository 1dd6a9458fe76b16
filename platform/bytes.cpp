/*
 * Copies fixed-size text fields and raw blocks between buffers, cutting or zero-filling instead of
 * overrunning.
 */
#include "platform/bytes.h"

#include <cstring>

namespace platform {

void set_text(void* field, size_t size, const char* text) {
  if (size == 0) return;
  std::memset(field, 0, size);
  // The last byte stays NUL from the memset: "ABCDE" into size 4 is stored as "ABC".
  if (text) std::memcpy(field, text, strnlen(text, size - 1));
}

std::string get_text(const void* field, size_t size) {
  const char* p = static_cast<const char*>(field);
  return std::string(p, strnlen(p, size));
}

void get_text(char* out, size_t out_size, const void* field, size_t size) {
  if (out_size == 0) return;
  const char* p = static_cast<const char*>(field);
  // The smaller limit wins: a full 8-byte field into out_size 5 yields 4 characters.
  size_t n = strnlen(p, size < out_size - 1 ? size : out_size - 1);
  std::memset(out, 0, out_size);
  std::memcpy(out, p, n);
}

void byte_reader::text(char* out, size_t out_size, size_t off, size_t size) {
  if (const uint8_t* q = at(off, size)) {
    get_text(out, out_size, q, size);
  } else if (out_size > 0) {
    // at() has already set bad; clearing out leaves no stale text behind.
    std::memset(out, 0, out_size);
  }
}

void byte_reader::copy(void* out, size_t off, size_t size) {
  if (const uint8_t* q = at(off, size)) {
    std::memcpy(out, q, size);
  } else {
    std::memset(out, 0, size);
  }
}

}  // namespace platform
