#include "tests/common/test_files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tvxtest {

// Through rdbuf, not stream iterators: a directory or a file that fails
// mid-read then reads as "" (or what came), never as an exception.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  if (in) out << in.rdbuf();
  return out.str();
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string make_temp_dir(const std::string& prefix) {
  std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
  // A test that cannot have its own directory cannot go on sensibly.
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

temp_dir::~temp_dir() {
  if (getenv("TVX_KEEP") || getenv("TVX_KEEP_TEST_DIRS")) return;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace tvxtest
