// The service's context: the visit's own values, and the parts its modules
// keep (parts.h), made and ended together. One is current at a time.
#include <cstdio>

#include "link/link.h"
#include "platform/clock.h"
#include "platform/rnd.h"
#include "service/context.h"
#include "service/handlers.h"
#include "service/maintenance.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/parts.h"
#include "service/rankings.h"
#include "service/status.h"

namespace service {

struct service_context {
  std::string home_dir;  // "" or ends with "/"
  config::door_config cfg;
  char caller_name[NAME_SIZE] = {};
  bool local_mode = false;
  bool trace = false;    // the trace line of every request
  game_record record{};  // the current game
  int16_t current_slot = 0;
  file_state* files = nullptr;
  status_state* status = nullptr;
  request_state* requests = nullptr;
  message_state* messages = nullptr;
  bounds_state* bounds = nullptr;
};

static service_context* g_current = nullptr;
static service_context* g_started = nullptr;  // service_init's, destroyed by the next
static service_context* g_fallback = nullptr;  // cur()'s, kept for every later reach before a start

// A program that reaches the service before its start works on an empty
// context of its own, as it would on a fresh one.
static service_context& cur() {
  if (!g_current) {
    if (!g_fallback) g_fallback = create_context("", config::door_defaults(config::DOOR_SERVICE), "", false);
    g_current = g_fallback;
  }
  return *g_current;
}

static std::string as_dir(const std::string& home_dir) {
  std::string dir = home_dir;
  for (char& c : dir)
    if (c == '\\') c = '/';
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

service_context* create_context(const std::string& home_dir, const config::door_config& cfg, const char* caller_name,
                                bool local_mode) {
  service_context* c = new service_context;
  c->home_dir = as_dir(home_dir);
  c->cfg = cfg;
  set_text(c->caller_name, NAME_SIZE, caller_name ? caller_name : "");
  c->local_mode = local_mode;
  c->trace = cfg.local_display != 0;
  c->files = new_file_state(cfg);
  c->status = new_status_state();
  c->requests = new_request_state();
  c->messages = new_message_state();
  c->bounds = new_bounds_state(c->home_dir);
  return c;
}

void destroy_context(service_context* c) {
  if (!c) return;
  // The parts end on the context they belong to.
  service_context* was = g_current;
  g_current = c;
  close_msg_stream();
  close_master();
  release_master_for_visit();
  close_share();
  g_current = was == c ? nullptr : was;
  if (g_started == c) g_started = nullptr;
  if (g_fallback == c) g_fallback = nullptr;
  delete_bounds_state(c->bounds);
  delete_message_state(c->messages);
  delete_request_state(c->requests);
  delete_status_state(c->status);
  delete_file_state(c->files);
  delete c;
}

void set_current_context(service_context* c) { g_current = c; }
service_context* current_context() { return g_current; }

file_state& files() { return *cur().files; }
status_state& statuses() { return *cur().status; }
request_state& requests() { return *cur().requests; }
message_state& messages() { return *cur().messages; }
bounds_state& bounds() { return *cur().bounds; }

void service_init(const std::string& home_dir, const config::door_config& cfg, const char* caller_name,
                  bool local_mode) {
  destroy_context(g_started);
  g_started = create_context(home_dir, cfg, caller_name, local_mode);
  set_current_context(g_started);
}

config::door_config read_settings(const std::string& dir) {
  config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
  cfg.max_games = 0;  // kept by a file that cannot be read, and by a value out of range
  config::read_door_config(dir + config::DOOR_CONFIG_NAME, &cfg);
  if (cfg.max_games == 0) {
    int16_t kept = master_file_slots(dir + "master.tvx");
    cfg.max_games = kept ? kept : config::door_defaults(config::DOOR_SERVICE).max_games;
  }
  return cfg;
}

void load_and_init(const std::string& home_dir, const char* caller_name, bool local_mode) {
  std::string dir = as_dir(home_dir);
  service_init(dir, read_settings(dir), caller_name, local_mode);
}

bool local_start(const std::string& home_dir, const char* caller_name) {
  load_and_init(home_dir, caller_name, true);
  platform::randomize();
  if (!open_master()) return false;
  start_of_visit_purge();
  rebuild_missing_rankings();
  lnk::set_mode(lnk::LINK_LOCAL);
  lnk::set_local_dispatcher(dispatch_one);
  return true;
}

const std::string& home_dir() { return cur().home_dir; }
config::door_config& settings() { return cur().cfg; }
const char (&caller_name())[NAME_SIZE] { return cur().caller_name; }
void set_caller_name(const char* name) { set_text(cur().caller_name, NAME_SIZE, name); }
bool local_mode() { return cur().local_mode; }
void set_trace(bool on) { cur().trace = on; }
bool trace_on() { return cur().trace; }
game_record& current_record() { return cur().record; }
int current_slot() { return cur().current_slot; }
void set_current_slot(int slot) { cur().current_slot = static_cast<int16_t>(slot); }

}  // namespace service
