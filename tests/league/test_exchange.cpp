// The exchange through the mailer's directories, without the mailer: flow
// files under .bsy, a damaged state kept, refused packets set aside.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "config/league_config.h"
#include "league/exchange.h"
#include "league/standings.h"
#include "platform/files.h"
#include "tests/common/test_files.h"

using namespace league;

namespace {

// Gives each test its own BBS in a temporary directory, set up as member 21:1/101 of league 7 with
// 21:1/100 as its hub. FILEBOX stays unset, so packets for the hub go out through flow files in
// OUTBOUND.
struct tree {
  tvxtest::temp_dir t{"tvxexch"};
  config::league_config c;
  std::string dir;
  tree() {
    dir = t.path + "/bbs/";
    // "/bbs" has to exist before a test writes a state file into dir, since the tests write there
    // directly, often before the first run.
    for (const char* d : {"/bbs", "/in", "/insec", "/out"}) mkdir((t.path + d).c_str(), 0770);
    c.id = 7;
    c.hub = "21:1/100";
    c.address = "21:1/101";
    c.inbound = t / "in";
    c.unsecure = t / "insec";
    c.outbound = t / "out";
  }
  exchange_report run(bool nightly = false) { return run_exchange(dir, c, nightly, 1000, nullptr); }
  // Puts one offer into the saved state, as a caller would between two runs, so the next run has a
  // packet to make. A failed ASSERT here returns from offer() only; the test that called it goes
  // on.
  void offer() {
    state s;
    std::string why;
    ASSERT_TRUE(settings_of(c, &s.cfg, &why)) << why;
    // The settings are kept aside and put back after load_state, so the saved state carries those
    // made from c whatever the load leaves in s.cfg.
    settings cfg = s.cfg;
    ASSERT_TRUE(load_state(dir, &s));
    s.cfg = cfg;
    ASSERT_TRUE(offer_game(s, "ANN", 1, 3, nullptr));
    ASSERT_TRUE(save_state(dir, s));
  }
  // The file is named after the hub's net and node as four hex digits each: 21:1/100 gives 0001
  // and 0064, as 100 is 0x64.
  std::string flo() { return tvxtest::read_all(t / "out/00010064.flo"); }
};

TEST(LeagueExchange, AFlowFileIsWrittenOnlyUnderItsBsyAndEachPacketListedOnce) {
  tree x;
  x.offer();
  tvxtest::write_all(x.t / "out/00010064.bsy", "binkd\n");  // the mailer is in a session with the hub
  exchange_report r = x.run();
  // The packet is made even though the hub is busy; only its listing in the flow file waits, and
  // the next run must catch up on it.
  EXPECT_EQ(r.written, 1);
  EXPECT_EQ(r.waiting, 1);
  EXPECT_EQ(x.flo(), "");
  EXPECT_EQ(tvxtest::read_all(x.t / "out/00010064.bsy"), "binkd\n") << "the mailer's .bsy is left alone";
  unlink((x.t / "out/00010064.bsy").c_str());
  r = x.run();
  EXPECT_EQ(r.waiting, 0);
  std::string f = x.flo();
  EXPECT_EQ(std::count(f.begin(), f.end(), '\n'), 1) << f;
  EXPECT_EQ(f[0], '^') << "the mailer deletes the file once it is sent";
  x.run();
  EXPECT_EQ(x.flo(), f) << "a packet already listed is not listed again";
  // The line is '^', the path and a newline, so dropping the first and last characters leaves the
  // path of a packet that must exist and hold data.
  EXPECT_FALSE(tvxtest::read_all(f.substr(1, f.size() - 2)).empty());
  EXPECT_NE(access((x.t / "out/00010064.bsy").c_str(), F_OK), 0) << "our .bsy is released";
}

TEST(LeagueExchange, ADamagedStateIsKeptAndNothingIsImported) {
  tree x;
  // The length is given because the text holds a zero byte: 4 + 1 + 1 + 7 = 13. Without it the
  // string would end after 5 bytes.
  const std::string damaged("TVXS\x01\x00garbage", 13);
  tvxtest::write_all(x.dir + STATE_NAME, damaged);
  // A file waiting in the inbound shows that the run stops before importing; otherwise it would be
  // set aside as refused.
  tvxtest::write_all(x.t / "in/AAAAAAAA.TVP", "whatever");
  exchange_report r = x.run();
  EXPECT_NE(r.error.find("damaged"), std::string::npos);
  EXPECT_EQ(tvxtest::read_all(x.dir + STATE_NAME), damaged);
  EXPECT_EQ(tvxtest::read_all(x.t / "in/AAAAAAAA.TVP"), "whatever");
}

TEST(LeagueExchange, RefusedPacketsAreSetAsideAndOtherFilesLeftAlone) {
  tree x;
  tvxtest::write_all(x.t / "in/AAAAAAAA.TVP", "not a packet at all, long enough for a header......");
  tvxtest::write_all(x.t / "in/mail.pkt", "the BBS's own mail");
  exchange_report r = x.run();
  EXPECT_EQ(r.refused, 1);
  EXPECT_EQ(tvxtest::read_all(x.t / "in/AAAAAAAA.TVP"), "");
  EXPECT_FALSE(tvxtest::read_all(x.dir + "tvxleag/bad/AAAAAAAA.TVP").empty());
  EXPECT_EQ(tvxtest::read_all(x.t / "in/mail.pkt"), "the BBS's own mail");
}

TEST(LeagueExchange, TheHubsStandingsAreWrittenBesideTheRankings) {
  tree x;
  x.c.name = "Loopback League";
  packet p;
  p.league_id = 7;
  parse_addr("21:1/100", &p.from);
  parse_addr("21:1/101", &p.to);
  // The member has heard nothing from the hub yet, so the packet must be number 1 to be taken at
  // once.
  p.seq = 1;
  event e;
  e.kind = EV_STANDINGS;
  standing a, b;
  std::strcpy(a.name, "BOB BAKER");
  parse_addr("21:1/102", &a.bbs);
  a.games = 3;
  a.wins = 2;
  a.points = 4;
  // Ratings are held in tenths: 15123 is printed as 1512.3.
  a.rating = 15123;
  std::strcpy(b.name, "ANN ARCHER");
  parse_addr("21:1/101", &b.bbs);
  b.games = 3;
  b.wins = 1;
  b.points = -4;
  b.rating = 14877;
  e.rows = {a, b};
  p.events.push_back(e);
  tvxtest::write_all(x.t / ("in/" + packet_name(p.from, 1)), encode_packet(p));
  EXPECT_EQ(x.run().imported, 1);
  std::string asc = tvxtest::read_all(x.dir + STANDINGS_ASCII), ans = tvxtest::read_all(x.dir + STANDINGS_ANSI);
  EXPECT_NE(asc.find("Loopback League Standings"), std::string::npos);
  EXPECT_NE(asc.find("  1  BOB BAKER                  21:1/102             3     2       4  1512.3\r\n"),
            std::string::npos)
      << asc;
  EXPECT_LT(asc.find("BOB BAKER"), asc.find("ANN ARCHER"));
  EXPECT_EQ(asc.find('\x1b'), std::string::npos);
  EXPECT_NE(ans.find("\x1b[1;31m"), std::string::npos);
}

TEST(LeagueExchange, AHugeFileIsRefusedUnreadAndASecondRunLeavesAtOnce) {
  tree x;
  {
    FILE* f = std::fopen((x.t / "in/BIGBIGBI.TVP").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fseek(f, 512L * 1024 * 1024, SEEK_SET);  // sparse: no disk, but far more than any packet
    std::fputc('x', f);
    std::fclose(f);
  }
  exchange_report r = x.run();
  EXPECT_EQ(r.refused, 1);
  // access() gives -1 for a missing file, so this checks that the huge file was moved to bad under
  // its own name.
  EXPECT_NE(access((x.dir + "tvxleag/bad/BIGBIGBI.TVP").c_str(), F_OK), -1);
  // A run while another holds the lock does nothing and says so.
  int fd = platform::file_open_shared((x.dir + LOCK_NAME).c_str(), platform::OPEN_RW | platform::OPEN_CREATE);
  ASSERT_GE(fd, 0);
  // The lock is held through a second handle in this same process, so it must conflict between
  // handles and not just between processes.
  ASSERT_EQ(platform::lock_byte(fd, 0), platform::LOCK_OK);
  // offer() saves the state without going through run_exchange, so the held lock does not stop it
  // and the busy run has work it must leave undone.
  x.offer();
  r = x.run();
  EXPECT_TRUE(r.busy);
  EXPECT_EQ(r.written, 0);
  // Closing the handle lets go of the lock, which the last run needs.
  platform::file_close(fd);
  EXPECT_EQ(x.run().written, 1) << "the next run does the work";
}

TEST(LeagueExchange, SettingsThatCannotWorkAreSaidSo) {
  // Each case spoils one setting of a working tree and names a piece of the error expected.
  // FILEBOX clashes because the tree already sets OUTBOUND, and the added slash checks that two
  // spellings of one directory are seen as the same.
  struct {
    const char* what;
    void (*change)(config::league_config&);
  } cases[] = {
      {"no ID", [](config::league_config& c) { c.id = 0; }},
      {"HUB", [](config::league_config& c) { c.hub = "hub"; }},
      {"ADDRESS", [](config::league_config& c) { c.address = "21:1"; }},
      {"INBOUND", [](config::league_config& c) { c.inbound = ""; }},
      {"OUTBOUND and FILEBOX", [](config::league_config& c) { c.filebox = "/tmp"; }},
      {"UNSECURE is its INBOUND", [](config::league_config& c) { c.unsecure = c.inbound + "/"; }},
  };
  for (auto& k : cases) {
    tree x;
    k.change(x.c);
    EXPECT_NE(x.run().error.find(k.what), std::string::npos) << k.what;
  }
}

TEST(LeagueExchange, TheSettingFileKeepsEveryLine) {
  tvxtest::temp_dir t;
  config::league_config c;
  c.name = "Loopback League";
  c.id = 9;
  c.hub = "21:1/100";
  // Address and hub are equal, so this is the hub's own file, the one that lists members.
  c.address = "21:1/100";
  c.inbound = "/var/spool/binkd/inbound";
  c.filebox = "/var/spool/binkd/boxes";
  c.members = {"21:1/101", "21:1/102"};
  ASSERT_TRUE(config::write_league_config(t / "TVXLEAG.CFG", c));
  config::league_config r;
  ASSERT_TRUE(config::read_league_config(t / "TVXLEAG.CFG", &r));
  EXPECT_EQ(r.name, c.name);
  EXPECT_EQ(r.id, 9);
  EXPECT_EQ(r.filebox, c.filebox);
  EXPECT_EQ(r.members, c.members);
  EXPECT_FALSE(config::read_league_config(t / "none", &r));
}

}  // namespace

namespace {

TEST(LeagueStandings, ANameFromAnotherBbsActsAsNoDisplayCodeInTheList) {
  standing r;
  // The name carries three kinds of code: an ANSI clear screen, a pipe colour and an @X colour.
  std::snprintf(r.name, sizeof r.name, "EVIL\x1b[2J|14@X0F");
  parse_addr("21:1/102", &r.bbs);
  std::string plain = standings_text("League", {r}, false);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
  EXPECT_EQ(plain.find("|14"), std::string::npos);
  EXPECT_EQ(plain.find("@X0F"), std::string::npos);
  // The readable part of the name and the address must survive, so dropping the whole row would
  // not pass.
  EXPECT_NE(plain.find("EVIL"), std::string::npos);
  EXPECT_NE(plain.find("21:1/102"), std::string::npos);
}

}  // namespace
