// The test BBS itself, with scripted callers below the caller's programs:
// telnet and SSH callers log in through the menu, open the door over the
// server's pseudo-terminal, speak the link's 8-bit frames to it, quit and
// log off; two callers take two nodes; a connection cut on the server's
// side ends the door as a lost carrier; a changed SSH host key is refused by
// a client that knew the old one. The door's texts reach the caller with
// CR LF line ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "bbs_callers.h"
#include "bbs_servers.h"
#include "link/requests.h"
#include "tests/game/program_run.h"
#include "tests/common/test_files.h"

using namespace bbstest;

namespace {

using gametest::read_all;

// Every LF in `text` is the end of a CR LF.
bool only_crlf(const std::string& text) {
  for (size_t i = 0; i < text.size(); i++)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  return true;
}

std::string line_of(const std::string& text, int n) {
  std::istringstream in(text);
  std::string l;
  for (int i = 0; i < n && std::getline(in, l); i++) {}
  if (!l.empty() && l.back() == '\r') l.pop_back();
  return l;
}

struct rig_test : ::testing::Test {
  tvxtest::temp_dir temp{"tvxrig"};  // removed after the servers stop, kept with TVX_KEEP
  fs::path root;
  bbs_host bbs;
  bbs_guard guard{&bbs};

  void start(const bbs_options& o = {}) {
    root = temp.path;
    ASSERT_TRUE(bbs_start(root, o, &bbs)) << bbs.error;
    write_known_hosts(root / "known_hosts");
  }
  void write_known_hosts(const fs::path& p) {
    std::ofstream(p, std::ios::binary) << known_hosts_line(bbs);
  }
  void dial(raw_caller* c, bool ssh) {
    if (ssh) ASSERT_TRUE(c->dial_ssh(bbs, root / "known_hosts"));
    else ASSERT_TRUE(c->dial_telnet(bbs));
  }
  // "  <" and the door's "." that answers it.
  void link_up(raw_caller* c) {
    size_t from = c->seen.size();
    c->send("  <");
    ASSERT_NE(c->expect(".", 10000, from), std::string::npos) << c->seen;
  }
  void TearDown() override { bbs_stop(&bbs); }
};

struct call_case {
  const char* name;
  bool ssh;
  const char* drop;
};
const call_case kCalls[] = {
    {"telnet DOOR32.SYS", false, "DOOR32.SYS"},
    {"telnet DOOR.SYS", false, "DOOR.SYS"},
    {"ssh DOOR32.SYS", true, "DOOR32.SYS"},
};

}  // namespace

TEST_F(rig_test, CallerOpensTheDoorQuitsAndLogsOff) {
  for (const call_case& k : kCalls) {
    SCOPED_TRACE(k.name);
    bbs_options o;
    o.drop = k.drop;
    o.telnet = !k.ssh;
    o.ssh = k.ssh;
    start(o);
    {
      raw_caller c;
      dial(&c, k.ssh);
      ASSERT_TRUE(log_in(&c, "ANNA PLACER")) << c.seen;
      EXPECT_NE(c.seen.find("[D]"), std::string::npos);
      if (!k.ssh) {
        EXPECT_TRUE(c.binary_in && c.binary_out);
      }
      ASSERT_TRUE(open_door(&c)) << c.seen;
      size_t door_from = c.seen.find("\r\nBackgammon is played here");
      ASSERT_NE(door_from, std::string::npos);
      c.send("q");
      size_t back = c.expect("Back at the TVX Test BBS");
      ASSERT_NE(back, std::string::npos) << c.seen;
      // What the door wrote, up to the line the menu writes after it: its
      // last line ends in CR LF like every other, as a terminal needs.
      std::string door_text = c.seen.substr(door_from, back - door_from);
      EXPECT_NE(door_text.find("\x1b[1;32mNormal Quit to BBS \r\n"), std::string::npos) << door_text;
      EXPECT_TRUE(only_crlf(door_text)) << door_text;
      ASSERT_NE(c.expect(kMenuPrompt, 10000, back), std::string::npos);
      c.send("G");
      EXPECT_NE(c.expect("Goodbye, ANNA PLACER."), std::string::npos);
      EXPECT_TRUE(c.wait_closed());
    }
    EXPECT_TRUE(wait_nodes_idle(bbs, 5000));
    EXPECT_EQ(door_statuses(bbs, 1), "0\n");
    EXPECT_NE(door_log(bbs, 1).find("Normal Quit to BBS"), std::string::npos) << door_log(bbs, 1);
    std::string d32 = read_all(node_dir(bbs, 1) / "DOOR32.SYS"), ds = read_all(node_dir(bbs, 1) / "DOOR.SYS");
    EXPECT_EQ(line_of(d32, 1), "2");
    EXPECT_EQ(line_of(d32, 2), "0");
    EXPECT_EQ(line_of(d32, 6), "ANNA PLACER");
    EXPECT_EQ(line_of(d32, 11), "1");
    EXPECT_EQ(line_of(ds, 1), "COM1:");
    EXPECT_EQ(line_of(ds, 10), "ANNA PLACER");
    bbs_stop(&bbs);
  }
}

// The link's frames are 8-bit characters (0xA0-0xBF), and the rankings sent
// in the link end with 0xFF: both pass the servers unchanged both ways.
TEST_F(rig_test, LinkFramesPassBothServers) {
  start();
  for (bool ssh : {false, true}) {
    SCOPED_TRACE(ssh ? "ssh" : "telnet");
    raw_caller c;
    dial(&c, ssh);
    ASSERT_TRUE(log_in(&c, ssh ? "SSH CALLER" : "TELNET CALLER")) << c.seen;
    ASSERT_TRUE(open_door(&c)) << c.seen;
    link_up(&c);
    ASSERT_TRUE(c.request(lnk::SendBasics));
    std::vector<uint8_t> basics = c.reply();
    ASSERT_EQ(basics.size(), 78u);
    EXPECT_STREQ(reinterpret_cast<const char*>(basics.data() + 6), ssh ? "SSH CALLER" : "TELNET CALLER");
    ASSERT_TRUE(c.request(lnk::SendRankings));
    size_t text_from = c.pos;
    ASSERT_NE(c.expect("\xFF", 10000, text_from), std::string::npos);
    // The door wrote the rankings at the start of the visit; an ANSI caller gets them byte for byte.
    std::string rankings = read_all(bbs.door_dir / "rankings.ans");
    ASSERT_FALSE(rankings.empty());
    EXPECT_NE(c.seen.find(rankings + "\xFF", text_from), std::string::npos) << c.seen.substr(text_from);
    c.pos = c.seen.size();
    ASSERT_TRUE(c.request(lnk::QuitProg));
    ASSERT_NE(c.expect("Back at the TVX Test BBS (the door ended with status 0)"), std::string::npos) << c.seen;
    ASSERT_NE(c.expect(kMenuPrompt, 10000, c.seen.find("Back at the TVX")), std::string::npos);
    c.send("g");
    EXPECT_TRUE(c.wait_closed());
    EXPECT_TRUE(wait_nodes_idle(bbs, 5000));
  }
}

// Two callers at once, one by telnet and one by SSH, are on nodes 1 and 2
// with their own drop files; stopping the BBS with both in the door ends
// both doors and frees both nodes.
TEST_F(rig_test, TwoCallersOnTwoNodes) {
  start();
  raw_caller a, b;
  dial(&a, false);
  ASSERT_TRUE(log_in(&a, "ANNA PLACER")) << a.seen;
  dial(&b, true);
  ASSERT_TRUE(log_in(&b, "BERT JOINER")) << b.seen;
  EXPECT_NE(a.seen.find("node 1."), std::string::npos);
  EXPECT_NE(b.seen.find("node 2."), std::string::npos);
  ASSERT_TRUE(open_door(&a)) << a.seen;
  ASSERT_TRUE(open_door(&b)) << b.seen;
  EXPECT_EQ(line_of(read_all(node_dir(bbs, 1) / "DOOR32.SYS"), 6), "ANNA PLACER");
  EXPECT_EQ(line_of(read_all(node_dir(bbs, 2) / "DOOR32.SYS"), 6), "BERT JOINER");
  EXPECT_EQ(line_of(read_all(node_dir(bbs, 2) / "DOOR32.SYS"), 11), "2");
  ASSERT_TRUE(wait_door_running(bbs, 1, 5000));
  ASSERT_TRUE(wait_door_running(bbs, 2, 5000));
  pid_t door1 = 0, door2 = 0;
  std::ifstream(node_dir(bbs, 1) / "door.pid") >> door1;
  std::ifstream(node_dir(bbs, 2) / "door.pid") >> door2;
  bbs_stop(&bbs);
  EXPECT_FALSE(node_busy(bbs, 1));
  EXPECT_FALSE(node_busy(bbs, 2));
  EXPECT_TRUE(door1 > 0 && kill(door1, 0) != 0);
  EXPECT_TRUE(door2 > 0 && kill(door2, 0) != 0);
  EXPECT_TRUE(a.wait_closed(5000));
  EXPECT_TRUE(b.wait_closed(5000));
}

// A connection cut on the server's side during the link: the caller's line
// closes, the door ends as on a lost carrier and the node is free again.
TEST_F(rig_test, ConnectionCutDuringTheLink) {
  start();
  for (bool ssh : {false, true}) {
    SCOPED_TRACE(ssh ? "ssh" : "telnet");
    raw_caller c;
    dial(&c, ssh);
    ASSERT_TRUE(log_in(&c, "CUT CALLER")) << c.seen;
    ASSERT_TRUE(open_door(&c)) << c.seen;
    link_up(&c);
    ASSERT_TRUE(c.request(lnk::SendBasics));
    ASSERT_EQ(c.reply().size(), 78u);
    std::string statuses = door_statuses(bbs, 1);
    ASSERT_TRUE(cut_line(bbs, 1));
    EXPECT_TRUE(c.wait_closed());
    ASSERT_TRUE(wait_nodes_idle(bbs, 10000));
    EXPECT_EQ(door_statuses(bbs, 1), statuses + "1\n");
    EXPECT_NE(door_log(bbs, 1).find("CARRIER DROPPED!"), std::string::npos) << door_log(bbs, 1);
  }
}

// The client knew the host's key; after the host key changes it refuses the
// host, and logs in again once told the new key.
TEST_F(rig_test, ChangedHostKeyIsRefused) {
  bbs_options o;
  o.telnet = false;
  start(o);
  {
    raw_caller c;
    dial(&c, true);
    ASSERT_TRUE(log_in(&c, "KEY CALLER")) << c.seen;
    c.send("G");
    EXPECT_TRUE(c.wait_closed());
  }
  ASSERT_TRUE(bbs_new_host_key(&bbs));
  {
    raw_caller c;
    dial(&c, true);
    EXPECT_TRUE(c.wait_closed());
    EXPECT_EQ(c.seen.find("Your name"), std::string::npos);
    EXPECT_NE(read_all(root / "ssh_client.log").find("REMOTE HOST IDENTIFICATION HAS CHANGED"), std::string::npos)
        << read_all(root / "ssh_client.log");
  }
  write_known_hosts(root / "known_hosts");
  raw_caller c;
  dial(&c, true);
  ASSERT_TRUE(log_in(&c, "KEY CALLER")) << c.seen;
  c.send("G");
  EXPECT_TRUE(c.wait_closed());
}
