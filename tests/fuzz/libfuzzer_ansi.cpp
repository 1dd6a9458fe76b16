// libFuzzer target: bytes from a BBS through the ANSI-BBS terminal, in the
// pieces the first bytes choose, with the terminal's bounds checked after
// each piece (an abort is the finding).
#include <cstdint>
#include <cstdlib>

#include "terminal/ansi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t piece = 1 + data[0] % 64;
  static terminal::ansi_t* t = terminal::ansi_create();  // one for the fuzzer's run, reset each input
  terminal::ansi_reset(t);
  for (size_t at = 1; at < size; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    terminal::ansi_feed(t, data + at, n);
    if (terminal::ansi_col(t) < 0 || terminal::ansi_col(t) >= platform::TEXT_COLS || terminal::ansi_row(t) < 0 ||
        terminal::ansi_row(t) >= platform::TEXT_ROWS ||
        terminal::ansi_view_offset(t) > terminal::ansi_scrollback_lines(t))
      std::abort();
    uint8_t reply[terminal::ANSI_REPLY_MAX];
    terminal::ansi_take_reply(t, reply, sizeof reply);
    if (data[0] & 0x80) terminal::ansi_scroll_view(t, static_cast<int8_t>(data[at]));
  }
  terminal::ansi_show(t);
  return 0;
}
