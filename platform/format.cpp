/*
 * Formats into a stack buffer first and again into the string only when that is too small; lines
 * are cut at a position the caller keeps.
 */
#include "platform/format.h"

#include <cstdio>

namespace platform {

std::string vformat(const char* fmt, va_list ap) {
  char buf[1024];
  va_list again;
  // The first vsnprintf uses up ap, so a second pass needs this copy.
  va_copy(again, ap);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  std::string out;
  if (n >= 0 && static_cast<size_t>(n) < sizeof buf) {
    out.assign(buf, static_cast<size_t>(n));
  } else if (n >= 0) {
    // Room for the terminator: 1024 characters need 1025 bytes.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

bool take_line(const std::string& text, size_t* pos, std::string* line) {
  if (*pos >= text.size()) return false;
  size_t nl = text.find('\n', *pos);
  size_t end = nl == std::string::npos ? text.size() : nl;
  line->assign(text, *pos, end - *pos);
  *pos = nl == std::string::npos ? text.size() : nl + 1;
  // Drops one CR only, also on an unterminated last line.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace platform
