// A door for tests: the real game service behind the door side of the link,
// on one end of a pseudo-terminal, in a forked child. The test plays the
// caller's programs on the other end.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "link/link.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"
#include "service/status.h"

namespace stubdoor {

inline int g_fd = -1;

inline int key() {
  uint8_t c;
  return read(g_fd, &c, 1) == 1 ? c : -1;
}

inline bool wait(int ms) {
  pollfd p{g_fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

inline void send(const uint8_t* b, int n) {
  while (n > 0) {
    ssize_t w = write(g_fd, b, static_cast<size_t>(n));
    if (w < 0 && errno == EAGAIN) {  // the line is full: wait until the caller reads
      pollfd p{g_fd, POLLOUT, 0};
      if (poll(&p, 1, 20000) <= 0) _exit(7);
      continue;
    }
    if (w <= 0) _exit(7);
    b += w;
    n -= static_cast<int>(w);
  }
}

// Closing a pty's master drops what its slave has not read, such as the ACK
// of QuitProg: stay until the caller's end is closed (bounded).
inline void linger_until_hangup() {
  pollfd p{g_fd, POLLIN, 0};
  for (int i = 0; i < 100 && !(p.revents & POLLHUP); ++i) {
    p.revents = 0;
    poll(&p, 1, 100);
  }
}

// Serves requests on fd until QuitProg (exit 0); a fatal end exits 9, a
// master file that cannot be opened 8. hooks, when given, replace the
// service's defaults (time left, the event).
[[noreturn]] inline void serve(int fd, const std::string& dir, const char* caller,
                               const service::service_hooks* hooks = nullptr) {
  g_fd = fd;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  lnk::link_reset();
  lnk::set_mode(lnk::LINK_DOOR);
  lnk::door_io io{};
  io.carrier_present = [] { return true; };
  io.remote_key = key;
  io.wait_remote = wait;
  io.send_text = send;
  io.fatal = [](const char*) { _exit(9); };
  lnk::set_door_io(io);
  service::load_and_init(dir, caller, false);
  if (hooks) service::set_hooks(*hooks);
  if (!service::open_master()) _exit(8);
  service::start_of_visit_purge();
  service::dispatch_requests();
  linger_until_hangup();
  _exit(0);
}

}  // namespace stubdoor
