// What the service prints, and what it asks of the program it runs in: the
// door (the caller's line, the local console, the sysop's log, the visit's
// time) or a client in local mode. The program sets the hooks once; without
// them notices go to standard error and the visit's limits are defaults.
#pragma once

namespace service {

struct service_hooks {
  void (*print)(const char* text);      // the local console (door) or text screen (client)
  void (*show_text)(const char* text);  // door: to the caller and the local console
  void (*clear_local)();                // door: clear the local screen after SendRankings
  int (*time_left)();                   // door host: minutes left in the visit
  int (*minutes_to_event)();            // door host: minutes to the BBS's next event
  bool (*caller_ansi)();                // drop file: the caller uses ANSI graphics
  void (*fatal)(const char* message);   // door: the visit's fatal end (exit reason 2, exit 1); must not return
  int (*wait_key)();                    // "Press any key to exit." waits with it
  void (*log)(const char* event);       // door: one line of the sysop's log (no line end)
};
void set_hooks(const service_hooks& hooks);

// Each notice is a whole line (the line end is added when missing).
void print(const char* text);  // the console hook, or standard error
void show_text(const char* text);
void clear_local();
int host_time_left();         // 10 without a door host
int host_minutes_to_event();  // 20 without a door host
bool caller_ansi();
[[noreturn]] void fatal(const char* message);
[[noreturn]] void fatal_wait_key(const char* message);  // prints, waits for a key, exit 1
// The log hook, for the sysop's log (events.cpp).
bool has_log_hook();
void call_log_hook(const char* line);

}  // namespace service
