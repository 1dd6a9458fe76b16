// termsetup and doorsetup driven through a pseudo-terminal: the screens'
// texts and colours, the accepted values, Escape, and the files they write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/batch_file.h"
#include "config/client_config.h"
#include "config/door_config.h"
#include "pty_run.h"

using namespace config;

namespace {

// Both program paths come from the TVX_BIN_DIR macro, so the build has to define it and place the
// two binaries there. run_on_pty starts them as separate processes, so a test learns about a run
// through its exit code, captured output and files.
const std::string TERMSETUP = std::string(TVX_BIN_DIR) + "/termsetup";
const std::string DOORSETUP = std::string(TVX_BIN_DIR) + "/doorsetup";
// These are the bytes a terminal sends, not names of keys: backspace is DEL (0x7f) and Enter is a
// carriage return. They are std::string so that they can be joined to typed text, as in BS + "5" +
// ENTER.
const std::string BS = "\x7f", ENTER = "\r", ESC = "\x1b";

// Gives the binaries' directory in resolved form, because the tests compare it letter for letter
// with the path in the menu and in tvx.sh; a symbolic link or ".." in TVX_BIN_DIR would otherwise
// break the match. realpath returns null on failure, and then the macro's own text is used. The
// buffer must hold PATH_MAX bytes, the most realpath may write.
std::string bin_dir() {
  char buf[PATH_MAX];
  return realpath(TVX_BIN_DIR, buf) ? std::string(buf) : std::string(TVX_BIN_DIR);
}

// Builds n backspaces to send ahead of new text; n of 0 gives an empty string. Tests may send more
// than the field holds: erase(80) clears path fields whose length depends on the temporary
// directory, and the surplus must do no harm.
std::string erase(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += BS;
  return s;
}

// A completed earlier setup: straight to the menu, with comm_dir where the batch file can go.
client_config done_setup(const std::string& dir) {
  // Apart from these two fields the record keeps the setup defaults. Tests rely on that: a first
  // run that accepts each default and types dir as the communications path must save exactly this
  // record.
  client_config c = client_defaults(CLIENT_SETUP, bin_dir());
  c.setup_done = 1;
  set_field(c.comm_dir, dir.c_str());
  return c;
}

// Loads what the program saved, starting from the board's defaults with an empty game directory
// rather than from the setup record the test wrote. The check is EXPECT because gtest's ASSERT
// macros return without a value and cannot be used in a function that returns one; after a failed
// read the caller still gets a record, and its own checks go on.
client_config read_back(const std::string& dir) {
  client_config c = client_defaults(CLIENT_BOARD, "");
  EXPECT_TRUE(read_client_config(settings_file(dir), &c));
  return c;
}

}  // namespace

// ---------------------------------------------------------------- termsetup

TEST(Termsetup, FirstRunIntroductionMenuAndFiles) {
  std::string dir = make_temp_dir();
  // Each string is one step. "x" leaves the welcome; the next six answer batch name,
  // communications path, game path, port, IRQ and baud rate, with a bare Enter taking the value
  // shown. Then come a BBS name, its address and an Enter that leads to the menu. The last Enter
  // leaves the menu and "x" answers the closing "Press any key".
  pty_result r = run_on_pty(TERMSETUP, dir,
                            {"x", ENTER, dir + ENTER, ENTER, ENTER, ENTER, ENTER, "Test BBS" + ENTER,
                             "telnet://bbs.example.org:2323" + ENTER, ENTER, ENTER, "x"});
  EXPECT_EQ(r.exit_code, 0);
  const char* screens[] = {"Welcome to the Backgammon Setup program.  This program is used to ",
                           "    (Pressing ESC exits the program.)",
                           "Enter the batch filename of up to 8 characters.",
                           "Enter your communications programs path up to 64 characters.",
                           "Enter the backgammon program path up to 64 characters.",
                           "What communications port (1-4) is your modem connected to? ",
                           "What IRQ line (0-15) should be used? (Enter=0 for default) ",
                           "Enter baud rate (0, 1200, 2400, 4800, 9600, 19200, 38400, 57600)",
                           "Backgammon Setup Options:",
                           "Enter number (1-7) of setup option to change.  Press Enter when done.",
                           "Batch file successfully created in your communications program ",
                           "directory.  Setup completed.  Press any key to exit. "};
  // A count of exactly 1 also catches a screen drawn twice, which a plain search would miss. The
  // blanks at the ends of some texts are part of what the program writes.
  for (const char* s : screens) EXPECT_EQ(count_of(r.text, s), 1) << s;
  // The menu with the defaults, each part in its colour.
  EXPECT_NE(r.text.find("  1  Batch filename:  tvx\n"), std::string::npos);
  // The newline at the end of these texts pins the whole value: "2\n" would not match a port
  // printed as 20.
  EXPECT_NE(r.text.find("  3  Backgammon path: " + bin_dir() + "\n"), std::string::npos);
  EXPECT_NE(r.text.find("  4  COM port:        2\n"), std::string::npos);
  EXPECT_NE(r.text.find("  5  IRQ number:      0\n"), std::string::npos);
  EXPECT_NE(r.text.find("  6  Baud rate:       0\n"), std::string::npos);
  EXPECT_EQ(colour_of(r, "Welcome to the Backgammon Setup"), 14);
  EXPECT_EQ(colour_of(r, "If you are going to be playing"), 13);
  EXPECT_EQ(colour_of(r, "Although the game"), 11);
  EXPECT_EQ(colour_of(r, "These options are saved"), 10);
  EXPECT_EQ(colour_of(r, "Press any key to continue."), 15);
  EXPECT_EQ(colour_of(r, "(Pressing ESC"), 12);
  EXPECT_EQ(colour_of(r, "The batch filename is usually TVX."), 10);
  EXPECT_EQ(colour_of(r, "Enter baud rate"), 9);
  EXPECT_EQ(colour_of(r, "  1  Batch"), 15);
  const std::pair<const char*, int> menu_colours[] = {
      {"Batch filename:", 2}, {"Comm prog path:", 3}, {"Backgammon path:", 5},
      {"COM port:", 4},       {"IRQ number:", 8},     {"Baud rate:", 1}};
  for (auto& [label, colour] : menu_colours) EXPECT_EQ(colour_of(r, label), colour) << label;
  EXPECT_EQ(colour_of(r, "tvx\n"), 10);
  // Where things stand: the option screen scrolled by its last blank line, its
  // field under the request; the menu from row 12 with the field under its request.
  ASSERT_EQ(r.screens.size(), 13u);
  // screens[i] is the picture after i steps, with screens[0] taken before the first key, so the 12
  // steps give 13 screens. That makes screens[1] the batch name, screens[2] the communications
  // path and screens[10] the menu. Adding or removing a step shifts these indexes.
  EXPECT_EQ(row_of(r.screens[1], 17), "The batch filename is usually TVX.  If you are creating multiple");
  EXPECT_EQ(row_of(r.screens[1], 23), "Enter the batch filename of up to 8 characters.");
  EXPECT_EQ(row_of(r.screens[1], 24), "tvx");
  EXPECT_EQ(row_of(r.screens[2], 24), "");  // comm_dir starts empty
  EXPECT_EQ(row_of(r.screens[10], 12), "Backgammon Setup Options:");
  EXPECT_EQ(row_of(r.screens[10], 14), "  1  Batch filename:  tvx");
  EXPECT_EQ(row_of(r.screens[10], 20), "  7  Telnet/SSH BBSes: 1 in the dialing directory");
  // The BBS given for telnet is in tvxterm's dialing directory.
  std::string cfg_file = settings_file(dir);
  // The dialing directory is looked for beside the settings file: the file name after the last
  // slash is cut off and TVXDIAL.TXT put in its place.
  EXPECT_EQ(read_all(cfg_file.substr(0, cfg_file.rfind('/')) + "/TVXDIAL.TXT"),
            "Test BBS telnet://bbs.example.org:2323\n");
  EXPECT_EQ(row_of(r.screens[10], 23), "Enter number (1-7) of setup option to change.  Press Enter when done.");

  // TVXBOARD.CFG: the numbers 1 2 0 1 0 3 3 0 0, a blank and 0, then the block.
  std::string cfg = read_all(settings_file(dir));
  // The size is asserted before the content. The text head is 20 characters long: nine one-digit
  // numbers with eight blanks between them make 17, then two blanks and a 0. The remaining 224
  // bytes are the block.
  ASSERT_EQ(cfg.size(), 20u + 224u);
  EXPECT_EQ(cfg.substr(0, 20), "1 2 0 1 0 3 3 0 0  0");
  client_config want = done_setup(dir);
  // The head is checked above against a literal, and here the whole file against the encoder. A
  // mistake in the encoder's head therefore cannot hide by appearing on both sides of the
  // comparison.
  EXPECT_EQ(cfg, encode_client_config(want));

  std::string batch = read_all(dir + "/tvx.sh");
  // The arguments 2 0 0 agree with the port, IRQ and baud rate shown in the menu, and the blank
  // after them belongs to the line. As IRQ and baud rate are both 0 here, this test would not
  // notice the two being swapped.
  EXPECT_EQ(batch, "#!/bin/sh\ncd " + bin_dir() + "\n./tvxterm 2 0 0 \ncd " + dir + "\nreset\nexit\n");
  struct stat st;
  ASSERT_EQ(stat((dir + "/tvx.sh").c_str(), &st), 0);
  // The script is meant to be started by name, so its owner needs the execute bit; correct content
  // alone is not enough.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

// Uses a settings file with setup_done set to 1 and some values that differ from the defaults,
// leaves the menu at once, and expects the file back byte for byte. A program that rebuilt the
// record from defaults on saving would lose them and fail here.
TEST(Termsetup, LaterRunGoesStraightToTheMenuAndKeepsDisplaySettings) {
  std::string dir = make_temp_dir();
  client_config c = done_setup(dir);
  c.view_speed = c.view_speed_copy = 5;  // tvxboard's settings are carried over
  c.dice_sound = 0;
  set_field(c.player_name[1], "Alice");
  ASSERT_TRUE(write_client_config(settings_file(dir), c));
  pty_result r = run_on_pty(TERMSETUP, dir, {ENTER, "x"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(count_of(r.text, "Welcome to the Backgammon Setup"), 0);
  EXPECT_EQ(count_of(r.text, "Backgammon Setup Options:"), 1);
  EXPECT_EQ(read_all(settings_file(dir)), encode_client_config(c));

  // setup_done 0 (a file tvxboard wrote first) still brings the introduction.
  c.setup_done = 0;
  ASSERT_TRUE(write_client_config(settings_file(dir), c));
  // One Escape is enough, as this part needs no more than the welcome screen to appear; it ends
  // the program with exit code 1.
  r = run_on_pty(TERMSETUP, dir, {ESC});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(count_of(r.text, "Welcome to the Backgammon Setup"), 1);
}

// Each option: the keys typed on its screen, how often its request must
// appear (once more per refused entry) and the value taken.
TEST(Termsetup, OptionValuesAndReasking) {
  // One row of the table. The keys leave out the menu choice and the closing steps, which the loop
  // adds. check is a plain function pointer, so the lambdas in the table may not capture anything;
  // they see nothing but the saved record.
  struct option_case {
    const char* what;
    std::vector<std::string> keys;  // after choosing the option in the menu
    const char* request;
    int requests;
    void (*check)(const client_config&);
  };
  // Limits are tried from outside and then on the edge: ports 0 and 5 are refused, 4 is taken; IRQ
  // 16 is refused, 15 is taken. Letters in the IRQ field count as 0, which is in range, so "abc"
  // is not asked again. 57600 is larger than a signed 16-bit number can hold, so it also shows
  // that the rate is not cut short on its way to the file.
  const option_case cases[] = {
      {"port 5 then 3", {BS + "5" + ENTER, BS + "3" + ENTER}, "What communications port (1-4)", 2,
       [](const client_config& c) { EXPECT_EQ(c.com_port, 3); }},
      {"port 0 then 4", {BS + "0" + ENTER, BS + "4" + ENTER}, "What communications port (1-4)", 2,
       [](const client_config& c) { EXPECT_EQ(c.com_port, 4); }},
      {"irq 16 then 15", {BS + "16" + ENTER, erase(2) + "15" + ENTER}, "What IRQ line (0-15)", 2,
       [](const client_config& c) { EXPECT_EQ(c.irq_line, 15); }},
      {"irq words are 0", {BS + "abc" + ENTER}, "What IRQ line (0-15)", 1,
       [](const client_config& c) { EXPECT_EQ(c.irq_line, 0); }},
      {"baud 14400 refused", {BS + "14400" + ENTER, erase(5) + "19200" + ENTER}, "Enter baud rate", 2,
       [](const client_config& c) { EXPECT_EQ(c.baud_rate, 19200); }},
      {"baud 151 refused, 57600 taken", {BS + "151" + ENTER, erase(3) + "57600" + ENTER}, "Enter baud rate", 2,
       [](const client_config& c) { EXPECT_EQ(c.baud_rate, 57600); }},
      {"batch name: {|}~ cannot be typed", {erase(3) + "a{b|c}d~e" + ENTER}, "Enter the batch filename", 1,
       [](const client_config& c) { EXPECT_STREQ(c.batch_name, "abcde"); }},
      {"batch name: at most 8", {erase(3) + "abcdefghij" + ENTER}, "Enter the batch filename", 1,
       [](const client_config& c) { EXPECT_STREQ(c.batch_name, "abcdefgh"); }},
      {"game dir typed", {erase(80) + "/usr/games/tvx" + ENTER}, "Enter the backgammon program path", 1,
       [](const client_config& c) { EXPECT_STREQ(c.game_dir, "/usr/games/tvx"); }},
      // Typing into a field that shows the current value replaces it.
      {"port typed over the full field", {"1" + ENTER}, "What communications port (1-4)", 1,
       [](const client_config& c) { EXPECT_EQ(c.com_port, 1); }},
      {"game dir typed over", {"/opt/tvx" + ENTER}, "Enter the backgammon program path", 1,
       [](const client_config& c) { EXPECT_STREQ(c.game_dir, "/opt/tvx"); }},
  };
  // Menu numbers matched to cases by position, 11 of each. A new case needs its number at the same
  // place here, or the later cases open the wrong option and the last one reads past the end of
  // the array.
  const char* menu_key[] = {"4", "4", "5", "5", "6", "6", "1", "1", "3", "4", "3"};
  int i = 0;
  for (const option_case& k : cases) {
    std::string dir = make_temp_dir();
    ASSERT_TRUE(write_client_config(settings_file(dir), done_setup(dir)));
    // The outer i moves on once per case, here. The loop over screens further down declares its
    // own i, which hides this one and leaves it unchanged.
    std::vector<std::string> steps = {std::string(menu_key[i++]) + ENTER};
    steps.insert(steps.end(), k.keys.begin(), k.keys.end());
    steps.push_back(ENTER);  // leave the menu
    steps.push_back("x");
    pty_result r = run_on_pty(TERMSETUP, dir, steps);
    EXPECT_EQ(r.exit_code, 0) << k.what;
    EXPECT_EQ(count_of(r.text, k.request), k.requests) << k.what;
    // screens[1] is the option as first opened, so screens[2] is the first one after a refused
    // entry. With two keys the loop looks at screens[2] alone, and with one key it does not run.
    // The output as a whole holds the request twice, yet the screen shows it once, which is how
    // writing in place is told from scrolling.
    for (size_t i = 2; i <= k.keys.size(); i++)  // a refused entry is written again over itself
      EXPECT_EQ(count_of(r.screens[i], k.request), 1) << k.what << " step " << i;
    k.check(read_back(dir));
  }
}

// The first entry clears the three characters of "tvx" and types "2bbs", which is refused with a
// message; four backspaces then clear that entry. "bbs2" is taken, so a digit is barred from the
// first position and not from the name. The name must reach both the settings and the script,
// bbs2.sh.
TEST(Termsetup, BatchNameBeginningWithADigitIsRefusedAtTheField) {
  std::string dir = make_temp_dir();
  ASSERT_TRUE(write_client_config(settings_file(dir), done_setup(dir)));
  pty_result r =
      run_on_pty(TERMSETUP, dir, {"1" + ENTER, erase(3) + "2bbs" + ENTER, erase(4) + "bbs2" + ENTER, ENTER, "x"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(count_of(r.text, "A batch filename may not begin with a digit."), 1);
  EXPECT_STREQ(read_back(dir).batch_name, "bbs2");
  EXPECT_FALSE(read_all(dir + "/bbs2.sh").empty());
}

TEST(Termsetup, MenuChoiceOutOfRangeWritesTheLinesAgain) {
  std::string dir = make_temp_dir();
  ASSERT_TRUE(write_client_config(settings_file(dir), done_setup(dir)));
  // One number above the range and one below it. Each brings the option lines and the request once
  // more, giving 3 of each with the first display, while the heading is not repeated and stays at
  // 1.
  pty_result r = run_on_pty(TERMSETUP, dir, {"9" + ENTER, "-1" + ENTER, ENTER, "x"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(count_of(r.text, "Backgammon Setup Options:"), 1);
  EXPECT_EQ(count_of(r.text, "Batch filename:  "), 3);
  EXPECT_EQ(count_of(r.text, "Enter number (1-7) of setup option"), 3);
  EXPECT_EQ(row_of(r.screens[1], 13), "9");  // the lines again start below the field
  EXPECT_EQ(row_of(r.screens[1], 14), "  1  Batch filename:  tvx");
  EXPECT_EQ(row_of(r.screens[1], 23), "Enter number (1-7) of setup option to change.  Press Enter when done.");
}

TEST(Termsetup, BatchFileThatCannotBeWrittenBringsTheMenuBack) {
  std::string dir = make_temp_dir();
  // The directory dir/nowhere is never created, so opening the script in it has to fail.
  client_config c = done_setup(dir + "/nowhere");
  ASSERT_TRUE(write_client_config(settings_file(dir), c));
  // The first Enter tries to write the script and fails. Option 2 then replaces the path, and the
  // second Enter succeeds. The heading appears 3 times: at the start, after the failure, and after
  // option 2.
  pty_result r = run_on_pty(TERMSETUP, dir, {ENTER, "2" + ENTER, erase(80) + dir + ENTER, ENTER, "x"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(count_of(r.text, "Unable to create the batch file in your communications programs "), 1);
  EXPECT_EQ(count_of(r.text, "they are correct. "), 1);
  // row_of gives the row without its closing blank, unlike the count_of text above, which includes
  // it. The error takes the rows above the menu, whose heading still stands on row 12.
  EXPECT_EQ(row_of(r.screens[1], 8), "Unable to create the batch file in your communications programs");
  EXPECT_EQ(row_of(r.screens[1], 12), "Backgammon Setup Options:");
  EXPECT_EQ(count_of(r.text, "Backgammon Setup Options:"), 3);
  EXPECT_EQ(count_of(r.text, "Batch file successfully created"), 1);
  EXPECT_STREQ(read_back(dir).comm_dir, dir.c_str());
  EXPECT_FALSE(read_all(dir + "/tvx.sh").empty());
}

// An empty batch name would make a hidden ".sh" and report success; DOS could
// not create "\.BAT" either, so it is the failure that brings the menu back.
TEST(Termsetup, EmptyBatchNameIsNotCreated) {
  std::string dir = make_temp_dir();
  client_config c = client_defaults(CLIENT_SETUP, "/opt/tvx");
  set_field(c.comm_dir, dir.c_str());
  set_field(c.batch_name, "");
  // Called directly first, so that a failure here points at write_batch_file rather than at the
  // screens.
  EXPECT_FALSE(write_batch_file(c));
  // The tests use an empty result from read_all to mean that no file was written. It does not tell
  // a missing file from an empty one.
  EXPECT_TRUE(read_all(dir + "/.sh").empty());

  // Through the program: the menu comes back with the error text.
  c.setup_done = 1;
  ASSERT_TRUE(write_client_config(settings_file(dir), c));
  pty_result r = run_on_pty(TERMSETUP, dir, {ENTER, "\x1b"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(count_of(r.text, "Unable to create the batch file in your communications programs "), 1);
  EXPECT_EQ(count_of(r.text, "Batch file successfully created"), 0);
}

// Tries Escape at several depths, the last case with a "7" already typed in the field, so that a
// half-made entry is covered too. Each run must end with exit code 1 and no settings file, even
// when earlier options had been answered with Enter.
TEST(Termsetup, EscapeEndsAtOnceWritingNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {ESC},                              // the welcome screen
      {"x", ESC},                         // the first option's field
      {"x", ENTER, "/tmp" + ENTER, ESC},  // the third
      {"x", ENTER, ENTER, ENTER, ENTER, "7" + ESC},
  };
  for (const auto& keys : cases) {
    std::string dir = make_temp_dir();
    pty_result r = run_on_pty(TERMSETUP, dir, keys);
    // The number of steps serves as the case's label in a failure message; it is 1, 2, 4 and 6, so
    // the cases can be told apart.
    EXPECT_EQ(r.exit_code, 1) << keys.size();
    EXPECT_TRUE(read_all(settings_file(dir)).empty()) << keys.size();
  }
  // From the menu of a later run: the file stays as it was.
  std::string dir = make_temp_dir();
  client_config c = done_setup(dir);
  ASSERT_TRUE(write_client_config(settings_file(dir), c));
  // The port is changed to 3 in the field but Escape comes instead of Enter. The old file must
  // stay byte for byte, and no script may appear.
  pty_result r = run_on_pty(TERMSETUP, dir, {"4" + ENTER, BS + "3" + ESC});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_all(settings_file(dir)), encode_client_config(c));
  EXPECT_TRUE(read_all(dir + "/tvx.sh").empty());
}

// ---------------------------------------------------------------- doorsetup

TEST(Doorsetup, FirstRunIntroductionMenuAndFile) {
  std::string dir = make_temp_dir();
  std::vector<std::string> keys = {"x"};
  // Eight Enters accept the eight options and the one after the loop leaves the menu. Unlike
  // termsetup, the program then ends without waiting for another key.
  for (int i = 0; i < 8; i++) keys.push_back(ENTER);
  keys.push_back(ENTER);
  pty_result r = run_on_pty(DOORSETUP, dir, keys);
  EXPECT_EQ(r.exit_code, 0);
  const char* screens[] = {"Welcome to the Backgammon Door Setup program.  This program is used to ",
                           "These options are saved in a file named TVXDOOR.CFG and can ",
                           "Enter the path and filename for the ASCII rankings file.",
                           "Enter the path and filename for the ANSI rankings file.",
                           "Enter terminal program's archive name.",
                           "Do you want the status line (caller, time left, sysop keys) on the door's ",
                           "Do you want the local display on when running? (y/n, Enter=no) ",
                           "Do you want the ranking to show winners only? (y/n, Enter=no) ",
                           "Enter the number of games allowed (200-2000).  ",
                           "Enter the auto delete days (10-9999) ",
                           "Backgammon Door Configuration Options:",
                           "Enter number (1-8) of configuration option to change.  Press Enter when done."};
  for (const char* s : screens) EXPECT_EQ(count_of(r.text, s), 1) << s;
  const char* lines[] = {"  1  ASCII path:     rankings.asc\n", "  2  ANSI path:      rankings.ans\n",
                         "  3  Archive name:   TVXTERM1.ZIP\n", "  4  Status line:    No\n",
                         "  5  Local display:  No\n",         "  6  Winners Only:   No\n",
                         "  7  Number games:   500\n",        "  8  Delete days:    30\n"};
  for (const char* s : lines) EXPECT_EQ(count_of(r.text, s), 1) << s;
  const std::pair<const char*, int> colours[] = {
      {"Welcome to the Backgammon Door", 14}, {"These options are saved", 10}, {"Press any key", 15},
      {"(Pressing ESC", 12},                  {"ASCII path:", 3},              {"rankings.asc\n", 11},
      {"ANSI path:", 5},                      {"rankings.ans\n", 13},          {"Archive name:", 2},
      {"TVXTERM1.ZIP\n", 10},                 {"Status line:", 4},            {"Local display:", 7},
      {"Winners Only:", 5},                   {"Number games:", 3},            {"500\n", 11},
      {"Delete days:", 1},                    {"30\n", 9},                     {"  8  Delete", 15},
      {"Backgammon Door Configuration", 14},  {"Enter number (1-8)", 14},      {"Inactive games", 13},
      {"When a user first", 10},              {"The terminal program's archive", 11}};
  for (auto& [text, colour] : colours) EXPECT_EQ(colour_of(r, text), colour) << text;
  // The text head "2 0 0 30 500 0" is 14 characters long and is spelled out here; substr(14) cuts
  // the same length from the encoder's output, so the encoder vouches for the rest of the file and
  // not for the head.
  EXPECT_EQ(read_all(dir + "/TVXDOOR.CFG"),
            "2 0 0 30 500 0" + encode_door_config(door_defaults(DOOR_SETUP)).substr(14));
}

TEST(Doorsetup, RangesAreWrittenAgainInPlace) {
  // Here the keys include the menu choice, unlike the termsetup table. games, days and ascii are
  // what the file must hold afterwards; a case that leaves ascii out expects the default path to
  // be untouched.
  struct range_case {
    const char* what;
    std::vector<std::string> keys;
    const char* request;
    int requests;
    int16_t games, days;
    const char* ascii = "rankings.asc";
  };
  // After a refused number the field offers the stored value again: in "199 refused" the bare
  // Enter saves 500, not 199. That is also why three backspaces are enough after the four digits
  // of 2001. The edges 200, 2000, 10 and 9999 are taken, and 199, 2001 and 9 are refused. An "x"
  // counts as 0 and so falls below the lowest number of days.
  const range_case cases[] = {
      {"150 and 2001 refused, 2000 taken", {"7" + ENTER, erase(3) + "150" + ENTER, erase(3) + "2001" + ENTER,
                                            erase(3) + "2000" + ENTER}, "Enter the number of games allowed", 3, 2000, 30},
      {"200 taken", {"7" + ENTER, erase(3) + "200" + ENTER}, "Enter the number of games allowed", 1, 200, 30},
      {"199 refused", {"7" + ENTER, erase(3) + "199" + ENTER, ENTER}, "Enter the number of games allowed", 2, 500, 30},
      {"days 9 refused, 10 taken", {"8" + ENTER, erase(2) + "9" + ENTER, erase(2) + "10" + ENTER},
       "Enter the auto delete days", 2, 500, 10},
      {"days 9999", {"8" + ENTER, erase(2) + "9999" + ENTER}, "Enter the auto delete days", 1, 500, 9999},
      {"days 0 (not a number)", {"8" + ENTER, erase(2) + "x" + ENTER, ENTER}, "Enter the auto delete days", 2, 500, 30},
      // The rankings written over the master file would delete every game.
      {"rankings onto the door's own files refused",
       {"1" + ENTER, erase(12) + "MASTER.TVX" + ENTER, erase(10) + "/bbs/tvx/share.tvx" + ENTER,
        erase(18) + "/bbs/text/games.asc" + ENTER},
       "Enter the path and filename for the ASCII rankings file.", 3, 500, 30, "/bbs/text/games.asc"},
  };
  for (const range_case& k : cases) {
    std::string dir = make_temp_dir();
    // A settings file that already exists makes the program skip the introduction, so the first
    // step goes to the menu.
    ASSERT_TRUE(write_door_config(dir + "/TVXDOOR.CFG", door_defaults(DOOR_SETUP)));
    std::vector<std::string> steps = k.keys;
    steps.push_back(ENTER);
    pty_result r = run_on_pty(DOORSETUP, dir, steps);
    EXPECT_EQ(r.exit_code, 0) << k.what;
    EXPECT_EQ(count_of(r.text, k.request), k.requests) << k.what;
    // With the menu choice among the keys, screens[keys.size()] is the menu again, so the loop
    // stops one short of it. Four keys give screens[2] and screens[3], the two shown after refused
    // entries.
    for (size_t i = 2; i < k.keys.size(); i++)
      EXPECT_EQ(count_of(r.screens[i], k.request), 1) << k.what << " step " << i;
    door_config d = door_defaults(DOOR_SERVICE);
    ASSERT_TRUE(read_door_config(dir + "/TVXDOOR.CFG", &d)) << k.what;
    EXPECT_EQ(d.max_games, k.games) << k.what;
    EXPECT_EQ(d.delete_days, k.days) << k.what;
    EXPECT_STREQ(d.ascii_rankings_path, k.ascii) << k.what;
  }
}

TEST(Doorsetup, YesNoTextsAndMenuChoice) {
  std::string dir = make_temp_dir();
  door_config d = door_defaults(DOOR_SETUP);
  // Set to 1 so that the Enter given to option 5 has something to change; with the default of 0
  // the test could not tell "no" from "left as it was".
  d.local_display = 1;
  ASSERT_TRUE(write_door_config(dir + "/TVXDOOR.CFG", d));
  pty_result r = run_on_pty(DOORSETUP, dir,
                            {"4" + ENTER, "aqY",          // other keys are echoed and ignored
                             "5" + ENTER, ENTER,          // Enter is no, whatever the setting was
                             "6" + ENTER, "N",
                             "9" + ENTER, "12" + ENTER,  // read again in place, no new menu
                             "1" + ENTER, erase(12) + "/bbs/rank.asc" + ENTER,
                             "3" + ENTER, erase(12) + "ABCDEFGHIJKLMN" + ENTER,
                             ENTER});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.text.find("(y/n, Enter=no) \naqY"), std::string::npos);
  // The first menu and one after each of the options 4, 5, 6, 1 and 3 make 6. The refused choices
  // 9 and 12 add none.
  EXPECT_EQ(count_of(r.text, "Backgammon Door Configuration Options:"), 6);
  EXPECT_EQ(row_of(r.screens[6], 10), "Backgammon Door Configuration Options:");
  // Step 6 is the "N" that answers option 6, so screens[6] is a fresh menu and screens[7] is the
  // same menu after the refused 9.
  EXPECT_EQ(row_of(r.screens[7], 22), "");  // 9 was refused and the field read again in place
  EXPECT_EQ(row_of(r.screens[7], 21), "Enter number (1-8) of configuration option to change.  Press Enter when done.");
  door_config back = door_defaults(DOOR_SERVICE);
  ASSERT_TRUE(read_door_config(dir + "/TVXDOOR.CFG", &back));
  EXPECT_EQ(back.status_line, 1);
  EXPECT_EQ(back.local_display, 0);
  EXPECT_EQ(back.winners_only, 0);
  EXPECT_STREQ(back.ascii_rankings_path, "/bbs/rank.asc");
  // Fourteen letters were typed and the first twelve are kept; the surplus is dropped without the
  // entry being refused.
  EXPECT_STREQ(back.terminal_archive, "ABCDEFGHIJKL");
  EXPECT_NE(r.text.find("  4  Status line:    Yes\n"), std::string::npos);
}

// Builds an old file by hand from the new encoding and expects the program, left at once with
// Enter, to save it as version 2 with the values kept.
TEST(Doorsetup, Version1FileIsReadAndWrittenAsVersion2) {
  std::string dir = make_temp_dir();
  door_config d = door_defaults(DOOR_SETUP);
  d.max_games = 800;
  d.winners_only = 1;
  set_field(d.terminal_archive, "OLDTERM.ZIP");
  std::string v2 = encode_door_config(d);
  // The old layout is made of a 14-character head that begins with 1, then 46 zero bytes, then the
  // last 95 bytes of the version 2 file. Taking the tail from v2 keeps the strings the same on
  // both sides, so the final comparison can ask for v2 exactly. If the length of the version 2
  // tail changes, the 95 has to be looked at again.
  std::string v1 = "1 0 0 30 800 1" + std::string(46, '\0') + v2.substr(v2.size() - 95);
  write_all(dir + "/TVXDOOR.CFG", v1);
  pty_result r = run_on_pty(DOORSETUP, dir, {ENTER});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(count_of(r.text, "Welcome"), 0);
  EXPECT_NE(r.text.find("  3  Archive name:   OLDTERM.ZIP\n"), std::string::npos);
  EXPECT_NE(r.text.find("  7  Number games:   800\n"), std::string::npos);
  EXPECT_EQ(read_all(dir + "/TVXDOOR.CFG"), v2);
}

// Settings that cannot be written are not passed over in silence: the sysop
// is told, and the exit code says nothing was saved.
TEST(Doorsetup, SettingsThatCannotBeWrittenAreReported) {
  std::string dir = make_temp_dir();
  ASSERT_TRUE(write_door_config(dir + "/TVXDOOR.CFG", door_defaults(DOOR_SERVICE)));
  // Settings are written by way of a file with .tmp added to the name, so a directory of that name
  // makes the write fail. Removing write permission would not do, since root ignores it.
  ASSERT_EQ(mkdir((dir + "/TVXDOOR.CFG.tmp").c_str(), 0755), 0);  // no file can be made there, even as root
  pty_result r = run_on_pty(DOORSETUP, dir, {"7" + ENTER, erase(3) + "900" + ENTER, ENTER});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.text.find("Unable to write TVXDOOR.CFG"), std::string::npos) << r.text;
  // The 900 was accepted in the menu, but the failed save must leave the earlier file whole,
  // neither emptied nor partly written.
  EXPECT_EQ(read_all(dir + "/TVXDOOR.CFG"), encode_door_config(door_defaults(DOOR_SERVICE)));
}

TEST(Doorsetup, EscapeEndsWithOneWritingNothing) {
  // The three cases stop at the welcome, in a path field with text already typed, and at the
  // fourth option, which is a yes/no question and not a text field.
  const std::vector<std::vector<std::string>> first_run = {{ESC}, {"x", "abc" + ESC}, {"x", ENTER, ENTER, ENTER, ESC}};
  for (const auto& keys : first_run) {
    std::string dir = make_temp_dir();
    pty_result r = run_on_pty(DOORSETUP, dir, keys);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(read_all(dir + "/TVXDOOR.CFG").empty());
  }
  std::string dir = make_temp_dir();
  ASSERT_TRUE(write_door_config(dir + "/TVXDOOR.CFG", door_defaults(DOOR_SERVICE)));
  // Escape comes after 900 has been typed but before Enter, so the old file must still be there
  // unchanged.
  pty_result r = run_on_pty(DOORSETUP, dir, {"7" + ENTER, erase(3) + "900" + ESC});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_all(dir + "/TVXDOOR.CFG"), encode_door_config(door_defaults(DOOR_SERVICE)));
}

// ------------------------------------------------------------------ both

// "Press any key" answered with an arrow or a function key: the key's second
// half (its scan code) must not land in the next field as a character.
TEST(SetupPrograms, ExtendedKeyOnTheWelcomeScreenTypesNothing) {
  // These sequences begin with the same byte as Escape itself, so the program has to take the
  // whole sequence as one key; reading its first byte alone would end the run.
  const std::string keys[] = {"\x1b[A", "\x1bOP", "\x1b[6~"};  // Up ('H'), F1 (';'), PgDn ('Q')
  for (const std::string& key : keys) {
    std::string dir = make_temp_dir();
    // termsetup: the welcome, then the batch name taken as it stands.
    pty_result r = run_on_pty(TERMSETUP, dir, {key, ENTER, "\x1b"});
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_GE(r.screens.size(), 2u);
    // substr(1) drops the escape byte, so a failure message prints "[A" instead of moving the
    // cursor of the terminal it is read on.
    EXPECT_EQ(row_of(r.screens[1], 24), "tvx") << key.substr(1);

    // doorsetup: the welcome, then the ASCII path kept unchanged into the file.
    std::vector<std::string> steps = {key};
    // Eight Enters for the options and one to leave the menu.
    for (int i = 0; i < 9; i++) steps.push_back(ENTER);
    r = run_on_pty(DOORSETUP, dir, steps);
    EXPECT_EQ(r.exit_code, 0);
    door_config d = door_defaults(DOOR_SETUP);
    // The defaults already hold "rankings.asc", the very text expected below. Overwriting it with
    // "x" first means the check passes only if the path was really read from the file.
    set_field(d.ascii_rankings_path, "x");
    ASSERT_TRUE(read_door_config(dir + "/" + DOOR_CONFIG_NAME, &d));
    EXPECT_STREQ(d.ascii_rankings_path, "rankings.asc") << key.substr(1);
  }
}
