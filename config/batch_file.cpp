#include "config/batch_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "config/settings_io.h"
#include "platform/paths.h"

namespace config {

static std::string unix_path(const char* dos) {
  std::string p = dos;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// A typed path goes into the script as one word: quoted when it holds
// anything a shell would split or expand.
static std::string shell_word(const std::string& s) {
  bool plain = !s.empty();
  for (char c : s)
    if (!(std::isalnum(uint8_t(c)) || std::string("/._-+:,@%=").find(c) != std::string::npos)) plain = false;
  if (plain) return s;
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The directory the script lies in and returns to. Empty was the root of
// the current drive; here it is the user's home, which he can write (the
// root directory is not his, and as root the script would land in it).
static std::string comm_dir_of(const client_config& cfg) {
  std::string d = unix_path(cfg.comm_dir);
  if (!d.empty()) return d;
  const char* home = std::getenv("HOME");
  return home && *home == '/' ? home : "/";
}

std::string batch_file_path(const client_config& cfg) {
  std::string d = comm_dir_of(cfg);
  if (d.back() != '/') d += '/';
  return d + cfg.batch_name + ".sh";
}

std::string batch_file_text(const client_config& cfg) {
  char args[48];
  std::snprintf(args, sizeof args, " %d %ld %d \n", cfg.com_port, long(cfg.baud_rate), cfg.irq_line);
  // The programs write the hand-off in the directory they run in: an
  // installed program's directory (/usr/games) is not the caller's, so the
  // script then runs it from the caller's settings directory by its path.
  std::string game = unix_path(cfg.game_dir), run_in = game, program = "./tvxterm";
  std::string own = platform::settings_dir();
  if (!game.empty() && access(game.c_str(), F_OK) == 0 && access(game.c_str(), W_OK) != 0 && !own.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(own, ec);
    run_in = own;
    program = shell_word((game.back() == '/' ? game : game + "/") + "tvxterm");
  }
  std::string text = "#!/bin/sh\n";
  text += "cd " + shell_word(run_in) + "\n";
  text += program + args;
  text += "cd " + shell_word(comm_dir_of(cfg)) + "\n";
  text += "reset\nexit\n";
  return text;
}

bool write_batch_file(const client_config& cfg) {
  if (!cfg.batch_name[0]) return false;  // no name: DOS could not create "\.BAT" either
  std::string path = batch_file_path(cfg);
  if (!save_file(path, batch_file_text(cfg))) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(path,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_read |
                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace, ec);
  return !ec;
}

}  // namespace config
