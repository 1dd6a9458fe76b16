// libFuzzer target: a sequence of requests to the game service in local
// mode, on a master file in a fresh directory. Input: repeated
// [code][len lo][len hi][len bytes of data].
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/door_config.h"
#include "link/link.h"
#include "service/service.h"

namespace {
struct end_of_visit {};
std::string g_dir;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_dir.empty()) {
    char tmpl[] = "/tmp/tvx_fuzz_request_XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    g_dir = std::string(tmpl) + "/";
  }
  service::service_hooks hooks{};
  hooks.print = [](const char*) {};
  hooks.fatal = [](const char*) { throw end_of_visit{}; };
  service::set_hooks(hooks);
  lnk::link_reset();
  lnk::set_mode(lnk::LINK_LOCAL);
  std::remove((g_dir + "master.tvx").c_str());
  service::service_init(g_dir, config::door_defaults(config::DOOR_SERVICE), "ALICE", false);
  try {
    if (!service::open_master()) return 0;
    service::start_of_visit_purge();
    size_t pos = 0;
    while (pos + 3 <= size) {
      uint8_t code = data[pos];
      size_t len = data[pos + 1] | data[pos + 2] << 8;
      pos += 3;
      if (len > size - pos) len = size - pos;
      service::handle_request(code, data + pos, static_cast<int>(len));
      pos += len;
    }
  } catch (const end_of_visit&) {
    std::abort();  // a request must never end the visit
  }
  service::close_master();
  service::close_share();
  service::close_msg_stream();
  return 0;
}
