// libFuzzer target: the two settings files (TVXBOARD.CFG, TVXDOOR.CFG).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/client_config.h"
#include "config/door_config.h"

// Gives the same bytes to both settings decoders, each starting from defaults, and aborts when
// accepted settings hold a number out of range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  config::client_config c = config::client_defaults(config::CLIENT_BOARD, "/opt/tvx");
  if (config::decode_client_config(bytes, &c)) {
    if (c.com_port < 1 || c.com_port > 4 || c.view_speed < 0 || c.view_speed > 6) std::abort();
  }
  // Runs even when the client decoder refused the bytes, so an input in either format gets tested.
  config::door_config d = config::door_defaults(config::DOOR_SERVICE);
  int version = 0;
  if (config::decode_door_config(bytes, &d, &version)) {
    if (d.max_games < config::MIN_GAMES || d.max_games > config::MAX_GAMES) std::abort();
  }
  return 0;
}
