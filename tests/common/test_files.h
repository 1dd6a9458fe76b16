// What tests in every folder need of files: a file read into a string and
// written from one, and a scratch directory of the test's own.
#pragma once
#include <string>

namespace tvxtest {

std::string read_all(const std::string& path);  // the bytes as they stand; "" when it cannot be read
void write_all(const std::string& path, const std::string& bytes);

// A new directory under /tmp whose name starts with `prefix` (no trailing '/').
std::string make_temp_dir(const std::string& prefix = "tvx");

// The same, removed with everything in it when the test is done with it,
// unless TVX_KEEP (or TVX_KEEP_TEST_DIRS) is set, to look at what a failing
// test left there.
struct temp_dir {
  std::string path;
  explicit temp_dir(const std::string& prefix = "tvx") : path(make_temp_dir(prefix)) {}
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

}  // namespace tvxtest
