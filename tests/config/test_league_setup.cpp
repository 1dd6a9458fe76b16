// doorsetup /league driven through a pseudo-terminal: the league setting's
// pages, what is refused where it is typed, what the menu warns about, and
// the TVXLEAG.CFG it writes through the setting's codec.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "config/league_config.h"
#include "pty_run.h"

using namespace config;

namespace {

const std::string DOORSETUP = std::string(TVX_BIN_DIR) + "/doorsetup";
// Backspace is sent as DEL and Enter as CR, the bytes a terminal's keys send; the pseudo-terminal
// starts in raw mode, so its line discipline changes neither.
const std::string BS = "\x7f", ENTER = "\r", ESC = "\x1b";
const std::vector<std::string> LEAGUE = {"/league"};

std::string erase(size_t n) { return std::string(n, '\x7f'); }

pty_result run_league(const std::string& dir, const std::vector<std::string>& keys) {
  return run_on_pty(DOORSETUP, dir, keys, LEAGUE);
}

// A complete setting for a BBS that is not the hub: its address differs from the hub's, and it
// uses fileboxes, with no outbound set. Tests start from this and break or change one thing.
league_config member_setting(const std::string& dir) {
  league_config c;
  c.name = "Loopback League";
  c.id = 7;
  c.hub = "21:1/100";
  c.address = "21:1/101";
  c.inbound = dir + "/in";
  c.unsecure = dir + "/insec";
  c.filebox = dir + "/box";
  // The order matters, as /box must exist before the folder inside it. That folder is named after
  // the hub's address with the point written out: 21:1/100 gives 21.1.100.0.
  for (const char* d : {"/in", "/insec", "/box", "/box/21.1.100.0"}) mkdir((dir + d).c_str(), 0770);
  return c;
}

}  // namespace

TEST(LeagueSetup, AddressForms) {
  // The second value is the plain form expected back, nullptr a refusal. Leading zeros and a point
  // of 0 are dropped, so 21:01/100.0 becomes 21:1/100, while point 1 stays. 65535 is accepted in
  // all four places; 65536 as a node and 0 as a zone are refused.
  const std::pair<const char*, const char*> cases[] = {{"21:1/100", "21:1/100"},
                                                       {"21:01/100.0", "21:1/100"},
                                                       {"2:5020/999.1", "2:5020/999.1"},
                                                       {"65535:65535/65535.65535", "65535:65535/65535.65535"},
                                                       {"0:1/100", nullptr},
                                                       {"21:1/65536", nullptr},
                                                       {"21:1", nullptr},
                                                       {"21/1:100", nullptr},
                                                       {"21:1/100.", nullptr},
                                                       {"21:1/100@fidonet", nullptr},
                                                       {"", nullptr},
                                                       {" 21:1/100", nullptr},
                                                       {"21:-1/100", nullptr}};
  for (auto& [text, want] : cases) {
    std::string n;
    // The result must agree with whether a form is expected. Nothing is asked of n after a
    // refusal.
    EXPECT_EQ(ftn_address_form(text, &n), want != nullptr) << text;
    if (want) {
      EXPECT_EQ(n, want) << text;
    }
  }
}

// The first run of a hub: the welcome, every page in turn with its
// refusals, the members, the menu and its warnings, then the file.
TEST(LeagueSetup, FirstRunOfAHubWalksEveryPageAndWritesTheSetting) {
  std::string dir = make_temp_dir();
  // Left out on purpose are /insec and the filebox folder of 21:1/101, so that both warnings have
  // a cause; 21:1/102 has its folder and must raise none.
  for (const char* d : {"/in", "/box", "/box/21.1.102.0"}) mkdir((dir + d).c_str(), 0770);
  // The outbound page offers this path already filled in. One DEL for each of its characters
  // empties the field; if the program's default grew longer than this, a remainder would be saved
  // as the outbound.
  const std::string outbound_default = "/var/spool/ftn/outb";
  pty_result r = run_league(dir, {"x",
                                  "Loopback League" + ENTER,
                                  "0" + ENTER,
                                  "70000" + ENTER,
                                  "7" + ENTER,  // the ID: 1-65535
                                  "21:1" + ENTER,
                                  "21:1/100" + ENTER,     // the hub
                                  "21:01/100.0" + ENTER,  // this BBS: the hub, written plainly
                                  dir + "/in" + ENTER,
                                  dir + "/insec" + ENTER,                  // missing: warned about, taken
                                  erase(outbound_default.size()) + ENTER,  // no outbound: fileboxes
                                  dir + "/box" + ENTER,
                                  "21:1/101" + ENTER,
                                  "21:1/102" + ENTER,
                                  "hub" + ENTER,
                                  "21:1/100" + ENTER,  // the hub itself is no member
                                  "21:1/103" + ENTER,
                                  "21:1/103" + ENTER,  // typed twice: added, removed
                                  ENTER,
                                  ENTER});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  const char* texts[] = {"Welcome to the Backgammon League Setup.",
                         "Enter the league's name.",
                         "The ID is a number from 1 to 65535.",
                         "\"21:1\" is no FTN address: zone:net/node, as 21:1/100.",
                         "\"hub\" is no FTN address",
                         "21:1/100 is this BBS's own address.",
                         "Backgammon League Options (TVXLEAG.CFG):",
                         "  4  This BBS:         21:1/100 (the hub)\n",
                         "  9  Members:          2 21:1/101 21:1/102\n",
                         "The unsecure inbound does not exist yet: ",
                         "No filebox folder 21.1.101.0 for 21:1/101: make it before binkd starts."};
  for (const char* t : texts) EXPECT_GE(count_of(r.text, t), 1) << t << "\n" << r.text;
  // Once for 0 and once for 70000, the values just outside and far outside the range.
  EXPECT_EQ(count_of(r.text, "The ID is a number from 1 to 65535."), 2);
  EXPECT_EQ(count_of(r.text, "No filebox folder 21.1.102.0"), 0);  // it is there
  // Colour 12 is bright red: red is 4 and bold adds 8.
  EXPECT_EQ(colour_of(r, "The unsecure inbound does not exist yet: "), 12);
  EXPECT_EQ(count_of(r.text, "The secure inbound does not exist yet"), 0);
  // The whole file is compared, so the order of the lines and their CR LF ends count too. ADDRESS
  // shows the plain form of the typed 21:01/100.0, the emptied outbound has no line, and 21:1/103
  // is gone after being typed twice.
  EXPECT_EQ(read_all(dir + "/TVXLEAG.CFG"),
            "LEAGUE=Loopback League\r\nID=7\r\nHUB=21:1/100\r\nADDRESS=21:1/100\r\n"
            "INBOUND=" +
                dir + "/in\r\nUNSECURE=" + dir + "/insec\r\nFILEBOX=" + dir +
                "/box\r\nMEMBER=21:1/101\r\nMEMBER=21:1/102\r\n");
  // read_all gives an empty string for a missing file as well, so this holds when TVXDOOR.CFG was
  // never made.
  EXPECT_TRUE(read_all(dir + "/TVXDOOR.CFG").empty()) << "the door's own settings are left alone";
}

// A member's later run goes straight to the menu; lines the program does not
// edit (a remark, a later version's setting) stay in the file.
TEST(LeagueSetup, LaterRunEditsOneOptionAndKeepsOtherLines) {
  std::string dir = make_temp_dir();
  league_config c = member_setting(dir);
  ASSERT_TRUE(write_league_config(dir + "/TVXLEAG.CFG", c));
  std::string kept = "# the hub's sysop: Ann\r\nLATER=1\r\n";
  // The old contents are read before write_all opens the file, since arguments are evaluated
  // first; opening it truncates it.
  write_all(dir + "/TVXLEAG.CFG", read_all(dir + "/TVXLEAG.CFG") + kept);
  // Option 3 takes the new hub, 12 is no option, and the lone Enter leaves the menu and saves.
  pty_result r = run_league(dir, {"3" + ENTER, "21:2/100" + ENTER, "12" + ENTER, ENTER});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(count_of(r.text, "Welcome"), 0);
  EXPECT_NE(r.text.find("  9  Members:          (the hub's list)\n"), std::string::npos) << r.text;
  // The menu is drawn at the start and again after the hub has changed; a third drawing would mean
  // that the refused 12 had redrawn it.
  EXPECT_EQ(count_of(r.text, "Backgammon League Options"), 2) << "12 is read again in place";
  // The new hub's filebox folder is not there yet.
  EXPECT_NE(r.screens.back().find("No filebox folder 21.2.100.0 for 21:2/100"), std::string::npos) << r.screens.back();
  league_config back;
  ASSERT_TRUE(read_league_config(dir + "/TVXLEAG.CFG", &back));
  EXPECT_EQ(back.hub, "21:2/100");
  EXPECT_EQ(back.address, c.address);
  EXPECT_EQ(back.filebox, c.filebox);
  std::string bytes = read_all(dir + "/TVXLEAG.CFG");
  EXPECT_EQ(bytes.substr(bytes.size() - kept.size()), kept);
}

// Leaving with a setting tvxdoor /i refuses asks first; Enter (no) goes back to the menu.
TEST(LeagueSetup, AnIncompleteSettingIsSavedOnlyWhenTheSysopSaysSo) {
  // make spoils one thing in an otherwise complete setting, and shown is the warning it must
  // cause. The lambdas capture nothing, so they convert to the plain function pointer.
  struct fault {
    const char* what;
    void (*make)(league_config&);
    const char* shown;
  };
  const fault faults[] = {
      {"no ID", [](league_config& c) { c.id = 0; }, "No league ID yet (option 2)."},
      {"both outbounds", [](league_config& c) { c.outbound = c.inbound; },
       "Both an outbound and fileboxes: leave one of them empty"},
      {"one inbound for both", [](league_config& c) { c.unsecure = c.inbound; },
       "The unsecure inbound is the secure one: unprotected packets would count."},
      {"no inbound", [](league_config& c) { c.inbound.clear(); }, "No secure inbound (option 5)."},
  };
  for (const fault& f : faults) {
    std::string dir = make_temp_dir();
    league_config c = member_setting(dir);
    f.make(c);
    ASSERT_TRUE(write_league_config(dir + "/TVXLEAG.CFG", c));
    std::string before = read_all(dir + "/TVXLEAG.CFG");
    // The name is changed, then Enter leaves and brings the question, Enter answers no, Enter
    // leaves again and y saves. That makes two questions and three menus: at the start, after the
    // new name and after the no.
    pty_result r = run_league(dir, {"1" + ENTER, "Other League" + ENTER, ENTER, ENTER, ENTER, "y"});
    EXPECT_EQ(r.exit_code, 0) << f.what;
    EXPECT_EQ(count_of(r.text, "The league setting is not complete yet:"), 2) << f.what << "\n" << r.text;
    EXPECT_GE(count_of(r.text, f.shown), 3) << f.what;  // the menu twice, the question twice
    EXPECT_EQ(count_of(r.text, "Backgammon League Options"), 3) << f.what;
    league_config back;
    ASSERT_TRUE(read_league_config(dir + "/TVXLEAG.CFG", &back)) << f.what;
    // The new name proves that the file was written after the yes, and the inbound that the
    // program saved the setting as it stood without repairing it.
    EXPECT_EQ(back.name, "Other League") << f.what;
    EXPECT_EQ(back.inbound, c.inbound) << f.what;
  }
}

TEST(LeagueSetup, EscapeEndsWithOneWritingNothing) {
  // Escape is tried at the welcome, in the middle of the name, and in an address after earlier
  // pages were answered. What those pages took must not reach the disk either.
  const std::vector<std::vector<std::string>> first_run = {
      {ESC}, {"x", "My League" + ESC}, {"x", ENTER, "7" + ENTER, "21:1/1" + ESC}};
  for (const auto& keys : first_run) {
    std::string dir = make_temp_dir();
    pty_result r = run_league(dir, keys);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(read_all(dir + "/TVXLEAG.CFG").empty());
  }
  std::string dir = make_temp_dir();
  ASSERT_TRUE(write_league_config(dir + "/TVXLEAG.CFG", member_setting(dir)));
  std::string before = read_all(dir + "/TVXLEAG.CFG");
  // Both runs share one directory, because neither may change the file. The first leaves while a
  // member is being typed, the second with the ID half edited.
  for (const auto& keys :
       std::vector<std::vector<std::string>>{{"9" + ENTER, "21:1/104" + ESC}, {"2" + ENTER, BS + "8" + ESC}}) {
    pty_result r = run_league(dir, keys);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_all(dir + "/TVXLEAG.CFG"), before);
  }
}

// A setting that is there but cannot be read is never written over.
TEST(LeagueSetup, ASettingThatCannotBeReadIsReportedAndKept) {
  std::string dir = make_temp_dir();
  ASSERT_EQ(mkdir((dir + "/TVXLEAG.CFG").c_str(), 0755), 0);  // unreadable as a file, even as root
  pty_result r = run_league(dir, {ENTER});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.text.find("Unable to read TVXLEAG.CFG"), std::string::npos) << r.text;
  // read_all cannot tell a directory from a missing file, as both give an empty string, so stat
  // checks that the directory is still in place.
  struct stat st;
  EXPECT_TRUE(stat((dir + "/TVXLEAG.CFG").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// A long member list is cut above the page's text, never written over it.
TEST(LeagueSetup, ALongMemberListLeavesThePageReadable) {
  std::string dir = make_temp_dir();
  league_config c = member_setting(dir);
  // With its own address equal to the hub's, this BBS is the hub and keeps the member list itself.
  c.address = c.hub;
  for (int n = 101; n <= 130; n++) c.members.push_back("21:1/" + std::to_string(n));
  ASSERT_TRUE(write_league_config(dir + "/TVXLEAG.CFG", c));
  pty_result r = run_league(dir, {"9" + ENTER, "21:1/131" + ENTER, ENTER, ENTER});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  // screens[k] is the picture before step k is typed, so 1 shows the members page as opened and 2
  // the same page after 21:1/131 was added. The assertion guards both indexes.
  ASSERT_GE(r.screens.size(), 3u);
  for (int step : {1, 2}) {
    EXPECT_EQ(row_of(r.screens[step], 3), step == 1 ? "Members (30):" : "Members (31):");
    // A column is 19 wide, so the second address starts after 19 characters and ends at 27.
    EXPECT_EQ(row_of(r.screens[step], 4).substr(0, 27), "21:1/101           21:1/102");
    // Rows 4 to 10 hold 7 rows of 4 addresses, 28 in all, which leaves 2 of 30 and 3 of 31 for
    // this line.
    EXPECT_EQ(row_of(r.screens[step], 11), step == 1 ? "and 2 more" : "and 3 more");
    EXPECT_EQ(row_of(r.screens[step], 12).substr(0, 26), "The hub lists each member ");
  }
  league_config back;
  ASSERT_TRUE(read_league_config(dir + "/TVXLEAG.CFG", &back));
  // The cut concerns the page alone: all 31 members must be in the file. The size is asserted
  // first because back() on an empty vector is undefined.
  ASSERT_EQ(back.members.size(), 31u);
  EXPECT_EQ(back.members.back(), "21:1/131");
}
