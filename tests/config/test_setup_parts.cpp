// The setup programs' parts that need no screen: the line editor's keys,
// reading numbers from a field, and the batch file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/batch_file.h"
#include "config/client_config.h"
#include "config/setup_screen.h"
#include "tests/common/test_files.h"

using namespace config;

TEST(EditField, KeysTable) {
  struct key_case {
    const char* start;
    size_t max;
    std::vector<int> keys;
    const char* text;
    edit_result last;
  };
  const key_case cases[] = {
      {"", 8, {'t', 'v', 'x'}, "tvx", EDIT_MORE},
      {"tvx", 8, {8, 8, 'a'}, "ta", EDIT_MORE},
      {"", 8, {8, 8}, "", EDIT_MORE},                             // Backspace on an empty field
      {"ab", 3, {'c', 'd', 'e'}, "abc", EDIT_MORE},               // full: further characters ignored
      {"", 8, {'{', '|', '}', '~', 127, 31, 9, 'z'}, "z", EDIT_MORE},  // only 32-122 are typed
      {"", 8, {' ', 'A', 'z'}, " Az", EDIT_MORE},
      {"x", 8, {0, 72, 0, 75, 224, 77}, "x", EDIT_MORE},  // arrows: their scan codes are not typed
      {"x", 8, {0, 27, 'y'}, "xy", EDIT_MORE},            // a scan code that equals Escape is still a scan code
      {"abc", 8, {'d', 13}, "abcd", EDIT_DONE},
      {"abc", 8, {10}, "abc", EDIT_DONE},
      {"abc", 8, {'d', 27}, "abcd", EDIT_ESCAPE},
      {"a much longer text", 4, {8}, "a much longer tex", EDIT_MORE},  // preloaded beyond the maximum
  };
  for (const key_case& k : cases) {
    edit_state st{k.start, k.max, false};
    edit_result r = EDIT_MORE;
    for (int key : k.keys) r = edit_key(&st, key);
    EXPECT_EQ(st.text, k.text) << k.start;
    EXPECT_EQ(r, k.last) << k.start;
  }
}

TEST(EditField, TypingReplacesTheCurrentValue) {
  struct preload_case {
    const char* start;
    size_t max;
    std::vector<int> keys;
    const char* text;
  };
  const preload_case cases[] = {
      {"2", 1, {'1', 13}, "1"},                 // the full one-character COM port field
      {"c:\\tvxboard", 64, {'/', 'g'}, "/g"},  // a directory typed anew
      {"14400", 5, {8, '2', 13}, "14402"},      // Backspace first: the value is edited
      {"2", 1, {13}, "2"},                      // Enter alone keeps it
      {"2", 1, {0, 72, '3'}, "3"},              // an arrow key is no typing
      {"2", 1, {'{', '4'}, "4"},                // nor a character that cannot be typed
  };
  for (const preload_case& c : cases) {
    edit_state st{c.start, c.max, false, true};
    for (int key : c.keys) edit_key(&st, key);
    EXPECT_EQ(st.text, c.text) << c.start;
  }
}

TEST(EditField, NumbersAsTheFieldsReadThem) {
  const std::pair<const char*, long> cases[] = {
      {"", 0},     {"0", 0},       {"12", 12},   {" 7", 7},    {"3x", 3},      {"x3", 0},
      {"-1", -1},  {"14400", 14400}, {"+5", 5}};
  for (auto& c : cases) EXPECT_EQ(field_number(c.first), c.second) << c.first;
  EXPECT_GT(field_number(std::string(64, '9')), 57600);  // far out of every range, no overflow
}

using tvxtest::read_all;

// An installed program's directory is not the caller's: the script runs the
// program by its path from the caller's settings directory, where the
// hand-off can be written.
TEST(BatchFile, ProgramInADirectoryTheCallerCannotWrite) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write every directory";
  tvxtest::temp_dir tmp("tvxbat");
  std::string games = tmp.path + "/games", own = tmp.path + "/config";
  ASSERT_EQ(mkdir(games.c_str(), 0555), 0);
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  std::string keep = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", own.c_str(), 1);
  client_config c = client_defaults(CLIENT_SETUP, games.c_str());
  std::string text = batch_file_text(c);
  EXPECT_NE(text.find("\ncd " + own + "/tvx\n" + games + "/tvxterm 2 0 0 \n"), std::string::npos) << text;
  if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  chmod(games.c_str(), 0755);
}

TEST(BatchFile, LinesPathAndMode) {
  tvxtest::temp_dir tmp("tvxbat");
  std::string dir = tmp.path;
  client_config c = client_defaults(CLIENT_SETUP, "/opt/tvx");
  set_field(c.comm_dir, dir.c_str());
  EXPECT_EQ(batch_file_path(c), dir + "/tvx.sh");
  ASSERT_TRUE(write_batch_file(c));
  EXPECT_EQ(read_all(dir + "/tvx.sh"), "#!/bin/sh\ncd /opt/tvx\n./tvxterm 2 0 0 \ncd " + dir + "\nreset\nexit\n");
  struct stat st;
  ASSERT_EQ(stat((dir + "/tvx.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);


  // Typed DOS separators become "/", and a path a shell would split is quoted.
  c.com_port = 4;
  c.baud_rate = 38400;
  c.irq_line = 5;
  set_field(c.game_dir, "/opt/my games\\tvx");
  set_field(c.comm_dir, (dir + "\\").c_str());
  set_field(c.batch_name, "bbs2");
  EXPECT_EQ(batch_file_path(c), dir + "/bbs2.sh");
  EXPECT_EQ(batch_file_text(c),
            "#!/bin/sh\ncd '/opt/my games/tvx'\n./tvxterm 4 38400 5 \ncd " + dir + "/\nreset\nexit\n");
  set_field(c.game_dir, "/it's");
  EXPECT_NE(batch_file_text(c).find("cd '/it'\\''s'\n"), std::string::npos);

  // Empty: the user's home (the root of the current drive once), never the
  // root directory, which is not his; without a home, the root still.
  set_field(c.comm_dir, "");
  const char* home = std::getenv("HOME");
  std::string saved = home ? home : "";
  setenv("HOME", dir.c_str(), 1);
  EXPECT_EQ(batch_file_path(c), dir + "/bbs2.sh");
  EXPECT_NE(batch_file_text(c).find("\ncd " + dir + "\n"), std::string::npos);
  unsetenv("HOME");
  EXPECT_EQ(batch_file_path(c), "/bbs2.sh");
  if (home) setenv("HOME", saved.c_str(), 1);
  set_field(c.comm_dir, (dir + "/nowhere").c_str());
  EXPECT_FALSE(write_batch_file(c));
}
