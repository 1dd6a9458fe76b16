// The sysop's log: one event a line through the log hook (the door's log:
// timestamp, node and caller are the host's); without a hook (local mode,
// tests) events go nowhere, except file errors, which are printed as
// notices instead.
#pragma once
#include <string>

namespace service {

void log_event(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A file the service could not write: "file error: <path>: <what>: <system text of errno>".
void log_file_error(const std::string& path, const char* what);
// Removes what write_file_atomic left behind when a door was killed while it
// wrote the rankings, ratings or TVXRATE.CFG (name.XXXXXX, a minute old).
void remove_leftover_temps();
// A request refused by a rule or a bound: "game N: refused <request>: <why>"
// (slot -1: no game). Nothing of the record changes with it.
void log_refused(int slot, const char* request, const char* why);

}  // namespace service
