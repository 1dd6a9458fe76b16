// tvxdoor /i.
#include "door/league_run.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "config/league_config.h"
#include "door/log.h"
#include "league/exchange.h"
#include "platform/clock.h"

namespace door {

int league_main(int argc, char** argv) {
  bool nightly = false;
  for (int i = 2; i < argc; i++) {
    if (strcasecmp(argv[i], "/n") == 0) nightly = true;
    // Other words are ignored (a mailer's exec may pass the file it received): the whole inbound is read anyway.
  }
  config::league_config c;
  if (!config::read_league_config(config::LEAGUE_CONFIG_NAME, &c)) {
    std::printf("tvxdoor /i: no league setting (%s) in this directory.\n", config::LEAGUE_CONFIG_NAME);
    return 1;
  }
  log_who("league", c.address.c_str());
  league::exchange_report r = league::run_exchange("", c, nightly, platform::local_now(), log_line);
  if (r.busy) {
    std::printf("League exchange: another run is at work; it takes these packets too.\n");
    return 0;
  }
  if (!r.error.empty()) {
    log_line(("league exchange failed: " + r.error).c_str());
    std::printf("League exchange failed: %s\n", r.error.c_str());
    return 1;
  }
  char line[160];
  std::snprintf(line, sizeof line, "league exchange%s: %d packet%s in, %d refused, %d out%s",
                nightly ? " (nightly)" : "", r.imported, r.imported == 1 ? "" : "s", r.refused, r.written,
                r.waiting ? ", some wait for the mailer's flow file" : "");
  if (r.imported || r.refused || r.written || r.waiting) log_line(line);
  std::printf("%s\n", line);
  return 0;
}

}  // namespace door
