// The door's log file and its standard-error copy.
#include "door/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/files.h"
#include "service/record.h"

namespace door {

namespace {

// The log's state, owned here for the life of the process.
struct log_state {
  int fd = -1;
  bool to_stderr = false;
  char node[8] = "-";
  char caller[32] = "-";
  void (*echo)(const char*) = nullptr;
};
log_state g_log;

}  // namespace

void log_open() {
  if (g_log.fd >= 0) return;
  g_log.fd = platform::file_open_append(DOOR_LOG_NAME);
  if (g_log.fd < 0) {
    std::fprintf(stderr, "file error: %s: the door's log cannot be written: %s\n", DOOR_LOG_NAME, std::strerror(errno));
  }
}

void log_who(const char* node, const char* caller) {
  std::snprintf(g_log.node, sizeof g_log.node, "%s", node && node[0] && node[0] != ' ' ? node : "-");
  std::snprintf(g_log.caller, sizeof g_log.caller, "%s", caller && caller[0] ? caller : "-");
  // A name's control bytes or colour codes would act in a viewer or pager.
  service::neutralise_display_codes(g_log.caller);
  service::neutralise_display_codes(g_log.node);
}

void log_to_stderr(bool on) { g_log.to_stderr = on; }

bool log_stderr_wanted() {
  bool host = std::getenv("JOURNAL_STREAM") || std::getenv("INVOCATION_ID") || std::getenv("SSH_CONNECTION");
  return host && !isatty(2);
}

void log_echo(void (*echo)(const char* line)) { g_log.echo = echo; }

void log_line(const char* event) {
  char when[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  std::string text = event;
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';  // one event, one line
  char line[700];
  int n = std::snprintf(line, sizeof line, "%s node %s %s: %s\n", when, g_log.node, g_log.caller, text.c_str());
  if (n < 0) return;
  size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  if (g_log.fd >= 0 && !platform::file_append(g_log.fd, line, len)) {
    // Said once on standard error; the log is given up rather than cut lines.
    std::fprintf(stderr, "file error: %s: the door's log cannot be written: %s\n", DOOR_LOG_NAME, std::strerror(errno));
    platform::file_close(g_log.fd);
    g_log.fd = -1;
  }
  if (g_log.to_stderr) {
    std::fputs(line, stderr);
    std::fflush(stderr);
  }
  if (g_log.echo) g_log.echo(line);
}

}  // namespace door
