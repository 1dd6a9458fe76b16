// Install layout: data files and the caller's settings directory.
#include "platform/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/process.h"

#ifndef TVX_SHARE_REL
#define TVX_SHARE_REL "../share/games/tvx"
#endif

namespace platform {

std::string data_path(const char* name) {
  std::string beside = program_dir() + name;
  if (file_exists(beside.c_str())) return beside;
  return program_dir() + TVX_SHARE_REL + "/" + name;
}

std::string settings_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/tvx";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/tvx";
  return "";
}

namespace {

// mkdir -p, private to the user as ~/.config is.
bool make_dirs(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash))) return false;
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool regular_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The old file goes to the new place whole or not at all: rename, or across
// file systems a copy written atomically and then the old one removed.
void move_file(const std::string& from, const std::string& to) {
  if (file_rename(from.c_str(), to.c_str())) return;
  if (errno != EXDEV) return;
  std::string bytes;
  if (read_file(from, &bytes) && write_file_atomic(to, bytes.data(), bytes.size())) file_remove(from.c_str());
}

}  // namespace

std::string settings_path(const char* name) {
  std::string dir = settings_dir();
  if (dir.empty() || !make_dirs(dir)) return name;
  std::string path = dir + "/" + name;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 && errno == ENOENT && regular_file(name)) move_file(name, path);
  return path;
}

}  // namespace platform
