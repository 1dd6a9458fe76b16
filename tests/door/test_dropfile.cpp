// Drop files: every format from fixture files, as one table of cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "door/dropfile.h"
#include "tests/common/test_files.h"

using namespace door;
namespace fs = std::filesystem;

// Checks that a caller's details come out of BBS drop files correctly, whichever host wrote them.
// A path goes through recognise_drop_file, which sets the format and sometimes the node, then
// read_drop_file fills the same drop_info, so those two calls must share one object in that order.
// CHAIN.TXT stands apart and is asked for with is_chain_txt. Other tests hand text straight to the
// parsers, or write short-lived files where names on disk or writing back matter. The last ones
// feed cut, random and altered bytes and check that the text fields stay terminated.
static std::string fixture(const char* name) { return std::string(TVX_TEST_DIR) + "/fixtures/" + name; }

// One row: a fixture, the format its name must give, the code the read must return, and the fields
// that each format shares. When error is not 0 the fields after it are not compared. more holds
// checks for one format only and may be null.
struct drop_case {
  const char* file;
  drop_format format;
  int error;
  const char* name;
  int port;
  const char* speed;
  const char* node;
  int minutes;
  std::function<void(const drop_info&)> more;
};

TEST(DoorDropFile, FormatsFromFixtures) {
  // Minutes since midnight, so 630. The older PCBoard row depends on it: 90 minutes allowed, less
  // 630 - 600 = 30 used, leaves the 60 it expects.
  const int now = 10 * 60 + 30;  // 10:30
  const drop_case cases[] = {
      {"DOOR.SYS", DROP_DOORSYS, 0, "JOHN SMITH", 2, "38400", "1", 60,
       [](const drop_info& d) {
         EXPECT_STREQ(d.dte_text, "11520");
         EXPECT_EQ(d.screen_display, 1);
         EXPECT_EQ(d.printer, 0);
         EXPECT_EQ(d.page_bell, 1);
         EXPECT_STREQ(d.city, "SPRINGFIELD, IL");
         EXPECT_STREQ(d.security_text, "110");
         EXPECT_EQ(d.security_level, 110);
         EXPECT_EQ(d.ansi_mode, 1);
         EXPECT_EQ(d.screen_lines, 24);
         EXPECT_EQ(d.user_record, 42);
         EXPECT_STREQ(d.event_time, "23:30");
         EXPECT_EQ(d.error_corrected, 1);
         EXPECT_EQ(d.ansi_capable, 1);
         EXPECT_EQ(d.time_credit, -5);
         EXPECT_STREQ(d.first_name, "JOHN");
         EXPECT_STREQ(d.logon_time, "10:30");
       }},
      // 31 lines, LF line ends, lower-case name: lines 32-52 keep defaults.
      {"door31/door.sys", DROP_DOORSYS, 0, "MARY JONES", 1, "38400", "1", 60,
       [](const drop_info& d) {
         EXPECT_EQ(d.ansi_mode, 0);
         EXPECT_EQ(d.error_corrected, 0);
         EXPECT_EQ(d.ansi_capable, 0);
         EXPECT_EQ(d.time_credit, 0);
         EXPECT_STREQ(d.event_time, "");
       }},
      // COM0: a local call; line 2 is ignored; 7E is seven-bit without colour.
      {"door35/DOOR.SYS", DROP_DOORSYS, 0, "LOCAL SYSOP", 0, "Local", "1", 60,
       [](const drop_info& d) {
         EXPECT_EQ(d.seven_bit, 1);
         EXPECT_EQ(d.ansi_mode, 0);
       }},
      {"CALLINFO.BBS", DROP_CALLINFO, 0, "BOB BROWN", 3, "9600", "7", 45,
       [](const drop_info& d) {
         EXPECT_STREQ(d.city, "PORTLAND, OR");
         EXPECT_EQ(d.security_level, 50);
         EXPECT_EQ(d.ansi_mode, 0);
         EXPECT_EQ(d.user_record, 17);
         EXPECT_EQ(d.screen_lines, 25);
         EXPECT_STREQ(d.dte_text, "57600");
         EXPECT_EQ(d.error_corrected, 1);
       }},
      // dorinfo3.def in any case: node 3; graphics 1 is ANSI-capable.
      {"dorinfo3.def", DROP_DORINFO, 0, "ALICE WALKER", 2, "19200", "3", 30,
       [](const drop_info& d) {
         EXPECT_STREQ(d.first_name, "ALICE");
         EXPECT_STREQ(d.bbs_name, "THE BOARD");
         EXPECT_STREQ(d.sysop_name, "JOE SYSOP");
         EXPECT_EQ(d.ansi_capable, 1);
         EXPECT_EQ(d.ansi_mode, 0);
         EXPECT_EQ(d.seven_bit, 0);
         EXPECT_EQ(d.security_level, 20);
       }},
      // No final line end; COM0 is local; graphics 0 is seven-bit.
      {"DORINFO1.DEF", DROP_DORINFO, 0, "ALICE WALKER", 0, "Local", "1", 30,
       [](const drop_info& d) {
         EXPECT_EQ(d.seven_bit, 1);
         EXPECT_EQ(d.ansi_capable, 0);
       }},
      {"GENERIC.SYS", DROP_GENERIC, 0, "", 4, "", "", 15,
       [](const drop_info& d) {
         // The read succeeds although caller_name is empty; ask_name is what tells this apart from
         // a file that failed to name its caller.
         EXPECT_TRUE(d.ask_name);
         EXPECT_STREQ(d.generic_name, "ZED");
       }},
      {"PCBOARD.SYS", DROP_PCBOARD, 0, "SUSAN Q PUBLIC", 2, "14400", "12", 75,
       [](const drop_info& d) {
         EXPECT_TRUE(d.pcboard_newer);
         EXPECT_EQ(d.screen_display, 1);
         EXPECT_EQ(d.printer, 0);
         EXPECT_EQ(d.page_bell, 1);
         EXPECT_EQ(d.error_corrected, 1);
         EXPECT_EQ(d.ansi_mode, 1);
         EXPECT_STREQ(d.dte_text, "38400");
         EXPECT_EQ(d.user_record, 1);
         EXPECT_STREQ(d.first_name, "SUSAN");
         // The allowance is kept apart from the time left: this row expects 90 here but 75 in
         // minutes_at_start.
         EXPECT_EQ(d.minutes_allowed, 90);
         EXPECT_EQ(d.time_credit, -3);
         EXPECT_STREQ(d.event_time, "02:00");
         EXPECT_EQ(d.event_active, 1);
         EXPECT_EQ(d.event_sliding, 0);
         EXPECT_EQ(d.ansi_capable, 1);
         EXPECT_EQ(d.pcboard.size(), 131u);
       }},
      // Older layout: 1:30 allowed, logged on at 10:00, now 10:30.
      {"pcboard_old.sys", DROP_PCBOARD, 0, "HARRY HOLE", 1, "2400", " ", 60,
       [](const drop_info& d) {
         EXPECT_FALSE(d.pcboard_newer);
         EXPECT_EQ(d.screen_display, 0);
         EXPECT_EQ(d.printer, 1);
         EXPECT_EQ(d.user_record, 9);
         EXPECT_STREQ(d.first_name, "HARRY");
         EXPECT_EQ(d.time_credit, 4);
         EXPECT_EQ(d.ansi_mode, 1);
       }},
      {"pcboard_empty.sys", DROP_PCBOARD, DROP_READ, "", 0, "", "", 0, nullptr},
      // DOOR32.SYS: a telnet socket handle; 7200 minutes are taken as seconds;
      // the caller is known by the handle, not the real name.
      {"door32.sys", DROP_DOOR32, 0, "Handle", 1, "38400", "4", 120,
       [](const drop_info& d) {
         // The handle from the file ends up in line_name, while port_number is 1 in this row and
         // so does not mark the caller as local.
         EXPECT_STREQ(d.line_name, "fd:5");
         EXPECT_EQ(d.ansi_mode, 1);
         EXPECT_EQ(d.user_record, 12);
         EXPECT_EQ(d.security_level, 60);
       }},
  };
  for (const drop_case& c : cases) {
    SCOPED_TRACE(c.file);
    drop_info d;
    std::string path = fixture(c.file);
    // Uses the same drop_info as the read below. For dorinfo3.def the node "3" comes from the file
    // name, so the read has to leave node_text as it finds it.
    ASSERT_EQ(recognise_drop_file(path, &d), c.format);
    int r = read_drop_file(path, d.format, &d, now);
    ASSERT_EQ(r, c.error);
    // After an expected failure there is no caller to compare, so the row ends here.
    if (r) continue;
    EXPECT_STREQ(d.caller_name, c.name);
    EXPECT_EQ(d.port_number, c.port);
    EXPECT_STREQ(d.speed_text, c.speed);
    EXPECT_STREQ(d.node_text, c.node);
    EXPECT_EQ(d.minutes_at_start, c.minutes);
    if (c.more) c.more(d);
  }
}

TEST(DoorDropFile, ChainTxtConverted) {
  struct {
    const char* file;
    int port;
    const char* speed;
  } cases[] = {{"CHAIN.TXT", 2, "14400"}, {"local/chain.txt", 0, "Local"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = fixture(c.file);
    // CHAIN.TXT has its own test and its own conversion call instead of a drop_format value.
    EXPECT_TRUE(is_chain_txt(path));
    drop_info d;
    ASSERT_EQ(convert_chain_txt(path, &d, 600), 0);
    EXPECT_STREQ(d.caller_name, "Wanderer");
    // "Walt" is not the first word of "Wanderer": the first name is taken from another line than
    // the caller name, unlike in DOOR.SYS, where it is cut from the full name.
    EXPECT_STREQ(d.first_name, "Walt");
    EXPECT_EQ(d.user_record, 7);
    // 1234.5 / 60 is 20.575, and the part of a minute is dropped.
    EXPECT_EQ(d.minutes_at_start, 20);  // 1234.5 seconds
    EXPECT_STREQ(d.node_text, "0");
    EXPECT_STREQ(d.bbs_name, "Test BBS");
    EXPECT_EQ(d.port_number, c.port);
    EXPECT_STREQ(d.speed_text, c.speed);
    EXPECT_FALSE(d.ask_name);
    EXPECT_TRUE(d.from_chain);
  }
}

// DOOR32.SYS line 9 is minutes, but WWIV writes seconds whatever their
// number, and other hosts a huge value for an unlimited caller.
TEST(DoorDropFile, Door32TimeLeftAsEachHostWritesIt) {
  // The host's name decides the unit. WWIV's 1200 becomes 20 although it would pass as minutes,
  // and its 59 becomes 0. For the others a value up to 1440, one day, stands as minutes; Mystic's
  // 7200 is above that and becomes 7200 / 60 = 120, and 99999999 ends at the ceiling of 1440.
  struct {
    const char* bbs;
    const char* left;
    int minutes;
  } cases[] = {{"Mystic 1.12", "45", 45},     {"Synchronet 3.19", "1440", 1440}, {"Synchronet 3.19", "99999999", 1440},
               {"ENiGMA 0.0.14", "0", 0},      {"Mystic 1.12", "7200", 120},      {"WWIV 5.7.2", "1200", 20},
               {"WWIV 5.7.2", "59", 0},        {"WWIV 5.7.2", "3600", 60}};
  for (auto& c : cases) {
    std::string text = std::string("2\n5\n38400\n") + c.bbs + "\n3\nAnn Archer\nann\n20\n" + c.left + "\n1\n2\n";
    drop_info d;
    ASSERT_EQ(parse_text_drop(text, DROP_DOOR32, &d), DROP_OK);
    EXPECT_EQ(d.minutes_at_start, c.minutes) << c.bbs << " " << c.left;
  }
}

// The name as each host may write it: the player's name keeps no control
// byte (it reaches the rankings every caller reads) and no blank at either
// end, whatever the format; bytes above 127 are the caller's own.
TEST(DoorDropFile, CallerNameWithoutControlBytesOrOuterBlanks) {
  // Only the control bytes go, not the printable rest of an escape sequence: ESC "[2JANN" BEL
  // leaves "[2JANN". The literal before "A" is split because a hex escape takes every hex digit
  // that follows, and A is one.
  struct {
    const char* line;
    const char* name;
    const char* first;
  } cases[] = {
      {"ANN ARCHER\r", "ANN ARCHER", "ANN"},          // CR CR LF: a text-mode write of CR LF
      {"  ANN ARCHER  ", "ANN ARCHER", "ANN"},
      {"\x1b[2JANN\x07", "[2JANN", "[2JANN"},
      {"\tJOS\xc3\x89 GARC\xc3\x8d" "A", "JOS\xc3\x89 GARC\xc3\x8d" "A", "JOS\xc3\x89"},
      {"\x1b\x1b ", "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string door_sys, door32 = "2\n5\n38400\nMystic 1.12\n3\n" + std::string(c.line) + "\n\n20\n30\n1\n2\n",
                          chain;
    for (int i = 1; i <= 20; i++) door_sys += (i == 1 ? "COM1:" : i == 10 ? c.line : "0") + std::string("\r\n");
    for (int i = 1; i <= 22; i++) chain += (i == 2 ? c.line : "0") + std::string("\r\n");
    drop_info a, b, ch;
    // A name with nothing left after cleaning counts as no caller: ESC ESC blank must give
    // DROP_READ from each of the three parsers.
    int want = c.name[0] ? DROP_OK : DROP_READ;
    EXPECT_EQ(parse_text_drop(door_sys, DROP_DOORSYS, &a), want);
    EXPECT_EQ(parse_text_drop(door32, DROP_DOOR32, &b), want);
    EXPECT_EQ(parse_chain_txt(chain, &ch), want);
    if (!c.name[0]) continue;
    EXPECT_STREQ(a.caller_name, c.name);
    // The first name is compared for DOOR.SYS alone. In the chain text the lines around the name
    // are just "0", so its first name would mean nothing.
    EXPECT_STREQ(a.first_name, c.first);
    EXPECT_STREQ(b.caller_name, c.name);
    EXPECT_STREQ(ch.caller_name, c.name);
  }
}

// CALLINFO.BBS as Synchronet and WWIV write it: LOCAL or REMOTE at line 28
// and the port at 29 ("COM1", or WWIV's bare "1"), the DTE rate at 31.
TEST(DoorDropFile, CallinfoOfTheLinuxHosts) {
  // LOCAL outweighs the port line: "COM1" gives port 0 with LOCAL but port 1 with REMOTE.
  struct {
    const char* mode;
    const char* port;
    int want_port;
  } cases[] = {{"REMOTE", "COM1", 1}, {"REMOTE", "2", 2}, {"LOCAL", "COM1", 0}, {"LOCAL", "0", 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.port);
    std::string text;
    for (int i = 1; i <= 36; i++) {
      std::string l = "0";
      if (i == 1) l = "ANN ARCHER";
      if (i == 2) l = "6";   // 38400: no code of Wildcat's
      if (i == 5) l = "45";
      if (i == 28) l = c.mode;
      if (i == 29) l = c.port;
      if (i == 30) l = "01/01/80";
      if (i == 31) l = "38400";
      text += l + "\n";
    }
    drop_info d;
    ASSERT_EQ(parse_text_drop(text, DROP_CALLINFO, &d), DROP_OK);
    EXPECT_EQ(d.port_number, c.want_port);
    // Checks only whether the speed text holds a capital L, as "Local" does and a rate in digits
    // does not. The rate itself is not compared.
    EXPECT_EQ(std::strchr(d.speed_text, 'L') != nullptr, c.want_port == 0) << d.speed_text;
    EXPECT_EQ(d.minutes_at_start, 45);
  }
}

// The connect speed says "Local" for a caller at the BBS machine; hosts
// also write the kind of connection there (Synchronet's PCBOARD.SYS
// "RLogin"), and an L inside it is no local call.
TEST(DoorDropFile, LocalOnlyByPortZeroOrALocalSpeed) {
  // Either sign is enough: port 0 is local even at "38400", and "Local" in either spelling is
  // local even on port 1. "RLogi" and "TELNE" both contain an L, so searching for that letter
  // would get them wrong, and an empty speed says nothing.
  struct {
    int port;
    const char* speed;
    bool local;
  } cases[] = {{1, "Local", true}, {1, "LOCAL", true}, {1, "RLogi", false}, {1, "TELNE", false},
               {1, "38400", false}, {1, "", false},     {0, "38400", true}};
  for (auto& c : cases) {
    drop_info d;
    d.port_number = static_cast<int16_t>(c.port);
    std::snprintf(d.speed_text, sizeof d.speed_text, "%s", c.speed);
    EXPECT_EQ(drop_is_local(d), c.local) << c.port << " " << c.speed;
  }
}

// A drop file written by hand in an editor that starts UTF-8 files with a
// byte-order mark still names its port and comm type.
TEST(DoorDropFile, ByteOrderMarkIsNoPartOfTheFirstLine) {
  // These three bytes would otherwise stand before "COM2:" or the comm type "2", and neither would
  // be read as what it is.
  const std::string bom = "\xEF\xBB\xBF";
  drop_info a, b;
  ASSERT_EQ(parse_text_drop(bom + "COM2:\n38400\n0\n1\n38400\nY\nN\nN\nN\nANN ARCHER\n", DROP_DOORSYS, &a), DROP_OK);
  EXPECT_EQ(a.port_number, 2);
  ASSERT_EQ(parse_text_drop(bom + "2\n5\n38400\nMystic\n3\nAnn\nann\n20\n30\n1\n2\n", DROP_DOOR32, &b), DROP_OK);
  EXPECT_STREQ(b.line_name, "fd:5");
}

// CHAIN.TXT's seconds left (line 16) beyond any integer, or not a number at
// all, give the clamped minutes without a float-to-integer overflow: in a
// file of zeros and in a real BBS's file.
TEST(DoorDropFile, ChainSecondsBeyondAnyIntegerAreClamped) {
  struct {
    const char* seconds;
    int minutes;
  } cases[] = {{"1e300", 32767}, {"-1e300", -32768}, {"nan", 0}, {"inf", 32767}, {"59.9", 0}, {"120", 2}};
  std::string zeros;
  for (int i = 1; i <= 22; i++) zeros += (i == 2 ? "X" : "0") + std::string("\r\n");
  const std::string real = tvxtest::read_all(fixture("CHAIN.TXT"));
  ASSERT_FALSE(real.empty());
  const std::pair<const char*, std::string> bases[] = {{"zeros", zeros}, {"the fixture", real}};
  for (const auto& [name, base] : bases) {
    size_t at = 0;
    for (int n = 1; n < 16; n++) at = base.find('\n', at) + 1;
    const size_t end = base.find_first_of("\r\n", at);
    for (auto& c : cases) {
      drop_info d;
      parse_chain_txt(base.substr(0, at) + c.seconds + base.substr(end), &d);
      EXPECT_EQ(d.minutes_at_start, c.minutes) << c.seconds << " in " << name;
    }
  }
}

// Nothing is created at these paths, so the answer rests on the path text. The PCBoard test looks
// at the directory too, which is why its order against DOOR.SYS matters. A DORINFO node comes from
// the digit in the file name, not from the directory: "node1/Dorinfo3.Def" gives 3, and C gives
// 12.
TEST(DoorDropFile, RecognisedByNameInOrder) {
  struct {
    const char* path;
    drop_format f;
    const char* node;
  } cases[] = {
      {"/bbs/pcboard/door.sys", DROP_PCBOARD, ""},  // PCBOARD is tested first
      {"/bbs/node1/Dorinfo3.Def", DROP_DORINFO, "3"},
      {"/sbbs/node12/DORINFOC.DEF", DROP_DORINFO, "12"},   // nodes 10-15 in hexadecimal
      {"/bbs/callinfo.bbs", DROP_CALLINFO, ""},
      {"/bbs/door.sys", DROP_DOORSYS, ""},
      {"generic.sys", DROP_GENERIC, ""},
      {"/bbs/door32.sys", DROP_DOOR32, ""},
      {"/bbs/door32.txt", DROP_NONE, ""},
      {"/bbs/user.dat", DROP_NONE, ""},
  };
  for (auto& c : cases) {
    drop_info d;
    EXPECT_EQ(recognise_drop_file(c.path, &d), c.f) << c.path;
    EXPECT_STREQ(d.node_text, c.node) << c.path;
  }
}

class DoorDropTemp : public ::testing::Test {
 protected:
  tvxtest::temp_dir temp{"tvxdoor_drop"};  // the test's own, removed after it
  fs::path dir{temp.path};
  std::string write(const char* name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
};

TEST_F(DoorDropTemp, FoundWhateverTheCase) {
  write("door.sys", "COM1:\n2400\n0\n5\n");
  drop_info d;
  std::string asked = (dir / "DOOR.SYS").string();
  ASSERT_EQ(recognise_drop_file(asked, &d), DROP_DOORSYS);
  // Too short to name a caller: the file is read, but holds nobody.
  EXPECT_EQ(read_drop_file(asked, d.format, &d, 0), DROP_READ);
  // path holds the name as found on disk, not as asked for, so a later write goes to the existing
  // file.
  EXPECT_EQ(d.path, (dir / "door.sys").string());
  EXPECT_EQ(read_drop_file((dir / "nothere.sys").string(), DROP_DOORSYS, &d, 0), DROP_OPEN);
}

TEST_F(DoorDropTemp, ShortAndDamagedFilesNeverCrash) {
  // Lone CRs stay in a line (the name then drops it); a Ctrl-Z ends the
  // data; missing lines keep defaults.
  std::string path = write("DOOR.SYS", std::string("COM3:\r\n9600\r\n\r\n2\r\n\r\nN\r\n\r\n\r\n\r\nAL\rX\r\n\x1a") + "garbage");
  drop_info d;
  ASSERT_EQ(read_drop_file(path, DROP_DOORSYS, &d, 0), 0);
  EXPECT_STREQ(d.caller_name, "ALX");
  EXPECT_EQ(d.screen_display, 0);
  EXPECT_EQ(d.minutes_at_start, 0);
  // Absurd minutes are clamped into 16 bits, not wrapped.
  std::string lines;
  for (int i = 1; i <= 19; i++) lines += (i == 1 ? "COM1:" : i == 10 ? "X Y" : i == 19 ? "99999" : "0") + std::string("\n");
  path = write("DOOR.SYS", lines);
  ASSERT_EQ(read_drop_file(path, DROP_DOORSYS, &d, 0), 0);
  EXPECT_EQ(d.minutes_at_start, 32767);
  // Every prefix of every fixture reads without a fault.
  for (const char* f : {"DOOR.SYS", "CALLINFO.BBS", "dorinfo3.def", "PCBOARD.SYS", "pcboard_old.sys", "CHAIN.TXT"}) {
    std::string all = tvxtest::read_all(fixture(f));
    for (size_t n = 0; n <= all.size(); n++) {
      drop_info x;
      recognise_drop_file(f, &x);
      std::string part = all.substr(0, n);
      if (is_chain_txt(f)) parse_chain_txt(part, &x);
      else if (x.format == DROP_PCBOARD) parse_pcboard(part, &x, 0);
      else parse_text_drop(part, x.format, &x);
      EXPECT_LT(std::strlen(x.caller_name), sizeof x.caller_name);
    }
  }
}

TEST_F(DoorDropTemp, PcboardWrittenBackWithMinutesLeft) {
  std::string all = tvxtest::read_all(fixture("PCBOARD.SYS"));
  std::string path = write("pcboard.sys", all);
  drop_info d;
  recognise_drop_file(path, &d);
  ASSERT_EQ(read_drop_file(path, d.format, &d, 0), 0);
  pcboard_store_minutes(&d, 33);
  ASSERT_TRUE(write_back_pcboard(d));
  std::string now = tvxtest::read_all(path);
  ASSERT_EQ(now.size(), all.size());
  EXPECT_EQ(static_cast<uint8_t>(now[109]), 33);
  EXPECT_EQ(now[110], 0);
  for (size_t i = 0; i < all.size(); i++) {
    if (i != 109 && i != 110) {
      EXPECT_EQ(now[i], all[i]) << i;
    }
  }
}

TEST(DoorDropFile, GarbageAndFlippedBytesNeverCrash) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  std::vector<std::string> bases;
  for (const char* f : {"DOOR.SYS", "CALLINFO.BBS", "dorinfo3.def", "PCBOARD.SYS", "pcboard_old.sys", "CHAIN.TXT"}) {
    bases.push_back(tvxtest::read_all(fixture(f)));
  }
  const drop_format formats[] = {DROP_DOORSYS, DROP_CALLINFO, DROP_DORINFO, DROP_PCBOARD, DROP_PCBOARD, DROP_GENERIC};
  for (int round = 0; round < 3000; round++) {
    size_t which = next() % bases.size();
    std::string bytes = bases[which];
    if (round % 3 == 0) {
      bytes.assign(next() % 400, 0);
      for (char& c : bytes) c = static_cast<char>(next());
    } else {
      for (int k = 0; k < 8; k++) bytes[next() % bytes.size()] = static_cast<char>(next());
    }
    drop_info d;
    if (which == 5) parse_chain_txt(bytes, &d);
    else if (formats[which] == DROP_PCBOARD) parse_pcboard(bytes, &d, static_cast<int>(next() % 1440));
    else parse_text_drop(bytes, formats[which], &d);
    ASSERT_LT(std::strlen(d.caller_name), sizeof d.caller_name);
    ASSERT_LT(std::strlen(d.node_text), sizeof d.node_text);
    ASSERT_LT(std::strlen(d.speed_text), sizeof d.speed_text);
    pcboard_store_minutes(&d, -5);
  }
}
