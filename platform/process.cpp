// Process replacement (DOS exec): execv of a sibling program in the running
// program's own directory. The virtual time skipped so far is handed over
// (TVX_CLOCK_SKIP); the display library adds its own hand-over (the input
// script's position, the display and the speaker closed) through the hook.
#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/web.h"

namespace platform {

namespace {
void (*g_before_replace)() = nullptr;
}

void set_replace_hook(void (*before_replace)()) { g_before_replace = before_replace; }

std::string program_dir() {
  if (web_page()) return "/tvx/";  // where the page's build puts the help files
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, (size_t)n);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

int replace_process(const std::string& name, const std::vector<std::string>& args) {
  std::string path = program_dir() + name;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Virtual time goes on too: the waits this program skipped (clock_ms()
  // is the monotonic clock plus the skipped waits).
  if (clock_is_virtual()) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t skipped = clock_ms() - ((int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
    setenv("TVX_CLOCK_SKIP", std::to_string(skipped > 0 ? skipped : 0).c_str(), 1);
  }
  if (g_before_replace) g_before_replace();
  std::fflush(nullptr);
  if (web_page()) web_replace(name, args);  // the page starts it in a fresh instance
  execv(path.c_str(), argv.data());
  int err = errno;   // still here: the program goes on and may open the display again
  errno = err;
  return -1;
}

}  // namespace platform
