// The sysop's log of the door: one line per event, in "tvxdoor.log" beside
// the door's files (every node and every caller's account appends to the
// same file, so it is made the group's like the others), and on standard
// error when that goes to the journal: the door run by systemd, or by sshd
// for a caller who logs in to play.
//   2027-01-03 06:45:12 node 1 ANN ARCHER: visit start (DOOR.SYS)
// Events: visit start and end, turn stored, result, refused write, file error.
#pragma once

namespace door {

inline constexpr const char* DOOR_LOG_NAME = "tvxdoor.log";

// Opens the log file (in the current directory); a log that cannot be
// opened is said once on standard error and the door goes on without it.
void log_open();
// Who the following lines are about: the node and the caller's name.
void log_who(const char* node, const char* caller);
// Standard error also gets each line (false while it is the caller's line).
void log_to_stderr(bool on);
// True when the door runs under systemd (JOURNAL_STREAM, INVOCATION_ID) or
// sshd (SSH_CONNECTION) and standard error is no terminal.
bool log_stderr_wanted();
// Another place each line is shown (the sysop's terminal in /r, /x, /m).
void log_echo(void (*echo)(const char* line));
// One event; the service's log hook.
void log_line(const char* event);

}  // namespace door
