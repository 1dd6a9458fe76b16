// The program's hooks: set once by the program, not part of a visit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "service/host.h"
#include "service/master.h"

namespace service {

static service_hooks g_hooks{};

void set_hooks(const service_hooks& hooks) { g_hooks = hooks; }
void call_log_hook(const char* line) {
  if (g_hooks.log) g_hooks.log(line);
}
bool has_log_hook() { return g_hooks.log != nullptr; }

// Every notice is a line of its own: the host gets it with its line end.
void print(const char* text) {
  size_t n = std::strlen(text);
  std::string line(text, n);
  if (n == 0 || text[n - 1] != '\n') line += '\n';
  if (g_hooks.print) {
    g_hooks.print(line.c_str());
    return;
  }
  std::fputs(line.c_str(), stderr);
}

// Shown to the caller as well as on the local console where the host can.
void show_text(const char* text) {
  if (g_hooks.show_text) g_hooks.show_text(text);
  else print(text);
}
void clear_local() {
  if (g_hooks.clear_local) g_hooks.clear_local();
}
int host_time_left() { return g_hooks.time_left ? g_hooks.time_left() : 10; }
int host_minutes_to_event() { return g_hooks.minutes_to_event ? g_hooks.minutes_to_event() : 20; }
bool caller_ansi() { return g_hooks.caller_ansi ? g_hooks.caller_ansi() : true; }

void fatal(const char* message) {
  close_share();
  if (g_hooks.fatal) g_hooks.fatal(message);
  print("");
  print(message);
  std::exit(1);
}

void fatal_wait_key(const char* message) {
  close_share();
  print(message);
  if (g_hooks.wait_key) g_hooks.wait_key();
  std::exit(1);
}

}  // namespace service
