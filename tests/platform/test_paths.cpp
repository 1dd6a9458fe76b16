// Where the installed programs find their data and keep the caller's
// settings: the settings directory from the environment, the one-time move
// of a file an older version left in the current directory, and the data
// file beside the program or in the share directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/paths.h"
#include "platform/process.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& p) { return tvxtest::read_all(p); }

void write_text(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// A scratch directory as the current one, with XDG_CONFIG_HOME and HOME
// saved and put back.
class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "work");
    old_cwd_ = fs::current_path();
    fs::current_path(dir_ / "work");
    save("XDG_CONFIG_HOME", &xdg_);
    save("HOME", &home_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    restore("XDG_CONFIG_HOME", xdg_);
    restore("HOME", home_);
  }
  static void save(const char* name, std::pair<bool, std::string>* out) {
    const char* v = std::getenv(name);
    *out = {v != nullptr, v ? v : ""};
  }
  static void restore(const char* name, const std::pair<bool, std::string>& v) {
    if (v.first) setenv(name, v.second.c_str(), 1);
    else unsetenv(name);
  }
  tvxtest::temp_dir temp_{"tvx_paths"};
  fs::path dir_{temp_.path}, old_cwd_;
  std::pair<bool, std::string> xdg_, home_;
};

}  // namespace

TEST_F(Paths, TheSettingsDirectoryComesFromTheEnvironment) {
  struct {
    const char* xdg;  // nullptr: unset
    const char* home;
    std::string want;
  } cases[] = {
      {"/cfg", "/home/ann", "/cfg/tvx"},
      {nullptr, "/home/ann", "/home/ann/.config/tvx"},
      {"relative/dir", "/home/ann", "/home/ann/.config/tvx"},  // only an absolute XDG_CONFIG_HOME counts
      {"", "/home/ann", "/home/ann/.config/tvx"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else unsetenv("XDG_CONFIG_HOME");
    if (c.home) setenv("HOME", c.home, 1);
    else unsetenv("HOME");
    EXPECT_EQ(platform::settings_dir(), c.want) << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST_F(Paths, AFileLeftInTheCurrentDirectoryMovesOnceAndNeverOverwrites) {
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  // The directory is made (private to the user), the old file moved into it.
  write_text("TVXBOARD.CFG", "old settings");
  std::string path = platform::settings_path("TVXBOARD.CFG");
  EXPECT_EQ(path, (dir_ / "config" / "tvx" / "TVXBOARD.CFG").string());
  EXPECT_EQ(read_text(path), "old settings");
  EXPECT_FALSE(fs::exists("TVXBOARD.CFG"));
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "config" / "tvx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Once the new place has its file, another old one stays where it is.
  write_text("TVXBOARD.CFG", "another directory's");
  EXPECT_EQ(platform::settings_path("TVXBOARD.CFG"), path);
  EXPECT_EQ(read_text(path), "old settings");
  EXPECT_EQ(read_text("TVXBOARD.CFG"), "another directory's");

  // Only a regular file moves: a directory of that name stays.
  fs::create_directory("TVXDIAL.TXT");
  std::string dial = platform::settings_path("TVXDIAL.TXT");
  EXPECT_TRUE(fs::is_directory("TVXDIAL.TXT"));
  EXPECT_FALSE(fs::exists(dial));
}

TEST_F(Paths, WithoutASettingsDirectoryTheCurrentDirectoryServes) {
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(platform::settings_path("TVXBOARD.CFG"), "TVXBOARD.CFG");
  // A settings directory that cannot be made (a file in its way) serves the same way.
  write_text(dir_ / "blocked", "");
  setenv("XDG_CONFIG_HOME", (dir_ / "blocked").c_str(), 1);
  write_text("TVXBOARD.CFG", "kept");
  EXPECT_EQ(platform::settings_path("TVXBOARD.CFG"), "TVXBOARD.CFG");
  EXPECT_EQ(read_text("TVXBOARD.CFG"), "kept");
}

TEST_F(Paths, DataFilesBesideTheProgramElseInTheShareDirectory) {
  std::string dir = platform::program_dir();
  EXPECT_EQ(platform::data_path("no-such-file.hlp"), dir + "../share/games/tvx/no-such-file.hlp");
  std::string beside = dir + "tvx_paths_probe.hlp";
  write_text(beside, "x");
  EXPECT_EQ(platform::data_path("tvx_paths_probe.hlp"), beside);
  fs::remove(beside);
}
