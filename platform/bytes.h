// The one byte codec: every file and wire format of the system is read and
// written through these, one field at a time, little-endian, so no layout
// depends on how the compiler lays out a struct. Integers are taken from and
// put at a byte pointer; text fields are fixed-size and NUL-padded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline int16_t get_s16(const uint8_t* p) { return static_cast<int16_t>(get_u16(p)); }
inline uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t get_s32(const uint8_t* p) { return static_cast<int32_t>(get_u32(p)); }

// The low 16 bits of v, signed or unsigned alike.
inline void put_s16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
inline void put_s32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
// For formats built up as a string of bytes.
inline void append_s16(std::string* out, int v) {
  uint8_t b[2];
  put_s16(b, v);
  out->append(reinterpret_cast<const char*>(b), 2);
}

// The one bounded reader of received bytes (a frame's data, a file read
// short, a block of known size). A field that does not lie wholly inside
// the n bytes reads as 0 (text as empty) and sets bad, as Quake's
// msg_badread: a decoder reads every field, then looks at bad once.
struct byte_reader {
  const uint8_t* p = nullptr;
  size_t n = 0;
  bool bad = false;  // some read went past the end

  byte_reader(const void* data, long long size)
      : p(static_cast<const uint8_t*>(data)), n(data && size > 0 ? static_cast<size_t>(size) : 0) {}
  bool has(size_t off, size_t w) const { return off <= n && w <= n - off; }
  // The w bytes at off, or nullptr (and bad) when they are not all there.
  const uint8_t* at(size_t off, size_t w) {
    if (has(off, w)) return p + off;
    bad = true;
    return nullptr;
  }
  uint8_t u8(size_t off) {
    const uint8_t* q = at(off, 1);
    return q ? q[0] : 0;
  }
  int8_t s8(size_t off) { return static_cast<int8_t>(u8(off)); }
  uint16_t u16(size_t off) {
    const uint8_t* q = at(off, 2);
    return q ? get_u16(q) : 0;
  }
  int16_t s16(size_t off) { return static_cast<int16_t>(u16(off)); }
  uint32_t u32(size_t off) {
    const uint8_t* q = at(off, 4);
    return q ? get_u32(q) : 0;
  }
  int32_t s32(size_t off) { return static_cast<int32_t>(u32(off)); }
  // A fixed text field of size bytes at off into out (as get_text below);
  // all NUL when the field is not all there.
  void text(char* out, size_t out_size, size_t off, size_t size);
  // The same bytes copied unread into out (size bytes); zero when not all there.
  void copy(void* out, size_t off, size_t size);
};

// Copies text into a field of size bytes: at most size - 1 characters, the
// rest NUL. No more than size - 1 bytes of text are read, so the text may
// itself be a fixed field without its NUL; nullptr leaves the field all NUL.
void set_text(void* field, size_t size, const char* text);
template <size_t N>
void set_text(char (&field)[N], const char* text) {
  set_text(field, N, text);
}
// The string a field of size bytes holds: up to its first NUL, at most size bytes.
std::string get_text(const void* field, size_t size);
// The same into out (out_size bytes): cut to out_size - 1 characters, the rest NUL.
void get_text(char* out, size_t out_size, const void* field, size_t size);

}  // namespace platform
