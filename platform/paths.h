// Where the programs find their files once installed: the read-only data
// (help files) beside the program in a build tree, else in the share
// directory of the installed package; the caller's settings in
// $XDG_CONFIG_HOME/tvx (else ~/.config/tvx), where files left in the
// current directory by an older version are moved once.
#pragma once
#include <string>

namespace platform {

// The data file `name`: program_dir() + name when it is there (a build
// tree), else the installed package's share directory, relative to the
// program's own (so an install under another root works as well).
std::string data_path(const char* name);

// $XDG_CONFIG_HOME/tvx when that is an absolute path, else $HOME/.config/tvx;
// "" when neither is set. No trailing "/".
std::string settings_dir();

// The settings file `name` of the caller's programs: settings_dir() + "/" +
// name, the directory made when missing. A regular file `name` in the
// current directory while the new place has none is moved there first (the
// one-time move from where older versions kept it). Falls back to `name` in
// the current directory when there is no settings directory or it cannot
// be made.
std::string settings_path(const char* name);

}  // namespace platform
