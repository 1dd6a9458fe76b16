// Deterministic input mutation for the random-input suites: a small PRNG of
// our own (so a seed gives the same inputs on every machine and library) and
// the usual mutations of a valid input: bit flips, boundary bytes, numbers
// at the edges of their ranges, truncation, extension, chunks removed or
// repeated, and wholly random bytes. A failure prints the seed and the case
// number, and the same case can be rebuilt with mutate_case().
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct rng {
  uint64_t s;
  explicit rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  uint64_t next() {  // splitmix64
    uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n-1 (n > 0).
  size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
  bool chance(int percent) { return static_cast<int>(below(100)) < percent; }
  uint8_t byte() { return static_cast<uint8_t>(next()); }
};

// Bytes that sit on the edges parsers check.
inline uint8_t boundary_byte(rng& r) {
  static const uint8_t v[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0x81, 0xFE, 0xFF, '0', '9', '-', '+', ' ',
                              '\r', '\n', '\t', 0x1A, '@', '#', 0xA0, 0xBF, 0xC1, 0x18};
  return v[r.below(sizeof v)];
}

// Decimal numbers on the edges of 16- and 32-bit ranges and of the fields.
inline std::string boundary_number(rng& r) {
  static const char* v[] = {"0",     "1",      "-1",         "2",           "4",    "5",     "15",   "16",
                            "255",   "256",    "32767",      "32768",       "-32768", "-32769", "65535",
                            "65536", "2147483647", "2147483648", "-2147483648", "-2147483649",
                            "99999999999999999999", "", "-", "+", "00000000000000000000001"};
  return v[r.below(sizeof v / sizeof v[0])];
}

// One mutation of base (several steps, chosen by r).
inline std::string mutate(const std::string& base, rng& r) {
  std::string s = base;
  int steps = 1 + static_cast<int>(r.below(4));
  for (int i = 0; i < steps; i++) {
    size_t at = r.below(s.size() + 1);
    switch (r.below(10)) {
      case 0:  // bit flip
        if (!s.empty()) s[r.below(s.size())] ^= static_cast<char>(1u << r.below(8));
        break;
      case 1:  // boundary byte in place
        if (!s.empty()) s[r.below(s.size())] = static_cast<char>(boundary_byte(r));
        break;
      case 2:  // random byte in place
        if (!s.empty()) s[r.below(s.size())] = static_cast<char>(r.byte());
        break;
      case 3:  // truncate
        s.resize(at);
        break;
      case 4: {  // extend with random bytes
        size_t n = 1 + r.below(r.chance(10) ? 5000 : 40);
        for (size_t k = 0; k < n; k++) s.push_back(static_cast<char>(r.chance(30) ? boundary_byte(r) : r.byte()));
        break;
      }
      case 5: {  // remove a chunk
        size_t n = r.below(s.size() - at + 1);
        s.erase(at, n);
        break;
      }
      case 6: {  // repeat a chunk
        size_t n = r.below(std::min<size_t>(s.size() - at, 64) + 1);
        s.insert(at, s.substr(at, n));
        break;
      }
      case 7: {  // replace a run of digits (or insert) with a boundary number
        size_t b = at;
        while (b < s.size() && s[b] >= '0' && s[b] <= '9') b++;
        s.replace(at, b - at, boundary_number(r));
        break;
      }
      case 8: {  // a 16-bit little-endian boundary value
        static const uint16_t w[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x00FF, 0x0100, 2000, 1999, 2001, 1200, 1201};
        uint16_t v = w[r.below(sizeof w / sizeof w[0])];
        if (s.size() >= 2) {
          size_t p = r.below(s.size() - 1);
          s[p] = static_cast<char>(v & 0xFF);
          s[p + 1] = static_cast<char>(v >> 8);
        }
        break;
      }
      default: {  // line ends swapped or inserted
        if (r.chance(50)) {
          s.insert(at, r.chance(50) ? "\r\n" : "\n");
        } else if (!s.empty()) {
          size_t p = s.find('\n', r.below(s.size()));
          if (p != std::string::npos) s.erase(p, 1);
        }
        break;
      }
    }
  }
  return s;
}

inline std::string random_bytes(rng& r, size_t max_len) {
  std::string s(r.below(max_len + 1), '\0');
  for (char& c : s) c = static_cast<char>(r.chance(20) ? boundary_byte(r) : r.byte());
  return s;
}

// Case i of a suite: mostly mutations of one of the seeds, some random bytes.
inline std::string mutate_case(const std::vector<std::string>& seeds, uint64_t seed, int i, size_t random_max = 600) {
  rng r(seed ^ (static_cast<uint64_t>(i) << 20));
  if (seeds.empty() || r.chance(8)) return random_bytes(r, random_max);
  return mutate(seeds[r.below(seeds.size())], r);
}

// True when the n-byte field holds a NUL.
inline bool terminated(const char* field, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (field[i] == 0) return true;
  return false;
}

}  // namespace fuzz
