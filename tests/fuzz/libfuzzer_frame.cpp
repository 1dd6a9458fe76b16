// libFuzzer target: the door's frame reader with the input as the line
// from the caller; the line hangs up when the input is used up.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/link.h"

namespace {
const uint8_t* g_data;
size_t g_size, g_pos;
bool g_carrier;
struct end_of_visit {};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_data = data;
  g_size = size;
  g_pos = 0;
  g_carrier = true;
  lnk::door_io io{};
  io.carrier_present = [] { return g_carrier; };
  io.remote_key = []() -> int {
    if (g_pos >= g_size) {
      g_carrier = false;
      return -1;
    }
    return g_data[g_pos++];
  };
  io.wait_remote = [](int) { return true; };
  io.send_text = [](const uint8_t*, int) {};
  io.local_print = [](const char*) {};
  io.fatal = [](const char*) { throw end_of_visit{}; };
  lnk::link_reset();
  lnk::set_door_io(io);
  lnk::set_mode(lnk::LINK_DOOR);
  std::vector<uint8_t> buf(lnk::REQUEST_BUF);
  try {
    for (;;) {
      uint8_t code;
      int n = lnk::serve_receive_frame(buf.data(), &code);
      if (n < 0 || n > lnk::REQUEST_BUF) std::abort();
    }
  } catch (const end_of_visit&) {
  }
  return 0;
}
