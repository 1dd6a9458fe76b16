// libFuzzer target: the telnet codec as either end, the input the peer's
// bytes in pieces whose sizes the input's first byte picks, the replies
// taken through a small window; then the input encoded.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "link/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = 1 + data[0] % 64;
  for (lnk::telnet_role role : {lnk::TELNET_CLIENT, lnk::TELNET_DOOR}) {
    lnk::telnet_t t;
    lnk::telnet_init(&t, role);
    std::vector<uint8_t> out(piece);
    uint8_t reply[64];
    for (size_t at = 1; at < size; at += piece) {
      size_t n = size - at < piece ? size - at : piece;
      if (lnk::telnet_decode(&t, data + at, n, out.data()) > n) abort();
      lnk::telnet_take_reply(&t, reply, data[at] % sizeof reply);
    }
    std::vector<uint8_t> wire(size * lnk::TELNET_ENCODE_MAX);
    if (lnk::telnet_encode(&t, data, size, wire.data()) > wire.size()) abort();
  }
  return 0;
}
