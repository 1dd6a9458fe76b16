// The two settings records: byte layout, round trips, version 1 door files,
// damaged and out-of-range files, and failed writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "config/client_config.h"
#include "config/door_config.h"
#include "tests/common/test_files.h"

using namespace config;

namespace {

using tvxtest::read_all;
using tvxtest::write_all;

// Compares the whole record byte for byte, so bytes behind a string's NUL count as well as the
// visible text. The round trips rely on this: two records with equal strings but different
// leftovers are not the same here.
bool same(const client_config& a, const client_config& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(const door_config& a, const door_config& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Reads a signed 16-bit word stored low byte first: bytes 0F 00 give 15, and FF FF give -1. The
// uint8_t casts keep a char above 127 from being sign-extended into the high byte. The caller must
// make sure that at + 1 lies inside the string.
int16_t word_at(const std::string& s, size_t at) {
  return int16_t(uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8)));
}

}  // namespace

// ---------------------------------------------------------------- client

TEST(ClientConfig, DefaultsDifferInViewSpeedOnly) {
  client_config b = client_defaults(CLIENT_BOARD, "/opt/tvx/");
  client_config s = client_defaults(CLIENT_SETUP, "/opt/tvx/");
  EXPECT_EQ(b.view_speed, 2);
  EXPECT_EQ(b.view_speed_copy, 2);
  EXPECT_EQ(s.view_speed, 3);
  EXPECT_EQ(s.view_speed_copy, 3);
  // The trailing slash of the install directory is dropped, so "/opt/tvx/" is stored as
  // "/opt/tvx".
  EXPECT_STREQ(s.game_dir, "/opt/tvx");
  EXPECT_STREQ(s.batch_name, "tvx");
  EXPECT_STREQ(s.comm_dir, "");
  EXPECT_STREQ(s.player_name[0], " ");
  EXPECT_STREQ(s.player_name[2], "Player 2");
  EXPECT_EQ(s.checker_colour[2], 12);
  EXPECT_EQ(s.die_colour[2], 4);
  EXPECT_EQ(s.pip_colour[1], 4);
  // With both speed fields levelled, the comparison of the full records proves that no other field
  // differs between the two programs' defaults.
  s.view_speed = s.view_speed_copy = 2;
  EXPECT_TRUE(same(b, s));
  // An install directory too long for the field leaves it empty, never cut short.
  EXPECT_STREQ(client_defaults(CLIENT_SETUP, "/" + std::string(70, 'd') + "/").game_dir, "");
}

TEST(ClientConfig, FirstRunFileLayout) {
  client_config c = client_defaults(CLIENT_SETUP, "/opt/tvx");
  c.setup_done = 1;
  std::string f = encode_client_config(c);
  // Ten numbers in text, the baud rate last behind two spaces. The binary block follows at once,
  // with no separator or line end.
  const std::string text = "1 2 0 1 0 3 3 0 0  0";
  ASSERT_EQ(f.size(), text.size() + 224);
  EXPECT_EQ(f.substr(0, text.size()), text);
  std::string blk = f.substr(text.size());
  // The batch name fills bytes 0 to 8: at most 8 characters and a NUL, with the rest zeroed.
  EXPECT_EQ(blk.substr(0, 9), std::string("tvx\0\0\0\0\0\0", 9));
  EXPECT_EQ(std::string(blk.c_str() + 9), "/opt/tvx");
  // The communications directory starts at 74, which is 9 for the batch name plus 65 for the game
  // directory. A NUL as its first byte means it is empty.
  EXPECT_EQ(blk[74], '\0');
  // Two sound switches come first, then three colours each for checkers, dice and pips.
  const int16_t words[11] = {1, 1, 0, 15, 12, 0, 15, 4, 0, 4, 15};
  // The words start at 139 (74 + 65) and the eleventh ends at byte 160. The three name slots of 21
  // bytes therefore begin at 161, 182 and 203, and the last one ends the block at 224.
  for (int i = 0; i < 11; i++) EXPECT_EQ(word_at(blk, 139 + 2 * i), words[i]) << i;
  EXPECT_EQ(std::string(blk.c_str() + 161), " ");
  EXPECT_EQ(std::string(blk.c_str() + 182), "Player 1");
  EXPECT_EQ(std::string(blk.c_str() + 203), "Player 2");
}

TEST(ClientConfig, RoundTripThroughFile) {
  tvxtest::temp_dir tmp("tvxcfg");
  std::string dir = tmp.path + "/";
  client_config c = client_defaults(CLIENT_BOARD, "/g");
  c.com_port = 4;
  c.irq_line = 15;
  c.setup_done = 1;
  c.view_speed = c.view_speed_copy = 6;
  // This rate is above 32767 and would not fit one of the block's signed 16-bit words; it travels
  // in the text part instead.
  c.baud_rate = 57600;
  set_field(c.batch_name, "bbs12345");  // 8 characters fill the field
  // 64 characters are the longest directory the 65-byte field holds with its NUL.
  set_field(c.comm_dir, std::string(64, 'c').c_str());
  c.click_sound = 0;
  c.dice_sound = 0;
  c.checker_colour[1] = 12;
  c.checker_colour[2] = 15;
  set_field(c.player_name[1], "abcdefghijklmnopqrst");  // 20 characters
  c.player_name[2][15] = 'x';                            // bytes behind the NUL are kept too
  ASSERT_TRUE(write_client_config(dir + CLIENT_CONFIG_NAME, c));
  std::string bytes = read_all(dir + CLIENT_CONFIG_NAME);
  // The first 24 characters stop one digit short of the end of 57600, so the expected text ends in
  // 5760.
  EXPECT_EQ(bytes.substr(0, 24), "1 4 15 1 0 6 6 0 0  5760");
  EXPECT_EQ(bytes[bytes.size() - 224 + 161 + 21 + 20], '\0');  // the 20-char name's NUL ends its slot

  // Starts from the other program's defaults and an empty directory, so that a speed or directory
  // the reader skipped would show up as a difference.
  client_config back = client_defaults(CLIENT_SETUP, "");
  ASSERT_TRUE(read_client_config(dir + CLIENT_CONFIG_NAME, &back));
  EXPECT_TRUE(same(c, back));
}

TEST(ClientConfig, MissingFileKeepsDefaults) {
  // The second record is a copy taken before the read, which shows that a failed read changes
  // nothing at all.
  client_config c = client_defaults(CLIENT_BOARD, "/g"), before = c;
  EXPECT_FALSE(read_client_config(tvxtest::temp_dir("tvxcfg") / "none.cfg", &c));
  EXPECT_TRUE(same(c, before));
}

TEST(ClientConfig, AnyWhiteSpaceBetweenNumbers) {
  client_config c = client_defaults(CLIENT_SETUP, "/g");
  c.com_port = 3;
  c.baud_rate = 2400;
  std::string f = encode_client_config(c);
  // Keeps the 224-byte block and replaces only the numbers before it. The last number needs no
  // space behind it: 2400 ends where the block's "tvx" begins.
  std::string loose = "\n 1\t3  0\r\n0 0 3\n3 0 0\n\n 2400" + f.substr(f.size() - 224);
  client_config back = client_defaults(CLIENT_BOARD, "");
  ASSERT_TRUE(decode_client_config(loose, &back));
  EXPECT_EQ(back.com_port, 3);
  EXPECT_EQ(back.baud_rate, 2400);
  EXPECT_EQ(back.view_speed, 3);
  EXPECT_STREQ(back.batch_name, "tvx");
}

// Each damaged value is refused on its own: the field keeps its current value.
TEST(ClientConfig, OutOfRangeValuesAreNotTaken) {
  // One case: apply spoils a single field of a good record, and kept tells whether the decoded
  // record still holds the default there.
  struct change {
    const char* what;
    void (*apply)(client_config*);
    bool (*kept)(const client_config&);
  };
  // Several cases lie one step past a value that the round trip accepts: port 5 after 4, irq 16
  // after 15, speed 7 after 6. The rate 14400 is refused although it is below the accepted 57600,
  // so an upper limit alone does not decide.
  const change cases[] = {
      {"port 0", [](client_config* c) { c->com_port = 0; }, [](const client_config& c) { return c.com_port == 2; }},
      {"port 5", [](client_config* c) { c->com_port = 5; }, [](const client_config& c) { return c.com_port == 2; }},
      {"irq 16", [](client_config* c) { c->irq_line = 16; }, [](const client_config& c) { return c.irq_line == 0; }},
      {"irq -1", [](client_config* c) { c->irq_line = -1; }, [](const client_config& c) { return c.irq_line == 0; }},
      {"setup 2", [](client_config* c) { c->setup_done = 2; }, [](const client_config& c) { return c.setup_done == 0; }},
      {"speed 7", [](client_config* c) { c->view_speed = 7; }, [](const client_config& c) { return c.view_speed == 2; }},
      {"baud 14400", [](client_config* c) { c->baud_rate = 14400; },
       [](const client_config& c) { return c.baud_rate == 0; }},
      {"baud -300", [](client_config* c) { c->baud_rate = -300; },
       [](const client_config& c) { return c.baud_rate == 0; }},
      {"click 2", [](client_config* c) { c->click_sound = 2; }, [](const client_config& c) { return c.click_sound == 1; }},
      {"colour 16", [](client_config* c) { c->die_colour[1] = 16; },
       [](const client_config& c) { return c.die_colour[1] == 15; }},
      {"colour -1", [](client_config* c) { c->pip_colour[2] = -1; },
       [](const client_config& c) { return c.pip_colour[2] == 15; }},
      {"name without NUL", [](client_config* c) { std::memset(c->player_name[1], 'A', 21); },
       [](const client_config& c) { return std::strcmp(c.player_name[1], "Player 1") == 0; }},
      {"dir without NUL", [](client_config* c) { std::memset(c->game_dir, 'A', 65); },
       [](const client_config& c) { return std::strcmp(c.game_dir, "/g") == 0; }},
  };
  for (const change& k : cases) {
    // Both records are built anew for each case, so the damage of one cannot reach the next.
    client_config bad = client_defaults(CLIENT_BOARD, "/g");
    set_field(bad.comm_dir, "/comm");  // a good field beside the bad one is still taken
    k.apply(&bad);
    client_config c = client_defaults(CLIENT_BOARD, "/g");
    // A bad value does not fail the file: decoding still returns true. For "port 5" the record
    // starts with port 2, the 5 is passed over, and 2 remains.
    ASSERT_TRUE(decode_client_config(encode_client_config(bad), &c)) << k.what;
    EXPECT_TRUE(k.kept(c)) << k.what;
    EXPECT_STREQ(c.comm_dir, "/comm") << k.what;
  }
}

TEST(ClientConfig, DamagedFilesNeverCrashAndKeepDefaults) {
  client_config good = client_defaults(CLIENT_SETUP, "/g");
  good.baud_rate = 19200;
  std::string f = encode_client_config(good);
  const client_config def = client_defaults(CLIENT_BOARD, "/x");
  // The loop stops before the full length, since the complete file is valid. Cuts inside the block
  // leave all the numbers readable, yet the record must stay untouched, so nothing may be stored
  // until the whole file has proved good.
  for (size_t n = 0; n < f.size(); n++) {  // every truncation
    client_config c = def;
    EXPECT_FALSE(decode_client_config(f.substr(0, n), &c)) << n;
    EXPECT_TRUE(same(c, def)) << n;
  }
  // Covers no input, text without numbers, a letter in place of a number, a ninth number too large
  // for 32 bits in front of a block of the right size, and long runs of one byte. Unlike a single
  // bad field, each of these fails the whole file.
  const std::string garbage[] = {"", "garbage", "1 2 x 1 0", "1 2 0 1 0 3 3 0 99999999999 0" + std::string(224, 'a'),
                                 std::string(300, '\xff'), std::string(300, '\0')};
  for (const std::string& g : garbage) {
    client_config c = def;
    EXPECT_FALSE(decode_client_config(g, &c));
    EXPECT_TRUE(same(c, def));
  }
}

TEST(ClientConfig, FailedWritesLeaveTheOldFile) {
  tvxtest::temp_dir tmp("tvxcfg");
  std::string dir = tmp.path + "/";
  std::string path = dir + CLIENT_CONFIG_NAME;
  client_config c = client_defaults(CLIENT_SETUP, "/g");
  ASSERT_TRUE(write_client_config(path, c));
  const std::string old = read_all(path);

  // A batch name that begins with a digit would run into the baud rate's digits.
  client_config digit = c;
  // The baud rate here is 0, so the text would run on as "01bbs" and the rate would be read back
  // as 1.
  set_field(digit.batch_name, "1bbs");
  EXPECT_FALSE(write_client_config(path, digit));
  // The refusal has to come before the existing file is touched.
  EXPECT_EQ(read_all(path), old);

  EXPECT_FALSE(write_client_config(dir + "missing/" + CLIENT_CONFIG_NAME, c));
  std::string sub = dir + "adir";
  ASSERT_EQ(std::system(("mkdir " + sub).c_str()), 0);
  EXPECT_FALSE(write_client_config(sub, c));  // a directory in the way: nothing left behind
  // Looks for a leftover under the target's name with ".tmp" added.
  EXPECT_FALSE(std::ifstream(sub + ".tmp").good());
}

// ---------------------------------------------------------------- door

TEST(DoorConfig, DefaultsAndVersion2Layout) {
  door_config svc = door_defaults(DOOR_SERVICE), set = door_defaults(DOOR_SETUP);
  EXPECT_EQ(svc.max_games, 200);
  EXPECT_EQ(set.max_games, 500);
  EXPECT_EQ(set.delete_days, 30);
  std::string f = encode_door_config(set);
  const std::string text = "2 0 0 30 500 0";
  // The door's block is 145 bytes: 50 zero bytes, two paths of 41 and an archive name of 13.
  ASSERT_EQ(f.size(), text.size() + 145);
  EXPECT_EQ(f.substr(0, text.size()), text);
  EXPECT_EQ(f.substr(text.size(), 50), std::string(50, '\0'));
  EXPECT_EQ(f.substr(text.size() + 50, 41), std::string("rankings.asc") + std::string(29, '\0'));
  EXPECT_EQ(f.substr(text.size() + 91, 41), std::string("rankings.ans") + std::string(29, '\0'));
  EXPECT_EQ(f.substr(text.size() + 132), std::string("TVXTERM1.ZIP\0", 13));
}

TEST(DoorConfig, RoundTripThroughFile) {
  tvxtest::temp_dir tmp("tvxcfg");
  std::string dir = tmp.path + "/";
  door_config d = door_defaults(DOOR_SETUP);
  d.status_line = 1;
  d.local_display = 1;
  d.winners_only = 1;
  // 9999 days and 2000 games are the highest values taken; the range test shows 10000 and 2001
  // refused.
  d.delete_days = 9999;
  d.max_games = 2000;
  // 40 characters and a NUL fill the 41-byte path field completely.
  set_field(d.ascii_rankings_path, std::string(40, 'a').c_str());
  set_field(d.ansi_rankings_path, "/bbs/doors/rank.ans");
  set_field(d.terminal_archive, "ABCDEFGH.ZIP");  // exactly 12: its NUL is the unread last byte
  ASSERT_TRUE(write_door_config(dir + DOOR_CONFIG_NAME, d));
  EXPECT_EQ(read_all(dir + DOOR_CONFIG_NAME).substr(0, 17), "2 1 1 9999 2000 1");
  door_config back = door_defaults(DOOR_SERVICE);
  ASSERT_TRUE(read_door_config(dir + DOOR_CONFIG_NAME, &back));
  EXPECT_TRUE(same(d, back));
  EXPECT_STREQ(back.terminal_archive, "ABCDEFGH.ZIP");

  door_config none = door_defaults(DOOR_SERVICE), before = none;
  EXPECT_FALSE(read_door_config(dir + "nothing.cfg", &none));
  EXPECT_TRUE(same(none, before));
  EXPECT_FALSE(write_door_config(dir + "missing/x.cfg", d));
}

TEST(DoorConfig, Version1FileIsReadAndRewrittenAsVersion2) {
  door_config d = door_defaults(DOOR_SETUP);
  set_field(d.ascii_rankings_path, "/bbs/rank.asc");
  set_field(d.terminal_archive, "TERM.ZIP");
  d.max_games = 700;
  std::string v2 = encode_door_config(d);
  // A version 1 file has 46 zero bytes where version 2 has 50. The last 95 bytes, both paths and
  // the archive name (41 + 41 + 13), are the same in both.
  std::string v1 = "1 0 0 30 700 0" + std::string(46, '\0') + v2.substr(v2.size() - 95);
  tvxtest::temp_dir tmp("tvxcfg");
  std::string dir = tmp.path + "/";
  write_all(dir + DOOR_CONFIG_NAME, v1);
  door_config back = door_defaults(DOOR_SETUP);
  ASSERT_TRUE(read_door_config(dir + DOOR_CONFIG_NAME, &back));
  EXPECT_TRUE(same(d, back));
  int version = 0;
  // The optional third argument receives the version found in the file; other callers here pass
  // nullptr.
  ASSERT_TRUE(decode_door_config(v1, &back, &version));
  EXPECT_EQ(version, 1);
  ASSERT_TRUE(write_door_config(dir + DOOR_CONFIG_NAME, back));
  // Writing always gives version 2, so saving a version 1 file upgrades it to exactly the bytes a
  // fresh encoding has.
  EXPECT_EQ(read_all(dir + DOOR_CONFIG_NAME), v2);
}

// A sysop types the rankings paths the DOS way; every program that reads the
// file takes "\" as "/".
TEST(DoorConfig, DoorPathsReadWithDosSeparators) {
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

TEST(DoorConfig, RangesVersionsAndDamage) {
  struct num_case {
    const char* text;
    // The expected return value; false means the whole file was refused and the three numbers
    // below are the untouched defaults.
    bool read;
    int16_t games, days, status;
  };
  // The fields in range are taken; the others keep the current value (200 games, 30 days, 0).
  const num_case cases[] = {
      {"2 0 0 30 199 0", true, 200, 30, 0},   {"2 0 0 30 2000 0", true, 2000, 30, 0},
      {"2 0 0 30 2001 0", true, 200, 30, 0},  {"2 1 0 9 200 0", true, 200, 30, 1},
      {"2 0 0 10 500 0", true, 500, 10, 0},   {"2 0 0 10000 500 0", true, 500, 30, 0},
      {"2 2 0 30 500 0", true, 500, 30, 0},   {"2 -1 0 30 -500 0", true, 200, 30, 0},
      {"3 0 0 30 500 0", false, 200, 30, 0},  {"0 0 0 30 500 0", false, 200, 30, 0},
      {"2 0 0 30 x 0", false, 200, 30, 0},    {"2 0 0 30 99999999999 0", false, 200, 30, 0},
  };
  // Cuts off the 14 characters of "2 0 0 30 200 0", leaving the bare block to put behind each
  // case's text. The size check below catches a default whose digit count changes.
  std::string blocks = encode_door_config(door_defaults(DOOR_SERVICE)).substr(14);
  ASSERT_EQ(blocks.size(), 145u);
  for (const num_case& k : cases) {
    door_config d = door_defaults(DOOR_SERVICE);
    // In "2 1 0 9 200 0" the status 1 is taken while 9 days, below the minimum of 10, leaves 30.
    // An unknown version such as 3 fails the file, so its 500 games are not taken either.
    EXPECT_EQ(decode_door_config(k.text + blocks, &d, nullptr), k.read) << k.text;
    EXPECT_EQ(d.max_games, k.games) << k.text;
    EXPECT_EQ(d.delete_days, k.days) << k.text;
    EXPECT_EQ(d.status_line, k.status) << k.text;
  }

  // A path without its NUL is refused; the archive always ends at its unread byte.
  door_config bad = door_defaults(DOOR_SETUP);
  std::memset(bad.ansi_rankings_path, 'x', 41);
  // All 13 bytes are filled, but the last is not read from the file, so 12 letters and a NUL come
  // back.
  std::memset(bad.terminal_archive, 'y', 13);
  door_config d = door_defaults(DOOR_SERVICE);
  ASSERT_TRUE(decode_door_config(encode_door_config(bad), &d, nullptr));
  EXPECT_STREQ(d.ansi_rankings_path, "rankings.ans");
  EXPECT_STREQ(d.terminal_archive, "yyyyyyyyyyyy");
  // The 500 comes from the damaged file, not from the default of 200: the refused path did not
  // hold back the other fields.
  EXPECT_EQ(d.max_games, 500);

  // A rankings path onto one of the door's own files (the master file with
  // every game) is not taken; other names are, in any directory.
  const struct {
    // Only the last part of the path counts, without regard to case and after either separator. It
    // must match as a whole, so "master.tvx.txt" is allowed.
    const char* path;
    bool taken;
  } paths[] = {{"master.tvx", false}, {"/bbs/doors/tvx/MASTER.TVX", false}, {"..\\share.tvx", false},
               {"MSGS0007.TVX", false},  {"master.new", false},                 {"Master.Old", false},
               {"TVXDOOR.CFG", false},   {"tvxrate.cfg", false},                {"/bbs/text/rank.asc", true},
               {"tvx.txt", true},        {"master.tvx.txt", true}};
  for (const auto& p : paths) {
    door_config named = door_defaults(DOOR_SETUP);
    set_field(named.ascii_rankings_path, p.path);
    set_field(named.ansi_rankings_path, p.path);
    door_config back = door_defaults(DOOR_SERVICE);
    ASSERT_TRUE(decode_door_config(encode_door_config(named), &back, nullptr)) << p.path;
    // No listed path equals the default name, so a field that still holds the default means the
    // path was refused.
    EXPECT_EQ(std::string(back.ascii_rankings_path) != "rankings.asc", p.taken) << p.path;
    EXPECT_EQ(std::string(back.ansi_rankings_path) != "rankings.ans", p.taken) << p.path;
    // The check gives the same answer on the path as typed, backslashes included, as decoding
    // does.
    EXPECT_EQ(rankings_path_allowed(p.path), p.taken) << p.path;
  }

  std::string f = encode_door_config(door_defaults(DOOR_SETUP));
  const door_config def = door_defaults(DOOR_SERVICE);
  // The file is 159 bytes long and the loop ends at 157. A file of 158 bytes lacks only the unread
  // byte, so it is left out of the refusals.
  for (size_t n = 0; n + 1 < f.size(); n++) {  // every truncation before the unread last byte
    door_config c = def;
    EXPECT_FALSE(decode_door_config(f.substr(0, n), &c, nullptr)) << n;
    EXPECT_TRUE(same(c, def)) << n;
  }
}
