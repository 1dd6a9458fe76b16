// Process replacement (DOS exec): execv of a sibling program in the running
// program's own directory. The input script's position, the display and the
// speaker are handed over or closed first.
#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/display.h"
#include "platform/script.h"
#include "platform/sound.h"

namespace platform {

std::string program_dir() {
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

  // The next program goes on at the script's next step.
  if (script_active()) {
    std::string pos = std::to_string(script_position());
    if (int used = script_wait_used(); used > 0) pos += ":" + std::to_string(used);
    setenv("TVX_SCRIPT_POS", pos.c_str(), 1);
  }
  sound_queue_stop();
  nosound();
  display_close();
  std::fflush(nullptr);
  execv(path.c_str(), argv.data());
  int err = errno;   // still here: the program goes on and may open the display again
  errno = err;
  return -1;
}

}  // namespace platform
