// Review of the two setup programs and the settings files as a user meets
// them: keys that arrive as a prefix and a scan code, DOS separators in the
// door's paths, and a batch file without a name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/batch_file.h"
#include "config/client_config.h"
#include "config/door_config.h"
#include "pty_run.h"

using namespace config;

namespace {

const std::string TERMSETUP = std::string(TVX_BIN_DIR) + "/termsetup";
const std::string DOORSETUP = std::string(TVX_BIN_DIR) + "/doorsetup";
const std::string ENTER = "\r";

}  // namespace

// "Press any key" answered with an arrow or a function key: the key's second
// half (its scan code) must not land in the next field as a character.
TEST(ReviewSetup, ExtendedKeyOnTheWelcomeScreenTypesNothing) {
  const std::string keys[] = {"\x1b[A", "\x1bOP", "\x1b[6~"};  // Up ('H'), F1 (';'), PgDn ('Q')
  for (const std::string& key : keys) {
    std::string dir = make_temp_dir();
    // termsetup: the welcome, then the batch name taken as it stands.
    pty_result r = run_on_pty(TERMSETUP, dir, {key, ENTER, "\x1b"});
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_GE(r.screens.size(), 2u);
    EXPECT_EQ(row_of(r.screens[1], 24), "tvx") << key.substr(1);

    // doorsetup: the welcome, then the ASCII path kept unchanged into the file.
    std::vector<std::string> steps = {key};
    for (int i = 0; i < 9; i++) steps.push_back(ENTER);
    r = run_on_pty(DOORSETUP, dir, steps);
    EXPECT_EQ(r.exit_code, 0);
    door_config d = door_defaults(DOOR_SETUP);
    set_field(d.ascii_rankings_path, "x");
    ASSERT_TRUE(read_door_config(dir + "/" + DOOR_CONFIG_NAME, &d));
    EXPECT_STREQ(d.ascii_rankings_path, "rankings.asc") << key.substr(1);
  }
}

// A sysop types the rankings paths the DOS way; every program that reads the
// file takes "\" as "/".
TEST(ReviewSetup, DoorPathsReadWithDosSeparators) {
  door_config d = door_defaults(DOOR_SETUP);
  set_field(d.ascii_rankings_path, "bbs\\gen\\rankings.asc");
  set_field(d.ansi_rankings_path, "\\srv\\bbs\\rankings.ans");
  std::string bytes = encode_door_config(d);
  door_config back = door_defaults(DOOR_SERVICE);
  ASSERT_TRUE(decode_door_config(bytes, &back, nullptr));
  EXPECT_STREQ(back.ascii_rankings_path, "bbs/gen/rankings.asc");
  EXPECT_STREQ(back.ansi_rankings_path, "/srv/bbs/rankings.ans");
  EXPECT_STREQ(back.terminal_archive, "TVXTERM1.ZIP");
}

// An empty batch name would make a hidden ".sh" and report success; DOS could
// not create "\.BAT" either, so it is the failure that brings the menu back.
TEST(ReviewSetup, EmptyBatchNameIsNotCreated) {
  std::string dir = make_temp_dir();
  client_config c = client_defaults(CLIENT_SETUP, "/opt/tvx");
  set_field(c.comm_dir, dir.c_str());
  set_field(c.batch_name, "");
  EXPECT_FALSE(write_batch_file(c));
  EXPECT_TRUE(read_bytes(dir + "/.sh").empty());

  // Through the program: the menu comes back with the error text.
  c.setup_done = 1;
  ASSERT_TRUE(write_client_config(settings_file(dir), c));
  pty_result r = run_on_pty(TERMSETUP, dir, {ENTER, "\x1b"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(count_of(r.text, "Unable to create the batch file in your communications programs "), 1);
  EXPECT_EQ(count_of(r.text, "Batch file successfully created"), 0);
}
