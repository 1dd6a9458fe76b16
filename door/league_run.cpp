// tvxdoor /i, and the exchange around a visit.
#include "door/league_run.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "config/league_config.h"
#include "door/log.h"
#include "league/exchange.h"
#include "league/slots.h"
#include "platform/clock.h"
#include "service/league_slot.h"
#include "service/context.h"
#include "service/master.h"

namespace door {

static void with_master(league::state& s, void*) { league::sync_master(s, ""); }

// A run that finds another at work tries again for a while: each run is
// local file work of a fraction of a second.
static league::exchange_report exchange(const config::league_config& c, bool nightly, int tries) {
  league::exchange_report r;
  for (int i = 0; i < tries; i++) {
    r = league::run_exchange("", c, nightly, platform::local_now(), log_line, with_master, nullptr);
    if (!r.busy) break;
    platform::clock_sleep_ms(100);
  }
  return r;
}

static bool usable_setting(config::league_config* c, std::string* why) {
  if (!config::read_league_config(config::LEAGUE_CONFIG_NAME, c)) return false;
  league::settings s;
  return league::settings_of(*c, &s, why);
}

bool league_setting_usable() {
  config::league_config c;
  std::string why;
  bool ok = usable_setting(&c, &why);
  if (!ok && !why.empty()) log_line(("league setting not used: " + why).c_str());
  service::set_league_member(ok);
  return ok;
}

bool league_visit_exchange() {
  config::league_config c;
  std::string why;
  if (!usable_setting(&c, &why)) return false;
  if (!service::open_master()) return false;
  league::exchange_report r = exchange(c, false, 30);
  if (r.busy) log_line("league exchange: another run held the league's files; the next run takes this visit's work");
  else if (!r.error.empty()) log_line(("league exchange failed: " + r.error).c_str());
  return !r.busy && r.error.empty();
}

std::string league_notices_for(const char* caller) { return league::take_notices("", caller); }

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
  // The league's games live in the master file beside the setting.
  service::service_init("", service::read_settings(""), "", false);
  service::set_league_member(true);
  if (!service::open_master()) {
    std::printf("League exchange failed: the master file cannot be opened.\n");
    return 1;
  }
  // A run at work may have read the inbound before the packet this run was
  // started for arrived: this one waits its turn (briefly) rather than leave it there.
  league::exchange_report r = exchange(c, nightly, 50);
  service::close_master();
  service::close_share();
  if (r.busy) {
    std::printf("League exchange: another run held the league's files for five seconds; the next run takes these packets.\n");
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
