// The sysop's guide followed as written: the menu script of docs/sysop.md
// ("A plain Linux BBS"), taken from the guide itself, run by telnetd under
// socat for each caller, under two callers' own accounts in the BBS's
// group with setgid door and node directories. Each caller logs in through
// the menu, opens the door, speaks the link to it and logs off; the second
// joins the first's game, so his door writes the files the first one's made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "bbs_callers.h"
#include "bbs_servers.h"
#include "link/payloads.h"
#include "link/requests.h"
#include "service/record.h"
#include "tests/game/program_run.h"

using namespace bbstest;

namespace {

using gametest::read_all;

constexpr gid_t kGroup = 64980;
constexpr uid_t kFirst = 64981, kSecond = 64982;

// The guide's menu script with its settings lines pointed at this BBS.
std::string guide_script(const bbs_host& h, std::string* error) {
  std::string doc = read_all(fs::path(TVX_SOURCE_DIR) / "docs/sysop.md");
  const std::string start = "```sh\n#!/bin/sh\n# bbs-menu:";
  size_t at = doc.find(start);
  size_t end = at == std::string::npos ? at : doc.find("\n```", at + start.size());
  if (end == std::string::npos) {
    *error = "no bbs-menu script in docs/sysop.md";
    return "";
  }
  std::istringstream in(doc.substr(at + 6, end + 1 - (at + 6)));
  const std::pair<std::string, std::string> settings[] = {
      {"DOOR_DIR=", "DOOR_DIR=" + h.door_dir.string()},
      {"NODES=", "NODES=" + h.nodes_dir.string()},
      {"TVXDOOR=", "TVXDOOR=" + (fs::path(TVX_BIN_DIR) / "tvxdoor").string()},
      {"NAME_FROM=", "NAME_FROM=ask"},  // the test callers have no accounts to take a name from
  };
  std::string out, l;
  int replaced = 0;
  while (std::getline(in, l)) {
    for (const auto& [key, value] : settings)
      if (l.rfind(key, 0) == 0) {
        l = value;
        replaced++;
      }
    out += l + "\n";
  }
  if (replaced != 4) *error = "the script's settings lines are not the four expected";
  return out;
}

struct caller_step {
  const char* name;
  bool places;  // places a match; else joins the first game
};

struct guide_test : ::testing::Test {
  fs::path root;
  bbs_host bbs;
  bbs_guard guard{&bbs};
  void TearDown() override {
    bbs_stop(&bbs);
    if (!std::getenv("TVX_KEEP") && !root.empty()) fs::remove_all(root);
  }

  // The BBS as the guide sets it up, its first caller's session under one
  // account and every later one's under another.
  void set_up_two_accounts() {
    root = fs::temp_directory_path() / ("tvxguide" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    // The first caller's session runs as one account, every later one as another.
    fs::path session = root / "bin" / "session.sh", menu = root / "bin" / "bbs-menu";
    std::ofstream(session) << "#!/bin/sh\n"
                           << "if mkdir " << (root / "first").string() << " 2>/dev/null; then u=" << kFirst
                           << "; else u=" << kSecond << "; fi\n"
                           << "exec /usr/bin/setpriv --reuid=$u --regid=" << kGroup << " --clear-groups /bin/sh "
                           << menu.string() << "\n";
    chmod(session.c_str(), 0755);
    chmod(root.c_str(), 0755);
    bbs_options o;
    o.ssh = false;
    o.login = "/bin/sh " + session.string();
    ASSERT_TRUE(bbs_start(root / "bbs", o, &bbs)) << bbs.error;
    std::string error;
    std::ofstream(menu) << guide_script(bbs, &error);
    ASSERT_TRUE(error.empty()) << error;
    chmod(menu.c_str(), 0755);
    // As the guide sets them up: the BBS's group, setgid, no access for others.
    for (const fs::path& d : {bbs.door_dir, bbs.nodes_dir}) {
      ASSERT_EQ(chown(d.c_str(), 0, kGroup), 0);
      ASSERT_EQ(chmod(d.c_str(), 02770), 0);
    }
    chmod(bbs.dir.c_str(), 0755);
  }

  // One caller's visit: logging in, the door, a match placed or joined,
  // back at the BBS and good-bye.
  void visit(const caller_step& k) {
    raw_caller c;
    ASSERT_TRUE(c.dial_telnet(bbs));
    ASSERT_TRUE(log_in(&c, k.name)) << c.seen;
    size_t from = c.seen.size();
    c.send("D\r");
    ASSERT_NE(c.expect("TVX to start the Backgammon terminal program.", 15000, from), std::string::npos) << c.seen;
    from = c.seen.size();
    c.send("  <");
    ASSERT_NE(c.expect(".", 10000, from), std::string::npos);
    c.pos = c.seen.size();
    ASSERT_TRUE(c.request(lnk::SendBasics));
    std::vector<uint8_t> basics = c.reply();
    ASSERT_EQ(basics.size(), 78u);
    EXPECT_STREQ(reinterpret_cast<const char*>(basics.data() + 6), k.name);
    if (k.places) {
      lnk::new_game_request g{};
      g.skill = 1;
      g.match_games = 1;
      g.forfeit_days = 10;
      std::vector<uint8_t> req(lnk::NEW_GAME_SIZE);
      lnk::encode_new_game(g, req.data());
      ASSERT_TRUE(c.request(lnk::SendingNew, req));
      EXPECT_EQ(c.link_byte(), 1);
    } else {
      ASSERT_TRUE(c.request(lnk::LockGame, {0, 0}));
      EXPECT_EQ(c.link_byte(), lnk::LOCK_TAKEN) << "the share file takes the second account's locks";
      ASSERT_TRUE(c.request(lnk::SendGame, {0, 0}));
      ASSERT_FALSE(c.reply().empty());
      std::vector<uint8_t> join(lnk::JOIN_SIZE, 0);
      ASSERT_TRUE(c.request(lnk::ChangeJoin, join));
      ASSERT_TRUE(c.request(lnk::SendStatus));
      ASSERT_FALSE(c.reply().empty());
    }
    ASSERT_TRUE(c.request(lnk::QuitProg));
    size_t back = c.expect("Back at the BBS.");
    ASSERT_NE(back, std::string::npos) << c.seen;
    ASSERT_NE(c.expect("Your choice: ", 10000, back), std::string::npos);
    c.send("G\r");
    EXPECT_NE(c.expect(std::string("Goodbye, ") + k.name + "."), std::string::npos);
    EXPECT_TRUE(c.wait_closed());
    EXPECT_TRUE(wait_nodes_idle(bbs, 5000));
  }

  // The second account's door wrote the master file the first one's made.
  void check_files_shared() {
    std::string m = read_all(bbs.door_dir / "master.tvx");
    ASSERT_GE(m.size(), static_cast<size_t>(service::HEADER_SIZE + service::RECORD_SIZE));
    service::game_record r{};
    service::decode_record(reinterpret_cast<const uint8_t*>(m.data()) + service::HEADER_SIZE, service::RECORD_SIZE, &r);
    EXPECT_EQ(r.player_count, 2);
    EXPECT_STREQ(r.seat_name[1], "BERT JOINER");
    for (const char* name : {"master.tvx", "share.tvx", "rankings.asc", "tvxdoor.log"}) {
      struct stat st {};
      ASSERT_EQ(stat((bbs.door_dir / name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_uid, kFirst) << name;
      EXPECT_EQ(st.st_gid, kGroup) << name;
      EXPECT_EQ(st.st_mode & 0777, 0660u) << name;
    }
    std::string log = read_all(bbs.door_dir / "tvxdoor.log");
    EXPECT_NE(log.find("node 1 ANNA PLACER: visit start"), std::string::npos) << log;
    EXPECT_NE(log.find("node 1 BERT JOINER: visit end: Normal Quit to BBS"), std::string::npos) << log;
    EXPECT_EQ(log.find("file error"), std::string::npos) << log;
    std::string drop = read_all(bbs.nodes_dir / "node1" / "DOOR32.SYS");
    EXPECT_EQ(drop.substr(0, 6), "2\r\n0\r\n") << drop;
    EXPECT_NE(drop.find("\r\nBERT JOINER\r\nBERT JOINER\r\n"), std::string::npos) << drop;
  }
};

}  // namespace

TEST_F(guide_test, TwoCallersUnderTheirOwnAccountsShareTheDoorsFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the callers' sessions as two accounts";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  ASSERT_NO_FATAL_FAILURE(set_up_two_accounts());

  const caller_step callers[] = {{"ANNA PLACER", true}, {"BERT JOINER", false}};
  for (const auto& k : callers) {
    SCOPED_TRACE(k.name);
    ASSERT_NO_FATAL_FAILURE(visit(k));
  }

  check_files_shared();
}
