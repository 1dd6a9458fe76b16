// The service's side of the sysop's log: events formatted into one line
// each and handed to the host's log hook.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/door_extras.h"
#include "platform/files.h"
#include "service/ratings.h"
#include "service/context.h"
#include "service/events.h"
#include "service/host.h"

namespace service {

void log_event(const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  call_log_hook(line);
}

void log_file_error(const std::string& path, const char* what) {
  int err = errno;
  char line[600];
  std::snprintf(line, sizeof line, "file error: %s: %s: %s", path.c_str(), what, std::strerror(err));
  // Without a log (local mode, tests) it is a notice: a file that cannot be
  // written is never passed over in silence.
  if (has_log_hook()) call_log_hook(line);
  else print(line);
  errno = err;
}

void remove_leftover_temps() {
  auto at_home = [&](const char* name) { return name[0] == '/' ? std::string(name) : home_dir() + name; };
  platform::remove_stale_temps({at_home(settings().ascii_rankings_path), at_home(settings().ansi_rankings_path),
                                ratings_path(false), ratings_path(true), home_dir() + config::DOOR_EXTRAS_NAME});
}

void log_refused(int slot, const char* request, const char* why) {
  if (slot >= 0) log_event("game %d: refused %s: %s", slot + 1, request, why);
  else log_event("refused %s: %s", request, why);
}

}  // namespace service
