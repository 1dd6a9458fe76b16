// Three BBS trees on loopback for the league's tests, a hub and two
// members, each with its own league state and its own real binkd on its
// own loopback address, started and stopped by the fixture: a BBS's
// tvxdoor /i writes the packets, `binkd -p -P` carries them, binkd's exec
// runs tvxdoor /i on the receiver. Every wait has a bound.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <algorithm>
#include <memory>
#include <thread>

#include "config/league_config.h"
#include "league/exchange.h"
#include "rules/block.h"
#include "rules/plays.h"
#include "rules/result.h"
#include "tests/common/test_files.h"
#include "tests/league/binkd_tools.h"
#include "tests/league/play.h"

namespace leaguetest {

using namespace league;

struct league_net : ::testing::Test {
  std::unique_ptr<tvxtest::temp_dir> tmp;
  bbs b[3];  // hub, member 1, member 2
  std::string skip;

  void SetUp() override {
    if (access(BINKD, X_OK) != 0) GTEST_SKIP() << "binkd is not installed (scripts/setup installs it)";
    // Three addresses of the loopback net of this test process's own
    // (127.N.M.1-3): league tests run at once never reach each other's binkd.
    int net = 1 + static_cast<int>(getpid() % 60000);
    std::string ip_text[3];
    const char* ips[3];
    for (int i = 0; i < 3; i++) {
      ip_text[i] = "127." + std::to_string(net / 250 + 1) + "." + std::to_string(net % 250) + "." + std::to_string(i + 1);
      ips[i] = ip_text[i].c_str();
    }
    for (int i = 0; i < 3; i++)
      if (!can_bind(ips[i], 0)) GTEST_SKIP() << ips[i] << " cannot be bound here: the three BBSes need loopback addresses";
    tmp = std::make_unique<tvxtest::temp_dir>("tvxleague");
    const char* names[3] = {"hub", "m1", "m2"};
    const char* addrs[3] = {"21:1/100", "21:1/101", "21:1/102"};
    for (int i = 0; i < 3; i++) {
      b[i].name = names[i];
      b[i].addr = addrs[i];
      b[i].ip = ips[i];
      b[i].root = tmp->path + "/" + names[i];
      b[i].bso = i == 1;
      for (const char* d : {"", "/bbs", "/in", "/insec", "/out", "/box", "/tmp"}) mkdir((b[i].root + d).c_str(), 0770);
    }
    // A port found free may be taken by another test before binkd binds it:
    // then all three start again on other ports.
    int base = 20000 + static_cast<int>(getpid() % 20000);
    for (int attempt = 0; attempt < 4; attempt++) {
      for (int i = 0; i < 3; i++) {
        int p = base + attempt * 97 + i * 7;
        while (!can_bind(ips[i], p)) p++;
        b[i].port = p;
      }
      for (int i = 0; i < 3; i++) write_setup(i);
      bool up = true;
      for (int i = 0; i < 3 && up; i++) up = start(i);
      if (up) return;
      for (bbs& x : b) stop(x);
    }
    FAIL() << "the three binkd daemons could not be started on free ports";
  }

  void TearDown() override {
    for (bbs& x : b) stop(x);
    if (getenv("TVX_KEEP_LEAGUE") && tmp) tmp.release();
    if (HasFailure() && tmp)  // what each BBS saw, for the reader of a failed run
      for (bbs& x : b)
        std::fprintf(stderr, "---- %s: tvxdoor.log\n%s---- exchange\n%s---- binkd.log\n%s", x.name.c_str(),
                     tvxtest::read_all(x.dir() + "tvxdoor.log").c_str(),
                     tvxtest::read_all(x.root + "/exchange.out").c_str(),
                     tvxtest::read_all(x.root + "/binkd.log").c_str());
  }

  void write_setup(int i) {
    tvxtest::write_all(b[i].cfg(), binkd_cfg(b, i, TVX_BIN_DIR, 4));
    ASSERT_TRUE(config::write_league_config(b[i].dir() + config::LEAGUE_CONFIG_NAME, league_setting(b, i)));
  }

  std::string box_of(int k) { return leaguetest::box_of(b[k]); }

  // False when the daemon does not listen within its bound. Its own log
  // says so: a connection alone might reach another program on the port.
  bool start(int i) {
    bbs& x = b[i];
    size_t logged = tvxtest::read_all(x.root + "/binkd.log").size();
    x.pid = fork();
    if (x.pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execl(BINKD, BINKD, x.cfg().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int t = 0; t < 100; t++) {
      std::string log = tvxtest::read_all(x.root + "/binkd.log");
      log = log.size() > logged ? log.substr(logged) : "";
      if (log.find("bind()") != std::string::npos) {  // the port was taken meanwhile
        stop(x);
        return false;
      }
      if (log.find("servmgr listen on") != std::string::npos && can_connect(x.ip.c_str(), x.port)) return true;
      if (waitpid(x.pid, nullptr, WNOHANG) == x.pid) {  // it ended: its port was taken meanwhile
        x.pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void stop(bbs& x) {
    if (x.pid <= 0) return;
    kill(x.pid, SIGTERM);
    for (int t = 0; t < 100; t++) {
      if (waitpid(x.pid, nullptr, WNOHANG) == x.pid) {
        x.pid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(x.pid, SIGKILL);
    waitpid(x.pid, nullptr, 0);
    x.pid = -1;
  }

  // tvxdoor /i in a BBS's directory (bounded).
  int exchange(int i, bool nightly = false) {
    std::string cmd = "cd " + b[i].dir() + " && timeout 30 " + TVX_BIN_DIR + "/tvxdoor /i" + (nightly ? " /n" : "") +
                      " >>" + b[i].root + "/exchange.out 2>&1";
    return std::system(cmd.c_str());
  }

  // One poll of `to` by `from`, then the receiver's import settled: binkd's
  // exec ran it, and a run of our own takes what it may have left.
  void poll(int from, int to) {
    if (b[from].pid < 0) return;  // a BBS that is down polls nobody
    std::string cmd =
        std::string("timeout 30 ") + BINKD + " -q -p -P " + b[to].addr + " " + b[from].cfg() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (int k : {from, to}) {
      if (b[k].pid < 0) continue;
      for (int t = 0; t < 200 && !files_in(b[k].root + "/in").empty(); t++)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      ASSERT_EQ(exchange(k), 0);
    }
  }

  // Every BBS's packets go round until nothing is left to carry.
  void settle() {
    for (int round = 0; round < 4; round++) {
      for (int m : {1, 2}) {
        poll(m, 0);
        poll(0, m);
      }
    }
  }

  void night() {
    for (int i = 0; i < 3; i++) ASSERT_EQ(exchange(i, true), 0);
    settle();
  }

  state load(int i) {
    state s;
    config::league_config lc;
    config::read_league_config(b[i].dir() + config::LEAGUE_CONFIG_NAME, &lc);
    std::string why;
    settings_of(lc, &s.cfg, &why);
    settings cfg = s.cfg;
    EXPECT_TRUE(load_state(b[i].dir(), &s)) << b[i].name;
    s.cfg = cfg;
    return s;
  }
  // A caller's action on BBS i: the state as the door would change it, then its export.
  template <class F>
  void act(int i, F f) {
    state s = load(i);
    f(s);
    ASSERT_TRUE(save_state(b[i].dir(), s));
    ASSERT_EQ(exchange(i), 0);
  }

  std::string log_of(int i) { return tvxtest::read_all(b[i].dir() + "tvxdoor.log"); }

  // The message file of league game `number` in BBS i's master file ("" for none).
  std::string league_messages(int i, uint32_t number) {
    std::string m = tvxtest::read_all(b[i].dir() + "master.tvx");
    for (size_t slot = 0; 6 + 300 * (slot + 1) <= m.size(); slot++) {
      const uint8_t* r = reinterpret_cast<const uint8_t*>(m.data()) + 6 + 300 * slot;
      uint32_t n = r[11] | r[12] << 8 | r[13] << 16 | static_cast<uint32_t>(r[14]) << 24;
      if (r[10] != 'L' || n != number || r[0] == 0) continue;
      char name[16];
      std::snprintf(name, sizeof name, "MSGS%04d.TVX", static_cast<int>(slot + 1));
      return tvxtest::read_all(b[i].dir() + name);
    }
    return "";
  }

  void agree(uint32_t number) {
    state h = load(0), m1 = load(1), m2 = load(2);
    league_game* g = find_game(h, number);
    ASSERT_TRUE(g);
    for (state* m : {&m1, &m2}) {
      league_game* x = find_game(*m, number);
      ASSERT_TRUE(x) << addr_text(m->cfg.self);
      EXPECT_EQ(x->state, g->state);
      EXPECT_EQ(x->turns, g->turns);
      EXPECT_EQ(x->turn, g->turn);
      EXPECT_EQ(std::memcmp(x->block, g->block, BLOCK_SIZE), 0);
      EXPECT_STREQ(x->name[1], g->name[1]);
      EXPECT_EQ(x->winner, g->winner);
      EXPECT_EQ(m->standings.size(), h.standings.size());
    }
  }

  // The BBS whose caller moves in the game now (by the hub's table).
  int mover(uint32_t number) {
    state h = load(0);
    league_game* g = find_game(h, number);
    for (int i = 0; i < 3; i++)
      if (g && g->bbs[g->turn - 1] == load(i).cfg.self) return i;
    return -1;
  }
  // The mover plays the first legal play of d0-d1 (or, with `cheat`, claims other dice).
  void play(uint32_t number, int d0, int d1, bool cheat = false) {
    int i = mover(number);
    ASSERT_GE(i, 0);
    act(i, [&](state& s) {
      league_game* g = find_game(s, number);
      ASSERT_TRUE(g);
      uint8_t blk[BLOCK_SIZE];
      leaguetest::next_block(*g, g->turn, d0, d1, blk);
      uint8_t dice[2] = {static_cast<uint8_t>(d0), static_cast<uint8_t>(cheat ? (d1 % 6) + 1 : d1)};
      ASSERT_TRUE(play_turn(s, number, dice, blk));
    });
  }

  // The packets BBS i has handed to its mailer and binkd has not sent yet.
  std::vector<std::string> waiting(int i, int to) {
    std::string d = b[i].bso ? b[i].dir() + "tvxleag/out/" + box_of(to) : b[i].root + "/box/" + box_of(to);
    std::vector<std::string> r;
    for (auto& n : files_in(d)) r.push_back(d + "/" + n);
    return r;
  }
  // Takes them out of the mailer's hands (flow file and all): as lost.
  std::vector<std::pair<std::string, std::string>> take(int i, int to) {
    std::vector<std::pair<std::string, std::string>> r;
    for (auto& p : waiting(i, to)) {
      r.push_back({p, tvxtest::read_all(p)});
      unlink(p.c_str());
    }
    if (b[i].bso) {
      ftn_addr a;
      parse_addr(b[to].addr, &a);
      unlink((b[i].root + "/out/" + bso_base(a) + ".flo").c_str());
    }
    return r;
  }
  // Gives them back, as the sender would send them.
  void give(int i, const std::vector<std::pair<std::string, std::string>>& files) {
    for (auto& f : files) tvxtest::write_all(f.first, f.second);
    if (b[i].bso) {
      ASSERT_EQ(exchange(i), 0);  // lists them in the flow file again
    }
  }
};

}  // namespace leaguetest
