// libFuzzer target: the BBS drop files. The first byte picks the format.
#include <cstdint>
#include <string>

#include "door/dropfile.h"

// Hands the input after its first byte to the drop-file parser that byte picks modulo 7; no result
// is checked, so the finding is a crash or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  door::drop_info d;
  switch (data[0] % 7) {
    case 0: door::parse_text_drop(bytes, door::DROP_DOORSYS, &d); break;
    case 1: door::parse_text_drop(bytes, door::DROP_CALLINFO, &d); break;
    case 2: door::parse_text_drop(bytes, door::DROP_DORINFO, &d); break;
    case 3: door::parse_text_drop(bytes, door::DROP_GENERIC, &d); break;
    case 5: door::parse_text_drop(bytes, door::DROP_DOOR32, &d); break;
    // A first byte of 11 lands here (11 % 7 = 4). The minutes are stored whatever the parse
    // returned.
    case 4: door::parse_pcboard(bytes, &d, 600); door::pcboard_store_minutes(&d, 30); break;
    default: door::parse_chain_txt(bytes, &d); break;
  }
  return 0;
}
