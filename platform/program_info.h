// The two switches every program answers before anything else, as users of
// any Linux program expect: --help prints the program's usage (the switches,
// variables and files its manual page describes) and --version its name and
// the package's version; both end the program with status 0.
#pragma once
#include <cstdio>
#include <cstring>

#ifndef TVX_VERSION
#define TVX_VERSION "unknown"
#endif

namespace platform {

// True when argv[1] was --help or --version and its answer is printed.
inline bool answer_help_or_version(int argc, char** argv, const char* program, const char* help) {
  if (argc < 2) return false;
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s (TVX Backgammon) %s\n", program, TVX_VERSION);
    return true;
  }
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(help, stdout);
    return true;
  }
  return false;
}

}  // namespace platform
